#pragma once

#include <QString>

#include <memory>

class QMessageBox;

// The alert shown when the service refuses this build.
class UpdateRequired {
public:
    static QString message() { return QStringLiteral("Update required"); }
    static QString informativeText()
    {
        return QStringLiteral(
            "This version of Wendelbrook is no longer supported. Install the latest version to continue.");
    }
    static QString installButton() { return QStringLiteral("Install Update"); }
    static QString quitButton() { return QStringLiteral("Quit"); }
    // What the dropdown says of it, where an update would be announced.
    static QString refusedNotice()
    {
        return QStringLiteral("This version is no longer accepted. Install the latest version to connect again.");
    }

    // A new alert, not yet shown; its first button is "Install Update". No key dismisses it:
    // Escape answers nothing, as neither answer leaves things as they were.
    static std::unique_ptr<QMessageBox> makeAlert();
};
