#pragma once

class QQuickWindow;

// Qt Quick lays out layouts and positioners, and only then knows their implicit size, when it
// polishes a window for its next frame; a hidden window draws no frames, so what changed in
// it meanwhile keeps its old size until it shows. Main thread only.
namespace PendingPolish {

// Runs now the polish the window's items are waiting for, as the next frame would.
void run(QQuickWindow &window);

} // namespace PendingPolish
