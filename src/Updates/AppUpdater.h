#pragma once

#include "Install/Relaunch.h"
#include "Networking/Transport/HttpTransport.h"
#include "Platform/Generation.h"
#include "Platform/Scheduler.h"
#include "Preferences/PreferencesObserver.h"
#include "Updates/UpdateChecking.h"
#include "Updates/UpdateItem.h"
#include "Updates/UpdateWindowState.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class PreferencesManager;

// Checks the signed update feed on a schedule and when asked, offers what it finds in the
// update window (or, while the user should not be disturbed, only as a pending version the
// menu bar shows), and installs an update the user accepts.
class AppUpdater : public QObject, public UpdateChecking, public PreferencesObserver {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFirstCheckDelay{std::chrono::seconds(30)};
    static constexpr std::chrono::milliseconds kCheckInterval{std::chrono::hours(24)};
    static constexpr const char *kSkippedVersionKey = "wendelbrook.updates.skippedVersion";

    // What the updater reaches outside itself; every member has a working default.
    struct Environment {
        HttpTransport feedTransport;
        // A transport that accepts an answer body of up to the given size.
        std::function<HttpTransport(qint64 maxBodySize)> downloadTransport;
        QUrl feedURL;
        QString currentVersion;
        Scheduler scheduler;
        // Whether one of our windows has the keyboard focus now.
        std::function<bool()> isInImmediateFocus;
        // Brings the application forward for a window it opens unasked.
        std::function<void()> activate;
        std::function<bool(const QUrl &)> openURL;
        // Opened for the latest version while updates are off.
        QUrl releasePageURL;
        // The AppImage this process runs from; empty when it is not one.
        std::optional<QString> appImagePath;
        Relaunch::Starter starter;
        std::function<void()> terminate;
        // Plain http for the feed and downloads: tests against a loopback server only.
        bool allowPlainHttp = false;
    };

    AppUpdater(const QVariant &publicKey, PreferencesManager *preferences, std::function<bool()> isInPomo);
    AppUpdater(const QVariant &publicKey, PreferencesManager *preferences, std::function<bool()> isInPomo,
               Environment environment);
    ~AppUpdater() override;

    bool isRunning() const { return m_running; }
    bool canCheckForUpdates() const override;
    void checkForUpdates() override;
    void getLatestVersion() override;

    std::optional<QString> pendingUpdateVersion() const { return m_pendingUpdateVersion; }
    // Told every new value of the pending version.
    std::function<void(std::optional<QString>)> onPendingUpdateChange;

    void preferenceDidChange(const QString &key) override;
    QSet<QString> allowedChannels() const;
    // An update found; shownByUpdater says whether the window shows it now.
    void updateFound(const QString &version, bool shownByUpdater);

    const UpdateWindowState &windowState() const { return m_window; }
    // The window's answers.
    void installUpdate();
    void remindMeLater();
    void skipThisVersion();
    // The window was closed without an answer.
    void dismissWindow();

signals:
    void canCheckForUpdatesChanged();
    void pendingUpdateVersionChanged();
    void windowStateChanged();

private:
    void startCycle(std::chrono::milliseconds firstDelay);
    void stopCycle();
    void scheduledCheck();
    static QCoro::Task<> check(QPointer<AppUpdater> self, Generation::Stamp stamp, bool userInitiated);
    static QCoro::Task<> install(QPointer<AppUpdater> self, Generation::Stamp stamp, UpdateItem item);
    void offer(const UpdateItem &item, bool userInitiated);
    void setPendingUpdateVersion(std::optional<QString> version);
    void setWindow(UpdateWindowState state);
    void setBusy(bool busy);
    std::optional<QString> skippedVersion() const;

    std::function<bool()> m_isInPomo;
    QPointer<PreferencesManager> m_preferences;
    Environment m_env;
    QByteArray m_publicKey;
    bool m_running = false;
    bool m_busy = false;
    std::optional<QString> m_pendingUpdateVersion;
    UpdateWindowState m_window;
    Cancel m_cycle;
    Generation m_checks;
};
