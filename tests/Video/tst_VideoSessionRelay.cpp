// Two video sessions talking through a relay that plays the service: each push of one is
// delivered to the other as the service would relay it. Checks that the two link up, and
// link up again after one side's lobby is joined anew while both cameras stay on.

#include "Preferences/UserDefaults.h"
#include "Video/VideoSession.h"

#include "support/AwaitBlocking.h"
#include "support/FakeVideoEngine.h"
#include "support/VirtualClock.h"

#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace std::chrono_literals;

namespace {

const QString kSession = QStringLiteral("pomo-1");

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
                side->clock.advance(0ms);
                awaitBlocking(side->session.settled());
            }
        }
    }

private:
    static void post(Side *, std::function<void()> action) { Scheduling::post(std::move(action)); }
};

QCoro::Task<AnyCodable::Object> RelaySocket::push(QString event, AnyCodable::Object payload, std::optional<QUuid>)
{
    m_relay.deliver(m_from, event, std::move(payload));
    co_return AnyCodable::Object{};
}

User person(const QString &id)
{
    User user;
    user.id = id;
    user.name = id;
    user.presence.pomoId = kSession;
    return user;
}

void enter(Side &side, const QString &other)
{
    LobbyPresence lobby;
    lobby.currentUserId = side.id;
    lobby.users = UserList({person(side.id), person(other)});
    side.session.lobbyDidUpdate(lobby);
    side.session.videoChannelDidJoin(VideoConfig{});
}

} // namespace

class tst_VideoSessionRelay : public QObject {
    Q_OBJECT

private slots:
    void relinksAfterOneSideRejoinsTheLobby_data()
    {
        QTest::addColumn<QString>("rejoining");
        QTest::addColumn<QString>("staying");
        QTest::newRow("the offerer rejoins") << "1" << "2";
        QTest::newRow("the answerer rejoins") << "2" << "1";
    }

    void relinksAfterOneSideRejoinsTheLobby()
    {
        QFETCH(QString, rejoining);
        QFETCH(QString, staying);

        Relay relay;
        Side a(relay, rejoining);
        Side b(relay, staying);
        relay.sides = {{a.id, &a}, {b.id, &b}};
        enter(a, b.id);
        enter(b, a.id);
        a.session.turnCameraOn();
        relay.settle();
        b.session.turnCameraOn();
        relay.settle();
        QVERIFY2(a.isLinked() && b.isLinked(), qPrintable(relay.log.join(u'\n')));

        // A's lobby is joined anew (its connection dropped and came back): its links are
        // gone without a word to B. B's old link fails as the transport notices.
        relay.log.clear();
        const auto stale = b.engine->openLinks().front();
        a.session.videoChannelDidJoin(VideoConfig{});
        relay.settle();
        if (!stale->calls.contains(u"close"))
            stale->events.ended();
        relay.settle();

        QVERIFY(a.session.isCameraOn() && b.session.isCameraOn());
        QVERIFY2(a.isLinked() && b.isLinked(), qPrintable(relay.log.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(tst_VideoSessionRelay)
#include "tst_VideoSessionRelay.moc"
