#pragma once

#include "Platform/SleepWakeSource.h"

#include <cstdint>
#include <map>
#include <memory>

// Sleep and wake when the test says so.
class FakeSleepWakeSource : public SleepWakeSource {
public:
    Cancel observe(std::function<void(Transition)> handler) override;

    // Tells every observer still listening, at once.
    void fire(Transition transition);
    void wake() { fire(Transition::Woke); }
    int observerCount() const { return int(m_core->handlers.size()); }

private:
    struct Core {
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, std::function<void(Transition)>> handlers;
    };
    std::shared_ptr<Core> m_core = std::make_shared<Core>();
};
