#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Where the dropdown panel goes, in screen coordinates (y grows downwards). Pure, so the
// placement rules are tested without windows.
struct MenubarPanelPlacement {
    // Kept between the panel and the available area's sides.
    static constexpr int kMargin = 10;
    // Between the tray item and the panel.
    static constexpr int kGap = 5;

    // The edge that stays put while the content grows or shrinks: the top edge when the
    // panel hangs below the item, the bottom edge when it stands above an item at the
    // bottom of the screen.
    struct Anchor {
        enum class Edge { Top, Bottom };
        Edge edge = Edge::Top;
        int y = 0;
        bool operator==(const Anchor &) const = default;
    };

    struct Placement {
        QRect frame;
        Anchor anchor;
        bool operator==(const Placement &) const = default;
    };

    // Centred under the item, its top edge kGap below it, kept kMargin inside the available
    // area horizontally (the left margin wins where both do not fit). An item in the lower
    // half of the area (a panel at the bottom of the screen) gets the panel above it, its
    // bottom edge kGap above the item, since below it there is no room. An empty area
    // clamps nothing.
    static Placement belowItem(const QRect &item, const QSize &size, const QRect &available);

    // Where the tray host tells nothing about the item: centred on the pointer, on the side
    // of the area the pointer's half faces, its edge kGap inside the available area's edge
    // there (as under an item along that edge, whose far edge the pointer does not tell) but
    // never over the point clicked; then kept wholly inside the available area, since nothing
    // else keeps it on screen.
    static Placement underPointer(const QPoint &pointer, const QSize &size, const QRect &available);

    // Where the tray item is taken to be when the host tells no item frame: the pointer of
    // the last click on the item, else the top-right corner of the primary screen's
    // available area, where desktops without a bottom panel keep their tray.
    static QPoint trayPoint(const std::optional<QPoint> &lastTrayClick, const QRect &primaryArea);

    // The window of a panel placed as `visible`, with `room` around what it draws (clear
    // pixels, a shadow's): the rules above place what the user sees, the same with a
    // compositor as without. The anchored edge moves out with the window's.
    static Placement withClearRoom(const Placement &visible, const QMargins &room);

    // A frame change of a placed panel: a height change of more than one pixel keeps the
    // anchored edge where it is; anything else passes unchanged, as does every change
    // while nothing is anchored (not placed yet, or hidden).
    static QRect anchored(const QRect &current, const QRect &requested, const std::optional<Anchor> &anchor);

    // The content size moved by more than one pixel in either direction.
    static bool sizeChanged(const QSize &before, const QSize &after);
};
