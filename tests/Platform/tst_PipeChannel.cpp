// One end of the channel between the application and a program it starts: it says its hello
// first, a side that does not read never holds the sender up (and is cut off once what waits
// for it passes a bound), what it sends arrives whole and
// in order once read, and the other side's end, or its hello of another build, is reported; a
// hello or an answer owed past its time closes the channel, one that waited unread while this
// side was busy does not, nor, for a moment, one still on its way through the reading thread.

#include "Platform/PipeChannel.h"

#include "support/WaitUntil.h"

#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint32 kBound = 1 << 20;

PipeFraming framing(QByteArray build = "3.0.0+7")
{
    return PipeFraming("test", kBound, std::move(build));
}

// The other side, played by the test over a socket.
class Peer {
public:
    Peer()
    {
        int ends[2];
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
        channelEnd = ends[0];
        m_end = ends[1];
        ::fcntl(m_end, F_SETFL, ::fcntl(m_end, F_GETFL) | O_NONBLOCK);
    }

    ~Peer()
    {
        for (int fd : {channelEnd, m_end}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    void write(const QByteArray &bytes)
    {
        QCOMPARE(::write(m_end, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }

    void close()
    {
        ::close(m_end);
        m_end = -1;
    }

    // Reads what has come, and answers the messages the reading completes.
    std::vector<QByteArray> read()
    {
        char chunk[65536];
        ssize_t count;
        QByteArray bytes;
        while ((count = ::read(m_end, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, count);
        return m_reader.read(bytes);
    }

    PipeFraming &reader() { return m_reader; }
    int rawEnd() const { return m_end; }

    int channelEnd = -1;

private:
    int m_end = -1;
    PipeFraming m_reader = framing();
};

} // namespace

class tst_PipeChannel : public QObject {
    Q_OBJECT

private slots:
    void aSideThatDoesNotReadNeverHoldsTheSenderUp()
    {
        Peer peer;
        PipeChannel channel(framing(), peer.channelEnd, peer.channelEnd);
        std::vector<QByteArray> sent;
        // Far more than the socket holds, in one turn of the event loop: a sender that waited
        // for the other side to read would never come back from the first of them.
        for (char fill = 'a'; fill < 'i'; ++fill) {
            sent.emplace_back(kBound, fill);
            QVERIFY(channel.send(sent.back()));
        }
        QVERIFY(channel.unwritten() > 0);

        std::vector<QByteArray> received;
        QVERIFY(waitUntil([&] {
            for (QByteArray &message : peer.read())
                received.push_back(std::move(message));
            return received.size() == sent.size();
        }));
        QVERIFY(received == sent);
        QCOMPARE(peer.reader().fault(), PipeFraming::Fault::None);
        QCOMPARE(channel.unwritten(), 0);
    }

    // Several messages sent together arrive whole and in order; with one of them beyond the
    // bound none is sent, and the channel stays open.
    void messagesSentTogetherArriveInOrder()
    {
        Peer peer;
        PipeChannel channel(framing(), peer.channelEnd, peer.channelEnd);
        QVERIFY(!channel.sendAll({"not", QByteArray(kBound + 1, 'x'), "sent"}));
        QVERIFY(channel.sendAll({"one", "two", QByteArray(kBound, 't')}));
        QVERIFY(channel.send("four"));
        std::vector<QByteArray> received;
        QVERIFY(waitUntil([&] {
            for (QByteArray &message : peer.read())
                received.push_back(std::move(message));
            return received.size() >= 4;
        }));
        QVERIFY(received == std::vector<QByteArray>({"one", "two", QByteArray(kBound, 't'), "four"}));
        QVERIFY(channel.canSend());
    }

    // What waits for a side that never reads is bounded: past the bound the channel closes
    // as broken and lets go of what waited. Up to it everything is taken.
    void aSideThatNeverReadsIsCutOffAtTheBound_data()
    {
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<qsizetype>("messageSize");
        QTest::newRow("the protocol's") << qsizetype(0) << qsizetype(kBound);
        QTest::newRow("a side's own") << qsizetype(64 * 1024) << qsizetype(1000);
    }

    void aSideThatNeverReadsIsCutOffAtTheBound()
    {
        QFETCH(qsizetype, limit);
        QFETCH(qsizetype, messageSize);
        Peer peer;
        PipeChannel channel(framing(), peer.channelEnd, peer.channelEnd);
        if (limit > 0)
            channel.setUnwrittenLimit(limit);
        else
            limit = 16 * (kBound + 4); // sixteen of the longest messages, by default
        QCOMPARE(channel.unwrittenLimit(), limit);
        std::optional<PipeFraming::Fault> closed;
        connect(&channel, &PipeChannel::closed, this, [&](PipeFraming::Fault why) { closed = why; });
        qsizetype taken = 0;
        // Far past the bound, should nothing stop it.
        while (taken < 4 * limit && channel.send(QByteArray(messageSize, 'x')))
            taken += messageSize + 4;
        QVERIFY(taken >= limit - messageSize);
        QVERIFY(taken < 4 * limit);
        QVERIFY(!channel.canSend());
        QCOMPARE(channel.unwritten(), 0);
        QVERIFY(waitUntil([&] { return closed.has_value(); }));
        QCOMPARE(*closed, PipeFraming::Fault::Unread);
        QVERIFY2(channel.faultText().startsWith(QStringLiteral("it did not read what was sent to it (")),
                 qPrintable(channel.faultText()));
    }

    void theOtherSidesMessagesAndEndAreReported_data()
    {
        QTest::addColumn<QByteArray>("build");
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("writtenToAfterItWent");
        QTest::newRow("this build, then the end")
            << QByteArray("3.0.0+7") << QStringList{"one", "two"} << int(PipeFraming::Fault::None) << false;
        QTest::newRow("another build") << QByteArray("3.0.0+8") << QStringList{} << int(PipeFraming::Fault::OtherBuild)
                                       << false;
        // A write that finds the other side gone does not lose what it said before it went.
        QTest::newRow("written to after it went")
            << QByteArray("3.0.0+7") << QStringList{"one", "two"} << int(PipeFraming::Fault::None) << true;
    }

    void theOtherSidesMessagesAndEndAreReported()
    {
        QFETCH(QByteArray, build);
        QFETCH(QStringList, heard);
        QFETCH(int, fault);
        QFETCH(bool, writtenToAfterItWent);
        Peer peer;
        PipeChannel channel(framing(), peer.channelEnd, peer.channelEnd);
        QStringList received;
        connect(&channel, &PipeChannel::received, this,
                [&](const QByteArray &body) { received << QString::fromUtf8(body); });
        std::optional<PipeFraming::Fault> closed;
        connect(&channel, &PipeChannel::closed, this, [&](PipeFraming::Fault why) { closed = why; });
        QVERIFY(channel.canSend());
        const PipeFraming other = framing(build);
        peer.write(other.hello() + other.frame("one") + other.frame("two"));
        peer.close();
        if (writtenToAfterItWent)
            channel.send("to no one");
        QVERIFY(waitUntil([&] { return closed.has_value(); }));
        QCOMPARE(received, heard);
        QCOMPARE(int(*closed), fault);
        QVERIFY(!channel.canSend());
        QVERIFY(!channel.send("late"));
    }

    // Only what is still owed when its time has passed closes the channel: the hello and an
    // answer that came are settled, and an answer that waited in the socket while this side
    // was too busy to read it counts as come.
    void whatIsOwedPastItsTimeClosesTheChannel()
    {
        using namespace std::chrono_literals;
        Peer peer;
        PipeChannel channel(framing(), peer.channelEnd, peer.channelEnd);
        std::optional<PipeFraming::Fault> closed;
        connect(&channel, &PipeChannel::closed, this, [&](PipeFraming::Fault why) { closed = why; });
        std::map<QByteArray, quint64> owed;
        QStringList received;
        connect(&channel, &PipeChannel::received, this, [&](const QByteArray &body) {
            received << QString::fromUtf8(body);
            channel.settle(owed[body]);
        });

        channel.expectHello(300ms);
        owed["a"] = channel.expect(QStringLiteral("answer \"a\""), 300ms);
        const PipeFraming other = framing();
        peer.write(other.hello() + other.frame("a"));
        QVERIFY(waitUntil([&] { return received.size() == 1; }));

        owed["b"] = channel.expect(QStringLiteral("answer \"b\""), 50ms);
        peer.write(other.frame("b"));
        // Busy past the answer's time, with the answer waiting unread.
        QThread::msleep(200);
        QVERIFY(waitUntil([&] { return received.size() == 2; }));

        channel.expect(QStringLiteral("answer \"c\""), 600ms);
        QVERIFY(waitUntil([&] { return closed.has_value(); }));
        QCOMPARE(*closed, PipeFraming::Fault::Overdue);
        QCOMPARE(channel.faultText(), QStringLiteral("it did not answer \"c\" within 0.6 s"));
        QCOMPARE(received, QStringList({"a", "b"}));
        QVERIFY(!channel.canSend());
    }

    // Read on a thread of its own, each message is offered to the taker there; what it leaves
    // comes here in order, and the hello, the end and a fault are handled as before.
    void aChannelReadOnAThreadLeavesTheRestHere_data()
    {
        QTest::addColumn<QByteArray>("build");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<int>("fault");
        QTest::newRow("this build, then the end") << QByteArray("3.0.0+7") << QStringList{"picture 1", "picture 2"}
                                                  << QStringList{"one", "two"} << int(PipeFraming::Fault::None);
        QTest::newRow("another build") << QByteArray("3.0.0+8") << QStringList{} << QStringList{}
                                       << int(PipeFraming::Fault::OtherBuild);
    }

    void aChannelReadOnAThreadLeavesTheRestHere()
    {
        using namespace std::chrono_literals;
        QFETCH(QByteArray, build);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, heard);
        QFETCH(int, fault);
        Peer peer;
        PipeChannel channel(framing(), peer.channelEnd, peer.channelEnd);
        QThread *const here = QThread::currentThread();
        std::mutex lock;
        QStringList tookThere;
        bool tookHere = false;
        QThread *parentThread = nullptr;
        channel.readOnThread([&](QObject *reading) -> PipeChannel::Taker {
            parentThread = reading->thread();
            return [&](const QByteArray &body) {
                if (!body.startsWith("picture"))
                    return false;
                const std::lock_guard<std::mutex> hold(lock);
                tookThere << QString::fromUtf8(body);
                tookHere = tookHere || QThread::currentThread() == here;
                return true;
            };
        });
        QVERIFY(channel.readingThread());
        QStringList received;
        connect(&channel, &PipeChannel::received, this, [&](const QByteArray &body) {
            QCOMPARE(QThread::currentThread(), here);
            received << QString::fromUtf8(body);
        });
        std::optional<PipeFraming::Fault> closed;
        connect(&channel, &PipeChannel::closed, this, [&](PipeFraming::Fault why) { closed = why; });
        channel.expectHello(10s);
        const PipeFraming other = framing(build);
        peer.write(other.hello() + other.frame("picture 1") + other.frame("one"));
        peer.write(other.frame("picture 2") + other.frame("two"));
        peer.close();
        QVERIFY(waitUntil([&] { return closed.has_value(); }));
        QCOMPARE(int(*closed), fault);
        QCOMPARE(received, heard);
        // Stopped: the reading thread is gone, with what the taker kept there.
        QVERIFY(!channel.readingThread());
        QCOMPARE(tookThere, taken);
        QVERIFY(!tookHere);
        QVERIFY(parentThread && parentThread != here);
        if (fault == int(PipeFraming::Fault::OtherBuild))
            QVERIFY2(channel.faultText().startsWith(QStringLiteral("it is another build")),
                     qPrintable(channel.faultText()));
    }

    // Read on a thread, an answer the other side sent in time may still be on its way through
    // that thread at its deadline: it gets a quarter of a second more, once. Here the taker
    // holds the thread on a message sent before the answer until this thread has seen the
    // deadline pass (and a little more), or else until well after the grace.
    void anAnswerOnItsWayThroughTheReadingThreadGetsAGrace_data()
    {
        QTest::addColumn<bool>("letGo");
        QTest::newRow("let go within the grace") << true;
        QTest::newRow("held past the grace") << false;
    }

    void anAnswerOnItsWayThroughTheReadingThreadGetsAGrace()
    {
        using namespace std::chrono_literals;
        constexpr auto kWithin = 100ms;
        // Well past the grace: the thread is held until then at most.
        constexpr auto kHeld = 1s;
        QFETCH(bool, letGo);
        // Before the channel: its reading thread may wait on them until the channel goes.
        std::mutex lock;
        std::condition_variable changed;
        bool released = false;
        Peer peer;
        PipeChannel channel(framing(), peer.channelEnd, peer.channelEnd);
        channel.readOnThread([&](QObject *) -> PipeChannel::Taker {
            return [&](const QByteArray &body) {
                if (body != "picture")
                    return false;
                std::unique_lock<std::mutex> hold(lock);
                changed.wait_for(hold, kHeld, [&] { return released; });
                return true;
            };
        });
        QStringList received;
        std::optional<quint64> owed;
        connect(&channel, &PipeChannel::received, this, [&](const QByteArray &body) {
            received << QString::fromUtf8(body);
            channel.settle(*owed);
        });
        std::optional<PipeFraming::Fault> closed;
        connect(&channel, &PipeChannel::closed, this, [&](PipeFraming::Fault why) { closed = why; });
        const PipeFraming other = framing();
        peer.write(other.hello() + other.frame("picture") + other.frame("answer"));
        owed = channel.expect(QStringLiteral("answer"), kWithin);
        // Due after the deadline's own check on this thread, which therefore comes first.
        QTimer release;
        release.setSingleShot(true);
        release.setTimerType(Qt::PreciseTimer);
        connect(&release, &QTimer::timeout, this, [&] {
            const std::lock_guard<std::mutex> hold(lock);
            released = true;
            changed.notify_all();
        });
        if (letGo) {
            release.start(kWithin + 50ms);
            QVERIFY(waitUntil([&] { return !received.isEmpty(); }));
            QCOMPARE(received, QStringList({"answer"}));
            QVERIFY(channel.canSend());
            QVERIFY(!closed);
        } else {
            QVERIFY(waitUntil([&] { return closed.has_value(); }));
            QCOMPARE(*closed, PipeFraming::Fault::Overdue);
            QCOMPARE(channel.faultText(), QStringLiteral("it did not answer within 0.1 s"));
            QCOMPARE(received, QStringList());
        }
    }

    // A side that sends while this thread is busy (a long layout, a slow disk) is held up by
    // the socket, not queued here without end; it goes on once this thread has taken in what
    // waited.
    void aFloodWhileThisThreadIsBusyIsHeldUp_data()
    {
        QTest::addColumn<bool>("onThread");
        QTest::newRow("read here") << false;
        QTest::newRow("read on a thread") << true;
    }

    void aFloodWhileThisThreadIsBusyIsHeldUp()
    {
        QFETCH(bool, onThread);
        Peer peer;
        PipeChannel channel(framing(), peer.channelEnd, peer.channelEnd);
        if (onThread)
            channel.readOnThread([](QObject *) -> PipeChannel::Taker { return nullptr; });
        qint64 delivered = 0;
        connect(&channel, &PipeChannel::received, this, [&](const QByteArray &body) { delivered += body.size(); });
        const PipeFraming other = framing();
        peer.write(other.hello());
        const QByteArray body(64 * 1024, 'x');
        const QByteArray message = other.frame(body);
        std::atomic<bool> stop = false;
        std::atomic<qint64> written = 0;
        std::atomic<bool> done = false;
        std::thread flood([&] {
            qint64 at = 0;
            // Whole messages only, so that all that was written can be handed on.
            while (!stop || at != 0) {
                const ssize_t count = ::write(peer.rawEnd(), message.constData() + at, size_t(message.size() - at));
                if (count > 0) {
                    written += count;
                    at = (at + count) % message.size();
                } else {
                    QThread::usleep(100);
                }
            }
            done = true;
        });
        QThread::msleep(2000);
        const qint64 whileBusy = written;
        stop = true;
        const bool finished = waitUntil([&] { return done.load(); });
        flood.join();
        QVERIFY(finished);
        QVERIFY2(whileBusy < 8 * 1024 * 1024, qPrintable(QString::number(whileBusy)));
        QVERIFY(waitUntil([&] { return delivered == written / message.size() * body.size(); }));
    }

    void aSideThatNeverGreetsIsFoundOut()
    {
        Peer peer;
        PipeChannel channel(framing(), peer.channelEnd, peer.channelEnd);
        std::optional<PipeFraming::Fault> closed;
        connect(&channel, &PipeChannel::closed, this, [&](PipeFraming::Fault why) { closed = why; });
        channel.expectHello(std::chrono::milliseconds(200));
        // Half a hello is no hello.
        peer.write(framing().hello().left(7));
        QVERIFY(waitUntil([&] { return closed.has_value(); }));
        QCOMPARE(*closed, PipeFraming::Fault::Overdue);
        QCOMPARE(channel.faultText(), QStringLiteral("it did not say hello within 0.2 s"));
    }

    // The application's end of a program: here `cat`, which says back what it is told, its
    // hello first, and ends once the channel goes.
    void aProgramStartedWithItsEndTalksAndEndsWithTheChannel()
    {
        QProcess process;
        process.setProgram(QStringLiteral("cat"));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        PipeChannel *channel = PipeChannel::start(framing(), &process);
        QVERIFY(channel);
        QCOMPARE(channel->parent(), &process);
        QStringList received;
        connect(channel, &PipeChannel::received, this,
                [&](const QByteArray &body) { received << QString::fromUtf8(body); });
        QVERIFY(channel->send("ping"));
        QVERIFY(channel->send(QByteArray(kBound, 'p')));
        QVERIFY(waitUntil([&] { return received.size() == 2; }));
        QCOMPARE(received.at(0), QStringLiteral("ping"));
        QCOMPARE(received.at(1).size(), kBound);

        delete channel;
        QVERIFY(process.waitForFinished(int(std::chrono::milliseconds(kWaitLimit).count())));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_PipeChannel)
#include "tst_PipeChannel.moc"
