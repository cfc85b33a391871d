/*
 * Checks a one-shot result that several coroutines can wait for: it is settled once, by a value or
 * an error, and hands that outcome to those waiting. Small helper coroutines do the waiting and
 * write what they got into a record owned by the test, which the test body then inspects. Waiters
 * without a timeout are resumed through the Qt event loop, so those tests poll with QTRY macros.
 * Waiters with a timeout run on a virtual clock and move when the test advances it, so their
 * deadlines are exact to the millisecond.
 */
#include "Platform/AppError.h"
#include "Platform/CancelledError.h"
#include "Platform/Completion.h"
#include "support/VirtualClock.h"

#include <QStringList>
#include <QTest>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Filled in by a waiting coroutine. done is set on both paths, so a finished wait with an empty
// error means a value arrived, and a value still at 0 means none was stored.
struct Received {
    bool done = false;
    int value = 0;
    QString error; // "domain code N" of a failure
};

// An exception_ptr can only be looked into by throwing it again, so error must not be null.
// AppError("Timeout", 7) becomes "Timeout code 7".
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.domain() + QStringLiteral(" code ") + QString::number(e.code());
    } catch (...) {
        return QStringLiteral("other");
    }
}

// The completion and the name are taken by value so that they live in the coroutine frame across
// the suspension. The records behind the two pointers are not copied and must outlive the wait.
QCoro::Task<> receive(Completion<int> completion, Received *into, QStringList *order, QString name)
{
    try {
        const int value = co_await completion.wait();
        into->value = value;
    } catch (...) {
        into->error = describe(std::current_exception());
    }
    into->done = true;
    // Appended as the last step, so the list shows the order in which the waiters were resumed.
    // Callers that do not care pass null.
    if (order)
        *order << name;
}

// The caller supplies the error that a timeout delivers, so a test can tell it from a failure of
// the completion itself.
QCoro::Task<> receiveWithin(Completion<int> completion, milliseconds timeout, Scheduler scheduler, Received *into)
{
    try {
        const int value =
            co_await completion.wait(timeout, std::make_exception_ptr(AppError("Timeout", 7)), std::move(scheduler));
        into->value = value;
    } catch (...) {
        into->error = describe(std::current_exception());
    }
    into->done = true;
}

QCoro::Task<> awaitVoid(Completion<> completion, bool *done)
{
    co_await completion.wait();
    *done = true;
}

} // namespace

class TestCompletion : public QObject {
    Q_OBJECT

private slots:
    void waitersGetTheValueInOrderFromTheEventLoop()
    {
        Completion<int> completion;
        QStringList order;
        Received a, b, c;
        auto ta = receive(completion, &a, &order, "a");
        auto tb = receive(completion, &b, &order, "b");
        auto tc = receive(completion, &c, &order, "c");
        // Each coroutine starts running when it is called and has reached its co_await by the time
        // the call returns, so all three are registered here without an event loop turn.
        QCOMPARE(completion.waiterCount(), std::size_t(3));

        QVERIFY(completion.complete(42));
        QVERIFY(completion.isSettled());
        QVERIFY(order.isEmpty()); // nobody runs inside complete()
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 2000);
        QCOMPARE(order, (QStringList{"a", "b", "c"}));
        for (const Received *r : {&a, &b, &c}) {
            QCOMPARE(r->value, 42);
            QVERIFY(r->error.isEmpty());
        }
    }

    void firstSettlementWins()
    {
        Completion<int> completion;
        QVERIFY(completion.complete(1));
        // A later settlement reports false, whether it is a value or an error, and leaves the
        // first value 1 in place.
        QVERIFY(!completion.complete(2));
        QVERIFY(!completion.fail(AppError("Other", 3)));
        Received r;
        auto task = receive(completion, &r, nullptr, {});
        QVERIFY(r.done); // settled: no suspension at all
        QCOMPARE(r.value, 1);
    }

    void failureReachesEveryWaiter()
    {
        Completion<int> completion;
        Received a, b;
        auto ta = receive(completion, &a, nullptr, {});
        auto tb = receive(completion, &b, nullptr, {});
        QVERIFY(completion.fail(AppError("PhoenixError", 5)));
        QTRY_VERIFY_WITH_TIMEOUT(a.done && b.done, 2000);
        QCOMPARE(a.error, QStringLiteral("PhoenixError code 5"));
        QCOMPARE(b.error, QStringLiteral("PhoenixError code 5"));
    }

    void timeoutFailsOnlyThatWaiterAtItsVirtualDeadline()
    {
        VirtualClock clock;
        Completion<int> completion;
        Received timed, patient;
        auto t1 = receiveWithin(completion, 10s, clock.scheduler(), &timed);
        auto t2 = receive(completion, &patient, nullptr, {});

        // Stops one millisecond short of the 10 s deadline. The next step lands exactly on it,
        // which must already count as expired.
        clock.advance(9999ms);
        QVERIFY(!timed.done);
        clock.advance(1ms);
        QVERIFY(timed.done);
        QCOMPARE(timed.error, QStringLiteral("Timeout code 7"));
        // The waiter that timed out has left the list, the patient one is still in it, and the
        // completion itself remains unsettled.
        QCOMPARE(completion.waiterCount(), std::size_t(1));

        // A late result is still delivered to whoever else waits.
        QVERIFY(completion.complete(9));
        QTRY_VERIFY_WITH_TIMEOUT(patient.done, 2000);
        QCOMPARE(patient.value, 9);
        // Still the initial 0: the late 9 did not reach the waiter that had already given up.
        QCOMPARE(timed.value, 0);
    }

    void settlingBeforeTheTimeoutDropsTheTimer()
    {
        VirtualClock clock;
        Completion<int> completion;
        Received r;
        auto task = receiveWithin(completion, 10s, clock.scheduler(), &r);
        // The one pending entry is the timeout of this wait.
        QCOMPARE(clock.pendingCount(), std::size_t(1));
        clock.advance(3s);
        completion.complete(5);
        // Settling removes the timer at once, before the waiter has been resumed.
        QCOMPARE(clock.pendingCount(), std::size_t(0));
        clock.advance(0ns); // delivers the queued resumption
        QVERIFY(r.done);
        QCOMPARE(r.value, 5);
        QVERIFY(r.error.isEmpty());
        // Takes the clock to 63 s, far beyond the 10 s deadline, to show that no timeout error
        // turns up afterwards.
        clock.advance(1min);
        QVERIFY(r.error.isEmpty());
    }

    void voidCompletion()
    {
        Completion<> completion;
        bool done = false;
        auto task = awaitVoid(completion, &done);
        QVERIFY(completion.complete());
        QVERIFY(!completion.complete());
        QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
    }
};

QTEST_GUILESS_MAIN(TestCompletion)
#include "tst_Completion.moc"
