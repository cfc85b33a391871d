#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QVariantMap>

#include <optional>

// Where the web-app window opens. Pure, so the rules are tested without a window manager.
//
// The window keeps its own area between openings (without the window manager's title bar
// and borders, which differ between window managers and are added again around whatever
// area is asked for) and the decorations it last had. An opening puts the area back only
// where it fits, decorations included, in the available area of the screen it lands on:
// moved inside and, where it is larger, shrunk (down to the window's minimum).
struct WebShellFramePlacement {
    struct Frame {
        // The window's own area on the screen.
        QRect area;
        // What the window manager added around it.
        QMargins decorations;

        friend bool operator==(const Frame &, const Frame &) = default;
    };

    // Room kept for the window manager's title bar and borders before a window has ever had
    // them: they come only once it is shown, and a title bar off the screen cannot be
    // dragged back.
    static constexpr QMargins kUnknownDecorations{8, 40, 8, 8};
    // Decorations larger than this on any side are not a window manager's.
    static constexpr int kLargestDecoration = 200;

    // The stored form: x, y, width, height of the area and the decorations' left, top,
    // right, bottom. Anything else (an older form included) reads as no frame.
    static std::optional<Frame> read(const QVariant &stored);
    static QVariantMap write(const Frame &frame);

    // The area to open the window at. `saved` is the frame of the last close, if any;
    // without it the window opens at `initialSize`, centred on the primary screen.
    // `screens` are the available areas of all screens; the saved frame lands on the one
    // that holds most of it, or the primary one when it meets none.
    static QRect place(const std::optional<Frame> &saved, QSize initialSize, QSize minimumSize,
                       const QList<QRect> &screens, const QRect &primary);

    // The area that `decorations` grow to fit within `available`: moved inside it, and
    // shrunk where larger (never below `minimumSize`, whose excess then hangs over the
    // right and bottom edges rather than over the title bar).
    static QRect fit(QRect area, const QMargins &decorations, QSize minimumSize, const QRect &available);
};
