#pragma once

#include "Platform/IdleTimeSource.h"

// The idle time from the X11 screen-saver extension of the application's display. Only
// an X11 session has one: under Wayland or without a display (offscreen, a test run) the
// source gives no answer.
class XScreenSaverIdleTimeSource : public IdleTimeSource {
public:
    QString name() const override { return QStringLiteral("XScreenSaver"); }
    QCoro::Task<std::optional<std::chrono::milliseconds>> idleTime() override;

    // Whether the application's display is X11 and has the extension.
    static bool isAvailable();
};
