/*
 * Runs timed and user-requested update checks through one coroutine, check(), and turns the result
 * into window state or a pending version. An accepted offer goes through install(), which replaces
 * the AppImage, starts the new copy and quits. m_busy keeps checks and installs from overlapping,
 * and m_window decides which of the window's answers apply. Both coroutines hold a QPointer and a
 * stamp from m_checks; after each await they must test both before touching the updater, since it
 * may be gone or the operation abandoned.
 */
#include "Updates/AppUpdater.h"

#include "Config/AppConfig.h"
#include "Logging/Logger.h"
#include "Networking/Transport/NetworkHttpTransport.h"
#include "Platform/Scheduling.h"
#include "Platform/Spawn.h"
#include "Preferences/PreferencesManager.h"
#include "Settings/UserDefaults.h"
#include "Updates/AppImageUpdate.h"
#include "Preferences/UpdateChannel.h"
#include "Updates/UpdateError.h"
#include "Updates/UpdateFeed.h"
#include "Updates/UpdateFetch.h"
#include "Updates/UpdateSignature.h"
#include "Updates/UpdaterStartPolicy.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>

namespace {

const QString kUpdater = QStringLiteral("updater");
// Wait after a channel change. Each further change restarts it, so quick switching leads to one
// check.
constexpr std::chrono::milliseconds kResetDelay{std::chrono::seconds(2)};
constexpr std::chrono::milliseconds kFeedTimeout{std::chrono::seconds(30)};

// Fills just the members the caller left unset, so later code can call each function without
// testing it.
AppUpdater::Environment withDefaults(AppUpdater::Environment env)
{
    if (!env.feedTransport)
        env.feedTransport = NetworkHttpTransport::make();
    if (!env.downloadTransport)
        env.downloadTransport = [](qint64 maxBodySize) { return NetworkHttpTransport::make(nullptr, maxBodySize); };
    if (env.feedURL.isEmpty())
        env.feedURL = AppConfig::updateFeedURL();
    if (env.currentVersion.isEmpty())
        env.currentVersion = AppConfig::version();
    if (!env.scheduler)
        env.scheduler = Scheduling::continuous();
    if (!env.isInImmediateFocus)
        env.isInImmediateFocus = [] { return QGuiApplication::focusWindow() != nullptr; };
    if (!env.activate)
        env.activate = [] {};
    if (!env.openURL)
        env.openURL = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (env.releasePageURL.isEmpty())
        env.releasePageURL = AppConfig::releasePageURL();
    // An unset path means "look it up", while a set but empty one is kept and means "not an
    // AppImage". The optional holds a value from here on, which installUpdate() and install() rely
    // on when they dereference it. A relative APPIMAGE value counts as not an AppImage.
    if (!env.appImagePath) {
        const QString path = qEnvironmentVariable("APPIMAGE");
        env.appImagePath = QDir::isAbsolutePath(path) ? path : QString();
    }
    if (!env.starter)
        env.starter = Relaunch::systemStarter();
    // Queued, so that the quit runs from the event loop after the install coroutine has returned,
    // not inside it.
    if (!env.terminate)
        env.terminate = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    return env;
}

// Rethrows the stored exception to recover its type. BadStatus, FileSystem and exceptions that are
// not an UpdateError share the general text at the end.
QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UpdateError &updateError) {
        switch (updateError.updateCode()) {
        case UpdateError::Code::SizeMismatch:
        case UpdateError::Code::BadDownloadSignature:
            return QStringLiteral("The download could not be verified, so it was deleted and nothing was installed.");
        case UpdateError::Code::MalformedFeed:
        case UpdateError::Code::BadFeedSignature:
            return QStringLiteral("The update information could not be verified.");
        case UpdateError::Code::InsecureAddress:
        case UpdateError::Code::RedirectRefused:
            return QStringLiteral("The update server's address is not trusted.");
        // By now the file on disk is already the new one, so the general text's "Nothing was
        // changed" would be untrue.
        case UpdateError::Code::RelaunchFailed:
            return QStringLiteral("The update was installed. Quit and open Wendelbrook again to use it.");
        case UpdateError::Code::BadStatus:
        case UpdateError::Code::FileSystem:
            break;
        }
    } catch (...) {
    }
    return QStringLiteral(
        "The update server could not be reached, or the update could not be saved. Nothing was changed.");
}

} // namespace

AppUpdater::AppUpdater(const QVariant &publicKey, PreferencesManager *preferences, std::function<bool()> isInPomo)
    : AppUpdater(publicKey, preferences, std::move(isInPomo), Environment())
{
}

// An empty isInPomo is replaced by one that answers false, so offer() can call it unconditionally.
// The environment must be completed before startCycle() uses its scheduler.
AppUpdater::AppUpdater(const QVariant &publicKey, PreferencesManager *preferences, std::function<bool()> isInPomo,
                       Environment environment)
    : m_isInPomo(isInPomo ? std::move(isInPomo) : [] { return false; })
    , m_preferences(preferences)
    , m_env(withDefaults(std::move(environment)))
{
    if (preferences)
        preferences->addObserver(this);
    if (UpdaterStartPolicy::shouldStart(publicKey)) {
        // Dereferenced without a test, so shouldStart() must accept only values that publicKey()
        // can decode.
        m_publicKey = *UpdateSignature::publicKey(publicKey.toString());
        m_running = true;
        startCycle(kFirstCheckDelay);
    } else {
        Logger::shared().info(kUpdater, "Updates are off");
    }
}

AppUpdater::~AppUpdater()
{
    // The scheduled callback captures a bare this, so it must not outlive the updater.
    stopCycle();
}

bool AppUpdater::canCheckForUpdates() const
{
    return m_running && !m_busy;
}

// Does nothing while updates are off or another check or install runs. The window and busy flag
// are set before the coroutine is spawned, so whatever the check reports comes after them and is
// not overwritten.
void AppUpdater::checkForUpdates()
{
    if (!canCheckForUpdates())
        return;
    UpdateWindowState state;
    state.kind = UpdateWindowState::Kind::Checking;
    state.currentVersion = m_env.currentVersion;
    setWindow(state);
    setBusy(true);
    // advance() issues a new stamp and makes earlier ones stale.
    spawn(QStringLiteral("update check"), check(QPointer<AppUpdater>(this), m_checks.advance(), true));
}

void AppUpdater::getLatestVersion()
{
    if (m_running) {
        checkForUpdates();
        return;
    }
    // Without the feed's key nothing here can fetch a release: the user takes it by hand, as
    // from a package manager.
    if (!m_env.openURL(m_env.releasePageURL))
        Logger::shared().error(kUpdater, "Failed to open the release page");
}

// A check skipped here is not retried soon: the cycle carries on and the next attempt comes a full
// kCheckInterval later.
void AppUpdater::scheduledCheck()
{
    // A window the user has open (or an install) is not interrupted by a scheduled check.
    if (m_busy || m_window.kind != UpdateWindowState::Kind::Hidden)
        return;
    setBusy(true);
    spawn(QStringLiteral("scheduled update check"), check(QPointer<AppUpdater>(this), m_checks.advance(), false));
}

// Static, with a QPointer in place of this, because the updater can be destroyed while the fetch
// is suspended. Failures are stored and handled after the try block, so success and failure share
// one staleness test and one release of the busy flag.
QCoro::Task<> AppUpdater::check(QPointer<AppUpdater> self, Generation::Stamp stamp, bool userInitiated)
{
    std::optional<UpdateItem> found;
    std::exception_ptr failure;
    try {
        const QByteArray envelope = co_await UpdateFetch::get(self->m_env.feedTransport, self->m_env.feedURL,
                                                              self->m_env.allowPlainHttp, kFeedTimeout);
        // Needed before m_publicKey is read below.
        if (!self || !stamp.isCurrent())
            co_return;
        const QByteArray payload = UpdateFeed::verifiedPayload(envelope, self->m_publicKey);
        found =
            UpdateFeed::bestItem(UpdateFeed::parseItems(payload), self->m_env.currentVersion, self->allowedChannels());
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested again because a failed fetch jumps straight to the catch and misses the test above.
    if (!self || !stamp.isCurrent())
        co_return;
    self->setBusy(false);
    if (failure) {
        Logger::shared().warning(kUpdater, {"Update check failed: ", pub(Logger::summary(failure))});
        // A failed scheduled check is only logged; the user did not ask, so no window opens.
        if (userInitiated) {
            UpdateWindowState state;
            state.kind = UpdateWindowState::Kind::CheckFailed;
            state.currentVersion = self->m_env.currentVersion;
            state.failure = failureText(failure);
            self->setWindow(state);
        }
        co_return;
    }
    // Skipping silences scheduled checks only. With 2.1 skipped, a scheduled check that finds 2.1
    // stays quiet but offers 2.2, while a check the user asked for still shows 2.1.
    if (found && (userInitiated || self->skippedVersion() != found->version)) {
        Logger::shared().info(kUpdater, {"Update found: ", pub(found->version)});
        self->offer(*found, userInitiated);
    } else if (userInitiated) {
        UpdateWindowState state;
        state.kind = UpdateWindowState::Kind::UpToDate;
        state.currentVersion = self->m_env.currentVersion;
        self->setWindow(state);
    }
}

// An unrequested offer opens the window only if the application has focus and m_isInPomo answers
// false. Otherwise the window stays hidden, which lets the next scheduled check run and try the
// offer again.
void AppUpdater::offer(const UpdateItem &item, bool userInitiated)
{
    const bool shown = userInitiated || (m_env.isInImmediateFocus() && !m_isInPomo());
    updateFound(item.version, shown);
    if (!shown)
        return;
    UpdateWindowState state;
    state.kind = UpdateWindowState::Kind::Found;
    state.item = item;
    state.currentVersion = m_env.currentVersion;
    setWindow(state);
    // A window the user did not ask for has to come forward in a tray-only application.
    if (!userInitiated)
        m_env.activate();
}

// A shown update leaves the pending version as it was; the window's answers clear it.
void AppUpdater::updateFound(const QString &version, bool shownByUpdater)
{
    if (!shownByUpdater)
        setPendingUpdateVersion(version);
}

// Valid only in the Found state, so a repeated call cannot start a second install.
void AppUpdater::installUpdate()
{
    if (m_window.kind != UpdateWindowState::Kind::Found)
        return;
    setPendingUpdateVersion(std::nullopt);
    // Copied because setWindow() replaces m_window, and the item with it.
    const UpdateItem item = m_window.item;
    if (m_env.appImagePath->isEmpty()) {
        // A package or prefix install belongs to the system's package manager.
        m_env.openURL(item.pageURL.isEmpty() ? item.downloadURL : item.pageURL);
        setWindow({});
        return;
    }
    // Starting from the current state keeps the item and version on display during the install.
    UpdateWindowState state = m_window;
    state.kind = UpdateWindowState::Kind::Installing;
    setWindow(state);
    setBusy(true);
    spawn(QStringLiteral("update install"), install(QPointer<AppUpdater>(this), m_checks.advance(), item));
}

QCoro::Task<> AppUpdater::install(QPointer<AppUpdater> self, Generation::Stamp stamp, UpdateItem item)
{
    // Copied before the first suspension, so the relaunch does not depend on the updater for its
    // path.
    const QString path = *self->m_env.appImagePath;
    std::exception_ptr failure;
    try {
        // One byte above the announced size lets a slightly oversized body through to the exact
        // size check: for an item of 1000 bytes the limit is 1001, and a 1001-byte answer fails as
        // SizeMismatch.
        co_await AppImageUpdate::install(self->m_env.downloadTransport(item.size + 1), item, path, self->m_publicKey,
                                         self->m_env.allowPlainHttp);
        if (!self || !stamp.isCurrent())
            co_return;
        Logger::shared().info(kUpdater, {"Update installed: ", pub(item.version)});
        // The new copy has to start before this one quits. A failure is thrown into the catch
        // below to take the same route as a failed download.
        if (!Relaunch::start(path, std::nullopt, self->m_env.starter))
            throw UpdateError(UpdateError::Code::RelaunchFailed);
        // The busy flag and Installing window are left set, so no check can begin while the quit
        // is pending.
        self->m_env.terminate();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !stamp.isCurrent())
        co_return;
    Logger::shared().error(kUpdater, {"Update install failed: ", pub(Logger::summary(failure))});
    self->setBusy(false);
    UpdateWindowState state = self->m_window;
    state.kind = UpdateWindowState::Kind::InstallFailed;
    state.failure = failureText(failure);
    self->setWindow(state);
}

// Stores nothing, so the next scheduled check may offer the same version again.
void AppUpdater::remindMeLater()
{
    setPendingUpdateVersion(std::nullopt);
    setWindow({});
}

void AppUpdater::skipThisVersion()
{
    // The key holds a single version, so a later skip replaces the earlier one.
    if (m_window.kind == UpdateWindowState::Kind::Found && m_preferences)
        m_preferences->userDefaults().set(QString::fromLatin1(kSkippedVersionKey), m_window.item.version);
    setPendingUpdateVersion(std::nullopt);
    setWindow({});
}

// Closing the window cannot stop an install, so that state is kept until the install ends.
void AppUpdater::dismissWindow()
{
    if (m_window.kind == UpdateWindowState::Kind::Installing)
        return;
    if (m_window.kind == UpdateWindowState::Kind::Checking) {
        // The check's answer is no longer wanted.
        m_checks.advance();
        // The abandoned check returns before its own setBusy(false); without this call
        // canCheckForUpdates() would stay false.
        setBusy(false);
    }
    setPendingUpdateVersion(std::nullopt);
    setWindow({});
}

// No value differs from every version, so without preferences nothing counts as skipped.
std::optional<QString> AppUpdater::skippedVersion() const
{
    if (!m_preferences)
        return std::nullopt;
    return m_preferences->userDefaults().stringValue(QString::fromLatin1(kSkippedVersionKey));
}

// Restarting the cycle brings the next check forward to kResetDelay from now, so a new channel
// takes effect without waiting up to a day.
void AppUpdater::preferenceDidChange(const QString &key)
{
    if (key != QLatin1String("updateChannel") || !m_running)
        return;
    stopCycle();
    startCycle(kResetDelay);
}

// An empty set still admits items without a channel. That is the result for a missing preference
// store, no stored value or an unrecognised one.
QSet<QString> AppUpdater::allowedChannels() const
{
    if (!m_preferences)
        return {};
    const std::optional<QString> stored =
        m_preferences->userDefaults().stringValue(PreferencesManager::kUpdateChannelKey);
    const std::optional<UpdateChannel> channel = stored ? UpdateChannel::fromRaw(*stored) : std::nullopt;
    return channel ? UpdateChannel::allowedChannels(*channel) : QSet<QString>{};
}

// Each run schedules its successor, so firstDelay applies once and kCheckInterval from then on.
// m_cycle holds the handle of the latest schedule, which stopCycle() cancels.
void AppUpdater::startCycle(std::chrono::milliseconds firstDelay)
{
    m_cycle = m_env.scheduler(firstDelay, [this] {
        scheduledCheck();
        startCycle(kCheckInterval);
    });
}

void AppUpdater::stopCycle()
{
    if (m_cycle) {
        Cancel cancel = std::move(m_cycle);
        // Cleared before cancelling, so a nested stopCycle() finds nothing left to cancel.
        m_cycle = nullptr;
        cancel();
    }
}

// The callback hears every assignment, even of an equal value, while the signal is limited to real
// changes. The comparison has to come before the move.
void AppUpdater::setPendingUpdateVersion(std::optional<QString> version)
{
    const bool changed = version != m_pendingUpdateVersion;
    m_pendingUpdateVersion = std::move(version);
    if (onPendingUpdateChange)
        onPendingUpdateChange(m_pendingUpdateVersion);
    if (changed)
        emit pendingUpdateVersionChanged();
}

void AppUpdater::setWindow(UpdateWindowState state)
{
    if (state == m_window)
        return;
    m_window = std::move(state);
    emit windowStateChanged();
}

// Compares the public answer, not the flag: while updates are off it stays false and no signal is
// sent.
void AppUpdater::setBusy(bool busy)
{
    const bool could = canCheckForUpdates();
    m_busy = busy;
    if (could != canCheckForUpdates())
        emit canCheckForUpdatesChanged();
}
