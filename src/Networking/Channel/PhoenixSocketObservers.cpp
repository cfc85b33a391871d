// The two kinds of lobby observers: registration, and the fan-out after every change of
// the presence store (a sign-out's reset included) and after each lobby join.

#include "Networking/Channel/PhoenixSocket.h"

#include <algorithm>

namespace {

template <typename Box>
void registerBox(std::vector<Box> &boxes, QObject *object, decltype(Box::value) observer)
{
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](const Box &box) { return !box.object; }), boxes.end());
    const bool listed =
        std::any_of(boxes.begin(), boxes.end(), [object](const Box &box) { return box.object == object; });
    if (!listed)
        boxes.push_back(Box{object, observer});
}

} // namespace

void PhoenixSocket::addPresenceObserver(QObject *object, PresenceObserver *observer)
{
    if (!object || !observer)
        return;
    registerBox(m_observers, object, observer);
    observer->presenceDidUpdate(m_presence.users(), m_presence.hasSnapshot());
}

void PhoenixSocket::addSessionObserver(QObject *object, SessionPresenceObserver *observer)
{
    if (!object || !observer)
        return;
    registerBox(m_sessionObservers, object, observer);
    observer->lobbyDidUpdate(m_presence.lobby());
}

void PhoenixSocket::setCurrentUserId(const QString &userId)
{
    m_presence.setCurrentUserId(userId);
}

void PhoenixSocket::forgetPresence()
{
    cancelAwayFlight();
    m_away.wanted = false;
    m_away.sent = false;
    m_presence.reset();
    notifyObservers();
}

void PhoenixSocket::notifyObservers()
{
    // Each walk goes over the list as it stood when it began: an observer registered from
    // a callback heard the state at its registration, and one released meanwhile is skipped.
    const UserList friends = m_presence.users();
    const bool hasSnapshot = m_presence.hasSnapshot();
    const std::vector<WeakPresenceObserver> observers = m_observers;
    for (const WeakPresenceObserver &box : observers) {
        if (box.object)
            box.value->presenceDidUpdate(friends, hasSnapshot);
    }

    const LobbyPresence lobby = m_presence.lobby();
    const std::vector<WeakSessionObserver> sessionObservers = m_sessionObservers;
    for (const WeakSessionObserver &box : sessionObservers) {
        if (box.object)
            box.value->lobbyDidUpdate(lobby);
    }
}

void PhoenixSocket::notifyLobbyDidJoin()
{
    const std::vector<WeakSessionObserver> observers = m_sessionObservers;
    for (const WeakSessionObserver &box : observers) {
        if (box.object)
            box.value->lobbyDidJoin();
    }
}
