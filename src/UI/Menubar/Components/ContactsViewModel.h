#pragma once

#include "Models/Contact.h"
#include "Networking/Presence/PresenceObserver.h"
#include "Platform/Scheduler.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>

#include <chrono>
#include <functional>
#include <optional>

// The friends list of the dropdown: one row per friend, in the order presence delivers
// them (by name, then id), rebuilt from the socket's presence. Until the socket holds a
// complete picture of the lobby the list is empty, so an empty list with hasSnapshot means
// "no friends", not "not known yet".
//
// While the list is on screen a one-second timer runs. Every friend's countdowns move only
// when one of them changes a friend's status (a pomo or a break ends, which can move the
// friend to another group); at the other seconds the model only says a second passed, and
// the section moves the countdowns of the few rows it shows. In a lobby of hundreds the
// seconds then cost what three rows cost. Between those full ticks the countdowns of rows
// not shown read as at the last one.
//
// The friends list section registers it with the socket as a presence observer each time
// it comes on screen, starts the timer then and stops it when it leaves. It sends nothing
// and stores nothing.
//
// Main thread only.
class ContactsViewModel : public QAbstractListModel, public PresenceObserver {
    Q_OBJECT
    Q_PROPERTY(bool hasSnapshot READ hasSnapshot NOTIFY hasSnapshotChanged)
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY showsEmptyStateChanged)
    Q_PROPERTY(int count READ count NOTIFY friendsChanged)
    Q_PROPERTY(int activeCount READ activeCount NOTIFY friendsChanged)
    Q_PROPERTY(int idleCount READ idleCount NOTIFY friendsChanged)
    Q_PROPERTY(bool isTimerRunning READ isTimerRunning NOTIFY isTimerRunningChanged)

public:
    // The three groups the friends list shows: focusing; online but not focusing (away,
    // on a break or just online); offline.
    enum class Group { Active, Idle, Away };
    Q_ENUM(Group)
    // Contact::Status, for views.
    enum class Status { Offline, Away, Online, OnBreak, Focusing };
    Q_ENUM(Status)

    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        StatusRole,
        GroupRole,
        IsOnlineRole,
        IsAwayRole,
        AwaySinceRole,
        // Seconds; 0 without a pomo.
        TimeRemainingRole,
        TotalDurationRole,
        // The task label of the friend's pomo; empty without one.
        TaskLabelRole,
        // Who runs the session the friend is in.
        HostNameRole,
        // Seconds; 0 without a break ahead.
        BreakTimeRemainingRole,
    };
    Q_ENUM(Role)

    using WallClock = std::function<QDateTime()>;

    static constexpr std::chrono::milliseconds kTickInterval{1000};

    // Empty collaborators: the system's UTC time, a repeating timer on the continuous clock.
    explicit ContactsViewModel(WallClock now = {}, Scheduler repeatingScheduler = {}, QObject *parent = nullptr);
    ~ContactsViewModel() override;

    const QList<Contact> &friends() const { return m_friends; }
    int count() const { return int(m_friends.size()); }
    bool hasSnapshot() const { return m_hasSnapshot; }
    // Known to have no friends: a complete picture without any.
    bool showsEmptyState() const { return m_hasSnapshot && m_friends.isEmpty(); }

    // Recomputed on every read. The first two keep the list's order; the offline friends
    // are sorted by name, then id (by code point, case-sensitive).
    QList<Contact> activeFriends() const;
    QList<Contact> idleFriends() const;
    QList<Contact> awayFriends() const;
    // The three groups one after the other: the order the friends list shows them in.
    QList<Contact> circleFriends() const;
    int activeCount() const;
    int idleCount() const;
    static Group groupOf(const Contact &contact);

    // --- PresenceObserver
    // Takes the friends only with a complete picture; without one the list empties.
    void presenceDidUpdate(const UserList &friends, bool hasSnapshot) override;
    // Rebuilds every friend with one reading of the clock, in the given order.
    void presenceDidUpdate(const UserList &friends) override;
    // Replaces the first friend with that id in place, or appends (out of name order).
    void userDidJoin(const User &user) override;
    void userDidLeave(const User &user) override;

    // Fires every second until stopTimer(); starting twice keeps one timer.
    void startTimer();
    void stopTimer();
    bool isTimerRunning() const { return bool(m_timer); }
    // Moves every friend's countdowns to `now`; each friend that changed is one change.
    void tick(const QDateTime &now);
    // A second of the timer: the full tick when a friend's status changes by then, else
    // secondPassed().
    void timerFired(const QDateTime &now);
    // The time on the model's wall clock.
    QDateTime currentTime() const { return m_now(); }
    // The earliest moment a friend's status changes by time alone (their pomo or break
    // ends), as of the last rebuild or tick; nothing while no friend counts down.
    std::optional<QDateTime> nextStatusChange() const { return m_nextStatusChange; }

    // --- QAbstractListModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void hasSnapshotChanged();
    void showsEmptyStateChanged();
    // After every rebuild of the list, and after a tick or join that changed a friend.
    void friendsChanged();
    void isTimerRunningChanged();
    // A second of the timer passed without a full tick.
    void secondPassed(const QDateTime &now);

private:
    // Replaces the friends; the empty state is left to the caller to announce.
    void rebuild(const UserList &friends);
    void announceEmptyState();
    void findNextStatusChange();

    WallClock m_now;
    Scheduler m_repeatingScheduler;
    QList<Contact> m_friends;
    bool m_hasSnapshot = false;
    bool m_announcedEmptyState = false;
    std::optional<QDateTime> m_nextStatusChange;
    Cancel m_timer;
};
