#include "AppDelegate.h"
#include "Logging/QtMessageRouter.h"
#include "UI/WebShell/WebShellWindowController.h"
#include "UI/WebShell/WebShellWindowFactory.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // First of all: the application object's own start-up already prints Qt's messages.
    QtMessageRouter::install();
    WebShellWindowController::prepareApplication();
    QApplication app(argc, argv);
    return AppDelegate::main(app, &WebShellWindowFactory::make);
}
