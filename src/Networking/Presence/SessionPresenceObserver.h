#pragma once

#include "Models/LobbyPresence.h"
#include "Models/PresenceState.h"

#include <optional>

// The session side of the lobby: the outbox, the privacy model, the video session and the
// dropdown's view model hear the whole lobby, the news that the lobby was joined and the
// user's own running pomo. Implemented by QObjects, which the socket holds weakly: a
// destroyed observer simply stops hearing. Every call comes on the main thread, from
// inside the socket's handling of a frame, a reply or a registration.
class SessionPresenceObserver {
public:
    virtual ~SessionPresenceObserver() = default;

    // After each "ok" reply to the lobby's join, once the reply was taken in.
    virtual void lobbyDidJoin() { }
    // After every change of the presence store, and once at registration.
    virtual void lobbyDidUpdate(const LobbyPresence &presence) = 0;
    // The user's own running pomo as the service reports it; nothing when it reports none.
    virtual void ownPomoDidUpdate(const std::optional<PresenceState> & /*ownPomo*/) { }
};
