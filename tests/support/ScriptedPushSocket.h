#pragma once

#include "Networking/Wire/AnyCodable.h"
#include "Networking/Channel/PhoenixSocketProtocol.h"
#include "Platform/Completion.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <deque>
#include <exception>
#include <optional>

// A PhoenixSocketProtocol for tests of the socket's users. Every push is recorded and
// answered by the next queued answer, else by the standing answer (at first: ok with an
// empty response). Without either, the push waits until the test answers it by index.
// An answer given at once settles the push without suspending the caller. Pushes still
// waiting when the socket goes fail as the real socket's do (not connected).
class ScriptedPushSocket : public PhoenixSocketProtocol {
public:
    ScriptedPushSocket() = default;
    ~ScriptedPushSocket() override;

    struct Answer {
        std::optional<AnyCodable::Object> response;
        std::exception_ptr failure;

        static Answer ok(AnyCodable::Object response = {});
        // PhoenixError::serverError with this reason.
        static Answer refuse(const QString &reason);
        static Answer fail(std::exception_ptr failure);
    };

    struct Push {
        QString event;
        AnyCodable::Object payload;
        std::optional<QUuid> pomoId;
        Completion<AnyCodable::Object> reply;
    };

    void answerNext(Answer answer) { m_queued.push_back(std::move(answer)); }
    // Nothing: pushes wait to be answered by answer(index, ...).
    void setStandingAnswer(std::optional<Answer> answer) { m_standing = std::move(answer); }
    // Settles a waiting push; false when it was answered already.
    bool answer(qsizetype index, const Answer &answer);

    const QList<Push> &pushes() const { return m_pushes; }
    QStringList events() const;
    // The text under `key` of every push of `event`, in order (empty where it is no text).
    QStringList texts(const QString &event, const QString &key) const;
    qsizetype waitingCount() const;
    qsizetype awayCalls() const { return m_awayCalls; }

    QCoro::Task<AnyCodable::Object> push(QString event, AnyCodable::Object payload,
                                         std::optional<QUuid> pomoId) override;
    QCoro::Task<> setAway(bool away) override;

private:
    static bool settle(const Completion<AnyCodable::Object> &reply, const Answer &answer);

    QList<Push> m_pushes;
    std::deque<Answer> m_queued;
    std::optional<Answer> m_standing = Answer::ok();
    qsizetype m_awayCalls = 0;
};
