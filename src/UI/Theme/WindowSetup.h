#pragma once

// What every program of ours that shows windows sets up once, after its application object
// and before its first window: text drawn in grey with the font engine's own glyphs
// (TextRendering), the application's icon on every window (AppIcon), and what a screen
// reader is told of Qt Quick items (QuickAccessibility). The application and the web-app
// window's program (web_window_main.cpp) both call it, so the views either of them shows
// look and speak the same.
//
// How Qt Quick draws stays each program's own choice: the application draws in software
// (QuickRendering), the web-app window's program keeps OpenGL, through which its web
// engine composites the page.
namespace WindowSetup {

void configure();

} // namespace WindowSetup
