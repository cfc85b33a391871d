#pragma once

#include "Platform/Scheduler.h"
#include "Services/SessionOutboxPomoRef.h"
#include "Services/TaskOutcome.h"
#include "Services/TaskOutcomeQuestion.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class SessionOutbox;

// The one open end-of-pomo question, "did you get it done?", and the card's view of it.
// A question is asked only for a pomo with a task label, once per pomo, and lapses after
// kLifetime; an answer becomes a task-outcome event in the outbox, a skip leaves no trace.
//
// The lapse is scheduled on the continuous clock (it keeps counting while the computer
// sleeps) and confirmed on the wall clock, so a question is never dropped early because
// one of them jumped. The cards bind to the properties; their texts and enabled states
// live here. Main thread only.
class TaskOutcomePrompt : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasQuestion READ hasQuestion NOTIFY questionChanged)
    Q_PROPERTY(QString label READ label NOTIFY questionChanged)
    Q_PROPERTY(bool answersEnabled READ hasQuestion NOTIFY questionChanged)
    Q_PROPERTY(QString questionText READ questionText CONSTANT)
    Q_PROPERTY(QString achievedText READ achievedText CONSTANT)
    Q_PROPERTY(QString missedText READ missedText CONSTANT)
    Q_PROPERTY(QString skipText READ skipText CONSTANT)

public:
    using WallClock = std::function<QDateTime()>;

    static constexpr std::chrono::seconds kLifetime{600};

    // `now` is the wall clock (default: the current time), `schedule` the expiry's
    // one-shot scheduler (default: on the continuous clock).
    explicit TaskOutcomePrompt(SessionOutbox &outbox, WallClock now = {}, Scheduler schedule = {},
                               QObject *parent = nullptr);
    ~TaskOutcomePrompt() override;

    const std::optional<TaskOutcomeQuestion> &question() const { return m_question; }
    bool hasQuestion() const { return m_question.has_value(); }
    QString label() const { return m_question ? m_question->label : QString(); }
    static QString questionText() { return QStringLiteral("Did you get it done?"); }
    static QString achievedText() { return QStringLiteral("Yes"); }
    static QString missedText() { return QStringLiteral("Not this time"); }
    static QString skipText() { return QStringLiteral("Skip"); }

    // Called on every clear, also when no question was open (the hosts re-anchor).
    void setOnCleared(std::function<void()> onCleared) { m_onCleared = std::move(onCleared); }

    // Opens the question for `pomo`, unless the label is empty after normalising or the
    // open question is already about that pomo. Replaces a question about another pomo.
    void ask(const SessionOutboxPomoRef &pomo, const std::optional<QString> &label, std::optional<QDateTime> endsAt);
    // Queues the answer to the open question and starts a delivery; an answer to a
    // question that lapsed, or with none open, is dropped.
    Q_INVOKABLE void answer(TaskOutcome::Value outcome);
    // Drops the open question unanswered.
    Q_INVOKABLE void skip();
    // Clears the question once it is kLifetime old on the wall clock.
    void dropExpired();

signals:
    void questionChanged();

private:
    void clear();
    void scheduleExpiry();
    void cancelExpiry();

    SessionOutbox &m_outbox;
    WallClock m_now;
    Scheduler m_schedule;
    std::optional<TaskOutcomeQuestion> m_question;
    std::function<void()> m_onCleared;
    Cancel m_expiry;
};
