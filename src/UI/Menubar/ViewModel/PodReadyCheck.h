#pragma once

#include "Models/PodBreak.h"
#include "Models/PodReadiness.h"
#include "Platform/Generation.h"
#include "Platform/Desktop/IdleTimeSource.h"
#include "Platform/Scheduler.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PhoenixSocketProtocol;
class PodReadyPresenting;

// Asks the user, shortly before a pod break ends, whether they join the pod's next block,
// and tells the service ("pod_ready"). The check opens kLeadTime before the break's end:
// when the user's last input was less than kRecentInput ago it answers "ready" for them at
// once; then the card goes up, or the fallback notification when no card can be shown. The
// user may change a "ready" to "sit out"; sitting out takes the card down for that break.
//
// An answer is the user's choice the moment it is made; whether the service has it shows
// in sendState(), which reads Sent only once the latest push succeeded. Main thread only.
class PodReadyCheck : public QObject {
    Q_OBJECT
    // For the card: the break it is about, the user's answer ("ready", "sit_out", or empty
    // before one) and whether the service has it.
    Q_PROPERTY(bool hasBreak READ hasBreak NOTIFY podBreakChanged)
    Q_PROPERTY(QString hostName READ hostName NOTIFY podBreakChanged)
    Q_PROPERTY(QDateTime endsAt READ endsAt NOTIFY podBreakChanged)
    Q_PROPERTY(QString answer READ answerText NOTIFY answerChanged)
    Q_PROPERTY(SendState sendState READ sendState NOTIFY sendStateChanged)

public:
    using WallClock = std::function<QDateTime()>;
    using SocketProvider = std::function<PhoenixSocketProtocol *()>;
    using Notify = std::function<void(const QString &hostName)>;

    enum class SendState {
        // No answer sent for this break.
        None,
        // The latest answer's push is awaiting its reply.
        Sending,
        Sent,
        // No channel to send on, or the push failed; nothing retries it.
        NotSent,
    };
    Q_ENUM(SendState)

    static constexpr std::chrono::seconds kLeadTime{30};
    static constexpr std::chrono::seconds kRecentInput{120};

    // Empty functions take the defaults: the continuous clock's one-shot scheduler, the
    // current time, the connection manager's socket; a null idle source never answers
    // "ready" by itself, and without `notify` there is no fallback.
    PodReadyCheck(std::shared_ptr<PodReadyPresenting> presenter, std::shared_ptr<IdleTimeSource> idleTime,
                  Scheduler schedule = {}, WallClock now = {}, SocketProvider socketProvider = {}, Notify notify = {},
                  QObject *parent = nullptr);
    ~PodReadyCheck() override;

    const std::optional<PodBreak> &podBreak() const { return m_podBreak; }
    std::optional<PodReadiness> answer() const { return m_answer; }
    SendState sendState() const { return m_sendState; }
    // Opened for the current break: never again until the break changes.
    bool isOpen() const { return m_isOpen; }
    bool hasBreak() const { return m_podBreak.has_value(); }
    QString hostName() const { return m_podBreak ? m_podBreak->hostName : QString(); }
    QDateTime endsAt() const { return m_podBreak ? m_podBreak->endsAt : QDateTime(); }
    QString answerText() const { return m_answer ? m_answer->rawValue() : QString(); }

    // The pod break the user is on now, or none. The same host and end only refresh what
    // the card shows; another host or end starts the check over.
    void update(std::optional<PodBreak> podBreak);

    Q_INVOKABLE void markReady();
    Q_INVOKABLE void sitOut();

signals:
    void podBreakChanged();
    void answerChanged();
    void sendStateChanged();

private:
    void open();
    QCoro::Task<> finishOpening(Generation::Stamp opening, std::shared_ptr<IdleTimeSource> source);
    void reset();
    void choose(PodReadiness answer);
    void push(PodReadiness answer);
    static QCoro::Task<> send(QPointer<PodReadyCheck> check, Generation::Stamp stamp, PhoenixSocketProtocol *socket,
                              PodReadiness answer);
    void setPodBreak(std::optional<PodBreak> podBreak);
    void setAnswer(std::optional<PodReadiness> answer);
    void setSendState(SendState state);

    std::shared_ptr<PodReadyPresenting> m_presenter;
    std::shared_ptr<IdleTimeSource> m_idleTime;
    Scheduler m_schedule;
    WallClock m_now;
    SocketProvider m_socketProvider;
    Notify m_notify;

    std::optional<PodBreak> m_podBreak;
    std::optional<PodReadiness> m_answer;
    SendState m_sendState = SendState::None;
    bool m_isOpen = false;
    Cancel m_cancelOpen;
    // Advanced by every reset: an opening that was reading the idle time gives up.
    Generation m_openings;
    // Advanced by every send and reset: only the latest send reports its outcome.
    Generation m_sends;
};
