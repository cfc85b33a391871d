/*
 * Offers to move the running AppImage into the user's Applications folder and carries the move
 * out. offerIfNeeded gathers the launch facts, lets ApplicationMovePolicy decide, asks the user,
 * then installs, starts the installed copy and ends this process. Asking, showing a failure,
 * starting and terminating go through the Interaction callbacks, which the constructor fills with
 * real ones where none were given. A refusal is stored in the defaults by version and read back at
 * the next offer.
 */
#include "Install/ApplicationMover.h"

#include "Install/ApplicationMovePolicy.h"
#include "Logging/Logger.h"
#include "Platform/AppError.h"
#include "Settings/UserDefaults.h"
#include "UI/Windows/Question.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

bool askWithMessageBox()
{
    QMessageBox alert;
    alert.setWindowTitle(QStringLiteral("Wendelbrook"));
    alert.setText(ApplicationMover::message());
    alert.setInformativeText(ApplicationMover::informativeText());
    QPushButton *move = alert.addButton(ApplicationMover::moveButton(), QMessageBox::AcceptRole);
    alert.addButton(ApplicationMover::notNowButton(), QMessageBox::RejectRole);
    alert.setDefaultButton(move);
    Question::ask(alert);
    // Only the move button counts as consent; any other way of closing the box is taken as a
    // refusal, which the caller remembers.
    return alert.clickedButton() == move;
}

} // namespace

// Passes an empty Interaction, so the other constructor puts in the default for every callback.
ApplicationMover::ApplicationMover(UserDefaults &defaults, QString homeDirectory, QString downloadDirectory,
                                   ApplicationInstalling &installer, bool isDebugBuild)
    : ApplicationMover(defaults, std::move(homeDirectory), std::move(downloadDirectory), installer, isDebugBuild,
                       Interaction())
{
}

ApplicationMover::ApplicationMover(UserDefaults &defaults, QString homeDirectory, QString downloadDirectory,
                                   ApplicationInstalling &installer, bool isDebugBuild, Interaction interaction)
    : m_defaults(defaults)
    , m_homeDirectory(std::move(homeDirectory))
    , m_downloadDirectory(std::move(downloadDirectory))
    , m_installer(installer)
    , m_isDebugBuild(isDebugBuild)
    , m_interaction(std::move(interaction))
{
    if (!m_interaction.askToMove)
        m_interaction.askToMove = askWithMessageBox;
    if (!m_interaction.showFailure)
        m_interaction.showFailure = [](const QString &text) {
            QMessageBox alert(QMessageBox::Warning, QStringLiteral("Wendelbrook"), text, QMessageBox::Ok);
            Question::ask(alert, Question::Opening::Requested);
        };
    if (!m_interaction.starter)
        m_interaction.starter = Relaunch::systemStarter();
    // The quit is queued rather than called directly: offerIfNeeded can return true first, and the
    // request still takes effect if the event loop has not started yet, when a direct quit would
    // be lost.
    if (!m_interaction.terminate)
        m_interaction.terminate = [] {
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        };
}

ApplicationLaunch ApplicationMover::launch(const QString &appImagePath, const QString &version) const
{
    ApplicationLaunch launch;
    launch.bundlePath = appImagePath;
    launch.originalPath = appImagePath;
    launch.homeDirectory = m_homeDirectory;
    launch.downloadDirectory = m_downloadDirectory;
    launch.isDebugBuild = m_isDebugBuild;
    launch.version = version;
    // Read afresh at each call, so a refusal stored by offerIfNeeded counts from the next call on.
    launch.declinedVersion = m_defaults.stringValue(QString::fromLatin1(kDeclinedVersionKey));
    return launch;
}

bool ApplicationMover::offerIfNeeded(const QString &appImagePath, const QString &version,
                                     const std::function<std::optional<QString>()> &pendingURL)
{
    // The same substitute is used for comparing and for storing: with an empty version, a refusal
    // stores "0" and the next start without a version matches it.
    const QString shownVersion = version.isEmpty() ? QStringLiteral("0") : version;
    if (!ApplicationMovePolicy::shouldOffer(launch(appImagePath, shownVersion)))
        return false;
    if (!m_interaction.askToMove()) {
        // Stored for this version only, so a refusal of "1.2" does not stop the offer when "1.3"
        // runs.
        m_defaults.set(QString::fromLatin1(kDeclinedVersionKey), shownVersion);
        return false;
    }
    try {
        const QString installed =
            m_installer.install(appImagePath, {m_homeDirectory + QStringLiteral("/Applications")});
        // The pending URL is asked for only once the install has succeeded, so it is as recent as
        // possible and is not fetched for a move that failed. An empty function counts as no URL.
        if (!Relaunch::start(installed, pendingURL ? pendingURL() : std::nullopt, m_interaction.starter))
            throw AppError(QStringLiteral("Wendelbrook.Relaunch"), 1);
        // Reached only after the new copy was started; on any failure before this the current
        // process keeps running.
        m_interaction.terminate();
        return true;
    } catch (const std::exception &error) {
        // Install and relaunch failures both end here. No refusal is stored, so a later start can
        // offer the move again. When only the relaunch failed, the installed copy stays in the
        // folder.
        Logger::shared().error(QStringLiteral("app"), {"Move failed: ", priv(Logger::summary(error))});
        m_interaction.showFailure(QStringLiteral("Wendelbrook could not be moved to your Applications folder."));
        return false;
    }
}
