/*
 * Joins the video session and the presenter to QML. Their signals make this object re-read tiles,
 * camera, mode and corner and then emit its own; user actions go the other way, to the session or
 * presenter, without changing any state here. Hover and mode together decide whether the pill
 * ticks.
 */
#include "UI/PiP/PiPViewContent.h"

#include "Platform/Scheduling.h"
#include "UI/PiP/PiPPresenter.h"
#include "UI/PiP/VideoTrackRef.h"
#include "Video/Session/VideoSession.h"

#include <utility>

PiPViewContent::PiPViewContent(PiPPresenter &presenter, Scheduler repeating, QObject *parent)
    : QObject(parent)
    , m_presenter(presenter)
    , m_video(presenter.video())
    , m_repeating(repeating ? std::move(repeating) : Scheduling::continuousRepeating())
    , m_tiles(new PiPTileModel(this))
{
    connect(&m_video, &VideoSession::tilesChanged, this, &PiPViewContent::updateTiles);
    connect(&m_video, &VideoSession::cameraChanged, this, &PiPViewContent::updateCamera);
    // A link made the engine: the own preview may exist now even with the camera unchanged.
    connect(&m_video, &VideoSession::tilesChanged, this, &PiPViewContent::updateCamera);
    // QML hears of the mode first, then the pill starts or stops to match it.
    connect(&presenter, &PiPPresenter::modeChanged, this, [this] {
        emit modeChanged();
        updatePillTicking();
    });
    connect(&presenter, &PiPPresenter::cornerChanged, this, &PiPViewContent::cornerChanged);
    // The signals report later changes only, so the present state is read once here.
    m_tiles->setTiles(m_video.tiles());
    updateCamera();
}

PiPViewContent::~PiPViewContent()
{
    // A late tick would find its weak pointer null; cancelling ends the ticks themselves.
    if (m_cancelTick)
        m_cancelTick();
}

bool PiPViewContent::isExpanded() const
{
    return m_presenter.mode() == PiPPresenter::Mode::Expanded;
}
bool PiPViewContent::isCollapsed() const
{
    return m_presenter.mode() == PiPPresenter::Mode::Collapsed;
}
bool PiPViewContent::isHidden() const
{
    return m_presenter.mode() == PiPPresenter::Mode::Hidden;
}

void PiPViewContent::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    emit hoveringChanged();
    updatePillTicking();
}

QString PiPViewContent::cameraSymbol() const
{
    // Shows what a press will do, not the present state: the slash appears while the camera is on.
    return m_video.isCameraOn() ? QStringLiteral("video.slash.fill") : QStringLiteral("video.fill");
}

QString PiPViewContent::cameraLabel() const
{
    return m_video.isCameraOn() ? QStringLiteral("Stop my video") : startVideoLabel();
}

QString PiPViewContent::hideSymbol() const
{
    // Towards the side edge the tab will sit on.
    return isLeft(m_presenter.corner()) ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right");
}

bool PiPViewContent::tabOnLeft() const
{
    return isLeft(m_presenter.corner());
}

QString PiPViewContent::tabChevron() const
{
    // Into the screen, where the panel comes back.
    return tabOnLeft() ? QStringLiteral("chevron.right") : QStringLiteral("chevron.left");
}

QString PiPViewContent::tabSymbol() const
{
    return tileCount() > 0 ? QStringLiteral("person.2.fill") : QStringLiteral("video.fill");
}

QString PiPViewContent::tabCount() const
{
    // Empty rather than "0" when no remote tile exists.
    return tileCount() > 0 ? QString::number(tileCount()) : QString();
}

void PiPViewContent::toggleCamera()
{
    if (m_video.isCameraOn())
        m_video.endParticipation();
    else
        m_video.turnCameraOn();
}

void PiPViewContent::shrink()
{
    m_presenter.set(PiPPresenter::Mode::Collapsed);
}
void PiPViewContent::hide()
{
    m_presenter.set(PiPPresenter::Mode::Hidden);
}
void PiPViewContent::expand()
{
    m_presenter.set(PiPPresenter::Mode::Expanded);
}
void PiPViewContent::sendVideo(const QString &peerId)
{
    m_video.sendVideo(peerId);
}
void PiPViewContent::holdVideo(const QString &peerId)
{
    m_video.holdVideo(peerId);
}

void PiPViewContent::updateTiles()
{
    // The model is filled before the signal, because `tileCount` and what derives from it read the
    // model.
    m_tiles->setTiles(m_video.tiles());
    emit tilesChanged();
}

void PiPViewContent::updateCamera()
{
    const std::shared_ptr<VideoTrackHandle> track = m_video.isCameraOn() ? m_video.cameraTrack() : nullptr;
    // The ref is kept while the handle is the same, so views need not attach again. With no ref
    // and no track, this replaces null with null.
    if (!m_ownTrack || m_ownTrack->handle() != track) {
        if (m_ownTrack)
            m_ownTrack->deleteLater();
        m_ownTrack = track ? new VideoTrackRef(track, this) : nullptr;
    }
    // Emitted even with the same track, as the symbol and label depend on the camera being on.
    emit cameraChanged();
}

void PiPViewContent::updatePillTicking()
{
    const bool wanted = m_hovering && isExpanded();
    // `m_cancelTick` doubles as the running flag, so repeated calls neither start a second tick
    // nor cancel twice.
    if (wanted == bool(m_cancelTick))
        return;
    if (!wanted) {
        // Emptied before the call, so the pill already counts as stopped while the cancel runs.
        std::exchange(m_cancelTick, {})();
        return;
    }
    // Read at once, or the pill would show its old text until the first tick a second later.
    readPill();
    m_cancelTick = m_repeating(kPillInterval, [self = QPointer<PiPViewContent>(this)] {
        if (self)
            self->readPill();
    });
}

void PiPViewContent::readPill()
{
    const std::optional<QString> remaining = m_presenter.remaining();
    const QString text = remaining ? *remaining + QStringLiteral(" left") : QString();
    // Ticks that yield the same text cause no signal.
    if (text == m_pillText)
        return;
    m_pillText = text;
    emit pillTextChanged();
}
