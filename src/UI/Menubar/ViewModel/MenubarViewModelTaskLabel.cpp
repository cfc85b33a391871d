/*
 * Changes the label of the user's task at the service and then in the local session. setTaskLabel
 * normalises the text, awaits requestTaskLabel and adopts the label from the reply, not the typed
 * one. ownPomoId is read before the push and again after the reply, so a reply about a session the
 * user has since left changes nothing.
 */
#include "UI/Menubar/ViewModel/MenubarViewModel.h"

#include "Logging/Logger.h"
#include "Networking/Channel/PhoenixError.h"
#include "Networking/Channel/PhoenixSocketProtocol.h"
#include "Services/PomoManager.h"
#include "UI/Menubar/ViewModel/SessionMessages.h"
#include "UI/Menubar/ViewModel/TaskLabelReply.h"

namespace {

void logTaskLabelFailure(const std::exception_ptr &error)
{
    Logger::shared().error(QStringLiteral("menubar"), {"set_task_label failed: ", priv(PhoenixError::describe(error))});
}

// No label is sent as null, so the service clears the one it holds.
AnyCodable::Object taskLabelPayload(const QString &pomoId, const std::optional<QString> &label)
{
    return {{QStringLiteral("pomo_id"), pomoId},
            {QStringLiteral("task_label"), label ? AnyCodable(*label) : AnyCodable()}};
}

} // namespace

QCoro::Task<bool> MenubarViewModel::setTaskLabel(QString text)
{
    const std::optional<QString> normalised = PomoManager::normalisedTaskLabel(text);
    const QPointer<MenubarViewModel> guard(this);
    // A failure thrown by the request arrives here as a value, so both outcomes are handled in
    // plain sequence after the await.
    const auto requested = co_await captured(requestTaskLabel(normalised));
    if (requested.failed()) {
        // Logged even when the view model is gone, since only the error text needs a living
        // object.
        logTaskLabelFailure(requested.error());
        if (guard)
            setTaskLabelError(SessionMessages::taskLabelMessage(requested.error()));
        co_return false;
    }
    if (!guard)
        co_return false;
    const PresenceState &reply = requested.value();
    // The session may have changed while the reply was awaited.
    if (ownPomoId() != reply.pomoId)
        co_return false;
    // A reply without a label becomes an empty objective, which is how a cleared label reaches the
    // session.
    const QString label = clippedText(reply.taskLabel.value_or(QString()), kObjectiveLimit);
    setSessionState(m_sessionState.withObjective(label));
    setTaskLabelError(std::nullopt);
    co_return true;
}

// Throws instead of returning an empty result; having no pomo and having no socket raise the same
// error, and nothing is pushed in either case.
QCoro::Task<PresenceState> MenubarViewModel::requestTaskLabel(std::optional<QString> label)
{
    const std::optional<QString> pomoId = ownPomoId();
    if (!pomoId)
        throw PhoenixError::notConnected();
    PhoenixSocketProtocol *socket = m_socketProvider ? m_socketProvider() : nullptr;
    if (!socket)
        throw PhoenixError::notConnected();
    const AnyCodable::Object response =
        co_await socket->push(QStringLiteral("set_task_label"), taskLabelPayload(*pomoId, label), std::nullopt);
    co_return TaskLabelReply::read(response, *pomoId);
}

std::optional<QString> MenubarViewModel::ownPomoId() const
{
    if (m_sessionState.isHost())
        return hostedRootInLobby();
    if (m_sessionState.isFollower())
        return m_followed ? std::optional(m_followed->pomoId) : std::nullopt;
    return std::nullopt;
}

std::optional<QString> MenubarViewModel::hostedRootInLobby() const
{
    if (!m_lobby)
        return std::nullopt;
    const std::optional<User> current = m_lobby->currentUser();
    // Only a pomo without a master counts as the root. While presence still carries a masterPomoId
    // a host has no own pomo here, and changing the label fails.
    if (!current || current->presence.masterPomoId)
        return std::nullopt;
    return current->presence.pomoId;
}
