/*
 * Picks the section's face and texts from the session state, and carries out END and the editing
 * of the task label. Session, error and pod signals refresh everything, time signals only the
 * countdown. The editor's draft and its two flags are kept here rather than in the view model and
 * are announced by editorChanged. An edit runs from beginEditingLabel through setLabelDraft to
 * saveLabel or cancelEditingLabel, and a save under way blocks both of those.
 */
#include "UI/Menubar/Components/Session/YourTimerSectionContent.h"

#include "Platform/Spawn.h"
#include "UI/Menubar/Components/Session/BreakTimerSectionContent.h"
#include "UI/Menubar/Components/Session/SessionCountdown.h"
#include "UI/Menubar/Texts/MenubarAccessibility.h"
#include "UI/Menubar/ViewModel/MenubarViewModel.h"
#include "UI/Menubar/ViewModel/MenubarViewModelHost.h"

#include <QPointer>

YourTimerSectionContent::YourTimerSectionContent(QObject *parent)
    : SessionAreaContent({&MenubarViewModel::sessionStateChanged, &MenubarViewModel::taskLabelErrorChanged,
                          &MenubarViewModel::podHostChanged},
                         {&MenubarViewModel::timeRemainingChanged, &MenubarViewModel::timerDurationChanged}, parent)
{
}

// Hosting and following share one face; without a view model it is "idle", the same as for a state
// that is neither a session nor a break.
QString YourTimerSectionContent::face() const
{
    if (!viewModel())
        return QStringLiteral("idle");
    const SessionState &state = viewModel()->sessionState();
    if (state.isHost() || state.isFollower())
        return QStringLiteral("focusing");
    if (state.isOnBreak())
        return QStringLiteral("break");
    return QStringLiteral("idle");
}

QString YourTimerSectionContent::ownershipTitle() const
{
    return viewModel() ? sessionOwnershipTitle(viewModel()->sessionState()) : QString();
}

QString YourTimerSectionContent::ownershipHostName() const
{
    return viewModel() ? ownershipHostName(viewModel()->sessionState()).value_or(QString()) : QString();
}

QString YourTimerSectionContent::objective() const
{
    return viewModel() ? displayedObjective(viewModel()->sessionState()) : QString();
}

// Shares the break screen's wording, so both END buttons are named by one rule. The pod's host id
// is passed along because that rule depends on it as well as on the state.
QString YourTimerSectionContent::endSpokenLabel() const
{
    return viewModel()
        ? BreakTimerSectionContent::endSpokenLabel(viewModel()->sessionState(), viewModel()->pod().hostId)
        : QString();
}

QString YourTimerSectionContent::timeText() const
{
    return SessionCountdown::text(viewModel());
}

double YourTimerSectionContent::sweepDegrees() const
{
    return SessionCountdown::sweepDegrees(viewModel());
}

QString YourTimerSectionContent::timerSpokenLabel() const
{
    return QString::fromLatin1(MenubarAccessibility::timerLabel);
}

QString YourTimerSectionContent::timerSpokenValue() const
{
    return SessionCountdown::spokenRemaining(viewModel());
}

QString YourTimerSectionContent::editSpokenLabel() const
{
    return QString::fromLatin1(MenubarAccessibility::editTaskLabel);
}

QString YourTimerSectionContent::fieldSpokenLabel() const
{
    return QString::fromLatin1(MenubarAccessibility::objectiveFieldLabel);
}

QString YourTimerSectionContent::taskLabelError() const
{
    return viewModel() ? viewModel()->taskLabelError().value_or(QString()) : QString();
}

void YourTimerSectionContent::setLabelDraft(const QString &draft)
{
    // Stops a text field that writes back the value it has just been given from setting off
    // another round of notifications.
    if (m_labelDraft == draft)
        return;
    m_labelDraft = draft;
    emit editorChanged();
}

// Sets both flags before the single signal, so no listener sees one new and one old. It emits even
// when neither differs, which beginEditingLabel relies on to announce its new draft.
void YourTimerSectionContent::setEditor(bool editing, bool saving)
{
    m_isEditingLabel = editing;
    m_isSavingLabel = saving;
    emit editorChanged();
}

void YourTimerSectionContent::end()
{
    if (!viewModel())
        return;
    const SessionState &state = viewModel()->sessionState();
    if (state.isHost()) {
        // The host state ends within the click; the controller's stop (which also asks
        // the view model) follows once the click has been handled.
        QPointer<QObject> controller = dynamic_cast<QObject *>(viewModel()->controller());
        // The controller is looked up beforehand and held by a guarded pointer, since the queued
        // call runs only after this function has returned. With no controller, or one that is not
        // a QObject, the view model's own stop is all that happens.
        viewModel()->stopOwnSession();
        if (controller) {
            // The controller is also the context object, so Qt drops the queued call if it is
            // destroyed first.
            QMetaObject::invokeMethod(
                controller,
                [controller] {
                    if (auto *host = dynamic_cast<MenubarViewModelHost *>(controller.data()))
                        Spawn::detached(QStringLiteral("stop the own timer from END"), host->stopTimer());
                },
                Qt::QueuedConnection);
        }
    } else if (state.isFollower()) {
        // Leaving runs as a detached task and END returns without waiting for it. In any state
        // other than host or follower END does nothing.
        Spawn::detached(QStringLiteral("leave the session from END"), viewModel()->leaveSession());
    }
}

void YourTimerSectionContent::beginEditingLabel()
{
    if (!viewModel())
        return;
    const SessionState &state = viewModel()->sessionState();
    // The draft takes the raw objective, not the text from displayedObjective: a session without
    // one opens an empty field instead of one holding "Focus session".
    if (const SessionState::Host *host = state.host())
        m_labelDraft = host->objective;
    else if (const SessionState::Follower *follower = state.follower())
        m_labelDraft = follower->objective;
    else
        m_labelDraft.clear();
    // Clears the error of an earlier attempt, so the editor does not open with an outdated
    // message.
    viewModel()->setTaskLabelError(std::nullopt);
    setEditor(true, false);
}

void YourTimerSectionContent::cancelEditingLabel()
{
    // The editor stays open during a save; saveLabel's task closes it when the save ends.
    if (m_isSavingLabel)
        return;
    setEditor(false, false);
}

void YourTimerSectionContent::saveLabel()
{
    if (m_isSavingLabel || !viewModel())
        return;
    // Marked as saving before the task is launched, so a second call returns at the check above.
    setEditor(m_isEditingLabel, true);
    // The task can outlive this object and the view model, so it captures guarded pointers and its
    // own copy of the draft; typing during the save does not alter what is sent.
    QPointer<YourTimerSectionContent> self = this;
    QPointer<MenubarViewModel> model = viewModel();
    const QString draft = m_labelDraft;
    Spawn::detached(QStringLiteral("save the task label"), [self, model, draft]() -> QCoro::Task<> {
        if (model) {
            try {
                co_await model->setTaskLabel(draft);
            } catch (...) {
                // The view model reports its own failures; the editor closes all the same.
                if (self)
                    self->setEditor(false, false);
                // Passed on after closing the editor, so the failure still reaches whoever runs
                // the task.
                throw;
            }
        }
        // Tested again because this object may have been destroyed during the wait. This also
        // closes the editor when the view model was gone before the save began.
        if (self)
            self->setEditor(false, false);
    });
}

// Outside a session there is no text at all; inside one, a missing or blank objective reads "Focus
// session".
QString YourTimerSectionContent::displayedObjective(const SessionState &state)
{
    if (!state.isHost() && !state.isFollower())
        return {};
    const QString trimmed = state.objective().trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Focus session") : trimmed;
}

// Empty both for anyone not following and for a follower whose host name is blank, so callers need
// no blank check of their own.
std::optional<QString> YourTimerSectionContent::ownershipHostName(const SessionState &state)
{
    const SessionState::Follower *follower = state.follower();
    if (!follower)
        return std::nullopt;
    const QString trimmed = follower->hostName.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString YourTimerSectionContent::sessionOwnershipTitle(const SessionState &state)
{
    if (state.isHost())
        return QStringLiteral("Hosting your own session");
    // The host name is already trimmed; when it is blank the title reads "Joined a friend’s
    // session".
    if (state.isFollower())
        return QStringLiteral("Joined ") + ownershipHostName(state).value_or(QStringLiteral("a friend"))
            + QStringLiteral("\u2019s session");
    return {};
}
