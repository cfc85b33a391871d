#include "Platform/Scheduling.h"

#include "Platform/ContinuousTimer.h"

#include <QCoreApplication>
#include <QPointer>

#include <map>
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

// What must still run when the application object goes: resumptions posted and not run
// yet, and the exit actions of work under way. Main thread only.
struct ExitWork {
    std::map<quint64, std::function<void()>> resumptions;
    std::map<quint64, std::function<void()>> exitActions;
    quint64 nextId = 0;
    bool exiting = false;
    QPointer<QCoreApplication> drainedFor;
};

ExitWork &exitWork()
{
    static ExitWork work;
    return work;
}

// Called first thing in the application object's destructor, while it still exists.
void drainAtExit()
{
    ExitWork &work = exitWork();
    work.exiting = true;
    // Work that ends here resumes what awaits it, and that may post or end more: rounds
    // until nothing is left, bounded should something keep starting work again.
    for (int round = 0; round < 1000 && (!work.exitActions.empty() || !work.resumptions.empty()); ++round) {
        for (auto &[id, action] : std::exchange(work.exitActions, {}))
            action();
        for (auto &[id, action] : std::exchange(work.resumptions, {}))
            action();
    }
    work.exiting = false;
}

// Has the application object's destruction drain the exit work; once per application object.
void drainAtExitOf(QCoreApplication *app)
{
    ExitWork &work = exitWork();
    if (work.drainedFor == app)
        return;
    work.drainedFor = app;
    qAddPostRoutine(drainAtExit);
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

void Scheduling::resumeLater(std::function<void()> action)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    drainAtExitOf(app);
    ExitWork &work = exitWork();
    const quint64 id = ++work.nextId;
    work.resumptions.emplace(id, std::move(action));
    QMetaObject::invokeMethod(
        app,
        [id] {
            const auto node = exitWork().resumptions.extract(id);
            if (!node.empty())
                node.mapped()();
        },
        Qt::QueuedConnection);
}

Cancel Scheduling::atExit(std::function<void()> action)
{
    ExitWork &work = exitWork();
    if (work.exiting) {
        action();
        return [] {};
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return [] {};
    drainAtExitOf(app);
    const quint64 id = ++work.nextId;
    work.exitActions.emplace(id, std::move(action));
    return [id] { exitWork().exitActions.erase(id); };
}
