#pragma once

#include "Logging/Signposts.h"
#include "Networking/PendingLink.h"
#include "Updates/UpdateChannel.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QApplication;
class PreferencesManager;
class SingleInstance;

// The composition root: creates the long-lived objects in a fixed order, wires them
// together and finishes start-up in one asynchronous task.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // The process entry: debug flag, single-instance hand-off, update channel, crash
    // reporting, fonts, then the event loop with one delegate.
    static int main(QApplication &app);

    void applicationWillFinishLaunching(SingleInstance *instance, const QStringList &launchLinks);
    void applicationDidFinishLaunching();

    // A link opened from outside, as text. Held until start-up is done.
    void handleURLEvent(const QString &text);

    PreferencesManager *preferences() const { return m_preferences.get(); }
    PendingLink &pendingLink();
    bool isLaunchFinished() const { return m_launchFinished; }

signals:
    void launchFinished();
    // A link released to be acted on (after start-up, or at once once ready).
    void linkOpened(const QUrl &url);

private:
    static void setupCrashReporting(UpdateChannel channel);
    void setupPreferences();
    void startLaunchTask();
    void openLink(const QUrl &url);

    std::unique_ptr<PreferencesManager> m_preferences;
    std::unique_ptr<PendingLink> m_pendingLink;
    SignpostInterval m_launch{Signposts::app(), QStringLiteral("launch")};
    bool m_launchFinished = false;
};
