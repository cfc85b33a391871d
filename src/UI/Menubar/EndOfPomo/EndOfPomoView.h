#pragma once

#include "Services/TaskOutcome.h"
#include "Services/TaskOutcomePrompt.h"

#include <QPointer>

#include <functional>

// The content of the "Session complete" card: the task question while one is open, else a
// dismiss button. The actions run on the main thread.
struct EndOfPomoView {
    QPointer<TaskOutcomePrompt> prompt;
    std::function<void(TaskOutcome)> onAnswer;
    std::function<void()> onDismiss;
};
