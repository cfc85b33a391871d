/*
 * Declares the application's handle on one connection in the video program, holding little more
 * than the client it shares and the id that names the link there.
 */
#pragma once

#include "Video/VideoPeerLink.h"

#include <memory>

class VideoProcessClient;

// A peer link run by the video program (VideoProcessClient). Dropping it closes it there.
class ProcessPeerLink final : public VideoPeerLink, public std::enable_shared_from_this<ProcessPeerLink> {
public:
    ProcessPeerLink(std::shared_ptr<VideoProcessClient> client, qint64 id);
    ~ProcessPeerLink() override;

    // A copy would close the same id a second time, while its twin might still be using it.
    ProcessPeerLink(const ProcessPeerLink &) = delete;
    ProcessPeerLink &operator=(const ProcessPeerLink &) = delete;

    bool hasRemoteDescription() const override;
    void addVideoTransceiver() override;
    void adoptVideoTransceiver() override;
    QCoro::Task<VideoDescription> createOffer() override;
    QCoro::Task<VideoDescription> createAnswer() override;
    QCoro::Task<> setRemote(VideoDescription description) override;
    void add(const VideoCandidate &candidate) override;
    void sendCamera(bool allowed) override;
    void close() override;

private:
    // The shared path of createOffer() and createAnswer(); `type` is the kind of description the
    // reply must hold.
    QCoro::Task<VideoDescription> describe(const char *kind, VideoDescription::Kind type);

    std::shared_ptr<VideoProcessClient> m_client;
    qint64 m_id;
    // Set once the program has confirmed a remote description.
    bool m_hasRemoteDescription = false;
    bool m_closed = false;
};
