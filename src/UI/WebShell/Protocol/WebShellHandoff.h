#pragma once

#include "Networking/Transport/HttpRequest.h"
#include "Networking/AccountApi/WebSessionCodeClient.h"
#include "UI/WebShell/Protocol/WebShellFailure.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// Turns the stored bearer token into the web window's next step: load the redeem post,
// send the person to sign in, or fail with a reason. Each hand-off allows exactly one
// extra code, so a web app that keeps bouncing to its login page ends in a failure
// instead of a loop. Main thread only; lives as long as the window controller.
class WebShellHandoff {
public:
    struct Step {
        enum class Kind { Fail, Load, SignIn };
        Kind kind = Kind::SignIn;
        WebShellFailure failure = WebShellFailure::Unavailable; // Fail only
        HttpRequest request;                                    // Load only

        static Step fail(WebShellFailure failure) { return {Kind::Fail, failure, {}}; }
        static Step load(HttpRequest request) { return {Kind::Load, WebShellFailure::Unavailable, std::move(request)}; }
        static Step signIn() { return {}; }

        bool operator==(const Step &other) const
        {
            if (kind != other.kind)
                return false;
            return kind == Kind::Fail ? failure == other.failure : kind == Kind::Load ? request == other.request : true;
        }
    };

    // The current bearer token; nothing when signed out.
    using TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

    WebShellHandoff(WebSessionCodeClient client, TokenSource token);

    // A fresh hand-off towards `returnTo`, with its one extra code available again.
    QCoro::Task<Step> begin(std::optional<QString> returnTo);
    // The answer when the web app shows it is not signed in: one fresh code per
    // hand-off, then Looped.
    QCoro::Task<Step> reauthenticate();
    // Mints a code for the current hand-off. Never throws.
    QCoro::Task<Step> mint();

private:
    WebSessionCodeClient m_client;
    TokenSource m_token;
    bool m_hasRetried = false;
    std::optional<QString> m_returnTo;
};
