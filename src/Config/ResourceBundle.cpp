/*
 * Locates the resource folder by trying a fixed list of parent folders, and keeps the first hit
 * for the life of the process.
 */
#include "Config/ResourceBundle.h"

#include "BuildFacts.h"

#include <QCoreApplication>
#include <QFileInfo>

QStringList ResourceBundle::candidateFolders()
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    // The folders that travel with the executable come first: an executable in a build
    // tree must not draw with whatever another installation holds.
    return {
        QDir::cleanPath(exeDir + QStringLiteral("/../share/wendelbrook")),
        exeDir,
        QDir::cleanPath(QStringLiteral(WENDELBROOK_BUILD_INSTALL_DATADIR) + QStringLiteral("/wendelbrook")),
    };
}

std::optional<QDir> ResourceBundle::find(const QStringList &candidates)
{
    for (const QString &folder : candidates) {
        // An empty name is skipped because QDir would take it for the current directory.
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            continue;
        const QFileInfo bundle(QDir(folder).filePath(bundleName()));
        if (bundle.isDir() && bundle.isReadable())
            return QDir(bundle.absoluteFilePath());
    }
    return std::nullopt;
}

const QDir &ResourceBundle::module()
{
    // The search runs once, on the first call, which must come after the application object exists
    // because applicationDirPath() needs it.
    static const QDir bundle = [] {
        const std::optional<QDir> found = find(candidateFolders());
        if (!found)
            qFatal("unable to find bundle named WendelbrookMac_WendelbrookMac");
        return *found;
    }();
    return bundle;
}
