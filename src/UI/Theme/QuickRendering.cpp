#include "UI/Theme/QuickRendering.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

void QuickRendering::configure()
{
    // A window asked to repaint waits for the event loop's next turn, not 5 ms more: what
    // asks in one turn is still drawn once, and a call's picture, repainted 15 to 30 times a
    // second, does not wake the thread twice for each. Read by Qt at the first repaint asked.
    if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}
