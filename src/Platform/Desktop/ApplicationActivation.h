#pragma once

#include "Platform/Scheduler.h"

#include <functional>

// Hears the application become active (one of its windows or panels takes the focus).
// Runs `onActive` on the main thread at every such change until the answered Cancel is
// called. Objects take one at construction so tests can play the activation themselves.
using ObserveActivation = std::function<Cancel(std::function<void()> onActive)>;

struct ApplicationActivation {
    // The application object's state changes to active. Without a GUI application
    // object (a console process, tests) nothing is ever reported.
    static ObserveActivation system();
};
