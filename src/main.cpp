#include "AppDelegate.h"
#include "Logging/QtMessageRouter.h"
#include "Platform/MemoryRelease.h"
#include "UI/WebShell/WebShellWindowController.h"
#include "UI/WebShell/WebShellWindowFactory.h"
#include "Video/VideoEngineFactory.h"
#include "Video/WebRTC/WebRTCVideoEngine.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    MemoryRelease::configureAllocator();
    // First of all: the application object's own start-up already prints Qt's messages.
    QtMessageRouter::install();
    WebShellWindowController::prepareApplication();
    QApplication app(argc, argv);
    // The camera and peer links run on GStreamer; the core library knows only the engine
    // interface, so the back end is chosen here.
    VideoEngines::setDefaultFactory([] { return std::make_shared<WebRTCVideoEngine>(); });
    return AppDelegate::main(app, &WebShellWindowFactory::make);
}
