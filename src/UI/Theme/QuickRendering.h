#pragma once

class QQuickWindow;

// How every Qt Quick window of ours is drawn: by Qt Quick's software renderer. The windows
// are small panels in which a few texts change at a time (a countdown, once a second). The
// software renderer paints only the part that changed; OpenGL draws the whole window for
// every frame and needs its driver loaded and a context made. Where there is no graphics
// processor, Mesa runs that OpenGL on the CPU: with the dropdown open over 200 friends it cost
// three to four times the CPU a second and about 30 MiB more resident. The views are made to
// look the same under the software renderer (no shader effects; the screenshot references
// are its pictures; video is painted), so they look the same everywhere.
namespace QuickRendering {

// Once, after the application object and before the first Quick window is made. A scene
// graph chosen in the environment (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is left to rule, and
// so is a repaint delay (QT_QPA_UPDATE_IDLE_TIME); ours is none.
void configure();

// The software renderer keeps a window's backing store for the window's life, made for the
// first platform window's depth: a window made afresh with another (an alpha channel gained
// or lost) would get pictures it cannot show. Called while `window` has no platform window,
// the next showing makes one to match. Other render loops are left as they are.
void forgetBackingStore(QQuickWindow &window);

} // namespace QuickRendering
