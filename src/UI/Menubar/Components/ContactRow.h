#pragma once

#include "Models/Contact.h"

#include <QAccessible>
#include <QList>
#include <QString>

#include <optional>

class SessionState;

// What one friend's row of the friends list shows and says, from the friend and the
// user's own session. Pure, so the rules are tested without a view.
struct ContactRow {
    enum class Mark { Dashed, Solid, Ring };

    QString id;
    QString name;
    QString statusText;
    // Offline and away friends are drawn in the secondary colour.
    bool namePrimary = false;
    // Empty: no time is shown.
    QString timeLeft;
    bool canJoin = false;
    Mark mark = Mark::Dashed;
    // Share of the ring still to run, 0...1, in steps of kRingSteps: the ring is 12 pixels
    // across, finer steps draw the same pixels, and each new value is drawn again.
    double ringFraction = 0;
    static constexpr int kRingSteps = 120;
    QString accessibleName;

    friend bool operator==(const ContactRow &, const ContactRow &) = default;

    // What a screen reader is told the row is: a button that joins, or text.
    QAccessible::Role spokenRole() const { return canJoin ? QAccessible::Button : QAccessible::StaticText; }

    static ContactRow make(const Contact &contact, const SessionState &sessionState, bool isJoining);

    static QString statusTextOf(const Contact &contact);
    // Whole seconds still to run, rounded up: a break's or a focusing friend's pomo's.
    static std::optional<qint64> secondsLeft(const Contact &contact);
    static std::optional<QString> timeLeftOf(const Contact &contact);
    static std::optional<QString> spokenTimeLeft(const Contact &contact);
    // The friend's status plays no part: presence may still carry a pomo for a friend it
    // shows away or offline, and that session is as joinable as any.
    static bool isJoinable(const Contact &contact, const SessionState &sessionState, bool isJoining);
    static QString accessibilityLabel(const QString &name, const QString &activity, bool canJoin,
                                      const std::optional<QString> &timeLeft);

    // The friends shown as rows: focusing, then other online, then offline ones, at most
    // three of them.
    static constexpr int kShownLimit = 3;
    static QList<Contact> shown(const QList<Contact> &circle);
    // How many friends past the shown three are online.
    static int othersOnlineCount(const QList<Contact> &circle);
};
