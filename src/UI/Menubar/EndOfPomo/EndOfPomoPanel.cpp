/*
 * Ties the card window to its model and works out where it goes: the pointer picks a screen, and
 * the card at its fitted size is centred in that screen's available area.
 */
#include "UI/Menubar/EndOfPomo/EndOfPomoPanel.h"

#include "UI/Menubar/EndOfPomo/EndOfPomoCardModel.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

EndOfPomoPanel::EndOfPomoPanel(QQmlEngine &engine, const EndOfPomoView &view)
    : FloatingCardWindow(kDefaultSize)
    , m_model(new EndOfPomoCardModel(view, this))
{
    // The card takes the model as an initial property, so m_model has to exist before this call.
    loadCard(engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/EndOfPomoCard.qml")),
             {{QStringLiteral("model"), QVariant::fromValue<QObject *>(m_model)}},
             QStringLiteral("session-complete card"));
}

// For an area of 1920x1080 at 0,0 and a 300x200 card this gives x = (1920 - 300) / 2 = 810 and y =
// (1080 - 200) / 2 = 440.
QPoint EndOfPomoPanel::centredOrigin(const QRect &area, QSize size)
{
    // Twice the centre avoids QRect::center()'s rounding towards the top left.
    return QPoint((2 * area.x() + area.width() - size.width()) / 2, (2 * area.y() + area.height() - size.height()) / 2);
}

void EndOfPomoPanel::showCentredIn(const QRect &area)
{
    const QSize size = fittingSize();
    showFloating(QRect(centredOrigin(area, size), size));
}

std::optional<QRect> EndOfPomoPanel::areaUnderPointer(QPoint pointer, const QList<ScreenArea> &screens,
                                                      std::optional<QRect> primaryAvailable)
{
    for (const ScreenArea &screen : screens) {
        // The test uses the full frame, so a pointer over a taskbar, outside the available area,
        // still picks its own screen.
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
