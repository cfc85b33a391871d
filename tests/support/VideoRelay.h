#pragma once

#include "Settings/UserDefaults.h"
#include "Video/Session/VideoSession.h"

#include "support/AwaitBlocking.h"
#include "support/FakeVideoEngine.h"
#include "support/VirtualClock.h"

#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <set>
#include <utility>

// Two or more video sessions talking through a relay that plays the service: each push of
// one side is delivered to the others as the service would relay it, on the next turn.
namespace VideoRelay {

inline const QString kSession = QStringLiteral("pomo-1");

class Relay;

// The socket of one side: every push goes to the relay, which answers ok.
class RelaySocket final : public PhoenixSocketProtocol {
public:
    RelaySocket(Relay &relay, QString from)
        : m_relay(relay)
        , m_from(std::move(from))
    {
    }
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
        , session(
              defaults, [engine = engine] { return engine; }, clock.scheduler())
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
    // Who hears what is pushed, by member id.
    std::map<QString, VideoSession *> sessions;
    // The virtual clocks of the sessions, moved by settle().
    std::vector<VirtualClock *> clocks;
    QStringList log;
    // The signals in the order they reached their addressee.
    QStringList delivered;
    // Offers and answers wait until a candidate of their sender has gone ahead of them to
    // the same addressee, as they may on the service's way.
    bool candidatesFirst = false;

    void deliver(const QString &from, const QString &event, AnyCodable::Object payload)
    {
        if (event == u"video_state") {
            payload[QStringLiteral("user_id")] = from;
            const auto announcement = VideoPeerAnnouncement::read(AnyCodable(payload));
            log << from + (announcement->isOn ? QStringLiteral(" on") : QStringLiteral(" off"));
            for (auto &[id, session] : sessions) {
                if (id != from)
                    post([announcement, session] { session->videoStateDidArrive(*announcement); });
            }
            return;
        }
        const AnyCodable whole(payload);
        const AnyCodable to = whole[QStringLiteral("to")];
        const QString target = to.isInteger() ? QString::number(*to.toInt64()) : *to.toString();
        payload.erase(QStringLiteral("to"));
        payload[QStringLiteral("from")] = from;
        const auto signal = VideoIncomingSignal::read(AnyCodable(payload));
        const QString line = from + u' ' + videoSignalKindText(signal->kind) + u' ' + target;
        log << line;
        const auto found = sessions.find(target);
        if (found == sessions.end())
            return;
        VideoSession *session = found->second;
        auto handOn = [this, line, signal, session] {
            delivered << line;
            session->videoSignalDidArrive(*signal);
        };
        const std::pair<QString, QString> way(from, target);
        const bool isDescription = signal->kind == VideoSignalKind::Offer || signal->kind == VideoSignalKind::Answer;
        if (candidatesFirst && isDescription && !m_candidateWent.contains(way)) {
            log.last() += QStringLiteral(" (held)");
            m_held[way].push_back(std::move(handOn));
            return;
        }
        post(std::move(handOn));
        if (isDescription) {
            m_candidateWent.erase(way);
            return;
        }
        if (signal->kind != VideoSignalKind::Ice)
            return;
        // What was held goes right behind this candidate.
        std::vector<std::function<void()>> held = std::exchange(m_held[way], {});
        if (held.empty()) {
            m_candidateWent.insert(way);
            return;
        }
        for (auto &action : held)
            post(std::move(action));
    }

    // Runs the relay and every side until nothing moves.
    void settle()
    {
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::processEvents();
            for (VirtualClock *clock : clocks)
                clock->advance(std::chrono::milliseconds(0));
            for (auto &[id, session] : sessions)
                awaitBlocking(session->settled());
        }
    }

private:
    static void post(std::function<void()> action) { Scheduling::post(std::move(action)); }

    std::set<std::pair<QString, QString>> m_candidateWent;
    std::map<std::pair<QString, QString>, std::vector<std::function<void()>>> m_held;
};

inline QCoro::Task<AnyCodable::Object> RelaySocket::push(QString event, AnyCodable::Object payload,
                                                         std::optional<QUuid>)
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

// What `side` sees of the lobby: itself and `others`, all in the session.
inline void seeLobby(Side &side, const QStringList &others)
{
    LobbyPresence lobby;
    lobby.currentUserId = side.id;
    QList<User> users{person(side.id)};
    for (const QString &other : others)
        users << person(other);
    lobby.users = UserList(users);
    side.session.lobbyDidUpdate(lobby);
}

inline void enter(Side &side, const QString &other)
{
    seeLobby(side, {other});
    side.session.videoChannelDidJoin(VideoConfig{});
}

// Both sides in the session with their cameras on, A's first; true once they are linked.
inline bool linkUp(Relay &relay, Side &a, Side &b)
{
    relay.sessions = {{a.id, &a.session}, {b.id, &b.session}};
    relay.clocks = {&a.clock, &b.clock};
    enter(a, b.id);
    enter(b, a.id);
    a.session.turnCameraOn();
    relay.settle();
    b.session.turnCameraOn();
    relay.settle();
    return a.isLinked() && b.isLinked();
}

} // namespace VideoRelay
