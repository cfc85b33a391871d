#pragma once

#include <QString>

// Loads the live-video QML types (VideoViewTypes) from their module the first time a view
// needs them. Main thread only.
class VideoViewsLoader {
public:
    VideoViewsLoader() = delete;

    // What the module exports: registers the types.
    static constexpr const char *kRegisterSymbol = "wendelbrook_register_video_views";

    // True once the types are registered. Loads the module at `modulePath` (by default where
    // Companions finds it) unless they already are; a module that is missing or does not load
    // is logged, and the views that show video then cannot be made.
    static bool ensureRegistered(const QString &modulePath);
    static bool ensureRegistered();

    static bool isRegistered();
};
