#pragma once

#include <QString>
#include <QtGlobal>

// Modules of ours that the executable loads on first use (Companions finds them): one
// function of each is looked up, and the module stays loaded for the rest of the run, since
// what it made or registered may outlive any owner of the library.
namespace ModuleEntry {

// The function `symbol` of the module at `path`; null when there is no module or it does not
// load, which is logged under `component` as "The <name> is not installed" or "The <name> did
// not load: " with the loader's reason, kept private (it holds the path).
QFunctionPointer resolve(const QString &path, const char *symbol, const QString &component, const QString &name);

} // namespace ModuleEntry
