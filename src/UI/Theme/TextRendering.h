#pragma once

// How every window of ours draws text. Qt Quick's default on a desktop with OpenGL is
// distance-field glyphs with sub-pixel antialiasing, which fringes the panels' text in
// colour (on a clear window too) and looks unlike the pictures the tests compare, which
// the software renderer draws with the font engine's own glyphs. So text is drawn with
// the font engine's glyphs everywhere, antialiased in grey only, whatever sub-pixel
// layout the desktop's font settings name.
namespace TextRendering {

// Once, after the application object and before the first window or font is made: fonts
// made from the application font (QML's Qt.font, a Text's own font) inherit the grey
// antialiasing; MenubarTheme's faces carry it themselves.
void configure();

} // namespace TextRendering
