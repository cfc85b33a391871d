#pragma once

#include "Platform/Desktop/SleepWakeSource.h"

#include <cstdint>
#include <map>
#include <memory>

// Sleep and wake when the test says so. Delaying observers get a hold at GoingToSleep;
// isSleepHeld() tells whether anyone still keeps the last one.
class FakeSleepWakeSource : public SleepWakeSource {
public:
    Cancel observe(std::function<void(Transition)> handler) override;
    Cancel observeDelaying(std::function<void(Transition, SleepHold)> handler) override;

    // Tells every observer still listening, at once.
    void fire(Transition transition);
    void wake() { fire(Transition::Woke); }
    int observerCount() const { return int(m_core->handlers.size()); }
    int delayingObserverCount() const;
    bool isSleepHeld() const { return !m_core->lastHold.expired(); }

private:
    struct Entry {
        std::function<void(Transition, SleepHold)> handler;
        bool delaying = false;
    };
    struct Core {
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, Entry> handlers;
        std::weak_ptr<void> lastHold;
    };
    Cancel add(Entry entry);

    std::shared_ptr<Core> m_core = std::make_shared<Core>();
};
