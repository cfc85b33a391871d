/*
 * Exercises the menu-bar controller from set-up to sign-out, mostly on virtual time, with
 * recording fakes in place of the tray item, the panel, the outside-click watch, the end-of-pomo
 * card and the notification service. A Fixture owns the stores, clocks and fakes, hands them to
 * the controller as dependencies, and keeps the pointers and closures that pass through the
 * factories so that a test can inspect or fire them later. The screen fakes write into one shared
 * journal, which lets a test check the order of calls across objects. The updater and the factory
 * switches have to be set before the dependencies are built, and setup() has to finish before
 * there is a view model or a panel. Time then moves either through Fixture::advance, which also
 * delivers posted events on the way, or by a bare jump of the clock.
 */
#include "UI/Menubar/Controller/MenubarController.h"
#include "UI/PiP/PiPPresenter.h"

#include "Activity/ActivityMonitor.h"
#include "Platform/Desktop/LogindSleepWakeSource.h"
#include "Notifications/NotificationCenter.h"
#include "Notifications/NotificationManager.h"
#include "Platform/Completion.h"
#include "Preferences/PreferencesManager.h"
#include "Preferences/RecentObjectives.h"
#include "Settings/UserDefaults.h"
#include "Services/InMemoryOutboxStorage.h"
#include "Services/PomoManager.h"
#include "Services/SessionOutbox.h"
#include "Services/TaskOutcomePrompt.h"
#include "Statistics/StatisticsManager.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoHandling.h"
#include "UI/Menubar/Panel/MenubarPanelHosting.h"
#include "UI/Menubar/Panel/OutsideClickMonitoring.h"
#include "UI/Menubar/StatusItem/StatusItemButton.h"
#include "Updates/AppUpdater.h"
#include "Networking/Channel/PhoenixSocket.h"
#include "Services/WebSocketManager.h"
#include "UI/Menubar/ViewModel/PodReadyPresenting.h"
#include "support/AccountServicesFixture.h"
#include "support/AwaitBlocking.h"
#include "support/FakeIdleTimeSource.h"
#include "support/FakeLogind.h"
#include "support/FakeSleepWakeSource.h"
#include "support/LogCapture.h"
#include "support/MenubarViewModelFixture.h"
#include "support/PrivateSessionBus.h"
#include "support/ScriptedPushSocket.h"
#include "support/TaskProbe.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

#include <qcoro/qcorotimer.h>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include "UI/Menubar/ViewModel/QuitConfirmation.h"
#include "UI/Windows/Question.h"
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <memory>
#include <utility>

using namespace std::chrono_literals;
using TimerDisplay = StatusItemPresentation::Pomo;
using P = StatusItemPresentation;
using Journal = std::shared_ptr<QStringList>;

// The rendering test passes presentations through addColumn and QFETCH, which look values up by
// their meta type.
Q_DECLARE_METATYPE(StatusItemPresentation)

namespace {

// The promised figures, written out so that one changed by mistake in the code fails here: the
// dropdown is prepared 3 s after start, and a tray click within 300 ms of a hide by an outside
// click is the click that hid it.
constexpr std::chrono::milliseconds kPanelPreparationDelay = 3s;
// The bound is exclusive: a click 299 ms after the hide is swallowed, and one at exactly 300 ms
// opens the panel again.
constexpr std::chrono::milliseconds kClickAfterHideGuard = 300ms;

// A fixed instant keeps figures that depend on the date repeatable. The adoption test counts on
// 10:25, which leaves 300 s of a pomo that ends at 10:30, and the suspend test jumps half an hour
// without leaving the day, so today's statistics still hold the finished pomo.
const QDateTime kStart = QDateTime(QDate(2026, 3, 2), QTime(10, 25), QTimeZone::utc());

// Keeps what the controller draws in a list, but writes a menu pop-up into the shared journal,
// because what matters there is its order relative to the panel's hide.
class FakeStatusItem : public StatusItemButton {
public:
    explicit FakeStatusItem(Journal journal)
        : m_journal(std::move(journal))
    {
    }
    // Holds the whole history rather than the latest drawing, so a test can count redraws by
    // comparing sizes before and after, as friendFocusing() does.
    QList<P> applied;
    bool visible = false;
    void apply(const P &presentation) override { applied.append(presentation); }
    void setVisible(bool value) override { visible = value; }
    bool isVisible() const override { return visible; }
    // The x of 700 is what comes back in the journal as "place 700", which shows that the
    // controller passed the item's own frame on to the panel.
    std::optional<QRect> frameOnScreen() const override { return QRect(700, 0, 22, 22); }
    void popUpMenu(QMenu &) override { m_journal->append(QStringLiteral("menu")); }
    // The handler is dropped, so nothing reaches the controller through this item; tests call
    // handleMenubarClick() themselves.
    void setClickHandler(ClickHandler) override { }

private:
    Journal m_journal;
};

// Turns the panel's calls into journal lines. Its visible flag changes only in orderFront() and
// hide(), so a panel that was made but not yet shown reports itself hidden.
class FakePanel : public MenubarPanelHosting {
public:
    explicit FakePanel(Journal journal)
        : m_journal(std::move(journal))
    {
    }
    bool visible = false;
    // Writes "place 700" for an opening by tray click and "place 700 elsewhere" for any other
    // opening. A missing frame would be written as -1, which the expected lines would not match.
    void positionBelow(std::optional<QRect> frame, Opening opening) override
    {
        m_journal->append(QStringLiteral("place %1%2")
                              .arg(frame ? frame->x() : -1)
                              .arg(opening == Opening::TrayClick ? QString() : QStringLiteral(" elsewhere")));
    }
    void orderFront() override
    {
        visible = true;
        m_journal->append(QStringLiteral("front"));
    }
    void hide() override
    {
        visible = false;
        m_journal->append(QStringLiteral("hide"));
    }
    void repositionIfNeeded() override { m_journal->append(QStringLiteral("reposition")); }
    bool isVisible() const override { return visible; }

private:
    Journal m_journal;
};

// Journals when the watch starts and stops. The callback for an outside click is not kept here:
// the factory in Fixture::dependencies() stores it in Fixture::outsideClick, and a test simulates
// the click by calling that.
class FakeMonitor : public OutsideClickMonitoring {
public:
    explicit FakeMonitor(Journal journal)
        : m_journal(std::move(journal))
    {
    }
    void start() override { m_journal->append(QStringLiteral("monitor start")); }
    void stop() override { m_journal->append(QStringLiteral("monitor stop")); }

private:
    Journal m_journal;
};

// Calls the probe at the very moment the completion arrives and puts the answer in the journal
// line. With the Fixture's probe, "card (recorded 0)" therefore means that the card was told
// before the finished pomo entered the statistics.
class FakeCard : public EndOfPomoHandling {
public:
    FakeCard(Journal journal, std::function<QString()> probe)
        : m_journal(std::move(journal))
        , m_probe(std::move(probe))
    {
    }
    void sessionDidComplete() override { m_journal->append(QStringLiteral("card ") + m_probe()); }
    void close() override { m_journal->append(QStringLiteral("card close")); }

private:
    Journal m_journal;
    std::function<QString()> m_probe;
};

// The desktop's notification service: allows everything, and holds each request until the
// test releases it when `gated` is set.
class FakeCenter : public NotificationCenter {
public:
    QList<NotificationRequest> added;
    bool gated = false;
    Completion<> gate;
    QCoro::Task<bool> requestAuthorization() override { co_return true; }
    QCoro::Task<AuthorizationStatus> authorizationStatus() override { co_return AuthorizationStatus::Authorized; }
    // The request is appended only after the gate has opened, so an empty `added` list while
    // `gated` is set means that the caller is still suspended in here. The sign-out test uses this
    // to keep a completion unfinished.
    QCoro::Task<> add(NotificationRequest request) override
    {
        if (gated)
            co_await gate.wait();
        added.append(request);
    }
    void removeAllDeliveredNotifications() override { }
    void removeAllPendingNotificationRequests() override { }
    int deliveredNotificationCount() const override { return int(added.size()); }
};

// Records away reports and finishes each only when the test says so.
class AwaySocket : public PhoenixSocketProtocol {
public:
    QStringList journal;
    // One entry per report, in the order in which the reports began. A test completes the entry in
    // the list while setAway() waits on its local one, so this relies on copies of a Completion
    // sharing one state.
    QList<Completion<>> gates;
    // Answers at once with an empty object and leaves no trace, so the journal holds away reports
    // and nothing else.
    QCoro::Task<AnyCodable::Object> push(QString, AnyCodable::Object, std::optional<QUuid>) override
    {
        co_return AnyCodable::Object{};
    }
    // Writes a line before and after the wait, so overlapping reports would show as two "begin"
    // lines in a row. The bool is written as a digit: "begin 1" is going away, "begin 0" is coming
    // back.
    QCoro::Task<> setAway(bool away) override
    {
        journal.append(QStringLiteral("begin %1").arg(away));
        Completion<> gate;
        gates.append(gate);
        co_await gate.wait();
        journal.append(QStringLiteral("end %1").arg(away));
    }
};

// Owns everything a controller under test borrows. Members are destroyed in reverse order of
// declaration, so `controller`, declared last, goes before the managers, clocks and stores it
// points to; keep it last. The closures made here capture `this`, so a Fixture must stay where it
// was constructed.
struct Fixture {
    // Declared first because the defaults file lies inside it: the directory has to exist before
    // `defaults` is initialised and is removed only after every other member has gone.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
    std::unique_ptr<PreferencesManager> preferences = std::make_unique<PreferencesManager>(*defaults, nullptr);
    VirtualClock clock;
    // The panel's preparation keeps a clock of its own, off the clock the timer tests count on.
    VirtualClock preparationClock;
    // The zero point for wallNow(). It reads `clock` in its initialiser and therefore has to be
    // declared after it.
    ContinuousInstant origin = clock.now();
    // The wall clock may be set apart from the continuous one, as a user or NTP would.
    qint64 wallOffsetMs = 0;
    // Shared by the fakes through copies of the pointer, so take() sees the calls on all of them
    // in the order in which they happened.
    Journal journal = std::make_shared<QStringList>();
    ScriptedPushSocket socket;
    std::unique_ptr<PomoManager> pomoManager;
    // Not owned: the notification manager holds the object, and this pointer is valid as long as
    // `notifications` is.
    FakeCenter *center = nullptr;
    std::unique_ptr<NotificationManager> notifications;
    std::unique_ptr<StatisticsManager> statistics;
    std::unique_ptr<AppUpdater> updater;
    // Read through a closure each time the controller asks, so a test may flip it after set-up and
    // the next call sees the new value.
    bool signingOut = false;
    // Used up from the front, one answer per question, true for Quit. A test must supply enough of
    // them, since takeFirst() may not be called on an empty list. A question that the controller
    // withdraws uses none, and aQuitQuestionWhoseSessionEndedIsWithdrawn() checks exactly that.
    QList<bool> quitAnswers;
    // Runs while the question waits for its answer.
    std::function<void()> whileAsking;
    // Replaces the scripted question (whileAsking, quitAnswers) when set.
    std::function<void(QMessageBox &)> askQuit;
    int terminations = 0;
    // Set when the factory runs and owned by the controller, like `panel` below. Both are null
    // until then, and neither may be used once the controller has been destroyed.
    FakeStatusItem *statusItem = nullptr;
    FakePanel *panel = nullptr;
    // Stays empty until the panel factory runs, so has_value() doubles as the answer to whether a
    // panel has been made.
    std::optional<MenubarPanelContent> panelContent;
    std::function<void()> outsideClick;
    std::function<EndOfPomoStyle()> cardStyle;
    int panelPreparations = 0;
    int panelsMade = 0;
    // What the last preparation calls once it is done.
    std::function<void()> panelReady;
    // This flag and the next are read while dependencies() runs; changing them after make() has no
    // effect on that controller.
    bool withFactories = true;
    bool withPreparation = true;
    std::unique_ptr<MenubarController> controller;

    // Builds the managers but no controller, which leaves a test room to change settings, the
    // updater or the switches first.
    Fixture()
    {
        // Captures the Fixture and not a time, so a later change of wallOffsetMs reaches the
        // outbox, the pomo manager and the statistics alike.
        auto wall = [this] { return wallNow(); };
        auto outbox = std::make_unique<SessionOutbox>(
            std::make_shared<InMemoryOutboxStorage>(), [this]() -> PhoenixSocketProtocol * { return &socket; }, 500,
            60s, wall, clock.scheduler());
        // Gets the wall clock and the continuous clock separately. That separation is what
        // wallClockJumpDoesNotEndThePomo() tests by moving only the first.
        pomoManager =
            std::make_unique<PomoManager>(std::move(outbox), wall, clock.nowFunction(), clock.repeatingScheduler());
        // The raw pointer has to be taken before the move on the next lines, after which the local
        // unique_ptr is empty.
        auto fakeCenter = std::make_unique<FakeCenter>();
        center = fakeCenter.get();
        notifications = std::make_unique<NotificationManager>(std::move(fakeCenter), Logger::shared());
        StatisticsManager::Options options;
        options.inMemory = true;
        options.now = wall;
        statistics = std::make_unique<StatisticsManager>(*defaults, options);
    }

    QDateTime wallNow() const
    {
        // Adds the time elapsed on the continuous clock to the start, plus the offset. Ten seconds
        // into a test with wallOffsetMs at 3,600,000 this gives 11:25:10, while the continuous
        // clock has moved by just 10 s.
        return kStart.addMSecs(wallOffsetMs
                               + std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - origin).count());
    }

    // Gathers the Fixture's parts into the controller's dependencies, reading raw pointers and
    // switches as they are now. A test that needs something else changes the returned copy and
    // builds a controller of its own from it; `updater` has to be set before this call, or the
    // controller gets null.
    MenubarController::Dependencies dependencies()
    {
        MenubarController::Dependencies d;
        d.pomoManager = pomoManager.get();
        d.notificationManager = notifications.get();
        d.preferences = preferences.get();
        d.statisticsManager = statistics.get();
        d.updater = updater.get();
        d.getSocket = [this]() -> PhoenixSocketProtocol * { return &socket; };
        d.isSigningOut = [this] { return signingOut; };
        d.realtimeClient = [] { return nullptr; };
        d.now = [this] { return wallNow(); };
        d.continuousNow = clock.nowFunction();
        d.scheduleTick = clock.repeatingScheduler();
        d.scheduleFriendCheck = clock.scheduler();
        // On its own clock, so the pending preparation of the panel does not show up in
        // nextDelay(), pendingCount() or requestedDelays() of the clock that the timer tests
        // examine.
        d.schedulePanelPreparation = preparationClock.scheduler();
        d.makeActivityMonitor = [] { return std::unique_ptr<ActivityMonitor>(); };
        d.viewModel.userDefaults = defaults.get();
        d.viewModel.now = [this] { return wallNow(); };
        d.viewModel.repeatingScheduler = clock.repeatingScheduler();
        d.viewModel.socketProvider = [this]() -> PhoenixSocketProtocol * { return &socket; };
        d.viewModel.openURL = [](const QUrl &) {};
        // Stands in for showing the message box. Inside the lambda `askQuit` is the Fixture's
        // member and not the dependency being assigned, so the call below hands over to the test's
        // own question and does not recurse.
        d.askQuit = [this](QMessageBox &alert) {
            if (askQuit)
                return askQuit(alert);
            journal->append(QStringLiteral("ask"));
            if (whileAsking)
                whileAsking();
            // Answered meanwhile, by the controller itself.
            if (alert.clickedButton()) {
                // The controller has clicked a button while whileAsking ran. The button's text
                // goes into the journal and the function returns before it touches quitAnswers, so
                // the scripted answer stays in the list as a sign that it was not needed.
                journal->append(QStringLiteral("withdrawn: ") + alert.clickedButton()->text());
                return;
            }
            const QString answer = quitAnswers.takeFirst() ? QStringLiteral("Quit") : QStringLiteral("Cancel");
            // Looks the button up by its text and clicks it, so the controller reads the answer
            // from the message box as it would after a real click.
            for (QAbstractButton *button : alert.buttons()) {
                if (button->text() == answer)
                    button->click();
            }
        };
        d.terminate = [this] { ++terminations; };
        if (withFactories) {
            d.factories.statusItem = [this] {
                auto item = std::make_unique<FakeStatusItem>(journal);
                statusItem = item.get();
                return item;
            };
            // Counts the making and keeps the content, which lets tests check both that the panel
            // is made once and what it was given.
            d.factories.panel = [this](const MenubarPanelContent &content) {
                panelContent = content;
                ++panelsMade;
                auto made = std::make_unique<FakePanel>(journal);
                panel = made.get();
                return made;
            };
            if (withPreparation) {
                // Only stores the callback: the preparation counts as loading until a test calls
                // panelReady(). With withPreparation off, the factory stays unset and the
                // controller has nothing to wait for.
                d.factories.preparePanel = [this](std::function<void()> ready) {
                    ++panelPreparations;
                    panelReady = std::move(ready);
                };
            }
            d.factories.outsideClickMonitor = [this](std::function<void()> onOutsideClick) {
                outsideClick = std::move(onOutsideClick);
                return std::make_unique<FakeMonitor>(journal);
            };
            // Keeps the style closure, which a test may call even after the controller is gone.
            // The probe given to the card reads today's session count when the card calls it, not
            // when the card is made.
            d.factories.endOfPomo = [this](MenubarViewModel &, std::function<EndOfPomoStyle()> style) {
                cardStyle = std::move(style);
                return std::make_unique<FakeCard>(journal, [this] {
                    return QStringLiteral("(recorded %1)").arg(statistics->todayStats().sessionCount);
                });
            };
        }
        return d;
    }

    // Makes the controller without setting it up, for tests of the state before there is a view
    // model.
    MenubarController &make()
    {
        controller = std::make_unique<MenubarController>(dependencies());
        return *controller;
    }

    // Runs setup() to its end and then empties the journal, so a test's first take() holds only
    // what the test itself caused. The drawings in statusItem->applied are not cleared, so the
    // logo drawn at set-up is still among them.
    MenubarController &makeAndSetUp()
    {
        make();
        awaitBlocking(controller->setup());
        journal->clear();
        return *controller;
    }

    // Moves the clock from one due timer to the next and delivers posted events in between, so
    // work that a timer queues runs at its own moment and not at the end. With a one-second tick,
    // advance(10s) makes ten steps. Calling clock.advance() directly makes one jump instead, which
    // the suspend test uses for a sleeping machine.
    void advance(std::chrono::milliseconds by)
    {
        const auto target = clock.now() + by;
        while (const auto next = clock.nextDelay()) {
            // A timer due exactly at the target still runs, because only later ones end the loop:
            // advance(60s) therefore includes the tick that completes a 60 s pomo.
            if (clock.now() + *next > target)
                break;
            clock.advance(*next);
            QCoreApplication::sendPostedEvents();
        }
        clock.advanceTo(target);
        // Posted events can schedule timers that are due at once, and those can post further
        // events. Alternating between the two lets such chains settle without moving time, which
        // is why advance(0ms) is a useful call on its own.
        for (int i = 0; i < 8; ++i) {
            QCoreApplication::sendPostedEvents();
            clock.advance(0ms);
        }
    }

    // Empties the journal as it reads it, so successive calls return separate stretches of the
    // test. Calling it without using the result discards what came before.
    QStringList take()
    {
        const QStringList lines = *journal;
        journal->clear();
        return lines;
    }

    // Needs a status item that has been drawn at least once, since last() may not be called on an
    // empty list; after makeAndSetUp() with the factories on, the logo is there.
    P lastApplied() const { return statusItem->applied.last(); }
};

// The user's own row in the presence list, as the service reports it. Start, end and label may
// each be absent, and the adoption tests use that.
PresenceState ownRow(const QString &id, std::optional<QDateTime> start, std::optional<QDateTime> end,
                     std::optional<QString> label = std::nullopt)
{
    PresenceState row;
    row.pomoId = id;
    row.pomoStartedAt = start;
    row.pomoEndsAt = end;
    row.taskLabel = label;
    return row;
}

// The id serves as the name too. `endsAt` may lie in the past, to stand for a row whose pomo has
// already ended.
User friendOf(const QString &id, bool online, std::optional<QDateTime> endsAt)
{
    User user;
    user.id = id;
    user.name = id;
    user.presence.isOnline = online;
    user.presence.pomoEndsAt = endsAt;
    return user;
}

// The user joins Hana's session "root-1" from the declaration; the service answers with the
// follower pomo "f-1", in Hana's pod or not.
void joinHana(Fixture &f, MenubarViewModel &model, bool inPod)
{
    using namespace MenubarViewModelFixture;
    // The friend's pomo is 1500 s long with 900 s left, so the user joins 600 s into it. The same
    // end goes into the scripted answer and the join target, so the two agree.
    const QDateTime end = f.wallNow().addSecs(900);
    f.socket.answerNext(ScriptedPushSocket::Answer::ok(
        replyWith(pomoJson(QStringLiteral("f-1"), end, f.wallNow()),
                  inPod ? std::optional<AnyCodable>(QStringLiteral("h1")) : std::nullopt)));
    // The declaration sets the target that joinPending() then joins, so it has to come first, and
    // the scripted answer has to be queued before either of them.
    model.showJoinDeclaration(JoinTarget{QStringLiteral("root-1"), QStringLiteral("Hana"), end, 1500});
    awaitBlocking(model.joinPending(QStringLiteral("Essay")));
}

// Hana's pod on the break between two blocks, the user among its members.
LobbyPresence podOnBreak(const Fixture &f)
{
    using namespace MenubarViewModelFixture;
    // Membership is given from both sides: the host's row lists the user among podMembers and
    // carries the end of the break, and the user's row names the host in podHostId.
    PresenceState hana;
    hana.breakEndsAt = f.wallNow().addSecs(300);
    hana.podMembers = {PodMember{QStringLiteral("me"), std::nullopt}};
    PresenceState me;
    me.podHostId = QStringLiteral("h1");
    return lobby({user(QStringLiteral("h1"), QStringLiteral("Hana"), hana),
                  user(QStringLiteral("me"), QStringLiteral("Me"), me)});
}

// The service's answer to a start, naming its pomo.
ScriptedPushSocket::Answer pomoReply(qint64 id)
{
    // The id is a number here, while the pomo manager keeps it as text: an answer with 88 is
    // compared with the string "88" in the tests below.
    return ScriptedPushSocket::Answer::ok({{QStringLiteral("pomo"), AnyCodable::Object{{QStringLiteral("id"), id}}}});
}

} // namespace

class TestMenubarController : public QObject {
    Q_OBJECT
private slots:
    void setupShowsTheLogoAndBuildsThePanel_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("panelLength");
        // Zero and negative lengths count as unset and give 1500 s, while positive ones are held
        // between 300 s and 3600 s: 100 becomes 300 and 7200 becomes 3600.
        QTest::newRow("unset") << QVariant() << 1500.0;
        QTest::newRow("below the floor") << QVariant(100.0) << 300.0;
        QTest::newRow("above the ceiling") << QVariant(7200.0) << 3600.0;
        QTest::newRow("zero") << QVariant(0.0) << 1500.0;
        QTest::newRow("negative") << QVariant(-5.0) << 1500.0;
    }
    void setupShowsTheLogoAndBuildsThePanel()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, panelLength);
        LogCapture logs;
        Fixture f;
        // An invalid QVariant stands for a key that was never written, so nothing is stored for
        // that row.
        if (stored.isValid())
            f.defaults->set(QStringLiteral("wendelbrook.pomoDuration"), stored);
        MenubarController &controller = f.make();
        QVERIFY(!controller.viewModel());
        controller.showPanel(); // before set-up: nothing to show
        QVERIFY(!controller.isPanelShown());
        awaitBlocking(controller.setup());

        QVERIFY(f.statusItem && f.statusItem->visible);
        QCOMPARE(f.lastApplied(), P::logo());
        QVERIFY(logs.texts(QStringLiteral("menubar"), Logger::LogLevel::Info).contains("Status item visible: true"));
        QVERIFY(controller.viewModel());
        QCOMPARE(controller.viewModel()->controller(), static_cast<MenubarViewModelHost *>(&controller));
        QCOMPARE(controller.viewModel()->taskOutcome(), controller.taskOutcome());
        // The panel and its outside-click watch wait for the first open, and are made once.
        QVERIFY(!f.panelContent);
        QVERIFY(!f.outsideClick);
        controller.showPanel();
        QVERIFY(controller.isPanelShown());
        QVERIFY(f.panelContent);
        QCOMPARE(f.panelContent->viewModel, controller.viewModel());
        QCOMPARE(f.panelContent->pomoDuration, panelLength);
        QVERIFY(f.outsideClick);
        // The same address after hiding and showing again means that the second opening reused the
        // panel and did not call the factory.
        FakePanel *first = f.panel;
        controller.hidePanel();
        controller.showPanel();
        QCOMPARE(f.panel, first);
    }

    void thePanelIsPreparedOnceAfterSetUpUnlessOpenedFirst_data()
    {
        QTest::addColumn<bool>("openedFirst");
        QTest::newRow("nobody opens it") << false;
        QTest::newRow("opened right after launch") << true;
    }
    void thePanelIsPreparedOnceAfterSetUpUnlessOpenedFirst()
    {
        QFETCH(bool, openedFirst);
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        if (openedFirst)
            controller.showPanel();
        // Stops one millisecond short, at 2999 ms, to show that nothing runs early; the next step
        // of 1 ms reaches the 3 s.
        f.preparationClock.advance(kPanelPreparationDelay - 1ms);
        QCOMPARE(f.panelPreparations, 0);
        f.preparationClock.advance(1ms);
        QCOMPARE(f.panelPreparations, openedFirst ? 0 : 1);
        // Preparing it did not make it: the first open still does.
        QCOMPARE(f.panelContent.has_value(), openedFirst);
        controller.showPanel();
        controller.hidePanel();
        // Long past the delay, to show that the preparation neither repeats nor leaves a timer
        // behind.
        f.preparationClock.advance(10min);
        QCOMPARE(f.panelPreparations, openedFirst ? 0 : 1);
        QCOMPARE(f.preparationClock.pendingCount(), std::size_t(0));
    }

    // Once the start-up's work is over the panel is made hidden, so that the first open
    // only shows it. What the preparation loads comes first, and the making waits for the
    // events queued by then; a click meanwhile makes the panel itself, and the warm-up
    // then leaves the one it made alone.
    void theWarmUpMakesThePanelOnce_data()
    {
        // With `withPreparation` off there is no callback to wait for. `readyBeforeTheClick`
        // decides whether panelReady() runs before or after the click, which covers a click on
        // either side of the end of loading.
        QTest::addColumn<bool>("withPreparation");
        QTest::addColumn<bool>("readyBeforeTheClick");
        QTest::addColumn<bool>("click");
        QTest::newRow("nobody clicks") << true << true << false;
        QTest::newRow("nothing to prepare") << false << true << false;
        QTest::newRow("a click while the preparation loads") << true << false << true;
        QTest::newRow("a click queued before the making") << true << true << true;
    }
    void theWarmUpMakesThePanelOnce()
    {
        QFETCH(bool, withPreparation);
        QFETCH(bool, readyBeforeTheClick);
        QFETCH(bool, click);
        Fixture f;
        f.withPreparation = withPreparation;
        MenubarController &controller = f.makeAndSetUp();
        f.preparationClock.advance(kPanelPreparationDelay);
        QCOMPARE(f.panelPreparations, withPreparation ? 1 : 0);
        if (withPreparation) {
            QCOMPARE(f.panelsMade, 0);
            if (readyBeforeTheClick)
                f.panelReady();
            // Holds even when panelReady() has just been called: the callback only queues the
            // making, and that gap is what lets a click get in first.
            QCOMPARE(f.panelsMade, 0);
        }
        if (click) {
            controller.handleMenubarClick();
            QVERIFY(controller.isPanelShown());
            QCOMPARE(f.panelsMade, 1);
            // The preparation finishes after the click has already made a panel. Its callback must
            // not lead to a second one, which panelsMade shows below.
            if (!readyBeforeTheClick)
                f.panelReady();
        }
        FakePanel *made = f.panel;
        // Lets the queued making run if it is still waiting. Without a click this is what makes
        // the panel; with one it finds the panel already there.
        f.preparationClock.advance(10min);
        QCOMPARE(f.panelsMade, 1);
        QVERIFY(f.outsideClick);
        if (click)
            QCOMPARE(f.panel, made);
        QCOMPARE(controller.isPanelShown(), click);
        QCOMPARE(f.panel->visible, click);
        QCOMPARE(f.preparationClock.pendingCount(), std::size_t(0));
        if (!click) {
            // Making the panel in advance has to be invisible: no placing, no showing, no hiding
            // and no start of the outside-click watch.
            QCOMPARE(f.take(), QStringList());
            controller.handleMenubarClick();
            QVERIFY(controller.isPanelShown() && f.panel->visible);
            QCOMPARE(f.panelsMade, 1);
        }
    }

    void aControllerGoneBeforeThePreparationLeavesItUndone()
    {
        Fixture f;
        f.makeAndSetUp();
        f.controller.reset();
        // Destroying the controller has to take its timer with it, because the timer's callback
        // would otherwise reach into an object that is gone.
        QCOMPARE(f.preparationClock.pendingCount(), std::size_t(0));
        f.preparationClock.advance(kPanelPreparationDelay);
        QCOMPARE(f.panelPreparations, 0);
    }

    // The card asks for the style at every completion, so a changed setting applies to the
    // next one; without a controller or settings it interrupts.
    void endOfPomoStyleIsReadAtEachCompletion()
    {
        Fixture f;
        f.makeAndSetUp();
        QVERIFY(f.cardStyle);
        QCOMPARE(EndOfPomoStyle::Value(f.cardStyle()), EndOfPomoStyle::Interrupting);
        f.defaults->set(QStringLiteral("wendelbrook.endOfPomoStyle"), QStringLiteral("gentle"));
        QCOMPARE(EndOfPomoStyle::Value(f.cardStyle()), EndOfPomoStyle::Gentle);
        // The stored value is matched with its case, so "Gentle" is not recognised and falls back
        // to interrupting.
        f.defaults->set(QStringLiteral("wendelbrook.endOfPomoStyle"), QStringLiteral("Gentle"));
        QCOMPARE(EndOfPomoStyle::Value(f.cardStyle()), EndOfPomoStyle::Interrupting);
        // Back to a value that would give the gentle style, so the interrupting answer after the
        // reset can come only from the missing controller.
        f.defaults->set(QStringLiteral("wendelbrook.endOfPomoStyle"), QStringLiteral("gentle"));
        f.controller.reset();
        QCOMPARE(EndOfPomoStyle::Value(f.cardStyle()), EndOfPomoStyle::Interrupting);
    }

    void withoutTheScreenPiecesNothingBreaks()
    {
        LogCapture logs;
        Fixture f;
        f.withFactories = false;
        MenubarController &controller = f.makeAndSetUp();
        QVERIFY(
            logs.texts(QStringLiteral("menubar"), Logger::LogLevel::Warning).contains("Status item visible: false"));
        QVERIFY(!controller.hasStatusItem());
        controller.handleMenubarClick();
        QVERIFY(!controller.isPanelShown());
        QMenu menu;
        controller.showStatusMenu(menu);
        controller.repositionPanelIfNeeded();
        // There is no item to draw on, yet pomoDisplay() still has to follow, because the
        // controller keeps the state apart from the drawing.
        controller.render(TimerDisplay::running(10, 20));
        QCOMPARE(controller.pomoDisplay(), TimerDisplay::running(10, 20));
    }

    void renderComposesTheMarks_data()
    {
        QTest::addColumn<QVariant>("trayStyle");
        QTest::addColumn<TimerDisplay>("display");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("onBreak");
        QTest::addColumn<bool>("update");
        QTest::addColumn<P>("expected");
        // 750 s of 1500 s left gives both expected forms: "12:30" as a countdown and 0.5 as a
        // ring.
        const TimerDisplay half = TimerDisplay::running(750, 1500);
        QTest::newRow("countdown") << QVariant() << half << false << false << false << P::timer("12:30");
        QTest::newRow("ring") << QVariant("ring") << half << false << false << false << P::ring(0.5);
        QTest::newRow("Ring is not ring") << QVariant("Ring") << half << false << false << false << P::timer("12:30");
        QTest::newRow("break in a shared session")
            << QVariant() << half << true << true << false << P::shared(P::onBreak(P::timer("12:30")));
        // Both flags are set, yet the logo stays unmarked: the shared and break marks go with a
        // running countdown, whereas the update badge in the last row goes on the logo.
        QTest::newRow("stopped keeps the logo")
            << QVariant() << TimerDisplay::stopped() << true << true << false << P::logo();
        QTest::newRow("update on the logo")
            << QVariant() << TimerDisplay::completed() << false << false << true << P::badged(P::logo());
    }
    void renderComposesTheMarks()
    {
        QFETCH(QVariant, trayStyle);
        QFETCH(TimerDisplay, display);
        QFETCH(bool, shared);
        QFETCH(bool, onBreak);
        QFETCH(bool, update);
        QFETCH(P, expected);
        Fixture f;
        // The updater takes its scheduler from the virtual clock and has to exist before
        // makeAndSetUp(), which copies its pointer into the dependencies.
        AppUpdater::Environment environment;
        environment.scheduler = f.clock.scheduler();
        f.updater = std::make_unique<AppUpdater>(
            QVariant(), nullptr, [] { return false; }, environment);
        if (trayStyle.isValid())
            f.defaults->set(QStringLiteral("wendelbrook.trayStyle"), trayStyle);
        MenubarController &controller = f.makeAndSetUp();
        controller.setSessionShared(shared);
        controller.setSessionOnBreak(onBreak);
        if (update)
            f.updater->updateFound(QStringLiteral("2.0"), false);
        controller.render(display);
        QCOMPARE(f.lastApplied(), expected);
        if (update)
            QCOMPARE(controller.viewModel()->pendingUpdateVersion(), QStringLiteral("2.0"));
    }

    void startTimerTicksTheExactSeconds_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("managerMinutes");
        QTest::addColumn<qint64>("tickMs");
        // The pomo manager takes whole minutes and the fraction is dropped: 90 s is 1 minute there
        // and 0.5 s is 0, while the countdown keeps the exact length. The half-second timer also
        // ticks every 50 ms, as a one-second tick would be longer than the timer itself.
        QTest::newRow("ninety seconds") << 90.0 << 1 << qint64(1000);
        QTest::newRow("half a second") << 0.5 << 0 << qint64(50);
    }
    void startTimerTicksTheExactSeconds()
    {
        QFETCH(double, duration);
        QFETCH(int, managerMinutes);
        QFETCH(qint64, tickMs);
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        // The task is only started here; advance(0ms) delivers what it waits for without letting a
        // tick pass, so the display still shows the full duration.
        const auto start = TaskProbe<>::start(controller.startTimer(duration, QStringLiteral("Plan")));
        f.advance(0ms);
        QVERIFY(start.succeeded());
        QVERIFY(controller.isTimerRunning());
        QCOMPARE(f.pomoManager->currentPomo()->totalDuration, double(managerMinutes * 60));
        QCOMPARE(f.clock.requestedDelays().back(), std::chrono::milliseconds(tickMs));
        QCOMPARE(controller.pomoDisplay(), TimerDisplay::running(duration, duration));
        QCOMPARE(controller.viewModel()->isTimerRunning(), true);
        QCOMPARE(controller.viewModel()->timerDuration(), duration);
        // Starting a timer is also the point at which permission to notify is asked for: nothing
        // else in this test requests it.
        QCOMPARE(f.notifications->authorizationStatus(), NotificationManager::AuthorizationStatus::Authorized);
    }

    void startTimerRefusals()
    {
        LogCapture logs;
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        f.signingOut = true;
        awaitBlocking(controller.startTimer(1500, std::nullopt));
        QVERIFY(!controller.isTimerRunning());
        QVERIFY(!f.pomoManager->currentPomo());

        f.signingOut = false;
        // Started on the pomo manager directly, so a pomo is open while the controller has no
        // timer. The controller's own start then fails, is logged once and leaves no countdown
        // running.
        awaitBlocking(f.pomoManager->startPomo(25, std::nullopt));
        awaitBlocking(controller.startTimer(600, std::nullopt));
        QVERIFY(!controller.isTimerRunning());
        const QStringList errors = logs.texts(QStringLiteral("menubar"), Logger::LogLevel::Error);
        // The log covers both refusals, so one error means that the refusal while signing out was
        // a quiet one.
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().startsWith("Failed to start pomo: "));
    }

    // The machine sleeps through the end of the pomo: the first tick after waking completes
    // it, records it, announces it and sends its end.
    void pomoCompletedAcrossASuspend()
    {
        Fixture f;
        f.socket.setStandingAnswer(pomoReply(501));
        MenubarController &controller = f.makeAndSetUp();
        MenubarViewModel &model = *controller.viewModel();
        model.startOwnSession(QStringLiteral("Write the report"));
        awaitBlocking(controller.startTimer(1500, QStringLiteral("Write the report")));
        f.advance(10s);
        QCOMPARE(controller.pomoDisplay(), TimerDisplay::running(1490, 1500));
        QCOMPARE(f.lastApplied(), P::timer("24:50"));

        // A bare jump: 10 s have been counted down and the remaining 1490 s pass within these 30
        // minutes, with no posted events delivered in between.
        f.clock.advance(30min); // asleep: no tick runs on the way
        f.advance(0ms);

        QVERIFY(!controller.isTimerRunning());
        QCOMPARE(controller.pomoDisplay(), TimerDisplay::completed());
        QCOMPARE(f.lastApplied(), P::logo());
        QCOMPARE(model.presentationState(), MenubarPresentationState::TimeUp);
        QVERIFY(controller.taskOutcome()->question());
        // The card is told first and the pomo recorded afterwards: the count is 0 when the card
        // appears and 1 on the next line.
        QCOMPARE(f.take().filter(QStringLiteral("card")), QStringList{"card (recorded 0)"});
        QCOMPARE(f.statistics->todayStats().sessionCount, 1);
        // The focus time is the length of the pomo and not the 1810 s that passed until the
        // machine woke.
        QCOMPARE(f.statistics->todayStats().totalFocusTime, 1500.0);
        QCOMPARE(model.todaySessionCount(), 1);
        QCOMPARE(f.center->added.size(), 1);
        QCOMPARE(f.center->added.first().title, NotificationManager::kTimerCompleteTitle);
        QCOMPARE(f.center->added.first().body, NotificationManager::kTimerCompleteBody);
        QCOMPARE(f.center->added.first().playsSound, true);
        QCOMPARE(f.socket.events(), (QStringList{"start_pomo", "end_pomo"}));
        QCOMPARE(model.offersBreak(), true);
    }

    // A clock set forward does not end the pomo early: the countdown and the pomo manager
    // both measure on the continuous clock.
    void wallClockJumpDoesNotEndThePomo()
    {
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        awaitBlocking(controller.startTimer(1500, std::nullopt));
        // One hour forward, well past the end of a 25-minute pomo by the wall clock. After one
        // more second the countdown still reads 1499 s.
        f.wallOffsetMs = 3'600'000;
        f.advance(1s);
        QVERIFY(controller.isTimerRunning());
        QCOMPARE(controller.pomoDisplay(), TimerDisplay::running(1499, 1500));
    }

    void stopTimerAsksThenStops()
    {
        LogCapture logs;
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        MenubarViewModel &model = *controller.viewModel();
        model.startOwnSession(QStringLiteral("Plan"));
        awaitBlocking(controller.startTimer(1500, QStringLiteral("Plan")));
        awaitBlocking(controller.stopTimer());
        QVERIFY(!controller.isTimerRunning());
        QVERIFY(controller.taskOutcome()->question());
        QCOMPARE(controller.pomoDisplay(), TimerDisplay::stopped());
        QCOMPARE(model.isTimerRunning(), false);
        QCOMPARE(f.socket.events(), (QStringList{"start_pomo", "end_pomo"}));
        QVERIFY(logs.texts(QStringLiteral("menubar"), Logger::LogLevel::Error).isEmpty());

        // Nothing is open any more, so this stop fails. It is logged as an error, and the first
        // stop had left none.
        awaitBlocking(controller.stopTimer());
        const QStringList errors = logs.texts(QStringLiteral("menubar"), Logger::LogLevel::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().startsWith("Failed to stop pomo: "));
    }

    void adoptionRefusals_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("reason");
        QTest::newRow("signing out") << "signingOut"
                                     << "signing out";
        QTest::newRow("timer running") << "timerRunning"
                                       << "timer already running";
        QTest::newRow("pomo open") << "pomoOpen"
                                   << "a pomo is already open here";
        QTest::newRow("before set-up") << "noViewModel"
                                       << "no view model";
        QTest::newRow("no end") << "noEnd"
                                << "row has no id or end";
        QTest::newRow("stopped here") << "stoppedHere"
                                      << "stopped on this Mac";
        QTest::newRow("past") << "past"
                              << "already past its end";
    }
    void adoptionRefusals()
    {
        QFETCH(QString, situation);
        QFETCH(QString, reason);
        LogCapture logs;
        Fixture f;
        f.socket.setStandingAnswer(pomoReply(77));
        // Every situation but one needs a finished set-up; "noViewModel" is refused because
        // setup() has not run.
        MenubarController &controller = situation == "noViewModel" ? f.make() : f.makeAndSetUp();
        // A row that could be adopted: begun a minute ago, with ten minutes to go. Each situation
        // then changes one thing, so the reason in the log can only come from that change.
        PresenceState row = ownRow("88", f.wallNow().addSecs(-60), f.wallNow().addSecs(600));
        if (situation == "signingOut")
            f.signingOut = true;
        if (situation == "timerRunning")
            awaitBlocking(controller.startTimer(1500, std::nullopt));
        if (situation == "pomoOpen")
            awaitBlocking(f.pomoManager->startPomo(25, std::nullopt));
        if (situation == "noEnd")
            row.pomoEndsAt.reset();
        if (situation == "stoppedHere") {
            // The standing answer names the pomo 77, so starting and stopping makes 77 a pomo that
            // was ended here. A presence row that still carries this id is out of date and must
            // not bring the pomo back.
            awaitBlocking(controller.startTimer(1500, std::nullopt));
            awaitBlocking(controller.stopTimer());
            row.pomoId = QStringLiteral("77");
        }
        if (situation == "past")
            row.pomoEndsAt = f.wallNow().addSecs(-1);
        const bool wasRunning = controller.isTimerRunning();
        // Drops what the preparation of the situation logged, so that the adoption's own line is
        // the only one compared.
        logs.clear();
        controller.adoptHostedPomo(row);
        QCOMPARE(logs.texts(QStringLiteral("menubar"), Logger::LogLevel::Info),
                 QStringList{QStringLiteral("Own pomo not taken up: ") + reason});
        QCOMPARE(controller.isTimerRunning(), wasRunning);
    }

    void adoptionTakesTheRowsTimes_data()
    {
        QTest::addColumn<bool>("withStart");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("objective");
        // With a start the length is end minus start, 10:00 to 10:30, or 1800 s. The line break in
        // the label is removed without a space in its place, hence "Fixthe bug".
        QTest::newRow("started at ten") << true << "Fix\nthe bug" << 1800.0 << "Fixthe bug";
        // Without a start the length can only be what is left at adoption, 300 s from 10:25. The
        // label of 250 characters is cut to 200.
        QTest::newRow("no start") << false << QString(250, QLatin1Char('x')) << 300.0 << QString(200, QLatin1Char('x'));
    }
    void adoptionTakesTheRowsTimes()
    {
        QFETCH(bool, withStart);
        QFETCH(QString, label);
        QFETCH(double, duration);
        QFETCH(QString, objective);
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        // Taken up at 10:25 for a pomo from 10:00 to 10:30.
        const QDateTime ten = QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());
        controller.adoptHostedPomo(
            ownRow("88", withStart ? std::optional(ten) : std::nullopt, ten.addSecs(1800), label));
        QVERIFY(controller.isTimerRunning());
        QCOMPARE(controller.timerDuration(), duration);
        QCOMPARE(controller.pomoDisplay(), TimerDisplay::running(300, duration));
        MenubarViewModel &model = *controller.viewModel();
        QVERIFY(model.sessionState().isHost());
        QCOMPARE(model.sessionState().objective(), objective);
        QCOMPARE(model.timeRemaining(), 300.0);
        QCOMPARE(f.pomoManager->runningPomo()->serverId, QStringLiteral("88"));
        f.advance(1s);
        QCOMPARE(controller.pomoDisplay(), TimerDisplay::running(299, duration));
        QCOMPARE(f.clock.requestedDelays().back(), 1000ms);
    }

    void endHostedPomoDropsOnlyWhatTheServiceNoLongerHolds()
    {
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        const QDateTime end = f.wallNow().addSecs(600);
        controller.adoptHostedPomo(ownRow("88", std::nullopt, end));
        // The service still reports pomo 88, so the call changes nothing. The call with no row two
        // lines below is the one that ends it.
        controller.endHostedPomo(ownRow("88", std::nullopt, end));
        QVERIFY(controller.isTimerRunning());
        controller.endHostedPomo(std::nullopt);
        QVERIFY(!controller.isTimerRunning());
        QVERIFY(!f.pomoManager->currentPomo());
        QVERIFY(controller.viewModel()->sessionState().isIdle());
        QCOMPARE(controller.pomoDisplay(), TimerDisplay::stopped());
        // The pomo is dropped because the service no longer has it, so no end is sent back, and it
        // is not counted as a finished session either.
        QVERIFY(f.socket.pushes().isEmpty());
        QCOMPARE(f.statistics->todayStats().sessionCount, 0);

        // A start whose pomo the service has not named yet is not in its report either.
        awaitBlocking(controller.startTimer(1500, std::nullopt));
        QVERIFY(controller.isTimerRunning());
        // The socket has no scripted answer, so the start has gone through here without an id. A
        // report that lacks this pomo proves nothing about it, and the countdown has to go on.
        QCOMPARE(f.pomoManager->runningPomo()->serverId, std::nullopt);
        controller.endHostedPomo(std::nullopt);
        QVERIFY(controller.isTimerRunning());
    }

    // The service runs the own pomo out on its own clock and says it is gone, in the event
    // and again in a sync reply. At its end (or a little before, the service's clock ahead)
    // that is the pomo completing, once, whether the report or the tick here comes first;
    // well before, the pomo was ended on another device.
    void serviceReportsTheOwnPomoGone_data()
    {
        QTest::addColumn<bool>("startedHere");
        QTest::addColumn<qint64>("reportMs"); // from the end
        QTest::addColumn<bool>("completes");
        QTest::newRow("taken up, 20 ms after its end") << false << qint64(20) << true;
        QTest::newRow("taken up, a second before its end") << false << qint64(-1000) << true;
        // The grace before the end is 5 s and includes its bound: a report 5000 ms early completes
        // the pomo, one 5500 ms early ends it without completion.
        QTest::newRow("taken up, at the grace") << false << qint64(-5000) << true;
        QTest::newRow("taken up, past the grace") << false << qint64(-5500) << false;
        QTest::newRow("taken up, five minutes early") << false << qint64(-300'000) << false;
        // The end lies at 600.5 s and the tick that notices it at 601 s, so a report 1.5 s after
        // the end, at 602 s, finds the pomo already completed.
        QTest::newRow("taken up, after the tick here") << false << qint64(1500) << true;
        QTest::newRow("started here, a second before its end") << true << qint64(-1000) << true;
        QTest::newRow("started here, five minutes early") << true << qint64(-300'000) << false;
    }
    void serviceReportsTheOwnPomoGone()
    {
        QFETCH(bool, startedHere);
        QFETCH(qint64, reportMs);
        QFETCH(bool, completes);
        Fixture f;
        f.socket.setStandingAnswer(pomoReply(88));
        MenubarController &controller = f.makeAndSetUp();
        MenubarViewModel &model = *controller.viewModel();
        const QString objective = QStringLiteral("Write the report");
        std::chrono::milliseconds length = 600s;
        if (startedHere) {
            model.startOwnSession(objective);
            awaitBlocking(controller.startTimer(600, objective));
        } else {
            // Half a second past a tick of the countdown, so a report just after the end
            // comes before the tick that would end it here.
            length = 600'500ms;
            controller.adoptHostedPomo(ownRow("88", std::nullopt, f.wallNow().addMSecs(length.count()), objective));
        }
        QCOMPARE(f.pomoManager->runningPomo()->serverId, QStringLiteral("88"));
        // Clears the journal, so the cards counted at the end belong to this completion.
        f.take();
        f.advance(length + std::chrono::milliseconds(reportMs));
        // A report that comes before the end has to find the countdown running, or the row would
        // not test what it says. Rows past the end may find it either way.
        QVERIFY(controller.isTimerRunning() || reportMs > 0);
        controller.endHostedPomo(std::nullopt);
        f.advance(10s);
        // The second report, as in a sync reply. It must not complete the pomo again: the card,
        // the session count and the notification are all checked for exactly one below.
        controller.endHostedPomo(std::nullopt);
        f.advance(0ms);

        const int count = completes ? 1 : 0;
        QVERIFY(!controller.isTimerRunning());
        QVERIFY(!f.pomoManager->currentPomo());
        QCOMPARE(controller.pomoDisplay(), completes ? TimerDisplay::completed() : TimerDisplay::stopped());
        QCOMPARE(model.presentationState() == MenubarPresentationState::TimeUp, completes);
        QCOMPARE(controller.taskOutcome()->question().has_value(), completes);
        QCOMPARE(f.take().filter(QStringLiteral("card")).size(), count);
        QCOMPARE(f.statistics->todayStats().sessionCount, count);
        QCOMPARE(f.statistics->todayStats().totalFocusTime, completes ? controller.timerDuration() : 0.0);
        QCOMPARE(f.center->added.size(), count);
        // Only a pomo started here has its end told, as at the end of its countdown.
        QCOMPARE(f.socket.events().count(QStringLiteral("end_pomo")), startedHere && completes ? 1 : 0);
    }

    void friendFocusing()
    {
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        const qsizetype drawn = f.statusItem->applied.size();
        // Only "ana" counts: "bo" is offline despite a pomo with time left, and the pomo of "cy"
        // ended 5 s ago.
        controller.presenceDidUpdate(UserList{friendOf("ana", true, f.wallNow().addSecs(10)),
                                              friendOf("bo", false, f.wallNow().addSecs(100)),
                                              friendOf("cy", true, f.wallNow().addSecs(-5))},
                                     true);
        QVERIFY(controller.friendFocusing());
        QCOMPARE(f.lastApplied(), P::friendFocusing());
        // The next check is set one second past the earliest end, 10 s plus 1 s, so that the
        // friend's pomo is over for certain when it runs.
        QCOMPARE(f.clock.nextDelay(), std::optional<std::chrono::nanoseconds>(11s));
        f.advance(11s);
        QVERIFY(!controller.friendFocusing());
        QCOMPARE(f.lastApplied(), P::logo());
        // Two drawings in all, one when the friend's pomo appears and one when it is over, so
        // unchanged states are not redrawn.
        QCOMPARE(f.statusItem->applied.size(), drawn + 2);

        controller.presenceDidUpdate(UserList{friendOf("ana", true, f.wallNow().addSecs(60))}, true);
        QVERIFY(controller.friendFocusing());
        // The same friend and the same end; only the second argument differs. It turns the mark
        // off and, as the pending count below shows, cancels the check as well.
        controller.presenceDidUpdate(UserList{friendOf("ana", true, f.wallNow().addSecs(60))}, false);
        QVERIFY(!controller.friendFocusing());
        QCOMPARE(f.clock.pendingCount(), std::size_t(0));
    }

    void awayReportsRunOneAfterAnother()
    {
        Fixture f;
        AwaySocket away;
        MenubarController::Dependencies d = f.dependencies();
        d.getSocket = [&away]() -> PhoenixSocketProtocol * { return &away; };
        MenubarController controller(d);
        awaitBlocking(controller.setup());
        // Four changes lead to three reports: Active sends 0, Idle after Active sends nothing,
        // Away sends 1 and the return to Active sends 0 again.
        controller.activityStateDidChange(ActivityState::Active);
        controller.activityStateDidChange(ActivityState::Idle);
        controller.activityStateDidChange(ActivityState::Away);
        controller.activityStateDidChange(ActivityState::Active);
        QCoreApplication::sendPostedEvents();
        // Only the first report has begun. The later ones wait for its answer, so the service
        // cannot receive the states out of order.
        QCOMPARE(away.journal, QStringList{"begin 0"});
        for (int i = 0; i < 3; ++i) {
            // Gate i exists only once report i has begun, which in turn needs report i - 1 to have
            // ended. The rounds of posted events below let the next report start before the loop
            // asks for its gate.
            away.gates.at(i).complete();
            for (int round = 0; round < 4; ++round)
                QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(away.journal, (QStringList{"begin 0", "end 0", "begin 1", "end 1", "begin 0", "end 0"}));
        QCOMPARE(controller.activityState(), ActivityState::Active);
    }

    void panelAndClicks()
    {
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        controller.handleMenubarClick();
        QCOMPARE(f.take(), (QStringList{"place 700", "front", "monitor start"}));
        QVERIFY(controller.isPanelShown());
        // Opened by anything but the tray item, the pointer says nothing of where it is.
        controller.showPanel();
        QCOMPARE(f.take(), (QStringList{"place 700 elsewhere", "front", "monitor start"}));
        controller.repositionPanelIfNeeded();
        QCOMPARE(f.take(), QStringList{"reposition"});
        f.outsideClick();
        QCOMPARE(f.take(), (QStringList{"hide", "monitor stop"}));
        f.outsideClick(); // the panel is already hidden
        QVERIFY(f.take().isEmpty());

        // A tray click within the guard of such a hide is the one that hid it: it does nothing.
        f.clock.advance(kClickAfterHideGuard - 1ms);
        controller.handleMenubarClick();
        QVERIFY(f.take().isEmpty());
        // The guard covers one click. The clock has not moved since the swallowed click, and this
        // one opens the panel.
        controller.handleMenubarClick();
        QCOMPARE(f.take(), (QStringList{"place 700", "front", "monitor start"}));
        f.outsideClick();
        QCOMPARE(f.take(), (QStringList{"hide", "monitor stop"}));

        f.clock.advance(kClickAfterHideGuard);
        controller.handleMenubarClick();
        controller.handleMenubarClick();
        QCOMPARE(f.take(), (QStringList{"place 700", "front", "monitor start", "hide", "monitor stop"}));
        controller.showPanel();
        f.take();
        QMenu menu;
        // The panel is hidden and its watch stopped before the menu pops up, so the two are never
        // on screen together.
        controller.showStatusMenu(menu);
        QCOMPARE(f.take(), (QStringList{"hide", "monitor stop", "menu"}));
        QVERIFY(!controller.isPanelShown());
    }

    void trayClickRightAfterALostActivationHide_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QStringList>("afterClick");
        const QStringList shown{"place 700", "front", "monitor start"};
        QTest::newRow("same click") << 0 << QStringList();
        QTest::newRow("just inside the guard") << 299 << QStringList();
        QTest::newRow("a later click") << 300 << shown;
    }

    // A StatusNotifierItem host takes the activation (the panel hides) before it reports
    // the click that did it; that click must not show the panel again.
    void trayClickRightAfterALostActivationHide()
    {
        QFETCH(int, delayMs);
        QFETCH(QStringList, afterClick);
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        controller.handleMenubarClick();
        f.outsideClick();
        f.take();
        f.clock.advance(std::chrono::milliseconds(delayMs));
        controller.handleMenubarClick();
        QCOMPARE(f.take(), afterClick);
        // Only that one click is swallowed.
        controller.handleMenubarClick();
        // If the first click was swallowed, this second one shows the panel; if the first one
        // opened it, the second closes it again.
        QCOMPARE(controller.isPanelShown(), afterClick.isEmpty());
    }

    void showPanelRefreshesAFollowedTimerThatEnded()
    {
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        MenubarViewModel &model = *controller.viewModel();
        // Sets a followed pomo whose end passed 3 s ago. Opening the panel refreshes it, and the
        // remaining time stops at 0 and does not become -3.
        model.setSessionState(
            SessionState::Follower{QStringLiteral("Ana"), QStringLiteral("Read"), f.wallNow().addSecs(-3), 1500, {}});
        controller.showPanel();
        QCOMPARE(model.isTimerRunning(), true);
        QCOMPARE(model.timeRemaining(), 0.0);
        QCOMPARE(model.timerDuration(), 1500.0);
    }

    void quitAsksOnlyDuringASession()
    {
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        controller.requestQuit();
        QCOMPARE(f.terminations, 1);
        // A break does not make quitting ask, only a session with a pomo does, so the count of
        // terminations rises without an "ask" in the journal.
        controller.viewModel()->setSessionState(SessionState::OnBreak{f.wallNow().addSecs(60), 60, std::nullopt, {}});
        controller.requestQuit();
        QCOMPARE(f.terminations, 2);
        QVERIFY(!f.take().contains("ask"));

        awaitBlocking(controller.startTimer(1500, std::nullopt));
        controller.showPanel();
        f.take();
        f.quitAnswers = {false, true};
        controller.requestQuit();
        // The panel is hidden before the question appears, so it does not lie open beside it.
        QCOMPARE(f.take(), (QStringList{"hide", "monitor stop", "ask"}));
        QCOMPARE(f.terminations, 2);
        QVERIFY(controller.isTimerRunning());
        controller.requestQuit();
        QCOMPARE(f.terminations, 3);

        Fixture early;
        early.make().requestQuit(); // no view model yet: no question
        QCOMPARE(early.terminations, 1);
    }

    // The question waits in an event loop of its own, where the tray menu's Quit still
    // arrives: the question already open answers that request too.
    void quitAskedAgainWhileAskingAsksOnce()
    {
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        awaitBlocking(controller.startTimer(1500, std::nullopt));
        bool again = false;
        f.whileAsking = [&] {
            // exchange() lets this run once: the first question asks to quit again from inside
            // itself, and later questions do not. The nested request must neither ask nor use an
            // answer, which leaves the second answer for the call below.
            if (!std::exchange(again, true))
                controller.requestQuit();
        };
        f.take();
        f.quitAnswers = {false, true};
        controller.requestQuit();
        QCOMPARE(f.take().count(QStringLiteral("ask")), 1);
        QCOMPARE(f.terminations, 0);
        controller.requestQuit();
        QCOMPARE(f.take().count(QStringLiteral("ask")), 1);
        QCOMPARE(f.terminations, 1);
    }

    // What the question speaks of ends while it waits: it closes as Cancel would, and the
    // application goes on; a pomo still running keeps it waiting.
    void aQuitQuestionWhoseSessionEndedIsWithdrawn_data()
    {
        using Step = std::function<void(Fixture &, MenubarController &)>;
        // Two steps per row: `session` sets up what the question is about before it is asked, and
        // `whileAsking` changes it while the question is open.
        QTest::addColumn<Step>("session");
        QTest::addColumn<Step>("whileAsking");
        QTest::addColumn<bool>("withdrawn");
        const Step ownPomo = [](Fixture &, MenubarController &controller) {
            controller.viewModel()->startOwnSession(QStringLiteral("Plan"));
            awaitBlocking(controller.startTimer(600, QStringLiteral("Plan")));
        };
        const Step following = [](Fixture &f, MenubarController &controller) {
            controller.viewModel()->setSessionState(SessionState::Follower{
                QStringLiteral("Ana"), QStringLiteral("Read"), f.wallNow().addSecs(600), 1500, {}});
        };
        QTest::newRow("own pomo runs out")
            << ownPomo << Step([](Fixture &f, MenubarController &) { f.advance(600s); }) << true;
        // The counter-example: after 60 s of 600 s the pomo still runs, so the question has to
        // stay and take its scripted answer.
        QTest::newRow("own pomo ticks on")
            << ownPomo << Step([](Fixture &f, MenubarController &) { f.advance(60s); }) << false;
        QTest::newRow("signed out") << ownPomo << Step([](Fixture &, MenubarController &controller) {
            controller.markUserDataForErasure();
        }) << true;
        QTest::newRow("followed session ends elsewhere")
            << following << Step([](Fixture &, MenubarController &controller) {
                   controller.viewModel()->setSessionState(SessionState::Idle{});
               })
            << true;
    }
    void aQuitQuestionWhoseSessionEndedIsWithdrawn()
    {
        using Step = std::function<void(Fixture &, MenubarController &)>;
        QFETCH(Step, session);
        QFETCH(Step, whileAsking);
        QFETCH(bool, withdrawn);
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        session(f, controller);
        f.whileAsking = [&] { whileAsking(f, controller); };
        f.quitAnswers = {false};
        f.take();
        controller.requestQuit();
        const QStringList asked = f.take();
        QCOMPARE(asked.contains(QStringLiteral("withdrawn: Cancel")), withdrawn);
        // The scripted answer is used exactly when the question was not withdrawn; either way it
        // means staying, so terminations stays at 0.
        QCOMPARE(f.quitAnswers.isEmpty(), !withdrawn);
        QCOMPARE(f.terminations, 0);
        // Asked again later, the question is asked anew.
        if (QuitConfirmation::isRequired(*controller.viewModel())) {
            f.whileAsking = {};
            f.quitAnswers = {true};
            controller.requestQuit();
            QCOMPARE(f.take().count(QStringLiteral("ask")), 1);
            QCOMPARE(f.terminations, 1);
        }
    }

    // While the quit question waits in its own event loop, the tray item and every other
    // opening of the dropdown bring the question forward, restored, instead.
    void theDropdownDoesNotOpenUnderAWaitingQuestion()
    {
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        awaitBlocking(controller.startTimer(1500, std::nullopt));
        bool minimised = false;
        bool restored = false;
        QStringList opened;
        // Replaces the scripted question with the real one, which runs an event loop of its own; a
        // minimised window cannot be tried without it.
        f.askQuit = [&](QMessageBox &alert) {
            // Queued before the question opens and run by the question's own loop. With the alert
            // as context object, the callback is dropped if the alert is destroyed first.
            QTimer::singleShot(0, &alert, [&] {
                minimised = QTest::qWaitFor([&] { return alert.isVisible(); }, int(kWaitLimit.count()));
                alert.showMinimized();
                // Stays true only if the alert was first seen visible and then minimised. Without
                // this, finding it restored later would prove nothing.
                minimised = minimised && QTest::qWaitFor([&] { return alert.isMinimized(); }, int(kWaitLimit.count()));
                // Discards what was journaled up to here, so `opened` holds only what the two
                // attempts to open the panel caused.
                f.take();
                controller.showPanelFromTrayClick();
                controller.showPanel();
                opened = f.take();
                restored = alert.isVisible() && !alert.isMinimized();
                alert.reject();
            });
            // A question that never closes ends the test, not the run.
            QTimer::singleShot(kWaitLimit, &alert, [&alert] { alert.done(-1); });
            Question::ask(alert);
        };
        controller.requestQuit();
        QVERIFY(minimised);
        QCOMPARE(opened, QStringList());
        QVERIFY(restored);
        QVERIFY(!f.panel || !f.panel->isVisible());
        QCOMPARE(f.terminations, 0);

        // Answered, the tray item opens the dropdown again.
        controller.showPanelFromTrayClick();
        QVERIFY(f.panel && f.panel->isVisible());
    }

    void quitAlertTexts()
    {
        const std::unique_ptr<QMessageBox> alert = QuitConfirmation::makeAlert();
        QCOMPARE(alert->text(), QStringLiteral("Quit Wendelbrook?"));
        QCOMPARE(alert->informativeText(), QStringLiteral("Your pomo keeps running until it ends."));
        const QList<QAbstractButton *> buttons = alert->buttons();
        QStringList labels;
        for (QAbstractButton *button : buttons)
            labels.append(button->text());
        // Looks for the labels without regard to position, since the order of buttons in a message
        // box depends on the platform.
        QVERIFY(labels.contains("Quit") && labels.contains("Cancel"));
        QCOMPARE(alert->defaultButton()->text(), QStringLiteral("Quit"));
    }

    void signOutStopsTheTimerAndErasesAfterTheLastCompletion()
    {
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        MenubarViewModel &model = *controller.viewModel();
        model.recentObjectives()->add(QStringLiteral("Secret"), 1500, true);

        // A completion whose notification is still out when the erase is asked for.
        f.center->gated = true;
        model.startOwnSession(QStringLiteral("Plan"));
        awaitBlocking(controller.startTimer(60, QStringLiteral("Plan")));
        f.advance(60s);
        QVERIFY(!controller.isTimerRunning());
        // The countdown is over, but the completion is still suspended in FakeCenter::add(),
        // waiting for the gate.
        QVERIFY(controller.completion().isRunning());

        controller.markUserDataForErasure();
        // Marking is immediate: the card closes, the recent objectives are emptied and a pending
        // flag is stored in the defaults, while the erase of the statistics comes later in
        // eraseUserData().
        QVERIFY(f.take().contains("card close"));
        QVERIFY(model.recentObjectives()->list().isEmpty());
        QCOMPARE(model.completedDuration(), 0.0);
        QVERIFY(f.defaults->boolValue(QString::fromLatin1(StatisticsManager::kErasePendingKey)));

        awaitBlocking(controller.endActivity());
        // The erase has to wait for the running completion. If it went first, the end of that
        // completion could still write data of the account that is being erased.
        const auto erase = TaskProbe<>::start(controller.eraseUserData());
        f.advance(0ms);
        QVERIFY(!erase.isDone());
        // The record of the finished pomo is there, waiting for the erase.
        QVERIFY(f.center->added.isEmpty());
        f.center->gate.complete();
        f.advance(0ms);
        QVERIFY(erase.succeeded());
        QCOMPARE(f.center->added.size(), 1);
        // The pomo finished before the erase is gone as well, and the pending flag is cleared only
        // now that the work is done.
        QCOMPARE(f.statistics->todayStats().sessionCount, 0);
        QVERIFY(!f.defaults->boolValue(QString::fromLatin1(StatisticsManager::kErasePendingKey)));
        QCOMPARE(model.breakCycle().completedPomos, 0);
        QVERIFY(model.sessionState().isIdle());
    }

    // The break and away events as the realtime service receives them.
    // The socket drives the view model from set-up on, and a pod's ready check falls back to
    // the notification naming the pod's host.
    void setupRegistersTheViewModelAndItsReadyCheck()
    {
        AccountServicesFixture account;
        PhoenixSocket *client = account.connections->phoenixClient();
        QVERIFY(client);
        // The fixture's connection may have observers of its own, so the test checks for one more
        // and not for a fixed count.
        const std::size_t observersBefore = client->sessionObserverCount();
        Fixture f;
        MenubarController::Dependencies d = f.dependencies();
        d.realtimeClient = [client] { return client; };
        PodReadyCheck::Notify notify;
        // Keeps the closure that the controller offers for notifying, so the test can call it as a
        // ready check would.
        d.makeReadyCheck = [&notify](PodReadyCheck::Notify given) {
            notify = std::move(given);
            return std::make_unique<PodReadyCheck>(nullptr, nullptr);
        };
        MenubarController controller(d);
        awaitBlocking(controller.setup());
        QCOMPARE(client->sessionObserverCount(), observersBefore + 1);
        QVERIFY(controller.viewModel()->readyCheck());

        // No timer is started in this test, so permission has to be requested explicitly before
        // the notification can be expected.
        awaitBlocking(f.notifications->requestAuthorization());
        QVERIFY(notify);
        notify(QStringLiteral("Ada"));
        QTRY_COMPARE(f.center->added.size(), 1);
        const NotificationRequest &posted = f.center->added.first();
        QVERIFY((posted.title + posted.body).contains(QStringLiteral("Ada")));
    }

    // Without a ready check of the caller's own, the check shows the factories' card, and
    // falls back to the notification where that card finds no screen.
    void thePictureInPictureIsMadeOnceWithTheOwnTimersRemainingTime()
    {
        Fixture f;
        MenubarController::Dependencies d = f.dependencies();
        std::function<std::optional<QString>()> remaining;
        int made = 0;
        d.factories.pipPresenter = [&](std::function<std::optional<QString>()> given) {
            ++made;
            remaining = std::move(given);
            // A null presenter is enough here: the test is about the closure handed to the
            // factory, not about a window.
            return std::unique_ptr<PiPPresenter>();
        };
        auto controller = std::make_unique<MenubarController>(d);
        awaitBlocking(controller->setup());
        QCOMPARE(made, 1);
        // Idle: nothing to count down.
        QCOMPARE(remaining(), std::optional<QString>());

        const auto start = TaskProbe<>::start(controller->startTimer(725, QStringLiteral("Plan")));
        f.advance(0ms);
        QVERIFY(start.succeeded());
        // 725 s is 12 minutes and 5 seconds, and the seconds are padded to two digits.
        QCOMPARE(remaining(), std::optional<QString>(QStringLiteral("12:05")));

        // The closure outlives the view model it reads.
        controller.reset();
        QCOMPARE(remaining(), std::optional<QString>());
    }

    void defaultReadyCheckShowsTheFactoriesCard()
    {
        struct Presenter : PodReadyPresenting {
            // Reports false because hasScreen stays false, which is how a presenter says that it
            // could not show the card. The check then has to fall back to the notification.
            bool show(PodReadyCheck &) override
            {
                ++shows;
                return hasScreen;
            }
            void close() override { }
            bool hasScreen = false;
            int shows = 0;
        };
        auto presenter = std::make_shared<Presenter>();
        Fixture f;
        MenubarController::Dependencies d = f.dependencies();
        d.factories.podReadyPresenter = [presenter] { return presenter; };
        MenubarController controller(d);
        awaitBlocking(controller.setup());
        awaitBlocking(f.notifications->requestAuthorization());
        PodReadyCheck *check = controller.viewModel()->readyCheck();
        QVERIFY(check);
        // The break is dated by the real clock and not by the fixture's start, and the results are
        // awaited with QTRY on the real event loop.
        check->update(
            PodBreak{QStringLiteral("h1"), QStringLiteral("Ada"), QDateTime::currentDateTimeUtc().addSecs(20), {}});
        QTRY_COMPARE(presenter->shows, 1);
        QTRY_COMPARE(f.center->added.size(), 1);
        QVERIFY(f.center->added.first().body.contains(QStringLiteral("Ada"))
                || f.center->added.first().title.contains(QStringLiteral("Ada")));
    }

    void breakAndAwayReachTheService()
    {
        using Reply = PhoenixTestServer::Reply;
        const QString lobby = QStringLiteral("lobby:general");
        AccountServicesFixture account;
        // The test server's replies, including the one to joining the lobby, have to be in place
        // before connect() below.
        account.realtime.setReply(QStringLiteral("phx_join"), Reply::ok({{"user_id", 42}}), lobby);
        for (const char *event : {"start_break", "end_break", "set_away"})
            account.realtime.setReply(QString::fromLatin1(event), Reply::ok(), lobby);
        awaitBlocking(account.connections->connect(QStringLiteral("token")));
        PhoenixSocketProtocol *socket = &account.connections->phoenixSocket();

        Fixture f;
        MenubarController::Dependencies d = f.dependencies();
        d.getSocket = [socket] { return socket; };
        d.viewModel.socketProvider = [socket] { return socket; };
        MenubarController controller(d);
        awaitBlocking(controller.setup());
        MenubarViewModel &model = *controller.viewModel();
        // A length that is not whole, to check the conversion: 299.6 s has to reach the service as
        // the integer 300.
        f.preferences->setShortBreakDuration(299.6);
        // A break can be taken only once it has been offered, and the completion of a pomo is what
        // offers it.
        model.pomoDidComplete(true, QStringLiteral("Plan"));
        model.takeOfferedBreak();
        const auto start = account.realtime.waitForFrame(QStringLiteral("start_break"));
        QVERIFY(start);
        QCOMPARE(start->topic, lobby);
        QVERIFY(start->payload.at("duration_seconds").is_number_integer());
        QCOMPARE(start->payload.at("duration_seconds").get<int>(), 300);
        model.endBreak();
        const auto end = account.realtime.waitForFrame(QStringLiteral("end_break"));
        QVERIFY(end);
        QVERIFY(end->payload.empty());

        controller.activityStateDidChange(ActivityState::Away);
        const auto away = account.realtime.waitForFrame(QStringLiteral("set_away"));
        QVERIFY(away);
        QCOMPARE(away->payload.at("away").get<bool>(), true);
        controller.activityStateDidChange(ActivityState::Idle);
        controller.activityStateDidChange(ActivityState::Active);
        const auto back = account.realtime.waitForFrame(QStringLiteral("set_away"));
        QVERIFY(back);
        QCOMPARE(back->payload.at("away").get<bool>(), false);
    }

    // Going to sleep: logind waits while the away state goes out, and the input that sent
    // the machine to sleep does not bring the user back before the wake.
    void awayAtSleepGoesOutBeforeTheMachineSleeps()
    {
        PrivateSessionBus bus;
        if (!bus.isRunning())
            QSKIP(qPrintable(bus.skipReason()));
        FakeLogind logind;
        QVERIFY(logind.publish(bus, QStringLiteral("logind")));
        Fixture f;
        auto sleepWake =
            std::make_shared<LogindSleepWakeSource>(bus.connect(QStringLiteral("client")), true, f.clock.scheduler());
        auto idle = std::make_shared<FakeIdleTimeSource>(f.clock.nowFunction());
        AwaySocket away;
        MenubarController::Dependencies d = f.dependencies();
        d.getSocket = [&away]() -> PhoenixSocketProtocol * { return &away; };
        // Builds a real activity monitor over a controllable idle source and the logind source,
        // ticking on the virtual clock. Both are shared pointers, so the test can go on driving
        // them after the monitor has been made.
        d.makeActivityMonitor = [&f, sleepWake, idle] {
            return std::make_unique<ActivityMonitor>(
                ActivityMonitor::Dependencies{{idle}, sleepWake, f.clock.repeatingScheduler(), f.clock.nowFunction()});
        };
        MenubarController controller(d);
        awaitBlocking(controller.setup());
        awaitBlocking(controller.beginActivity());
        // The delay lock is obtained over the bus, so it has to be waited for. Announcing the
        // sleep before it is held would leave nothing to delay the machine.
        QVERIFY(waitUntil([&] { return sleepWake->holdsDelayLock(); }));

        logind.prepareForSleep(true);
        QVERIFY(waitUntil([&] { return away.journal == QStringList{"begin 1"}; }));
        // The report has begun but is unanswered, and the lock must stay held until the answer
        // comes.
        QCOMPARE(logind.heldLocks(), 1);
        // Two firings, within the limit of the delay.
        for (int second = 0; second < 2; ++second) {
            // Input during each of the two seconds, while the monitor keeps firing. Before the
            // wake it must not count as a return, so the journal stays at its single line and the
            // state at Away.
            idle->input();
            f.advance(1s);
        }
        QCOMPARE(away.journal, QStringList{"begin 1"});
        QCOMPARE(controller.activityState(), ActivityState::Away);
        QCOMPARE(logind.heldLocks(), 1);

        // The service answered: the machine may sleep.
        away.gates.at(0).complete();
        // The lock is released only after the report has ended, which is what gives the message
        // time to leave before the machine sleeps.
        QVERIFY(waitUntil([&] { return logind.heldLocks() == 0; }));
        QCOMPARE(away.journal, (QStringList{"begin 1", "end 1"}));

        // The wake lifts the hold on the state, so the user counts as active again and a second
        // report, "begin 0", goes out.
        logind.prepareForSleep(false);
        QVERIFY(waitUntil([&] { return away.journal.size() == 3; }));
        QCOMPARE(away.journal.back(), QStringLiteral("begin 0"));
        QCOMPARE(controller.activityState(), ActivityState::Active);
        away.gates.at(1).complete();
        QVERIFY(waitUntil([&] { return away.journal.size() == 4; }));
        awaitBlocking(controller.endActivity());
    }

    // The activity monitor exists from set-up but runs only for a signed-in user.
    void activityMonitorRunsBetweenSignInAndSignOut()
    {
        Fixture f;
        auto sleepWake = std::make_shared<FakeSleepWakeSource>();
        MenubarController::Dependencies d = f.dependencies();
        d.makeActivityMonitor = [&f, sleepWake] {
            return std::make_unique<ActivityMonitor>(
                ActivityMonitor::Dependencies{{std::make_shared<FakeIdleTimeSource>(f.clock.nowFunction())},
                                              sleepWake,
                                              f.clock.scheduler(),
                                              f.clock.nowFunction()});
        };
        MenubarController controller(d);
        awaitBlocking(controller.setup());
        QVERIFY(controller.activityMonitor());
        // Set-up only builds the monitor; beginActivity() starts it and endActivity() stops it,
        // leaving the object in place.
        QVERIFY(!controller.activityMonitor()->isMonitoring());
        awaitBlocking(controller.beginActivity());
        QVERIFY(controller.activityMonitor()->isMonitoring());
        awaitBlocking(controller.endActivity());
        QVERIFY(!controller.activityMonitor()->isMonitoring());
    }

    void endActivityStopsARunningPomoWithItsEnd()
    {
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        MenubarViewModel &model = *controller.viewModel();
        model.startOwnSession(QStringLiteral("Plan"));
        awaitBlocking(controller.startTimer(1500, QStringLiteral("Plan")));
        awaitBlocking(controller.endActivity());
        QVERIFY(!controller.isTimerRunning());
        QVERIFY(!f.pomoManager->currentPomo());
        // Ending the activity stops the pomo the way stopTimer() does: the question about the task
        // is left open and the end is sent to the service.
        QVERIFY(controller.taskOutcome()->question());
        QCOMPARE(f.socket.events(), (QStringList{"start_pomo", "end_pomo"}));
    }

    // The goodbyes to video peers must leave before the pomo's end and the erase, while the
    // account that made the links is still connected; a controller gone meanwhile stops.
    void endActivityLeavesVideoFirstAndWaitsForIt()
    {
        Fixture f;
        QStringList seenAtVideo;
        bool videoSettled = false;
        auto d = f.dependencies();
        // Captures the test's locals by reference, which works because they are declared before
        // the controller and outlive the awaited call.
        d.endVideoParticipation = [&]() -> QCoro::Task<> {
            // Takes down what had been sent when the video part began: "start_pomo" alone, so the
            // end of the pomo comes later.
            seenAtVideo = f.socket.events();
            // A real suspension, so a controller that called this without waiting for it would be
            // caught with videoSettled still false.
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            videoSettled = true;
        };
        MenubarController controller(d);
        awaitBlocking(controller.setup());
        controller.viewModel()->startOwnSession(QStringLiteral("Plan"));
        awaitBlocking(controller.startTimer(1500, QStringLiteral("Plan")));
        awaitBlocking(controller.endActivity());
        QVERIFY(videoSettled);
        QCOMPARE(seenAtVideo, (QStringList{"start_pomo"}));
        QCOMPARE(f.socket.events(), (QStringList{"start_pomo", "end_pomo"}));
    }

    // Signing out in a friend's session or a pod leaves it first, while the connection is
    // still the account's: the sign-out goes on (to the revoke and the socket's close) only
    // once the service has answered the leave.
    void endActivityLeavesTheSessionTheUserIsIn_data()
    {
        QTest::addColumn<bool>("inPod");
        QTest::addColumn<bool>("onBreak");
        QTest::addColumn<QString>("leave");
        QTest::newRow("following a friend") << false << false << "leave_pomo";
        QTest::newRow("following in a pod") << true << false << "leave_pod";
        QTest::newRow("on the pod's break") << true << true << "leave_pod";
    }

    void endActivityLeavesTheSessionTheUserIsIn()
    {
        QFETCH(bool, inPod);
        QFETCH(bool, onBreak);
        QFETCH(QString, leave);
        Fixture f;
        MenubarController &controller = f.makeAndSetUp();
        MenubarViewModel &model = *controller.viewModel();
        // The break row comes from a lobby update that already has the user in the pod, so no join
        // is sent; the other two rows join through the scripted socket.
        if (onBreak)
            model.lobbyDidUpdate(podOnBreak(f));
        else
            joinHana(f, model, inPod);
        QVERIFY(onBreak ? model.sessionState().isPodBreak() : model.sessionState().isFollower());

        // From here on pushes stay unanswered, which holds the leave open and shows whether the
        // sign-out waits for it.
        f.socket.setStandingAnswer(std::nullopt);
        const auto signOut = TaskProbe<>::start(controller.endActivity());
        f.advance(0ms);
        QCOMPARE(f.socket.events().value(f.socket.events().size() - 1), leave);
        QVERIFY(!signOut.isDone());
        // Answers the latest push, the leave checked above, and only then may the sign-out finish.
        QVERIFY(f.socket.answer(f.socket.pushes().size() - 1, ScriptedPushSocket::Answer::ok()));
        f.advance(0ms);
        QVERIFY(signOut.succeeded());
        QVERIFY(model.sessionState().isIdle());
        // The leave goes out once, even though the session is reset to idle during the same
        // sign-out.
        QCOMPARE(f.socket.events().count(leave), 1);
    }
};

// The tests create QMenu and QMessageBox objects, which need a QApplication; this macro provides
// one when the test is built with Qt Widgets.
QTEST_MAIN(TestMenubarController)
#include "tst_MenubarController.moc"
