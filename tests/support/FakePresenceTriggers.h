#pragma once

#include "Platform/NetworkPathMonitor.h"
#include "Platform/Desktop/ApplicationActivation.h"

#include <memory>
#include <vector>

// The network path as a test tells it: every monitor the socket makes is kept, and
// report() speaks for the one that runs now.
class FakePathMonitors {
public:
    MakeNetworkPathMonitor maker();

    // Reports to the monitor started last, unless it was cancelled; false when none runs.
    bool report(bool satisfied);
    int madeCount() const { return int(m_states.size()); }
    int runningCount() const;

private:
    struct State {
        NetworkPathMonitor::Report report;
        bool running = false;
    };
    class Monitor;
    std::vector<std::shared_ptr<State>> m_states;
};

// The application becoming active, when the test says so.
class FakeActivation {
public:
    FakeActivation();
    ObserveActivation hook();

    // Tells every observer that is still listening.
    void activate();
    int observerCount() const;

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};
