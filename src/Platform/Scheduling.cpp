#include "Platform/Scheduling.h"

#include "Platform/ContinuousTimer.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

using std::chrono::nanoseconds;

struct ScheduledCall;
using CallQueue = std::multimap<ContinuousInstant, std::shared_ptr<ScheduledCall>>;

struct ScheduledCall {
    std::function<void()> action;
    nanoseconds period{0}; // zero for a one-shot call
    CallQueue::iterator place;
    bool queued = false;
    bool finished = false;
};

// Every scheduled call waits on one timer of the continuous clock, armed for the earliest
// deadline: a timer of its own each would cost a descriptor per call, and a burst of calls
// (a flood of messages that each start a time-out) would exhaust the process's descriptors,
// leaving it unable to open a file or a socket. Main thread only.
class ScheduledCalls : public QObject {
public:
    explicit ScheduledCalls(QObject *parent)
        : QObject(parent)
        , m_timer(new ContinuousTimer(this))
    {
        connect(m_timer, &ContinuousTimer::timeout, this, &ScheduledCalls::runDue);
    }

    ~ScheduledCalls() override
    {
        // The actions' captures may cancel other calls as they go: none is in the queue then.
        CallQueue pending = std::exchange(m_queue, {});
        for (auto &[deadline, call] : pending) {
            call->queued = false;
            call->finished = true;
        }
    }

    // Where the calls of the application object wait; made again for a later one.
    static ScheduledCalls *shared()
    {
        static QPointer<ScheduledCalls> calls;
        QCoreApplication *app = QCoreApplication::instance();
        if (!calls || calls->parent() != app)
            calls = new ScheduledCalls(app);
        return calls;
    }

    void add(const std::shared_ptr<ScheduledCall> &call, ContinuousInstant deadline)
    {
        call->place = m_queue.emplace(deadline, call);
        call->queued = true;
        // Arming a timer on the monotonic fallback also tries the continuous clock again.
        if (call->place == m_queue.begin() || m_timer->isDegraded())
            armEarliest();
    }

    void remove(ScheduledCall &call)
    {
        if (!call.queued)
            return;
        const bool wasEarliest = call.place == m_queue.begin();
        m_queue.erase(call.place);
        call.queued = false;
        if (wasEarliest)
            armEarliest();
    }

private:
    void armEarliest()
    {
        if (m_queue.empty())
            m_timer->stop();
        else
            m_timer->startAt(m_queue.begin()->first);
    }

    void runDue()
    {
        // Calls that come due while these run wait for the next turn of the event loop, as
        // a call never runs inside the code that scheduled it.
        const ContinuousInstant now = ContinuousClock::now();
        std::vector<std::shared_ptr<ScheduledCall>> due;
        while (!m_queue.empty() && m_queue.begin()->first <= now) {
            auto node = m_queue.extract(m_queue.begin());
            std::shared_ptr<ScheduledCall> call = std::move(node.mapped());
            call->queued = false;
            if (call->period > nanoseconds::zero()) {
                // Periods missed while the machine slept or this thread was busy run once.
                const auto missed = (now - node.key()) / call->period;
                add(call, node.key() + (missed + 1) * call->period);
            }
            due.push_back(std::move(call));
        }
        armEarliest();
        for (const auto &call : due) {
            // Cancelled by an action that ran before it.
            if (call->finished)
                continue;
            if (call->period > nanoseconds::zero()) {
                // A copy: the action may cancel itself, which drops the stored one.
                const auto action = call->action;
                action();
            } else {
                call->finished = true;
                const auto action = std::move(call->action);
                action();
            }
        }
    }

    ContinuousTimer *m_timer;
    CallQueue m_queue;
};

Cancel schedule(std::chrono::milliseconds delay, std::function<void()> action, bool repeating)
{
    auto call = std::make_shared<ScheduledCall>();
    call->action = std::move(action);
    const nanoseconds wait = std::max<nanoseconds>(delay, nanoseconds(1));
    if (repeating)
        call->period = wait;
    QPointer<ScheduledCalls> calls = ScheduledCalls::shared();
    calls->add(call, ContinuousClock::now() + wait);

    // The queue holds the call until it runs: a caller that ignores the cancel closure
    // still gets its action run.
    return [call, calls] {
        if (call->finished)
            return;
        call->finished = true;
        call->action = nullptr;
        if (calls)
            calls->remove(*call);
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
