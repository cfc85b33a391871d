#include "AppDelegate.h"
#include "Config/Companions.h"
#include "DesktopWindows.h"
#include "Logging/QtMessageRouter.h"
#include "Platform/MemoryRelease.h"
#include "Video/VideoEngineModule.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    MemoryRelease::configureAllocator();
    // First of all: the application object's own start-up already prints Qt's messages.
    QtMessageRouter::install();
    QApplication app(argc, argv);
    // The camera and peer links run on GStreamer, in a module loaded when a video session
    // first needs them; the web-app window runs in a program of its own while it is open.
    VideoEngines::setDefaultFactory(VideoEngineModule::factory(Companions::videoModule()));
    return AppDelegate::main(app, &DesktopWindows::webWindow);
}
