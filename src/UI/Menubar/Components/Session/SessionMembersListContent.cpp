/*
 * Builds the roster's rows and overflow button from a cached copy of the view model's members and
 * expansion flag, joined with video marks looked up by member id. A publish from the view model
 * refreshes the cache before `changed` goes out, while a change in the marks only emits `changed`,
 * as marks are looked up again on each call of rows. The static helpers put the texts together
 * from a single member or list, without touching the cache.
 */
#include "UI/Menubar/Components/Session/SessionMembersListContent.h"

#include "UI/Menubar/ViewModel/MenubarViewModel.h"
#include "Video/Session/VideoMemberMarks.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <QVariantMap>

#include <algorithm>

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

// A label made of blanks counts as no task, so callers never write a separator or "working on"
// with nothing after it.
std::optional<QString> label(const SessionMember &member)
{
    if (!member.taskLabel)
        return std::nullopt;
    const QString trimmed = member.taskLabel->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Counts past the collapsed size whether or not the list is expanded: 6 members give 2, and 3 give
// 0 rather than -1.
qsizetype hiddenCount(const QList<SessionMember> &members)
{
    return std::max<qsizetype>(0, members.size() - SessionMembersListContent::kCollapsedCount);
}

} // namespace

SessionMembersListContent::SessionMembersListContent(QObject *parent)
    : SessionAreaContent({&MenubarViewModel::sessionMembersChanged, &MenubarViewModel::showsAllSessionMembersChanged},
                         parent)
{
    // Null selects the shared empty marks, so a marks object is connected before QML assigns one.
    setVideoMarks(nullptr);
}

VideoMemberMarks *SessionMembersListContent::videoMarks() const
{
    return m_marks;
}

void SessionMembersListContent::setVideoMarks(VideoMemberMarks *marks)
{
    if (!marks)
        marks = &VideoMemberMarks::none();
    if (m_marks == marks)
        return;
    // Only the stored connection is cut, and it must go before being overwritten; otherwise the
    // former marks would go on emitting `changed` here. On the first call it is still empty and
    // nothing is cut.
    disconnect(m_marksConnection);
    m_marks = marks;
    m_marksConnection = connect(marks, &VideoMemberMarks::changed, this, &SessionMembersListContent::changed);
    emit videoMarksChanged();
    emit changed();
}

// Both cached values are replaced before `changed`, because bindings read them as soon as it
// fires. Without a view model the list is empty and collapsed.
void SessionMembersListContent::viewModelDidPublish()
{
    const MenubarViewModel *model = viewModel();
    m_members = model ? model->sessionMembers() : QList<SessionMember>{};
    m_expanded = model && model->showsAllSessionMembers();
    emit changed();
}

QVariantList SessionMembersListContent::rows() const
{
    // With 6 members this is 4 rows collapsed and 6 expanded; with 3 it is 3 either way.
    const qsizetype shown = m_expanded ? m_members.size() : std::min<qsizetype>(m_members.size(), kCollapsedCount);
    QVariantList rows;
    rows.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const SessionMember &member = m_members.at(i);
        // The guarded pointer turns null if the marks object is destroyed; rows then carry no
        // video flags or words.
        const std::optional<VideoMemberMark> mark = m_marks ? m_marks->mark(member.id) : std::nullopt;
        QString spoken = spokenLabel(member);
        if (const QString video = videoSpokenLabel(mark); !video.isEmpty())
            spoken += QStringLiteral(", ") + video;
        rows.append(QVariantMap{{QStringLiteral("id"), member.id},
                                {QStringLiteral("name"), member.name},
                                {QStringLiteral("initial"), initial(member.name)},
                                {QStringLiteral("detail"), detail(member)},
                                {QStringLiteral("isAway"), member.state == SessionMember::State::Away},
                                {QStringLiteral("hasLeft"), member.state == SessionMember::State::Left},
                                {QStringLiteral("title"), title(member)},
                                {QStringLiteral("spokenLabel"), spoken},
                                {QStringLiteral("showsVideo"), mark && mark->isReceiving},
                                {QStringLiteral("showsPublic"), mark && mark->isPublic}});
    }
    return rows;
}

QString SessionMembersListContent::overflowBadge() const
{
    return QStringLiteral("+%1").arg(hiddenCount(m_members));
}

QString SessionMembersListContent::overflowText() const
{
    return m_expanded ? QStringLiteral("Show fewer") : QStringLiteral("more");
}

// m_expanded is left alone here: it follows once the view model signals the change and
// viewModelDidPublish reads it back.
void SessionMembersListContent::toggle()
{
    if (MenubarViewModel *model = viewModel())
        model->toggleSessionMembers();
}

// State comes before task: an away host reads "Host · Away" even with a task, a focusing host with
// the task "Essay" reads "Host · Essay", and one without a task just "Host". Someone who left
// reads "Left", host or not.
QString SessionMembersListContent::detail(const SessionMember &member)
{
    const QString host = QStringLiteral("Host");
    switch (member.state) {
    case SessionMember::State::Away:
        return member.isHost ? host + kSeparator + QStringLiteral("Away") : QStringLiteral("Away");
    case SessionMember::State::Focusing:
        if (const std::optional<QString> task = label(member))
            return member.isHost ? host + kSeparator + *task : *task;
        return member.isHost ? host : QStringLiteral("Focusing");
    case SessionMember::State::Left:
        return QStringLiteral("Left");
    }
    // Reached only by a value outside the listed states.
    return {};
}

QString SessionMembersListContent::title(const SessionMember &member)
{
    QString text = member.name + kSeparator + detail(member);
    // Someone away keeps their task out of the row; the tooltip still tells it.
    if (member.state == SessionMember::State::Away) {
        if (const std::optional<QString> task = label(member))
            text += kSeparator + *task;
    }
    return text;
}

// Unlike detail, this names the host in every state, even after leaving, and tells an away
// member's task. A focusing host with the task "Essay" gives "<name>, host, focusing, working on
// Essay".
QString SessionMembersListContent::spokenLabel(const SessionMember &member)
{
    QString text = member.name;
    if (member.isHost)
        text += QStringLiteral(", host");
    switch (member.state) {
    case SessionMember::State::Away:
        text += QStringLiteral(", away");
        break;
    case SessionMember::State::Focusing:
        text += QStringLiteral(", focusing");
        break;
    case SessionMember::State::Left:
        text += QStringLiteral(", left the session");
        break;
    }
    if (member.state != SessionMember::State::Left) {
        if (const std::optional<QString> task = label(member))
            text += QStringLiteral(", working on ") + *task;
    }
    return text;
}

// No mark and a mark with both flags off give the same empty text, which rows uses to leave out
// the joining comma.
QString SessionMembersListContent::videoSpokenLabel(const std::optional<VideoMemberMark> &mark)
{
    if (!mark)
        return {};
    QStringList parts;
    if (mark->isReceiving)
        parts.append(QStringLiteral("video on"));
    if (mark->isPublic)
        parts.append(QStringLiteral("in a public space"));
    return parts.join(QStringLiteral(", "));
}

QString SessionMembersListContent::overflowSpokenLabel(const QList<SessionMember> &members, bool expanded)
{
    if (expanded)
        return QStringLiteral("Show fewer people");
    QStringList hidden;
    // Starts at the first member the collapsed list leaves out, so 6 members name the fifth and
    // sixth after "Show 2 more: ".
    for (qsizetype i = kCollapsedCount; i < members.size(); ++i)
        hidden.append(spokenLabel(members.at(i)));
    // Semicolons part the people because each label already has commas inside it.
    return QStringLiteral("Show %1 more: ").arg(hiddenCount(members)) + hidden.join(QStringLiteral("; "));
}

QString SessionMembersListContent::initial(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    // A whole grapheme, so an accented letter or an emoji is never cut in half.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = finder.toNextBoundary();
    // Without a boundary the whole name is used. Upper-casing comes after the cut and may lengthen
    // the text: "ß" becomes "SS".
    return trimmed.left(end > 0 ? end : trimmed.size()).toUpper();
}
