/*
 * Declares the object QML binds to, where most properties are computed on call from the presenter,
 * the session or the tile model. What it stores itself is the hover flag, the pill's text, the own
 * track's ref and the running tick. QML re-reads a property when its NOTIFY signal fires, so a
 * getter that starts to depend on other state needs a signal that covers that state.
 */
#pragma once

#include "Platform/Scheduler.h"
#include "UI/PiP/PiPTileModel.h"
#include "UI/PiP/VideoTrackRef.h"

#include <QObject>
#include <QPointer>
#include <QString>

class PiPPresenter;
class VideoSession;

// Everything the picture-in-picture view shows and does, for QML to bind to: the layout
// of the presenter's mode, the remote tiles, the own camera, the hover bar with its
// remaining-time pill, the collapsed faces and the hidden tab. The pill is read afresh
// once a second, and only while the expanded panel is hovered. Main thread only.
class PiPViewContent : public QObject {
    Q_OBJECT
    Q_PROPERTY(PiPTileModel *tiles READ tiles CONSTANT)
    Q_PROPERTY(int tileCount READ tileCount NOTIFY tilesChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded NOTIFY modeChanged)
    Q_PROPERTY(bool isCollapsed READ isCollapsed NOTIFY modeChanged)
    Q_PROPERTY(bool isHidden READ isHidden NOTIFY modeChanged)
    Q_PROPERTY(bool hovering READ hovering WRITE setHovering NOTIFY hoveringChanged)
    Q_PROPERTY(bool showsOwnTile READ showsOwnTile NOTIFY tilesChanged)
    Q_PROPERTY(VideoTrackRef *ownTrack READ ownTrack NOTIFY cameraChanged)
    Q_PROPERTY(bool showsOwnVideo READ showsOwnVideo NOTIFY cameraChanged)
    Q_PROPERTY(QString cameraSymbol READ cameraSymbol NOTIFY cameraChanged)
    Q_PROPERTY(QString cameraLabel READ cameraLabel NOTIFY cameraChanged)
    Q_PROPERTY(QString hideSymbol READ hideSymbol NOTIFY cornerChanged)
    Q_PROPERTY(bool tabOnLeft READ tabOnLeft NOTIFY cornerChanged)
    Q_PROPERTY(QString tabChevron READ tabChevron NOTIFY cornerChanged)
    Q_PROPERTY(QString tabSymbol READ tabSymbol NOTIFY tilesChanged)
    Q_PROPERTY(QString tabCount READ tabCount NOTIFY tilesChanged)
    Q_PROPERTY(QString pillText READ pillText NOTIFY pillTextChanged)
    Q_PROPERTY(QString cameraOffSymbol READ cameraOffSymbol CONSTANT)
    Q_PROPERTY(QString cameraOffText READ cameraOffText CONSTANT)
    Q_PROPERTY(QString startVideoLabel READ startVideoLabel CONSTANT)
    Q_PROPERTY(QString shrinkSymbol READ shrinkSymbol CONSTANT)
    Q_PROPERTY(QString shrinkLabel READ shrinkLabel CONSTANT)
    Q_PROPERTY(QString expandSymbol READ expandSymbol CONSTANT)
    Q_PROPERTY(QString expandLabel READ expandLabel CONSTANT)
    Q_PROPERTY(QString hideLabel READ hideLabel CONSTANT)
    Q_PROPERTY(QString youText READ youText CONSTANT)

public:
    // The time between two pill reads; the first read does not wait for it.
    static constexpr std::chrono::milliseconds kPillInterval{1000};

    // `repeating` ticks the pill; empty: the continuous clock.
    PiPViewContent(PiPPresenter &presenter, Scheduler repeating = {}, QObject *parent = nullptr);
    ~PiPViewContent() override;

    PiPTileModel *tiles() const { return m_tiles; }
    // Counts the model's rows, so it is right only once the model has been filled.
    int tileCount() const { return m_tiles->rowCount(); }
    bool isExpanded() const;
    bool isCollapsed() const;
    bool isHidden() const;
    bool hovering() const { return m_hovering; }
    void setHovering(bool hovering);
    // The own tile stands in while nobody else is there: true at 0 remote tiles, false from 1 on.
    // It therefore changes with the tiles, not the camera.
    bool showsOwnTile() const { return tileCount() == 0; }
    VideoTrackRef *ownTrack() const { return m_ownTrack; }
    // False with the camera off, and also with it on while the session has no track yet.
    bool showsOwnVideo() const { return m_ownTrack != nullptr; }
    QString cameraSymbol() const;
    QString cameraLabel() const;
    QString hideSymbol() const;
    bool tabOnLeft() const;
    QString tabChevron() const;
    QString tabSymbol() const;
    QString tabCount() const;
    QString pillText() const { return m_pillText; }
    bool isPillTicking() const { return bool(m_cancelTick); }

    // The same symbol as `cameraSymbol` gives with the camera on; there it names the button's
    // action, here the state.
    static QString cameraOffSymbol() { return QStringLiteral("video.slash.fill"); }
    static QString cameraOffText() { return QStringLiteral("Camera off"); }
    // Also what `cameraLabel` returns while the camera is off, so button and placeholder read
    // alike.
    static QString startVideoLabel() { return QStringLiteral("Start my video"); }
    static QString shrinkSymbol() { return QStringLiteral("arrow.down.right.and.arrow.up.left"); }
    static QString shrinkLabel() { return QStringLiteral("Shrink to faces"); }
    static QString expandSymbol() { return QStringLiteral("arrow.up.left.and.arrow.down.right"); }
    static QString expandLabel() { return QStringLiteral("Expand"); }
    static QString hideLabel() { return QStringLiteral("Hide"); }
    static QString youText() { return QStringLiteral("You"); }

    // The camera button and the camera-off placeholder: on when off or starting, else off.
    Q_INVOKABLE void toggleCamera();
    // This and the next two only set the presenter's mode; the `is...` getters follow from there,
    // and `modeChanged` comes back through the presenter.
    Q_INVOKABLE void shrink();
    Q_INVOKABLE void hide();
    Q_INVOKABLE void expand();
    // The id is passed to the session unchanged.
    Q_INVOKABLE void sendVideo(const QString &peerId);
    Q_INVOKABLE void holdVideo(const QString &peerId);

signals:
    // Also refreshes `showsOwnTile` and the hidden tab's symbol and count.
    void tilesChanged();
    void modeChanged();
    void hoveringChanged();
    // Fires on tile changes as well, since those re-read the own track.
    void cameraChanged();
    void cornerChanged();
    void pillTextChanged();

private:
    void updateTiles();
    void updateCamera();
    // Has to run after each change of hover or mode, the two inputs it compares with the running
    // tick.
    void updatePillTicking();
    void readPill();

    // Neither this nor the session is owned; both must outlive this object, whose getters and
    // actions use them directly.
    PiPPresenter &m_presenter;
    VideoSession &m_video;
    // Not empty after construction: the constructor puts the continuous clock in place of an empty
    // one.
    Scheduler m_repeating;
    // A child of this object, which deletes it.
    PiPTileModel *m_tiles;
    // Replaced, not altered, when the track changes; the old ref is deleted on a later turn.
    VideoTrackRef *m_ownTrack = nullptr;
    bool m_hovering = false;
    // Keeps the last text after hovering ends, until the next hover reads afresh.
    QString m_pillText;
    // Set exactly while the pill ticks; calling it stops the tick.
    Cancel m_cancelTick;
};
