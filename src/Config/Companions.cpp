/*
 * Finds the helper programs on disk: each lookup builds two possible paths from the executable's
 * folder and returns the first that is a file, or an empty string.
 */
#include "Config/Companions.h"

#include "BuildFacts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString Companions::webWindowProgram()
{
    return firstExisting(candidates(QStringLiteral(WENDELBROOK_BUILD_WEB_WINDOW_PROGRAM),
                                    QStringLiteral(WENDELBROOK_BUILD_PROGRAMS_FROM_BIN)));
}

QString Companions::videoProgram()
{
    return firstExisting(candidates(QStringLiteral(WENDELBROOK_BUILD_VIDEO_PROGRAM),
                                    QStringLiteral(WENDELBROOK_BUILD_PROGRAMS_FROM_BIN)));
}

QString Companions::firstExisting(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

QStringList Companions::candidates(const QString &fileName, const QString &installedFolder)
{
    const QDir executableFolder(QCoreApplication::applicationDirPath());
    // For an executable in /opt/w/bin, the folder "../libexec" and the file "v", the paths are
    // /opt/w/bin/v and then /opt/w/libexec/v.
    return {executableFolder.filePath(fileName),
            QDir::cleanPath(executableFolder.filePath(installedFolder + QLatin1Char('/') + fileName))};
}
