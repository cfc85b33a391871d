#pragma once

// Watches for clicks outside the dropdown panel while it is shown. Both calls are safe to
// repeat; start() twice installs one watch.
class OutsideClickMonitoring {
public:
    virtual ~OutsideClickMonitoring() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};
