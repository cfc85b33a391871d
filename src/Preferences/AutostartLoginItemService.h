#pragma once

#include "Preferences/LoginItemService.h"

#include <QString>

// Launch at login through an XDG autostart entry, "wendelbrook.desktop" in the user's
// autostart folder ($XDG_CONFIG_HOME/autostart). The entry runs this executable.
class AutostartLoginItemService : public LoginItemService {
public:
    static constexpr const char *kErrorDomain = "AutostartLoginItem";
    enum ErrorCode { FolderNotCreated = 1, EntryNotWritten = 2, EntryNotRemoved = 3 };

    static constexpr const char *kEntryFileName = "wendelbrook.desktop";

    // An empty folder means the user's autostart folder; an empty executable path means
    // this process's executable (the AppImage file when running from one).
    explicit AutostartLoginItemService(QString autostartFolder = {}, QString executablePath = {});

    // The entry exists and is neither hidden nor switched off.
    bool isEnabled() const override;
    // Autostart entries need no approval.
    bool needsApproval() const override { return false; }
    void openApprovalSettings() override { }
    // true writes the entry (replacing one that was switched off); false removes it.
    void setEnabled(bool enabled) override;

    QString entryPath() const;

    // The Exec value that runs `program` with no arguments: quoted when it holds a
    // reserved character, with the escapes of both the Exec field and the string value.
    static QString execValue(const QString &program);
    static QString defaultAutostartFolder();
    static QString defaultExecutablePath();

private:
    QString entryText() const;

    QString m_autostartFolder;
    QString m_executablePath;
};
