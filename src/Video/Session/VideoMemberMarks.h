#pragma once

#include "Video/Session/VideoMemberMark.h"

#include <QObject>
#include <QString>

#include <optional>

// The dropdown's read-only view of the video session: whether video is offered for the
// shared session, and each member's mark. `changed` fires whenever either may differ.
// The video session implements it; until one is wired, `none()` answers "not available"
// and no marks.
class VideoMemberMarks : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY changed)

public:
    using QObject::QObject;

    virtual bool isAvailable() const = 0;
    virtual std::optional<VideoMemberMark> mark(const QString &memberId) const = 0;

    // Receiving video from the member.
    Q_INVOKABLE bool isReceiving(const QString &memberId) const;
    // The member announced a public space.
    Q_INVOKABLE bool isPublic(const QString &memberId) const;

    // Never available, never a mark; lives for the whole process.
    static VideoMemberMarks &none();

signals:
    void changed();
};
