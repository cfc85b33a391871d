#pragma once

#include "Networking/Channel/VideoElsewhere.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class VideoSession;

Q_MOC_INCLUDE("Video/Session/VideoSession.h")

// The running-session screen's video card over a video session: which rows show, their
// words, the switches' values and what flipping them does. It holds nothing of its own;
// every value is read from the session when it changes. Main thread only.
class VideoControlsCardContent : public QObject {
    Q_OBJECT
    Q_PROPERTY(VideoSession *video READ video WRITE setVideo NOTIFY videoChanged)
    // False: the card takes no room at all.
    Q_PROPERTY(bool isShown READ isShown NOTIFY changed)

    Q_PROPERTY(QString cameraTitle READ cameraTitle CONSTANT)
    Q_PROPERTY(QString cameraDetail READ cameraDetail NOTIFY changed)
    // On while the camera is on or still starting, so the switch does not flick back.
    Q_PROPERTY(bool cameraSwitchOn READ cameraSwitchOn NOTIFY changed)
    Q_PROPERTY(bool showsStarting READ showsStarting NOTIFY changed)
    Q_PROPERTY(QString startingTitle READ startingTitle CONSTANT)

    Q_PROPERTY(QString publicTitle READ publicTitle CONSTANT)
    Q_PROPERTY(QString publicDetail READ publicDetail CONSTANT)
    Q_PROPERTY(bool publicSwitchOn READ publicSwitchOn NOTIFY changed)

    Q_PROPERTY(bool showsElsewhere READ showsElsewhere NOTIFY changed)
    Q_PROPERTY(QString elsewhereText READ elsewhereText NOTIFY changed)
    Q_PROPERTY(QString useHereTitle READ useHereTitle CONSTANT)
    Q_PROPERTY(bool useHereEnabled READ useHereEnabled NOTIFY changed)

    Q_PROPERTY(bool showsError READ showsError NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    static inline const QString kCameraTitle = QStringLiteral("Camera");
    static inline const QString kCameraDetail = QStringLiteral("Video only. No sound, ever.");
    static inline const QString kStartingTitle = QStringLiteral("Starting video\u2026");
    static inline const QString kPublicTitle = QStringLiteral("I'm in a public space");
    static inline const QString kPublicDetail = QStringLiteral("Friends are asked before their video reaches you.");
    static inline const QString kUseHereTitle = QStringLiteral("Use video here");

    explicit VideoControlsCardContent(QObject *parent = nullptr);

    VideoSession *video() const { return m_video; }
    void setVideo(VideoSession *video);

    bool isShown() const;
    QString cameraTitle() const { return kCameraTitle; }
    QString cameraDetail() const;
    bool cameraSwitchOn() const;
    bool showsStarting() const;
    QString startingTitle() const { return kStartingTitle; }
    QString publicTitle() const { return kPublicTitle; }
    QString publicDetail() const { return kPublicDetail; }
    bool publicSwitchOn() const;
    bool showsElsewhere() const;
    QString elsewhereText() const;
    QString useHereTitle() const { return kUseHereTitle; }
    bool useHereEnabled() const;
    bool showsError() const;
    QString errorText() const;

    static QString elsewhereText(VideoElsewhere elsewhere);

    // The camera switch flipped: on starts the camera, off leaves video (which also
    // cancels a start under way).
    Q_INVOKABLE void setCameraOn(bool on);
    Q_INVOKABLE void setPublic(bool isPublic);
    Q_INVOKABLE void useVideoHere();

signals:
    void videoChanged();
    void changed();

private:
    QPointer<VideoSession> m_video;
};
