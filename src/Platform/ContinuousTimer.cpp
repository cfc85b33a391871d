#include "Platform/ContinuousTimer.h"

#include "Logging/Logger.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/timerfd.h>
#include <unistd.h>

using namespace std::chrono;

namespace {

// An all-zero it_value disarms a timerfd, so "now" is expressed as the shortest wait.
constexpr nanoseconds kShortestWait{1};

timespec toTimespec(nanoseconds value)
{
    const auto secs = duration_cast<seconds>(value);
    timespec ts{};
    ts.tv_sec = time_t(secs.count());
    ts.tv_nsec = long((value - secs).count());
    return ts;
}

} // namespace

ContinuousTimer::ContinuousTimer(QObject *parent)
    : QObject(parent)
{
    if (openDescriptor())
        return;
    // Waiting on the monotonic clock is wrong across a suspend but still far better
    // than a timer that never fires.
    const int error = errno;
    Logger::shared().error(QStringLiteral("app"),
                           {"Continuous timer unavailable, falling back to monotonic: ",
                            pub(QString::fromLocal8Bit(std::strerror(error)))});
    m_fallback = new QTimer(this);
    m_fallback->setTimerType(Qt::PreciseTimer);
    m_fallback->setSingleShot(true);
    connect(m_fallback, &QTimer::timeout, this, &ContinuousTimer::onFallbackTimeout);
}

bool ContinuousTimer::openDescriptor()
{
    m_fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ContinuousTimer::onReadable);
    return true;
}

ContinuousTimer::~ContinuousTimer()
{
    // The notifier must stop watching before the descriptor is gone.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void ContinuousTimer::setRepeating(bool repeating)
{
    if (m_repeating == repeating)
        return;
    m_repeating = repeating;
}

void ContinuousTimer::setInterval(nanoseconds interval)
{
    m_interval = std::max(interval, kShortestWait);
}

void ContinuousTimer::start(nanoseconds delay)
{
    setInterval(delay);
    arm(m_interval, false);
}

void ContinuousTimer::start()
{
    arm(std::max(m_interval, kShortestWait), false);
}

void ContinuousTimer::startAt(ContinuousInstant deadline)
{
    if (m_interval <= nanoseconds::zero())
        m_interval = kShortestWait;
    arm(std::max(deadline.time_since_epoch(), kShortestWait), true);
}

void ContinuousTimer::arm(nanoseconds firstExpiry, bool absolute)
{
    m_active = true;
    // A timer that lives long (one that many callers share) must not stay on the wrong
    // clock for good because descriptors ran out once: each arming tries again.
    if (m_fallback && openDescriptor()) {
        Logger::shared().info(QStringLiteral("app"), {"Continuous timer available again"});
        m_fallback->stop();
        // Possibly inside the fallback's own timeout().
        m_fallback->disconnect(this);
        m_fallback->deleteLater();
        m_fallback = nullptr;
    }
    if (m_fallback) {
        nanoseconds delay = firstExpiry;
        if (absolute)
            delay = firstExpiry - ContinuousClock::now().time_since_epoch();
        m_fallback->start(std::max(ceil<milliseconds>(delay), 0ms));
        return;
    }
    itimerspec spec{};
    spec.it_value = toTimespec(firstExpiry);
    if (m_repeating)
        spec.it_interval = toTimespec(m_interval);
    // Re-arming resets the expiry count, so a stale expiry of the previous arming
    // cannot fire the new one early.
    timerfd_settime(m_fd, absolute ? TFD_TIMER_ABSTIME : 0, &spec, nullptr);
}

void ContinuousTimer::stop()
{
    m_active = false;
    if (m_fallback) {
        m_fallback->stop();
        return;
    }
    const itimerspec disarm{};
    timerfd_settime(m_fd, 0, &disarm, nullptr);
}

void ContinuousTimer::onReadable()
{
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(m_fd, &expirations, sizeof expirations);
    // Nothing to read: the timer was stopped or re-armed after the notifier saw it.
    if (got != ssize_t(sizeof expirations) || expirations == 0 || !m_active)
        return;
    if (!m_repeating)
        m_active = false;
    emit timeout();
}

void ContinuousTimer::onFallbackTimeout()
{
    if (!m_active)
        return;
    if (m_repeating)
        m_fallback->start(std::max(ceil<milliseconds>(m_interval), 1ms));
    else
        m_active = false;
    emit timeout();
}
