#pragma once

#include "Platform/ContinuousClock.h"

#include <functional>

// The injected "now" of the continuous clock. Objects that measure elapsed time take
// one at construction (default: ContinuousClock::now) so tests can pass a virtual clock.
using ContinuousNow = std::function<ContinuousInstant()>;
