#include "Platform/Scheduling.h"

#include "Platform/ContinuousTimer.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>

namespace {

struct ScheduledTimer {
    QPointer<ContinuousTimer> timer;
    std::function<void()> action;
    bool finished = false;

    void release()
    {
        finished = true;
        action = nullptr;
        if (timer) {
            timer->stop();
            // Possibly inside the timer's own timeout(): never delete it from there.
            timer->deleteLater();
            timer = nullptr;
        }
    }
};

Cancel schedule(std::chrono::milliseconds delay, std::function<void()> action, bool repeating)
{
    auto entry = std::make_shared<ScheduledTimer>();
    // Parented to the application so timers still pending at exit are reclaimed.
    auto *timer = new ContinuousTimer(QCoreApplication::instance());
    timer->setRepeating(repeating);
    entry->timer = timer;
    entry->action = std::move(action);

    // Both the timer and the cancel closure hold the entry: a caller that ignores the
    // cancel closure still gets its action run.
    QObject::connect(timer, &ContinuousTimer::timeout, timer, [entry, repeating] {
        if (entry->finished)
            return;
        if (repeating) {
            // A copy: the action may cancel itself, which drops the stored one.
            const auto action = entry->action;
            action();
            return;
        }
        auto action = std::move(entry->action);
        entry->release();
        action();
    });
    timer->start(delay);

    return [entry] {
        if (!entry->finished)
            entry->release();
    };
}

} // namespace

Scheduler Scheduling::continuous()
{
    return [](std::chrono::milliseconds delay, std::function<void()> action) {
        return schedule(delay, std::move(action), false);
    };
}

Scheduler Scheduling::continuousRepeating()
{
    return [](std::chrono::milliseconds delay, std::function<void()> action) {
        return schedule(delay, std::move(action), true);
    };
}

void Scheduling::post(std::function<void()> action)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(action), Qt::QueuedConnection);
}
