/*
 * Stands in for a peer connection that lives in the video program: each operation becomes a
 * message carrying the link's id, sent through the shared client. Steps without a result are told
 * and not waited for, while offers, answers and the remote description are calls whose reply is
 * awaited. Calls first ask the client whether the link is still open, and closing happens once, by
 * close() or at the latest by the destructor.
 */
#include "Video/Process/ProcessPeerLink.h"

#include "Platform/AppError.h"
#include "Video/Process/VideoProcessClient.h"
#include "Video/Process/Host/VideoProcessProtocol.h"
#include "Video/VideoCameraError.h"

namespace Protocol = VideoProcessProtocol;

ProcessPeerLink::ProcessPeerLink(std::shared_ptr<VideoProcessClient> client, qint64 id)
    : m_client(std::move(client))
    , m_id(id)
{
}

ProcessPeerLink::~ProcessPeerLink()
{
    // A link let go without a close is closed: the program would otherwise keep its
    // connection to the end.
    close();
}

void ProcessPeerLink::addVideoTransceiver()
{
    m_client->tell(Protocol::kTransceiver, QCborMap{{Protocol::key("link"), m_id}});
}

void ProcessPeerLink::adoptVideoTransceiver()
{
    m_client->tell(Protocol::kAdopt, QCborMap{{Protocol::key("link"), m_id}});
}

QCoro::Task<VideoDescription> ProcessPeerLink::createOffer()
{
    return describe(Protocol::kOffer, VideoDescription::Kind::Offer);
}

QCoro::Task<VideoDescription> ProcessPeerLink::createAnswer()
{
    return describe(Protocol::kAnswer, VideoDescription::Kind::Answer);
}

bool ProcessPeerLink::hasRemoteDescription() const
{
    // As a closed connection has none.
    return m_hasRemoteDescription && m_client->isOpen(m_id);
}

QCoro::Task<VideoDescription> ProcessPeerLink::describe(const char *kind, VideoDescription::Kind type)
{
    // One error serves both ways of losing the program: thrown at once if the link is no longer
    // open, and handed to the call as its error for a program that ends before replying.
    const VideoCameraError ended = VideoCameraError::negotiationFailed(Protocol::failure(Protocol::kProgramEnded));
    // A link whose program ended (or that was closed) starts no other program.
    if (!m_client->isOpen(m_id))
        throw ended;
    const Completion<QCborMap> reply =
        m_client->call(kind, QCborMap{{Protocol::key("link"), m_id}}, std::make_exception_ptr(ended));
    // No member is used after this wait, so unlike setRemote() this needs no hold on the link.
    const QCborMap answer = co_await reply.wait();
    const std::optional<VideoDescription> description =
        Protocol::readDescription(answer.value(Protocol::key("description")));
    // An unreadable description and one of the wrong type fail alike: an answer sent back for an
    // offer is refused.
    if (!description || description->type != type)
        throw VideoCameraError::failed();
    co_return *description;
}

QCoro::Task<> ProcessPeerLink::setRemote(VideoDescription description)
{
    // The owner may drop the link while the program applies the description.
    const std::shared_ptr<ProcessPeerLink> self = shared_from_this();
    // Thrown inside a coroutine, this reaches the caller when it awaits the task.
    if (!m_client->isOpen(m_id))
        throw Protocol::failure(Protocol::kProgramEnded);
    const Completion<QCborMap> reply = m_client->call(
        Protocol::kRemote,
        QCborMap{{Protocol::key("link"), m_id}, {Protocol::key("description"), Protocol::description(description)}});
    co_await reply.wait();
    // Reached only if the reply brought no error, so a refused description leaves the flag as it
    // was.
    self->m_hasRemoteDescription = true;
}

void ProcessPeerLink::add(const VideoCandidate &candidate)
{
    m_client->tell(
        Protocol::kAddCandidate,
        QCborMap{{Protocol::key("link"), m_id}, {Protocol::key("candidate"), Protocol::candidate(candidate)}});
}

void ProcessPeerLink::sendCamera(bool allowed)
{
    m_client->tell(Protocol::kSend, QCborMap{{Protocol::key("link"), m_id}, {Protocol::key("on"), allowed}});
}

void ProcessPeerLink::close()
{
    if (m_closed)
        return;
    // Set before the client is called, so that a second close(), such as the destructor's, sends
    // nothing.
    m_closed = true;
    m_client->closeLink(m_id);
}
