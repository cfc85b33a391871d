#pragma once

// What the menu-bar controller asks of the end-of-pomo interruption.
class EndOfPomoHandling {
public:
    virtual ~EndOfPomoHandling() = default;
    // A focus block ran out: show the card when the interrupting style is chosen.
    virtual void sessionDidComplete() = 0;
    // Closes the card and leaves the task question alone.
    virtual void close() = 0;
};
