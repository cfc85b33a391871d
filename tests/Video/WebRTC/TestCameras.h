#pragma once

// The stand-in cameras of the test plugin (TestCameraPlugin.cpp) as the only cameras the
// media framework lists in this process. The plugin is found through GST_PLUGIN_PATH_1_0
// and recorded in a registry of the process's own, so parallel tests never rewrite each
// other's; the framework's real camera providers are ranked out, so a webcam on the
// machine running the tests is never chosen.

#include "support/TestBuild.h"

#include <QByteArray>
#include <QTemporaryDir>

namespace TestCameras {

// Call before the media framework starts (before the first engine or link).
inline void useOnlyThem()
{
    static QTemporaryDir registry;
    qputenv("GST_PLUGIN_PATH_1_0", TestBuild::path(WENDELBROOK_TEST_CAMERA_PLUGIN_DIR).toUtf8());
    qputenv("GST_REGISTRY_1_0", registry.filePath(QStringLiteral("registry.bin")).toUtf8());
    qputenv("GST_PLUGIN_FEATURE_RANK",
            "v4l2deviceprovider:NONE,pipewiredeviceprovider:NONE,"
            "libcameraprovider:NONE,uvch264deviceprovider:NONE,decklinkdeviceprovider:NONE");
}

// The cameras listed from the next look on, one per line (see TestCameraPlugin.cpp); an
// empty list is no camera at all.
inline void list(const QByteArray &cameras)
{
    qputenv("WENDELBROOK_TEST_CAMERAS", cameras);
}

// Back to the plugin's one camera, a live test picture.
inline void listTheDefault()
{
    qunsetenv("WENDELBROOK_TEST_CAMERAS");
}

} // namespace TestCameras
