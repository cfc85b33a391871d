#pragma once

// Makes the C++ types of every view known to QML under "import Wendelbrook.Models". The
// application calls it once at start (AppDelegate::main), before any window loads a view;
// the windows rely on that instead of registering, so that this one place above them all may
// include every view while no view includes it. Safe to call more than once.
namespace QmlTypes {

inline constexpr const char *kUri = "Wendelbrook.Models";

void registerAll();

} // namespace QmlTypes
