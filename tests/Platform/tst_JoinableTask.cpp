/*
 * Checks a coroutine run that any number of others can join: it executes once, and its value or
 * exception goes to each joiner. Producers stop at a gate that the test opens, so joiners can be
 * lined up before the run ends or added after it. Joining coroutines write their outcome into
 * records owned by the test. Joiners that had to wait are resumed by the event loop, while joining
 * a finished or empty task completes on the spot.
 */
#include "Platform/AppError.h"
#include "Platform/CancelledError.h"
#include "Platform/Completion.h"
#include "Platform/JoinableTask.h"

#include <QStringList>
#include <QTest>

namespace {

// Outcome of one joiner. The error keeps just the domain of the exception and stays empty on
// success.
struct Joined {
    bool done = false;
    int value = 0;
    QString error;
};

// Counts the run before its first suspension, so a second execution would show in the counter even
// if it never got past the gate.
QCoro::Task<int> produce(Completion<int> gate, int *runs)
{
    ++*runs;
    const int value = co_await gate.wait();
    co_return value * 2;
}

// The task handle is taken by value, so the coroutine holds its own while suspended. The pointers
// must stay valid until done is set.
QCoro::Task<> join(JoinableTask<int> task, Joined *into, QStringList *order, QString name)
{
    try {
        const int value = co_await task.join();
        into->value = value;
    } catch (const AppError &e) {
        into->error = e.domain();
    }
    into->done = true;
    if (order)
        *order << name;
}

QCoro::Task<> joinVoid(JoinableTask<> task, Joined *into)
{
    try {
        co_await task.join();
    } catch (const AppError &e) {
        into->error = e.domain();
    }
    into->done = true;
}

// Fails only after the gate opens, which lets the joiners start waiting before there is an
// exception to deliver.
QCoro::Task<> failAfter(Completion<> gate)
{
    co_await gate.wait();
    throw AppError("SessionError", 2);
}

// Resumes its waiter synchronously inside fire().
struct DirectTrigger {
    // Never ready, so the coroutine always suspends and leaves its handle in the trigger.
    struct Awaiter {
        DirectTrigger *trigger;
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> h) { trigger->waiting = h; }
        void await_resume() const { }
    };
    // Room for one waiter; a second one would overwrite the first.
    std::coroutine_handle<> waiting;
    Awaiter wait() { return {this}; }
    // Clears the stored handle before resuming, so a coroutine that waits again during the
    // resumption can store a new one. Needs a waiting coroutine, since resuming a null handle is
    // undefined.
    void fire() { std::exchange(waiting, nullptr).resume(); }
};

QCoro::Task<int> produceOnTrigger(DirectTrigger *trigger)
{
    co_await trigger->wait();
    co_return 7;
}

} // namespace

class TestJoinableTask : public QObject {
    Q_OBJECT

private slots:
    void threeJoinersShareOneRun()
    {
        Completion<int> gate;
        int runs = 0;
        // The producer has already run up to the gate when the task is constructed, hence it
        // counts as running.
        JoinableTask<int> task(produce(gate, &runs));
        QVERIFY(task.isRunning());

        QStringList order;
        Joined a, b, c;
        auto ta = join(task, &a, &order, "a");
        auto tb = join(task, &b, &order, "b");
        auto tc = join(task, &c, &order, "c");

        // The producer doubles the 21, so each joiner has to see 42, from a single run.
        gate.complete(21);
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 2000);
        QCOMPARE(order, (QStringList{"a", "b", "c"}));
        QCOMPARE(runs, 1);
        for (const Joined *j : {&a, &b, &c})
            QCOMPARE(j->value, 42);
        QVERIFY(task.isFinished());
        QVERIFY(!task.isRunning());
    }

    void exceptionReachesEveryJoiner()
    {
        Completion<> gate;
        // The factory captures the gate by value, and that copy shares its state with the local
        // one: completing the local gate lets the run go on.
        const auto task = JoinableTask<>::start([gate] { return failAfter(gate); });
        Joined a, b, c;
        auto ta = joinVoid(task, &a);
        auto tb = joinVoid(task, &b);
        auto tc = joinVoid(task, &c);
        gate.complete();
        QTRY_VERIFY_WITH_TIMEOUT(a.done && b.done && c.done, 2000);
        for (const Joined *j : {&a, &b, &c})
            QCOMPARE(j->error, QStringLiteral("SessionError"));
    }

    void joiningAFinishedTaskReturnsAtOnce()
    {
        Completion<int> gate;
        int runs = 0;
        JoinableTask<int> task(produce(gate, &runs));
        gate.complete(4);
        // Only once the run has ended is the next join a late one. It gets the stored result, 4
        // doubled to 8, without running the producer again.
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 2000);

        Joined late;
        auto t = join(task, &late, nullptr, {});
        QVERIFY(late.done); // no suspension, no event-loop turn
        QCOMPARE(late.value, 8);
        QCOMPARE(runs, 1);
    }

    void joinersAreNotResumedInsideTheFinishingCode()
    {
        // The producer is resumed synchronously by the test, as a socket callback would;
        // it finishes inside fire(), but its joiner must wait for the event loop.
        DirectTrigger trigger;
        JoinableTask<int> task(produceOnTrigger(&trigger));
        Joined a;
        auto ta = join(task, &a, nullptr, {});
        trigger.fire();
        QVERIFY(task.isFinished());
        QVERIFY(!a.done);
        QTRY_VERIFY_WITH_TIMEOUT(a.done, 2000);
        QCOMPARE(a.value, 7);
    }

    void factoryLambdaStaysAliveForTheWholeRun()
    {
        Completion<int> gate;
        auto marker = std::make_shared<int>(5);
        // Once marker is moved into the factory, the weak pointer shows whether the factory's
        // capture is still alive.
        std::weak_ptr<int> watch = marker;
        // Captures of a coroutine lambda live in the lambda object, not in the coroutine frame. If
        // the task dropped the factory at the first suspension, reading marker after the gate
        // would touch freed memory.
        auto task = JoinableTask<int>::start([gate, marker = std::move(marker)]() -> QCoro::Task<int> {
            const int factor = co_await gate.wait();
            co_return *marker *factor;
        });
        QVERIFY(!watch.expired());
        gate.complete(3);
        Joined j;
        auto t = join(task, &j, nullptr, {});
        QTRY_VERIFY_WITH_TIMEOUT(j.done, 2000);
        // The captured 5 times the 3 from the gate.
        QCOMPARE(j.value, 15);
        QVERIFY(watch.expired()); // released once the run ended
    }

    void runsToItsEndWithoutAnyHandle()
    {
        Completion<int> gate;
        int runs = 0;
        (void)JoinableTask<int>(produce(gate, &runs));
        // The temporary handle is already gone here, while the run is still suspended at the gate.
        gate.complete(1);
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
    }

    void joiningAnEmptyTaskThrowsCancelled()
    {
        JoinableTask<int> empty;
        QVERIFY(!empty.isValid());
        QVERIFY(!empty.isRunning());
        Joined j;
        auto t = join(empty, &j, nullptr, {});
        // With no run to wait for, join() throws without suspending, so the outcome is there as
        // soon as the call returns.
        QVERIFY(j.done);
        QCOMPARE(j.error, QStringLiteral("CancelledError"));
    }
};

QTEST_GUILESS_MAIN(TestJoinableTask)
#include "tst_JoinableTask.moc"
