/*
 * Keeps the friends that presence delivers and tells views what changed. Presence updates, joins,
 * leaves and full ticks alter m_friends, then recompute the next moment a status changes by time,
 * and emit friendsChanged after that, so a listener finds the list and that moment in agreement.
 * The timer compares the moment with the clock and either ticks the whole list or emits
 * secondPassed(). Groups and their counts are not stored but derived from m_friends through
 * groupOf().
 */
#include "UI/Menubar/Components/ContactsViewModel.h"

#include "Models/User.h"
#include "Platform/Scheduling.h"

#include <QPointer>

#include <algorithm>
#include <utility>

// data() hands Contact::Status to views as a plain int, to be read as this class's Status, so the
// two enums must agree number by number.
static_assert(int(ContactsViewModel::Status::Offline) == int(Contact::Status::Offline)
              && int(ContactsViewModel::Status::Away) == int(Contact::Status::Away)
              && int(ContactsViewModel::Status::Online) == int(Contact::Status::Online)
              && int(ContactsViewModel::Status::OnBreak) == int(Contact::Status::OnBreak)
              && int(ContactsViewModel::Status::Focusing) == int(Contact::Status::Focusing));

namespace {

// Code points of the composed form: independent of locale and case-sensitive, and unlike
// UTF-16 units it puts characters beyond the basic plane after every other one.
QList<uint> sortKey(const QString &text)
{
    // Composing first gives "é" one key, whether it arrives as a single code point or as "e" plus
    // a combining accent.
    return text.normalized(QString::NormalizationForm_C).toUcs4();
}

} // namespace

ContactsViewModel::ContactsViewModel(WallClock now, Scheduler repeatingScheduler, QObject *parent)
    : QAbstractListModel(parent)
    , m_now(std::move(now))
    , m_repeatingScheduler(std::move(repeatingScheduler))
{
    if (!m_now)
        m_now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_repeatingScheduler)
        m_repeatingScheduler = Scheduling::continuousRepeating();
}

ContactsViewModel::~ContactsViewModel()
{
    // Cancels directly and not through stopTimer(), so that no signal goes out during destruction.
    if (m_timer)
        m_timer();
}

// Offline is tested first, so it wins over a pomo the friend may still carry. Group::Away means
// offline; a friend who is online but marked away lands in Idle, even with an active pomo.
ContactsViewModel::Group ContactsViewModel::groupOf(const Contact &contact)
{
    if (!contact.isOnline)
        return Group::Away;
    if (!contact.isAway && contact.isActive())
        return Group::Active;
    return Group::Idle;
}

QList<Contact> ContactsViewModel::activeFriends() const
{
    QList<Contact> active;
    std::copy_if(m_friends.cbegin(), m_friends.cend(), std::back_inserter(active),
                 [](const Contact &contact) { return groupOf(contact) == Group::Active; });
    return active;
}

QList<Contact> ContactsViewModel::idleFriends() const
{
    QList<Contact> idle;
    std::copy_if(m_friends.cbegin(), m_friends.cend(), std::back_inserter(idle),
                 [](const Contact &contact) { return groupOf(contact) == Group::Idle; });
    return idle;
}

QList<Contact> ContactsViewModel::awayFriends() const
{
    // The keys are computed once per friend because the sort compares them many times. The
    // pointers stay valid since m_friends is not altered before the copies are made.
    struct Keyed {
        QList<uint> name;
        QList<uint> id;
        const Contact *contact;
    };
    std::vector<Keyed> offline;
    for (const Contact &contact : m_friends) {
        if (groupOf(contact) == Group::Away)
            offline.push_back(Keyed{sortKey(contact.name), sortKey(contact.id), &contact});
    }
    // Names compare by code point: "Zoe" comes before "adam" because Z is 90 and a is 97. Friends
    // equal in name and id keep the list's order.
    std::stable_sort(offline.begin(), offline.end(), [](const Keyed &a, const Keyed &b) {
        if (a.name != b.name)
            return a.name < b.name;
        return a.id < b.id;
    });
    QList<Contact> sorted;
    sorted.reserve(qsizetype(offline.size()));
    for (const Keyed &each : offline)
        sorted.append(*each.contact);
    return sorted;
}

QList<Contact> ContactsViewModel::circleFriends() const
{
    return activeFriends() + idleFriends() + awayFriends();
}

int ContactsViewModel::activeCount() const
{
    return int(std::count_if(m_friends.cbegin(), m_friends.cend(),
                             [](const Contact &contact) { return groupOf(contact) == Group::Active; }));
}

int ContactsViewModel::idleCount() const
{
    return int(std::count_if(m_friends.cbegin(), m_friends.cend(),
                             [](const Contact &contact) { return groupOf(contact) == Group::Idle; }));
}

void ContactsViewModel::presenceDidUpdate(const UserList &friends, bool hasSnapshot)
{
    // The friends first, the flag second: whoever reads after both sees a matching pair,
    // and the empty state is announced once, for the pair.
    rebuild(hasSnapshot ? friends : UserList());
    const bool hadSnapshot = std::exchange(m_hasSnapshot, hasSnapshot);
    if (hadSnapshot != hasSnapshot)
        emit hasSnapshotChanged();
    announceEmptyState();
}

void ContactsViewModel::presenceDidUpdate(const UserList &friends)
{
    // m_hasSnapshot stays as it was, so an empty list here raises the empty state only if a
    // complete picture is already in place.
    rebuild(friends);
    announceEmptyState();
}

void ContactsViewModel::rebuild(const UserList &friends)
{
    const QDateTime now = m_now();
    QList<Contact> next;
    next.reserve(friends.size());
    for (const User &user : friends)
        next.append(Contact(user, now));

    // Equal ids in equal order let views keep their rows; a friend added, removed or moved leads
    // to the full reset below.
    const bool sameRows = next.size() == m_friends.size()
        && std::equal(next.cbegin(), next.cend(), m_friends.cbegin(),
                      [](const Contact &a, const Contact &b) { return a.id == b.id; });
    if (sameRows) {
        // The same people in the same places: only the rows that changed are announced.
        qsizetype first = -1;
        qsizetype last = -1;
        for (qsizetype row = 0; row < next.size(); ++row) {
            if (next[row] == m_friends[row])
                continue;
            if (first < 0)
                first = row;
            last = row;
        }
        m_friends = std::move(next);
        // The range runs from the first changed row to the last: with rows 2 and 5 changed, it
        // also covers 3 and 4.
        if (first >= 0)
            emit dataChanged(index(int(first)), index(int(last)));
    } else {
        beginResetModel();
        m_friends = std::move(next);
        endResetModel();
    }
    findNextStatusChange();
    emit friendsChanged();
}

void ContactsViewModel::findNextStatusChange()
{
    std::optional<QDateTime> next;
    const auto consider = [&next](const QDateTime &at) {
        if (!next || at < *next)
            next = at;
    };
    for (const Contact &contact : std::as_const(m_friends)) {
        // For a friend with an active pomo its end counts and the break is passed over. One
        // friend's pomo ending at 10:25 and another's break ending at 10:10 give 10:10. A pomo
        // without an end gives the epoch, long past, so timerFired() does a full tick at every
        // firing.
        if (contact.isActive()) {
            // A pomo without an end counts down by the tick: only a tick every second keeps it.
            consider(contact.currentPomo->endsAt.value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)));
        } else if (contact.breakEndsAt) {
            consider(*contact.breakEndsAt);
        }
    }
    m_nextStatusChange = next;
}

void ContactsViewModel::announceEmptyState()
{
    // m_announcedEmptyState remembers the last value sent, so callers can ask after any change and
    // a repeat stays silent.
    const bool shows = showsEmptyState();
    if (std::exchange(m_announcedEmptyState, shows) != shows)
        emit showsEmptyStateChanged();
}

void ContactsViewModel::userDidJoin(const User &user)
{
    Contact contact(user, m_now());
    const auto found =
        std::find_if(m_friends.begin(), m_friends.end(), [&](const Contact &each) { return each.id == contact.id; });
    if (found != m_friends.end()) {
        const int row = int(found - m_friends.begin());
        *found = std::move(contact);
        emit dataChanged(index(row), index(row));
    } else {
        const int row = count();
        beginInsertRows(QModelIndex(), row, row);
        m_friends.append(std::move(contact));
        endInsertRows();
    }
    findNextStatusChange();
    emit friendsChanged();
    announceEmptyState();
}

void ContactsViewModel::userDidLeave(const User &user)
{
    bool removed = false;
    // Walks backwards so that removing a row does not shift those still to be checked; if an id
    // occurs twice, both rows go.
    for (int row = count() - 1; row >= 0; --row) {
        if (m_friends[row].id != user.id)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_friends.removeAt(row);
        endRemoveRows();
        removed = true;
    }
    if (!removed)
        return;
    findNextStatusChange();
    emit friendsChanged();
    announceEmptyState();
}

void ContactsViewModel::startTimer()
{
    if (m_timer)
        return;
    // The guard turns a callback that arrives after the model is destroyed into a no-op.
    const QPointer<ContactsViewModel> guard(this);
    m_timer = m_repeatingScheduler(kTickInterval, [guard] {
        if (guard)
            guard->timerFired(guard->m_now());
    });
    emit isTimerRunningChanged();
}

void ContactsViewModel::stopTimer()
{
    // m_timer is emptied before the cancel runs, so listeners already see isTimerRunning() as
    // false, and a second call returns without a signal.
    const Cancel timer = std::exchange(m_timer, nullptr);
    if (!timer)
        return;
    timer();
    emit isTimerRunningChanged();
}

void ContactsViewModel::tick(const QDateTime &now)
{
    bool changed = false;
    for (int row = 0; row < count(); ++row) {
        // Ticks a copy, so the old value is left to compare with and an unchanged friend causes no
        // signal.
        Contact next = m_friends[row];
        next.tick(now);
        if (next == m_friends[row])
            continue;
        m_friends[row] = std::move(next);
        emit dataChanged(index(row), index(row));
        changed = true;
    }
    findNextStatusChange();
    if (changed)
        emit friendsChanged();
}

void ContactsViewModel::timerFired(const QDateTime &now)
{
    // With a change due at 10:25:00, a firing at 10:24:59 emits secondPassed() and one at 10:25:00
    // ticks the whole list.
    if (m_nextStatusChange && *m_nextStatusChange <= now)
        tick(now);
    else
        emit secondPassed(now);
}

int ContactsViewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ContactsViewModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Contact &contact = m_friends[index.row()];
    const std::optional<Pomo> &pomo = contact.currentPomo;
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return contact.name;
    case IdRole:
        return contact.id;
    case StatusRole:
        return int(contact.status());
    case GroupRole:
        return int(groupOf(contact));
    case IsOnlineRole:
        return contact.isOnline;
    case IsAwayRole:
        return contact.isAway;
    case AwaySinceRole:
        // An invalid QVariant, not a default date, tells a view that there is no away time.
        return contact.awaySince ? QVariant(*contact.awaySince) : QVariant();
    case TimeRemainingRole:
        return pomo ? pomo->timeRemaining : 0.0;
    case TotalDurationRole:
        return pomo ? pomo->totalDuration : 0.0;
    case TaskLabelRole:
        return pomo ? pomo->activity : QString();
    case HostNameRole:
        return pomo ? pomo->hostName : QString();
    case BreakTimeRemainingRole:
        return contact.breakTimeRemaining;
    default:
        return {};
    }
}

QHash<int, QByteArray> ContactsViewModel::roleNames() const
{
    return {
        {IdRole, "contactId"},
        {NameRole, "name"},
        {StatusRole, "status"},
        {GroupRole, "group"},
        {IsOnlineRole, "isOnline"},
        {IsAwayRole, "isAway"},
        {AwaySinceRole, "awaySince"},
        {TimeRemainingRole, "timeRemaining"},
        {TotalDurationRole, "totalDuration"},
        {TaskLabelRole, "taskLabel"},
        {HostNameRole, "hostName"},
        {BreakTimeRemainingRole, "breakTimeRemaining"},
    };
}
