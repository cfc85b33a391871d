#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Where the pod ready card opens: where the user last left it while that place still
// meets a screen, else the top-right corner of the primary screen's available area, inset
// kInset. Pure, so every arrangement of screens can be checked without them.
namespace PodReadyPlacement {

inline constexpr int kInset = 16;

struct Screens {
    // Each screen's available area (without panels and docks), in the session's order.
    QList<QRect> available;
    // The primary screen's available area; none when the session names none.
    std::optional<QRect> primary;
};

// The card's top-left corner; none when there is no screen at all.
std::optional<QPoint> origin(QSize size, const std::optional<QRect> &savedFrame, const Screens &screens);

// The session's screens now.
Screens currentScreens();

} // namespace PodReadyPlacement
