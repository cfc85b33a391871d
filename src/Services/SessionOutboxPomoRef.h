#pragma once

#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

// Which pomo an answer is about: one started on this computer, named by its local id
// (the service may not have told us its own id yet), or one named by the service's id.
class SessionOutboxPomoRef {
public:
    enum class Kind { Client, Server };

    static SessionOutboxPomoRef client(QUuid clientID)
    {
        SessionOutboxPomoRef ref;
        ref.m_value.emplace<0>(clientID);
        return ref;
    }
    static SessionOutboxPomoRef server(QString serverID)
    {
        SessionOutboxPomoRef ref;
        ref.m_value.emplace<1>(std::move(serverID));
        return ref;
    }

    Kind kind() const { return m_value.index() == 0 ? Kind::Client : Kind::Server; }
    std::optional<QUuid> clientID() const
    {
        if (const auto *id = std::get_if<0>(&m_value))
            return *id;
        return std::nullopt;
    }
    std::optional<QString> serverID() const
    {
        if (const auto *id = std::get_if<1>(&m_value))
            return *id;
        return std::nullopt;
    }

    friend bool operator==(const SessionOutboxPomoRef &, const SessionOutboxPomoRef &) = default;

private:
    SessionOutboxPomoRef() = default;

    std::variant<QUuid, QString> m_value;
};
