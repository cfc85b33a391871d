#pragma once

// Makes the panels' C++ types known to QML under "import Wendelbrook.Models". Safe to call
// more than once; call before the first QML component of a panel is loaded.
namespace MenubarQmlTypes {

inline constexpr const char *kUri = "Wendelbrook.Models";

void registerAll();

} // namespace MenubarQmlTypes
