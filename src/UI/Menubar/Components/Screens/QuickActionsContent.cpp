/*
 * Feeds the task declaration screen and carries out its submit, either as a new session or as a
 * join. The view model's pending join is the switch: it is read afresh for each text and again on
 * submit, so no copy of the mode is kept here. A start clears the field at once and leaves the
 * timer to a posted call, while a join runs as a detached coroutine and clears the field only
 * after it succeeds. Both go through `submit`, which first checks that submitting is allowed.
 */
#include "UI/Menubar/Components/Screens/QuickActionsContent.h"

#include "Logging/Logger.h"
#include "Models/ClippedText.h"
#include "Networking/Account/OAuthManager.h"
#include "Networking/Channel/PhoenixError.h"
#include "Platform/Scheduling.h"
#include "Platform/Spawn.h"
#include "Preferences/RecentObjectives.h"
#include "UI/Menubar/Components/Screens/ScreenFigures.h"
#include "UI/Menubar/Texts/MenubarAccessibility.h"
#include "UI/Menubar/ViewModel/MenubarViewModel.h"

#include <QVariantMap>

namespace {

const QString kPossessiveSession = QStringLiteral("\u2019s session");

// Runs the join to its end even when the screen goes meanwhile; a late success then
// clears a field nobody sees.
QCoro::Task<> joinAndReport(QPointer<QuickActionsContent> screen, QPointer<MenubarViewModel> viewModel,
                            QString taskLabel)
{
    // Both pointers are guarded copies held by the coroutine itself, so each reads as null once
    // its object is destroyed.
    if (!viewModel)
        co_return;
    try {
        co_await viewModel->joinPending(taskLabel);
    } catch (...) {
        // The view model shows the message under the field; the typed text stays for a retry.
        Logger::shared().error(QStringLiteral("contacts"),
                               {"Failed to join session: ", priv(PhoenixError::describe(std::current_exception()))});
        co_return;
    }
    // Checked only after the await, because the screen may have been destroyed while the join was
    // running.
    if (screen)
        emit screen->fieldCleared();
}

} // namespace

QuickActionsContent::QuickActionsContent(QObject *parent)
    : ScreenContent(parent)
{
}

void QuickActionsContent::watch(MenubarViewModel &viewModel)
{
    // These three feed the texts that depend on join mode, the error text and the disabled state.
    // A property that reads further view model state needs its signal added here, or the screen
    // keeps showing the old value.
    connect(&viewModel, &MenubarViewModel::pendingJoinChanged, this, &QuickActionsContent::changed);
    connect(&viewModel, &MenubarViewModel::isJoiningChanged, this, &QuickActionsContent::changed);
    connect(&viewModel, &MenubarViewModel::joinErrorChanged, this, &QuickActionsContent::changed);
    // The recent list is an object of its own with its own signal, and a view model may have none.
    if (RecentObjectives *recent = viewModel.recentObjectives())
        connect(recent, &RecentObjectives::listChanged, this, &QuickActionsContent::changed);
}

void QuickActionsContent::unwatch(MenubarViewModel &viewModel)
{
    ScreenContent::unwatch(viewModel);
    // The base class drops only connections whose sender is the view model. Left in place, this
    // one would go on announcing changes from a list the screen no longer shows, and watching the
    // same view model again would connect it twice.
    if (RecentObjectives *recent = viewModel.recentObjectives())
        disconnect(recent, nullptr, this, nullptr);
}

void QuickActionsContent::setPomoDuration(double seconds)
{
    if (m_pomoDuration == seconds)
        return;
    m_pomoDuration = seconds;
    emit pomoDurationChanged();
    // The submit hint is built from the duration, so the derived texts must be read again as well.
    emit changed();
}

std::optional<JoinTarget> QuickActionsContent::pendingJoin() const
{
    // No view model counts as no pending join. Join mode therefore implies a view model, which is
    // why code behind an `isJoinMode()` check uses the pointer without testing it.
    return viewModel() ? viewModel()->pendingJoin() : std::nullopt;
}

QString QuickActionsContent::hostName() const
{
    const std::optional<JoinTarget> target = pendingJoin();
    // The name came from presence: it must not bring line breaks or direction overrides.
    return target ? clippedText(target->hostName, kClippedNameLimit) : QString();
}

QString QuickActionsContent::joiningCaption() const
{
    return isJoinMode() ? QStringLiteral("Joining ") + hostName() + kPossessiveSession : QString();
}

QString QuickActionsContent::joinErrorText() const
{
    if (!isJoinMode())
        return {};
    return viewModel()->joinError().value_or(QString());
}

QString QuickActionsContent::submitAccessibleHint() const
{
    if (isJoinMode())
        return QStringLiteral("Joins ") + hostName() + kPossessiveSession;
    return MenubarAccessibility::startButtonHint(m_pomoDuration);
}

bool QuickActionsContent::isSubmitDisabled() const
{
    // A missing view model does not count as disabled here; `submit` tests for that separately.
    return isSigningOut() || (viewModel() && viewModel()->isJoining());
}

QVariantList QuickActionsContent::recentTasks() const
{
    QVariantList rows;
    const RecentObjectives *recent = viewModel() ? viewModel()->recentObjectives() : nullptr;
    if (!recent)
        return rows;
    for (const RecentObjectives::Entry &entry : recent->list()) {
        // The duration is formatted twice, once for the eye and once for a screen reader. An entry
        // of 1500 seconds is spoken as its objective followed by ", 25 minutes".
        rows.append(QVariantMap{
            {QStringLiteral("objective"), entry.objective},
            {QStringLiteral("durationText"), RecentObjectives::formatDuration(entry.duration)},
            {QStringLiteral("accessibleName"),
             ScreenFigures::spokenName(entry.objective,
                                       ScreenFigures::spokenMinutes(ScreenFigures::wholeMinutes(entry.duration)))},
        });
    }
    return rows;
}

QString QuickActionsContent::recentTaskHint() const
{
    return isJoinMode() ? QStringLiteral("Joins the session with this task")
                        : QStringLiteral("Starts a session with this task");
}

QString QuickActionsContent::fieldAccessibleName()
{
    return QString::fromUtf8(MenubarAccessibility::objectiveFieldLabel);
}

QString QuickActionsContent::submitTitle(const std::optional<JoinTarget> &joining)
{
    return joining ? QStringLiteral("Join") : QStringLiteral("Go");
}

QString QuickActionsContent::submitAccessibilityLabel(const std::optional<JoinTarget> &joining)
{
    return joining ? QStringLiteral("Join session") : QStringLiteral("Start session");
}

void QuickActionsContent::submitTyped(const QString &text)
{
    // Trimming happens only on this path; `submit` passes on its text unchanged.
    submit(text.trimmed());
}

void QuickActionsContent::submit(const QString &objective)
{
    // Tested here too, so a call that arrives while a join or sign-out is running has no effect
    // even if the button has not been redrawn yet.
    if (!viewModel() || isSubmitDisabled())
        return;
    if (isJoinMode())
        joinSession(objective);
    else
        startSession(objective);
}

void QuickActionsContent::startSession(const QString &objective)
{
    if (isSigningOut())
        return;
    // Recorded before the start, with the length chosen at this moment. The list's change signal
    // then refreshes the recent rows.
    if (RecentObjectives *recent = viewModel()->recentObjectives())
        recent->add(objective, m_pomoDuration, false);
    viewModel()->startOwnSession(objective);
    // The timer starts after this click has been handled; the controller's update then
    // takes the dropdown off this screen.
    Scheduling::post([viewModel = QPointer<MenubarViewModel>(viewModel()), duration = m_pomoDuration, objective] {
        // The view model may be gone or have no controller by the time this runs, and then no
        // timer starts. Duration and objective were captured by value, so a later
        // `setPomoDuration` does not alter a start already on its way.
        MenubarViewModelHost *controller = viewModel ? viewModel->controller() : nullptr;
        if (controller)
            Spawn::detached(QStringLiteral("start timer from the task declaration"),
                            controller->startTimer(duration, objective));
    });
    // Sent without waiting for the posted timer start, so its outcome has no influence on the
    // field.
    emit fieldCleared();
}

void QuickActionsContent::joinSession(const QString &objective)
{
    if (viewModel()->isJoining())
        return;
    // The detached join can outlast this screen, so it gets a guarded pointer rather than a bare
    // `this`.
    Spawn::detached(QStringLiteral("join from the task declaration"),
                    joinAndReport(QPointer<QuickActionsContent>(this), viewModel(), objective));
}
