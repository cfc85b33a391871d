#pragma once

#include "Models/Pomo.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

#include <optional>

struct User;

// One friend as the friends list shows them, with the remaining times of their session
// and break kept current by tick(). Times are seconds.
struct Contact {
    // Declared from least to most engaged; the order ranks friends and presence records.
    enum class Status { Offline, Away, Online, OnBreak, Focusing };

    // From presence: a pomo only while it still has time left, a break only while it
    // is ahead and the friend is in no pomo.
    Contact(const User &user, const QDateTime &now);
    // The break rule applies to the given end: one that is not ahead is dropped.
    Contact(QString id, QString name, std::optional<Pomo> currentPomo, bool isOnline, bool isAway,
            std::optional<QDateTime> awaySince, std::optional<QDateTime> breakEndsAt, const QDateTime &now);

    QString id;
    QString name;
    // Kept with nothing left once it runs out, until the next presence update.
    std::optional<Pomo> currentPomo;
    bool isOnline = false;
    bool isAway = false;
    std::optional<QDateTime> awaySince;
    // Cleared once it has passed.
    std::optional<QDateTime> breakEndsAt;
    double breakTimeRemaining = 0;

    Status status() const;
    bool isActive() const { return currentPomo && currentPomo->timeRemaining > 0; }
    void tick(const QDateTime &now);

    friend bool operator==(const Contact &, const Contact &) = default;

private:
    static std::optional<Pomo> buildPomo(const User &user, const QDateTime &now);
    void updateBreak(const QDateTime &now);
};

inline size_t qHash(Contact::Status status, size_t seed = 0) noexcept
{
    return ::qHash(int(status), seed);
}
