// The user's own status on the lobby ("presence_update") from the activity monitor and the
// own timer; and the monitor driving the away state of the socket end to end. Fake
// transport and idle source, virtual time.

#include "Activity/ActivityMonitor.h"
#include "Networking/Channel/PresenceSyncManager.h"
#include "support/FakeIdleTimeSource.h"
#include "support/LogCapture.h"
#include "support/PhoenixSocketHarness.h"

#include <QTest>

using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// The members are built in the order they are declared, and the order matters: the monitor takes
// idle and machine, and the manager takes the monitor. The transport stays null until a test
// connects or joins.
struct Setup : PhoenixSocketHarness {
    std::shared_ptr<FakeIdleTimeSource> idle = std::make_shared<FakeIdleTimeSource>(clock.nowFunction());
    std::shared_ptr<FakeSleepWakeSource> machine = std::make_shared<FakeSleepWakeSource>();
    ActivityMonitor monitor{ActivityMonitor::Dependencies{{idle}, machine, clock.scheduler(), clock.nowFunction()}};
    // The manager's wall clock stands still at 750 ms past the second, which makes pomo_started_at
    // predictable and shows that the fraction is cut off: it goes out as 10:00:00Z.
    PresenceSyncManager manager{monitor, *socket,
                                [] { return QDateTime::fromString("2026-03-01T10:00:00.750Z", Qt::ISODateWithMs); }};
    std::shared_ptr<FakeWebSocketTransport> transport;

    // Settles after starting the task, so that a test can look at the sent frames right away.
    void run(QCoro::Task<> task)
    {
        TaskProbe<>::start(std::move(task));
        settle();
    }
    // Payloads in the order they were sent, taken from the fifth element of each frame; empty
    // while there is no transport.
    QStringList updates() const
    {
        QStringList payloads;
        if (transport) {
            for (const Json &frame : transport->sentFrames("presence_update"))
                payloads.append(dump(frame[4]));
        }
        return payloads;
    }
    // Lets the seconds pass with a healthy lobby: every sync is answered, so neither the
    // sync's time-out nor the watchdog steps in.
    void wait(int seconds)
    {
        // Time moves one second at a time so that a sync is answered soon after it is sent. One
        // long jump would leave the syncs unanswered on the way.
        for (int second = 0; second < seconds; ++second) {
            advance(1s);
            if (!transport)
                continue;
            const auto syncs = transport->sentFrames("sync");
            // answeredSyncs carries over between calls, so no sync is answered twice. With three
            // sent and two answered, only index 2 gets a reply.
            for (std::size_t i = answeredSyncs; i < syncs.size(); ++i) {
                transport->deliverFrame(syncs[i][0], syncs[i][1], PhoenixSocket::kLobbyTopic, "phx_reply",
                                        {{"status", "ok"}, {"response", {{"state", Json::object()}}}});
            }
            answeredSyncs = syncs.size();
            settle();
        }
    }
    std::size_t answeredSyncs = 0;
};

// Stands in for the menu-bar controller: reports active and away to the socket in order.
class AwayReporter : public QObject, public ActivityObserver {
public:
    explicit AwayReporter(PhoenixSocket &socket)
        : m_socket(socket)
    {
    }
    void activityStateDidChange(ActivityState state) override
    {
        // Idle is passed over: it neither sets nor clears away, so the socket keeps the last value
        // it was given.
        if (state != ActivityState::Idle)
            TaskProbe<>::start(m_socket.setAway(state == ActivityState::Away));
    }

private:
    PhoenixSocket &m_socket;
};

} // namespace

class PresenceSyncManagerTest : public QObject {
    Q_OBJECT

private slots:
    void statusesGoOutWithWholeSecondDates()
    {
        Setup s;
        s.transport = s.joinLobby(42);
        QVERIFY(s.transport);
        s.run(s.monitor.start());
        s.run(s.manager.start());
        // The end has 999 ms and still goes out as 10:25:00Z: cut off, not rounded up.
        s.run(s.manager.notifyTimerStarted(QDateTime::fromString("2026-03-01T10:25:00.999Z", Qt::ISODateWithMs)));
        s.run(s.manager.notifyTimerCompleted());
        // Five minutes without input bring the fourth update, "idle". The three before it belong
        // to the manager's start, the timer's start and its end.
        s.wait(300);
        QCOMPARE(
            s.updates(),
            (QStringList{
                R"({"pomo_ends_at":null,"pomo_started_at":null,"status":"online"})",
                R"({"pomo_ends_at":"2026-03-01T10:25:00Z","pomo_started_at":"2026-03-01T10:00:00Z","status":"focusing"})",
                R"({"pomo_ends_at":null,"pomo_started_at":null,"status":"online"})",
                R"({"pomo_ends_at":null,"pomo_started_at":null,"status":"idle"})"}));
        // No reply is awaited.
        QCOMPARE(s.transport->sentFrames("presence_update").back()[1].is_string(), true);
        // The frame does carry a ref, yet the socket keeps no entry waiting for an answer to it.
        QCOMPARE(s.socket->pendingReplyCount(), 0u);

        // Stopped, activity changes no longer go out; the timer's news still do.
        s.run(s.manager.stop());
        // Together with the 300 seconds above this makes 900, the point at which the user counts
        // as away. The end of a timer then reports that state and not "online".
        s.wait(600);
        QCOMPARE(s.updates().size(), 4);
        s.run(s.manager.notifyTimerCompleted());
        QCOMPARE(s.updates().last(), R"({"pomo_ends_at":null,"pomo_started_at":null,"status":"away"})");
    }

    void withoutAConnectionTheStatusIsKeptButNotSent()
    {
        // Declared before the setup so that it is destroyed after it and captures for the setup's
        // whole life.
        LogCapture log;
        Setup s;
        s.run(s.manager.notifyTimerStarted(QDateTime::fromString("2026-03-01T10:25:00Z", Qt::ISODate)));
        QVERIFY(s.manager.lastPresenceState());
        QCOMPARE(s.manager.lastPresenceState()->status, "focusing");
        QCOMPARE(s.transports.count(), 0);

        // Connected but not joined: the push fails and is only logged.
        s.transport = s.connect();
        s.run(s.manager.notifyTimerCompleted());
        QVERIFY(s.updates().isEmpty());
        // The whole list is compared, so the status given while there was no connection must not
        // have logged a warning here.
        QCOMPARE(log.texts("socket", Logger::LogLevel::Warning), QStringList{"<private> not sent: <private>"});
    }

    void idleAndInputReachTheServiceAsAway()
    {
        Setup s;
        AwayReporter reporter(*s.socket);
        s.monitor.addObserver(&reporter);
        s.transport = s.joinLobby(42);
        s.run(s.monitor.start());
        const auto awayValues = [&] {
            QStringList values;
            for (const Json &frame : s.transport->sentFrames("set_away"))
                values.append(dump(frame[4]));
            return values;
        };
        // Answers the newest set_away with its own refs. At least one must have been sent, since
        // back() needs a non-empty list.
        const auto answerLast = [&] {
            const Json frame = s.transport->sentFrames("set_away").back();
            s.transport->deliverFrame(frame[0], frame[1], PhoenixSocket::kLobbyTopic, "phx_reply",
                                      {{"status", "ok"}, {"response", Json::object()}});
            s.settle();
        };
        // One second short of the 900 at which away begins; the single second after it crosses the
        // limit.
        s.wait(899);
        QVERIFY(awayValues().isEmpty());
        s.wait(1);
        QCOMPARE(awayValues(), QStringList{R"({"away":true})"});
        answerLast();

        // Puts the input between two whole seconds; one more second is enough for the change to go
        // out.
        s.advance(400ms);
        s.idle->input();
        s.wait(1);
        QCOMPARE(awayValues(), (QStringList{R"({"away":true})", R"({"away":false})"}));
        answerLast();
        // With the answer in, the wanted and the sent value agree again.
        QVERIFY(!s.socket->awayWanted());
        QVERIFY(!s.socket->awaySent());
    }
};

QTEST_GUILESS_MAIN(PresenceSyncManagerTest)
#include "tst_PresenceSyncManager.moc"
