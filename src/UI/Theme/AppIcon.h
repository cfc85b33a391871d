#pragma once

#include <QDir>
#include <QIcon>

#include <optional>

// The application's icon: app-icon.png of the resource folder (our logo, drawn by
// scripts/generate-menubar-icon.py), for the About window and the windows' icon.
namespace AppIcon {

// Null when the folder holds no icon file; the file is read when a picture is first asked for.
QIcon lazilyFromFolder(const std::optional<QDir> &resources);
// From the packaged resource folder, read on first use.
const QIcon &shared();

} // namespace AppIcon
