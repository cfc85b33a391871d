#include "UI/Theme/QuickRendering.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

void QuickRendering::configure()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}
