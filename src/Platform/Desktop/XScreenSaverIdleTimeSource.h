#pragma once

#include "Platform/Desktop/IdleTimeSource.h"

// The idle time from the X11 screen-saver extension of the application's display, and the
// next input from an alarm on the display's idle-time counter (the X11 synchronisation
// extension). Only an X11 session has them: under Wayland or without a display (offscreen,
// a test run) the source gives no answer and cannot watch.
class XScreenSaverIdleTimeSource : public IdleTimeSource {
public:
    QString name() const override { return QStringLiteral("XScreenSaver"); }
    QCoro::Task<std::optional<std::chrono::milliseconds>> idleTime() override;
    Cancel watchNextInput(std::function<void(bool sawInput)> done) override;

    // Whether the application's display is X11 and has the extension.
    static bool isAvailable();
};
