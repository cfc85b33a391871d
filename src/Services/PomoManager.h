#pragma once

#include "Models/Pomo.h"
#include "Platform/ContinuousNow.h"
#include "Platform/Scheduler.h"
#include "Services/HostedPomo.h"
#include "Services/SessionOutbox.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The user's own focus timer on this computer. It holds the one pomo that runs here,
// ticks once a second while it runs, decides when it is over, and turns its start, its
// early stop and its completion into outbox events. It can also take up a pomo of the
// user's that the service reports while nothing runs here.
//
// A pomo is over when its deadline on the continuous clock has passed, so one whose time
// ran out while the machine slept completes at the first tick after waking, with the
// scheduled end (not the waking time) as its end. The remaining time shown is measured
// from the pomo's start on the same clock, so late or missed ticks never make it drift.
//
// Owns the outbox. Writes no log lines. Main thread only.
class PomoManager : public QObject {
    Q_OBJECT

public:
    using WallClock = std::function<QDateTime()>;

    static constexpr std::chrono::milliseconds kTickInterval{1000};
    // The most user-perceived characters a task label keeps.
    static constexpr int kTaskLabelLimit = 120;
    // ... and the most UTF-16 units: one character may carry any number of combining marks,
    // and the label's length in bytes would have no bound at all (the stored outbox is bounded
    // by it). Sixteen a character is more than the longest emoji sequence (a couple with two
    // skin tones, 15) or any letter with its marks in real text takes.
    static constexpr int kTaskLabelUnitLimit = kTaskLabelLimit * 16;
    static inline const QString kHostName = QStringLiteral("You");
    static inline const QString kActivity = QStringLiteral("Focus Session");

    // `now` is the wall clock (default: the current time), `monotonicNow` the continuous
    // clock, `scheduleTick` a repeating scheduler for the one-second tick (default: on the
    // continuous clock). Points the outbox's start confirmations at this manager.
    explicit PomoManager(std::unique_ptr<SessionOutbox> outbox, WallClock now = {}, ContinuousNow monotonicNow = {},
                         Scheduler scheduleTick = {}, QObject *parent = nullptr);
    ~PomoManager() override;

    // The pomo running here, if any; re-published with the new remaining time every tick.
    const std::optional<Pomo> &currentPomo() const { return m_currentPomo; }
    // The latest pomo started or taken up here; kept after it ended.
    const std::optional<HostedPomo> &latestPomo() const { return m_latestPomo; }
    // The latest pomo while it is the one running here.
    std::optional<HostedPomo> runningPomo() const;
    SessionOutbox &outbox() const { return *m_outbox; }
    bool isTicking() const { return bool(m_timer); }

    // Starts a pomo of durationMinutes × 60 s, queues its start event and awaits one
    // delivery attempt. Throws PomoError::pomoAlreadyActive while one runs (nothing
    // changes). All changes are made before the first suspension.
    QCoro::Task<> startPomo(int durationMinutes, std::optional<QString> taskLabel);
    // Ends the running pomo early, queues its end event and awaits one delivery attempt.
    // Throws PomoError::noActivePomo when none runs.
    QCoro::Task<> stopPomo();
    // Completes the running pomo once its deadline has passed.
    void completeIfDue();
    // Completes the running pomo now, as its deadline would: its end came by another road
    // (the service ran it out on its own clock, which may be a little ahead of this one).
    void completeNow();
    // The one-second tick: completion, then the new remaining time.
    void tick();
    // Takes up a pomo the service reports as running, unless one runs here or it is
    // already over. Nothing is queued; read runningPomo() to learn whether it was taken up.
    void adoptPomo(QString serverId, QDateTime endsAt);
    // The service no longer holds the pomo that runs here: stop it without telling it.
    void forgetEndedPomo();

    // The one rule for task labels: trimmed of white space and line breaks at both ends,
    // nothing when empty, at most kTaskLabelLimit user-perceived characters and
    // kTaskLabelUnitLimit UTF-16 units, cut after the last whole character that fits (a first
    // character longer than that on its own is cut between two of its code points).
    static std::optional<QString> normalisedTaskLabel(const std::optional<QString> &label);
    // Whether a label is within both limits (what normalisedTaskLabel cuts to).
    static bool isWithinTaskLabelLimits(const QString &label);

signals:
    void currentPomoChanged();
    // The pomo ran to its end (not stopped early, not forgotten); emitted after its end
    // event was queued.
    void pomoCompleted(const Pomo &pomo);

private:
    struct Deadline {
        QUuid pomo;
        // On the continuous clock.
        ContinuousInstant startedAt;
        ContinuousInstant at;
    };

    void startStored(const QUuid &clientID, const QString &serverId);
    void begin(Pomo pomo, HostedPomo hosted, std::chrono::nanoseconds length);
    void startTimer();
    void stopTimer();
    void setCurrentPomo(std::optional<Pomo> pomo);
    void enqueueEnd(const Pomo &pomo, const QDateTime &at, bool completed);
    void complete(const Pomo &pomo);
    std::optional<QDateTime> scheduledEnd(const Pomo &pomo) const;

    std::unique_ptr<SessionOutbox> m_outbox;
    WallClock m_now;
    ContinuousNow m_monotonicNow;
    Scheduler m_scheduleTick;

    std::optional<Pomo> m_currentPomo;
    std::optional<HostedPomo> m_latestPomo;
    std::optional<Deadline> m_deadline;
    Cancel m_timer;
};
