#pragma once

#include "Install/ApplicationInstalling.h"
#include "Install/ApplicationLaunch.h"
#include "Install/Relaunch.h"

#include <QString>

#include <functional>
#include <optional>

class UserDefaults;

// Offers, once per version, to move the AppImage this process runs from into
// ~/Applications, and when the user agrees installs it there, starts the new copy once
// this process has ended and asks this process to quit.
class ApplicationMover {
public:
    static constexpr const char *kDeclinedVersionKey = "applicationMoveDeclinedVersion";
    static QString message() { return QStringLiteral("Move Wendelbrook to your Applications folder?"); }
    static QString informativeText()
    {
        return QStringLiteral("Wendelbrook can only update itself from your Applications folder.");
    }
    static QString moveButton() { return QStringLiteral("Move to Applications"); }
    static QString notNowButton() { return QStringLiteral("Not now"); }

    // The user-facing steps; the defaults show modal message boxes and quit the application.
    struct Interaction {
        // Runs the offer; true for "Move to Applications".
        std::function<bool()> askToMove;
        // Shows why the move failed and returns once it was dismissed.
        std::function<void(const QString &text)> showFailure;
        Relaunch::Starter starter;
        std::function<void()> terminate;
    };

    ApplicationMover(UserDefaults &defaults, QString homeDirectory, QString downloadDirectory,
                     ApplicationInstalling &installer, bool isDebugBuild);
    ApplicationMover(UserDefaults &defaults, QString homeDirectory, QString downloadDirectory,
                     ApplicationInstalling &installer, bool isDebugBuild, Interaction interaction);

    // appImagePath: $APPIMAGE, empty when not running as one. pendingURL is asked only
    // after a successful install. True when moved, relaunching and quitting.
    bool offerIfNeeded(const QString &appImagePath, const QString &version,
                       const std::function<std::optional<QString>()> &pendingURL);
    ApplicationLaunch launch(const QString &appImagePath, const QString &version) const;

private:
    UserDefaults &m_defaults;
    QString m_homeDirectory;
    QString m_downloadDirectory;
    ApplicationInstalling &m_installer;
    bool m_isDebugBuild;
    Interaction m_interaction;
};
