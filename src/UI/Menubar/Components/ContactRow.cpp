/*
 * Turns a contact and the user's own session state into the texts, mark and ring of one row, and
 * splits a circle into the contacts shown and the rest, of whom those online are counted. make()
 * fills the row from the static helpers, which share no state. The written and the spoken time
 * both start from secondsLeft(), so they agree on the number and on when there is none.
 */
#include "UI/Menubar/Components/ContactRow.h"

#include "Models/SessionState.h"
#include "UI/Menubar/Texts/MenubarAccessibility.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

ContactRow ContactRow::make(const Contact &contact, const SessionState &sessionState, bool isJoining)
{
    ContactRow row;
    row.id = contact.id;
    row.name = contact.name;
    row.statusText = statusTextOf(contact);
    const Contact::Status status = contact.status();
    // Away is grouped with Offline here, yet takes the Solid mark below.
    row.namePrimary = status != Contact::Status::Offline && status != Contact::Status::Away;
    row.timeLeft = timeLeftOf(contact).value_or(QString());
    row.canJoin = isJoinable(contact, sessionState, isJoining);
    switch (status) {
    case Contact::Status::Offline:
        row.mark = Mark::Dashed;
        break;
    case Contact::Status::Focusing:
        row.mark = Mark::Ring;
        break;
    default:
        row.mark = Mark::Solid;
        break;
    }
    // A total of zero or less is skipped, so nothing is divided by zero. Clamping keeps the
    // fraction within 0 to 1 before it is rounded to whole steps: if kRingSteps were 4, 700 of
    // 1000 seconds would give round(2.8) / 4 = 0.75.
    if (const std::optional<Pomo> &pomo = contact.currentPomo; pomo && pomo->totalDuration > 0)
        row.ringFraction =
            std::round(std::clamp(pomo->timeRemaining / pomo->totalDuration, 0.0, 1.0) * kRingSteps) / kRingSteps;
    row.accessibleName = accessibilityLabel(row.name, row.statusText, row.canJoin, spokenTimeLeft(contact));
    return row;
}

QString ContactRow::statusTextOf(const Contact &contact)
{
    switch (contact.status()) {
    case Contact::Status::Offline:
        return QStringLiteral("Offline");
    case Contact::Status::Away:
        return QStringLiteral("Away");
    case Contact::Status::Online:
        return QStringLiteral("Online");
    case Contact::Status::OnBreak:
        return QStringLiteral("On break");
    case Contact::Status::Focusing:
        break;
    }
    // Only Focusing gets here; a missing pomo and an empty activity end in the same fallback.
    const QString activity = contact.currentPomo ? contact.currentPomo->activity : QString();
    return activity.isEmpty() ? QStringLiteral("Focusing") : activity;
}

std::optional<qint64> ContactRow::secondsLeft(const Contact &contact)
{
    double seconds = 0;
    switch (contact.status()) {
    case Contact::Status::OnBreak:
        seconds = contact.breakTimeRemaining;
        break;
    case Contact::Status::Focusing:
        seconds = contact.currentPomo ? contact.currentPomo->timeRemaining : 0;
        break;
    default:
        return std::nullopt;
    }
    // The negated test also turns NaN away, which `seconds <= 0` would let through.
    if (!(seconds > 0))
        return std::nullopt;
    // Rounded up, so time that remains never reads as 0:00: 0.2 becomes 1, and 59.2 becomes 60,
    // written 1:00.
    return qint64(std::ceil(seconds));
}

std::optional<QString> ContactRow::timeLeftOf(const Contact &contact)
{
    const std::optional<qint64> seconds = secondsLeft(contact);
    if (!seconds)
        return std::nullopt;
    // Minutes are not carried into hours: 3725 seconds give "62:05 left".
    return QStringLiteral("%1:%2 left").arg(*seconds / 60).arg(*seconds % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QString> ContactRow::spokenTimeLeft(const Contact &contact)
{
    const std::optional<qint64> seconds = secondsLeft(contact);
    if (!seconds)
        return std::nullopt;
    return MenubarAccessibility::spokenDuration(*seconds) + QStringLiteral(" left");
}

bool ContactRow::isJoinable(const Contact &contact, const SessionState &sessionState, bool isJoining)
{
    const std::optional<Pomo> &pomo = contact.currentPomo;
    // The last condition concerns the user's own session: unless it is on break or idle, no
    // contact can be joined.
    return pomo && pomo->timeRemaining > 0 && pomo->rootServerID && !pomo->isHostWithheld && !isJoining
        && (sessionState.isOnBreak() || sessionState.isIdle());
}

QString ContactRow::accessibilityLabel(const QString &name, const QString &activity, bool canJoin,
                                       const std::optional<QString> &timeLeft)
{
    QStringList parts{name, activity};
    if (timeLeft)
        parts.append(*timeLeft);
    if (canJoin)
        parts.append(QStringLiteral("Join"));
    return parts.join(QStringLiteral(", "));
}

QList<Contact> ContactRow::shown(const QList<Contact> &circle)
{
    return circle.mid(0, kShownLimit);
}

int ContactRow::othersOnlineCount(const QList<Contact> &circle)
{
    // Also keeps the start iterator below from passing the end of a shorter list.
    if (circle.size() <= kShownLimit)
        return 0;
    return int(std::count_if(circle.cbegin() + kShownLimit, circle.cend(),
                             [](const Contact &contact) { return contact.isOnline; }));
}
