/*
 * Keeps at most one open question about a pomo and turns the user's answer into an event in the
 * outbox. ask() opens or replaces the question and starts its expiry timer; answer(), skip() and
 * expiry all close it through clear(). Expiry is judged by the wall clock, both when the timer
 * fires and when an answer arrives.
 */
#include "Services/TaskOutcomePrompt.h"

#include "Platform/Scheduling.h"
#include "Platform/Spawn.h"
#include "Services/PomoManager.h"
#include "Services/SessionOutbox.h"

#include <QUuid>

namespace {

QCoro::Task<> flushOutboxAfterOutcome(QPointer<SessionOutbox> outbox)
{
    if (outbox)
        co_await outbox->flush();
}

} // namespace

// The outbox is held by reference and has to outlive the prompt. An empty clock or scheduler is
// replaced by a default.
TaskOutcomePrompt::TaskOutcomePrompt(SessionOutbox &outbox, WallClock now, Scheduler schedule, QObject *parent)
    : QObject(parent)
    , m_outbox(outbox)
    , m_now(now ? std::move(now) : WallClock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_schedule(schedule ? std::move(schedule) : Scheduling::continuous())
{
}

TaskOutcomePrompt::~TaskOutcomePrompt()
{
    cancelExpiry();
}

void TaskOutcomePrompt::ask(const SessionOutboxPomoRef &pomo, const std::optional<QString> &label,
                            std::optional<QDateTime> endsAt)
{
    const std::optional<QString> normalised = PomoManager::normalisedTaskLabel(label);
    if (!normalised)
        return;
    // Asking again about the same pomo keeps the first label and time, so it does not extend the
    // question's life.
    if (m_question && m_question->pomo == pomo)
        return;
    m_question = TaskOutcomeQuestion{pomo, *normalised, m_now(), std::move(endsAt)};
    scheduleExpiry();
    emit questionChanged();
}

void TaskOutcomePrompt::answer(TaskOutcome::Value outcome)
{
    // The timer may not have fired yet although the lifetime has passed.
    dropExpired();
    if (!m_question)
        return;
    // Copied because clear() destroys the stored question.
    const TaskOutcomeQuestion question = *m_question;
    // Cleared before the event exists: a second answer finds nothing to answer.
    clear();
    m_outbox.enqueue(SessionOutboxOutcome{QUuid::createUuid(), question.pomo, outcome, question.endsAt, std::nullopt});
    spawn(QStringLiteral("task outcome flush"), flushOutboxAfterOutcome(QPointer<SessionOutbox>(&m_outbox)));
}

void TaskOutcomePrompt::skip()
{
    clear();
}

void TaskOutcomePrompt::dropExpired()
{
    if (!m_question)
        return;
    // A wall clock set back keeps the question open; the next answer checks again.
    if (m_question->askedAt.secsTo(m_now()) >= kLifetime.count())
        clear();
}

// The signal is emitted only if a question was open, but m_onCleared runs either way.
void TaskOutcomePrompt::clear()
{
    cancelExpiry();
    const bool hadQuestion = m_question.has_value();
    m_question.reset();
    if (hadQuestion)
        emit questionChanged();
    if (m_onCleared)
        m_onCleared();
}

void TaskOutcomePrompt::scheduleExpiry()
{
    cancelExpiry();
    QPointer<TaskOutcomePrompt> self(this);
    m_expiry = m_schedule(kLifetime, [self] {
        if (self) {
            // Forgotten first, so that clear() does not cancel the timer that is just firing.
            self->m_expiry = nullptr;
            self->dropExpired();
        }
    });
}

void TaskOutcomePrompt::cancelExpiry()
{
    // Emptying m_expiry before the call makes a repeated cancel do nothing.
    if (Cancel cancel = std::exchange(m_expiry, nullptr))
        cancel();
}
