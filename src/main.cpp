#include "App/AppDelegate.h"
#include "Config/Companions.h"
#include "App/DesktopWindows.h"
#include "Logging/QtMessageRouter.h"
#include "Platform/MemoryRelease.h"
#include "Video/Process/ProcessVideoEngine.h"
#include "Video/VideoEngineFactory.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    MemoryRelease::configureAllocator();
    // First of all: the application object's own start-up already prints Qt's messages.
    QtMessageRouter::install();
    QApplication app(argc, argv);
    // The camera and peer links run on GStreamer in a program of their own while video
    // needs them, as the web-app window runs in one while it is open.
    VideoEngines::setDefaultFactory([] {
        VideoProcessClient::Options options;
        options.program = Companions::videoProgram();
        return std::make_shared<ProcessVideoEngine>(std::move(options));
    });
    return AppDelegate::main(app, &DesktopWindows::webWindow);
}
