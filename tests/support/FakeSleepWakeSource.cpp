/*
 * Keeps plain and delaying sleep observers in one table and calls them when the test fires a
 * transition.
 */
#include "support/FakeSleepWakeSource.h"

#include <vector>

Cancel FakeSleepWakeSource::observe(std::function<void(Transition)> handler)
{
    return add({[handler = std::move(handler)](Transition transition, SleepHold) { handler(transition); }, false});
}

Cancel FakeSleepWakeSource::observeDelaying(std::function<void(Transition, SleepHold)> handler)
{
    return add({std::move(handler), true});
}

Cancel FakeSleepWakeSource::add(Entry entry)
{
    const std::uint64_t id = ++m_core->nextId;
    m_core->handlers.emplace(id, std::move(entry));
    return [weak = std::weak_ptr<Core>(m_core), id] {
        if (const auto core = weak.lock())
            core->handlers.erase(id);
    };
}

int FakeSleepWakeSource::delayingObserverCount() const
{
    int count = 0;
    for (const auto &[id, entry] : m_core->handlers)
        count += entry.delaying ? 1 : 0;
    return count;
}

void FakeSleepWakeSource::fire(Transition transition)
{
    // Handlers run from a copy, so one may cancel itself or add another while the round goes on.
    std::vector<Entry> entries;
    for (const auto &[id, entry] : m_core->handlers)
        entries.push_back(entry);
    std::shared_ptr<void> share;
    if (transition == Transition::GoingToSleep) {
        // One object is shared by the delaying observers of this sleep; it serves for its
        // ownership, and the int is not read here. Other transitions pass an empty share and leave
        // lastHold as it was.
        share = std::make_shared<int>(0);
        m_core->lastHold = share;
    }
    for (const Entry &entry : entries)
        entry.handler(transition, entry.delaying ? SleepHold(share) : SleepHold());
}
