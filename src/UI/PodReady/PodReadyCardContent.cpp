/*
 * Turns the state of a pod ready check into texts and flags for the card, and passes button
 * presses back to the check. Nothing is cached: each getter reads the check when QML asks, and the
 * check's signals are forwarded so that the bindings ask again. A repeating tick refreshes the
 * countdown alone. The check is not owned; once it is gone the getters give empty or false values
 * and the buttons do nothing.
 */
#include "UI/PodReady/PodReadyCardContent.h"

#include "Platform/Scheduling.h"
#include "UI/Menubar/ViewModel/PodReadyCheck.h"

#include <chrono>

PodReadyCardContent::PodReadyCardContent(PodReadyCheck &check, WallClock now, Scheduler repeating, QObject *parent)
    : QObject(parent)
    , m_check(&check)
    , m_now(now ? std::move(now) : WallClock([] { return QDateTime::currentDateTimeUtc(); }))
{
    // A new break also moves the start time, and countdownText has its own notify signal, so both
    // are emitted.
    connect(&check, &PodReadyCheck::podBreakChanged, this, [this] {
        emit changed();
        emit countdownChanged();
    });
    connect(&check, &PodReadyCheck::answerChanged, this, &PodReadyCardContent::changed);
    connect(&check, &PodReadyCheck::sendStateChanged, this, &PodReadyCardContent::changed);
    const Scheduler schedule = repeating ? std::move(repeating) : Scheduling::continuousRepeating();
    // The scheduler holds the callback, which may fire when this object is gone; the guarded
    // pointer then reads null and the tick does nothing.
    const QPointer<PodReadyCardContent> guard(this);
    m_tick = schedule(std::chrono::seconds(1), [guard] {
        if (guard)
            emit guard->countdownChanged();
    });
}

PodReadyCardContent::~PodReadyCardContent()
{
    // Cancels the repeating tick, which would otherwise go on firing.
    if (m_tick)
        m_tick();
}

QString PodReadyCardContent::countdownText(const QDateTime &start, const QDateTime &now)
{
    // An invalid time counts as no time left. Rounding up keeps 0:00 for the moment the start is
    // reached: 61,001 ms gives (61,001 + 999) / 1000 = 62 seconds, shown as "Starts in 1:02".
    const qint64 ms = start.isValid() && now.isValid() ? now.msecsTo(start) : 0;
    const qint64 seconds = ms > 0 ? (ms + 999) / 1000 : 0;
    return QString::asprintf("Starts in %lld:%02lld", seconds / 60, seconds % 60);
}

QString PodReadyCardContent::memberAccessibleValue(const PodMemberStatus &member)
{
    if (!member.ready)
        return QStringLiteral("No answer yet");
    return *member.ready == PodReadiness::Ready ? QStringLiteral("Ready") : QStringLiteral("Sitting out");
}

bool PodReadyCardContent::hasBreak() const
{
    return m_check && m_check->podBreak();
}

QString PodReadyCardContent::title() const
{
    if (!hasBreak())
        return {};
    return m_check->podBreak()->hostName + QStringLiteral("\u2019s next block");
}

QString PodReadyCardContent::countdownText() const
{
    if (!hasBreak())
        return {};
    return countdownText(m_check->podBreak()->endsAt, m_now());
}

QVariantList PodReadyCardContent::members() const
{
    QVariantList rows;
    if (!hasBreak())
        return rows;
    for (const PodMemberStatus &member : m_check->podBreak()->members) {
        // No answer and sitting out both give ready = false; only the latter gets a statusText.
        const bool ready = member.ready && *member.ready == PodReadiness::Ready;
        const bool satOut = member.ready && *member.ready == PodReadiness::SitOut;
        rows.append(QVariantMap{
            {QStringLiteral("name"), member.name},
            {QStringLiteral("ready"), ready},
            {QStringLiteral("statusText"), satOut ? QStringLiteral("Sitting out") : QString()},
            {QStringLiteral("accessibleValue"), memberAccessibleValue(member)},
        });
    }
    return rows;
}

bool PodReadyCardContent::showsReadyCheckmark() const
{
    return m_check && m_check->answer() && *m_check->answer() == PodReadiness::Ready;
}

bool PodReadyCardContent::readyNotSent() const
{
    // The checkmark test comes first because it is false without a check, which keeps the
    // dereference after it valid.
    return showsReadyCheckmark() && m_check->sendState() == PodReadyCheck::SendState::NotSent;
}

// True with no answer, after sitting out, or when a Ready answer was not sent; false while it is
// sending or sent, and without a check.
bool PodReadyCardContent::readyEnabled() const
{
    // An answer that never reached the service may be sent again.
    return m_check && (!showsReadyCheckmark() || readyNotSent());
}

QString PodReadyCardContent::readyAccessibleValue() const
{
    if (!showsReadyCheckmark())
        return {};
    switch (m_check->sendState()) {
    case PodReadyCheck::SendState::Sent:
        return QStringLiteral("Sent");
    case PodReadyCheck::SendState::NotSent:
        return QStringLiteral("Not sent");
    case PodReadyCheck::SendState::Sending:
        return QStringLiteral("Sending");
    case PodReadyCheck::SendState::None:
        break;
    }
    return {};
}

QString PodReadyCardContent::sendNotice() const
{
    return readyNotSent() ? QStringLiteral("Not sent. Press Ready to try again.") : QString();
}

void PodReadyCardContent::markReady()
{
    // Tested again here because the key press may come while the button is disabled.
    if (readyEnabled())
        m_check->markReady();
}

void PodReadyCardContent::sitOut()
{
    if (m_check)
        m_check->sitOut();
}
