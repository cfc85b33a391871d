// The end-of-pomo task question: when it is asked, how long it stays open on both clocks,
// and which answers become outcome events in the outbox. The card's texts and states are
// the prompt's properties.

#include "Services/InMemoryOutboxStorage.h"
#include "Services/SessionOutbox.h"
#include "Services/TaskOutcomePrompt.h"
#include "support/VirtualClock.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using namespace std::chrono_literals;

namespace {

// Fixed start in UTC, so computed times can be compared exactly, with no dependence on the
// machine's clock or time zone.
const QDateTime kWallStart(QDate(2026, 3, 10), QTime(9, 0), QTimeZone::utc());
const SessionOutboxPomoRef kPomoA = SessionOutboxPomoRef::server(QStringLiteral("pomo-a"));
const SessionOutboxPomoRef kPomoB = SessionOutboxPomoRef::client(QUuid::createUuid());
const QDateTime kEndsAt = kWallStart.addSecs(-5);

// Member order matters here: members initialise from top to bottom, and outbox and prompt take the
// clock's scheduler and lambdas that call now(), which reads clock, clockStart and wallShift. The
// lambdas capture this, so a Fixture must stay where it was built and not be copied or moved.
struct Fixture {
    Fixture()
    {
        prompt.setOnCleared([this] { clearedWithEvents.append(int(outbox.pending().size())); });
    }

    // Wall time follows the virtual clock plus wallShift, so a test can pull the two clocks apart.
    // After advance(600s) with a shift of -120 it reads 09:08:00, not 09:10:00.
    QDateTime now() const
    {
        return kWallStart
            .addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - clockStart).count())
            .addSecs(wallShift);
    }

    QList<SessionOutboxOutcome> outcomes() const
    {
        QList<SessionOutboxOutcome> out;
        for (const SessionOutbox::Event &event : outbox.pending())
            if (const SessionOutboxOutcome *outcome = event.outcome())
                out.append(*outcome);
        return out;
    }

    VirtualClock clock;
    ContinuousInstant clockStart = clock.now();
    // A wall clock set forward or back, in seconds.
    qint64 wallShift = 0;
    // The socket getter returns null, so queued events have nowhere to go and stay in pending()
    // for the tests to inspect.
    SessionOutbox outbox{std::make_shared<InMemoryOutboxStorage>(),
                         [] { return static_cast<PhoenixSocketProtocol *>(nullptr); },
                         500,
                         60s,
                         [this] { return now(); },
                         clock.scheduler()};
    TaskOutcomePrompt prompt{outbox, [this] { return now(); }, clock.scheduler()};
    // The number of events queued at each clear: a clear before its event shows 0.
    QList<int> clearedWithEvents;
};

} // namespace

class TaskOutcomePromptTest : public QObject {
    Q_OBJECT

private slots:
    // An empty "shown" also means that no question is expected; the test derives its other
    // expectations from it.
    void askedOnlyWithALabel_data()
    {
        QTest::addColumn<std::optional<QString>>("label");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no label") << std::optional<QString>() << QString();
        QTest::newRow("blank") << std::optional<QString>(" \n\t ") << QString();
        QTest::newRow("trimmed") << std::optional<QString>("  Write the report\n") << "Write the report";
    }

    void askedOnlyWithALabel()
    {
        QFETCH(std::optional<QString>, label);
        QFETCH(QString, shown);
        Fixture f;
        f.prompt.ask(kPomoA, label, kEndsAt);
        QCOMPARE(f.prompt.hasQuestion(), !shown.isEmpty());
        QCOMPARE(f.prompt.label(), shown);
        // Properties are looked up by name at run time. An unknown name gives an invalid QVariant,
        // which reads as false, so only the "trimmed" row would notice a renamed property.
        QCOMPARE(f.prompt.property("answersEnabled").toBool(), !shown.isEmpty());
        // The one scheduled call is the lapse check; a blank label must not leave a timer behind.
        QCOMPARE(f.clock.pendingCount(), shown.isEmpty() ? 0u : 1u);
    }

    void answerBecomesAnOutcomeEvent()
    {
        Fixture f;
        f.prompt.ask(kPomoA, QStringLiteral("Write"), kEndsAt);
        // One second short of the 600 s limit, the last whole second at which an answer still
        // counts.
        f.clock.advance(599s);
        f.prompt.answer(TaskOutcome::Achieved);
        f.prompt.answer(TaskOutcome::Missed);
        const QList<SessionOutboxOutcome> outcomes = f.outcomes();
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.first().pomo, kPomoA);
        QCOMPARE(outcomes.first().taskOutcome, TaskOutcome(TaskOutcome::Achieved));
        QCOMPARE(outcomes.first().endsAt, std::optional<QDateTime>(kEndsAt));
        QCOMPARE(outcomes.first().heldUntil, std::nullopt);
        QCOMPARE(f.outbox.pending().first().name(), QStringLiteral("set_task_outcome"));
        // Cleared once, before the event was queued; the second answer found nothing.
        QCOMPARE(f.clearedWithEvents, QList<int>{0});
        QVERIFY(!f.prompt.hasQuestion());
        QCOMPARE(f.clock.pendingCount(), 0u);
    }

    // Open for 600 s on both clocks: the continuous clock wakes the check, the wall clock
    // confirms it.
    void lapsesAfterTenMinutes_data()
    {
        QTest::addColumn<qint64>("wallShift");
        QTest::addColumn<bool>("lapsedAtWake");
        QTest::newRow("clocks agree") << qint64(0) << true;
        // At the wake 600 s have passed on the continuous clock but only 600 - 120 = 480 s on the
        // wall clock, so the question stays open.
        QTest::newRow("wall clock set back") << qint64(-120) << false;
    }

    void lapsesAfterTenMinutes()
    {
        QFETCH(qint64, wallShift);
        QFETCH(bool, lapsedAtWake);
        Fixture f;
        f.prompt.ask(kPomoA, QStringLiteral("Write"), kEndsAt);
        f.wallShift = wallShift;
        f.clock.advance(600s);
        QCOMPARE(f.prompt.hasQuestion(), !lapsedAtWake);
        // Zero in both rows: the check runs once and is not armed again, so after an early wake
        // the question stays until something else closes it.
        QCOMPARE(f.clock.pendingCount(), 0u);
        // An answer checks the age again on the wall clock.
        f.clock.advance(-wallShift * 1s);
        // In the set-back row the extra 120 s bring the wall age to 720 - 120 = 600 s, so this
        // answer closes the question without an event. In the other row the question is already
        // gone.
        f.prompt.answer(TaskOutcome::Missed);
        QVERIFY(f.outcomes().isEmpty());
        QVERIFY(!f.prompt.hasQuestion());
    }

    void answerAtTheLapseIsDropped()
    {
        Fixture f;
        f.prompt.ask(kPomoA, QStringLiteral("Write"), kEndsAt);
        // The virtual clock never moves in this test, so only the check inside answer() can catch
        // the lapse. An age of exactly 600 s already counts as lapsed.
        f.wallShift = 600; // the wall clock is there before the timer fires
        f.prompt.answer(TaskOutcome::Missed);
        QVERIFY(f.outcomes().isEmpty());
        QCOMPARE(f.clearedWithEvents, QList<int>{0});
    }

    void askedOncePerPomo()
    {
        Fixture f;
        QSignalSpy changed(&f.prompt, &TaskOutcomePrompt::questionChanged);
        f.prompt.ask(kPomoA, QStringLiteral("First"), kEndsAt);
        f.clock.advance(300s);
        f.prompt.ask(kPomoA, QStringLiteral("Second"), std::nullopt);
        QCOMPARE(f.prompt.label(), QStringLiteral("First"));
        // The repeated ask came at 300 s, yet askedAt is still the start: asking again for the
        // same pomo neither changes the label nor extends the time.
        QCOMPARE(f.prompt.question()->askedAt, kWallStart);
        QCOMPARE(changed.size(), 1);

        // Another pomo replaces it without a clear, and restarts the 600 s.
        f.prompt.ask(kPomoB, QStringLiteral("Other"), std::nullopt);
        QCOMPARE(f.prompt.question()->pomo, kPomoB);
        QVERIFY(f.clearedWithEvents.isEmpty());
        // The first question's check was due 300 s after this replacement. Still being open at 599
        // s shows that the old deadline no longer applies.
        f.clock.advance(599s);
        QVERIFY(f.prompt.hasQuestion());
        f.clock.advance(1s);
        QVERIFY(!f.prompt.hasQuestion());
        QCOMPARE(f.clearedWithEvents, QList<int>{0});
    }

    void skipSendsNothing()
    {
        Fixture f;
        // With no question open, skip() still runs the cleared callback, which accounts for the
        // first of the two zeros below.
        f.prompt.skip();
        f.prompt.ask(kPomoA, QStringLiteral("Write"), kEndsAt);
        f.prompt.skip();
        QVERIFY(!f.prompt.hasQuestion());
        QVERIFY(f.outbox.pending().isEmpty());
        // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
        // comma inside the braces.
        QCOMPARE(f.clearedWithEvents, (QList<int>{0, 0}));
        QCOMPARE(f.clock.pendingCount(), 0u);
    }

    void cardTexts()
    {
        // Nothing is asked first, so the texts must be available even without an open question.
        Fixture f;
        QCOMPARE(f.prompt.property("questionText").toString(), QStringLiteral("Did you get it done?"));
        QCOMPARE(f.prompt.property("achievedText").toString(), QStringLiteral("Yes"));
        QCOMPARE(f.prompt.property("missedText").toString(), QStringLiteral("Not this time"));
        QCOMPARE(f.prompt.property("skipText").toString(), QStringLiteral("Skip"));
    }
};

QTEST_GUILESS_MAIN(TaskOutcomePromptTest)
#include "tst_TaskOutcomePrompt.moc"
