/*
 * Supplies the break screen with its title, countdown, member answers and end button. All of it is
 * read from the view model on request, and the countdown figures come from `SessionCountdown`.
 * Whether the break state carries a host name decides most of the rest: with one, the break
 * belongs to that host and ending it means leaving the pod; without one, it is the user's own
 * break. Outside a break the title and the member list are empty.
 */
#include "UI/Menubar/Components/Session/BreakTimerSectionContent.h"

#include "Platform/Spawn.h"
#include "UI/Menubar/Components/Session/SessionCountdown.h"
#include "UI/Menubar/ViewModel/MenubarViewModel.h"

#include <QVariantMap>

// The first list holds the signals behind the title and the end label, the second those behind the
// countdown. The pod host is among them because a follower's end label depends on it.
BreakTimerSectionContent::BreakTimerSectionContent(QObject *parent)
    // The countdown moves with the break tick, which writes the timer fields.
    : SessionAreaContent({&MenubarViewModel::sessionStateChanged, &MenubarViewModel::podHostChanged},
                         {&MenubarViewModel::timeRemainingChanged, &MenubarViewModel::timerDurationChanged}, parent)
{
}

QString BreakTimerSectionContent::title() const
{
    return viewModel() ? title(viewModel()->sessionState()) : QString();
}

QString BreakTimerSectionContent::endSpokenLabel() const
{
    return viewModel() ? endSpokenLabel(viewModel()->sessionState(), viewModel()->pod().hostId) : QString();
}

QString BreakTimerSectionContent::timeText() const
{
    return SessionCountdown::text(viewModel());
}

double BreakTimerSectionContent::sweepDegrees() const
{
    return SessionCountdown::sweepDegrees(viewModel());
}

QString BreakTimerSectionContent::timerSpokenValue() const
{
    return SessionCountdown::spokenRemaining(viewModel());
}

QVariantList BreakTimerSectionContent::members() const
{
    QVariantList rows;
    // Null without a view model as well as outside a break; both give an empty list.
    const SessionState::OnBreak *onBreak = viewModel() ? viewModel()->sessionState().onBreak() : nullptr;
    if (!onBreak)
        return rows;
    for (const PodMemberStatus &member : onBreak->members) {
        // These defaults stand for a member whose readiness is neither of the two answers tested
        // below.
        QString answer = QStringLiteral("none");
        QString answerText;
        QString spoken = QStringLiteral("No answer yet");
        if (member.ready == PodReadiness::Ready) {
            answer = QStringLiteral("ready");
            // `answerText` stays empty for a ready member, so the view has only the "ready" key to
            // draw from, while a screen reader still gets a word.
            spoken = QStringLiteral("Ready");
        } else if (member.ready == PodReadiness::SitOut) {
            answer = QStringLiteral("sitOut");
            // Sitting out is the one answer with visible text, and it is spoken in the same words.
            answerText = spoken = QStringLiteral("Sitting out");
        }
        rows.append(QVariantMap{{QStringLiteral("name"), member.name},
                                {QStringLiteral("answer"), answer},
                                {QStringLiteral("answerText"), answerText},
                                {QStringLiteral("spokenValue"), spoken}});
    }
    return rows;
}

void BreakTimerSectionContent::end()
{
    if (!viewModel())
        return;
    const SessionState::OnBreak *onBreak = viewModel()->sessionState().onBreak();
    // A host name means someone else runs this break, so the user leaves the pod and the break
    // itself is not ended. `leavePod` is handed over as a detached task, so this method returns
    // without waiting for it.
    if (onBreak && onBreak->hostName) {
        Spawn::detached(QStringLiteral("leave pod from the break screen"), viewModel()->leavePod());
        return;
    }
    viewModel()->endBreak();
}

QString BreakTimerSectionContent::title(const SessionState &state)
{
    const SessionState::OnBreak *onBreak = state.onBreak();
    if (!onBreak)
        return {};
    if (!onBreak->hostName)
        return QStringLiteral("Your break");
    return *onBreak->hostName + QStringLiteral("\u2019s break");
}

QString BreakTimerSectionContent::endSpokenLabel(const SessionState &state, const std::optional<QString> &podHostId)
{
    // The first match wins, so the host and follower roles take precedence over a break. A
    // follower leaves a "pod" when a pod host is known and a "session" otherwise, whereas on a
    // break the break's own host name decides and `podHostId` is not consulted.
    if (state.isHost())
        return QStringLiteral("End session");
    if (state.isFollower())
        return podHostId ? QStringLiteral("Leave pod") : QStringLiteral("Leave session");
    if (const SessionState::OnBreak *onBreak = state.onBreak())
        return onBreak->hostName ? QStringLiteral("Leave pod") : QStringLiteral("End break");
    return {};
}
