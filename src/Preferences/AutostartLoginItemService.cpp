#include "Preferences/AutostartLoginItemService.h"

#include "Platform/AppError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringView>

AutostartLoginItemService::AutostartLoginItemService(QString autostartFolder, QString executablePath)
    : m_autostartFolder(std::move(autostartFolder))
    , m_executablePath(std::move(executablePath))
{
}

QString AutostartLoginItemService::defaultAutostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString AutostartLoginItemService::defaultExecutablePath()
{
    // An AppImage runs from a mount point that changes with every start; the entry must
    // name the image itself.
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    if (!appImage.isEmpty())
        return QFileInfo(appImage).absoluteFilePath();
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString AutostartLoginItemService::entryPath() const
{
    const QString folder = m_autostartFolder.isEmpty() ? defaultAutostartFolder() : m_autostartFolder;
    return folder + QLatin1Char('/') + QLatin1String(kEntryFileName);
}

bool AutostartLoginItemService::isEnabled() const
{
    const QString path = entryPath();
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return true; // it is there, and the session starts it all the same

    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals < 0)
            continue;
        const QStringView key = QStringView(line).left(equals).trimmed();
        const QStringView value = QStringView(line).mid(equals + 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return false;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            return false;
    }
    return true;
}

void AutostartLoginItemService::setEnabled(bool enabled)
{
    const QString path = entryPath();
    const QString domain = QLatin1String(kErrorDomain);

    if (!enabled) {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return;
        QFile file(path);
        if (!file.remove())
            throw AppError(domain, EntryNotRemoved, path + QStringLiteral(": ") + file.errorString());
        return;
    }

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw AppError(domain, FolderNotCreated, folder);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(domain, EntryNotWritten, path + QStringLiteral(": ") + file.errorString());
    const QByteArray text = entryText().toUtf8();
    if (file.write(text) != text.size() || !file.commit())
        throw AppError(domain, EntryNotWritten, path + QStringLiteral(": ") + file.errorString());
}

QString AutostartLoginItemService::entryText() const
{
    const QString program = m_executablePath.isEmpty() ? defaultExecutablePath() : m_executablePath;
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Wendelbrook\n"
                          "Comment=Keep timed focus sessions together with friends\n"
                          "Exec=%1\n"
                          "Icon=wendelbrook\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execValue(program));
}

QString AutostartLoginItemService::execValue(const QString &program)
{
    // Characters that make the Exec field quote an argument.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = program.isEmpty();
    for (QChar c : program)
        needsQuotes = needsQuotes || reserved.contains(c);

    QString argument;
    if (needsQuotes) {
        argument += QLatin1Char('"');
        for (QChar c : program) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                argument += QLatin1Char('\\');
            argument += c;
        }
        argument += QLatin1Char('"');
    } else {
        argument = program;
    }
    // A lone '%' would start a field code.
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));

    // The Exec field is a string value: its own escapes apply on top of the quoting.
    QString value;
    for (QChar c : argument) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}
