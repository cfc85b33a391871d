/*
 * Builds errors that hand AppError one shared domain and the Kind's number, 0 or 1.
 */
#include "Services/WebSocketError.h"

WebSocketError::WebSocketError(Kind kind)
    : AppError(QString::fromLatin1(kDomain), int(kind))
    , m_kind(kind)
{
}

WebSocketError WebSocketError::noStoredToken()
{
    return WebSocketError(Kind::NoStoredToken);
}

WebSocketError WebSocketError::connectionFailed()
{
    return WebSocketError(Kind::ConnectionFailed);
}
