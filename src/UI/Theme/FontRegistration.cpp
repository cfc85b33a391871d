/*
 * Finds the TrueType files of a packaged font family and adds them to Qt's font database. A call
 * by family name goes from the resource folder to its Fonts directory, then to the family's own
 * folder, which is searched with its subfolders. A missing folder or a refused file is logged and
 * not reported to the caller.
 */
#include "UI/Theme/FontRegistration.h"

#include "Config/ResourceBundle.h"
#include "Logging/Logger.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <QSet>

#include <algorithm>

static const QString kFontsComponent = QStringLiteral("fonts");

void FontRegistration::registerFamily(const QString &folderName)
{
    registerFamily(fontsURL(ResourceBundle::find(ResourceBundle::candidateFolders())), folderName);
}

void FontRegistration::registerFamily(const std::optional<QDir> &fontsFolder, const QString &folderName)
{
    if (!fontsFolder) {
        Logger::shared().error(kFontsComponent, "Bundled Fonts directory not found");
        return;
    }
    if (!fontsFolder->exists(folderName)) {
        Logger::shared().error(kFontsComponent, {"Bundled font family not found: ", pub(folderName)});
        return;
    }
    registerFonts(QDir(fontsFolder->filePath(folderName)));
}

// Null both without a bundle and when its Fonts entry is missing or is not a directory, so callers
// have a single case to test.
std::optional<QDir> FontRegistration::fontsURL(const std::optional<QDir> &bundle)
{
    if (!bundle)
        return std::nullopt;
    const QFileInfo fonts(bundle->filePath(QStringLiteral("Fonts")));
    if (!fonts.isDir())
        return std::nullopt;
    return QDir(fonts.absoluteFilePath());
}

QStringList FontRegistration::fontURLs(const QDir &folder)
{
    QStringList files;
    // Hidden entries are skipped by leaving QDir::Hidden out; the iterator then does not
    // descend into hidden folders either.
    QDirIterator it(folder.absolutePath(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // The suffix is compared in lower case, so "A.TTF" is taken as well as "a.ttf".
        if (info.isFile() && info.suffix().toLower() == QLatin1String("ttf"))
            files.append(path);
    }
    // A directory walk promises no order; sorting gives the same registration order on every run.
    std::sort(files.begin(), files.end());
    return files;
}

void FontRegistration::registerFonts(const std::optional<QDir> &fontsFolder)
{
    if (!fontsFolder) {
        Logger::shared().error(kFontsComponent, "Bundled Fonts directory not found");
        return;
    }
    // Qt registers a file again under a new id; remember what this process already has so
    // a second registration is as quiet as an accepted duplicate.
    static QSet<QString> registered;
    for (const QString &path : fontURLs(*fontsFolder)) {
        if (registered.contains(path))
            continue;
        // A negative id means Qt refused the file. Its path is not remembered, so a later call
        // tries it again.
        if (QFontDatabase::addApplicationFont(path) < 0) {
            Logger::shared().error(kFontsComponent, {"Registration failed for ", pub(QFileInfo(path).fileName())});
            continue;
        }
        registered.insert(path);
    }
}
