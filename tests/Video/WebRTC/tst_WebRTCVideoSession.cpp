// Two video sessions on real engines (a live test picture, links on the loopback interface)
// talking through a relay that plays the service: the candidates of each side reach the
// other ahead of the offer and ahead of the answer, and the two still see each other.

#include "Video/WebRTC/WebRTCVideoEngine.h"
#include "support/VideoRelay.h"
#include "support/WaitUntil.h"

#include <QTest>

using namespace std::chrono_literals;

using namespace VideoRelay;

namespace {

// Generous: real video encoded, sent and decoded under the sanitizers on a busy two-core
// machine takes tens of seconds to start and link; a passing test never waits it out.
constexpr auto kWait = 60s;

struct RealSide {
    explicit RealSide(Relay &relay, const QString &id)
        : id(id)
        , socket(relay, id)
        , session(defaults, [engine = engine] { return engine; })
    {
        session.socketProvider = [this]() -> PhoenixSocketProtocol * { return &socket; };
    }

    static std::shared_ptr<WebRTCVideoEngine> makeEngine()
    {
        WebRTCVideoEngine::Options options;
        options.source = [] {
            return std::optional(CaptureSource::described(QStringLiteral("videotestsrc is-live=true")));
        };
        options.links.loopbackOnly = true;
        options.startTimeout = 8s; // sanitized builds on a busy machine are slow to the first frame
        return std::make_shared<WebRTCVideoEngine>(std::move(options));
    }

    void enter(const QString &other)
    {
        LobbyPresence lobby;
        lobby.currentUserId = id;
        lobby.users = UserList({person(id), person(other)});
        session.lobbyDidUpdate(lobby);
        session.videoChannelDidJoin(VideoConfig{});
    }

    QString id;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
    std::shared_ptr<WebRTCVideoEngine> engine = makeEngine();
    RelaySocket socket;
    VideoSession session;
};

} // namespace

class WebRTCVideoSessionTest : public QObject {
    Q_OBJECT

private slots:
    void candidatesAheadOfTheOfferAndTheAnswerStillLinkUp()
    {
        Relay relay;
        relay.candidatesFirst = true;
        RealSide a(relay, QStringLiteral("1"));
        RealSide b(relay, QStringLiteral("2"));
        relay.sessions = {{a.id, &a.session}, {b.id, &b.session}};
        a.enter(b.id);
        b.enter(a.id);
        a.session.turnCameraOn();
        QVERIFY(waitUntil([&] { return a.session.isCameraOn(); }, kWait));
        b.session.turnCameraOn();

        const bool linked =
            waitUntil([&] { return a.session.tiles().size() == 1 && b.session.tiles().size() == 1; }, kWait);
        const QString delivered = relay.delivered.join(u'\n');
        QVERIFY2(linked, qPrintable(delivered));
        // Each description came after a candidate of its sender.
        QVERIFY2(relay.delivered.indexOf(QStringLiteral("1 ice 2"))
                     < relay.delivered.indexOf(QStringLiteral("1 offer 2")),
                 qPrintable(delivered));
        QVERIFY2(relay.delivered.indexOf(QStringLiteral("2 ice 1"))
                     < relay.delivered.indexOf(QStringLiteral("2 answer 1")),
                 qPrintable(delivered));
        QVERIFY(relay.delivered.indexOf(QStringLiteral("1 ice 2")) >= 0);
        QVERIFY(relay.delivered.indexOf(QStringLiteral("2 ice 1")) >= 0);

        a.session.endParticipation();
        b.session.endParticipation();
        awaitBlocking(a.session.settled());
        awaitBlocking(b.session.settled());
    }
};

QTEST_MAIN(WebRTCVideoSessionTest)
#include "tst_WebRTCVideoSession.moc"
