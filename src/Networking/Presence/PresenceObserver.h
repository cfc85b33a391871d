#pragma once

#include "Models/User.h"
#include "Models/UserList.h"

// The friends-list side of the lobby: the menu-bar controller and the friends list model
// hear the friends (everyone in the lobby but the signed-in user, ordered by name and then
// id) and whether the socket holds a complete picture of the lobby. Implemented by
// QObjects, which the socket holds weakly: a destroyed observer simply stops hearing.
// Every call comes on the main thread, from inside the socket's handling of a frame, a
// reply, a timer or a registration.
class PresenceObserver {
public:
    virtual ~PresenceObserver() = default;

    // Reached only through the default of the two-argument form.
    virtual void presenceDidUpdate(const UserList &friends) = 0;
    // After every change of the presence store, and once at registration. Without a
    // complete picture the friends are whatever increments have added so far.
    virtual void presenceDidUpdate(const UserList &friends, bool hasSnapshot)
    {
        (void)hasSnapshot;
        presenceDidUpdate(friends);
    }
    // Never called by the socket; part of the interface for observers fed elsewhere.
    virtual void userDidJoin(const User &user) = 0;
    virtual void userDidLeave(const User &user) = 0;
};
