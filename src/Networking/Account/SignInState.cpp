/*
 * Gives each sign-in state a fixed text, its enumerator's name with a small first letter.
 */
#include "Networking/Account/SignInState.h"

QString SignInState::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Waiting: return QStringLiteral("waiting");
    case Kind::SignedIn: return QStringLiteral("signedIn");
    case Kind::ConnectFailed: return QStringLiteral("connectFailed");
    case Kind::Idle: return QStringLiteral("idle");
    case Kind::Requesting: return QStringLiteral("requesting");
    case Kind::Expired: return QStringLiteral("expired");
    case Kind::Failed: return QStringLiteral("failed");
    case Kind::RateLimited: return QStringLiteral("rateLimited");
    case Kind::EraseFailed: return QStringLiteral("eraseFailed");
    }
    // Reached only by a value outside the enum; without a default case, compilers can warn about
    // an unhandled kind.
    return {};
}
