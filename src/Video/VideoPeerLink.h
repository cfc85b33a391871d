#pragma once

#include "Video/VideoCandidate.h"
#include "Video/VideoDescription.h"

#include <QCoro/QCoroTask>

// The connection to one remote peer: carries the local camera to the peer and the peer's
// video back, and runs that connection's offer, answer and candidates. Made by
// VideoEngine::makeLink with the events it reports through.
//
// Main thread only; the asynchronous operations resume their caller on the main thread.
// Owners hold links through shared pointers so that an operation in flight keeps its link
// alive even when the owner drops it meanwhile.
class VideoPeerLink {
public:
    virtual ~VideoPeerLink() = default;

    // True once a remote description is applied; until then the owner holds the peer's
    // candidates back.
    virtual bool hasRemoteDescription() const = 0;

    // Offering side, before createOffer(): one send-and-receive video transceiver whose
    // sender carries nothing until sendCamera(true).
    virtual void addVideoTransceiver() = 0;
    // Answering side, after setRemote() of the offer and before createAnswer(): takes the
    // offer's video transceiver as its own, sending nothing until sendCamera(true).
    virtual void adoptVideoTransceiver() = 0;

    // An offer, already applied as the local description; the owner only signals it.
    // Throws VideoCameraError::negotiationFailed when the transport reports an error while
    // creating it, VideoCameraError::failed when it gives none or one of the wrong type, and
    // the transport's own error when applying it fails.
    virtual QCoro::Task<VideoDescription> createOffer() = 0;
    // Likewise for an answer.
    virtual QCoro::Task<VideoDescription> createAnswer() = 0;
    // Applies the peer's offer or answer; throws the transport's own error.
    virtual QCoro::Task<> setRemote(VideoDescription description) = 0;

    // Hands a peer's candidate to the transport; a refusal is only logged. Never throws.
    virtual void add(const VideoCandidate &candidate) = 0;
    // Whether the peer may receive the camera: the sender carries the camera track, or no
    // track while the connection stays up. Without a sender nothing happens.
    virtual void sendCamera(bool allowed) = 0;
    // Closes the connection. Events the transport queued earlier may still arrive.
    virtual void close() = 0;
};
