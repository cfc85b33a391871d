#pragma once

#include "Preferences/UserDefaults.h"
#include "Video/VideoSession.h"

#include "support/AwaitBlocking.h"
#include "support/FakeVideoEngine.h"
#include "support/VirtualClock.h"

#include <QStringList>
#include <QTemporaryDir>

#include <map>

// Two or more video sessions talking through a relay that plays the service: each push of
// one side is delivered to the others as the service would relay it, on the next turn.
namespace VideoRelay {

inline const QString kSession = QStringLiteral("pomo-1");

class Relay;

// The socket of one side: every push goes to the relay, which answers ok.
class RelaySocket final : public PhoenixSocketProtocol {
public:
    RelaySocket(Relay &relay, QString from) : m_relay(relay), m_from(std::move(from)) { }
    QCoro::Task<AnyCodable::Object> push(QString event, AnyCodable::Object payload, std::optional<QUuid>) override;
    QCoro::Task<> setAway(bool) override { co_return; }

private:
    Relay &m_relay;
    QString m_from;
};

struct Side {
    Side(Relay &relay, const QString &id)
        : id(id)
        , socket(relay, id)
        , session(defaults, [engine = engine] { return engine; }, clock.scheduler())
    {
        session.socketProvider = [this]() -> PhoenixSocketProtocol * { return &socket; };
    }

    QString id;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
    VirtualClock clock;
    std::shared_ptr<FakeVideoEngine> engine = std::make_shared<FakeVideoEngine>();
    RelaySocket socket;
    VideoSession session;

    // One open link with the other side's description applied.
    bool isLinked() const
    {
        const auto open = engine->openLinks();
        return open.size() == 1 && open.front()->hasRemoteDescription();
    }
};

// Delivers on the next turn, like the network would: "video_state" to everyone else with
// the sender's id, "video_signal" to its addressee with the sender as "from".
class Relay {
public:
    std::map<QString, Side *> sides;
    QStringList log;

    void deliver(const QString &from, const QString &event, AnyCodable::Object payload)
    {
        if (event == u"video_state") {
            payload[QStringLiteral("user_id")] = from;
            const auto announcement = VideoPeerAnnouncement::read(AnyCodable(payload));
            log << from + (announcement->isOn ? QStringLiteral(" on") : QStringLiteral(" off"));
            for (auto &[id, side] : sides) {
                if (id != from)
                    post(side, [announcement, side] { side->session.videoStateDidArrive(*announcement); });
            }
            return;
        }
        const AnyCodable whole(payload);
        const AnyCodable to = whole[QStringLiteral("to")];
        const QString target = to.isInteger() ? QString::number(*to.toInt64()) : *to.toString();
        payload.erase(QStringLiteral("to"));
        payload[QStringLiteral("from")] = from;
        const auto signal = VideoIncomingSignal::read(AnyCodable(payload));
        log << from + u' ' + videoSignalKindText(signal->kind) + u' ' + target;
        if (const auto found = sides.find(target); found != sides.end()) {
            Side *side = found->second;
            post(side, [signal, side] { side->session.videoSignalDidArrive(*signal); });
        }
    }

    // Runs the relay and both sides until nothing moves.
    void settle()
    {
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::processEvents();
            for (auto &[id, side] : sides) {
                side->clock.advance(std::chrono::milliseconds(0));
                awaitBlocking(side->session.settled());
            }
        }
    }

private:
    static void post(Side *, std::function<void()> action) { Scheduling::post(std::move(action)); }
};

inline QCoro::Task<AnyCodable::Object> RelaySocket::push(QString event, AnyCodable::Object payload, std::optional<QUuid>)
{
    m_relay.deliver(m_from, event, std::move(payload));
    co_return AnyCodable::Object{};
}

inline User person(const QString &id)
{
    User user;
    user.id = id;
    user.name = id;
    user.presence.pomoId = kSession;
    return user;
}

inline void enter(Side &side, const QString &other)
{
    LobbyPresence lobby;
    lobby.currentUserId = side.id;
    lobby.users = UserList({person(side.id), person(other)});
    side.session.lobbyDidUpdate(lobby);
    side.session.videoChannelDidJoin(VideoConfig{});
}


// Both sides in the session with their cameras on, A's first; true once they are linked.
inline bool linkUp(Relay &relay, Side &a, Side &b)
{
    relay.sides = {{a.id, &a}, {b.id, &b}};
    enter(a, b.id);
    enter(b, a.id);
    a.session.turnCameraOn();
    relay.settle();
    b.session.turnCameraOn();
    relay.settle();
    return a.isLinked() && b.isLinked();
}

} // namespace VideoRelay
