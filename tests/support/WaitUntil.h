#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <chrono>

// How long a test waits for what it expects before it fails. A passing test never waits it
// out, so it is set for the worst machine the tests run on: on a loaded two-core machine a
// test process can go without its core for several seconds at a time.
inline constexpr std::chrono::milliseconds kWaitLimit = std::chrono::seconds(30);

// Runs the event loop until `done` holds or `timeout` passes; answers whether it holds.
// Unlike QTest::qWaitFor, which sleeps 10 ms between rounds, it wakes for every event, so
// traffic that takes many rounds (a large message in many socket reads) is not slowed.
template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds timeout = kWaitLimit)
{
    const QDeadlineTimer deadline(timeout);
    // Wakes the loop now and then, so the deadline is seen even when nothing happens.
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}
