#pragma once

#include <QDir>
#include <QStringList>

#include <optional>

// Makes the packaged typefaces available to the process before any view exists. Needs
// the GUI application object (Qt's font database lives there).
class FontRegistration {
public:
    static void registerFonts();

    static std::optional<QDir> fontsURL(const std::optional<QDir> &bundle);
    static QStringList fontURLs(const QDir &folder);
    static void registerFonts(const std::optional<QDir> &fontsFolder);
};
