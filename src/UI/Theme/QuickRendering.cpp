#include "UI/Theme/QuickRendering.h"

#include <QBackingStore>
#include <QQuickWindow>
#include <QSGRendererInterface>

// Qt 6.4 offers no public way to have the software render loop drop a window's backing store.
#include <QtQuick/private/qquickwindow_p.h>
#include <QtQuick/private/qsgsoftwarerenderloop_p.h>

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

// Qt exports no type information for its private render loop: the undefined-behaviour
// sanitizer's check of the downcast would need it to link.
__attribute__((no_sanitize("vptr"))) void QuickRendering::forgetBackingStore(QQuickWindow &window)
{
    QSGRenderLoop *loop = QQuickWindowPrivate::get(&window)->windowManager;
    // The threaded software loop is only chosen in the environment (QSG_RENDER_LOOP).
    if (!loop || qstrcmp(loop->metaObject()->className(), "QSGSoftwareRenderLoop") != 0)
        return;
    delete static_cast<QSGSoftwareRenderLoop *>(loop)->m_backingStores.take(&window);
}
