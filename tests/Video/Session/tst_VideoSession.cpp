// The video session over a fake engine whose links record every call, and a scripted
// socket, in virtual time: who offers, the link cap, camera life and its errors, the
// session and channel events, consent, the outgoing chain's refusal rules, and input
// from the wire that must be dropped.

#include "Networking/Channel/PhoenixError.h"
#include "Settings/UserDefaults.h"
#include "Video/VideoCameraError.h"
#include "Video/Session/VideoSession.h"

#include "support/AwaitBlocking.h"
#include "support/FakeVideoEngine.h"
#include "support/LogCapture.h"
#include "support/ScriptedPushSocket.h"
#include "support/VirtualClock.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

const QString kSession = QStringLiteral("pomo-1");

// The session's promised figures, written out so that one changed by mistake in the code fails
// here: an offer that cannot be taken is answered "bye" once a second per sender, to at most 64
// senders an interval; a link lost without a word is offered again after a second, each later
// wait twice the last, five times at most (so the longest wait is 16 s), and a member's offers
// are taken at the same pace.
constexpr std::chrono::milliseconds kByeInterval = 1s;
constexpr int kMaxByesPerInterval = 64;
constexpr std::chrono::milliseconds kFirstReofferDelay = 1s;
constexpr std::chrono::milliseconds kLongestReofferDelay = 16s;

User person(const QString &id, std::optional<QString> key = kSession, bool online = true)
{
    User user;
    user.id = id;
    user.name = QStringLiteral("Name ") + id;
    user.presence.isOnline = online;
    user.presence.pomoId = std::move(key);
    return user;
}

// "state on", "state off public", "offer 12", "bye 12", ...
QString describe(const ScriptedPushSocket::Push &push)
{
    const AnyCodable payload(push.payload);
    if (push.event == u"video_state") {
        QString text = payload[QStringLiteral("on")].toBool().value_or(false) ? QStringLiteral("state on")
                                                                              : QStringLiteral("state off");
        if (payload[QStringLiteral("public")].toBool().value_or(false))
            text += QStringLiteral(" public");
        return text;
    }
    const AnyCodable &to = payload[QStringLiteral("to")];
    const QString target =
        to.isInteger() ? QString::number(*to.toInt64()) : to.toString().value_or(QStringLiteral("?"));
    return payload[QStringLiteral("kind")].toString().value_or(QStringLiteral("?")) + u' ' + target;
}

AnyCodable::Object offerData(const QString &sdp = QStringLiteral("remote-offer"))
{
    return VideoDescription{VideoDescription::Kind::Offer, sdp}.payload();
}

AnyCodable::Object answerData()
{
    return VideoDescription{VideoDescription::Kind::Answer, QStringLiteral("remote-answer")}.payload();
}

AnyCodable::Object iceData(const QString &candidate)
{
    return VideoCandidate{candidate, QStringLiteral("0"), 0}.payload();
}

struct Harness {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
    VirtualClock clock;
    std::shared_ptr<FakeVideoEngine> engine = std::make_shared<FakeVideoEngine>();
    ScriptedPushSocket socket;
    QList<bool> pip;
    std::unique_ptr<VideoSession> session;

    Harness() { make(); }

    void make()
    {
        session = std::make_unique<VideoSession>(
            defaults, [engine = engine] { return engine; }, clock.scheduler(), clock.nowFunction());
        session->socketProvider = [this]() -> PhoenixSocketProtocol * { return &socket; };
        session->onPiPChange = [this](bool shows) { pip << shows; };
    }

    void lobby(const QString &own, const QList<User> &others, std::optional<QString> ownKey = kSession)
    {
        LobbyPresence presence;
        presence.currentUserId = own;
        QList<User> users{person(own, std::move(ownKey))};
        users += others;
        presence.users = UserList(users);
        session->lobbyDidUpdate(presence);
    }

    // In a session of `own` and these members, with video offered on the channel.
    void enter(const QString &own, const QStringList &members)
    {
        QList<User> others;
        for (const QString &id : members)
            others << person(id);
        lobby(own, others);
        session->videoChannelDidJoin(VideoConfig{});
    }

    void drain()
    {
        clock.advance(0ms);
        awaitBlocking(session->settled());
    }

    // In a session with these members, all of them with the camera on as the user's is.
    void inCallWith(const QString &own, const QStringList &members)
    {
        enter(own, members);
        cameraOn();
        for (const QString &id : members)
            announce(id);
    }

    void cameraOn()
    {
        session->turnCameraOn();
        drain();
        QVERIFY(session->isCameraOn());
    }

    void announce(const QString &id, bool on = true, bool isPublic = false)
    {
        session->videoStateDidArrive(VideoPeerAnnouncement{id, on, isPublic});
        drain();
    }

    void signal(const QString &from, VideoSignalKind kind, AnyCodable::Object data = {})
    {
        session->videoSignalDidArrive(VideoIncomingSignal{from, kind, std::move(data)});
        drain();
    }

    QStringList sent(qsizetype from = 0) const
    {
        QStringList texts;
        for (qsizetype index = from; index < socket.pushes().size(); ++index)
            texts << describe(socket.pushes().at(index));
        return texts;
    }

    QStringList tileIds() const
    {
        QStringList ids;
        for (const VideoSession::Tile &tile : session->tiles())
            ids << tile.id;
        return ids;
    }

    // Answers the first push still waiting; false when none waits.
    bool answerOldest(qsizetype from = 0)
    {
        for (qsizetype index = from; index < socket.pushes().size(); ++index) {
            if (socket.answer(index, ScriptedPushSocket::Answer::ok()))
                return true;
        }
        return false;
    }

    std::shared_ptr<FakePeerLink> lastLink() const { return engine->links.empty() ? nullptr : engine->links.back(); }
    bool isClosed(const std::shared_ptr<FakePeerLink> &link) const { return link->calls.contains(u"close"); }
};

} // namespace

class tst_VideoSession : public QObject {
    Q_OBJECT

private slots:
    void theSmallerIdOffers_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("offers");

        QTest::newRow("9 to 12: numbers") << "9"
                                          << "12" << true;
        QTest::newRow("12 to 9: numbers") << "12"
                                          << "9" << false;
        QTest::newRow("-3 to 2: signed numbers") << "-3"
                                                 << "2" << true;
        QTest::newRow("a to b: text") << "a"
                                      << "b" << true;
        QTest::newRow("b to a: text") << "b"
                                      << "a" << false;
        QTest::newRow("12 to x9: text, digit before letter") << "12"
                                                             << "x9" << true;
        QTest::newRow("x9 to 12: text") << "x9"
                                        << "12" << false;
        QTest::newRow("+7 to 7: equal numbers") << "+7"
                                                << "7" << false;
        QTest::newRow("7 to +7: equal numbers") << "7"
                                                << "+7" << false;
        QTest::newRow("beyond 64 bits compares as text") << "10000000000000000000"
                                                         << "9" << true;
    }

    void theSmallerIdOffers()
    {
        QFETCH(QString, own);
        QFETCH(QString, peer);
        QFETCH(bool, offers);

        Harness h;
        h.enter(own, {peer});
        h.cameraOn();
        h.announce(peer);

        QCOMPARE(h.engine->links.size(), std::size_t(offers ? 1 : 0));
        QCOMPARE(h.sent().contains(QStringLiteral("offer ") + peer), offers);
        if (offers) {
            // Offering side: transceiver, sender fed, then the offer.
            QCOMPARE(h.lastLink()->calls,
                     QStringList({"addVideoTransceiver", "sendCamera true", "sendCamera true", "createOffer"}));
        }
    }

    void anOfferIsAnsweredWhicheverSideShouldHaveOffered()
    {
        Harness h;
        h.enter(QStringLiteral("12"), {QStringLiteral("9")});
        h.cameraOn();
        h.announce(QStringLiteral("9"));
        QVERIFY(h.engine->links.empty());

        h.signal(QStringLiteral("9"), VideoSignalKind::Offer, offerData());
        QCOMPARE(h.engine->links.size(), std::size_t(1));
        QCOMPARE(
            h.lastLink()->calls,
            QStringList({"setRemote offer remote-offer", "adoptVideoTransceiver", "sendCamera true", "createAnswer"}));
        QCOMPARE(h.sent().last(), QStringLiteral("answer 9"));
        const AnyCodable data = AnyCodable(h.socket.pushes().last().payload)[QStringLiteral("data")];
        QCOMPARE(data[QStringLiteral("sdp")].toString(), QStringLiteral("answer-sdp"));
    }

    void atMostThreeLinksAndTheFourthGetsBye()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"2", "3", "4", "5"});
        h.cameraOn();
        for (const char *id : {"2", "3", "4", "5"})
            h.announce(QString::fromLatin1(id));
        QCOMPARE(h.engine->links.size(), std::size_t(3));
        QVERIFY(!h.sent().contains(QStringLiteral("offer 5")));

        const qsizetype before = h.socket.pushes().size();
        h.signal(QStringLiteral("5"), VideoSignalKind::Offer, offerData());
        QCOMPARE(h.sent(before), QStringList({"bye 5"}));
        QCOMPARE(h.engine->links.size(), std::size_t(3));

        // A closed link frees a place, but the fourth waits for its next trigger.
        h.signal(QStringLiteral("2"), VideoSignalKind::Bye);
        QCOMPARE(h.engine->openLinks().size(), std::size_t(2));
        QCOMPARE(h.engine->links.size(), std::size_t(3));
        h.announce(QStringLiteral("5"));
        QCOMPARE(h.engine->links.size(), std::size_t(4));
        QCOMPARE(h.sent().last(), QStringLiteral("offer 5"));
    }

    void cameraOffSendsByesInIdOrderThenWithdrawsTheAnnouncement()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"9", "10", "2"});
        h.cameraOn();
        for (const char *id : {"9", "10", "2"})
            h.announce(QString::fromLatin1(id));
        QCOMPARE(h.engine->openLinks().size(), std::size_t(3));

        h.socket.setStandingAnswer(std::nullopt);
        const qsizetype before = h.socket.pushes().size();
        h.session->endParticipation();
        QVERIFY(!h.session->isCameraOn());
        QVERIFY(h.engine->openLinks().empty());
        QCOMPARE(h.engine->calls.last(), QStringLiteral("stopCamera"));

        // settled() waits for the whole chain, one push at a time.
        auto settled = TaskProbe<void>::start(h.session->settled());
        for (qsizetype index = before; index < before + 4; ++index) {
            QVERIFY(waitUntil([&] { return h.socket.pushes().size() == index + 1; }));
            QVERIFY(!settled.isDone());
            h.socket.answer(index, ScriptedPushSocket::Answer::ok());
        }
        QVERIFY(waitUntil([&] { return settled.isDone(); }));
        QCOMPARE(h.sent(before), QStringList({"bye 10", "bye 2", "bye 9", "state off"}));
    }

    void aSessionChangeEndsParticipationAndForgetsAnnouncementsAndConsent()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"2"});
        h.cameraOn();
        h.announce(QStringLiteral("2"), true, true);
        h.session->sendVideo(QStringLiteral("2"));
        QCOMPARE(h.lastLink()->sending(), std::optional<bool>(true));

        const qsizetype before = h.socket.pushes().size();
        h.lobby(QStringLiteral("1"), {person(QStringLiteral("2"), QStringLiteral("pomo-2"))}, QStringLiteral("pomo-2"));
        h.drain();
        QCOMPARE(h.sent(before), QStringList({"bye 2", "state off"}));
        QVERIFY(!h.session->isCameraOn());
        QCOMPARE(h.session->sessionKey(), std::optional<QString>(QStringLiteral("pomo-2")));
        QCOMPARE(h.session->members().keys(), QStringList({"2"}));

        // In the new session the peer is unknown until it announces again, and asked again.
        h.cameraOn();
        QCOMPARE(h.engine->links.size(), std::size_t(1));
        h.announce(QStringLiteral("2"), true, true);
        QCOMPARE(h.engine->links.size(), std::size_t(2));
        QCOMPARE(h.lastLink()->sending(), std::optional<bool>(false));
    }

    void aRefusedSignalClosesItsLinkUnlessRateLimited_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("closes");
        QTest::newRow("rate_limited keeps the link") << "rate_limited" << false;
        QTest::newRow("not_found closes it") << "not_found" << true;
        QTest::newRow("any other reason closes it") << "forbidden" << true;
    }

    void aRefusedSignalClosesItsLinkUnlessRateLimited()
    {
        QFETCH(QString, reason);
        QFETCH(bool, closes);

        Harness h;
        LogCapture log;
        h.enter(QStringLiteral("1"), {"2"});
        h.cameraOn();
        h.socket.answerNext(ScriptedPushSocket::Answer::ok());           // state on, for the newcomer
        h.socket.answerNext(ScriptedPushSocket::Answer::refuse(reason)); // the offer
        h.announce(QStringLiteral("2"));
        QCOMPARE(h.sent().last(), QStringLiteral("offer 2"));
        QCOMPARE(h.isClosed(h.lastLink()), closes);
        // A refusal is the service's answer, not a failure to log.
        for (const auto &line : log.lines())
            QVERIFY2(line.level != Logger::LogLevel::Error, qPrintable(line.text));
    }

    void refusedStateAndByeChangeNothingAndOtherFailuresAreLogged()
    {
        Harness h;
        LogCapture log;
        h.enter(QStringLiteral("1"), {"2"});
        h.socket.answerNext(ScriptedPushSocket::Answer::refuse(QStringLiteral("not_found")));
        h.cameraOn();
        QVERIFY(h.session->isCameraOn());

        h.socket.answerNext(ScriptedPushSocket::Answer::fail(std::make_exception_ptr(PhoenixError::timeout())));
        h.announce(QStringLiteral("2"));
        // The failed state push did not stop the chain: the offer went after it.
        QCOMPARE(h.sent().mid(2), QStringList({"state on", "offer 2"}));
        QVERIFY(!h.isClosed(h.lastLink()));
        const auto errors = std::count_if(log.lines().cbegin(), log.lines().cend(), [](const auto &line) {
            return line.level == Logger::LogLevel::Error && line.text.startsWith(u"video_state failed: ");
        });
        QCOMPARE(errors, 1);

        h.socket.answerNext(ScriptedPushSocket::Answer::refuse(QStringLiteral("not_found")));
        h.session->endParticipation();
        h.drain();
        QCOMPARE(h.sent().mid(4), QStringList({"bye 2", "state off"}));
    }

    void candidatesWaitForTheRemoteDescriptionAndKeepTheirOrder()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"2", "3"});
        h.cameraOn();

        // Offering side: candidates before the answer wait, then go in arrival order.
        h.announce(QStringLiteral("2"));
        auto offerer = h.lastLink();
        h.signal(QStringLiteral("2"), VideoSignalKind::Ice, iceData(QStringLiteral("c1")));
        h.signal(QStringLiteral("2"), VideoSignalKind::Ice, iceData(QStringLiteral("c2")));
        QVERIFY(!offerer->calls.contains(u"add c1"));
        h.signal(QStringLiteral("2"), VideoSignalKind::Answer, answerData());
        h.signal(QStringLiteral("2"), VideoSignalKind::Ice, iceData(QStringLiteral("c3")));
        QCOMPARE(offerer->calls.mid(4), QStringList({"setRemote answer remote-answer", "add c1", "add c2", "add c3"}));

        // Answering side: candidates that come while the offer is being applied go before
        // the transceiver is adopted.
        Harness other;
        other.enter(QStringLiteral("9"), {"3"});
        other.cameraOn();
        other.announce(QStringLiteral("3"));
        Completion<> applying;
        other.session->videoSignalDidArrive(
            VideoIncomingSignal{QStringLiteral("3"), VideoSignalKind::Offer, offerData()});
        auto answerer = other.lastLink();
        answerer->holdRemote = applying;
        other.clock.advance(0ms);
        other.session->videoSignalDidArrive(
            VideoIncomingSignal{QStringLiteral("3"), VideoSignalKind::Ice, iceData(QStringLiteral("d1"))});
        applying.complete();
        other.drain();
        QCOMPARE(answerer->calls,
                 QStringList({"setRemote offer remote-offer", "add d1", "adoptVideoTransceiver", "sendCamera true",
                              "createAnswer"}));
    }

    // A relay may hand on a peer's candidates before its offer: they wait for the offer and
    // reach the new link once the offer is applied, in arrival order. Only from a peer
    // whose offer would be taken, only so many, and not past the peer's goodbye.
    void candidatesThatOvertakeTheOfferWaitForIt()
    {
        Harness h;
        h.enter(QStringLiteral("9"), {"2", "3"}); // 9 answers both
        h.cameraOn();
        h.announce(QStringLiteral("2"));
        const int kept = 32; // written out: a bound changed by mistake fails
        const int sent = kept + 4;
        for (int index = 0; index < sent; ++index)
            h.signal(QStringLiteral("2"), VideoSignalKind::Ice, iceData(QStringLiteral("c%1").arg(index)));
        h.signal(QStringLiteral("3"), VideoSignalKind::Ice, iceData(QStringLiteral("unannounced")));
        QVERIFY(h.engine->links.empty());

        h.signal(QStringLiteral("2"), VideoSignalKind::Offer, offerData());
        QStringList expected{QStringLiteral("setRemote offer remote-offer")};
        for (int index = 0; index < kept; ++index)
            expected << QStringLiteral("add c%1").arg(index);
        expected << QStringLiteral("adoptVideoTransceiver") << QStringLiteral("sendCamera true")
                 << QStringLiteral("createAnswer");
        QCOMPARE(h.lastLink()->calls, expected);

        // 3's candidate came before 3 announced its camera: not kept.
        h.announce(QStringLiteral("3"));
        h.signal(QStringLiteral("3"), VideoSignalKind::Offer, offerData());
        QVERIFY(!h.lastLink()->calls.contains(u"add unannounced"));

        // After a goodbye, what came before it belongs to no offer.
        h.signal(QStringLiteral("2"), VideoSignalKind::Bye);
        h.signal(QStringLiteral("2"), VideoSignalKind::Ice, iceData(QStringLiteral("stale")));
        h.signal(QStringLiteral("2"), VideoSignalKind::Bye);
        h.signal(QStringLiteral("2"), VideoSignalKind::Ice, iceData(QStringLiteral("fresh")));
        h.signal(QStringLiteral("2"), VideoSignalKind::Offer, offerData());
        QCOMPARE(h.lastLink()->calls.mid(0, 3),
                 QStringList({"setRemote offer remote-offer", "add fresh", "adoptVideoTransceiver"}));
    }

    // Someone who leaves the shared session (the lobby says so however they went) may
    // never say goodbye: their link ends at once, with its tile, and frees its slot.
    void aMemberWhoLeavesTheSessionLosesTheirLinkAtOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("gone from the lobby") << "gone";
        QTest::newRow("offline") << "offline";
        QTest::newRow("in another session") << "elsewhere";
    }

    void aMemberWhoLeavesTheSessionLosesTheirLinkAtOnce()
    {
        QFETCH(QString, how);

        Harness h;
        h.inCallWith(QStringLiteral("1"), {"2", "3", "4", "5"});
        QCOMPARE(h.engine->links.size(), std::size_t(3)); // 5 waits for a slot
        const auto toTwo = h.engine->links.at(0);
        toTwo->deliverVideo();
        h.engine->links.at(1)->deliverVideo();
        QCOMPARE(h.tileIds(), QStringList({"2", "3"}));

        QList<User> others{person(QStringLiteral("3")), person(QStringLiteral("4")), person(QStringLiteral("5"))};
        if (how == u"offline")
            others << person(QStringLiteral("2"), kSession, false);
        else if (how == u"elsewhere")
            others << person(QStringLiteral("2"), QStringLiteral("pomo-2"));
        const qsizetype before = h.socket.pushes().size();
        h.lobby(QStringLiteral("1"), others);
        h.drain();
        QVERIFY(h.isClosed(toTwo));
        QCOMPARE(h.tileIds(), QStringList({"3"}));
        // The slot is free again, and 5, waiting for one, gets its offer.
        QCOMPARE(h.sent(before), QStringList({"state on", "offer 5"}));
    }

    // A peer that vanished without a word leaves its connection interrupted rather than
    // failed. The link says so 3 s after the peer's last packet; 11 s later the link ends
    // and its slot is free: the tile goes 14 s after the peer fell silent, within 15 s.
    void aLinkInterruptedForElevenSecondsEnds()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"2", "3"});
        h.cameraOn();
        h.announce(QStringLiteral("2"));
        const auto link = h.lastLink();
        link->deliverVideo();
        const qsizetype before = h.socket.pushes().size();

        // An interruption that heals in time changes nothing, and the next one counts anew.
        link->events.interrupted(true);
        h.clock.advance(11s - 1ms);
        link->events.interrupted(false);
        link->events.interrupted(true);
        link->events.interrupted(true);
        h.clock.advance(11s - 1ms);
        QVERIFY(!h.isClosed(link));
        QCOMPARE(h.tileIds(), QStringList({"2"}));
        h.clock.advance(1ms);
        QVERIFY(h.isClosed(link));
        QVERIFY(h.session->tiles().isEmpty());
        QCOMPARE(h.sent(before), QStringList());
        link->events.interrupted(false);

        // The count belongs to the link, not to the peer: a replaced link's interruption
        // does not end its successor.
        h.announce(QStringLiteral("3"));
        const auto replaced = h.lastLink();
        replaced->events.interrupted(true);
        h.signal(QStringLiteral("3"), VideoSignalKind::Offer, offerData());
        QVERIFY(h.isClosed(replaced));
        h.clock.advance(30s);
        QVERIFY(!h.isClosed(h.lastLink()));
    }

    // A negotiation with a member who is still in the session with the camera on can stall:
    // an offer nobody answers leaves a link that never hears a packet, and a connection can
    // fail. Nothing the peer sends would start another, so the offering side offers again,
    // each wait twice the last and only so many times; a link that brought video starts
    // the count anew.
    void aLinkLostWithoutAWordIsOfferedAgainWithBackoff_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("silent until the interruption limit") << "silent";
        QTest::newRow("connection failed") << "failed";
        QTest::newRow("applying the answer failed") << "applying";
    }

    void aLinkLostWithoutAWordIsOfferedAgainWithBackoff()
    {
        QFETCH(QString, how);
        Harness h;
        LogCapture log;
        h.enter(QStringLiteral("1"), {"2"});
        h.cameraOn();
        h.announce(QStringLiteral("2"));

        const auto loseTheLink = [&] {
            const auto link = h.lastLink();
            if (how == u"silent") {
                link->events.interrupted(true);
                h.clock.advance(VideoSession::kInterruptionLimit);
            } else if (how == u"failed") {
                link->events.ended();
            } else {
                link->remoteFailure =
                    std::make_exception_ptr(VideoCameraError::negotiationFailed(AppError(QStringLiteral("webrtc"), 3)));
                h.session->videoSignalDidArrive(
                    VideoIncomingSignal{QStringLiteral("2"), VideoSignalKind::Answer, answerData()});
            }
            h.drain();
            QVERIFY(h.isClosed(link));
        };
        const auto offeredAgainAfter = [&](std::chrono::milliseconds wait) {
            const std::size_t links = h.engine->links.size();
            const qsizetype before = h.socket.pushes().size();
            h.clock.advance(wait - 1ms);
            h.drain();
            if (h.engine->links.size() != links)
                return false;
            h.clock.advance(1ms);
            h.drain();
            return h.engine->links.size() == links + 1 && h.sent(before) == QStringList({"offer 2"});
        };

        const std::chrono::milliseconds first = kFirstReofferDelay;
        loseTheLink();
        QVERIFY(offeredAgainAfter(first));
        loseTheLink();
        QVERIFY(offeredAgainAfter(2 * first));
        h.lastLink()->deliverVideo();
        loseTheLink();
        QVERIFY(offeredAgainAfter(first));
        std::chrono::milliseconds wait = first;
        for (int again = 2; again <= 5; ++again) { // five offers again, no more
            wait *= 2;
            loseTheLink();
            QVERIFY2(offeredAgainAfter(wait), qPrintable(QString::number(again)));
        }
        const std::size_t links = h.engine->links.size();
        loseTheLink();
        h.clock.advance(1h);
        h.drain();
        QCOMPARE(h.engine->links.size(), links);
        QVERIFY(h.session->tiles().isEmpty());
    }

    // Only the offering side offers again, and only to someone still there to take it.
    void aLostLinkIsNotOfferedAgain_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("the answering side waits for the offer") << "3"
                                                                << "";
        QTest::newRow("the peer turned the camera off") << "1"
                                                        << "peer off";
        QTest::newRow("the peer left the session") << "1"
                                                   << "peer left";
        QTest::newRow("the own camera went off") << "1"
                                                 << "own off";
        QTest::newRow("the peer said bye") << "1"
                                           << "bye";
    }

    void aLostLinkIsNotOfferedAgain()
    {
        QFETCH(QString, own);
        QFETCH(QString, meanwhile);
        Harness h;
        h.enter(own, {"2"});
        h.cameraOn();
        h.announce(QStringLiteral("2"));
        if (own != u"1")
            h.signal(QStringLiteral("2"), VideoSignalKind::Offer, offerData());
        QCOMPARE(h.engine->links.size(), std::size_t(1));
        const auto link = h.lastLink();
        if (meanwhile == u"bye")
            h.signal(QStringLiteral("2"), VideoSignalKind::Bye);
        else
            link->events.ended();
        h.drain();
        QVERIFY(h.isClosed(link));
        if (meanwhile == u"peer off")
            h.announce(QStringLiteral("2"), false);
        else if (meanwhile == u"peer left")
            h.lobby(own, {});
        else if (meanwhile == u"own off")
            h.session->endParticipation();
        const qsizetype before = h.socket.pushes().size();

        h.clock.advance(1h);
        h.drain();
        QCOMPARE(h.engine->links.size(), std::size_t(1));
        QVERIFY(!h.sent(before).contains(QStringLiteral("offer 2")));
    }

    // The service may name any number of people outside the session: what is kept of them
    // is bounded, and their announcements cost no pushes. The latest still link up once
    // they join.
    void announcementsFromOutsideTheSessionAreBounded()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"2"});
        h.cameraOn();
        const qsizetype before = h.socket.pushes().size();
        const int crowd = 2000;
        for (int index = 0; index < crowd; ++index)
            h.session->videoStateDidArrive(VideoPeerAnnouncement{QString::number(100 + index), true, index % 2 == 0});
        h.drain();
        QCOMPARE(h.sent(before), QStringList());

        const QString latest = QString::number(100 + crowd - 1);
        h.lobby(QStringLiteral("1"), {person(QStringLiteral("2")), person(latest), person(QStringLiteral("100"))});
        h.drain();
        QCOMPARE(h.sent(before), QStringList({"state on", "offer " + latest}));
    }

    // An offer that cannot be taken is answered "bye", but a sender is answered once an
    // interval however much it offers, a crowd of senders gets a bounded number of answers,
    // and none of it holds up a member's negotiation: the answer to a member's offer made
    // after the flood goes out with at most one other message ahead of it.
    void offersThatCannotBeTakenAreAnsweredWithinLimits_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<int>("offers");
        QTest::addColumn<bool>("distinct");
        QTest::addColumn<int>("byes");

        QTest::newRow("40,000 strangers, one offer each") << "s" << 40000 << true << kMaxByesPerInterval;
        QTest::newRow("one stranger, 10,000 offers") << "s" << 10000 << false << 1;
        QTest::newRow("a member beyond the three links, 10,000 offers") << "5" << 10000 << false << 1;
    }

    void offersThatCannotBeTakenAreAnsweredWithinLimits()
    {
        QFETCH(QString, sender);
        QFETCH(int, offers);
        QFETCH(bool, distinct);
        QFETCH(int, byes);

        Harness h;
        h.inCallWith(QStringLiteral("1"), {"2", "3", "4", "5"});
        QCOMPARE(h.engine->openLinks().size(), std::size_t(3));

        // The service answers nothing until told: every push waits.
        h.socket.setStandingAnswer(std::nullopt);
        const qsizetype before = h.socket.pushes().size();
        const auto from = [&](int index) { return distinct ? sender + QString::number(index) : sender; };
        for (int index = 0; index < offers; ++index)
            h.session->videoSignalDidArrive(VideoIncomingSignal{from(index), VideoSignalKind::Offer, offerData()});
        h.session->videoSignalDidArrive(VideoIncomingSignal{QStringLiteral("2"), VideoSignalKind::Offer, offerData()});
        h.clock.advance(0ms);

        int answered = 0;
        while (!h.sent(before).contains(u"answer 2") && answered < 3 && h.answerOldest(before)) {
            ++answered;
            h.clock.advance(0ms);
        }
        QVERIFY2(h.sent(before).contains(u"answer 2"), qPrintable(h.sent(before).mid(0, 5).join(u", ")));
        QVERIFY2(answered <= 1, qPrintable(QString::number(answered)));

        h.socket.setStandingAnswer(ScriptedPushSocket::Answer::ok());
        while (h.answerOldest(before))
            h.clock.advance(0ms);
        h.drain();
        const auto byesSent = [&] {
            const QStringList sent = h.sent(before);
            return std::count_if(sent.cbegin(), sent.cend(),
                                 [](const QString &text) { return text.startsWith(u"bye "); });
        };
        QCOMPARE(byesSent(), byes);

        // The limit is an interval's, not for good.
        h.clock.advance(kByeInterval - 1ms);
        h.signal(from(0), VideoSignalKind::Offer, offerData());
        QCOMPARE(byesSent(), byes);
        h.clock.advance(1ms);
        h.signal(from(0), VideoSignalKind::Offer, offerData());
        QCOMPARE(byesSent(), byes + 1);
        QCOMPARE(h.sent().last(), "bye " + from(0));
    }

    // A goodbye to someone outside the session that is still waiting when they join and
    // their offer is taken does not follow the answer, which it would undo.
    void aWaitingGoodbyeDoesNotUndoALaterAnswer()
    {
        Harness h;
        h.inCallWith(QStringLiteral("1"), {"2", "3", "4"});
        // The goodbye to the first stranger stays unanswered, and the one to 9 waits behind it.
        h.socket.setStandingAnswer(std::nullopt);
        const qsizetype before = h.socket.pushes().size();
        h.session->videoSignalDidArrive(
            VideoIncomingSignal{QStringLiteral("stranger"), VideoSignalKind::Offer, offerData()});
        h.session->videoSignalDidArrive(VideoIncomingSignal{QStringLiteral("9"), VideoSignalKind::Offer, offerData()});
        h.clock.advance(0ms);
        QCOMPARE(h.sent(before), QStringList({"bye stranger"}));

        // 9 joins, a place frees, and 9's next offer is taken.
        h.socket.setStandingAnswer(ScriptedPushSocket::Answer::ok());
        h.lobby(QStringLiteral("1"),
                {person(QStringLiteral("2")), person(QStringLiteral("3")), person(QStringLiteral("4")),
                 person(QStringLiteral("9"))});
        h.session->videoStateDidArrive(VideoPeerAnnouncement{QStringLiteral("9"), true, false});
        h.session->videoSignalDidArrive(VideoIncomingSignal{QStringLiteral("2"), VideoSignalKind::Bye, {}});
        h.session->videoSignalDidArrive(VideoIncomingSignal{QStringLiteral("9"), VideoSignalKind::Offer, offerData()});
        h.clock.advance(0ms);
        QVERIFY2(h.sent(before).contains(u"answer 9"), qPrintable(h.sent(before).join(u", ")));

        QVERIFY(h.socket.answer(before, ScriptedPushSocket::Answer::ok()));
        h.drain();
        const QStringList sent = h.sent(before);
        QVERIFY2(!sent.mid(sent.indexOf(u"answer 9")).contains(u"bye 9"), qPrintable(sent.join(u", ")));
        QVERIFY(!h.isClosed(h.lastLink()));
    }

    // At quit the goodbyes go out before the process ends, but a service that does not
    // answer holds the quit only for the bound.
    void leavingBeforeQuitWaitsForTheGoodbyesWithinABound()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"2"});
        h.cameraOn();
        h.announce(QStringLiteral("2"));
        qsizetype before = h.socket.pushes().size();
        QVERIFY(h.session->leaveBeforeQuit(2s));
        QCOMPARE(h.sent(before), QStringList({"bye 2", "state off"}));
        QVERIFY(h.engine->openLinks().empty());

        h.cameraOn();
        QCOMPARE(h.engine->openLinks().size(), std::size_t(1));
        h.socket.setStandingAnswer(std::nullopt);
        before = h.socket.pushes().size();
        QTimer::singleShot(0, [&h] { h.clock.advance(2s); });
        QVERIFY(!h.session->leaveBeforeQuit(2s));
        QCOMPARE(h.clock.requestedDelays().back(), std::chrono::milliseconds(2s));
        QCOMPARE(h.sent(before), QStringList({"bye 2"}));
        h.socket.answer(before, ScriptedPushSocket::Answer::ok());
        QVERIFY(waitUntil([&] { return h.socket.pushes().size() == before + 2; }));
        h.socket.answer(before + 1, ScriptedPushSocket::Answer::ok());
        h.drain();
    }

    void anOfferFromALinkedPeerReplacesTheLinkAndItsTile()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"2", "3"});
        h.cameraOn();
        h.announce(QStringLiteral("2"));
        h.announce(QStringLiteral("3"));
        auto first = h.engine->links.at(0);
        first->deliverVideo();
        h.engine->links.at(1)->deliverVideo();
        QCOMPARE(h.tileIds(), QStringList({"2", "3"}));

        h.signal(QStringLiteral("2"), VideoSignalKind::Offer, offerData());
        QVERIFY(h.isClosed(first));
        QCOMPARE(h.tileIds(), QStringList({"3"}));
        // Late events of the replaced link are dropped.
        first->deliverVideo();
        first->events.ended();
        first->events.candidate(VideoCandidate{QStringLiteral("late"), QStringLiteral("0"), 0});
        h.drain();
        QCOMPARE(h.tileIds(), QStringList({"3"}));
        QVERIFY(!h.sent().contains(QStringLiteral("ice 2")));

        h.lastLink()->deliverVideo();
        QCOMPARE(h.tileIds(), QStringList({"3", "2"}));
    }

    // A member who offers again and again would have each offer make a link: their offers
    // are taken at the pace this side offers again after a lost link. The latest that came
    // too soon waits for its turn, with the candidates that follow it; a link that brings
    // video starts the pace anew.
    void aMembersOffersAreTakenAtTheReofferPace()
    {
        Harness h;
        h.enter(QStringLiteral("3"), {"2"}); // 2 offers
        h.cameraOn();
        h.announce(QStringLiteral("2"));
        const auto takenAfter = [&](std::chrono::milliseconds wait, const QString &sdp) {
            const std::size_t links = h.engine->links.size();
            h.clock.advance(wait - 1ms);
            h.drain();
            if (h.engine->links.size() != links)
                return false;
            h.clock.advance(1ms);
            h.drain();
            return h.engine->links.size() == links + 1
                && h.lastLink()->calls.value(0) == QStringLiteral("setRemote offer ") + sdp
                && h.isClosed(h.engine->links.at(links - 1));
        };

        h.signal(QStringLiteral("2"), VideoSignalKind::Offer, offerData(QStringLiteral("o1")));
        QCOMPARE(h.engine->links.size(), std::size_t(1));
        h.signal(QStringLiteral("2"), VideoSignalKind::Offer, offerData(QStringLiteral("o2")));
        h.signal(QStringLiteral("2"), VideoSignalKind::Offer, offerData(QStringLiteral("o3")));
        h.signal(QStringLiteral("2"), VideoSignalKind::Ice, iceData(QStringLiteral("c3")));
        QCOMPARE(h.engine->links.size(), std::size_t(1));
        QVERIFY(!h.engine->links.front()->calls.contains(u"add c3"));
        QVERIFY(takenAfter(kFirstReofferDelay, QStringLiteral("o3")));
        QVERIFY(h.lastLink()->calls.contains(u"add c3"));

        // Each wait twice the last, as for offers made again here, up to the longest.
        std::chrono::milliseconds wait = kFirstReofferDelay;
        for (int again = 1; again <= 5; ++again) {
            wait = std::min(wait * 2, kLongestReofferDelay);
            const QString sdp = QStringLiteral("again %1").arg(again);
            h.signal(QStringLiteral("2"), VideoSignalKind::Offer, offerData(sdp));
            QVERIFY2(takenAfter(wait, sdp), qPrintable(sdp));
        }

        h.lastLink()->deliverVideo();
        h.signal(QStringLiteral("2"), VideoSignalKind::Offer, offerData(QStringLiteral("after video")));
        QCOMPARE(h.lastLink()->calls.value(0), QStringLiteral("setRemote offer after video"));
    }

    // What the member says meanwhile decides what becomes of an offer waiting for its turn.
    void anOfferWaitingForItsTurn_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("takenNow");
        QTest::addColumn<bool>("takenAtItsTurn");
        QTest::newRow("nothing") << "" << false << true;
        QTest::newRow("an announcement: taken now") << "on" << true << false;
        QTest::newRow("camera off: dropped") << "off" << false << false;
        QTest::newRow("a goodbye: dropped") << "bye" << false << false;
        QTest::newRow("own camera off: dropped") << "own off" << false << false;
        QTest::newRow("left the session: dropped") << "left" << false << false;
    }

    void anOfferWaitingForItsTurn()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, takenNow);
        QFETCH(bool, takenAtItsTurn);
        Harness h;
        h.enter(QStringLiteral("3"), {"2"});
        h.cameraOn();
        h.announce(QStringLiteral("2"));
        h.signal(QStringLiteral("2"), VideoSignalKind::Offer, offerData(QStringLiteral("first")));
        h.signal(QStringLiteral("2"), VideoSignalKind::Offer, offerData(QStringLiteral("waiting")));
        QCOMPARE(h.engine->links.size(), std::size_t(1));

        if (meanwhile == u"on")
            h.announce(QStringLiteral("2"));
        else if (meanwhile == u"off")
            h.announce(QStringLiteral("2"), false);
        else if (meanwhile == u"bye")
            h.signal(QStringLiteral("2"), VideoSignalKind::Bye);
        else if (meanwhile == u"own off")
            h.session->endParticipation();
        else if (meanwhile == u"left")
            h.lobby(QStringLiteral("3"), {});
        h.drain();
        QCOMPARE(h.engine->links.size(), std::size_t(takenNow ? 2 : 1));
        h.clock.advance(kFirstReofferDelay);
        h.drain();
        QCOMPARE(h.engine->links.size(), std::size_t(takenNow || takenAtItsTurn ? 2 : 1));
        if (takenNow || takenAtItsTurn)
            QCOMPARE(h.lastLink()->calls.value(0), QStringLiteral("setRemote offer waiting"));

        // After a goodbye the pace starts anew: the next offer is taken at once.
        if (meanwhile == u"bye") {
            const std::size_t links = h.engine->links.size();
            h.signal(QStringLiteral("2"), VideoSignalKind::Offer, offerData(QStringLiteral("next")));
            QCOMPARE(h.engine->links.size(), links + 1);
        }
    }

    void withTheCameraOffOnlyByeIsHonoured()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"2"});
        h.cameraOn();
        h.announce(QStringLiteral("2"));
        auto link = h.lastLink();
        h.session->videoDidMoveElsewhere(VideoElsewhere::Mac); // off without "bye"
        const qsizetype before = h.socket.pushes().size();

        h.signal(QStringLiteral("2"), VideoSignalKind::Offer, offerData());
        h.signal(QStringLiteral("2"), VideoSignalKind::Answer, answerData());
        h.signal(QStringLiteral("2"), VideoSignalKind::Ice, iceData(QStringLiteral("c1")));
        QCOMPARE(h.sent(before), QStringList());
        QCOMPARE(h.engine->links.size(), std::size_t(1));
        h.signal(QStringLiteral("2"), VideoSignalKind::Bye);
        QCOMPARE(h.sent(before), QStringList());
    }

    void consentForPeersInPublicSpaces()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"2"});
        h.cameraOn();
        h.announce(QStringLiteral("2"), true, true);
        auto link = h.lastLink();
        link->deliverVideo();
        QCOMPARE(link->sending(), std::optional<bool>(false));
        QCOMPARE(h.session->tiles().first().ask, VideoSession::Ask::Consent);
        QCOMPARE(h.session->mark(QStringLiteral("2")), std::optional<VideoMemberMark>(VideoMemberMark{true, true}));

        h.session->sendVideo(QStringLiteral("2"));
        QCOMPARE(link->sending(), std::optional<bool>(true));
        QCOMPARE(link->calls.count(u"createOffer"), 1); // no renegotiation
        QCOMPARE(h.session->tiles().first().ask, VideoSession::Ask::None);

        h.session->holdVideo(QStringLiteral("2"));
        QCOMPARE(link->sending(), std::optional<bool>(false));
        QCOMPARE(h.session->tiles().first().ask, VideoSession::Ask::Paused);

        // Not public: the video flows whatever was decided; public again: asked again.
        h.announce(QStringLiteral("2"), true, false);
        QCOMPARE(link->sending(), std::optional<bool>(true));
        QCOMPARE(h.session->tiles().first().ask, VideoSession::Ask::None);
        h.announce(QStringLiteral("2"), true, true);
        QCOMPARE(link->sending(), std::optional<bool>(false));
        QCOMPARE(h.session->tiles().first().ask, VideoSession::Ask::Consent);

        // Consent outlives a camera-off announcement.
        h.session->sendVideo(QStringLiteral("2"));
        h.announce(QStringLiteral("2"), false);
        QVERIFY(h.isClosed(link));
        QVERIFY(!h.session->mark(QStringLiteral("2")));
        h.announce(QStringLiteral("2"), true, true);
        QCOMPARE(h.lastLink()->sending(), std::optional<bool>(true));
    }

    void cameraStartErrors_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");

        QTest::newRow("access refused") << false << std::exception_ptr() << VideoSession::kAccessBlockedText << "";
        QTest::newRow("no camera") << true << std::make_exception_ptr(VideoCameraError::noCamera())
                                   << VideoSession::kNoCameraText << "";
        QTest::newRow("capturer refused")
            << true << std::make_exception_ptr(VideoCameraError::startFailed(AppError(QStringLiteral("gst"), 7)))
            << VideoSession::kDidNotStartText << "Camera start failed: <private>";
        QTest::newRow("some other error")
            << true << std::make_exception_ptr(std::runtime_error("odd")) << VideoSession::kDidNotStartText << "";
    }

    void cameraStartErrors()
    {
        QFETCH(bool, granted);
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, text);
        QFETCH(QString, logged);

        Harness h;
        LogCapture log;
        h.engine->accessGranted = granted;
        h.engine->startFailure = failure;
        h.enter(QStringLiteral("1"), {"2"});
        h.session->turnCameraOn();
        QVERIFY(h.session->isStartingCamera());
        h.drain();

        QVERIFY(!h.session->isStartingCamera());
        QVERIFY(!h.session->isCameraOn());
        QCOMPARE(h.session->cameraError(), std::optional<QString>(text));
        QCOMPARE(h.engine->calls.contains(u"startCamera"), granted);
        QCOMPARE(h.clock.pendingCount(), std::size_t(0));
        QVERIFY(h.socket.pushes().isEmpty());
        QStringList errors;
        for (const auto &line : log.lines()) {
            if (line.level == Logger::LogLevel::Error)
                errors << line.text;
        }
        QCOMPARE(errors, logged.isEmpty() ? QStringList() : QStringList({logged}));

        // The next attempt clears the text.
        h.engine->accessGranted = true;
        h.engine->startFailure = nullptr;
        h.cameraOn();
        QVERIFY(!h.session->cameraError());
    }

    // The engine lost the camera while it was on (its program ended and could not be
    // brought back): off as after a failed start, with its text; the peers hear "bye" and
    // "off", and nothing is offered again until the user turns the camera back on.
    void aLostCameraGoesOffAsAFailedStartDoes_data()
    {
        QTest::addColumn<std::exception_ptr>("why");
        QTest::addColumn<QString>("text");

        QTest::newRow("its program ended again") << std::make_exception_ptr(
            VideoCameraError::startFailed(AppError(QStringLiteral("Wendelbrook.VideoProcess"), 1)))
                                                 << VideoSession::kDidNotStartText;
        QTest::newRow("no camera when started again")
            << std::make_exception_ptr(VideoCameraError::noCamera()) << VideoSession::kNoCameraText;
    }

    void aLostCameraGoesOffAsAFailedStartDoes()
    {
        QFETCH(std::exception_ptr, why);
        QFETCH(QString, text);

        Harness h;
        h.inCallWith(QStringLiteral("1"), {"2", "3"});
        h.engine->links.at(0)->deliverVideo();
        h.drain();
        QCOMPARE(h.tileIds(), QStringList({"2"}));
        const std::size_t linksMade = h.engine->links.size();
        qsizetype before = h.socket.pushes().size();

        h.engine->loseCamera(why);
        h.drain();
        QVERIFY(!h.session->isCameraOn());
        QVERIFY(!h.session->isStartingCamera());
        QCOMPARE(h.session->cameraError(), std::optional<QString>(text));
        QCOMPARE(h.sent(before), QStringList({"bye 2", "bye 3", "state off"}));
        QVERIFY(h.engine->openLinks().empty());
        QCOMPARE(h.engine->calls.last(), QStringLiteral("stopCamera"));
        QVERIFY(h.session->tiles().isEmpty());
        QCOMPARE(h.pip.last(), false);

        // The links end with the camera's program, and the peers stay on: still nothing is offered.
        for (const auto &link : h.engine->links)
            link->events.ended();
        h.clock.advance(1h);
        h.drain();
        h.announce(QStringLiteral("2"));
        QCOMPARE(h.sent(before), QStringList({"bye 2", "bye 3", "state off"}));
        QCOMPARE(h.engine->links.size(), linksMade);

        // Off and on again brings it back, to the peers still on.
        h.cameraOn();
        QVERIFY(!h.session->cameraError());
        QCOMPARE(h.engine->openLinks().size(), std::size_t(2));

        // Word of a loss once the camera is off changes nothing.
        h.session->endParticipation();
        h.drain();
        before = h.socket.pushes().size();
        h.engine->loseCamera(why);
        h.drain();
        QVERIFY(!h.session->cameraError());
        QCOMPARE(h.sent(before), QStringList());
    }

    void aStartThatTimesOutStopsTheCameraWhenItLaterComesUp()
    {
        Harness h;
        LogCapture log;
        Completion<bool> access;
        Completion<> start;
        h.engine->holdAccess = access;
        h.engine->holdStart = start;
        h.enter(QStringLiteral("1"), {"2"});
        h.session->turnCameraOn();

        // No time-out while the user answers the permission prompt.
        h.clock.advance(60s);
        QVERIFY(h.session->isStartingCamera());
        access.complete(true);
        h.clock.advance(0ms);
        h.clock.advance(14999ms);
        QVERIFY(h.session->isStartingCamera());
        h.clock.advance(1ms);
        QVERIFY(!h.session->isStartingCamera());
        QCOMPARE(h.session->cameraError(), std::optional<QString>(VideoSession::kDidNotStartText));
        QVERIFY(std::any_of(log.lines().cbegin(), log.lines().cend(),
                            [](const auto &line) { return line.text == u"Camera start timed out"; }));

        start.complete();
        h.drain();
        QVERIFY(!h.session->isCameraOn());
        QCOMPARE(h.engine->calls.last(), QStringLiteral("stopCamera"));
        QVERIFY(h.socket.pushes().isEmpty());
        QCOMPARE(h.session->cameraError(), std::optional<QString>(VideoSession::kDidNotStartText));
    }

    void cameraOffDuringAStartAndASecondTurnOnWaitingForTheFirst()
    {
        Harness h;
        Completion<> first;
        h.engine->holdStart = first;
        h.enter(QStringLiteral("1"), {"2"});
        h.session->turnCameraOn();
        h.session->turnCameraOn(); // ignored while starting
        h.clock.advance(0ms);
        QCOMPARE(h.engine->calls, QStringList({"requestAccess", "startCamera"}));

        h.session->endParticipation();
        QVERIFY(!h.session->isStartingCamera());
        QCOMPARE(h.clock.pendingCount(), std::size_t(0));

        // The second start's time-out runs at once, and its engine start waits for the first.
        h.engine->holdStart.reset();
        h.session->turnCameraOn();
        QCOMPARE(h.clock.pendingCount(), std::size_t(1));
        h.clock.advance(1s);
        QCOMPARE(h.engine->calls.count(u"startCamera"), 1);

        first.complete();
        h.drain();
        // The first start's camera was stopped, then the second one went live.
        QCOMPARE(h.engine->calls.mid(2), QStringList({"stopCamera", "stopCamera", "requestAccess", "startCamera"}));
        QVERIFY(h.session->isCameraOn());
        QVERIFY(!h.session->cameraError());
        QCOMPARE(h.sent(), QStringList({"state off", "state on"}));
    }

    void aStartCompletingInAnotherSessionIsStopped()
    {
        Harness h;
        Completion<> start;
        h.engine->holdStart = start;
        h.enter(QStringLiteral("1"), {"2"});
        h.session->turnCameraOn();
        h.clock.advance(0ms);
        // The key moves away and back: the start's run is over all the same.
        h.lobby(QStringLiteral("1"), {person(QStringLiteral("2"))}, QStringLiteral("pomo-2"));
        h.lobby(QStringLiteral("1"), {person(QStringLiteral("2"))});
        start.complete();
        h.drain();
        QVERIFY(!h.session->isCameraOn());
        QCOMPARE(h.engine->calls.last(), QStringLiteral("stopCamera"));
        QVERIFY(h.socket.pushes().isEmpty());
    }

    void turningOnNeedsAConfigAndASession()
    {
        Harness h;
        h.lobby(QStringLiteral("1"), {person(QStringLiteral("2"))});
        h.session->turnCameraOn();
        QVERIFY(!h.session->isStartingCamera()); // no config
        QVERIFY(!h.session->isAvailable());

        h.lobby(QStringLiteral("1"), {person(QStringLiteral("2"))}, std::nullopt);
        h.session->videoChannelDidJoin(VideoConfig{});
        h.session->turnCameraOn();
        QVERIFY(!h.session->isStartingCamera()); // no session
        QVERIFY(h.engine->calls.isEmpty());
        QVERIFY(!h.session->cameraTrack()); // no engine made yet
    }

    void membersOfTheSharedSession()
    {
        Harness h;
        User follower = person(QStringLiteral("3"), QStringLiteral("own-pomo-of-3"));
        follower.presence.masterPomoId = kSession;
        h.lobby(QStringLiteral("1"),
                {person(QStringLiteral("2")), follower, person(QStringLiteral("4"), QStringLiteral("elsewhere")),
                 person(QStringLiteral("5"), kSession, false), person(QStringLiteral("6"), std::nullopt)});
        QCOMPARE(h.session->members().keys(), QStringList({"2", "3"}));

        // Not in the lobby's list: no key, no members.
        LobbyPresence missing;
        missing.currentUserId = QStringLiteral("1");
        missing.users = UserList(QList<User>{person(QStringLiteral("2"))});
        h.session->lobbyDidUpdate(missing);
        QVERIFY(!h.session->sessionKey());
        QVERIFY(h.session->members().isEmpty());
    }

    void lobbyUpdatesWithinTheSession()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"2"});
        h.cameraOn();
        h.announce(QStringLiteral("3")); // not yet a member: recorded, no link
        QVERIFY(h.engine->links.empty());
        const qsizetype before = h.socket.pushes().size();
        int published = 0;
        QObject::connect(h.session.get(), &VideoMemberMarks::changed, [&] { ++published; });
        QObject::connect(h.session.get(), &VideoSession::tilesChanged, [&] { ++published; });

        h.lobby(QStringLiteral("1"), {person(QStringLiteral("2"))});
        QCOMPARE(published, 0);

        User renamed = person(QStringLiteral("2"));
        renamed.name = QStringLiteral("Renamed");
        h.lobby(QStringLiteral("1"), {renamed});
        h.drain();
        QCOMPARE(h.session->members().value(QStringLiteral("2")), QStringLiteral("Renamed"));
        QCOMPARE(h.sent(before), QStringList());

        // 3 joins: the camera is announced again and 3 gets its offer.
        h.lobby(QStringLiteral("1"), {renamed, person(QStringLiteral("3"))});
        h.drain();
        QCOMPARE(h.sent(before), QStringList({"state on", "offer 3"}));
    }

    void joinsAndResetsOfTheChannel()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"2"});
        h.cameraOn();
        h.announce(QStringLiteral("2"));
        auto link = h.lastLink();
        link->deliverVideo();

        // A reset closes links without a word and keeps the camera.
        qsizetype before = h.socket.pushes().size();
        h.session->videoChannelDidReset();
        h.drain();
        QVERIFY(h.isClosed(link));
        QVERIFY(h.session->isCameraOn());
        QVERIFY(h.session->tiles().isEmpty());
        QCOMPARE(h.sent(before), QStringList());

        // A join with video re-announces the camera (off, then on, so that peers who still
        // count the user as on answer with their own state).
        h.announce(QStringLiteral("2"));
        before = h.socket.pushes().size();
        h.session->videoChannelDidJoin(VideoConfig{});
        h.drain();
        QVERIFY(h.engine->openLinks().empty());
        QCOMPARE(h.sent(before), QStringList({"state off", "state on"}));

        // A join without video ends participation.
        h.announce(QStringLiteral("2"));
        before = h.socket.pushes().size();
        h.session->videoChannelDidJoin(std::nullopt);
        h.drain();
        QVERIFY(!h.session->isCameraOn());
        QVERIFY(!h.session->isAvailable());
        QCOMPARE(h.sent(before), QStringList({"bye 2", "state off"}));
        h.session->turnCameraOn();
        QVERIFY(!h.session->isStartingCamera());
    }

    void videoMovedElsewhere()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"2"});
        h.session->videoDidMoveElsewhere(VideoElsewhere::Browser); // off: nothing
        QVERIFY(!h.session->elsewhere());

        h.cameraOn();
        h.announce(QStringLiteral("2"));
        const qsizetype before = h.socket.pushes().size();
        h.session->videoDidMoveElsewhere(VideoElsewhere::Browser);
        h.drain();
        QVERIFY(!h.session->isCameraOn());
        QCOMPARE(h.session->elsewhere(), std::optional<VideoElsewhere>(VideoElsewhere::Browser));
        QVERIFY(h.isClosed(h.lastLink()));
        QCOMPARE(h.engine->calls.last(), QStringLiteral("stopCamera"));
        QCOMPARE(h.sent(before), QStringList());

        // Taking it back clears the mark.
        h.cameraOn();
        QVERIFY(!h.session->elsewhere());
    }

    void thePublicSettingIsStoredAndAnnounced()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"2"});
        h.session->setPublic(true);
        h.drain();
        QVERIFY(h.socket.pushes().isEmpty());
        h.cameraOn();
        h.session->setPublic(false);
        h.drain();
        // The first "on" of a join withdraws first (see relinksWithAnApplicationThatRestarted).
        QCOMPARE(h.sent(), QStringList({"state off public", "state on public", "state on"}));

        h.session->setPublic(true);
        h.make();
        QVERIFY(h.session->isPublic());
    }

    void tilesMarksAndThePanel()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"2", "3"});
        h.cameraOn();
        QCOMPARE(h.pip, QList<bool>({true}));
        h.announce(QStringLiteral("3"));
        h.announce(QStringLiteral("2"));
        QVERIFY(h.session->marks().isEmpty());
        auto toThree = h.engine->links.at(0);
        auto toTwo = h.engine->links.at(1);
        toTwo->deliverVideo();
        toThree->deliverVideo();
        QCOMPARE(h.tileIds(), QStringList({"2", "3"}));
        QCOMPARE(h.session->tiles().first().name, QStringLiteral("Name 2"));
        QCOMPARE(h.pip, QList<bool>({true, true, true}));
        QCOMPARE(h.session->mark(QStringLiteral("2")), std::optional<VideoMemberMark>(VideoMemberMark{true, false}));

        // A member who left loses their tile with their link.
        h.lobby(QStringLiteral("1"), {person(QStringLiteral("3"))});
        QCOMPARE(h.tileIds(), QStringList({"3"}));
        QVERIFY(!h.session->mark(QStringLiteral("2")));

        h.session->endParticipation();
        QVERIFY(h.session->tiles().isEmpty());
        QCOMPARE(h.pip.last(), false);
        QVERIFY(!h.session->showsPiP());
    }

    void aFailedNegotiationClosesTheLinkWithoutBye_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("offer") << "Offer";
        QTest::newRow("answer") << "Answer";
        QTest::newRow("applying the answer") << "Applying the answer";
    }

    void aFailedNegotiationClosesTheLinkWithoutBye()
    {
        QFETCH(QString, step);
        Harness h;
        LogCapture log;
        const auto failure =
            std::make_exception_ptr(VideoCameraError::negotiationFailed(AppError(QStringLiteral("webrtc"), 3)));
        const bool answering = step == u"Answer";
        h.enter(answering ? QStringLiteral("9") : QStringLiteral("1"), {"2"});
        h.cameraOn();
        // Negotiation runs on the next turn: the failure is planted on the new link first.
        if (answering) {
            h.announce(QStringLiteral("2"));
            h.session->videoSignalDidArrive(
                VideoIncomingSignal{QStringLiteral("2"), VideoSignalKind::Offer, offerData()});
            h.lastLink()->answerFailure = failure;
        } else {
            h.session->videoStateDidArrive(VideoPeerAnnouncement{QStringLiteral("2"), true, false});
            if (step == u"Offer")
                h.lastLink()->offerFailure = failure;
            else
                h.lastLink()->remoteFailure = failure;
        }
        h.drain();
        if (step == u"Applying the answer")
            h.signal(QStringLiteral("2"), VideoSignalKind::Answer, answerData());
        QVERIFY(h.isClosed(h.lastLink()));
        QVERIFY(!h.sent().contains(QStringLiteral("bye 2")));
        QVERIFY(std::any_of(log.lines().cbegin(), log.lines().cend(), [](const auto &line) {
            return line.level == Logger::LogLevel::Warning && line.text == u"<private> failed: <private>";
        }));
    }

    void noSocketDropsMessagesQuietly()
    {
        Harness h;
        LogCapture log;
        h.session->socketProvider = [] { return nullptr; };
        h.enter(QStringLiteral("1"), {"2"});
        h.cameraOn();
        h.session->endParticipation();
        h.drain();
        QVERIFY(log.lines().empty());
    }

    void inputFromTheWireThatMustNotLink_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("sent");

        const int offer = int(VideoSignalKind::Offer);
        const int answer = int(VideoSignalKind::Answer);
        const int ice = int(VideoSignalKind::Ice);
        QTest::newRow("offer from a non-member")
            << "stranger" << offer << QByteArray(R"({"type":"offer","sdp":"v=0"})") << QStringList({"bye stranger"});
        QTest::newRow("offer from a member never announced")
            << "3" << offer << QByteArray(R"({"type":"offer","sdp":"v=0"})") << QStringList({"bye 3"});
        QTest::newRow("offer with a number for sdp")
            << "2" << offer << QByteArray(R"({"type":"offer","sdp":5})") << QStringList({"bye 2"});
        QTest::newRow("offer that says answer")
            << "2" << offer << QByteArray(R"({"type":"answer","sdp":"v=0"})") << QStringList({"bye 2"});
        QTest::newRow("offer without data") << "2" << offer << QByteArray("{}") << QStringList({"bye 2"});
        // The media layer asserts on an empty description and takes seconds over megabytes.
        QTest::newRow("offer with an empty sdp")
            << "2" << offer << QByteArray(R"({"type":"offer","sdp":""})") << QStringList({"bye 2"});
        QTest::newRow("offer of 8 MB") << "2" << offer
                                       << QByteArray(R"({"type":"offer","sdp":")" + QByteArray(8 << 20, 'a') + R"("})")
                                       << QStringList({"bye 2"});
        QTest::newRow("answer without a link")
            << "2" << answer << QByteArray(R"({"type":"answer","sdp":"v=0"})") << QStringList();
        QTest::newRow("candidate without a link")
            << "2" << ice << QByteArray(R"({"candidate":"c","sdpMid":"0"})") << QStringList();
        QTest::newRow("candidate of the wrong types")
            << "2" << ice << QByteArray(R"({"candidate":1,"sdpMid":[]})") << QStringList();
    }

    void inputFromTheWireThatMustNotLink()
    {
        QFETCH(QString, from);
        QFETCH(int, kind);
        QFETCH(QByteArray, data);
        QFETCH(QStringList, sent);

        Harness h;
        h.enter(QStringLiteral("9"), {"2", "3"}); // 9 answers 2 and 3, never offers
        h.cameraOn();
        h.announce(QStringLiteral("2"));
        h.announce(QStringLiteral("stranger"));
        const qsizetype before = h.socket.pushes().size();
        h.signal(from, VideoSignalKind(kind), *AnyCodable::decode(data).asObject());
        QCOMPARE(h.sent(before), sent);
        QVERIFY(h.engine->links.empty());
    }

    void theOwnAnnouncementIsIgnored()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"2"});
        h.cameraOn();
        h.announce(QStringLiteral("1"));
        QCOMPARE(h.sent(), QStringList({"state off", "state on"}));
        QVERIFY(h.engine->links.empty());
    }

    void settledReturnsAtOnceWhenIdle()
    {
        Harness h;
        auto probe = TaskProbe<void>::start(h.session->settled());
        QVERIFY(probe.isDone());
    }

    void theLinksGetTheConfiguredServers()
    {
        Harness h;
        h.enter(QStringLiteral("1"), {"2"});
        VideoConfig config;
        config.iceServers.push_back(
            VideoIceServer{{QStringLiteral("turn:relay.example")}, QStringLiteral("u"), QStringLiteral("p")});
        h.session->videoChannelDidJoin(config);
        h.cameraOn();
        h.announce(QStringLiteral("2"));
        QCOMPARE(h.engine->linkServers.size(), std::size_t(1));
        QCOMPARE(h.engine->linkServers.front(), config.iceServers);
    }
};

QTEST_GUILESS_MAIN(tst_VideoSession)
#include "tst_VideoSession.moc"
