// Two real links in one process, each fed by a real engine on a live test picture, with a
// relay standing in for the lobby: offer, answer and candidates on the loopback interface
// (no discovery or relay servers), frames arriving in the other side's sink, camera off
// stopping frames while the link stays up, and a closed link staying silent. Every wait is
// bounded.

#include "LinkedSides.h"
#include "TestCameras.h"
#include "Video/WebRTC/RemoteFrameGate.h"
#include "Video/VideoCameraError.h"
#include "Video/WebRTC/WebRTCPeerLink.h"
#include "Video/WebRTC/WebRTCTrack.h"
#include "Video/WebRTC/WebRTCVideoEngine.h"
#include "support/AwaitBlocking.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include <glib.h>

#include <functional>
#include <memory>

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(WebRTCPeerLink::Reply)

namespace {

using LinkedSides::kSilence;
using LinkedSides::kWait;

// Counts GLib's critical warnings (failed assertions inside the media framework).
int g_criticals = 0;

void countCriticals(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
    if (level & G_LOG_LEVEL_CRITICAL)
        ++g_criticals;
    g_log_default_handler(domain, level, message, nullptr);
}

// Runs the event loop for a while so frames already on their way can land.
void settle(std::chrono::milliseconds duration)
{
    QTest::qWait(int(duration.count()));
}

// Waits until what `read` reads has stood still for `quiet`, read every `interval`. False
// when it never stands still within `limit`.
bool holdsStill(const std::function<quint64()> &read, std::chrono::milliseconds interval,
                std::chrono::milliseconds quiet, std::chrono::milliseconds limit)
{
    QElapsedTimer total;
    total.start();
    QElapsedTimer still;
    still.start();
    quint64 last = read();
    while (total.elapsed() < limit.count()) {
        QTest::qWait(int(interval.count()));
        const quint64 now = read();
        if (now != last) {
            last = now;
            still.restart();
        } else if (still.elapsed() >= quiet.count()) {
            return true;
        }
    }
    return false;
}

// Waits until a count has stood still for `quiet`: frames already on their way when a camera
// stops (in the jitter buffer, or being converted on a busy machine) still land, for as long
// as the machine takes.
bool standsStill(const int &count, std::chrono::milliseconds quiet, std::chrono::milliseconds limit)
{
    return holdsStill([&count] { return quint64(count); }, 50ms, quiet, limit);
}

// Waits until the link has sent no video for `quiet`, read from its own statistics. A stopped
// camera is proven on the sender: frames it sent before the stop may still land at the peer
// long after on a busy machine (a stalled receiver catches up), which a count of the peer's
// frames cannot tell from frames still being sent.
bool fallsSilent(WebRTCPeerLink &sender, std::chrono::milliseconds quiet, std::chrono::milliseconds limit)
{
    return holdsStill([&sender, limit] { return awaitBlocking(sender.sentVideoBytes(), limit); }, 100ms, quiet, limit);
}

} // namespace

class WebRTCPeerLinkTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Side> m_a;
    std::unique_ptr<Side> m_b;

    // With `bLimit` below the camera's picture, b's view of a stays dark.
    void connectBoth(const char *offering = "ball", const char *answering = "smpte",
                     QSize bLimit = RemoteFrameGate::kDefaultLimit)
    {
        m_a = std::make_unique<Side>(offering);
        m_b = std::make_unique<Side>(answering, bLimit);
        awaitBlocking(m_a->engine.startCamera(), kWait);
        awaitBlocking(m_b->engine.startCamera(), kWait);
        negotiate(*m_a, *m_b);
        if (QTest::currentTestFailed())
            return;
        if (bLimit == RemoteFrameGate::kDefaultLimit)
            QVERIFY(waitUntil([&] { return m_a->frames >= 3 && m_b->frames >= 3; }, kWait));
    }

private slots:
    void initTestCase() { TestCameras::useOnlyThem(); }

    void cleanup()
    {
        for (Side *side : {m_a.get(), m_b.get()}) {
            if (side && side->link)
                side->link->close();
        }
        m_a.reset();
        m_b.reset();
    }

    void bothSidesSeeTheOthersCameraOverLoopback()
    {
        connectBoth();
        if (QTest::currentTestFailed())
            return;
        for (Side *side : {m_a.get(), m_b.get()}) {
            QCOMPARE(side->remoteTracks, 1);
            QCOMPARE(side->frameSize, QSize(320, 240));
            QCOMPARE(side->ended, 0);
            QVERIFY(!side->gathered.empty());
            for (const VideoCandidate &candidate : side->gathered) {
                // The media id comes from the local description's only m-line.
                QCOMPARE(candidate.sdpMLineIndex, std::optional<qint64>(0));
                QVERIFY(candidate.sdpMid.has_value() && !candidate.sdpMid->isEmpty());
                QVERIFY2(candidate.candidate.contains(u" 127.0.0.1 "), qPrintable(candidate.candidate));
            }
        }
        // The remote track is a new object, not the sender's own camera track.
        QVERIFY(m_a->remote != m_a->engine.cameraTrack());
    }

    // The engine's own camera (the machine's, here the test plugin's stand-in): chosen,
    // started and sent.
    void theMachinesCameraReachesThePeer()
    {
        m_a = std::make_unique<Side>(nullptr);
        m_b = std::make_unique<Side>("smpte");
        awaitBlocking(m_a->engine.startCamera(), kWait);
        awaitBlocking(m_b->engine.startCamera(), kWait);
        negotiate(*m_a, *m_b);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(waitUntil([&] { return m_b->frames >= 3; }, kWait));
        QCOMPARE(m_b->frameSize, QSize(320, 240));
    }

    void cameraOffStopsTheFramesAndKeepsTheLink()
    {
        connectBoth();
        if (QTest::currentTestFailed())
            return;
        m_a->link->sendCamera(false);
        QVERIFY(fallsSilent(static_cast<WebRTCPeerLink &>(*m_a->link), 1000ms, kWait));
        QVERIFY(standsStill(m_b->frames, 600ms, kWait));
        const int stoppedAt = m_b->frames;
        // The other direction is untouched, and nothing ended.
        const int reverse = m_a->frames;
        QVERIFY(waitUntil([&] { return m_a->frames >= reverse + 3; }, kWait));
        QCOMPARE(m_a->ended + m_b->ended, 0);

        m_a->link->sendCamera(true);
        QVERIFY(waitUntil([&] { return m_b->frames >= stoppedAt + 3; }, kWait));
    }

    void cameraStoppedOnTheEngineStopsTheFramesToo()
    {
        connectBoth();
        if (QTest::currentTestFailed())
            return;
        m_a->engine.stopCamera();
        QVERIFY(fallsSilent(static_cast<WebRTCPeerLink &>(*m_a->link), 1000ms, kWait));
        QVERIFY(standsStill(m_b->frames, 600ms, kWait));
        const int stoppedAt = m_b->frames;
        awaitBlocking(m_a->engine.startCamera(), kWait);
        QVERIFY(waitUntil([&] { return m_b->frames >= stoppedAt + 3; }, kWait));
        QCOMPARE(m_a->ended + m_b->ended, 0);
    }

    // The camera is encoded once for all its links: a second link sends the same frames, and
    // its peer, joining while the first link sends, starts at a key frame it can decode.
    void twoLinksSendOneEncoding()
    {
        connectBoth();
        if (QTest::currentTestFailed())
            return;
        Side third("smpte");
        VideoLinkEnd second(m_a->engine);
        const auto closeLinks = qScopeGuard([&] {
            second.dropLink();
            third.dropLink();
        });
        awaitBlocking(third.engine.startCamera(), kWait);
        negotiate(second, third);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(waitUntil([&] { return third.frames >= 3; }, kWait));

        VideoFrameSink preview;
        const auto camera = m_a->engine.cameraTrack();
        camera->attach(&preview);
        const auto *captured = static_cast<const WebRTCTrack *>(camera.get());
        const int capturedBefore = captured->framesDelivered();
        const int encodedBefore = m_a->engine.framesEncoded();
        const int firstSeen = m_b->frames;
        const int secondSeen = third.frames;
        QVERIFY(waitUntil([&] { return captured->framesDelivered() >= capturedBefore + 15; }, kWait));
        const int shownFrames = captured->framesDelivered() - capturedBefore;
        const int encodedFrames = m_a->engine.framesEncoded() - encodedBefore;
        camera->detach(&preview);
        // Every frame captured is encoded once, and every second one is converted for the
        // preview, which the application shows at half the rate (kOwnPreviewGap). The
        // encoder's queue may hold a frame or two the preview has passed already.
        QVERIFY2(
            encodedFrames <= 2 * shownFrames + 4 && encodedFrames >= 2 * shownFrames - 4,
            qPrintable(
                QStringLiteral("%1 frames encoded, %2 converted for the preview").arg(encodedFrames).arg(shownFrames)));
        QVERIFY(waitUntil([&] { return m_b->frames >= firstSeen + 10 && third.frames >= secondSeen + 10; }, kWait));
    }

    // A picture of noise is what an encoder finds hardest: without its cap it sends several
    // times 200 kbit/s. Measured from the sender's own statistics once the start is over.
    void theSenderKeepsToItsBitrateCap()
    {
        connectBoth("snow", "ball");
        if (QTest::currentTestFailed())
            return;
        auto *sender = static_cast<WebRTCPeerLink *>(m_a->link.get());
        settle(1000ms);
        QElapsedTimer elapsed;
        const quint64 before = awaitBlocking(sender->sentVideoBytes(), kWait);
        elapsed.start();
        settle(2000ms);
        const quint64 after = awaitBlocking(sender->sentVideoBytes(), kWait);
        const double kbits = double(after - before) * 8 / 1000 / (double(elapsed.elapsed()) / 1000);
        // The cap is 200 kbit/s; its rate control may run over for a moment (up to about 250
        // seen here). Uncapped this picture goes out at over 1,000.
        QVERIFY2(kbits > 20 && kbits < 400, qPrintable(QStringLiteral("%1 kbit/s").arg(kbits)));
    }

    // Only the connection's end ends the link: a disconnected one may still heal, and the
    // session would tear down a link that was about to come back.
    void onlyFailedOrClosedEndsTheLink_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("ends");
        QTest::newRow("new") << int(GST_WEBRTC_PEER_CONNECTION_STATE_NEW) << false;
        QTest::newRow("connecting") << int(GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING) << false;
        QTest::newRow("connected") << int(GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) << false;
        QTest::newRow("disconnected") << int(GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED) << false;
        QTest::newRow("failed") << int(GST_WEBRTC_PEER_CONNECTION_STATE_FAILED) << true;
        QTest::newRow("closed") << int(GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED) << true;
    }

    void onlyFailedOrClosedEndsTheLink()
    {
        QFETCH(int, state);
        QFETCH(bool, ends);
        QCOMPARE(WebRTCPeerLink::endsLink(state), ends);
    }

    // A peer that vanishes without a word leaves the connection up (the transport says
    // nothing for long after); only its silence tells. Reports alone, while its video is
    // held back, end each silence again.
    void aSilentPeerInterruptsTheLink()
    {
        connectBoth();
        if (QTest::currentTestFailed())
            return;
        std::vector<bool> &seen = m_a->interruptions;
        const std::size_t atStart = seen.size();
        QVERIFY(seen.empty() || !seen.back());

        m_b->link->sendCamera(false);
        QVERIFY(waitUntil([&] { return seen.size() > atStart && seen.back(); }, kWait));
        QVERIFY(waitUntil([&] { return !seen.back(); }, kWait));

        m_b->link->close();
        QVERIFY(waitUntil([&] { return seen.back(); }, kWait));
        const std::size_t silent = seen.size();
        settle(2 * kSilence);
        QCOMPARE(seen.size(), silent);
        QCOMPARE(m_a->ended, 0);
    }

    void aClosedLinkReportsNothingMore()
    {
        connectBoth();
        if (QTest::currentTestFailed())
            return;
        m_b->link->close();
        const int tracks = m_b->remoteTracks;
        // The remote track outlives its link; frames it already took may still be shown,
        // then no more come.
        settle(500ms);
        const int frames = m_b->frames;
        settle(300ms);
        QCOMPARE(m_b->frames, frames);
        QCOMPARE(m_b->ended, 0);
        QCOMPARE(m_b->remoteTracks, tracks);
        m_b->link->sendCamera(true); // harmless after close
        QVERIFY(!m_b->link->hasRemoteDescription());
    }

    void candidatesGatheredAfterCloseAreDropped()
    {
        Side side("ball");
        Side other("ball");
        side.peer = &other;
        side.makeLink();
        side.link->addVideoTransceiver();
        // Gathering starts once the offer is applied locally; closing at once must keep
        // every candidate still on its way from reaching the owner.
        awaitBlocking(side.link->createOffer(), kWait);
        side.link->close();
        const std::size_t gathered = side.gathered.size();
        settle(300ms);
        QCOMPARE(side.gathered.size(), gathered);
        QCOMPARE(side.ended, 0);
    }

    void aRequestInFlightFailsWhenTheLinkCloses()
    {
        Side side("ball");
        side.makeLink();
        side.link->addVideoTransceiver();
        auto offer = side.link->createOffer();
        side.link->close();
        QVERIFY_THROWS_EXCEPTION(AppError, awaitBlocking(std::move(offer), kWait));
    }

    void anOfferWithoutVideoIsAnsweredWithoutASender()
    {
        Side offering("ball");
        Side answering("ball");
        offering.makeLink();
        answering.makeLink();
        // No transceiver: the offer holds no m-line at all.
        const VideoDescription offer = awaitBlocking(offering.link->createOffer(), kWait);
        awaitBlocking(answering.link->setRemote(offer), kWait);
        answering.link->adoptVideoTransceiver();
        answering.link->sendCamera(true);
        const auto *link = static_cast<WebRTCPeerLink *>(answering.link.get());
        QVERIFY(!link->hasSender());
        QVERIFY(!link->isSendingCamera());
        QCOMPARE(awaitBlocking(answering.link->createAnswer(), kWait).type, VideoDescription::Kind::Answer);
    }

    // A peer's frames larger than a tile can use never reach the decoder; the link and the
    // other direction go on.
    void framesBeyondTheLimitAreNotDecoded()
    {
        LogCapture log;
        connectBoth("ball", "smpte", QSize(160, 120));
        if (QTest::currentTestFailed())
            return;
        // Each side learns of the other's track when that direction's first packets come in:
        // the other direction's frames say nothing about this one.
        QVERIFY(waitUntil([&] { return m_a->frames >= 10 && m_b->remoteTracks == 1; }, kWait));
        QCOMPARE(m_b->frames, 0);
        QVERIFY(
            waitUntil([&] { return !log.texts(QStringLiteral("video"), Logger::LogLevel::Warning).isEmpty(); }, kWait));
        QCOMPARE(log.texts(QStringLiteral("video"), Logger::LogLevel::Warning),
                 QStringList{"Peer video of 320x240 not shown: larger than a video tile can use"});
        QCOMPARE(m_a->ended + m_b->ended, 0);
    }

    // Descriptions the parser must never see: it asserts on an empty one.
    void anUnusableDescriptionIsRefusedBeforeTheTransport_data()
    {
        QTest::addColumn<QString>("sdp");
        QTest::newRow("empty") << QString();
        QTest::newRow("beyond the longest") << QString(64 * 1024 + 1, u'v');
    }

    void anUnusableDescriptionIsRefusedBeforeTheTransport()
    {
        QFETCH(QString, sdp);
        Side side("ball");
        side.makeLink();
        g_criticals = 0;
        const GLogFunc previous = g_log_set_default_handler(countCriticals, nullptr);
        QVERIFY_THROWS_EXCEPTION(AppError,
                                 awaitBlocking(side.link->setRemote({VideoDescription::Kind::Offer, sdp}), kWait));
        g_log_set_default_handler(previous, nullptr);
        QCOMPARE(g_criticals, 0);
        QVERIFY(!side.link->hasRemoteDescription());
    }

    void aRefusedRemoteDescriptionIsTheTransportsError()
    {
        Side side("ball");
        Side other("ball");
        side.makeLink();
        other.makeLink();
        other.link->addVideoTransceiver();
        const VideoDescription offer = awaitBlocking(other.link->createOffer(), kWait);
        // An answer to an offer this link never made.
        try {
            awaitBlocking(side.link->setRemote(VideoDescription{VideoDescription::Kind::Answer, offer.sdp}), kWait);
            QFAIL("applied");
        } catch (const VideoCameraError &) {
            QFAIL("the transport's own error is not wrapped");
        } catch (const AppError &error) {
            QVERIFY(!error.domain().isEmpty());
        }
        QVERIFY(!side.link->hasRemoteDescription());
    }

    void sendCameraOnlyOpensTheSenderWhenAsked()
    {
        Side side("ball");
        side.makeLink();
        auto *link = static_cast<WebRTCPeerLink *>(side.link.get());
        link->sendCamera(true); // no sender yet: nothing happens
        QVERIFY(!link->isSendingCamera());
        link->addVideoTransceiver();
        QVERIFY(link->hasSender());
        QVERIFY(!link->isSendingCamera());
        link->sendCamera(true);
        QVERIFY(link->isSendingCamera());
        link->sendCamera(false);
        QVERIFY(!link->isSendingCamera());
    }

    // Nothing asks a router for port mappings, so no link's agent goes looking for one on
    // the local network, with the application's link options or the tests' own.
    void theIceAgentStaysOutOfUpnpDiscovery()
    {
        for (const bool loopbackOnly : {false, true}) {
            WebRTCVideoEngine::Options options;
            options.links.loopbackOnly = loopbackOnly;
            WebRTCVideoEngine engine(std::move(options));
            const auto link = std::static_pointer_cast<WebRTCPeerLink>(engine.makeLink({}, {}));
            QVERIFY(link);
            QCOMPARE(link->joinsUpnpDiscovery(), std::optional(false));
            link->close();
        }
    }

    void relayCredentialsNeverReachTheLog()
    {
        LogCapture log;
        Side side("ball");
        side.link = side.engine.makeLink(
            {VideoIceServer{{QStringLiteral("stun:127.0.0.1:3478"), QStringLiteral("turn:127.0.0.1:3478?transport=udp"),
                             QStringLiteral("turn:[not a host]")},
                            QStringLiteral("1700000000:member"),
                            QStringLiteral("s3cr3t-credential")}},
            {});
        QVERIFY(side.link);
        side.link->add(
            VideoCandidate{QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 9 typ host"), std::nullopt, qint64(1) << 40});
        for (const auto &line : log.lines())
            QVERIFY2(!line.text.contains(u"s3cr3t") && !line.text.contains(u"1700000000"), qPrintable(line.text));
        QVERIFY(!log.texts(QStringLiteral("video"), Logger::LogLevel::Error).filter(u"ICE add failed").isEmpty());
    }

    void describe_data()
    {
        using Kind = WebRTCPeerLink::ReplyKind;
        QTest::addColumn<WebRTCPeerLink::Reply>("reply");
        QTest::addColumn<int>("outcome"); // 0 offer, 1 answer, 2 negotiation failed, 3 failed

        const AppError transport(QStringLiteral("GStreamer.webrtc"), 7, QStringLiteral("no codec"));
        QTest::newRow("offer") << WebRTCPeerLink::Reply{Kind::Offer, QStringLiteral("v=0"), {}} << 0;
        QTest::newRow("answer") << WebRTCPeerLink::Reply{Kind::Answer, QStringLiteral("v=0"), {}} << 1;
        QTest::newRow("error wins over a description")
            << WebRTCPeerLink::Reply{Kind::Offer, QStringLiteral("v=0"), transport} << 2;
        QTest::newRow("nothing at all") << WebRTCPeerLink::Reply{} << 3;
        QTest::newRow("provisional answer")
            << WebRTCPeerLink::Reply{Kind::ProvisionalAnswer, QStringLiteral("v=0"), {}} << 3;
        QTest::newRow("rollback") << WebRTCPeerLink::Reply{Kind::Rollback, QString(), {}} << 3;
    }
    void describe()
    {
        QFETCH(WebRTCPeerLink::Reply, reply);
        QFETCH(int, outcome);
        const auto described = WebRTCPeerLink::describe(reply);
        if (outcome <= 1) {
            const auto *description = std::get_if<VideoDescription>(&described);
            QVERIFY(description);
            QCOMPARE(description->type, outcome == 0 ? VideoDescription::Kind::Offer : VideoDescription::Kind::Answer);
            QCOMPARE(description->sdp, reply.sdp);
            return;
        }
        try {
            std::rethrow_exception(std::get<std::exception_ptr>(described));
        } catch (const VideoCameraError &error) {
            const VideoCameraError expected =
                outcome == 2 ? VideoCameraError::negotiationFailed(*reply.error) : VideoCameraError::failed();
            QVERIFY(error == expected);
        }
    }
};

QTEST_MAIN(WebRTCPeerLinkTest)
#include "tst_WebRTCPeerLink.moc"
