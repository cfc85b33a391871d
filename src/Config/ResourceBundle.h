#pragma once

#include <QDir>
#include <QStringList>

#include <optional>

// The packaged resource folder (fonts, images). It sits beside the executable in a
// build tree and under the data folder once installed.
class ResourceBundle {
public:
    static QString bundleName() { return QStringLiteral("WendelbrookMac_WendelbrookMac.bundle"); }

    // Where to look, in order: the install tree relative to the executable, the
    // executable's own folder (a build tree), and the data folder the build was configured for.
    static QStringList candidateFolders();
    static std::optional<QDir> find(const QStringList &candidates);

    // The bundle; stops the process when it cannot be found, since nothing the
    // application draws works without it.
    static const QDir &module();
};
