#pragma once

#include "Platform/Completion.h"
#include "support/AccountFixture.h"
#include "support/TaskProbe.h"
#include "support/WaitUntil.h"

#include <optional>

// An account manager in memory whose sign-out can be held open: while it is held,
// isSigningOut() reads true, as it does while the service is asked to end the session.
struct SigningOutAccount {
    AccountFixture account;
    Completion<> gate;
    std::optional<TaskProbe<>> signOut;

    SigningOutAccount()
    {
        account.endSession = [gate = gate] { return waitFor(gate); };
    }

    ~SigningOutAccount() { release(); }

    OAuthManager *manager() const { return account.manager.get(); }

    void hold() { signOut.emplace(TaskProbe<>::start(account.manager->logout())); }

    static QCoro::Task<> waitFor(Completion<> gate) { co_await gate.wait(); }

    void release()
    {
        if (!signOut)
            return;
        gate.complete();
        waitUntil([this] { return signOut->isDone(); });
        signOut.reset();
    }
};
