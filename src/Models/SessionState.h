#pragma once

#include "Models/PodMemberStatus.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// Where the user stands with respect to a shared session. A pure value: every
// transition returns the next value and leaves this one alone; a transition that does
// not apply to the current case returns the value unchanged. Durations are seconds.
class SessionState {
public:
    struct Host {
        QString objective{};
        bool isLocked = false;
        // Display names of the other people in the user's session.
        QStringList participants{};
        friend bool operator==(const Host &, const Host &) = default;
    };
    struct Follower {
        QString hostName{};
        QString objective{};
        QDateTime endTime{};
        double totalDuration = 0;
        QStringList peers{};
        friend bool operator==(const Follower &, const Follower &) = default;
    };
    struct OnBreak {
        QDateTime endTime{};
        double totalDuration = 0;
        // The pod host's name for a pod break; absent for the user's own break.
        std::optional<QString> hostName{};
        QList<PodMemberStatus> members{};
        friend bool operator==(const OnBreak &, const OnBreak &) = default;
    };
    struct Idle {
        friend bool operator==(const Idle &, const Idle &) = default;
    };
    using Value = std::variant<Host, Follower, OnBreak, Idle>;

    SessionState() = default; // idle
    SessionState(Host host)
        : m_value(std::move(host))
    {
    }
    SessionState(Follower follower)
        : m_value(std::move(follower))
    {
    }
    // A break is entered by building this value; no transition leads to it.
    SessionState(OnBreak onBreak)
        : m_value(std::move(onBreak))
    {
    }
    SessionState(Idle idle)
        : m_value(idle)
    {
    }

    const Value &value() const { return m_value; }
    const Host *host() const { return std::get_if<Host>(&m_value); }
    const Follower *follower() const { return std::get_if<Follower>(&m_value); }
    const OnBreak *onBreak() const { return std::get_if<OnBreak>(&m_value); }

    [[nodiscard]] SessionState startOwnSession(const QString &objective) const;
    [[nodiscard]] SessionState joinSession(const QString &hostName, const QString &objective, const QDateTime &endTime,
                                           double totalDuration, const QStringList &peers) const;
    [[nodiscard]] SessionState leaveSession() const;
    [[nodiscard]] SessionState stopOwnSession() const;
    [[nodiscard]] SessionState toggleLock() const;
    [[nodiscard]] SessionState addParticipant(const QString &name) const;
    [[nodiscard]] SessionState removeParticipant(const QString &name) const;
    [[nodiscard]] SessionState withPeople(const QStringList &names) const;
    [[nodiscard]] SessionState withObjective(const QString &text) const;
    [[nodiscard]] SessionState withPodMembers(const QList<PodMemberStatus> &members) const;
    [[nodiscard]] SessionState endBreak() const;

    bool isHost() const { return std::holds_alternative<Host>(m_value); }
    bool isFollower() const { return std::holds_alternative<Follower>(m_value); }
    bool isOnBreak() const { return std::holds_alternative<OnBreak>(m_value); }
    bool isIdle() const { return std::holds_alternative<Idle>(m_value); }
    // A new session may be started or joined.
    bool canStartBlock() const { return isOnBreak() || isIdle(); }
    bool isShared() const;
    bool isPodBreak() const;
    // Empty on a break and when idle.
    QString objective() const;
    // Until the followed session or the break ends, never negative; 0 for a host and idle.
    double timeRemaining(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;

    friend bool operator==(const SessionState &, const SessionState &) = default;

private:
    Value m_value = Idle{};
};
