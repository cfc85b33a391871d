#pragma once

#include "support/VirtualClock.h"

#include <QDateTime>
#include <QTimeZone>

#include <chrono>
#include <functional>

// A wall clock that moves with a VirtualClock: the wall time at the start plus the
// virtual time passed since, shifted by `shift` to play a wall clock set forward or back.
class VirtualWallClock {
public:
    explicit VirtualWallClock(const VirtualClock &clock,
                              QDateTime start = QDateTime(QDate(2026, 3, 10), QTime(9, 0), QTimeZone::utc()))
        : m_clock(clock)
        , m_clockStart(clock.now())
        , m_start(std::move(start))
    {
    }

    QDateTime now() const
    {
        const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now() - m_clockStart);
        return m_start.addMSecs(passed.count() + shift.count());
    }
    std::function<QDateTime()> function() const
    {
        return [this] { return now(); };
    }

    std::chrono::milliseconds shift{0};

private:
    const VirtualClock &m_clock;
    ContinuousInstant m_clockStart;
    QDateTime m_start;
};
