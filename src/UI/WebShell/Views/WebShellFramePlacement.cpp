/*
 * Stores, restores and places a window's frame using plain rectangles. write() and read() share
 * one key order, and read() gives up the whole frame if one value fails its checks. place()
 * chooses a screen and hands it to fit(), which settles the size first, because the position
 * limits depend on it.
 */
#include "UI/WebShell/Views/WebShellFramePlacement.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Far beyond any screen, and well inside what QRect can add.
constexpr double kLargestCoordinate = 1e6;

// The order must match the eight-entry arrays in read() and write(): both loops run to this list's
// size and pair keys with values by position.
const QStringList kKeys{QStringLiteral("x"),      QStringLiteral("y"),     QStringLiteral("width"),
                        QStringLiteral("height"), QStringLiteral("left"),  QStringLiteral("top"),
                        QStringLiteral("right"),  QStringLiteral("bottom")};

std::optional<int> number(const QVariantMap &stored, const QString &key)
{
    const QVariant value = stored.value(key);
    if (value.typeId() != QMetaType::Int && value.typeId() != QMetaType::LongLong
        && value.typeId() != QMetaType::Double)
        return std::nullopt;
    const double read = value.toDouble();
    // The limit must come before the cast, since converting a double outside int's range is
    // undefined. The cast drops fractions: 10.7 becomes 10.
    if (!std::isfinite(read) || std::abs(read) > kLargestCoordinate)
        return std::nullopt;
    return int(read);
}

} // namespace

std::optional<WebShellFramePlacement::Frame> WebShellFramePlacement::read(const QVariant &stored)
{
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = stored.toMap();
    int values[8];
    for (qsizetype i = 0; i < kKeys.size(); ++i) {
        const std::optional<int> value = number(map, kKeys.at(i));
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    const Frame frame{QRect(values[0], values[1], values[2], values[3]),
                      QMargins(values[4], values[5], values[6], values[7])};
    if (frame.area.width() <= 0 || frame.area.height() <= 0)
        return std::nullopt;
    for (const int side : {values[4], values[5], values[6], values[7]}) {
        if (side < 0 || side > kLargestDecoration)
            return std::nullopt;
    }
    return frame;
}

QVariantMap WebShellFramePlacement::write(const Frame &frame)
{
    const int values[8] = {
        frame.area.x(),           frame.area.y(),          frame.area.width(),        frame.area.height(),
        frame.decorations.left(), frame.decorations.top(), frame.decorations.right(), frame.decorations.bottom()};
    QVariantMap stored;
    for (qsizetype i = 0; i < kKeys.size(); ++i)
        stored.insert(kKeys.at(i), values[i]);
    return stored;
}

QRect WebShellFramePlacement::fit(QRect area, const QMargins &decorations, QSize minimumSize, const QRect &available)
{
    if (available.isEmpty())
        return area;
    // On a 1920x1080 screen at the origin with margins 8, 40, 8, 8, the room starts at (8, 40) and
    // measures 1904x1032. An 800-wide area at x 1500 then moves left to 8 + 1904 - 800 = 1112.
    const QRect room = available.marginsRemoved(decorations);
    // The minimum is applied last, so it wins over the room when the two conflict.
    area.setWidth(std::max(std::min(area.width(), room.width()), minimumSize.width()));
    area.setHeight(std::max(std::min(area.height(), room.height()), minimumSize.height()));
    // Right and bottom first, so that a window larger than the room keeps its title bar and
    // left edge on the screen.
    area.moveLeft(std::min(area.left(), room.left() + room.width() - area.width()));
    area.moveTop(std::min(area.top(), room.top() + room.height() - area.height()));
    area.moveLeft(std::max(area.left(), room.left()));
    area.moveTop(std::max(area.top(), room.top()));
    return area;
}

QRect WebShellFramePlacement::place(const std::optional<Frame> &saved, QSize initialSize, QSize minimumSize,
                                    const QList<QRect> &screens, const QRect &primary)
{
    if (!saved) {
        QRect area(QPoint(), initialSize);
        area.moveCenter(primary.center());
        // The window has no known decorations yet, so the reserved margins may shift it off centre
        // when the initial size nearly fills the screen.
        return fit(area, kUnknownDecorations, minimumSize, primary);
    }
    const QRect outer = saved->area.marginsAdded(saved->decorations);
    QRect landing = primary;
    qint64 largest = 0;
    for (const QRect &screen : screens) {
        const QRect common = screen.intersected(outer);
        // Widened before multiplying, so a large overlap cannot overflow int. Screens that do not
        // meet the frame give size 0 and are never chosen.
        const qint64 size = qint64(common.width()) * common.height();
        // On equal overlaps the earlier screen in the list is kept.
        if (size > largest) {
            largest = size;
            landing = screen;
        }
    }
    return fit(saved->area, saved->decorations, minimumSize, landing);
}
