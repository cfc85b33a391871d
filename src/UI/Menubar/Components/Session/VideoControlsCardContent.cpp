/*
 * Translates a video session's state into the card's rows and passes switch flips back to it.
 * Getters query the session on each call, so one `changed` signal refreshes them all, and the
 * actions store no switch value here. Without a session, the rows are hidden, the switches read
 * off and the actions do nothing.
 */
#include "UI/Menubar/Components/Session/VideoControlsCardContent.h"

#include "Video/Session/VideoSession.h"

VideoControlsCardContent::VideoControlsCardContent(QObject *parent)
    : QObject(parent)
{
}

void VideoControlsCardContent::setVideo(VideoSession *video)
{
    if (video == m_video)
        return;
    // Drops every connection from the old session to this card, so it can no longer refresh the
    // card.
    if (m_video)
        disconnect(m_video, nullptr, this, nullptr);
    m_video = video;
    if (video) {
        connect(video, &VideoSession::cameraChanged, this, &VideoControlsCardContent::changed);
        connect(video, &VideoMemberMarks::changed, this, &VideoControlsCardContent::changed);
        // Qt clears guarded pointers before emitting `destroyed`, so the getters re-read at this
        // point already see no session.
        connect(video, &QObject::destroyed, this, &VideoControlsCardContent::changed);
    }
    emit videoChanged();
    emit changed();
}

bool VideoControlsCardContent::isShown() const
{
    return m_video && m_video->isAvailable();
}

// The starting text replaces the usual detail only while the camera starts; a running camera shows
// the usual one again.
QString VideoControlsCardContent::cameraDetail() const
{
    return showsStarting() ? kStartingTitle : kCameraDetail;
}

bool VideoControlsCardContent::cameraSwitchOn() const
{
    return m_video && (m_video->isCameraOn() || m_video->isStartingCamera());
}

bool VideoControlsCardContent::showsStarting() const
{
    return m_video && m_video->isStartingCamera();
}

bool VideoControlsCardContent::publicSwitchOn() const
{
    return m_video && m_video->isPublic();
}

bool VideoControlsCardContent::showsElsewhere() const
{
    return m_video && m_video->elsewhere().has_value();
}

QString VideoControlsCardContent::elsewhereText() const
{
    // Must come before the dereference below, which needs both a session and a value.
    if (!showsElsewhere())
        return {};
    return elsewhereText(*m_video->elsewhere());
}

QString VideoControlsCardContent::elsewhereText(VideoElsewhere elsewhere)
{
    switch (elsewhere) {
    case VideoElsewhere::Browser:
        return QStringLiteral("Video is on in your browser.");
    case VideoElsewhere::Mac:
        return QStringLiteral("Video is on in another Mac app.");
    case VideoElsewhere::Unknown:
        // Leaves the switch for the general wording, which also covers a value not listed here.
        break;
    }
    return QStringLiteral("Video is on somewhere else.");
}

// True without a session as well, which is why useVideoHere tests the session separately.
bool VideoControlsCardContent::useHereEnabled() const
{
    return !showsStarting();
}

bool VideoControlsCardContent::showsError() const
{
    return m_video && m_video->cameraError().has_value();
}

QString VideoControlsCardContent::errorText() const
{
    return m_video ? m_video->cameraErrorText() : QString();
}

void VideoControlsCardContent::setCameraOn(bool on)
{
    if (!m_video)
        return;
    if (on)
        m_video->turnCameraOn();
    else
        m_video->endParticipation();
}

void VideoControlsCardContent::setPublic(bool isPublic)
{
    if (m_video)
        m_video->setPublic(isPublic);
}

void VideoControlsCardContent::useVideoHere()
{
    // Checked again here, so a call arriving while the camera starts does not request a second
    // start.
    if (m_video && useHereEnabled())
        m_video->turnCameraOn();
}
