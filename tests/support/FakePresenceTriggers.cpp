/*
 * Plays network path changes and application activation for code that takes them through hooks.
 * Each monitor shares a State with FakePathMonitors, which keeps it after the monitor is gone, so
 * it still counts as made but no longer as running. FakeActivation keeps its observers in a Core
 * that the hook and its cancels hold only weakly.
 */
#include "support/FakePresenceTriggers.h"

#include <algorithm>
#include <functional>
#include <map>

class FakePathMonitors::Monitor : public NetworkPathMonitor {
public:
    explicit Monitor(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    ~Monitor() override { cancel(); }

    void start(Report report) override
    {
        m_state->report = std::move(report);
        m_state->running = true;
    }
    void cancel() override
    {
        m_state->running = false;
        m_state->report = nullptr;
    }

private:
    std::shared_ptr<State> m_state;
};

MakeNetworkPathMonitor FakePathMonitors::maker()
{
    return [this]() -> std::unique_ptr<NetworkPathMonitor> {
        m_states.push_back(std::make_shared<State>());
        return std::make_unique<Monitor>(m_states.back());
    };
}

bool FakePathMonitors::report(bool satisfied)
{
    // Only the monitor made last is asked: with two made and the second cancelled, this answers
    // false even if the first still runs.
    if (m_states.empty() || !m_states.back()->running)
        return false;
    // A copy: the report may cancel the monitor it came from.
    const NetworkPathMonitor::Report report = m_states.back()->report;
    report(satisfied);
    return true;
}

int FakePathMonitors::runningCount() const
{
    return int(std::count_if(m_states.begin(), m_states.end(), [](const auto &state) { return state->running; }));
}

struct FakeActivation::Core {
    std::map<int, std::function<void()>> observers;
    int nextId = 0;
};

FakeActivation::FakeActivation()
    : m_core(std::make_shared<Core>())
{
}

ObserveActivation FakeActivation::hook()
{
    return [weak = std::weak_ptr(m_core)](std::function<void()> onActive) -> Cancel {
        const auto core = weak.lock();
        if (!core)
            return [] {};
        // Ids are not reused, so cancelling twice cannot remove another observer.
        const int id = core->nextId++;
        core->observers.emplace(id, std::move(onActive));
        return [weak, id] {
            if (const auto alive = weak.lock())
                alive->observers.erase(id);
        };
    };
}

void FakeActivation::activate()
{
    // A copy, so observers may come and go during the round: one removed meanwhile is still called
    // this time, and one added waits for the next.
    const auto observers = m_core->observers;
    for (const auto &[id, onActive] : observers)
        onActive();
}

int FakeActivation::observerCount() const
{
    return int(m_core->observers.size());
}
