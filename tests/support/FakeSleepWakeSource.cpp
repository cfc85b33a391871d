#include "support/FakeSleepWakeSource.h"

#include <vector>

Cancel FakeSleepWakeSource::observe(std::function<void(Transition)> handler)
{
    const std::uint64_t id = ++m_core->nextId;
    m_core->handlers.emplace(id, std::move(handler));
    return [weak = std::weak_ptr<Core>(m_core), id] {
        if (const auto core = weak.lock())
            core->handlers.erase(id);
    };
}

void FakeSleepWakeSource::fire(Transition transition)
{
    std::vector<std::function<void(Transition)>> handlers;
    for (const auto &[id, handler] : m_core->handlers)
        handlers.push_back(handler);
    for (const auto &handler : handlers)
        handler(transition);
}
