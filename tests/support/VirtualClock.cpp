#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtGlobal>

#include <algorithm>

using namespace std::chrono;

struct VirtualClock::Core {
    struct Entry {
        std::uint64_t id = 0;
        ContinuousInstant deadline;
        std::uint64_t sequence = 0;
        nanoseconds interval{0}; // zero: one-shot
        std::shared_ptr<std::function<void()>> action;
    };

    ContinuousInstant now;
    std::uint64_t nextId = 1;
    std::uint64_t nextSequence = 1;
    std::vector<Entry> entries;
    std::vector<milliseconds> requested;

    Cancel schedule(const std::shared_ptr<Core> &self, milliseconds delay, std::function<void()> action, bool repeating)
    {
        requested.push_back(delay);
        Entry entry;
        entry.id = nextId++;
        entry.deadline = now + std::max(delay, 0ms);
        entry.sequence = nextSequence++;
        // A zero period would run forever within one advance(); the real timers also
        // never repeat faster than their shortest wait.
        entry.interval = repeating ? std::max<nanoseconds>(delay, 1ms) : 0ns;
        entry.action = std::make_shared<std::function<void()>>(std::move(action));
        entries.push_back(std::move(entry));
        return [weak = std::weak_ptr(self), id = entries.back().id] {
            if (const auto core = weak.lock())
                core->remove(id);
        };
    }

    void remove(std::uint64_t id)
    {
        const auto it = std::find_if(entries.begin(), entries.end(), [id](const Entry &e) { return e.id == id; });
        if (it == entries.end())
            return;
        // Destroyed outside the list: the action's captures may cancel other entries.
        const auto action = std::move(it->action);
        entries.erase(it);
    }

    std::vector<Entry>::iterator earliest()
    {
        return std::min_element(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            return a.deadline != b.deadline ? a.deadline < b.deadline : a.sequence < b.sequence;
        });
    }
};

namespace {

void deliverQueuedCalls()
{
    if (!QCoreApplication::instance())
        return;
    // One pass delivers only what was queued before it; a coroutine resumed in that pass
    // may queue its next step. Keep going so chains of queued steps finish at the virtual
    // time they belong to. Qt offers no cheap "anything queued?" query, so the passes are
    // bounded; an idle pass costs almost nothing.
    for (int pass = 0; pass < 64; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

} // namespace

VirtualClock::VirtualClock(ContinuousInstant start)
    : m_core(std::make_shared<Core>())
{
    m_core->now = start;
}

VirtualClock::~VirtualClock()
{
    // The actions' captures may call back into the schedulers while being destroyed.
    auto entries = std::move(m_core->entries);
    m_core->entries.clear();
    entries.clear();
}

ContinuousInstant VirtualClock::now() const
{
    return m_core->now;
}

ContinuousNow VirtualClock::nowFunction() const
{
    // A last-known time when the clock is gone keeps a late reader well-defined.
    return [weak = std::weak_ptr(m_core), last = m_core->now]() mutable {
        if (const auto core = weak.lock())
            last = core->now;
        return last;
    };
}

Scheduler VirtualClock::scheduler() const
{
    return [weak = std::weak_ptr(m_core)](milliseconds delay, std::function<void()> action) -> Cancel {
        const auto core = weak.lock();
        if (!core)
            return [] {};
        return core->schedule(core, delay, std::move(action), false);
    };
}

Scheduler VirtualClock::repeatingScheduler() const
{
    return [weak = std::weak_ptr(m_core)](milliseconds delay, std::function<void()> action) -> Cancel {
        const auto core = weak.lock();
        if (!core)
            return [] {};
        return core->schedule(core, delay, std::move(action), true);
    };
}

void VirtualClock::advance(nanoseconds by)
{
    advanceTo(m_core->now + std::max(by, 0ns));
}

void VirtualClock::advanceTo(ContinuousInstant when)
{
    const auto core = m_core;
    when = std::max(when, core->now);
    deliverQueuedCalls();
    int runs = 0;
    for (;;) {
        const auto it = core->earliest();
        if (it == core->entries.end() || it->deadline > when)
            break;
        if (++runs > 1'000'000)
            qFatal("VirtualClock: an action keeps rescheduling itself without time passing");
        core->now = it->deadline;
        const auto action = it->action;
        if (it->interval > 0ns) {
            // Rescheduled before it runs, so the action may cancel itself.
            it->deadline += it->interval;
            it->sequence = core->nextSequence++;
        } else {
            core->entries.erase(it);
        }
        (*action)();
        deliverQueuedCalls();
    }
    core->now = when;
}

bool VirtualClock::runNext()
{
    const auto delay = nextDelay();
    if (!delay)
        return false;
    advance(*delay);
    return true;
}

std::size_t VirtualClock::pendingCount() const
{
    return m_core->entries.size();
}

std::optional<nanoseconds> VirtualClock::nextDelay() const
{
    const auto it = m_core->earliest();
    if (it == m_core->entries.end())
        return std::nullopt;
    return std::max(it->deadline - m_core->now, nanoseconds::zero());
}

std::vector<milliseconds> VirtualClock::requestedDelays() const
{
    return m_core->requested;
}
