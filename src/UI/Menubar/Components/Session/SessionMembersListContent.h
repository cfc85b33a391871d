#pragma once

#include "Models/SessionMember.h"
#include "UI/Menubar/Components/Session/SessionAreaContent.h"
#include "Video/Session/VideoMemberMark.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <optional>

class VideoMemberMarks;

Q_MOC_INCLUDE("Video/Session/VideoMemberMarks.h")

// The "IN THIS SESSION" roster over the dropdown's view model and the video marks: which
// members show, each row's texts, and the overflow button. Rebuilt whenever the roster,
// its expansion or a video mark changes.
class SessionMembersListContent : public SessionAreaContent {
    Q_OBJECT
    // Null: the video session's stand-in that has no marks.
    Q_PROPERTY(VideoMemberMarks *videoMarks READ videoMarks WRITE setVideoMarks NOTIFY videoMarksChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    // One map per visible member: id, name, initial, detail, isAway, hasLeft, title,
    // spokenLabel, showsVideo, showsPublic.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(bool scrolls READ scrolls NOTIFY changed)
    Q_PROPERTY(bool showsOverflow READ showsOverflow NOTIFY changed)
    Q_PROPERTY(QString overflowBadge READ overflowBadge NOTIFY changed)
    Q_PROPERTY(QString overflowText READ overflowText NOTIFY changed)
    Q_PROPERTY(QString overflowSpokenLabel READ overflowSpokenLabel NOTIFY changed)

public:
    // Rows shown before the list is expanded.
    static constexpr int kCollapsedCount = 4;
    // From this many members an expanded list scrolls.
    static constexpr int kScrollingCount = 9;

    explicit SessionMembersListContent(QObject *parent = nullptr);

    VideoMemberMarks *videoMarks() const;
    void setVideoMarks(VideoMemberMarks *marks);

    bool isEmpty() const { return m_members.isEmpty(); }
    QVariantList rows() const;
    bool expanded() const { return m_expanded; }
    bool scrolls() const { return m_expanded && m_members.size() >= kScrollingCount; }
    bool showsOverflow() const { return m_members.size() > kCollapsedCount; }
    QString overflowBadge() const;
    QString overflowText() const;
    QString overflowSpokenLabel() const { return overflowSpokenLabel(m_members, m_expanded); }

    Q_INVOKABLE void toggle();

    // The second line of a row.
    static QString detail(const SessionMember &member);
    // The row's tooltip: the name and the detail, and the task of someone away.
    static QString title(const SessionMember &member);
    static QString spokenLabel(const SessionMember &member);
    static QString videoSpokenLabel(const std::optional<VideoMemberMark> &mark);
    static QString overflowSpokenLabel(const QList<SessionMember> &members, bool expanded);
    // The first user-perceived character of the trimmed name, upper-cased.
    static QString initial(const QString &name);

signals:
    void videoMarksChanged();

protected:
    void viewModelDidPublish() override;

private:
    QPointer<VideoMemberMarks> m_marks;
    QMetaObject::Connection m_marksConnection;
    QList<SessionMember> m_members;
    bool m_expanded = false;
};
