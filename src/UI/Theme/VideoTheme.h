#pragma once

#include <QColor>

// The fill behind the picture-in-picture video, chosen on each read from the current
// theme. The desktop has no reduce-transparency setting of its own, so the caller says.
namespace VideoTheme {
QColor pipFill(bool reduceTransparency = false);
}
