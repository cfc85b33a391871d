#pragma once

struct EndOfPomoView;

// Owns the one "Session complete" window.
class EndOfPomoPresenting {
public:
    virtual ~EndOfPomoPresenting() = default;
    // A window exists and is visible.
    virtual bool isShowing() const = 0;
    // Replaces any window with a new one showing `view`, centred on the screen under the pointer.
    virtual void show(const EndOfPomoView &view) = 0;
    virtual void close() = 0;
    virtual void bringToFront() = 0;
};
