/*
 * Builds a MenubarViewModel whose clock, socket, preferences and controller all belong to the
 * test. A test scripts an answer on the socket, calls the model through vm(), then uses settle()
 * or advance() to let the reply and timers through. What came of it is read from the recorded
 * lists in the host and the fixture, or from the socket's events. The free functions below build
 * the lobby rows and reply objects that such a script needs, with times taken from the same
 * virtual clock.
 */
#pragma once

#include "Models/LobbyPresence.h"
#include "Preferences/PreferencesManager.h"
#include "Settings/UserDefaults.h"
#include "Services/InMemoryOutboxStorage.h"
#include "Services/SessionOutbox.h"
#include "Services/TaskOutcomePrompt.h"
#include "UI/Menubar/ViewModel/MenubarViewModel.h"
#include "UI/Menubar/ViewModel/MenubarViewModelHost.h"
#include "support/ScriptedPushSocket.h"
#include "support/TaskProbe.h"
#include "support/VirtualClock.h"
#include "support/VirtualWallClock.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

// The dropdown's view model in virtual time, pushing on a scripted socket, with a
// stand-in controller that records what it is asked, and lobby builders.
namespace MenubarViewModelFixture {

using Pomo = StatusItemPresentation::Pomo;

// Keeps the arguments of controller calls in call order and gives back whatever sharing and break
// state was last set, by the model or by the test. Calls to reposition the panel or render leave
// no trace.
class RecordingHost : public QObject, public MenubarViewModelHost {
public:
    QList<double> completions;
    QList<PresenceState> adopted;
    // An entry without a value is a call that passed no row, so the list's size still counts every
    // call.
    QList<std::optional<PresenceState>> ownPomoReports;
    QList<QPair<double, std::optional<QString>>> startedTimers;
    int stoppedTimers = 0;
    bool shared = false;
    bool onBreak = false;
    PreferencesManager *prefs = nullptr;

    void repositionPanelIfNeeded() override { }
    void render(std::optional<Pomo>) override { }
    bool sessionShared() const override { return shared; }
    void setSessionShared(bool value) override { shared = value; }
    bool sessionOnBreak() const override { return onBreak; }
    void setSessionOnBreak(bool value) override { onBreak = value; }
    PreferencesManager *preferences() const override { return prefs; }
    QCoro::Task<> startTimer(double duration, std::optional<QString> label) override
    {
        // A QCoro task starts running when called, so the entry is there even before the caller
        // awaits; nothing suspends, and the task is finished on return.
        startedTimers.append({duration, label});
        co_return;
    }
    QCoro::Task<> stopTimer() override
    {
        ++stoppedTimers;
        co_return;
    }
    void sessionDidComplete(double duration) override { completions.append(duration); }
    void adoptHostedPomo(const PresenceState &row) override { adopted.append(row); }
    void endHostedPomo(const std::optional<PresenceState> &row) override { ownPomoReports.append(row); }
    EndOfPomoHandling *endOfPomo() const override { return nullptr; }
};

// Members are destroyed in reverse order, so the model goes first, while the host, prompt, socket
// and defaults it was given pointers to still exist. New members that the model uses belong above
// it. The callbacks capture this, so a Fixture has to stay where it was built.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
    std::unique_ptr<PreferencesManager> preferences = std::make_unique<PreferencesManager>(*defaults, nullptr);
    VirtualClock clock;
    VirtualWallClock wall{clock};
    ScriptedPushSocket socket;
    bool connected = true;
    // Set, the model's socket is this one (a real socket on fake transports) instead.
    PhoenixSocketProtocol *realSocket = nullptr;
    RecordingHost host;
    QList<Pomo> timerUpdates;
    QList<QUrl> openedPages;
    // This callback gives null, so unlike the model the outbox is not handed the scripted socket.
    SessionOutbox outbox{std::make_shared<InMemoryOutboxStorage>(), [] { return nullptr; }, 500,
                         std::chrono::seconds(60)};
    TaskOutcomePrompt prompt{outbox, wall.function(), clock.scheduler()};
    std::unique_ptr<MenubarViewModel> model;

    // `serviceOrigin`: where the service's web pages are; empty, the build's.
    explicit Fixture(QUrl serviceOrigin = {})
    {
        host.prefs = preferences.get();
        MenubarViewModel::Environment environment;
        environment.userDefaults = defaults.get();
        environment.now = wall.function();
        environment.repeatingScheduler = clock.repeatingScheduler();
        // Both fields are read at each call, so a test can change them midway and the model sees
        // it the next time it asks. A realSocket wins even when connected is false.
        environment.socketProvider = [this]() -> PhoenixSocketProtocol * {
            if (realSocket)
                return realSocket;
            return connected ? &socket : nullptr;
        };
        environment.openURL = [this](const QUrl &url) { openedPages.append(url); };
        environment.serviceOrigin = std::move(serviceOrigin);
        model = std::make_unique<MenubarViewModel>(environment);
        model->setController(&host);
        model->setTaskOutcome(&prompt);
        model->setOnTimerUpdate([this](const Pomo &pomo) { timerUpdates.append(pomo); });
    }

    MenubarViewModel &vm() { return *model; }
    QDateTime now() const { return wall.now(); }
    // Fractions of a second are kept to the millisecond: in(1.5) is 1500 ms after the virtual now,
    // and a negative value lies in the past.
    QDateTime in(double seconds) const { return wall.now().addMSecs(qint64(seconds * 1000)); }

    void advance(std::chrono::milliseconds by)
    {
        // Time moves first, so that events posted by the timers that fire are handled in the same
        // call.
        clock.advance(by);
        QCoreApplication::processEvents();
    }
    // Delivers replies already given and work they queued.
    void settle() { advance(std::chrono::milliseconds(0)); }

    QStringList events() const { return socket.events(); }
    // Needs at least one push to have been made, since last() may not be called on an empty list.
    const AnyCodable::Object &lastPayload() const { return socket.pushes().last().payload; }
};

inline User user(const QString &id, const QString &name, PresenceState presence = {})
{
    return User{id, name, std::move(presence)};
}

// A lobby in which "me" is the signed-in user.
inline LobbyPresence lobby(QList<User> users)
{
    LobbyPresence presence;
    presence.currentUserId = QStringLiteral("me");
    presence.users = UserList(users);
    return presence;
}

// The row of a user who is focusing; without masterPomoId that field is set to no value.
inline PresenceState pomoRow(const QString &pomoId, const QDateTime &start, const QDateTime &end,
                             std::optional<QString> masterPomoId = std::nullopt)
{
    PresenceState row;
    row.status = QStringLiteral("focusing");
    row.pomoId = pomoId;
    row.pomoStartedAt = start;
    row.pomoEndsAt = end;
    row.masterPomoId = std::move(masterPomoId);
    return row;
}

// Qt::ISODate has whole seconds only, so 12:00:00.750 UTC becomes 12:00:00Z. An instant that went
// through a reply can therefore be up to a second earlier than the one passed in.
inline QString iso(const QDateTime &instant)
{
    return instant.toUTC().toString(Qt::ISODate);
}

// A reply's pomo object: the user's follower pomo of the session "root-1".
inline AnyCodable::Object pomoJson(const QString &id, std::optional<QDateTime> end, const QDateTime &start,
                                   const QString &rootId = QStringLiteral("root-1"))
{
    // Without an end the key ends_at is absent, not null.
    AnyCodable::Object pomo{{"id", id}, {"started_at", iso(start)}, {"master_pomo_id", rootId}};
    if (end)
        pomo.emplace("ends_at", iso(*end));
    return pomo;
}

// The key pod_host_id is written whenever podHost has a value, even one that holds a JSON null;
// only std::nullopt leaves it out.
inline AnyCodable::Object replyWith(AnyCodable::Object pomo, std::optional<AnyCodable> podHost = std::nullopt)
{
    AnyCodable::Object reply{{"pomo", AnyCodable(std::move(pomo))}};
    if (podHost)
        reply.emplace("pod_host_id", *podHost);
    return reply;
}

// Joins the session `rootId` through the declaration, answered with the follower pomo
// `pomoId` that started now and ends in `endsIn` seconds.
inline void follow(Fixture &f, const QString &pomoId, const QString &rootId = QStringLiteral("root-1"),
                   double endsIn = 900, std::optional<QString> podHost = std::nullopt)
{
    // The answer is queued before the join starts, so it is there when the push goes out. Virtual
    // time stands still until settle(), so the reply and the declaration are built from the same
    // end: with the default, 900 seconds from now.
    f.socket.answerNext(
        ScriptedPushSocket::Answer::ok(replyWith(pomoJson(pomoId, f.in(endsIn), f.now(), rootId),
                                                 podHost ? std::optional<AnyCodable>(*podHost) : std::nullopt)));
    // The declaration comes first, as joinPending() is given only the label "Essay" and no target
    // of its own.
    f.vm().showJoinDeclaration(JoinTarget{rootId, QStringLiteral("Hana"), f.in(endsIn), 1500});
    TaskProbe<>::start(f.vm().joinPending(QStringLiteral("Essay")));
    f.settle();
}

} // namespace MenubarViewModelFixture
