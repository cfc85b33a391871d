#pragma once

#include <QDir>
#include <QStringList>

#include <optional>

// Makes the packaged typefaces available to the process before any view exists. Needs
// the GUI application object (Qt's font database lives there).
class FontRegistration {
public:
    // Only the faces of one family: the packaged Fonts folder keeps each family in a folder
    // of its own (`folderName`), and reading a face costs a walk over all its glyphs, so a
    // view registers what it draws in rather than every face there is.
    static void registerFamily(const QString &folderName);
    static void registerFamily(const std::optional<QDir> &fontsFolder, const QString &folderName);

    static std::optional<QDir> fontsURL(const std::optional<QDir> &bundle);
    static QStringList fontURLs(const QDir &folder);
    static void registerFonts(const std::optional<QDir> &fontsFolder);
};
