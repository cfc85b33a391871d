#pragma once

#include <QString>

#include <exception>

// What the dropdown tells the user when a session action failed. Reasons from the service
// are compared exactly; everything unforeseen gets the general message.
class SessionMessages {
public:
    SessionMessages() = delete;

    // For a failed join (SessionError, PhoenixError or anything else).
    static QString joinMessage(const std::exception_ptr &error);
    // For a failed change of the task label.
    static QString taskLabelMessage(const std::exception_ptr &error);
};
