/*
 * Turns a connection state into short text for logs, adding the attempt number while reconnecting.
 */
#include "Networking/Channel/ConnectionState.h"

QString ConnectionState::description() const
{
    switch (m_kind) {
    case Kind::Disconnected:
        return QStringLiteral("disconnected");
    case Kind::Connecting:
        return QStringLiteral("connecting");
    case Kind::Connected:
        return QStringLiteral("connected");
    case Kind::Reconnecting:
        return QStringLiteral("reconnecting(attempt: %1)").arg(m_attempt);
    }
    // Reached only by a value outside the named kinds.
    return {};
}
