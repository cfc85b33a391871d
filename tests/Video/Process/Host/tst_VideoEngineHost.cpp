// The video program's side of the pipe, on a fake engine: each call answered under its id
// (errors as the application reads them back), link events under their link, frames of a
// watched track one at a time with the latest kept, at the size the application's views draw,
// an application that does not read never holding the program up, an application of another
// build refused, and everything closed once the application lets go.

#include "Video/Process/Host/VideoEngineHost.h"
#include "Video/Process/Host/VideoProcessProtocol.h"
#include "Video/VideoCameraError.h"

#include "support/FakeVideoEngine.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Protocol = VideoProcessProtocol;
using Protocol::key;

namespace {

// The application's end: says its hello, writes messages to the host and reads what it
// sends back.
class Application {
public:
    // Makes two socket pairs, one for each direction. The hello is written at once, before a host
    // exists, and waits in the socket until the host reads it. Passing another build makes this
    // end pose as a different program; the framing that reads the host's answers keeps its
    // default.
    explicit Application(QByteArray build = PipeFraming::thisBuild())
        : m_framing(Protocol::framing(std::move(build)))
        , m_reader(Protocol::framing())
    {
        int toHost[2];
        int fromHost[2];
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toHost) == 0);
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fromHost) == 0);
        hostInput = toHost[0];
        m_output = toHost[1];
        hostOutput = fromHost[0];
        m_input = fromHost[1];
        ::fcntl(m_input, F_SETFL, ::fcntl(m_input, F_GETFL) | O_NONBLOCK);
        sendRaw(m_framing.hello());
    }

    ~Application()
    {
        // Closes the host's two ends along with its own, so a host using them has to be destroyed
        // before this object. An end that was let go of is -1 and is skipped.
        for (int fd : {hostInput, hostOutput, m_input, m_output}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    void send(const char *kind, QCborMap fields = {})
    {
        sendRaw(m_framing.frame(Protocol::encode(kind, std::move(fields))));
    }

    // The whole message must fit into the socket's buffer at once: this write blocks, and the
    // host, which reads on the same thread, could not make room meanwhile.
    void sendRaw(const QByteArray &bytes)
    {
        QCOMPARE(::write(m_output, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }

    // Until the host has read and handled all that was sent to it (it reads on this thread).
    void awaitRead()
    {
        // FIONREAD tells how many bytes still wait in the host's socket without taking any, so
        // asking again and again does not disturb what the host is about to read.
        QVERIFY(waitUntil([this] {
            int unread = 0;
            return ::ioctl(hostInput, FIONREAD, &unread) == 0 && unread == 0;
        }));
    }

    // Closing the only end that writes to the host gives it an end of file on its input, by which
    // it learns that the application has gone.
    void letGo()
    {
        ::close(m_output);
        // Keeps the destructor from closing the same number again, which might by then belong to
        // another file.
        m_output = -1;
    }

    // What the host has sent since, as it came.
    QByteArray readRaw()
    {
        char chunk[65536];
        ssize_t count;
        QByteArray bytes;
        // m_input does not block, so read gives -1 once the socket is empty, and 0 if the other
        // end was closed. Both end the loop, and an empty result may just mean that nothing has
        // come yet.
        while ((count = ::read(m_input, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, count);
        return bytes;
    }

    // Every message the host has sent so far, read off the socket.
    const std::vector<QCborMap> &received()
    {
        // A read can stop in the middle of a message, so the reader is a member and goes on where
        // it left off. Messages pile up in m_messages and are not removed, which makes the counts
        // in the tests totals since the start.
        for (const QByteArray &body : m_reader.read(readRaw())) {
            if (const std::optional<QCborMap> message = Protocol::decode(body))
                m_messages.push_back(*message);
        }
        return m_messages;
    }

    // Reads the socket anew on each call, so waiting for a certain count here also keeps taking in
    // what the host sends. The result is a copy in order of arrival.
    std::vector<QCborMap> of(const char *kind)
    {
        std::vector<QCborMap> found;
        for (const QCborMap &message : received()) {
            if (Protocol::kind(message) == QLatin1String(kind))
                found.push_back(message);
        }
        return found;
    }

    // The reply to call `id`, once it came.
    std::optional<QCborMap> reply(qint64 id)
    {
        for (const QCborMap &message : of(Protocol::kReply)) {
            if (Protocol::integer(message, "id") == id)
                return message;
        }
        return std::nullopt;
    }

    // Replies may be awaited in any order, as one that came early stays among the collected
    // messages. If none comes in time the result is an empty map, so a test that expects a field
    // fails on its absence, while one that checks for no error would not notice.
    QCborMap awaitReply(qint64 id)
    {
        waitUntil([&] { return reply(id).has_value(); });
        return reply(id).value_or(QCborMap{});
    }

    // Named from the host's side: it reads from hostInput and writes to hostOutput. They are
    // public because the host's constructor takes them.
    int hostInput = -1;
    int hostOutput = -1;

private:
    int m_input = -1;
    int m_output = -1;
    // One framing per direction: this one writes and announces the build, m_reader keeps its place
    // in the host's stream.
    PipeFraming m_framing;
    PipeFraming m_reader;
    std::vector<QCborMap> m_messages;
};

// The picture is one flat colour, so a single pixel is enough to tell which frame arrived.
QImage filled(QColor color)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace

// Every test gets a fresh host on a fake engine. The host reads on the test's own thread, so what
// is sent to it is handled only while a wait lets the event loop run.
class tst_VideoEngineHost : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_app = std::make_unique<Application>();
        auto engine = std::make_unique<FakeVideoEngine>();
        // Taken before the engine is moved into the host, which owns it from then on. The pointer
        // is good only as long as m_host lives.
        m_engine = engine.get();
        m_host = std::make_unique<VideoEngineHost>(std::move(engine), m_app->hostInput, m_app->hostOutput);
    }

    void cleanup()
    {
        // The host goes first, because it works on descriptors that m_app closes. After this
        // m_engine must not be used until init has set it again.
        m_host.reset();
        m_app.reset();
    }

    void callsAreAnsweredUnderTheirIds()
    {
        // The fake engine fails its start with this error. Domain, code 3 and text have to cross
        // the socket, as the error read back is compared with an equal one.
        m_engine->startFailure = std::make_exception_ptr(VideoCameraError::startFailed(
            AppError(QStringLiteral("gst-resource-error-quark"), 3, QStringLiteral("busy"))));
        // All four messages are written before the first is handled, so several calls are open at
        // once and only the ids tell their replies apart. Link 5, named by call 10, is not made
        // anywhere in this test.
        m_app->send(Protocol::kStart, QCborMap{{key("id"), 8}});
        m_app->send(Protocol::kLink, QCborMap{{key("link"), 1}});
        m_app->send(Protocol::kOffer, QCborMap{{key("id"), 9}, {key("link"), 1}});
        m_app->send(Protocol::kOffer, QCborMap{{key("id"), 10}, {key("link"), 5}});

        try {
            // readError gives an exception pointer, so the error has to be thrown again to be
            // looked at. One of another type would pass this catch and fail the test.
            std::rethrow_exception(Protocol::readError(m_app->awaitReply(8).value(key("error"))));
        } catch (const VideoCameraError &error) {
            QVERIFY(error
                    == VideoCameraError::startFailed(
                        AppError(QStringLiteral("gst-resource-error-quark"), 3, QStringLiteral("busy"))));
        }
        const std::optional<VideoDescription> offer =
            Protocol::readDescription(m_app->awaitReply(9).value(key("description")));
        QVERIFY(offer);
        QCOMPARE(offer->sdp, QStringLiteral("offer-sdp"));
        // A link the host does not have fails the call rather than leaving it unanswered.
        QVERIFY(m_app->awaitReply(10).contains(key("error")));
    }

    void linksTakeTheirOperationsAndReportUnderTheirIds()
    {
        m_app->send(
            Protocol::kLink,
            QCborMap{{key("link"), 3},
                     {key("ice"),
                      Protocol::iceServers({VideoIceServer{
                          {QStringLiteral("turn:relay.example:3478")}, QStringLiteral("u"), QStringLiteral("p")}})}});
        // The message for a new link carries no id and so has no reply to wait for; the fake
        // engine's list shows when it was handled.
        QVERIFY(waitUntil([&] { return m_engine->links.size() == 1; }));
        QCOMPARE(m_engine->linkServers.at(0).at(0).urls, QStringList{QStringLiteral("turn:relay.example:3478")});
        QCOMPARE(m_engine->linkServers.at(0).at(0).credential, QStringLiteral("p"));
        // A reference of the test's own, so the link's record of calls can still be read after the
        // host is done with it.
        const std::shared_ptr<FakePeerLink> link = m_engine->links.at(0);

        m_app->send(Protocol::kTransceiver, QCborMap{{key("link"), 3}});
        m_app->send(Protocol::kSend, QCborMap{{key("link"), 3}, {key("on"), true}});
        m_app->send(Protocol::kRemote,
                    QCborMap{{key("id"), 1},
                             {key("link"), 3},
                             {key("description"),
                              Protocol::description({VideoDescription::Kind::Answer, QStringLiteral("their-sdp")})}});
        m_app->send(
            Protocol::kAddCandidate,
            QCborMap{{key("link"), 3},
                     {key("candidate"), Protocol::candidate({QStringLiteral("candidate:1"), QStringLiteral("0"), 0})}});
        QVERIFY(!m_app->awaitReply(1).contains(key("error")));
        // Comparing the whole list fixes the order as well: the operations reach the link as they
        // were sent, the candidate after the remote description.
        QCOMPARE(link->calls,
                 (QStringList{QStringLiteral("addVideoTransceiver"), QStringLiteral("sendCamera true"),
                              QStringLiteral("setRemote answer their-sdp"), QStringLiteral("add candidate:1")}));

        // From here the fake link plays the engine's part, and what it raises has to come out as
        // messages naming link 3, the number the application chose.
        link->events.candidate(VideoCandidate{QStringLiteral("candidate:2"), QStringLiteral("0"), 0});
        link->events.interrupted(true);
        link->deliverVideo();
        link->deliverVideo();
        QVERIFY(waitUntil([&] { return m_app->of(Protocol::kTrack).size() == 2; }));
        const std::vector<QCborMap> candidates = m_app->of(Protocol::kCandidate);
        QCOMPARE(candidates.size(), 1u);
        QCOMPARE(Protocol::integer(candidates.at(0), "link"), 3);
        QCOMPARE(Protocol::readCandidate(candidates.at(0).value(key("candidate")))->candidate,
                 QStringLiteral("candidate:2"));
        QCOMPARE(m_app->of(Protocol::kInterrupted).at(0).value(key("on")).toBool(), true);
        // Each arrival is a track of its own.
        const qint64 first = Protocol::integer(m_app->of(Protocol::kTrack).at(0), "track");
        const qint64 second = Protocol::integer(m_app->of(Protocol::kTrack).at(1), "track");
        // Peers' tracks are numbered above kCameraTrack and upwards, so none can be mistaken for
        // the camera or for an earlier arrival.
        QVERIFY(first > Protocol::kCameraTrack && second > first);

        link->events.ended();
        QVERIFY(waitUntil([&] { return m_app->of(Protocol::kEnded).size() == 1; }));
        QCOMPARE(Protocol::integer(m_app->of(Protocol::kEnded).at(0), "link"), 3);
        // Stopped, though the call that awaits it may still hold it.
        QCOMPARE(link->calls.last(), QStringLiteral("close"));

        // A refused link ends at once; a closed one is closed in the engine.
        m_engine->refuseLinks = true;
        m_app->send(Protocol::kLink, QCborMap{{key("link"), 4}});
        // The count runs on from link 3, which gave the first of these messages, so the refused
        // link is the second, at index 1.
        QVERIFY(waitUntil([&] { return m_app->of(Protocol::kEnded).size() == 2; }));
        QCOMPARE(Protocol::integer(m_app->of(Protocol::kEnded).at(1), "link"), 4);
        m_engine->refuseLinks = false;
        m_app->send(Protocol::kLink, QCborMap{{key("link"), 5}});
        m_app->send(Protocol::kClose, QCborMap{{key("link"), 5}});
        // The two links are 3 and 5, as the refused one never joined the engine's list. Waiting
        // for the size matters: before link 5 is made no link is open either, and the second
        // condition alone would hold too early.
        QVERIFY(waitUntil([&] { return m_engine->links.size() == 2 && m_engine->openLinks().empty(); }));
    }

    void framesGoOneAtATimeAndTheLatestWaits()
    {
        auto camera = std::static_pointer_cast<FakeVideoTrack>(m_engine->cameraTrack());
        camera->show(filled(Qt::red)); // nobody watches yet
        // Watching puts a sink on the track, and the sink count is how the test learns that the
        // message was handled. Frames shown before that reach nobody.
        m_app->send(Protocol::kWatch, QCborMap{{key("track"), Protocol::kCameraTrack}, {key("on"), true}});
        QVERIFY(waitUntil([&] { return camera->sinkCount() == 1; }));

        // Green goes out at once. Blue and white come while green has not been taken, so white
        // replaces blue as the one that waits.
        camera->show(filled(Qt::green));
        camera->show(filled(Qt::blue));
        camera->show(filled(Qt::white));
        QVERIFY(waitUntil([&] { return m_app->of(Protocol::kFrame).size() == 1; }));
        // That something does not happen cannot be waited for, so the host gets 50 ms in which a
        // second frame would show up.
        QTest::qWait(50);
        QCOMPARE(m_app->of(Protocol::kFrame).size(), 1u);
        QCOMPARE(Protocol::readFrame(m_app->of(Protocol::kFrame).at(0))->pixelColor(0, 0), QColor(Qt::green));

        // Taken: the latest of those that came meanwhile follows, and only it.
        m_app->send(Protocol::kTaken, QCborMap{{key("track"), Protocol::kCameraTrack}});
        QVERIFY(waitUntil([&] { return m_app->of(Protocol::kFrame).size() == 2; }));
        const std::optional<QImage> latest = Protocol::readFrame(m_app->of(Protocol::kFrame).at(1));
        QVERIFY(latest);
        QCOMPARE(latest->size(), QSize(8, 6));
        QCOMPARE(latest->pixelColor(0, 0), QColor(Qt::white));
        // No frame has come since white went out, so taking it must not bring anything more, least
        // of all white again.
        m_app->send(Protocol::kTaken, QCborMap{{key("track"), Protocol::kCameraTrack}});
        QTest::qWait(50);
        QCOMPARE(m_app->of(Protocol::kFrame).size(), 2u);

        // Unwatched: the sink goes, and no frame follows.
        m_app->send(Protocol::kWatch, QCborMap{{key("track"), Protocol::kCameraTrack}, {key("on"), false}});
        QVERIFY(waitUntil([&] { return camera->sinkCount() == 0; }));
        camera->show(filled(Qt::black));
        QTest::qWait(50);
        QCOMPARE(m_app->of(Protocol::kFrame).size(), 2u);
    }

    void aPeersTrackIsWatchedUntilForgotten()
    {
        m_app->send(Protocol::kLink, QCborMap{{key("link"), 1}});
        QVERIFY(waitUntil([&] { return m_engine->links.size() == 1; }));
        const auto remote = std::static_pointer_cast<FakeVideoTrack>(m_engine->links.at(0)->deliverVideo());
        QVERIFY(waitUntil([&] { return m_app->of(Protocol::kTrack).size() == 1; }));
        const qint64 track = Protocol::integer(m_app->of(Protocol::kTrack).at(0), "track");

        m_app->send(Protocol::kWatch, QCborMap{{key("track"), track}, {key("on"), true}});
        QVERIFY(waitUntil([&] { return remote->sinkCount() == 1; }));
        remote->show(filled(Qt::yellow));
        QVERIFY(waitUntil([&] { return m_app->of(Protocol::kFrame).size() == 1; }));
        QCOMPARE(Protocol::integer(m_app->of(Protocol::kFrame).at(0), "track"), track);

        // A weak pointer counts the owners without being one of them, so the test can see whether
        // the host still holds the track.
        const std::weak_ptr<FakeVideoTrack> held = remote;
        // Sent while the track is still watched: forgetting it must take away the sink as well as
        // the host's reference, with no unwatch before.
        m_app->send(Protocol::kForget, QCborMap{{key("track"), track}});
        QVERIFY(waitUntil([&] { return remote->sinkCount() == 0; }));
        // The host let go of it: the test's own reference is the last.
        QCOMPARE(held.use_count(), 1);
    }

    // While a peer's frames go out, an own frame waits for the next of them and goes first in
    // the same write; once the peer stops, it goes alone, a little later.
    void anOwnFrameGoesWithAPeersFrame()
    {
        m_app->send(Protocol::kLink, QCborMap{{key("link"), 1}});
        QVERIFY(waitUntil([&] { return m_engine->links.size() == 1; }));
        const auto remote = std::static_pointer_cast<FakeVideoTrack>(m_engine->links.at(0)->deliverVideo());
        QVERIFY(waitUntil([&] { return m_app->of(Protocol::kTrack).size() == 1; }));
        const qint64 track = Protocol::integer(m_app->of(Protocol::kTrack).at(0), "track");
        auto camera = std::static_pointer_cast<FakeVideoTrack>(m_engine->cameraTrack());
        m_app->send(Protocol::kWatch, QCborMap{{key("track"), track}, {key("on"), true}});
        m_app->send(Protocol::kWatch, QCborMap{{key("track"), Protocol::kCameraTrack}, {key("on"), true}});
        QVERIFY(waitUntil([&] { return remote->sinkCount() == 1 && camera->sinkCount() == 1; }));
        remote->show(filled(Qt::yellow));
        QVERIFY(waitUntil([&] { return m_app->of(Protocol::kFrame).size() == 1; }));
        // The host must have read this before the next frames are shown. Otherwise blue would be
        // kept back because yellow was not taken yet, and not be written at once.
        m_app->send(Protocol::kTaken, QCborMap{{key("track"), track}});
        m_app->awaitRead();

        camera->show(filled(Qt::red));
        // Still only yellow, so red is being held. Counting also empties the socket through
        // m_reader, so the bytes read next begin at a whole message and hold nothing older.
        QCOMPARE(m_app->of(Protocol::kFrame).size(), 1u);
        remote->show(filled(Qt::blue));
        // One write: both are in the socket together.
        const QByteArray written = m_app->readRaw();
        // The raw bytes are wanted here, to see what a single read finds, so they bypass m_reader
        // and need a reader of their own. It expects a stream to open with a hello and is given
        // one.
        PipeFraming reader = Protocol::framing();
        // (The host greeted before; this reader starts after it.)
        reader.read(Protocol::framing().hello());
        std::vector<QColor> colours;
        for (const QByteArray &body : reader.read(written)) {
            const std::optional<QCborMap> message = Protocol::decode(body);
            QVERIFY(message);
            colours.push_back(Protocol::readFrame(*message)->pixelColor(0, 0));
        }
        QCOMPARE(colours, (std::vector<QColor>{Qt::red, Qt::blue}));

        // The peer stops: the next own frame goes alone once it has waited.
        m_app->send(Protocol::kTaken, QCborMap{{key("track"), Protocol::kCameraTrack}});
        m_app->awaitRead();
        QElapsedTimer waited;
        // Started before the frame is shown, so the time measured cannot come out shorter than the
        // wait itself.
        waited.start();
        camera->show(filled(Qt::green));
        // Nothing may be written right away: the host cannot know yet that the peer has stopped
        // and holds the frame for the peer's next one.
        QVERIFY(m_app->readRaw().isEmpty());
        std::optional<QCborMap> alone;
        QVERIFY(waitUntil([&] {
            // The bytes go into the same reader on every turn, so a frame that arrives in pieces
            // is still put together.
            const QByteArray bytes = m_app->readRaw();
            for (const QByteArray &body : reader.read(bytes))
                alone = Protocol::decode(body);
            return alone.has_value();
        }));
        // The frame must have been held for about kOwnHold. The 5 ms taken off allow for a timer
        // that fires slightly early; on failure the time measured is printed.
        QVERIFY2(waited.elapsed() >= VideoEngineHost::kOwnHold.count() - 5,
                 qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(Protocol::readFrame(*alone)->pixelColor(0, 0), QColor(Qt::green));
    }

    // Two peers' frames that come apart go out together: the first waits for the other's,
    // a little at most.
    void peersFramesGoTogether()
    {
        std::vector<std::shared_ptr<FakeVideoTrack>> remotes;
        std::vector<qint64> tracks;
        // Sets up the peers one after the other, each step awaited before the next, so that the
        // same index in remotes and tracks means the same peer.
        for (int link = 1; link <= 2; ++link) {
            m_app->send(Protocol::kLink, QCborMap{{key("link"), link}});
            QVERIFY(waitUntil([&] { return m_engine->links.size() == std::size_t(link); }));
            remotes.push_back(std::static_pointer_cast<FakeVideoTrack>(m_engine->links.back()->deliverVideo()));
            QVERIFY(waitUntil([&] { return m_app->of(Protocol::kTrack).size() == std::size_t(link); }));
            tracks.push_back(Protocol::integer(m_app->of(Protocol::kTrack).back(), "track"));
            m_app->send(Protocol::kWatch, QCborMap{{key("track"), tracks.back()}, {key("on"), true}});
            QVERIFY(waitUntil([&] { return remotes.back()->sinkCount() == 1; }));
        }
        // Reports a track's frame as taken and returns once the host has read that. Without it the
        // track's next frame would be waiting to be allowed out and not for the other peer, which
        // is what this test is about.
        const auto take = [&](qint64 track) {
            m_app->send(Protocol::kTaken, QCborMap{{key("track"), track}});
            m_app->awaitRead();
        };
        PipeFraming reader = Protocol::framing();
        // (The host greeted before; this reader starts after it.)
        reader.read(Protocol::framing().hello());
        // Gives the colours of the frames written since the last call, in their order in the
        // socket. It does not run the event loop, so right after show() it sees only what the host
        // wrote within that call; a frame held on a timer is not there yet.
        const auto written = [&] {
            std::vector<QColor> colours;
            for (const QByteArray &body : reader.read(m_app->readRaw()))
                colours.push_back(Protocol::readFrame(*Protocol::decode(body))->pixelColor(0, 0));
            return colours;
        };
        // The first peer's first frame: nobody else sends yet.
        remotes[0]->show(filled(Qt::yellow));
        QCOMPARE(written(), std::vector<QColor>{Qt::yellow});
        take(tracks[0]);
        // The second's waits for the first's next, and both go in one write.
        remotes[1]->show(filled(Qt::red));
        QVERIFY(written().empty());
        remotes[0]->show(filled(Qt::blue));
        // Red was shown first but comes second, so the order within one write is not the order of
        // arrival.
        QCOMPARE(written(), (std::vector<QColor>{Qt::blue, Qt::red}));
        // Both tracks have to be free again, so that green below can be held only on account of
        // the other peer.
        take(tracks[0]);
        take(tracks[1]);

        // The second stops: the first's frame goes alone once it has waited.
        QElapsedTimer waited;
        waited.start();
        remotes[0]->show(filled(Qt::green));
        QVERIFY(written().empty());
        std::vector<QColor> alone;
        QVERIFY(waitUntil([&] {
            // Stops at the first turn that finds a frame, so alone holds what came in that one
            // read.
            alone = written();
            return !alone.empty();
        }));
        // The first peer's frame is held for the second's for about kPeerHold, again less 5 ms for
        // the timer, and then goes without it.
        QVERIFY2(waited.elapsed() >= VideoEngineHost::kPeerHold.count() - 5,
                 qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(alone, std::vector<QColor>{Qt::green});
    }

    // The views' size reaches the track's sink, and a view shown larger later asks again.
    void aWatchCarriesTheSizeTheViewsDraw()
    {
        auto camera = std::static_pointer_cast<FakeVideoTrack>(m_engine->cameraTrack());
        m_app->send(Protocol::kWatch, Protocol::watch(Protocol::kCameraTrack, true, QSize(64, 48)));
        QVERIFY(waitUntil([&] { return camera->sinkCount() == 1; }));
        QCOMPARE(camera->wantedSize(), QSize(64, 48));
        m_app->send(Protocol::kWatch, Protocol::watch(Protocol::kCameraTrack, true, QSize(160, 120)));
        QVERIFY(waitUntil([&] { return camera->wantedSize() == QSize(160, 120); }));
        // The second watch changed the size on the sink already there; two sinks would mean that
        // every frame is delivered twice.
        QCOMPARE(camera->sinkCount(), 1u);
    }

    // A picture far larger than the socket holds, and an application busy elsewhere: the
    // host's thread goes on taking calls, and everything arrives in order once read.
    void anApplicationThatDoesNotReadNeverHoldsTheHostUp()
    {
        auto camera = std::static_pointer_cast<FakeVideoTrack>(m_engine->cameraTrack());
        m_app->send(Protocol::kWatch, QCborMap{{key("track"), Protocol::kCameraTrack}, {key("on"), true}});
        QVERIFY(waitUntil([&] { return camera->sinkCount() == 1; }));
        // RGB32 takes four bytes a pixel, so the picture is 1024 * 1024 * 4 = 4194304 bytes, 64
        // times what readRaw takes in one read.
        QImage large(1024, 1024, QImage::Format_RGB32);
        large.fill(Qt::magenta);
        camera->show(large);

        m_app->send(Protocol::kStart, QCborMap{{key("id"), 5}});
        // Looks at the engine alone and reads nothing from the host, so the start is carried out
        // while the picture is still on its way.
        QVERIFY(waitUntil([&] { return m_engine->calls.contains(QStringLiteral("startCamera")); }));

        QVERIFY(waitUntil([&] { return m_app->reply(5).has_value(); }));
        const std::vector<QCborMap> frames = m_app->of(Protocol::kFrame);
        QCOMPARE(frames.size(), 1u);
        QCOMPARE(Protocol::readFrame(frames.at(0)), std::optional<QImage>(large));
        // The frame was shown before the start was sent, so it has to come first; a reply that
        // overtook it would stand at index 0.
        QVERIFY(Protocol::kind(m_app->received().at(0)) == QLatin1String(Protocol::kFrame));
    }

    void anApplicationOfAnotherBuildIsRefused()
    {
        LogCapture log;
        // A second application beside the one from init, with a build of its own. It is declared
        // before the host, so the host is destroyed while its descriptors are still open.
        Application other("0.9.0+1");
        auto engine = std::make_unique<FakeVideoEngine>();
        FakeVideoEngine *fake = engine.get();
        VideoEngineHost host(std::move(engine), other.hostInput, other.hostOutput);
        QSignalSpy finished(&host, &VideoEngineHost::finished);
        // Both messages are in the socket right behind the hello. Refusing the build has to keep
        // them from the engine even if they are read together with it.
        other.send(Protocol::kStart, QCborMap{{key("id"), 1}});
        other.send(Protocol::kLink, QCborMap{{key("link"), 1}});
        QVERIFY(waitUntil([&] { return finished.count() == 1; }));
        // The whole list is compared: the start was not carried out, yet ending still stops the
        // camera.
        QCOMPARE(fake->calls, QStringList{QStringLiteral("stopCamera")});
        QVERIFY(fake->links.empty());
        // It said its hello and nothing else.
        QCOMPARE(other.readRaw(), Protocol::framing().hello());
        QCOMPARE(
            log.texts(QStringLiteral("video"), Logger::LogLevel::Error),
            QStringList{
                QStringLiteral("The application cannot be talked to: it is another build, 0.9.0+1 (this is %1); ending")
                    .arg(QString::fromUtf8(PipeFraming::thisBuild()))});
    }

    void lettingGoClosesEverything_data()
    {
        QTest::addColumn<bool>("garbled");
        QTest::newRow("input closed") << false;
        QTest::newRow("a length beyond any message") << true;
    }

    void lettingGoClosesEverything()
    {
        QFETCH(bool, garbled);
        // In place before anything is sent, so the signal cannot be missed.
        QSignalSpy finished(m_host.get(), &VideoEngineHost::finished);
        m_app->send(Protocol::kStart, QCborMap{{key("id"), 1}});
        m_app->send(Protocol::kLink, QCborMap{{key("link"), 1}});
        m_app->send(Protocol::kLink, QCborMap{{key("link"), 2}});
        // With the camera asked to start, two links open and, next, a watched track, there is one
        // of each kind of thing for the host to close.
        QVERIFY(waitUntil([&] { return m_engine->links.size() == 2; }));
        m_app->send(Protocol::kWatch, QCborMap{{key("track"), Protocol::kCameraTrack}, {key("on"), true}});
        auto camera = std::static_pointer_cast<FakeVideoTrack>(m_engine->cameraTrack());
        QVERIFY(waitUntil([&] { return camera->sinkCount() == 1; }));

        // In the garbled case the socket stays open, so the host has to end because of the bytes
        // themselves; from there on the outcome must be the same as when its input closes.
        if (garbled)
            m_app->sendRaw(QByteArray::fromHex("7fffffff00"));
        else
            m_app->letGo();
        QVERIFY(waitUntil([&] { return finished.count() == 1; }));
        // The host outlives its finished signal and is destroyed only in cleanup, so the engine
        // can still be asked what was done to it.
        QVERIFY(m_engine->calls.contains(QStringLiteral("stopCamera")));
        QVERIFY(m_engine->openLinks().empty());
        QCOMPARE(camera->sinkCount(), 0u);
    }

private:
    // Declared above m_host, so the host would be destroyed first even if cleanup had not run.
    std::unique_ptr<Application> m_app;
    FakeVideoEngine *m_engine = nullptr;
    std::unique_ptr<VideoEngineHost> m_host;
};

// Pictures are handled as QImage, which needs no window system, so a core application is enough.
QTEST_GUILESS_MAIN(tst_VideoEngineHost)
#include "tst_VideoEngineHost.moc"
