// Where the connection lifecycle, the frame dispatch and the snapshot sync call into the
// channel's other concerns: video routing. Until each concern lands, its
// entry points only note the call at debug level; each moves to the file of its concern
// when it is built.

#include "Networking/Channel/PhoenixSocket.h"

#include "Logging/Logger.h"

namespace {

const QString kComponent = QStringLiteral("websocket");

void note(const char *what)
{
    Logger::shared().debug(kComponent, {"Pending: ", pub(QString::fromLatin1(what))});
}

void note(const char *what, const PhoenixMessage &message)
{
    Logger::shared().debug(kComponent, {"Pending: ", pub(QString::fromLatin1(what)), " ", pub(message.event()),
                                        " on ", pub(message.topic())});
}

} // namespace

// --- Video routing

void PhoenixSocket::handleJoinVideoSection(const PhoenixMessage &message)
{
    note("handleJoinVideoSection", message);
}

void PhoenixSocket::routeVideoEvent(const PhoenixMessage &message)
{
    note("routeVideoEvent", message);
}

// The presence was declared stale: the video observer starts over.
void PhoenixSocket::notifyVideoChannelReset()
{
    note("videoChannelDidReset");
}
