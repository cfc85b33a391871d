#pragma once

#include <QCoro/QCoroTask>

// What signing in and out asks of the rest of the application, in the order a sign-out
// asks it: begin activity (after sign-in), mark the user's data for erasure, end
// activity, erase the user's data. Implemented by a QObject (the menu-bar controller),
// which the account manager holds weakly: once it is destroyed it is simply not asked.
class SignOutParticipant {
public:
    virtual ~SignOutParticipant() = default;

    // A user is signed in (a stored token was loaded or a new one stored): start what
    // runs for a signed-in user.
    virtual QCoro::Task<> beginActivity() = 0;
    // First step of a sign-out, with no suspension: mark the user's local data for
    // erasure ("wendelbrook.stats.erasePending"), so that an interrupted sign-out still
    // erases them on the next sign-in.
    virtual void markUserDataForErasure() = 0;
    // Stop everything that acts for the user. Never fails.
    virtual QCoro::Task<> endActivity() = 0;
    // Erase the user's local data and, only when that succeeded, clear the erase mark.
    virtual QCoro::Task<> eraseUserData() = 0;
};
