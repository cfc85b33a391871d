#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

class UserDefaults;

// The last three objectives the user started a focus session with, newest first, kept in
// the user defaults so the quick-start section can offer them again. While the signed-out
// user's data waits to be erased, it keeps and saves nothing.
//
// Stored under kStorageKey as a list of maps {"objective": text, "timestamp": seconds
// since 1970 (double), "duration": seconds (double), "completed": flag}, newest first.
//
// Main thread only.
class RecentObjectives : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QUuid id; // new for every entry made or loaded; not stored
        QString objective;
        QDateTime timestamp;
        double duration = 0;
        bool completed = false;

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    static constexpr const char *kStorageKey = "wendelbrook.recentObjectives";
    static constexpr const char *kErasePendingKey = "wendelbrook.stats.erasePending";
    static constexpr int kCapacity = 3;
    // What a stored row without a usable duration stands for.
    static constexpr double kDefaultDuration = 1500;

    using Now = std::function<QDateTime()>;

    // Starts empty; load() reads what is stored.
    explicit RecentObjectives(UserDefaults &userDefaults, Now now = {}, QObject *parent = nullptr);

    const QList<Entry> &list() const { return m_list; }

    void load();
    // Trims the objective; an empty one changes nothing. An entry with exactly the same
    // text moves to the top as a new entry.
    void add(const QString &objective, double duration, bool completed);
    // Empties the list and removes the stored key, also while an erase is pending.
    void clear();
    void save();

    // Whole minutes, cut towards zero, and "m": 1500 gives "25m", 59 gives "0m". A value
    // with no whole-minute count in range (not finite, or beyond 64 bits) gives "0m".
    static QString formatDuration(double seconds);

signals:
    void listChanged();

private:
    // False, after emptying the list and removing the stored key, while an erase is
    // pending.
    bool isClearOfPendingErase();
    void setList(QList<Entry> list);

    UserDefaults &m_userDefaults;
    Now m_now;
    QList<Entry> m_list;
};
