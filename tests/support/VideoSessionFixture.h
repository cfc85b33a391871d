#pragma once

#include "Settings/UserDefaults.h"
#include "Video/Session/VideoSession.h"

#include "support/AwaitBlocking.h"
#include "support/FakeVideoEngine.h"
#include "support/ScriptedPushSocket.h"
#include "support/VirtualClock.h"

#include <QStringList>
#include <QTemporaryDir>

#include <chrono>

// A video session over a fake engine and a scripted socket in virtual time, brought into
// the states the views show through its own inputs: offered for a shared session, remote
// tiles, the camera starting (held), on, taken over by another client, failed.
struct VideoSessionFixture {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
    VirtualClock clock;
    std::shared_ptr<FakeVideoEngine> engine = std::make_shared<FakeVideoEngine>();
    ScriptedPushSocket socket;
    VideoSession session{defaults, [engine = engine] { return engine; }, clock.scheduler(), clock.nowFunction()};

    VideoSessionFixture()
    {
        session.socketProvider = [this]() -> PhoenixSocketProtocol * { return &socket; };
    }

    // The user "1" and `members` ("Name <id>") in one shared session with video offered.
    void enter(const QStringList &members)
    {
        LobbyPresence lobby;
        lobby.currentUserId = QStringLiteral("1");
        QList<User> users;
        for (const QString &id : QStringList{QStringLiteral("1")} + members) {
            User user;
            user.id = id;
            user.name = QStringLiteral("Name ") + id;
            user.presence.isOnline = true;
            user.presence.pomoId = QStringLiteral("pomo-1");
            users << user;
        }
        lobby.users = UserList(users);
        session.lobbyDidUpdate(lobby);
        session.videoChannelDidJoin(VideoConfig{});
    }

    // In a shared session with one other member, video offered on the channel.
    void offer() { enter({QStringLiteral("2")}); }

    void drain()
    {
        clock.advance(std::chrono::milliseconds(0));
        awaitBlocking(session.settled());
    }

    void cameraOn()
    {
        session.turnCameraOn();
        drain();
    }

    // The member turns its camera on and its video arrives; needs the user's camera on.
    void addTile(const QString &id, bool isPublic = false)
    {
        session.videoStateDidArrive(VideoPeerAnnouncement{id, true, isPublic});
        drain();
        engine->links.back()->deliverVideo();
        drain();
    }

    // The camera stays starting until `start` completes.
    void holdStart(Completion<> start)
    {
        engine->holdStart = std::move(start);
        session.turnCameraOn();
        clock.advance(std::chrono::milliseconds(0));
    }

    // The camera was on and another client took the video over.
    void moveElsewhere(VideoElsewhere where)
    {
        cameraOn();
        session.videoDidMoveElsewhere(where);
        drain();
    }

    // A start that ends with the camera blocked.
    void failStart()
    {
        engine->accessGranted = false;
        session.turnCameraOn();
        drain();
        engine->accessGranted = true;
    }
};
