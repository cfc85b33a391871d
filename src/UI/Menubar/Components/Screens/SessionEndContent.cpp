/*
 * Derives the texts and buttons of the two end screens from the view model and forwards clicks to
 * it. `isSummary` picks the variant each time a text is read or the screen is closed, so both
 * screens share one class and need no switching step. The visibility checks also guard the
 * matching actions, so a hidden button's action does nothing even when called directly.
 */
#include "UI/Menubar/Components/Screens/SessionEndContent.h"

#include "Models/ClippedText.h"
#include "UI/Menubar/Components/Screens/ScreenFigures.h"
#include "UI/Menubar/Texts/MenubarAccessibility.h"

SessionEndContent::SessionEndContent(QObject *parent)
    : ScreenContent(parent)
{
}

void SessionEndContent::watch(MenubarViewModel &viewModel)
{
    // The braced list deduces a single type, so a signal with a different signature needs its own
    // `connect`. All of them come from the view model, so the inherited `unwatch` is enough to
    // undo this.
    for (auto signal : {&MenubarViewModel::presentationStateChanged, &MenubarViewModel::completedDurationChanged,
                        &MenubarViewModel::completedObjectiveChanged, &MenubarViewModel::todaySessionCountChanged,
                        &MenubarViewModel::offersBreakChanged})
        connect(&viewModel, signal, this, &SessionEndContent::changed);
}

bool SessionEndContent::isSummary() const
{
    return viewModel() && viewModel()->presentationState() == MenubarPresentationState::EndSummary;
}

QString SessionEndContent::title() const
{
    return isSummary() ? QStringLiteral("Good session.") : QStringLiteral("Session complete");
}

QString SessionEndContent::taskName() const
{
    if (!viewModel())
        return {};
    // A session that ended without an objective shows the session name instead.
    const QString objective = viewModel()->completedObjective();
    // A followed session's objective came from presence.
    return clippedText(objective.isEmpty() ? viewModel()->sessionName() : objective, kClippedLabelLimit);
}

qint64 SessionEndContent::completedMinutes() const
{
    return viewModel() ? ScreenFigures::wholeMinutes(viewModel()->completedDuration()) : 0;
}

QString SessionEndContent::minutesText() const
{
    // Both variants use the same truncated count: 1559 seconds give 25, not 26.
    const QString number = QString::number(completedMinutes());
    return isSummary() ? number + QStringLiteral(" min") : number;
}

QString SessionEndContent::minutesCaption() const
{
    return isSummary() ? QStringLiteral("FOCUS TIME") : QStringLiteral("MINUTES");
}

QString SessionEndContent::minutesAccessibleName() const
{
    return ScreenFigures::spokenName(QString::fromUtf8(MenubarAccessibility::completedTimeLabel),
                                     ScreenFigures::spokenMinutes(completedMinutes()));
}

bool SessionEndContent::showsToday() const
{
    return viewModel() && viewModel()->todaySessionCount().has_value();
}

QString SessionEndContent::todayText() const
{
    // The check makes the dereference valid. A known count of zero is still shown, as "0".
    return showsToday() ? QString::number(*viewModel()->todaySessionCount()) : QString();
}

QString SessionEndContent::todayAccessibleName() const
{
    if (!showsToday())
        return {};
    return ScreenFigures::spokenName(QString::fromUtf8(MenubarAccessibility::sessionsTodayLabel), todayText());
}

bool SessionEndContent::showsStartBreak() const
{
    return viewModel() && !isSummary() && viewModel()->offersBreak();
}

void SessionEndContent::startAnother()
{
    // `showsStartAnother` looks only at the sign-out and can be true without a view model, hence
    // the extra test.
    if (viewModel() && showsStartAnother())
        viewModel()->showTaskDeclaration();
}

void SessionEndContent::startBreak()
{
    // This check already includes the view model, so the pointer needs no test of its own.
    if (showsStartBreak())
        viewModel()->takeOfferedBreak();
}

void SessionEndContent::close()
{
    if (!viewModel())
        return;
    if (isSummary())
        viewModel()->showIdle();
    else
        viewModel()->dismissTimeUp();
}

void SessionEndContent::openMenu()
{
    if (viewModel())
        viewModel()->showMenu();
}

void SessionEndContent::defaultAction()
{
    // Goes through the button's own action, so the key is ignored during a sign-out as well.
    startAnother();
}
