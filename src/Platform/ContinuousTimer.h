#pragma once

#include "Platform/ContinuousClock.h"

#include <QObject>

#include <chrono>
#include <memory>

class QSocketNotifier;
class QTimer;

// A main-thread timer on the continuous clock (CLOCK_BOOTTIME), so a deadline keeps
// running while the machine sleeps and fires on wake if it passed meanwhile; QTimer's
// monotonic clock would add the time spent asleep to every wait. One-shot unless made
// repeating. A repeating timer that falls behind (a long suspend, a busy main thread)
// fires once for all the periods it missed: measure elapsed time from a stored start
// point, never by counting firings.
//
// timeout() is always emitted from the event loop, never from inside start(). A handler
// that is done with the timer releases it with deleteLater(), not delete. Choose
// setRepeating() before starting.
class ContinuousTimer : public QObject {
    Q_OBJECT
public:
    explicit ContinuousTimer(QObject *parent = nullptr);
    ~ContinuousTimer() override;

    // Repeating timers fire every interval() after the first expiry. Off by default.
    void setRepeating(bool repeating);

    // The period of a repeating timer and the delay start() without an argument uses.
    // Sub-millisecond values are kept; zero or less is taken as the shortest wait.
    void setInterval(std::chrono::nanoseconds interval);
    std::chrono::nanoseconds interval() const { return m_interval; }

    // (Re)starts the timer: first expiry after `delay`, which also becomes the interval.
    void start(std::chrono::nanoseconds delay);
    void start();
    // (Re)starts the timer to expire at an instant of the continuous clock; an instant
    // already past fires on the next turn of the event loop.
    void startAt(ContinuousInstant deadline);
    void stop();
    bool isActive() const { return m_active; }

    // True when the continuous clock could not be used and the timer runs on QTimer
    // (which stops counting in suspend). Only ever seen when the process ran out of fds;
    // the next start once one is free puts the timer back on the continuous clock.
    bool isDegraded() const { return m_fd < 0; }

signals:
    void timeout();

private:
    bool openDescriptor();
    void arm(std::chrono::nanoseconds firstExpiry, bool absolute);
    void onReadable();
    void onFallbackTimeout();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_fallback = nullptr;
    bool m_repeating = false;
    bool m_active = false;
    std::chrono::nanoseconds m_interval{0};
};
