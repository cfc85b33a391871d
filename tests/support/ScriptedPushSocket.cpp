/*
 * Answers each push from a script through a completion that the pushing coroutine awaits. push()
 * records the call with a copy of that completion, then takes a queued answer before the standing
 * one. With neither, the completion stays open until answer() reaches it through the record or the
 * destructor fails it. Records are only ever appended, so an index stays valid for the socket's
 * life.
 */
#include "support/ScriptedPushSocket.h"

#include "Networking/Channel/PhoenixError.h"

ScriptedPushSocket::Answer ScriptedPushSocket::Answer::ok(AnyCodable::Object response)
{
    return Answer{std::move(response), nullptr};
}

ScriptedPushSocket::Answer ScriptedPushSocket::Answer::refuse(const QString &reason)
{
    return Answer{std::nullopt, std::make_exception_ptr(PhoenixError::serverError(reason))};
}

ScriptedPushSocket::Answer ScriptedPushSocket::Answer::fail(std::exception_ptr failure)
{
    return Answer{std::nullopt, std::move(failure)};
}

bool ScriptedPushSocket::answer(qsizetype index, const Answer &answer)
{
    // An index out of range gives the same false as a push that was already settled.
    if (index < 0 || index >= m_pushes.size())
        return false;
    return settle(m_pushes.at(index).reply, answer);
}

QStringList ScriptedPushSocket::events() const
{
    QStringList names;
    for (const Push &push : m_pushes)
        names.append(push.event);
    return names;
}

QStringList ScriptedPushSocket::texts(const QString &event, const QString &key) const
{
    QStringList values;
    for (const Push &push : m_pushes) {
        if (push.event != event)
            continue;
        const auto it = push.payload.find(key);
        // A push without the key still adds an empty string, so entry n belongs to the nth push of
        // this event.
        values.append(it == push.payload.end() ? QString() : it->second.toString().value_or(QString()));
    }
    return values;
}

ScriptedPushSocket::~ScriptedPushSocket()
{
    for (const Push &push : m_pushes)
        push.reply.fail(PhoenixError::notConnected());
}

qsizetype ScriptedPushSocket::waitingCount() const
{
    qsizetype count = 0;
    for (const Push &push : m_pushes)
        count += push.reply.isSettled() ? 0 : 1;
    return count;
}

QCoro::Task<AnyCodable::Object> ScriptedPushSocket::push(QString event, AnyCodable::Object payload,
                                                         std::optional<QUuid> pomoId)
{
    const Completion<AnyCodable::Object> reply;
    // Recorded before it is settled, so pushes() lists it even when the answer comes at once.
    m_pushes.append(Push{std::move(event), std::move(payload), pomoId, reply});
    if (!m_queued.empty()) {
        settle(reply, m_queued.front());
        m_queued.pop_front();
    } else if (m_standing) {
        settle(reply, *m_standing);
    }
    co_return co_await reply.wait();
}

QCoro::Task<> ScriptedPushSocket::setAway(bool away)
{
    Q_UNUSED(away)
    ++m_awayCalls;
    co_return;
}

bool ScriptedPushSocket::settle(const Completion<AnyCodable::Object> &reply, const Answer &answer)
{
    // A failure wins over a response; an Answer with neither completes with an empty object.
    if (answer.failure)
        return reply.fail(answer.failure);
    return reply.complete(answer.response.value_or(AnyCodable::Object{}));
}
