// The task declaration screen's content over a real view model on a scripted socket: its
// texts and spoken texts in start and join mode, when it refuses to act, and what a
// submission does to the session, the recent tasks, the timer and the log.

#include "Preferences/RecentObjectives.h"
#include "UI/Menubar/Components/Screens/QuickActionsContent.h"
#include "support/LogCapture.h"
#include "support/MenubarViewModelFixture.h"
#include "support/SigningOutAccount.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace MenubarViewModelFixture;
using namespace std::chrono_literals;

namespace {

// Records the timer starts the screen asks of the controller.
class TimerHost : public RecordingHost {
public:
    // Duration in seconds and label of each start, in the order of the calls.
    QList<std::pair<double, std::optional<QString>>> timerStarts;
    QCoro::Task<> startTimer(double duration, std::optional<QString> label) override
    {
        // The coroutine never waits for anything, so a start is on record by the time the call
        // returns.
        timerStarts.append({duration, label});
        co_return;
    }
};

// Everything a test needs, wired together. The content comes last so that it is destroyed first,
// while the view model, the account and the controller it works with still exist.
struct Screen {
    Fixture f;
    TimerHost host;
    SigningOutAccount account;
    QuickActionsContent content;

    // The controller is in place before the content gets its view model, so a test can submit as
    // soon as the screen is built.
    Screen()
    {
        f.vm().setController(&host);
        content.setAccount(account.manager());
        content.setViewModel(&f.vm());
    }

    // Puts the view model into join mode, as a user who picked someone's session would find it.
    // The content has no switch of its own for this: its isJoinMode() follows the view model.
    void pendJoin(const QString &hostName)
    {
        f.vm().showJoinDeclaration(JoinTarget{QStringLiteral("root-1"), hostName, f.in(900), 1500});
    }
    // Reads the store itself, newest first, and not the rows of the screen, which stop at three.
    QStringList recent() const
    {
        QStringList objectives;
        for (const auto &entry : f.model->recentObjectives()->list())
            objectives.append(entry.objective);
        return objectives;
    }
};

} // namespace

class QuickActionsContentTest : public QObject {
    Q_OBJECT

private slots:
    void textsOfEachMode_data()
    {
        // A host stands for join mode, no host for start mode. The column names matter, because
        // QTEST looks up the expected value by them.
        QTest::addColumn<std::optional<QString>>("host");
        QTest::addColumn<std::optional<QString>>("joinError");
        QTest::addColumn<double>("pomoDuration");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("spokenName");
        QTest::addColumn<QString>("spokenHint");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<QString>("rowHint");

        const QString start = QStringLiteral("Starts a session with this task");
        const QString join = QStringLiteral("Joins the session with this task");
        QTest::newRow("start") << std::optional<QString>() << std::optional<QString>() << 1500.0 << "Go"
                               << "Start session"
                               << "Starts a 25 minute session"
                               << ""
                               << "" << start;
        // The error is set on the view model here too, but the expected text is empty: the message
        // belongs to join mode and must not leak into a plain start.
        QTest::newRow("start hides a join error")
            << std::optional<QString>() << std::optional<QString>("Couldn't join. Try again.") << 1500.0 << "Go"
            << "Start session"
            << "Starts a 25 minute session"
            << ""
            << "" << start;
        // Whole minutes are counted, rounded down: 59 seconds give 0, not 1.
        QTest::newRow("start under a minute") << std::optional<QString>() << std::optional<QString>() << 59.0 << "Go"
                                              << "Start session"
                                              << "Starts a 0 minute session"
                                              << ""
                                              << "" << start;
        QTest::newRow("join") << std::optional<QString>("Host A") << std::optional<QString>() << 1500.0 << "Join"
                              << "Join session"
                              << "Joins Host A\u2019s session"
                              << "Joining Host A\u2019s session"
                              << "" << join;
        QTest::newRow("join with error") << std::optional<QString>("Host A")
                                         << std::optional<QString>("That session has ended.") << 1500.0 << "Join"
                                         << "Join session"
                                         << "Joins Host A\u2019s session"
                                         << "Joining Host A\u2019s session"
                                         << "That session has ended." << join;
        // A name from presence loses line breaks and direction overrides before it is shown.
        QTest::newRow("join, name with control characters")
            << std::optional<QString>("Ho\u202Est\nA\u200D") << std::optional<QString>() << 1500.0 << "Join"
            << "Join session"
            << "Joins HostA\u2019s session"
            << "Joining HostA\u2019s session"
            << "" << join;
        // Cut at 100 scalars, not 100 UTF-16 units: each emoji is two units.
        const QString emoji = QStringLiteral("\U0001F600");
        // The name is 300 units long and 200 are kept. A cut at 100 units would leave only 50
        // emoji, and a cut at an odd unit would split one in half.
        QTest::newRow("join, name of 150 emoji")
            << std::optional<QString>(emoji.repeated(150)) << std::optional<QString>() << 1500.0 << "Join"
            << "Join session"
            << "Joins " + emoji.repeated(100) + "\u2019s session"
            << "Joining " + emoji.repeated(100) + "\u2019s session"
            << "" << join;
    }

    void textsOfEachMode()
    {
        QFETCH(std::optional<QString>, host);
        QFETCH(std::optional<QString>, joinError);
        QFETCH(double, pomoDuration);
        Screen s;
        s.content.setPomoDuration(pomoDuration);
        if (host)
            s.pendJoin(*host);
        // Set in both modes, also when there is no host, so that the start rows can prove that the
        // error is hidden.
        s.f.vm().setJoinError(joinError);

        QCOMPARE(s.content.isJoinMode(), host.has_value());
        QTEST(s.content.submitTitle(), "title");
        QTEST(s.content.submitAccessibleName(), "spokenName");
        QTEST(s.content.submitAccessibleHint(), "spokenHint");
        QTEST(s.content.joiningCaption(), "caption");
        QTEST(s.content.joinErrorText(), "errorText");
        QTEST(s.content.recentTaskHint(), "rowHint");
        // A shown error doesn't block the button, so the user can try again.
        QVERIFY(!s.content.isSubmitDisabled());
        QCOMPARE(s.content.placeholder(), QStringLiteral("What are you working on?"));
        QCOMPARE(s.content.fieldAccessibleName(), QStringLiteral("What are you working on?"));
    }

    void recentTaskRows_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("spoken");

        QTest::newRow("25 minutes") << 1500.0 << "25m"
                                    << "Essay, 25 minutes";
        // 89 seconds are one whole minute and 29 seconds over, which are dropped. This is also the
        // row where the spoken unit must be singular.
        QTest::newRow("89 s") << 89.0 << "1m"
                              << "Essay, 1 minute";
        QTest::newRow("59 s") << 59.0 << "0m"
                              << "Essay, 0 minutes";
        // Neither this value nor the next fits an integer, and converting such a double is
        // undefined in C++. Both must come out as zero minutes and not as whatever the processor
        // yields.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "0m"
                                      << "Essay, 0 minutes";
        QTest::newRow("beyond 64 bits") << 1e30 << "0m"
                                        << "Essay, 0 minutes";
    }

    void recentTaskRows()
    {
        QFETCH(double, duration);
        Screen s;
        s.f.model->recentObjectives()->add(QStringLiteral("Essay"), duration, false);
        // The rows are plain maps, as QML reads them, so the keys below are part of the contract
        // with the view.
        const QVariantList rows = s.content.recentTasks();
        QCOMPARE(rows.size(), 1);
        const QVariantMap row = rows.first().toMap();
        QCOMPARE(row.value("objective").toString(), QStringLiteral("Essay"));
        QTEST(row.value("durationText").toString(), "shown");
        QTEST(row.value("accessibleName").toString(), "spoken");
    }

    // Four tasks go into the store and three come out: "One", the oldest, is left off. The signal
    // is checked as well, since without it a view would go on showing the old rows.
    void recentTasksAreNewestFirstAndFollowTheStore()
    {
        Screen s;
        QSignalSpy changed(&s.content, &QuickActionsContent::changed);
        QVERIFY(s.content.recentTasks().isEmpty());
        for (const char *objective : {"One", "Two", "Three", "Four"})
            s.f.model->recentObjectives()->add(QString::fromLatin1(objective), 1500, false);
        // At least one signal for each task added. More are allowed, because a needless refresh
        // does no harm.
        QVERIFY(changed.count() >= 4);
        QStringList shown;
        for (const QVariant &row : s.content.recentTasks())
            shown.append(row.toMap().value("objective").toString());
        QCOMPARE(shown, (QStringList{"Four", "Three", "Two"}));
    }

    void startTrimsTheTextRemembersItAndStartsTheTimerAfterwards_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("objective");
        QTest::addColumn<QStringList>("recent");

        // "Old" is in the store before each start, so the expected list shows both that a new task
        // goes in front and that an ignored one leaves the list as it was.
        QTest::newRow("padded") << "  Write report\n"
                                << "Write report" << QStringList{"Write report", "Old"};
        // An empty start is allowed; only the recent list ignores it.
        QTest::newRow("blank") << " \t "
                               << "" << QStringList{"Old"};
        QTest::newRow("empty") << ""
                               << "" << QStringList{"Old"};
    }

    void startTrimsTheTextRemembersItAndStartsTheTimerAfterwards()
    {
        QFETCH(QString, typed);
        QFETCH(QString, objective);
        Screen s;
        s.content.setPomoDuration(900);
        s.f.model->recentObjectives()->add(QStringLiteral("Old"), 1500, false);
        QSignalSpy cleared(&s.content, &QuickActionsContent::fieldCleared);

        s.content.submitTyped(typed);
        // Checked before settle(): the session itself starts within the call, and only the timer
        // comes later.
        QVERIFY(s.f.vm().sessionState().isHost());
        QCOMPARE(s.f.vm().sessionState().host()->objective, objective);
        QTEST(s.recent(), "recent");
        // After a blank start the first entry is still "Old" with its 1500 seconds, so the new
        // duration can be checked only when the task was remembered.
        if (!objective.isEmpty())
            QCOMPARE(s.f.model->recentObjectives()->list().first().duration, 900.0);
        // The field is emptied at once; the timer starts once this click has been handled.
        QCOMPARE(cleared.count(), 1);
        QVERIFY(s.host.timerStarts.isEmpty());
        // Runs the work that the submission put off, which includes the start of the timer.
        s.f.settle();
        QCOMPARE(s.host.timerStarts.size(), 1);
        QCOMPARE(s.host.timerStarts.first().first, 900.0);
        // A blank start passes a label that is present but empty, which is not the same as no
        // label at all.
        QCOMPARE(s.host.timerStarts.first().second, std::optional<QString>(objective));
        // Starting one's own session sends nothing over this socket; in these tests only a join
        // does.
        QVERIFY(s.f.events().isEmpty());
    }

    // The store holds Beta, Alpha before the submission and Alpha, Beta after it. The task moves
    // and is not added a second time. This goes through submit(), the way of the recent rows, and
    // not through submitTyped().
    void aRecentTaskStartsAsStoredAndMovesToTheFront()
    {
        Screen s;
        for (const char *objective : {"Alpha", "Beta"})
            s.f.model->recentObjectives()->add(QString::fromLatin1(objective), 1500, false);
        s.content.submit(QStringLiteral("Alpha"));
        QCOMPARE(s.f.vm().sessionState().host()->objective, QStringLiteral("Alpha"));
        QCOMPARE(s.recent(), (QStringList{"Alpha", "Beta"}));
    }

    void withoutAControllerTheStartStillHappens()
    {
        Screen s;
        // The template argument has to be spelled out, because nullptr gives the compiler no type
        // to deduce.
        s.f.model->setController<RecordingHost>(nullptr);
        s.content.submitTyped(QStringLiteral("Solo"));
        s.f.settle();
        QVERIFY(s.f.vm().sessionState().isHost());
        // The host object still exists but is no longer attached, so an empty list proves that the
        // start did not reach it.
        QVERIFY(s.host.timerStarts.isEmpty());
    }

    // There are two reasons to refuse, and signing out is tried in both modes. A row with both
    // columns false would make no sense: the branch without signing out needs a pending join to
    // send.
    void nothingHappensWhileSigningOutOrJoining_data()
    {
        QTest::addColumn<bool>("signingOut");
        QTest::addColumn<bool>("joinMode");
        QTest::newRow("start while signing out") << true << false;
        QTest::newRow("join while signing out") << true << true;
        QTest::newRow("join while a join is out") << false << true;
    }

    void nothingHappensWhileSigningOutOrJoining()
    {
        QFETCH(bool, signingOut);
        QFETCH(bool, joinMode);
        Screen s;
        QSignalSpy changed(&s.content, &QuickActionsContent::changed);
        if (joinMode)
            s.pendJoin(QStringLiteral("Host A"));
        if (signingOut) {
            s.account.hold();
            // The content must announce the change by itself, or a button bound to it would stay
            // enabled.
            QVERIFY(changed.count() > 0);
        } else {
            // The first join waits for its reply.
            s.f.socket.setStandingAnswer(std::nullopt);
            // With no standing answer the request stays open, so isJoining() holds until the test
            // answers it further down.
            s.content.submitTyped(QStringLiteral("First"));
            QCOMPARE(s.f.events(), QStringList{"join_pomo"});
            QVERIFY(s.f.vm().isJoining());
        }
        QVERIFY(s.content.isSubmitDisabled());
        QSignalSpy cleared(&s.content, &QuickActionsContent::fieldCleared);

        // Both entrances are tried, the typed text and the recent row, because each has to refuse
        // by itself and not rely on a disabled button.
        s.content.submitTyped(QStringLiteral("Second"));
        s.content.submit(QStringLiteral("Second"));
        s.f.settle();
        QVERIFY(s.f.vm().sessionState().isIdle());
        // The one event allowed in the join row is the first join, sent before the refused
        // attempts.
        QCOMPARE(s.f.events().size(), signingOut ? 0 : 1);
        QVERIFY(s.recent().isEmpty());
        QVERIFY(s.host.timerStarts.isEmpty());
        // The typed text must survive a refused submission.
        QCOMPARE(cleared.count(), 0);
        // Still the screen of the join that was asked for.
        QCOMPARE(s.content.submitTitle(), joinMode ? QStringLiteral("Join") : QStringLiteral("Go"));

        // Ends the join that is still open. Otherwise the content would stay disabled after the
        // release, and the last check would fail for the wrong reason.
        if (!signingOut)
            s.f.socket.answer(0, ScriptedPushSocket::Answer::refuse(QStringLiteral("not_joinable")));
        // Called in every row, also when nothing was held.
        s.account.release();
        s.f.settle();
        QVERIFY(!s.content.isSubmitDisabled());
    }

    // The answer is laid ready before the submission, and settle() then carries the reply through
    // to the view model.
    void aSuccessfulJoinClearsTheFieldAndReturnsToIdle()
    {
        Screen s;
        s.pendJoin(QStringLiteral("Host A"));
        s.f.socket.answerNext(
            ScriptedPushSocket::Answer::ok(replyWith(pomoJson(QStringLiteral("mine-1"), s.f.in(900), s.f.now()))));
        QSignalSpy cleared(&s.content, &QuickActionsContent::fieldCleared);

        s.content.submitTyped(QStringLiteral(" Essay "));
        s.f.settle();
        QCOMPARE(s.f.events(), QStringList{"join_pomo"});
        // The label is trimmed on its way to the service, just as a start trims its objective.
        QCOMPARE(s.f.lastPayload().at(QStringLiteral("task_label")).toString(), QStringLiteral("Essay"));
        QCOMPARE(cleared.count(), 1);
        QVERIFY(s.f.vm().sessionState().isFollower());
        QCOMPARE(s.f.vm().presentationState(), MenubarPresentationState::Idle);
        QVERIFY(!s.content.isJoinMode());
        // A join is no start of one's own: nothing is remembered, no own timer.
        QVERIFY(s.recent().isEmpty());
        QVERIFY(s.host.timerStarts.isEmpty());
    }

    void aFailedJoinShowsTheMessageKeepsTheTextAndIsLogged()
    {
        // Declared before the screen, so that it captures from the screen's construction on and
        // outlives it.
        LogCapture log;
        Screen s;
        s.pendJoin(QStringLiteral("Host A"));
        s.f.socket.answerNext(ScriptedPushSocket::Answer::refuse(QStringLiteral("not_joinable")));
        QSignalSpy cleared(&s.content, &QuickActionsContent::fieldCleared);

        s.content.submitTyped(QStringLiteral("Essay"));
        s.f.settle();
        QCOMPARE(s.content.joinErrorText(), QStringLiteral("That session has ended."));
        // No clearing and still in join mode: the user can correct or resend the same text without
        // picking the session again.
        QCOMPARE(cleared.count(), 0);
        QVERIFY(s.content.isJoinMode());
        QVERIFY(!s.content.isSubmitDisabled());
        QCOMPARE(s.content.submitTitle(), QStringLiteral("Join"));
        const QStringList errors = log.texts(QStringLiteral("contacts"), Logger::LogLevel::Error);
        // Exactly one entry, so a failure is not reported again by a second layer.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("Failed to join session: ")), qPrintable(errors.first()));
        // The error's description is private: the system log never sees it.
        QVERIFY2(!errors.first().contains(QStringLiteral("not_joinable")), qPrintable(errors.first()));
    }
};

// No window or QML is loaded here, so an application object without a GUI will do.
QTEST_GUILESS_MAIN(QuickActionsContentTest)
#include "tst_QuickActionsContent.moc"
