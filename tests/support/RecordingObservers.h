#pragma once

#include "Models/LobbyPresence.h"
#include "Networking/Channel/VideoChannelObserver.h"
#include "Networking/Presence/PresenceObserver.h"
#include "Models/PresenceState.h"
#include "Networking/Presence/SessionPresenceObserver.h"
#include "Models/UserList.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// Observers of the socket's lobby that keep what they heard. Observers that share a
// journal write one line per call into it, named after themselves, so a test can read
// the order in which several of them heard ("presence A", "session B", "join B", ...).
class RecordingPresenceObserver : public QObject, public PresenceObserver {
public:
    struct Heard {
        UserList friends;
        bool hasSnapshot = false;
    };

    explicit RecordingPresenceObserver(QString name = QStringLiteral("presence"), QStringList *journal = nullptr)
        : m_name(std::move(name))
        , m_journal(journal)
    {
    }

    void presenceDidUpdate(const UserList &friends, bool hasSnapshot) override
    {
        heard.push_back({friends, hasSnapshot});
        if (m_journal)
            m_journal->append(m_name);
        if (onHeard)
            onHeard();
    }
    void presenceDidUpdate(const UserList &) override { }
    void userDidJoin(const User &) override { }
    void userDidLeave(const User &) override { }

    const Heard &last() const { return heard.back(); }

    std::vector<Heard> heard;
    // Called after each call was recorded: lets a test call back into the socket.
    std::function<void()> onHeard;

private:
    QString m_name;
    QStringList *m_journal;
};

// Implements only the one-argument form, as an observer indifferent to snapshots would.
class FriendsOnlyObserver : public QObject, public PresenceObserver {
public:
    void presenceDidUpdate(const UserList &friends) override { heard.push_back(friends); }
    void userDidJoin(const User &) override { }
    void userDidLeave(const User &) override { }

    std::vector<UserList> heard;
};

class RecordingSessionObserver : public QObject, public SessionPresenceObserver {
public:
    explicit RecordingSessionObserver(QString name = QStringLiteral("session"), QStringList *journal = nullptr)
        : m_name(std::move(name))
        , m_journal(journal)
    {
    }

    void lobbyDidJoin() override
    {
        ++joins;
        note(QStringLiteral("join "));
    }
    void lobbyDidUpdate(const LobbyPresence &presence) override
    {
        lobbies.push_back(presence);
        note(QString());
    }
    void ownPomoDidUpdate(const std::optional<PresenceState> &ownPomo) override
    {
        ownPomos.push_back(ownPomo);
        note(QStringLiteral("own pomo "));
    }

    const LobbyPresence &lastLobby() const { return lobbies.back(); }

    int joins = 0;
    std::vector<LobbyPresence> lobbies;
    std::vector<std::optional<PresenceState>> ownPomos;

private:
    void note(const QString &what)
    {
        if (m_journal)
            m_journal->append(what + m_name);
    }

    QString m_name;
    QStringList *m_journal;
};

// Keeps every video call, and one line per call in `calls` ("join", "state", "signal",
// "elsewhere", "reset") so a test can read their order.
class RecordingVideoObserver : public QObject, public VideoChannelObserver {
public:
    void videoChannelDidJoin(const std::optional<VideoConfig> &config) override
    {
        joins.push_back(config);
        note(QStringLiteral("join"));
    }
    void videoStateDidArrive(const VideoPeerAnnouncement &announcement) override
    {
        states.push_back(announcement);
        note(QStringLiteral("state"));
    }
    void videoSignalDidArrive(const VideoIncomingSignal &signal) override
    {
        incoming.push_back(signal);
        note(QStringLiteral("signal"));
    }
    void videoDidMoveElsewhere(VideoElsewhere elsewhere) override
    {
        elsewheres.push_back(elsewhere);
        note(QStringLiteral("elsewhere"));
    }
    void videoChannelDidReset() override { note(QStringLiteral("reset")); }

    QStringList calls;
    // Called after each call was recorded, with its line.
    std::function<void(const QString &)> onHeard;
    std::vector<std::optional<VideoConfig>> joins;
    std::vector<VideoPeerAnnouncement> states;
    std::vector<VideoIncomingSignal> incoming;
    std::vector<VideoElsewhere> elsewheres;

private:
    void note(const QString &call)
    {
        calls.append(call);
        if (onHeard)
            onHeard(call);
    }
};
