/*
 * Runs one focus timer at a time and queues its start and end in the outbox. begin() sets the
 * deadline, the record of the latest pomo and the current pomo together, then starts a repeating
 * tick that lowers the remaining time until the pomo completes. Time left is measured on the
 * monotonic clock, while the times kept in the record and queued are wall-clock times. The record
 * outlives the pomo, so a start confirmed late can still be matched by id.
 */
#include "Services/PomoManager.h"

#include "Platform/ContinuousClock.h"
#include "Platform/Scheduling.h"
#include "Platform/Spawn.h"
#include "Services/PomoError.h"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <cmath>

using namespace std::chrono;

namespace {

// Takes the pointer by value, since the coroutine may outlive the manager that owns the outbox.
QCoro::Task<> flushOutbox(QPointer<SessionOutbox> outbox)
{
    if (outbox)
        co_await outbox->flush();
}

} // namespace

PomoManager::PomoManager(std::unique_ptr<SessionOutbox> outbox, WallClock now, ContinuousNow monotonicNow,
                         Scheduler scheduleTick, QObject *parent)
    : QObject(parent)
    , m_outbox(std::move(outbox))
    , m_now(now ? std::move(now) : WallClock(&QDateTime::currentDateTimeUtc))
    , m_monotonicNow(monotonicNow ? std::move(monotonicNow) : ContinuousNow(&ContinuousClock::now))
    , m_scheduleTick(scheduleTick ? std::move(scheduleTick) : Scheduling::continuousRepeating())
{
    const QPointer<PomoManager> self(this);
    m_outbox->setOnStartStored([self](const QUuid &clientID, const QString &serverId) {
        if (self)
            self->startStored(clientID, serverId);
    });
}

PomoManager::~PomoManager()
{
    stopTimer();
    if (m_outbox)
        m_outbox->setOnStartStored({});
}

std::optional<HostedPomo> PomoManager::runningPomo() const
{
    // The record stays after a pomo ends, so it counts as running only while its id is the current
    // one's.
    if (m_currentPomo && m_latestPomo && m_latestPomo->id == m_currentPomo->id)
        return m_latestPomo;
    return std::nullopt;
}

QCoro::Task<> PomoManager::startPomo(int durationMinutes, std::optional<QString> taskLabel)
{
    if (m_currentPomo)
        throw PomoError::pomoAlreadyActive();

    // Widened before multiplying, so the product cannot overflow int; 25 minutes give 1500
    // seconds.
    const qint64 length = qint64(durationMinutes) * 60;
    Pomo pomo(kHostName, kActivity, double(length));
    const QDateTime startedAt = m_now();
    // Read before the pomo is moved from; the record and the queued start must carry the same id.
    const QUuid id = pomo.id;
    begin(std::move(pomo), HostedPomo{id, startedAt.addSecs(length), std::nullopt, false}, seconds(length));

    m_outbox->enqueue(SessionOutboxStart{id, startedAt, length, normalisedTaskLabel(taskLabel)});
    // The timer already runs and the start is queued, so a slow flush delays neither.
    co_await flushOutbox(QPointer<SessionOutbox>(m_outbox.get()));
}

QCoro::Task<> PomoManager::stopPomo()
{
    if (!m_currentPomo)
        throw PomoError::noActivePomo();

    // A copy, because clearing the current pomo would take away what enqueueEnd() needs.
    const Pomo pomo = *m_currentPomo;
    stopTimer();
    setCurrentPomo(std::nullopt);
    enqueueEnd(pomo, m_now(), false);
    co_await flushOutbox(QPointer<SessionOutbox>(m_outbox.get()));
}

void PomoManager::completeIfDue()
{
    if (!m_currentPomo || !m_deadline || m_deadline->pomo != m_currentPomo->id)
        return;
    if (m_monotonicNow() >= m_deadline->at)
        complete(*m_currentPomo);
}

void PomoManager::completeNow()
{
    if (m_currentPomo)
        complete(*m_currentPomo);
}

void PomoManager::tick()
{
    // May complete the pomo, hence the second check before going on.
    completeIfDue();
    if (!m_currentPomo)
        return;

    Pomo pomo = *m_currentPomo;
    if (m_deadline && m_deadline->pomo == pomo.id) {
        // Whole seconds since the start, so on-time ticks lower the remaining time by
        // exactly one second each and a tick after a stall or a suspend catches up.
        const duration<double> elapsed = m_monotonicNow() - m_deadline->startedAt;
        // With 1500 seconds in total, a tick at 2.98 seconds rounds to 3 and leaves 1497. The
        // lower bound of zero keeps the remaining time from exceeding the total.
        pomo.timeRemaining = pomo.totalDuration - std::max(0.0, std::round(elapsed.count()));
    } else if (pomo.timeRemaining > 0) {
        // Without a deadline for this pomo, each tick counts as one second.
        pomo.timeRemaining -= 1;
    }
    // Rounding can bring this up to half a second before the deadline: 1499.6 of 1500 seconds
    // elapsed leaves 0.
    if (pomo.timeRemaining <= 0) {
        complete(pomo);
        return;
    }
    setCurrentPomo(std::move(pomo));
}

void PomoManager::adoptPomo(QString serverId, QDateTime endsAt)
{
    // Fractions are kept: 90,500 ms give 90.5 seconds. An end already reached gives zero or less
    // and is not taken up, nor is one that comes while a pomo runs.
    const double remaining = double(m_now().msecsTo(endsAt)) / 1000.0;
    if (m_currentPomo || remaining <= 0)
        return;
    Pomo pomo(kHostName, kActivity, remaining);
    const QUuid id = pomo.id;
    begin(std::move(pomo), HostedPomo{id, std::move(endsAt), std::move(serverId), true},
          duration_cast<nanoseconds>(duration<double>(remaining)));
}

// Queues no end and emits no completion, unlike stopping or completing; the record in m_latestPomo
// stays.
void PomoManager::forgetEndedPomo()
{
    stopTimer();
    setCurrentPomo(std::nullopt);
}

// Trims the label and cuts it to both limits, characters as the reader sees them and UTF-16 units,
// without splitting a character that fits. A blank label becomes none.
std::optional<QString> PomoManager::normalisedTaskLabel(const std::optional<QString> &label)
{
    const QString text = label.value_or(QString()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int count = 0; count < kTaskLabelLimit && end < text.size(); ++count) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next > kTaskLabelUnitLimit) {
            // The very first character alone exceeds the unit limit, so it has to be cut inside;
            // one unit less is taken where the cut would separate a surrogate pair.
            if (end == 0)
                end =
                    text.at(kTaskLabelUnitLimit - 1).isHighSurrogate() ? kTaskLabelUnitLimit - 1 : kTaskLabelUnitLimit;
            break;
        }
        end = next;
    }
    return end >= text.size() ? text : text.left(end);
}

bool PomoManager::isWithinTaskLabelLimits(const QString &label)
{
    if (label.size() > kTaskLabelUnitLimit)
        return false;
    // Counts graphemes, as normalisedTaskLabel() does; the finder answers -1 past the end, which
    // stops the loop.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, label);
    int count = 0;
    // Each boundary past the start ends one character.
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        if (++count > kTaskLabelLimit)
            return false;
    }
    return true;
}

void PomoManager::startStored(const QUuid &clientID, const QString &serverId)
{
    // Also after the pomo ended: the record still names it. A confirmation of an older
    // pomo's start is ignored.
    if (m_latestPomo && m_latestPomo->id == clientID)
        m_latestPomo->serverId = serverId;
}

void PomoManager::begin(Pomo pomo, HostedPomo hosted, nanoseconds length)
{
    // One reading serves both ends of the deadline, so they lie exactly the given length apart.
    const ContinuousInstant start = m_monotonicNow();
    m_deadline = Deadline{pomo.id, start, start + length};
    m_latestPomo = std::move(hosted);
    // Comes after the deadline and record, so receivers of the change signal find all three in
    // agreement.
    setCurrentPomo(std::move(pomo));
    startTimer();
}

void PomoManager::startTimer()
{
    stopTimer();
    const QPointer<PomoManager> self(this);
    m_timer = m_scheduleTick(kTickInterval, [self] {
        if (self)
            self->tick();
    });
}

void PomoManager::stopTimer()
{
    // The member is emptied before the cancel function runs, so a repeated or nested stop does
    // nothing.
    if (m_timer)
        std::exchange(m_timer, nullptr)();
}

void PomoManager::setCurrentPomo(std::optional<Pomo> pomo)
{
    if (m_currentPomo == pomo)
        return;
    // Stored before the signal, so receivers read the new value; an equal value returns above
    // without a signal.
    m_currentPomo = std::move(pomo);
    emit currentPomoChanged();
}

void PomoManager::enqueueEnd(const Pomo &pomo, const QDateTime &at, bool completed)
{
    std::optional<QString> serverId;
    if (m_latestPomo && m_latestPomo->id == pomo.id && m_latestPomo->isAdopted && m_latestPomo->serverId) {
        // The service ends a pomo taken up from it on its own at its end time.
        if (completed)
            return;
        // Set just for a pomo taken up from the service; one started here is queued under its
        // local id, even once confirmed.
        serverId = m_latestPomo->serverId;
    }
    m_outbox->enqueue(SessionOutboxEnd{pomo.id, at, completed, serverId});
}

void PomoManager::complete(const Pomo &pomo)
{
    stopTimer();
    setCurrentPomo(std::nullopt);
    enqueueEnd(pomo, scheduledEnd(pomo).value_or(m_now()), true);
    spawn(QStringLiteral("pomo completion flush"), flushOutbox(QPointer<SessionOutbox>(m_outbox.get())));
    emit pomoCompleted(pomo);
}

// The wall-clock end fixed when the pomo began, or nothing when the record names another pomo.
std::optional<QDateTime> PomoManager::scheduledEnd(const Pomo &pomo) const
{
    if (m_latestPomo && m_latestPomo->id == pomo.id)
        return m_latestPomo->endsAt;
    return std::nullopt;
}
