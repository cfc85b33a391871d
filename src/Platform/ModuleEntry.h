#pragma once

#include "BuildFacts.h"

#include <QString>
#include <QtGlobal>

// Modules of ours that the executable loads on first use (Companions finds them): one
// function of each is looked up, and the module stays loaded for the rest of the run, since
// what it made or registered may outlive any owner of the library.
//
// A module links to the executable's own functions, so it only works with the executable of
// its own build: each module says which build it is from (WENDELBROOK_MODULE_BUILD_ID below),
// and a module of another build, an older install left behind for instance, is refused.
namespace ModuleEntry {

// The build both sides are from (BuildFacts.h): the executable's, compiled into it.
inline constexpr const char *kBuildId = WENDELBROOK_BUILD_ID;
// The function every module defines, returning the build it is from.
inline constexpr const char *kBuildIdSymbol = "wendelbrook_module_build_id";

// The function `symbol` of the module at `path`; null when there is no module, it does not
// load or it is of another build, which is logged under `component` as "The <name> is not
// installed", "The <name> did not load: " with the loader's reason, kept private (it holds the
// path), or "The <name> is from another build".
QFunctionPointer resolve(const QString &path, const char *symbol, const QString &component, const QString &name);

} // namespace ModuleEntry

// Defines the module's build function; every module's entry file says it once. Its id is
// compiled into the module itself, never taken from the executable.
#define WENDELBROOK_MODULE_BUILD_ID()                                                        \
    extern "C" Q_DECL_EXPORT const char *wendelbrook_module_build_id() { return WENDELBROOK_BUILD_ID; }
