#pragma once

#include <functional>
#include <memory>

// Tells whether the network path is usable: one report soon after start() with how things
// stand, then one for every change, until cancel(). Reports come on the main thread, each
// in a turn of the event loop of its own, never inside start() itself.
class NetworkPathMonitor {
public:
    // True when the path is usable.
    using Report = std::function<void(bool satisfied)>;

    virtual ~NetworkPathMonitor() = default;

    virtual void start(Report report) = 0;
    // No report arrives after this returns.
    virtual void cancel() = 0;
};

using MakeNetworkPathMonitor = std::function<std::unique_ptr<NetworkPathMonitor>()>;
