#include "AppDelegate.h"
#include "Logging/QtMessageRouter.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // First of all: the application object's own start-up already prints Qt's messages.
    QtMessageRouter::install();
    QApplication app(argc, argv);
    return AppDelegate::main(app);
}
