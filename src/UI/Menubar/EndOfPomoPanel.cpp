/*
 * Hosts the session-complete QML card in a frameless, transparent window and places it on a
 * screen. The constructor prepares the window, loads the card and follows its height;
 * showCentredIn() later fits the window to the card, centres it and shows it. When the card cannot
 * be made, the window stays empty and keeps its default size.
 */
#include "UI/Menubar/EndOfPomoPanel.h"

#include "Logging/Logger.h"
#include "Platform/X11WindowHints.h"
#include "UI/Menubar/Components/EndOfPomoCardModel.h"
#include "UI/Menubar/EndOfPomoView.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QScreen>

EndOfPomoPanel::EndOfPomoPanel(QQmlEngine &engine, const EndOfPomoView &view)
    : m_model(new EndOfPomoCardModel(view, this))
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Showing it must not pull the keyboard away from what the user is typing.
    setProperty("_q_showWithoutActivating", true);
    // The alpha channel is what lets the transparent colour show the desktop behind the card. The
    // format is applied when the platform window is created, so it is set before the first show.
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    resize(kDefaultSize);

    auto *theme = new MenubarQmlTheme(this);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/EndOfPomoCard.qml")));
    // Qt 6.4 crashes creating from a component that failed to load.
    QObject *object = !component.isReady() ? nullptr : component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue<QObject *>(m_model)},
         {QStringLiteral("theme"), QVariant::fromValue<QObject *>(theme)}});
    m_root = qobject_cast<QQuickItem *>(object);
    // The cast is null both when nothing was created and when the root is not a QQuickItem;
    // deleting the object covers the second case and does nothing in the first.
    if (!m_root) {
        delete object;
        Logger::shared().error(QStringLiteral("menubar"),
                               {"The session-complete card could not be made: ", pub(component.errorString())});
        return;
    }
    m_root->setParentItem(contentItem());
    // The resize keeps the window's top left corner, so a card that grows while shown extends
    // downwards and is centred again only by the next showCentredIn().
    connect(m_root, &QQuickItem::implicitHeightChanged, this, [this] {
        if (m_root)
            resize(fittingSize());
    });
}

EndOfPomoPanel::~EndOfPomoPanel()
{
    // The card's bindings reach the model and the theme, which are children of this window, so it
    // goes before QObject deletes them.
    delete m_root;
}

QSize EndOfPomoPanel::fittingSize() const
{
    if (!m_root)
        return kDefaultSize;
    return QSizeF(m_root->implicitWidth(), m_root->implicitHeight()).toSize();
}

// The area may start at a negative x, as on a screen left of the primary: x = -1920, width 1920
// and a card 300 wide give (-3840 + 1920 - 300) / 2 = -1110.
QPoint EndOfPomoPanel::centredOrigin(const QRect &area, QSize size)
{
    // Twice the centre avoids QRect::center()'s rounding towards the top left.
    return QPoint((2 * area.x() + area.width() - size.width()) / 2, (2 * area.y() + area.height() - size.height()) / 2);
}

void EndOfPomoPanel::showCentredIn(const QRect &area)
{
    const QSize size = fittingSize();
    setGeometry(QRect(centredOrigin(area, size), size));
    show();
    raise();
    X11WindowHints::setOnAllDesktops(*this);
}

std::optional<QRect> EndOfPomoPanel::areaUnderPointer(QPoint pointer, const QList<ScreenArea> &screens,
                                                      std::optional<QRect> primaryAvailable)
{
    // The first matching frame wins; a pointer outside them all gets the primary area, which may
    // itself be empty.
    for (const ScreenArea &screen : screens) {
        if (screen.frame.contains(pointer))
            return screen.available;
    }
    return primaryAvailable;
}

std::optional<QRect> EndOfPomoPanel::screenAreaUnderPointer()
{
    QList<ScreenArea> screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens.append({screen->geometry(), screen->availableGeometry()});
    QScreen *primary = QGuiApplication::primaryScreen();
    return areaUnderPointer(QCursor::pos(), screens,
                            primary ? std::optional<QRect>(primary->availableGeometry()) : std::nullopt);
}
