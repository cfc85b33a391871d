// The own focus timer in virtual time: starting, ticking, completing across a suspend,
// stopping, taking up a pomo from the service, and what reaches the outbox.

#include "Services/InMemoryOutboxStorage.h"
#include "Services/PomoError.h"
#include "Services/PomoManager.h"
#include "support/ScriptedPushSocket.h"
#include "support/TaskProbe.h"
#include "support/VirtualClock.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using Answer = ScriptedPushSocket::Answer;
using Event = SessionOutbox::Event;

namespace {

// Drives a PomoManager and the SessionOutbox it owns on a clock moved by hand, with a scripted
// socket standing for the service. Fixture derives both wall time and monotonic time from one
// VirtualClock plus a separate count of time asleep, so a deadline is reached without waiting. A
// test acts through start() or stop(), moves time on, then compares the manager's current, latest
// and running pomo with the events pending in the outbox or the pushes the socket received. An
// answer to a start push travels back through the outbox into the pomo's serverId. The label tests
// need no Fixture, as they call static functions of PomoManager.
const QDateTime kWallStart = QDateTime::fromString(QStringLiteral("2025-03-07T09:05:02.125Z"), Qt::ISODateWithMs);

// Builds a payload from JSON text. The text must be valid and have an object at its top level,
// because the result of asObject() is dereferenced unchecked.
AnyCodable::Object object(const char *json)
{
    return *AnyCodable::decode(json).asObject();
}

// The callbacks handed to the outbox and the manager capture this, so a Fixture has to stay at one
// address for its whole life. The manager is declared last and therefore destroyed first, while
// the clock, socket and storage it works with still exist.
struct Fixture {
    VirtualClock clock;
    // Reads clock, so it has to stay declared after it: members are initialised in declaration
    // order.
    ContinuousInstant clockStart = clock.now();
    // Time the machine spent asleep: both clocks moved on, no timer fired meanwhile.
    std::chrono::nanoseconds asleep{0};
    ScriptedPushSocket socket;
    // Read again whenever the outbox asks for its socket, so a test can connect or disconnect
    // halfway through by changing it.
    bool hasSocket = false;
    std::shared_ptr<InMemoryOutboxStorage> storage = std::make_shared<InMemoryOutboxStorage>();
    std::unique_ptr<PomoManager> manager;

    // The outbox and the manager share the wall clock now(), and the manager also measures on the
    // virtual clock plus the time asleep. Their timers run on the virtual clock alone, which is
    // what lets time pass without a tick.
    Fixture()
    {
        auto outbox = std::make_unique<SessionOutbox>(
            storage, [this]() -> PhoenixSocketProtocol * { return hasSocket ? &socket : nullptr; }, 500, 60s,
            [this] { return now(); }, clock.scheduler());
        manager = std::make_unique<PomoManager>(
            std::move(outbox), [this] { return now(); }, [this] { return clock.now() + asleep; },
            clock.repeatingScheduler());
    }

    // Wall time is kWallStart plus what the clock advanced plus what was slept. After
    // clock.advance(10min) and sleep(30min) it reads 09:45:02.125. The part below a millisecond is
    // cut off, matching the precision of QDateTime.
    QDateTime now() const
    {
        return kWallStart.addMSecs(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - clockStart + asleep).count());
    }

    // Fires nothing by itself. The jump is noticed at the next tick or the next explicit check, so
    // a test has to advance the clock or call completeIfDue() afterwards.
    void sleep(std::chrono::nanoseconds duration) { asleep += duration; }

    // Starts the task and then runs what is due at the current instant without moving time. The
    // probe may come back unfinished: with a socket that holds its answers, the start waits for
    // its delivery.
    TaskProbe<> start(int minutes, std::optional<QString> label = std::nullopt)
    {
        auto probe = TaskProbe<>::start(manager->startPomo(minutes, std::move(label)));
        clock.advance(0ms);
        return probe;
    }

    TaskProbe<> stop()
    {
        auto probe = TaskProbe<>::start(manager->stopPomo());
        clock.advance(0ms);
        return probe;
    }

    // Refers to the outbox's own list, which changes as events are queued and delivered. Copy it
    // to compare before and after, and do not call this once the manager has been reset.
    const QList<Event> &pending() const { return manager->outbox().pending(); }
};

} // namespace

class PomoManagerTest : public QObject {
    Q_OBJECT

private slots:
    void startRunsALocalPomoAndQueuesItsStart()
    {
        Fixture f;
        QSignalSpy changed(f.manager.get(), &PomoManager::currentPomoChanged);
        const auto start = f.start(25, QStringLiteral("  Write the report\n"));
        QVERIFY(start.succeeded());
        QCOMPARE(changed.size(), 1);

        const Pomo &pomo = *f.manager->currentPomo();
        // The id is made anew for each pomo, so the expected value borrows it, and the separate
        // null check below shows that it was really set. Both durations are 25 * 60 = 1500
        // seconds.
        Pomo expected(QStringLiteral("You"), QStringLiteral("Focus Session"), 1500, 1500, pomo.id);
        QCOMPARE(pomo, expected);
        QVERIFY(!pomo.id.isNull());
        // No server id yet, since nothing was delivered, and not adopted, since the pomo was
        // started here.
        QCOMPARE(f.manager->latestPomo(), (HostedPomo{pomo.id, kWallStart.addSecs(1500), std::nullopt, false}));
        QCOMPARE(f.manager->runningPomo(), f.manager->latestPomo());
        QVERIFY(f.manager->isTicking());
        // Queued (and kept, with no socket to deliver it) with the normalised label.
        QCOMPARE(f.pending(),
                 (QList<Event>{SessionOutbox::Start{pomo.id, kWallStart, 1500, QStringLiteral("Write the report")}}));
    }

    void startIsDeliveredBeforeTheStartReturns()
    {
        Fixture f;
        f.hasSocket = true;
        // With no standing answer a push stays open until answer() is called with its index, which
        // lets the test look at the state between sending and confirmation.
        f.socket.setStandingAnswer(std::nullopt);
        const auto start = f.start(25);
        QCOMPARE(f.socket.events(), QStringList{"start_pomo"});
        QVERIFY(!start.isDone());
        // Everything changed before the start waited for its delivery.
        QVERIFY(f.manager->currentPomo());

        // The service sends the id as the number 501, while the pomo keeps it as the text "501".
        // Having a server id does not make a pomo adopted.
        f.socket.answer(0, Answer::ok(object(R"({"pomo":{"id":501}})")));
        f.clock.advance(0ms);
        QVERIFY(start.succeeded());
        QVERIFY(f.pending().isEmpty());
        QCOMPARE(f.manager->latestPomo()->serverId, std::optional<QString>("501"));
        QVERIFY(!f.manager->latestPomo()->isAdopted);
    }

    // Both refusals arrive as a PomoError through the task. The refused second start leaves the
    // running pomo as it was and queues nothing, so the outbox still holds just the first start.
    void refusesToStartTwiceOrStopNothing()
    {
        Fixture f;
        const auto stop = f.stop();
        QCOMPARE(stop.errorAs<PomoError>()->pomoCode(), PomoError::Code::NoActivePomo);

        f.start(25);
        const auto pomo = f.manager->currentPomo();
        const auto again = f.start(5, QStringLiteral("Other"));
        QCOMPARE(again.errorAs<PomoError>()->pomoCode(), PomoError::Code::PomoAlreadyActive);
        QCOMPARE(f.manager->currentPomo(), pomo);
        QCOMPARE(f.pending().size(), 1);
    }

    // Stopping after 100 of 1500 seconds queues an end dated at the moment of the stop and marked
    // as not completed. It has no server id because the start was never confirmed. The latest pomo
    // stays known after the current one is gone.
    void stopQueuesAnEarlyEnd()
    {
        Fixture f;
        f.start(25);
        const auto latest = f.manager->latestPomo();
        f.clock.advance(100s);
        QVERIFY(f.stop().succeeded());

        QVERIFY(!f.manager->currentPomo());
        QVERIFY(!f.manager->runningPomo());
        QCOMPARE(f.manager->latestPomo(), latest);
        QVERIFY(!f.manager->isTicking());
        QCOMPARE(f.pending().last(),
                 Event(SessionOutbox::End{latest->id, kWallStart.addSecs(100), false, std::nullopt}));
        // The repeating tick must be cancelled with the pomo, or it would go on firing with
        // nothing to count.
        QCOMPARE(f.clock.pendingCount(), 0u);
    }

    // The remaining time is the total less the elapsed time, not a counter lowered at each tick.
    // That is why missed ticks do no harm.
    void remainingTimeIsMeasuredFromTheStart()
    {
        Fixture f;
        f.start(25);
        QSignalSpy changed(f.manager.get(), &PomoManager::currentPomoChanged);
        f.clock.advance(1s);
        QCOMPARE(f.manager->currentPomo()->timeRemaining, 1499.0);
        f.clock.advance(9s);
        QCOMPARE(f.manager->currentPomo()->timeRemaining, 1490.0);
        // One change for each of the ten one-second ticks: advancing 9 seconds in one call still
        // fires nine of them.
        QCOMPARE(changed.size(), 10);
        QCOMPARE(f.manager->currentPomo()->totalDuration, 1500.0);

        // Ticks that never came (a stall, a short sleep) are not lost from the count.
        f.sleep(5s);
        // Elapsed is now 10 + 5 + 1 = 16 seconds, so 1500 - 16 = 1484 remain although only eleven
        // ticks fired.
        f.clock.advance(1s);
        QCOMPARE(f.manager->currentPomo()->timeRemaining, 1484.0);
        f.clock.advance(1000s);
        QCOMPARE(f.manager->currentPomo()->timeRemaining, 484.0);
    }

    void completesOnItsDeadlineAcrossASuspend()
    {
        Fixture f;
        f.hasSocket = true;
        f.start(25);
        const QUuid id = f.manager->currentPomo()->id;
        f.clock.advance(10min);
        f.sleep(30min);
        // 40 minutes have passed against a length of 25, yet the pomo is still current, because
        // sleeping fired no tick that could complete it.
        QVERIFY(f.manager->currentPomo());

        // The first tick after waking completes it, dated at its scheduled end.
        f.clock.advance(1s);
        QVERIFY(!f.manager->currentPomo());
        QVERIFY(!f.manager->isTicking());
        QVERIFY(!f.manager->runningPomo());
        QCOMPARE(f.manager->latestPomo()->id, id);
        QCOMPARE(f.socket.events(), (QStringList{"start_pomo", "end_pomo"}));
        // The end is dated 09:30:02.125, which is the start plus 25 minutes, and not the
        // 09:45:03.125 at which the tick noticed it. The client id goes out without braces.
        QCOMPARE(
            AnyCodable(f.socket.pushes().last().payload).encode(),
            AnyCodable(object(QStringLiteral(
                                  R"({"client_id":"%1","ended_at":"2025-03-07T09:30:02.125Z","outcome":"completed"})")
                                  .arg(id.toString(QUuid::WithoutBraces))
                                  .toUtf8()
                                  .constData()))
                .encode());
        QVERIFY(f.pending().isEmpty());
        QCOMPARE(f.clock.pendingCount(), 0u);
    }

    // The deadline itself counts as reached: with 59 of 60 seconds gone one second remains, and
    // the tick at exactly 60 completes the pomo.
    void completesExactlyAtItsDeadline()
    {
        Fixture f;
        f.start(1);
        QList<double> completed;
        connect(f.manager.get(), &PomoManager::pomoCompleted, this,
                [&completed](const Pomo &pomo) { completed.append(pomo.totalDuration); });
        f.clock.advance(59s);
        QCOMPARE(f.manager->currentPomo()->timeRemaining, 1.0);
        QCOMPARE(completed.size(), 0);
        f.clock.advance(1s);
        QVERIFY(!f.manager->currentPomo());
        QCOMPARE(completed, QList<double>{60.0});
        QCOMPARE(*f.pending().last().end(),
                 (SessionOutbox::End{f.manager->latestPomo()->id, kWallStart.addSecs(60), true, std::nullopt}));

        // The controller's own check does the same between ticks.
        f.start(1);
        // The last tick came at 59 seconds. With the sleep 60.5 seconds have elapsed, but the next
        // tick is still half a second away on the virtual clock, so only completeIfDue() can end
        // the pomo here.
        f.clock.advance(59'500ms);
        f.sleep(1s);
        f.manager->completeIfDue();
        QVERIFY(!f.manager->currentPomo());
    }

    // A length of zero is accepted, and the pomo stays current until a tick finds it due. Its end
    // is dated at the deadline, which equals the start, and not at the tick one second later.
    void zeroMinutePomoCompletesAtTheFirstTick()
    {
        Fixture f;
        f.start(0);
        QVERIFY(f.manager->currentPomo());
        f.clock.advance(1s);
        QVERIFY(!f.manager->currentPomo());
        const auto *start = f.pending().at(0).start();
        const auto *end = f.pending().at(1).end();
        // start() and end() give a null pointer for an event of the other kind, so this check has
        // to come before the two are read.
        QVERIFY(start && end);
        QCOMPARE(end->endedAt, start->startedAt);
        QVERIFY(end->completed);
    }

    void adoption_data()
    {
        QTest::addColumn<int>("endsInMs");
        QTest::addColumn<bool>("whileRunning");
        QTest::addColumn<bool>("adopted");

        QTest::newRow("running on the service") << 90'500 << false << true;
        // An end equal to the present moment is refused like a past one: adoption needs some time
        // left.
        QTest::newRow("ends now") << 0 << false << false;
        QTest::newRow("already over") << -5'000 << false << false;
        // The end lies in the future here too, so the refusal comes from the local pomo alone,
        // which must not be replaced.
        QTest::newRow("a pomo runs here") << 90'500 << true << false;
    }

    void adoption()
    {
        QFETCH(int, endsInMs);
        QFETCH(bool, whileRunning);
        QFETCH(bool, adopted);

        Fixture f;
        if (whileRunning)
            f.start(25);
        const auto running = f.manager->runningPomo();
        // auto drops the reference, so this is a copy of the queue and can show that adopting adds
        // nothing to it, whether or not the adoption is accepted.
        const auto pending = f.pending();
        const QDateTime endsAt = f.now().addMSecs(endsInMs);
        f.manager->adoptPomo(QStringLiteral("812"), endsAt);
        QCOMPARE(f.pending(), pending);
        if (!adopted) {
            QCOMPARE(f.manager->runningPomo(), running);
            return;
        }
        const Pomo &pomo = *f.manager->currentPomo();
        // An adopted pomo takes the time left as its full length, as only the end is known: 90'500
        // ms give 90.5 seconds for both durations. The id is made locally, and "812" is kept
        // beside it as the server id.
        QCOMPARE(pomo, Pomo(QStringLiteral("You"), QStringLiteral("Focus Session"), 90.5, 90.5, pomo.id));
        QCOMPARE(f.manager->runningPomo(), (HostedPomo{pomo.id, endsAt, QStringLiteral("812"), true}));

        f.clock.advance(1s);
        QCOMPARE(f.manager->currentPomo()->timeRemaining, 89.5);
        // The service ends it on its own: running out queues nothing.
        f.clock.advance(90s);
        QVERIFY(!f.manager->currentPomo());
        QVERIFY(f.pending().isEmpty());
    }

    // The service never saw a start with this client id, so the end has to carry "812" to name the
    // pomo. No start is queued, which leaves the end as the only event.
    void adoptedPomoStoppedHereIsEndedByItsServiceId()
    {
        Fixture f;
        f.manager->adoptPomo(QStringLiteral("812"), f.now().addSecs(600));
        const QUuid id = f.manager->currentPomo()->id;
        f.clock.advance(42s);
        QVERIFY(f.stop().succeeded());
        QCOMPARE(f.pending(),
                 (QList<Event>{SessionOutbox::End{id, kWallStart.addSecs(42), false, QStringLiteral("812")}}));
    }

    // Clears the current pomo and its tick as a stop would, but queues no end. The start queued
    // earlier stays, since forgetting does not withdraw what is still to be delivered.
    void forgettingAnEndedPomoTellsNobody()
    {
        Fixture f;
        f.start(25);
        const auto latest = f.manager->latestPomo();
        f.manager->forgetEndedPomo();
        QVERIFY(!f.manager->currentPomo());
        QVERIFY(!f.manager->isTicking());
        QCOMPARE(f.manager->latestPomo(), latest);
        QCOMPARE(f.pending().size(), 1);
        QVERIFY(f.pending().first().start());
        QCOMPARE(f.clock.pendingCount(), 0u);
    }

    void startConfirmationsReachTheirOwnPomoOnly()
    {
        Fixture f;
        f.hasSocket = true;
        f.socket.setStandingAnswer(std::nullopt);

        // A confirmation that arrives after the pomo completed still names it.
        f.start(1);
        f.clock.advance(61s);
        QVERIFY(!f.manager->currentPomo());
        f.socket.answer(0, Answer::ok(object(R"({"pomo":{"id":"first"}})")));
        f.clock.advance(0ms);
        QCOMPARE(f.manager->latestPomo()->serverId, std::optional<QString>("first"));
        // Index 1 is the end push of the same pomo. Answering it settles the first part, so the
        // events compared below begin at index 2.
        f.socket.answer(1, Answer::ok());
        f.clock.advance(0ms);

        // One for an older pomo does not touch the latest.
        f.hasSocket = false;
        f.start(25);
        f.stop();
        // The queue now holds start, end and start, with the first two belonging to a pomo that is
        // no longer the latest.
        f.start(25);
        const QUuid latest = f.manager->currentPomo()->id;
        f.hasSocket = true;
        f.socket.setStandingAnswer(Answer::ok(object(R"({"pomo":{"id":"again"}})")));
        // answerNext() serves one push ahead of the standing answer. So the older start is
        // confirmed as "older", and the end and the latest start both get "again".
        f.socket.answerNext(Answer::ok(object(R"({"pomo":{"id":"older"}})")));
        // Setting hasSocket sends nothing by itself; the lobby update is what makes the outbox
        // deliver its queue.
        f.manager->outbox().lobbyDidUpdate(LobbyPresence{});
        f.clock.advance(0ms);
        QCOMPARE(f.socket.events().mid(2), (QStringList{"start_pomo", "end_pomo", "start_pomo"}));
        QCOMPARE(f.manager->latestPomo()->id, latest);
        QCOMPARE(f.manager->latestPomo()->serverId, std::optional<QString>("again"));
    }

    // Resetting the manager also destroys the outbox it owns. The clock then runs past the
    // 25-minute deadline, so a tick left scheduled would call into a destroyed object.
    void destroyedWhileRunning()
    {
        Fixture f;
        f.start(25);
        f.manager.reset();
        f.clock.advance(30min);
        QCOMPARE(f.clock.pendingCount(), 0u);
    }

    // What a restored queue leaves as it was queued: within both limits, counted as the label
    // rule counts.
    void taskLabelLimits_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("within");
        // Four emoji of two UTF-16 units and three joiners make 11 units but one character. 120 of
        // them are 1,320 units, within both limits, while counting units or code points would
        // reject them.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("120 characters") << QString(120, QLatin1Char('a')) << true;
        QTest::newRow("121 characters") << QString(121, QLatin1Char('a')) << false;
        QTest::newRow("120 emoji sequences") << family.repeated(120) << true;
        // The letter and its combining marks form one character, so only the limit on units
        // decides: 1 + 1919 = 1,920 just fits, and one mark more does not.
        QTest::newRow("1,920 units in one character") << QLatin1Char('e') + QString(1919, QChar(0x0301)) << true;
        QTest::newRow("1,921 units in one character") << QLatin1Char('e') + QString(1920, QChar(0x0301)) << false;
    }
    void taskLabelLimits()
    {
        QFETCH(QString, label);
        QFETCH(bool, within);
        QCOMPARE(PomoManager::isWithinTaskLabelLimits(label), within);
    }

    void normalisedTaskLabel_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<QString>("expected");

        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        const QString flag = QStringLiteral("\U0001F1F3\U0001F1F1");
        QTest::newRow("nothing") << QString() << true << QString();
        QTest::newRow("only white space") << QStringLiteral(" \t\n\u00A0\u2003\r\n ") << true << QString();
        QTest::newRow("trimmed at both ends") << QStringLiteral("  Write\n") << false << QStringLiteral("Write");
        QTest::newRow("inner line breaks kept")
            << QStringLiteral("Write\nthe report") << false << QStringLiteral("Write\nthe report");
        QTest::newRow("120 characters kept")
            << QString(120, QLatin1Char('a')) << false << QString(120, QLatin1Char('a'));
        QTest::newRow("130 characters cut to 120")
            << QString(130, QLatin1Char('b')) << false << QString(120, QLatin1Char('b'));
        // Trimming comes before cutting. The 124 characters are cut after 118 letters and two
        // spaces, and those spaces stay although they now end the label.
        QTest::newRow("cut is not trimmed again") << QString(118, QLatin1Char('c')) + QStringLiteral("  tail") << false
                                                  << QString(118, QLatin1Char('c')) + QStringLiteral("  ");
        QTest::newRow("an emoji sequence counts as one character")
            << family.repeated(121) << false << family.repeated(120);
        // A flag is a pair of regional indicators, so the cut has to fall between pairs. Splitting
        // one would leave a lone indicator at the end.
        QTest::newRow("a flag counts as one character") << flag.repeated(122) << false << flag.repeated(120);
        // 119 letters and the marked "e" make 120 characters, so only "x" goes. The result is 122
        // units long, which shows that the cut counts characters.
        QTest::newRow("combining marks stay with their letter")
            << QString(119, QLatin1Char('d')) + QStringLiteral("e\u0301\u0302x") << false
            << QString(119, QLatin1Char('d')) + QStringLiteral("e\u0301\u0302");
        // A kiss of two people with their skin tones: 15 UTF-16 units.
        const QString kiss =
            QStringLiteral("\U0001F469\U0001F3FB\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468\U0001F3FC");
        // 120 * 15 = 1,800 units, so even these long sequences reach the limit on characters
        // before the one on units.
        QTest::newRow("120 of the longest emoji sequences are kept")
            << kiss.repeated(121) << false << kiss.repeated(120);
        // The marked "e" would bring the label to 100 + 1,901 = 2,001 units. It is dropped whole,
        // not shortened, because something remains before it.
        QTest::newRow("a character past 1,920 units ends the label before it") << QString(100, QLatin1Char('f'))
                + QLatin1Char('e') + QString(1900, QChar(0x0301)) << false << QString(100, QLatin1Char('f'));
        // Dropping the character whole would leave an empty label here, so this one case cuts
        // inside it, at 1 + 1,919 = 1,920 units.
        QTest::newRow("a first character longer than 1,920 units is cut within it") << QLatin1Char('e')
                + QString(3000, QChar(0x0301)) << false << QLatin1Char('e') + QString(1919, QChar(0x0301));
        // "e" and 1,918 marks are 1,919 units, and the next code point takes two. Cutting at 1,920
        // would keep half of it, so the label ends one unit short of the limit.
        QTest::newRow("the cut splits no surrogate pair")
            << QLatin1Char('e') + QString(1918, QChar(0x0301)) + QStringLiteral("\U000E0061\U000E0061") << false
            << QLatin1Char('e') + QString(1918, QChar(0x0301));
    }

    void normalisedTaskLabel()
    {
        QFETCH(QString, label);
        QFETCH(bool, absent);
        QFETCH(QString, expected);

        // A null QString stands for no label at all. The white space row passes a real string and
        // must still come back as absent.
        const auto result = PomoManager::normalisedTaskLabel(label.isNull() ? std::nullopt : std::optional(label));
        QCOMPARE(result.has_value(), !absent);
        if (!absent) {
            QCOMPARE(*result, expected);
            // Ties the two functions together: what normalising returns has to pass the check that
            // lets a restored label stay unchanged.
            QVERIFY(PomoManager::isWithinTaskLabelLimits(*result));
        }
    }
};

QTEST_GUILESS_MAIN(PomoManagerTest)
#include "tst_PomoManager.moc"
