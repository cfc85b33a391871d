/*
 * Stacks a one-pixel line above the web view and the status overlay, which share the remaining
 * area. Geometry is set by hand, so each size change has to pass through layoutChildren.
 */
#include "UI/WebShell/Window/WebShellWindow.h"

#include "UI/Menubar/Theme/MenubarTheme.h"

#include <QCloseEvent>
#include <QQuickItem>
#include <QQuickWidget>
#include <QWebEngineView>

WebShellWindow::WebShellWindow(QWebEngineView *view, QQuickWidget *overlay, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_hairline(new QWidget(this))
    , m_view(view)
    , m_overlay(overlay)
{
    // Closing only hides the window; the object remains until its owner deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_hairline->setObjectName(QStringLiteral("hairline"));
    m_hairline->setAutoFillBackground(true);
    m_view->setParent(this);
    m_overlay->setParent(this);
    // The overlay covers the same rectangle as the view, so it must be in front to be seen.
    m_overlay->raise();
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
    applyTheme();
    // Qt holds back the resize event of a hidden widget until it is shown, so the first layout is
    // done here.
    layoutChildren();
}

void WebShellWindow::setOverlayItem(QQuickItem *item)
{
    m_overlayItem = item;
    layoutChildren();
}

void WebShellWindow::applyTheme()
{
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, MenubarTheme::background());
    setPalette(windowPalette);
    setAutoFillBackground(true);
    QPalette linePalette = m_hairline->palette();
    linePalette.setColor(QPalette::Window, MenubarTheme::divider());
    m_hairline->setPalette(linePalette);
}

void WebShellWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void WebShellWindow::closeEvent(QCloseEvent *event)
{
    // Emitted before the base handler accepts the event, while the window is still open.
    emit closing();
    QWidget::closeEvent(event);
}

void WebShellWindow::layoutChildren()
{
    m_hairline->setGeometry(0, 0, width(), 1);
    // An 800 by 600 window leaves 800 by 599 here; the max keeps a zero height from going
    // negative.
    const QRect below(0, 1, width(), std::max(0, height() - 1));
    m_view->setGeometry(below);
    m_overlay->setGeometry(below);
    if (m_overlayItem)
        m_overlayItem->setSize(below.size());
}
