#pragma once

#include <QDir>
#include <QIcon>

#include <optional>

// The application's icon: app-icon.png of the resource folder (our logo, drawn by
// scripts/generate-menubar-icon.py), for the About window and the windows' icon.
namespace AppIcon {

// Null when the folder holds no readable icon.
QIcon fromFolder(const std::optional<QDir> &resources);
// From the packaged resource folder, read once.
const QIcon &shared();

} // namespace AppIcon
