#pragma once

#include <chrono>
#include <functional>

// Stops a scheduled action. Calling it more than once, or after the action ran, does
// nothing; once it returns, the action will not run (again).
using Cancel = std::function<void()>;

// Runs `action` on the main thread after `delay` and answers the means to cancel it.
// The action never runs inside the call itself, even for a zero delay. Objects take one
// at construction (defaults in Scheduling) so tests can run in virtual time. A repeating
// scheduler has the same shape and runs the action every `delay` until cancelled.
using Scheduler = std::function<Cancel(std::chrono::milliseconds delay, std::function<void()> action)>;
