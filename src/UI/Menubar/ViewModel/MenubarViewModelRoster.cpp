#include "UI/Menubar/ViewModel/MenubarViewModel.h"

#include "Services/SessionOutboxPomoRef.h"
#include "Services/TaskOutcomePrompt.h"

void MenubarViewModel::askHostedTaskOutcome()
{
    if (!m_sessionState.isHost())
        return;
    const std::optional<HostedPomo> pomo = m_hostedPomo();
    if (!pomo || !m_taskOutcome)
        return;
    // A pomo taken up from the service is known there only by the service's id; one
    // started here is named by its own id even once the service confirmed it, as its
    // start event was.
    const SessionOutboxPomoRef ref = pomo->isAdopted && pomo->serverId ? SessionOutboxPomoRef::server(*pomo->serverId)
                                                                       : SessionOutboxPomoRef::client(pomo->id);
    m_taskOutcome->ask(ref, m_sessionState.objective(), pomo->endsAt);
}

std::optional<QString> MenubarViewModel::sessionMemberKey() const
{
    if (m_sessionState.isHost())
        return hostedRootInLobby();
    if (m_sessionState.isFollower())
        return m_followed ? std::optional<QString>(m_followed->rootId) : std::nullopt;
    return std::nullopt;
}

void MenubarViewModel::updateSessionMembers()
{
    const std::optional<QString> key = sessionMemberKey();
    // Another session starts collapsed.
    if (key != m_memberRoster.key() && m_showsAllSessionMembers)
        setShowsAllSessionMembers(false);
    QList<SessionMember> members = m_memberRoster.members(m_lobby, key);
    // Names and labels come from presence and reach the screen.
    for (SessionMember &member : members) {
        member.name = clippedText(member.name, kNameLimit);
        if (member.taskLabel)
            member.taskLabel = clippedText(*member.taskLabel, kObjectiveLimit);
    }
    if (members == m_sessionMembers)
        return;
    setSessionMembers(std::move(members));
}

void MenubarViewModel::toggleSessionMembers()
{
    setShowsAllSessionMembers(!m_showsAllSessionMembers);
}
