#pragma once

#include <QPalette>

class QWidget;

// The colours of the application's Qt Widgets windows (the questions asked in message boxes).
// Widgets take theirs from the desktop's widget palette, which follows no colour-scheme
// preference: under a plain window manager it is light whatever the desktop asks for, and a
// question drawn in it stood light beside dark panels. These windows are given the
// application's own appearance instead. Main thread only.
namespace WidgetPalette {

// The palette of AppTheme::current().
QPalette current();

// Gives `window` (and what it holds) the current palette, and the new one each time the
// theme changes while the window lives.
void follow(QWidget &window);

} // namespace WidgetPalette
