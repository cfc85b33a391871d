#pragma once

#include <QString>
#include <QStringList>

// Installs the application file into the first usable of some folders.
class ApplicationInstalling {
public:
    virtual ~ApplicationInstalling() = default;
    // Answers the installed file's path; throws ApplicationInstallError.
    virtual QString install(const QString &source, const QStringList &folders) = 0;
};
