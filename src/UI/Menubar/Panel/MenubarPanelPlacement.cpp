/*
 * Pure geometry for the dropdown: from a tray item's frame or a pointer position it works out
 * where the panel goes and which edge stays put when the height changes. Both ways in share one
 * helper for x and the opening direction; the pointer one then redoes the vertical part. Shadow
 * room is added around the finished card, and the resulting anchor steers later resizes.
 */
#include "UI/Menubar/Panel/MenubarPanelPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

MenubarPanelPlacement::Placement around(double centreX, int itemTop, int itemBottom, const QSize &size,
                                        const QRect &available)
{
    using Placement = MenubarPanelPlacement::Placement;
    using Edge = MenubarPanelPlacement::Anchor::Edge;
    int x = int(std::lround(centreX - size.width() / 2.0));
    if (!available.isEmpty()) {
        x = std::min(x, available.x() + available.width() - size.width() - MenubarPanelPlacement::kMargin);
        // Applied last, so a panel too wide for the area keeps its left margin and overflows on
        // the right.
        x = std::max(x, available.x() + MenubarPanelPlacement::kMargin);
    }
    const bool opensUpwards = !available.isEmpty() && (itemTop + itemBottom) / 2.0 > available.center().y();
    if (opensUpwards) {
        const int bottom = itemTop - MenubarPanelPlacement::kGap;
        // A bottom anchor is the row just past the panel, one more than QRect::bottom().
        return Placement{QRect(QPoint(x, bottom - size.height()), size), {Edge::Bottom, bottom}};
    }
    const int top = itemBottom + MenubarPanelPlacement::kGap;
    return Placement{QRect(QPoint(x, top), size), {Edge::Top, top}};
}

} // namespace

MenubarPanelPlacement::Placement MenubarPanelPlacement::belowItem(const QRect &item, const QSize &size,
                                                                  const QRect &available)
{
    // QRect::bottom() is the last row inside; the panel starts below the item's edge.
    return around(item.x() + item.width() / 2.0, item.y(), item.y() + item.height(), size, available);
}

MenubarPanelPlacement::Placement MenubarPanelPlacement::underPointer(const QPoint &pointer, const QSize &size,
                                                                     const QRect &available)
{
    Placement placement = around(pointer.x(), pointer.y(), pointer.y(), size, available);
    if (available.isEmpty())
        return placement;
    // The pointer is somewhere on the item, so its row tells nothing of where the item ends:
    // as an opening without a click, the panel keeps kGap from the area's edge on the item's
    // side, and it stays off the point clicked.
    const bool below = placement.anchor.edge == Anchor::Edge::Top;
    const int fromEdge = below ? std::max(available.y() + kGap, pointer.y() + 1)
                               : std::min(available.y() + available.height() - kGap, pointer.y()) - size.height();
    const int lowest = available.y() + available.height() - size.height();
    // Fitting the area outranks staying off the pointer; a panel taller than the area starts at
    // its top.
    const int y = std::max(std::min(fromEdge, lowest), available.y());
    placement.frame.moveTop(y);
    // The anchor must follow the clamped position, or the next resize would jump back.
    placement.anchor.y = placement.anchor.edge == Anchor::Edge::Top ? y : y + size.height();
    return placement;
}

QPoint MenubarPanelPlacement::trayPoint(const std::optional<QPoint> &lastTrayClick, const QRect &primaryArea)
{
    if (lastTrayClick)
        return *lastTrayClick;
    // The last column inside the area; x + width would already lie outside it.
    return QPoint(primaryArea.x() + primaryArea.width() - 1, primaryArea.y());
}

MenubarPanelPlacement::Placement MenubarPanelPlacement::withClearRoom(const Placement &visible, const QMargins &room)
{
    Placement window = visible;
    window.frame = visible.frame.marginsAdded(room);
    // A card on rows 30 to 229 with 20 below ends at row 249, so its bottom anchor is 250.
    window.anchor.y = visible.anchor.edge == Anchor::Edge::Top ? window.frame.top() : window.frame.bottom() + 1;
    return window;
}

QRect MenubarPanelPlacement::anchored(const QRect &current, const QRect &requested, const std::optional<Anchor> &anchor)
{
    if (!anchor || std::abs(requested.height() - current.height()) <= 1)
        return requested;
    QRect frame = requested;
    // With a bottom anchor of 1000, growing from 300 to 400 moves the top from 700 to 600.
    frame.moveTop(anchor->edge == Anchor::Edge::Top ? anchor->y : anchor->y - requested.height());
    return frame;
}

bool MenubarPanelPlacement::sizeChanged(const QSize &before, const QSize &after)
{
    return std::abs(before.height() - after.height()) > 1 || std::abs(before.width() - after.width()) > 1;
}
