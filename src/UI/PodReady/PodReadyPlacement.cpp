/*
 * Chooses the card's corner from plain rectangles, with a separate function that reads them from
 * the running session.
 */
#include "UI/PodReady/PodReadyPlacement.h"

#include <QGuiApplication>
#include <QScreen>

namespace PodReadyPlacement {

std::optional<QPoint> origin(QSize size, const std::optional<QRect> &savedFrame, const Screens &screens)
{
    if (savedFrame && savedFrame->isValid()) {
        for (const QRect &area : screens.available) {
            // An overlap of one pixel is enough to keep the saved corner, unchanged.
            if (area.intersects(*savedFrame))
                return savedFrame->topLeft();
        }
    }
    std::optional<QRect> area = screens.primary;
    if (!area && !screens.available.isEmpty())
        area = screens.available.first();
    if (!area)
        return std::nullopt;
    // On an area at (0, 0) that is 1920 wide, a card 300 wide opens at x = 1920 - 300 - 16 = 1604
    // and y = 16.
    return QPoint(area->x() + area->width() - size.width() - kInset, area->y() + kInset);
}

Screens currentScreens()
{
    Screens screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens.available.append(screen->availableGeometry());
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screens.primary = primary->availableGeometry();
    return screens;
}

} // namespace PodReadyPlacement
