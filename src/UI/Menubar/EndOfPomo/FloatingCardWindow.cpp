#include "UI/Menubar/EndOfPomo/FloatingCardWindow.h"

#include "Logging/Logger.h"
#include "Platform/Desktop/DesktopCompositor.h"
#include "Platform/Desktop/X11WindowHints.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "UI/Windows/Question.h"

#include <QQmlComponent>

FloatingCardWindow::FloatingCardWindow(QSize defaultSize)
    : m_defaultSize(defaultSize)
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Showing it must not pull the keyboard away from what the user is typing.
    setProperty("_q_showWithoutActivating", true);
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    resize(defaultSize);
}

FloatingCardWindow::~FloatingCardWindow()
{
    // The card's bindings reach objects the subclasses own: it goes first.
    delete m_root;
}

void FloatingCardWindow::loadCard(QQmlEngine &engine, const QUrl &url, QVariantMap properties, const QString &what)
{
    properties.insert(QStringLiteral("theme"), QVariant::fromValue<QObject *>(new MenubarQmlTheme(this)));
    QQmlComponent component(&engine, url);
    // Qt 6.4 crashes creating from a component that failed to load.
    QObject *object = !component.isReady() ? nullptr : component.createWithInitialProperties(properties);
    m_root = qobject_cast<QQuickItem *>(object);
    if (!m_root) {
        delete object;
        Logger::shared().error(QStringLiteral("menubar"),
                               {QStringLiteral("The %1 could not be made: ").arg(what), pub(component.errorString())});
        return;
    }
    m_root->setParentItem(contentItem());
    connect(m_root, &QQuickItem::implicitHeightChanged, this, [this] {
        if (m_root)
            resize(fittingSize());
    });
}

QSize FloatingCardWindow::fittingSize() const
{
    if (!m_root)
        return m_defaultSize;
    return QSizeF(m_root->implicitWidth(), m_root->implicitHeight()).toSize();
}

void FloatingCardWindow::showFloating(const QRect &frame)
{
    // Asked again at each showing: the card draws square where nothing composites.
    DesktopCompositor::shared().refresh();
    setGeometry(frame);
    show();
    X11WindowHints::setOnAllDesktops(*this);
    // Last: a window manager raises a window it puts on every workspace.
    Question::raisePanel(*this);
}
