/*
 * Runs the ready check of one pod break at a time. update() schedules open(), which reads the idle
 * time, may answer for the user and then puts up the card or the notification. An answer goes
 * through choose() to push(), and send() awaits the service's reply. Since a break can change
 * during either wait, the two generations mark older work as stale, and reset() advances both.
 */
#include "UI/Menubar/ViewModel/PodReadyCheck.h"

#include "Logging/Logger.h"
#include "Networking/Channel/PhoenixError.h"
#include "Networking/Channel/PhoenixSocketProtocol.h"
#include "Platform/Scheduling.h"
#include "Platform/Spawn.h"
#include "Services/WebSocketManager.h"
#include "UI/Menubar/ViewModel/PodReadyPresenting.h"

using namespace std::chrono;

namespace {

// Outside the coroutine: g++ 12 cannot build a braced list of string literals in one.
void logSendFailure(const std::exception_ptr &error)
{
    Logger::shared().error(QStringLiteral("follower-timer"),
                           {"pod_ready failed: ", priv(PhoenixError::describe(error))});
}

AnyCodable::Object payloadFor(PodReadiness answer)
{
    return {{QStringLiteral("state"), answer.rawValue()}};
}

} // namespace

PodReadyCheck::PodReadyCheck(std::shared_ptr<PodReadyPresenting> presenter, std::shared_ptr<IdleTimeSource> idleTime,
                             Scheduler schedule, WallClock now, SocketProvider socketProvider, Notify notify,
                             QObject *parent)
    : QObject(parent)
    , m_presenter(std::move(presenter))
    , m_idleTime(std::move(idleTime))
    , m_schedule(schedule ? std::move(schedule) : Scheduling::continuous())
    , m_now(now ? std::move(now) : WallClock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_socketProvider(socketProvider ? std::move(socketProvider) : SocketProvider([]() -> PhoenixSocketProtocol * {
        // Looked up at each push, not once at construction.
        return &WebSocketManager::shared().phoenixSocket();
    }))
    , m_notify(std::move(notify))
{
}

PodReadyCheck::~PodReadyCheck()
{
    if (m_cancelOpen)
        m_cancelOpen();
}

void PodReadyCheck::update(std::optional<PodBreak> podBreak)
{
    if (!podBreak) {
        reset();
        setPodBreak(std::nullopt);
        return;
    }
    // Host and end together identify a break, so a changed name or member list keeps the answer,
    // the card and the scheduled opening.
    if (m_podBreak && m_podBreak->hostId == podBreak->hostId && m_podBreak->endsAt == podBreak->endsAt) {
        setPodBreak(std::move(podBreak));
        return;
    }
    setPodBreak(std::move(podBreak));
    reset();

    // A break ending in 300 s opens after 300000 - 30000 = 270000 ms; one ending in 20 s gives
    // -10000 and opens at once.
    const qint64 delay = m_now().msecsTo(m_podBreak->endsAt) - duration_cast<milliseconds>(kLeadTime).count();
    if (delay <= 0) {
        open();
        return;
    }
    const QPointer<PodReadyCheck> guard(this);
    m_cancelOpen = m_schedule(milliseconds(delay), [guard] {
        if (guard)
            guard->open();
    });
}

void PodReadyCheck::markReady()
{
    choose(PodReadiness::Ready);
}

void PodReadyCheck::sitOut()
{
    choose(PodReadiness::SitOut);
    // m_isOpen stays true, so the card does not come back for this break.
    if (m_presenter)
        m_presenter->close();
}

void PodReadyCheck::open()
{
    // The opening is happening now: nothing is left to cancel.
    m_cancelOpen = nullptr;
    if (!m_podBreak || m_isOpen)
        return;
    // Set before the idle time is read, so a second call during the wait does not start another
    // opening.
    m_isOpen = true;
    spawn(QStringLiteral("Pod ready opening"), finishOpening(m_openings.advance(), m_idleTime));
}

// `source` is a parameter so that the coroutine shares ownership of it while waiting, even if the
// check is destroyed. After the wait the stamp has to be tested before any member is touched.
QCoro::Task<> PodReadyCheck::finishOpening(Generation::Stamp opening, std::shared_ptr<IdleTimeSource> source)
{
    std::optional<milliseconds> idle;
    if (source) {
        const std::optional<milliseconds> read = co_await source->idleTime();
        idle = read;
    }
    // Reset (another break, none, or the check is gone) while the idle time was read.
    if (!opening.isCurrent())
        co_return;
    // Comes before show() so the card already carries the answer when it appears. An idle time of
    // 119 s answers "ready", exactly 120 s does not, and an unknown one leaves the choice to the
    // user.
    if (idle && *idle < kRecentInput)
        markReady();
    // markReady emits signals, and a slot connected to them may have removed the break.
    if (!m_podBreak)
        co_return;
    const bool shown = m_presenter && m_presenter->show(*this);
    // The stamp is tested again because show() may have led to a reset, and the notification would
    // then concern an old break.
    if (!shown && opening.isCurrent() && m_notify && m_podBreak)
        m_notify(m_podBreak->hostName);
}

void PodReadyCheck::reset()
{
    if (m_cancelOpen)
        m_cancelOpen();
    m_cancelOpen = nullptr;
    // Cancelling covers only an opening still scheduled; these two stop an opening or a send that
    // is already waiting.
    m_openings.advance();
    m_sends.advance();
    if (m_isOpen && m_presenter)
        m_presenter->close();
    m_isOpen = false;
    setAnswer(std::nullopt);
    setSendState(SendState::None);
}

void PodReadyCheck::choose(PodReadiness answer)
{
    setAnswer(answer);
    push(answer);
}

void PodReadyCheck::push(PodReadiness answer)
{
    // Advanced even when there turns out to be no socket: otherwise an earlier push still under
    // way could replace NotSent with its own result.
    const Generation::Stamp stamp = m_sends.advance();
    PhoenixSocketProtocol *socket = m_socketProvider();
    if (!socket) {
        setSendState(SendState::NotSent);
        return;
    }
    setSendState(SendState::Sending);
    spawn(QStringLiteral("pod_ready"), send(QPointer<PodReadyCheck>(this), stamp, socket, answer));
}

// Static, with the check held by QPointer, because the check may be destroyed before the reply
// arrives.
QCoro::Task<> PodReadyCheck::send(QPointer<PodReadyCheck> check, Generation::Stamp stamp, PhoenixSocketProtocol *socket,
                                  PodReadiness answer)
{
    bool sent = false;
    try {
        co_await socket->push(QStringLiteral("pod_ready"), payloadFor(answer), std::nullopt);
        sent = true;
    } catch (...) {
        logSendFailure(std::current_exception());
    }
    // If "ready" is followed quickly by "sit out", the reply to the first is ignored and the state
    // stays Sending until the second is settled.
    if (check && stamp.isCurrent())
        check->setSendState(sent ? SendState::Sent : SendState::NotSent);
}

void PodReadyCheck::setPodBreak(std::optional<PodBreak> podBreak)
{
    if (m_podBreak == podBreak)
        return;
    m_podBreak = std::move(podBreak);
    emit podBreakChanged();
}

void PodReadyCheck::setAnswer(std::optional<PodReadiness> answer)
{
    // Two empty answers count as the same; the values are compared only when both are present,
    // which keeps the dereference of m_answer valid.
    const bool same = m_answer.has_value() == answer.has_value()
        && (!answer || PodReadiness::Value(*m_answer) == PodReadiness::Value(*answer));
    m_answer = answer;
    if (!same)
        emit answerChanged();
}

void PodReadyCheck::setSendState(SendState state)
{
    if (m_sendState == state)
        return;
    m_sendState = state;
    emit sendStateChanged();
}
