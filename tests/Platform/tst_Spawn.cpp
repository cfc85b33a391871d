/*
 * Tests how coroutines handed to spawn() end when nobody awaits them: a failure becomes one error
 * line, a cancellation a debug line, and a lambda's captures last until its coroutine is done.
 * Most of the coroutines wait on a Completion gate, so the test decides when they go on. init()
 * routes the shared Logger's hooks into members of the test object, and cleanup() detaches them.
 */
#include "Logging/Logger.h"
#include "Platform/AppError.h"
#include "Platform/CancelledError.h"
#include "Platform/Completion.h"
#include "Platform/Spawn.h"

#include <QTest>

namespace {

struct Line {
    Logger::LogLevel level;
    QString component;
    QString text;
};

// The gate is taken by value, yet complete() on the test's own gate resumes this coroutine: copies
// share one state.
QCoro::Task<> work(Completion<> gate, bool *finished, bool fail)
{
    co_await gate.wait();
    if (fail)
        throw AppError("PhoenixError", 3, "secret detail");
    *finished = true;
}

QCoro::Task<> cancelledWork(Completion<> gate)
{
    co_await gate.wait();
    throw CancelledError();
}

QCoro::Task<int> failsAtOnce()
{
    throw AppError("SignInError", 4);
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // the call itself, before spawn() was entered, instead of being held in the task.
    co_return 0;
}

} // namespace

class TestSpawn : public QObject {
    Q_OBJECT

private:
    std::vector<Line> m_lines;
    int m_errorHookCalls = 0;

private slots:
    void init()
    {
        // Qt Test runs all test functions on one object, so lines and counts would carry over from
        // the test before.
        m_lines.clear();
        m_errorHookCalls = 0;
        Logger::shared().systemSink = [this](Logger::LogLevel level, const QString &component, const QString &text) {
            m_lines.push_back({level, component, text});
        };
        Logger::shared().onError = [this](const QString &, const QString &) { ++m_errorHookCalls; };
    }

    void cleanup()
    {
        Logger::shared().systemSink = nullptr;
        Logger::shared().onError = nullptr;
        Logger::shared().configure(false);
    }

    void droppedTaskStillRunsToItsEnd()
    {
        // The library behaviour the rest of the application relies on.
        Completion<> gate;
        bool finished = false;
        {
            // The task object is destroyed here while its coroutine is still suspended at the
            // gate.
            auto task = work(gate, &finished, false);
        }
        gate.complete();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 2000);
    }

    void failureOfADetachedTaskIsLoggedNotThrown()
    {
        Completion<> gate;
        bool finished = false;
        spawn("sync", work(gate, &finished, true));
        gate.complete();
        QTRY_COMPARE_WITH_TIMEOUT(m_errorHookCalls, 1, 2000);
        QCOMPARE(m_lines.size(), std::size_t(1));
        QCOMPARE(m_lines[0].level, Logger::LogLevel::Error);
        QCOMPARE(m_lines[0].component, QStringLiteral("app"));
        // Only the error's domain and code appear; the "secret detail" given to AppError must stay
        // out of the log.
        QCOMPARE(m_lines[0].text, QStringLiteral("Task sync failed: PhoenixError code 3"));
        QVERIFY(!finished);
    }

    void failureBeforeTheFirstSuspensionIsLoggedToo()
    {
        spawn("sign-in", failsAtOnce());
        // Checked without waiting, as the failure is logged before spawn() returns.
        QCOMPARE(m_errorHookCalls, 1);
        QCOMPARE(m_lines.at(0).text, QStringLiteral("Task sign-in failed: SignInError code 4"));
    }

    void cancellationIsNotAnError()
    {
        Logger::shared().configure(true);
        // Drops anything logged by switching debug mode on, so that the count below covers the
        // spawned task alone.
        m_lines.clear();
        Completion<> gate;
        spawn("retry", cancelledWork(gate));
        gate.complete();
        QTRY_COMPARE_WITH_TIMEOUT(m_lines.size(), std::size_t(1), 2000);
        QCOMPARE(m_lines[0].level, Logger::LogLevel::Debug);
        QCOMPARE(m_lines[0].text, QStringLiteral("Task retry cancelled"));
        QCOMPARE(m_errorHookCalls, 0);
    }

    void factoryCapturesLiveUntilTheEnd()
    {
        Completion<> gate;
        auto marker = std::make_shared<int>(3);
        std::weak_ptr<int> watch = marker;
        int seen = 0;
        // A coroutine lambda's captures live in the closure object, not in the coroutine frame.
        // spawn() must keep the closure until the end, or gate and marker would dangle after the
        // suspension. Moving marker in leaves the closure as its only owner, so watch shows when
        // the closure is freed.
        spawn("capture", [gate, marker = std::move(marker), &seen]() -> QCoro::Task<> {
            co_await gate.wait();
            seen = *marker;
        });
        QVERIFY(!watch.expired());
        gate.complete();
        QTRY_COMPARE_WITH_TIMEOUT(seen, 3, 2000);
        QVERIFY(watch.expired());
        QVERIFY(m_lines.empty());
    }
};

QTEST_GUILESS_MAIN(TestSpawn)
#include "tst_Spawn.moc"
