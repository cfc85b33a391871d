#include "Platform/AppError.h"
#include "Platform/Captured.h"

#include "support/TaskProbe.h"

#include <QTest>

#include <coroutine>
#include <memory>

namespace {

// Resumes its waiter synchronously inside fire(), so a test sees what runs in that same step.
struct Gate {
    struct Awaiter {
        Gate *gate;
        bool await_ready() const { return gate->open; }
        void await_suspend(std::coroutine_handle<> waiting) { gate->waiting = waiting; }
        void await_resume() const { }
    };
    Awaiter operator co_await() { return Awaiter{this}; }
    void fire()
    {
        open = true;
        if (waiting)
            std::exchange(waiting, nullptr).resume();
    }
    bool open = false;
    std::coroutine_handle<> waiting;
};

QCoro::Task<std::unique_ptr<int>> produce(Gate *gate, bool fails)
{
    co_await *gate;
    if (fails)
        throw AppError(QStringLiteral("Sample"), 7);
    co_return std::make_unique<int>(42);
}

QCoro::Task<> finish(Gate *gate, bool fails)
{
    co_await *gate;
    if (fails)
        throw AppError(QStringLiteral("Sample"), 8);
}

struct Seen {
    bool done = false;
    bool failed = false;
    int value = 0;
    int code = 0;
};

int codeOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError &appError) {
        return appError.code();
    } catch (...) {
        return -1;
    }
}

QCoro::Task<> capture(Gate *gate, bool fails, Seen *seen)
{
    auto produced = co_await captured(produce(gate, fails));
    seen->done = true;
    seen->failed = produced.failed();
    if (produced.failed()) {
        seen->code = codeOf(produced.error());
        co_return;
    }
    std::unique_ptr<int> value = std::move(produced).value();
    seen->value = *value;
}

QCoro::Task<> captureVoid(Gate *gate, bool fails, Seen *seen)
{
    const auto finished = co_await captured(finish(gate, fails));
    seen->done = true;
    seen->failed = finished.failed();
    seen->code = finished.error() ? codeOf(finished.error()) : 0;
}

// Starts a capturing coroutine behind a gate that is open already or opens afterwards, and
// checks that the coroutine ended by itself, in the step that opened the gate.
template <typename Start>
void runBehindGate(bool suspends, const Seen *seen, Start start)
{
    Gate gate;
    gate.open = !suspends;
    auto probe = TaskProbe<>::start(start(&gate));
    QCOMPARE(seen->done, !suspends);
    if (suspends)
        gate.fire();
    QVERIFY(seen->done);
    QVERIFY(probe.succeeded());
}

} // namespace

class TestCaptured : public QObject {
    Q_OBJECT

private slots:
    void aTaskEndsInItsValueOrItsOwnFailure_data()
    {
        QTest::addColumn<bool>("suspends");
        QTest::addColumn<bool>("fails");
        QTest::newRow("ready value") << false << false;
        QTest::newRow("ready failure") << false << true;
        QTest::newRow("suspended value") << true << false;
        QTest::newRow("suspended failure") << true << true;
    }

    // The awaiter goes on in the step that ends the task, as a try around the co_await
    // would, not a turn later; a failure arrives as thrown, and nothing is thrown to it.
    void aTaskEndsInItsValueOrItsOwnFailure()
    {
        QFETCH(bool, suspends);
        QFETCH(bool, fails);
        Seen seen;
        runBehindGate(suspends, &seen, [&](Gate *gate) { return capture(gate, fails, &seen); });
        QCOMPARE(seen.failed, fails);
        QCOMPARE(seen.value, fails ? 0 : 42);
        QCOMPARE(seen.code, fails ? 7 : 0);

        Seen seenVoid;
        runBehindGate(suspends, &seenVoid, [&](Gate *gate) { return captureVoid(gate, fails, &seenVoid); });
        QCOMPARE(seenVoid.failed, fails);
        QCOMPARE(seenVoid.code, fails ? 8 : 0);
    }

    void aFailureIsRethrownAsItWasThrown()
    {
        const auto failed = Captured<int>::failure(std::make_exception_ptr(AppError(QStringLiteral("Sample"), 9)));
        try {
            failed.rethrowFailure();
            QFAIL("a failure was not rethrown");
        } catch (const AppError &error) {
            QCOMPARE(error.domain(), QStringLiteral("Sample"));
            QCOMPARE(error.code(), 9);
        }
        const auto succeeded = Captured<>::succeeded({});
        succeeded.rethrowFailure();
        QVERIFY(!succeeded.error());
    }
};

QTEST_GUILESS_MAIN(TestCaptured)
#include "tst_Captured.moc"
