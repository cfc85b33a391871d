// Our buttons, links and pressable rows pressed as a screen reader or switch access presses
// them: the Press of Qt's AT-SPI bridge, on X with the bridge on as a desktop session turns
// it on (offscreen, Qt's controls keep no accessible state). Each does what a click on it
// does, once, and a disabled one nothing; in every view, each element offering a Press is
// one whose Press does something. The application's questions in message boxes are
// answered the same way.

#include "Services/InMemoryOutboxStorage.h"
#include "Services/PresencePrivacyModel.h"
#include "Services/SessionOutbox.h"
#include "Services/TaskOutcomePrompt.h"
#include "UI/Menubar/Components/ContactsListContent.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoPanel.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoPanelPresenter.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoView.h"
#include "UI/Menubar/Panel/DropdownRootContent.h"
#include "UI/Menubar/ViewModel/PodReadyCheck.h"
#include "UI/Menubar/ViewModel/QuitConfirmation.h"
#include "UI/PiP/PiPPanel.h"
#include "UI/PiP/PiPPresenter.h"
#include "UI/PiP/PiPViewContent.h"
#include "UI/PodReady/PodReadyPanel.h"
#include "UI/PodReady/PodReadyPanelPresenter.h"
#include "UI/PreferencesWindow.h"
#include "UI/Views/UpdatesPreferencesContent.h"
#include "UI/WebShell/Views/WebShellModel.h"
#include "UI/WebShell/Views/WebShellStatusContent.h"
#include "UI/Welcome/WelcomePreference.h"
#include "UI/Welcome/WelcomeWindowController.h"
#include "UI/Windows/Question.h"
#include "Updates/UpdateChecking.h"
#include "Updates/UpdateRequired.h"

#include "support/AccessibleTree.h"
#include "support/AccountFixture.h"
#include "support/FakeIdleTimeSource.h"
#include "support/MenubarViewModelFixture.h"
#include "support/QmlScene.h"
#include "support/QuickItems.h"
#include "support/VideoSessionFixture.h"
#include "support/WaitUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPointer>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQuick/private/qquickaccessibleattached_p.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Passed both to actionNames().contains() and to doAction(), so the action a test looks for is the
// one it then performs.
const QString kPress = QAccessibleActionInterface::pressAction();

// Needs an enum known to the meta-object system, as Q_ENUM makes it. PiPPresenter::Mode::Collapsed
// gives "Collapsed", the word the rows expect. A value without a key gives an empty string, as
// valueToKey() then returns null.
template <typename Enum>
QString keyOf(Enum value)
{
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(int(value)));
}

// One of our views as the application shows it, over real models.
class Shown {
public:
    // The tests hold each view through a std::unique_ptr<Shown>, so the derived destructors, some
    // of which must release work still waiting, run only because this one is virtual.
    virtual ~Shown() = default;
    virtual QQuickItem *root() const = 0;
    // What has reached the models and the stand-ins behind them: the state they are in and
    // what they were asked, in order.
    virtual QStringList heard() const = 0;

    // The control of that name that shows ("outer/inner": the one named inner within it);
    // null when none does.
    QQuickItem *control(const QString &path) const
    {
        // Each part of the path narrows the search. For "pipShrinkButton/pipRoundButtonControl"
        // the first turn finds the shrink button under the root and the second the control inside
        // it. When several items of a name show, the first one is taken.
        QQuickItem *found = root();
        for (const QString &name : path.split(u'/')) {
            const QList<QQuickItem *> shown = QuickItems::shown(found, name);
            found = shown.isEmpty() ? nullptr : shown.first();
        }
        return found;
    }
    // Lets what the press queued run.
    virtual void settle() { QCoreApplication::processEvents(); }
};

// The dropdown over its view model pushing on a scripted socket, in one of its states.
class Dropdown : public Shown {
public:
    // Builds the view first and then drives the model into the wanted state, so the view changes
    // as it would in use. "idle" has no branch below: any text not matched there leaves the
    // dropdown as the fixture starts it.
    explicit Dropdown(const QString &state)
    {
        // Waits for the store to finish, so the content below is built over an account that
        // already has its token.
        awaitBlocking(account.keychain->store(QStringLiteral("token-1")));
        DropdownRootContent::Dependencies dependencies;
        dependencies.oauthManager = account.manager.get();
        // These three stand in for what the application would do and only write down that they
        // were asked. A press on the quit question's button therefore shows up as "quit" in
        // heard() while the test process goes on.
        dependencies.onSettingsTapped = [this] { asked << QStringLiteral("settings"); };
        dependencies.onUpdateTapped = [this] { asked << QStringLiteral("update"); };
        dependencies.terminate = [this] { asked << QStringLiteral("quit"); };
        // The scene receives a bare pointer to this content, so the content has to exist before
        // the scene is made and outlive it.
        content = std::make_unique<DropdownRootContent>(model.vm(), dependencies);
        scene = std::make_unique<QmlScene>(
            QStringLiteral("MenubarDropdownView.qml"),
            QVariantMap{{QStringLiteral("content"), QVariant::fromValue<QObject *>(content.get())}});
        MenubarViewModel &vm = model.vm();
        if (state == QLatin1String("a friend to join")) {
            // The friends list counts down on the system's clock.
            const QDateTime now = QDateTime::currentDateTimeUtc();
            // Hana is described twice with the same times, once as a presence for the friends list
            // and once as a row of the lobby. Both use the one `now` taken above, so the two
            // accounts of her session agree: begun 600 seconds ago, 900 left, 1500 in all.
            User hana{QStringLiteral("7"), QStringLiteral("Hana"), PresenceState{}};
            hana.presence.pomoId = QStringLiteral("root-7");
            hana.presence.masterUserId = QStringLiteral("7");
            hana.presence.pomoStartedAt = now.addSecs(-600);
            hana.presence.pomoEndsAt = now.addSecs(900);
            // The lobby holds Hana in the session "root-7" and the user "me" with no session,
            // which leaves "me" free to join hers.
            vm.lobbyDidUpdate(MenubarViewModelFixture::lobby(
                {MenubarViewModelFixture::user(
                     QStringLiteral("7"), QStringLiteral("Hana"),
                     MenubarViewModelFixture::pomoRow(QStringLiteral("root-7"), now.addSecs(-600), now.addSecs(900))),
                 MenubarViewModelFixture::user(QStringLiteral("me"), QStringLiteral("Me"))}));
            // The friends model is reached through the loaded view, by the section's `content`
            // property, so this can only come after the scene has been made.
            QQuickItem *section = QuickItems::find(scene->item, QStringLiteral("contactsListSection"));
            auto *friends = qobject_cast<ContactsListContent *>(section->property("content").value<QObject *>());
            friends->friends()->presenceDidUpdate(UserList{hana}, true);
        } else if (state == QLatin1String("menu")) {
            vm.showMenu();
        } else if (state == QLatin1String("quit question")) {
            // The question is opened by a click on the menu's row, not by a call on the model, and
            // with a hosted session already set.
            vm.setSessionState(SessionState(SessionState::Host{QStringLiteral("Essay")}));
            vm.showMenu();
            // The menu's rows have to be in the scene before one of them can be clicked.
            QCoreApplication::processEvents();
            scene->click(QStringLiteral("menuRow3"));
        } else if (state == QLatin1String("joining")) {
            // Joining while the declaration shows is what disables its cancel button, which
            // aDisabledButtonIgnoresThePress() relies on.
            vm.showTaskDeclaration();
            vm.setIsJoining(true);
        }
        // Runs what the chosen state queued, so that control() searches the view as it ends up and
        // heard() does not change later on account of the setup.
        QCoreApplication::processEvents();
        scene->settle();
    }

    QQuickItem *root() const override { return scene->item; }
    QStringList heard() const override
    {
        QStringList state{QStringLiteral("screen ") + keyOf(model.model->presentationState())};
        if (const std::optional<JoinTarget> join = model.model->pendingJoin())
            state << QStringLiteral("joining ") + join->hostName;
        return state + asked + model.events();
    }

private:
    // Members are destroyed from the last to the first: the scene goes before the content it
    // shows, and the content before the account and the model it was built on. Keep this order
    // when adding one.
    MenubarViewModelFixture::Fixture model;
    AccountFixture account;
    QStringList asked;
    std::unique_ptr<DropdownRootContent> content;
    std::unique_ptr<QmlScene> scene;
};

// A camera that is on is reported as on even if a start is also under way, because that question
// is asked first.
QString cameraState(const VideoSession &session)
{
    return session.isCameraOn()      ? QStringLiteral("camera on")
        : session.isStartingCamera() ? QStringLiteral("camera starting")
                                     : QStringLiteral("camera off");
}

// Lets the start a view was shown with held go on before the session goes: a start left
// waiting is never freed.
void releaseStart(VideoSessionFixture &video)
{
    // holdStart must have been emplaced, as both users of this function do in their constructors.
    // drain() comes after complete(), so that what the completed start sets going is run as well.
    video.engine->holdStart->complete();
    video.drain();
}

// The video card of the dropdown, its video moved to another app.
class VideoCard : public Shown {
public:
    VideoCard()
    {
        video.offer();
        video.moveElsewhere(VideoElsewhere::Mac);
        video.failStart();
        // From here on a start waits. The press on "Use video here" therefore leaves the session
        // at "camera starting", a state the row can compare without racing the camera's coming on.
        video.engine->holdStart.emplace();
        scene.settle();
    }
    // The body of a destructor runs before the members are destroyed, so the session is still
    // whole while the held start finishes.
    ~VideoCard() override { releaseStart(video); }
    QQuickItem *root() const override { return scene.item; }
    QStringList heard() const override { return {cameraState(video.session)}; }
    // Moves the session's clock by no time at all, which is for work due at once; later timers
    // stay where they are.
    void settle() override { video.clock.advance(0ms); }

private:
    // Declared before the scene, which keeps a pointer to this session and so has to be destroyed
    // first.
    VideoSessionFixture video;
    QmlScene scene{QStringLiteral("VideoControlsCard.qml"),
                   {{QStringLiteral("video"), QVariant::fromValue<QObject *>(&video.session)}},
                   268};
};

// The picture-in-picture panel in a session with one friend's video, in one of its modes.
class VideoPanel : public Shown {
public:
    // "camera off" leaves out the camera and the friend's tile; the other modes have both.
    // "expanded" has no branch of its own: like "camera off" it stays in the mode the presenter
    // opens in and gets the pointer's hover instead.
    explicit VideoPanel(const QString &mode)
    {
        video.enter({QStringLiteral("2")});
        if (mode != QLatin1String("camera off")) {
            video.cameraOn();
            video.addTile(QStringLiteral("2"));
        }
        // Held only after cameraOn() above, so the modes that begin with the camera on really have
        // it on. In "camera off" the start asked for by the press is the one that waits, and the
        // row sees "camera starting".
        video.engine->holdStart.emplace();
        presenter.pipDidChange(true);
        if (mode == QLatin1String("collapsed"))
            presenter.set(PiPPresenter::Mode::Collapsed);
        else if (mode == QLatin1String("hidden"))
            presenter.set(PiPPresenter::Mode::Hidden);
        else
            static_cast<PiPPanel *>(presenter.panel())->content()->setHovering(true);
        // A failing QVERIFY in a constructor records the failure and returns from the constructor
        // alone; the test function then goes on to its own checks.
        QVERIFY(QTest::qWaitForWindowExposed(static_cast<PiPPanel *>(presenter.panel())));
        QCoreApplication::processEvents();
    }
    ~VideoPanel() override { releaseStart(video); }
    QQuickItem *root() const override { return static_cast<PiPPanel *>(presenter.panel())->rootItem(); }
    // The camera is reported with the mode in every row, so a press meant to change only the mode,
    // such as Shrink, fails its row if it also touches the camera.
    QStringList heard() const override { return {keyOf(presenter.mode()), cameraState(video.session)}; }
    void settle() override { video.clock.advance(0ms); }

private:
    // The presenter below is built on this session, so the session is declared first and destroyed
    // last.
    VideoSessionFixture video;
    PiPPresenter presenter{video.session, [] { return std::optional<QString>(QStringLiteral("12:05")); }};
};

// The pod's ready card, open for a break that ends in ten seconds.
class PodReadyCard : public Shown {
public:
    // Puts the card on one made-up screen of 800 by 800 and on virtual time, so neither its place
    // nor its countdown depends on the machine the test runs on.
    PodReadyCard()
    {
        PodReadyPanelPresenter::Environment environment;
        environment.screens = [] { return PodReadyPlacement::Screens{{QRect(0, 0, 800, 800)}, QRect(0, 0, 800, 800)}; };
        environment.userDefaults = &defaults;
        // The wall time and the repeating timer both come from the same virtual clock, so the time
        // left and the ticks that show it cannot drift apart.
        environment.now = wall.function();
        environment.repeating = clock.repeatingScheduler();
        presenter = std::make_shared<PodReadyPanelPresenter>(std::move(environment));
        // Set before the check is made, so the check meets an idle source that gives no answer
        // from the start.
        idle->answers = false;
        check = std::make_unique<PodReadyCheck>(
            presenter, idle, clock.scheduler(), wall.function(),
            [this]() -> PhoenixSocketProtocol * { return &socket; }, [](const QString &) {});
        // The ten seconds are counted on the virtual wall clock. settle() advances that by zero,
        // so the break does not run out however long a test really takes.
        check->update(PodBreak{QStringLiteral("h1"), QStringLiteral("Hana"), wall.now().addSecs(10), {}});
        // Within a constructor this call reaches the settle() of this class. It runs what the
        // update scheduled, before root() is asked for the panel.
        settle();
    }
    // The check goes first, while the presenter, socket and clock it uses still exist. Objects it
    // or the presenter left to deleteLater() are then deleted at once; otherwise they would wait
    // for an event loop and could outlive the members below.
    ~PodReadyCard() override
    {
        check.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QQuickItem *root() const override { return presenter->panel()->rootItem(); }
    // Lists the state of each "pod_ready" message in the order sent. One press on Ready gives just
    // "ready"; a second message would give two entries and fail the row.
    QStringList heard() const override { return socket.texts(QStringLiteral("pod_ready"), QStringLiteral("state")); }
    // The clock comes first: what falls due on it may post events, which the second call then
    // delivers.
    void settle() override
    {
        clock.advance(0ms);
        QCoreApplication::processEvents();
    }

private:
    // The order matters for construction too: the defaults take their path from this folder, and
    // the wall clock and the idle source are made from the clock. The check is declared last
    // because it uses nearly all of the others.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    VirtualClock clock;
    VirtualWallClock wall{clock};
    ScriptedPushSocket socket;
    std::shared_ptr<FakeIdleTimeSource> idle = std::make_shared<FakeIdleTimeSource>(clock.nowFunction());
    std::shared_ptr<PodReadyPanelPresenter> presenter;
    std::unique_ptr<PodReadyCheck> check;
};

// The "Session complete" card, asking about the task or only offering to be dismissed.
class SessionCompleteCard : public Shown {
public:
    // Without a question the prompt stays empty and the card offers only its dismiss button. With
    // one it asks about the task "Essay" and offers the answers. Both use a fixed area of the
    // screen, whatever the pointer's real place.
    explicit SessionCompleteCard(bool asks)
    {
        EndOfPomoPanelPresenter::Environment environment;
        environment.areaUnderPointer = [] { return QRect(0, 30, 800, 770); };
        environment.areaAt = [](QPoint) -> std::optional<QRect> { return QRect(0, 30, 800, 770); };
        presenter = std::make_unique<EndOfPomoPanelPresenter>(std::move(environment));
        // Asked before show(), so the card opens with the question already in the prompt.
        if (asks)
            prompt.ask(SessionOutboxPomoRef::server(QStringLiteral("p1")), QStringLiteral("Essay"), std::nullopt);
        EndOfPomoView view;
        view.prompt = &prompt;
        // Only Achieved is written as "done"; any other outcome reads "not done".
        view.onAnswer = [this](TaskOutcome outcome) {
            asked << (outcome == TaskOutcome::Achieved ? QStringLiteral("done") : QStringLiteral("not done"));
        };
        view.onDismiss = [this] { asked << QStringLiteral("dismissed"); };
        presenter->show(view);
        QVERIFY(QTest::qWaitForWindowExposed(presenter->panel()));
    }
    QQuickItem *root() const override { return presenter->panel()->rootItem(); }
    QStringList heard() const override { return asked; }

private:
    QStringList asked;
    // The outbox is given a null socket, so there is no connection for an answer to go out on, and
    // its storage is in memory, so nothing is left on disk.
    SessionOutbox outbox{std::make_shared<InMemoryOutboxStorage>(),
                         [] { return static_cast<PhoenixSocketProtocol *>(nullptr); }, 500, 60s};
    // This scheduler drops the function it is handed and returns a Cancel that does nothing.
    // Whatever the prompt puts off to later therefore does not happen, and the card changes only
    // by a press.
    TaskOutcomePrompt prompt{
        outbox, {}, [](std::chrono::milliseconds, std::function<void()>) { return Cancel([] {}); }};
    // Declared last so that it is destroyed first: the view it shows points at the prompt above.
    std::unique_ptr<EndOfPomoPanelPresenter> presenter;
};

// The welcome window, signed out, the tray item in reach.
class Welcome : public Shown {
public:
    Welcome()
    {
        // One press on the main button runs two of these, openPanel and then beginSignIn, and the
        // row expects both words in that order. iconReach is fixed, so the window does not depend
        // on whether the desktop really shows a tray.
        WelcomeWindowController::Actions actions;
        actions.iconReach = [] { return MenuBarIconReach::Reach::Reachable; };
        actions.openPanel = [this] { asked << QStringLiteral("open the dropdown"); };
        actions.beginSignIn = [this] { asked << QStringLiteral("sign in"); };
        controller =
            std::make_unique<WelcomeWindowController>(WelcomePreference(defaults), QImage(), std::move(actions));
        controller->show(false);
        QVERIFY(QTest::qWaitForWindowExposed(controller->window()));
    }
    QQuickItem *root() const override { return controller->window()->rootObject(); }
    QStringList heard() const override { return asked; }

private:
    QTemporaryDir folder;
    // The settings file lies in a new temporary folder, so each window starts with nothing stored
    // and the user's own settings stay untouched. The folder has to be declared before the
    // defaults that take their path from it.
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    QStringList asked;
    std::unique_ptr<WelcomeWindowController> controller;
};

// Counts the checks asked for instead of making them, so one press has to read as exactly one. It
// says that checking is possible, so the button is not held back for that reason.
class CountingChecker : public UpdateChecking {
public:
    int checks = 0;
    bool canCheckForUpdates() const override { return true; }
    void checkForUpdates() override { ++checks; }
    void getLatestVersion() override { }
};

// The preferences window, on one of its tabs.
class Preferences : public Shown {
public:
    // `tab` is a title as PreferencesWindow::tabTitles() spells it, such as "Updates". A title not
    // in that list gives the index -1, so a renamed tab must be renamed in the view names too.
    explicit Preferences(const QString &tab)
    {
        window.present();
        QVERIFY(QTest::qWaitForWindowExposed(window.window()));
        const int index = int(PreferencesWindow::tabTitles().indexOf(tab));
        QuickItems::find(root(), QStringLiteral("preferencesTabs"))->setProperty("currentIndex", index);
        // The change of tab has to take effect before the next lookup, since the updates page may
        // only be there once its tab is the current one.
        QCoreApplication::processEvents();
        // Hands the page the counting checker, so that a press on its button is counted. The page
        // need not exist while another tab is open, hence the test for null.
        if (QQuickItem *updates = QuickItems::find(root(), QStringLiteral("updatesPreferences")))
            qvariant_cast<UpdatesPreferencesContent *>(updates->property("content"))->setUpdater(&checker);
    }
    QQuickItem *root() const override { return window.window()->rootObject(); }
    QStringList heard() const override
    {
        // The tab is read back from the view, not remembered from the constructor, so a press on
        // another tab shows. From "General", pressing "tab.Updates" turns the list into "Updates",
        // "0 checks"; an index out of range would give an empty title.
        const int tab = QuickItems::find(root(), QStringLiteral("preferencesTabs"))->property("currentIndex").toInt();
        return {PreferencesWindow::tabTitles().value(tab), QStringLiteral("%1 checks").arg(checker.checks)};
    }

private:
    // Each of these is used by one declared after it, down to the window, which refers to the
    // preferences, the checker and the defaults and so is destroyed first.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    PreferencesManager preferences{defaults, nullptr};
    CountingChecker checker;
    PreferencesWindow window{preferences, checker, defaults};
};

// The web window's status over its page: slow to load, or failed.
class WebWindowStatus : public Shown {
public:
    // The scene is already built when this body runs, so the phase set here reaches a live view
    // and settle() lets it follow. Any text but "slow" gives the failed page.
    explicit WebWindowStatus(const QString &phase)
    {
        if (phase == QLatin1String("slow")) {
            model.setPhase(WebShellPhase::loading());
            // The model was made with a limit of 10s on this same clock. Advancing by just that
            // much after loading has begun makes the page count as slow, with no real waiting.
            clock.advance(10s);
        } else {
            model.setPhase(WebShellPhase::failed(WebShellFailure::Looped));
        }
        scene.settle();
    }
    QQuickItem *root() const override { return scene.item; }
    QStringList heard() const override { return asked; }

private:
    // A chain in which each uses the one before: the clock drives the model, the content points at
    // the model and the scene at the content. Destruction in reverse order keeps these pointers
    // valid.
    VirtualClock clock;
    WebShellModel model{10s, clock.scheduler()};
    QStringList asked;
    WebShellStatusContent content{&model, [this] { asked << QStringLiteral("retry"); },
                                  [this] { asked << QStringLiteral("sign out"); }};
    QmlScene scene{QStringLiteral("WebShell/WebShellStatusView.qml"),
                   {{QStringLiteral("content"), QVariant::fromValue<QObject *>(&content)}},
                   640};
};

using MakeShown = std::function<std::unique_ptr<Shown>()>;

// The views, in the states the rows below press them in.
MakeShown view(const QString &name)
{
    // The part after ": " is the state handed to the view's constructor: "dropdown: a friend to
    // join" gives "a friend to join", and "video card" gives an empty text. A factory is returned,
    // so nothing is built until the caller calls it.
    const QString state = name.section(QLatin1String(": "), 1);
    if (name.startsWith(QLatin1String("dropdown")))
        return [state] { return std::make_unique<Dropdown>(state); };
    if (name == QLatin1String("video card"))
        return [] { return std::make_unique<VideoCard>(); };
    if (name.startsWith(QLatin1String("video panel")))
        return [state] { return std::make_unique<VideoPanel>(state); };
    if (name == QLatin1String("pod ready card"))
        return [] { return std::make_unique<PodReadyCard>(); };
    // "asking" gives a card with a question; "done", or any other state, gives one that can only
    // be dismissed.
    if (name.startsWith(QLatin1String("session complete")))
        return [state] { return std::make_unique<SessionCompleteCard>(state == QLatin1String("asking")); };
    if (name == QLatin1String("welcome"))
        return [] { return std::make_unique<Welcome>(); };
    if (name.startsWith(QLatin1String("preferences")))
        return [state] { return std::make_unique<Preferences>(state); };
    if (name.startsWith(QLatin1String("web window")))
        return [state] { return std::make_unique<WebWindowStatus>(state); };
    // An unknown name gives an empty function, and calling that throws std::bad_function_call. A
    // new view needs its branch above before a row can name it.
    return {};
}

// The views searched for elements that offer a Press nothing answers. Add a new view or state here
// as well as in view(). Check its spelling: an unknown state of the dropdown, say, is quietly
// shown as idle, and the search then covers the same view twice.
const QStringList kViews{
    "dropdown: idle",          "dropdown: a friend to join",
    "dropdown: menu",          "dropdown: quit question",
    "dropdown: joining",       "video card",
    "video panel: camera off", "video panel: expanded",
    "video panel: collapsed",  "video panel: hidden",
    "pod ready card",          "session complete: asking",
    "session complete: done",  "welcome",
    "preferences: General",    "preferences: Updates",
    "web window: slow",        "web window: failed",
};

// Null when the object has no accessible interface or the interface offers no actions. It takes
// any QObject, so it serves both the Quick items and the buttons of message boxes. Qt keeps
// ownership of the interface; callers must not delete it, nor use it after the object is gone.
QAccessibleActionInterface *actionsOf(QObject *item)
{
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(item);
    return element ? element->actionInterface() : nullptr;
}

// Whether a view handles the item's Press itself (`Accessible.onPressAction`).
bool answersPressItself(QObject *item)
{
    // Looks only at the attached Accessible object, which lists the actions the view has handlers
    // for. An item without one leaves the list empty and the answer false.
    QStringList own;
    if (QQuickAccessibleAttached *attached = QQuickAccessibleAttached::attachedProperties(item))
        attached->availableActions(&own);
    return own.contains(kPress);
}

// The elements under `node` that a screen reader can press but whose Press nothing answers,
// as "role name (objectName)".
void unanswered(QAccessibleInterface *node, QStringList &found, int depth = 0)
{
    // An invisible element ends the search for everything below it too, as a screen reader is not
    // offered those. The depth limit ends the walk should the tree ever lead back into itself.
    if (!node || !node->isValid() || node->state().invisible || depth > 64)
        return;
    QAccessibleActionInterface *actions = node->actionInterface();
    QObject *item = node->object();
    // Qt Quick's buttons are passed over because their class answers a Press itself. The class is
    // private to Qt, so it is recognised by name. What remains, such as a plain item given a
    // button's role, needs a handler of its own or is reported.
    if (actions && actions->actionNames().contains(kPress) && item && !item->inherits("QQuickAbstractButton")
        && !answersPressItself(item)) {
        // The name and the objectName go in by a single arg() call, so a name that happens to
        // contain "%3" is not filled in itself.
        found << QStringLiteral("%1 %2 (%3)").arg(node->role()).arg(node->text(QAccessible::Name), item->objectName());
    }
    for (int index = 0; index < node->childCount(); ++index)
        unanswered(node->child(index), found, depth + 1);
}

// Compares the whole text, including any "&" that marks a shortcut key: a button labelled "&Quit"
// is not found as "Quit". Null when no button matches.
QAbstractButton *buttonNamed(const QMessageBox &box, const QString &text)
{
    for (QAbstractButton *button : box.buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// What the controls of the scene below did, in order.
class Heard : public QObject {
    Q_OBJECT

public:
    QStringList said;
    // Q_INVOKABLE lets the handlers in the scene below call it as root.heard.say(...).
    Q_INVOKABLE void say(const QString &what) { said << what; }

public slots:
    // Deletes the control that signalled, there and then, as a view's own code could.
    void takeAway()
    {
        said << QStringLiteral("taken away");
        // sender() is known only while a signal is calling this slot, so it has to be connected to
        // the control's signal, not called directly.
        delete sender();
    }
};

// Buttons that could answer one Press twice, or be gone before the Press is over.
const QByteArray kOnceScene = R"(
import QtQuick
import QtQuick.Controls
import Wendelbrook.Models

Column {
    id: root
    property QtObject theme
    required property QtObject heard
    property bool setting: false

    Button {
        objectName: "answersItself"
        text: objectName
        Accessible.name: text
        Accessible.onPressAction: root.heard.say("its own press")
        onClicked: root.heard.say("clicked")
    }
    Switch {
        objectName: "switch"
        text: objectName
        Accessible.name: text
        SwitchSetting.value: root.setting
        SwitchSetting.onRequested: on => { root.heard.say("asked " + on); root.setting = on }
    }
    CheckBox {
        objectName: "checkBox"
        text: objectName
        Accessible.name: text
        SwitchSetting.value: root.setting
        SwitchSetting.onRequested: on => { root.heard.say("asked " + on); root.setting = on }
    }
    Loader {
        id: loader
        sourceComponent: Button {
            objectName: "goneOnClick"
            text: objectName
            Accessible.name: text
            onClicked: { root.heard.say("clicked"); loader.active = false }
        }
    }
    Button {
        objectName: "goneOnPress"
        text: objectName
        Accessible.name: text
        onClicked: root.heard.say("clicked")
    }
}
)";

} // namespace

using MakeBox = std::function<std::unique_ptr<QMessageBox>()>;
// The factories travel through a column of test data, which needs the type known to QMetaType. The
// macro has to stand at global scope, which is why MakeBox lies outside the unnamed namespace.
Q_DECLARE_METATYPE(MakeBox)

class tst_AccessiblePressDesktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Checked first because the other tests rest on it: a failure in initTestCase() keeps Qt
        // Test from running them, so they cannot mislead with failures of their own.
        QVERIFY(AccessibleTree::bridgeIsOn());
        // Drawn without OpenGL: nothing here is about pixels, and under the sanitizers, which
        // unwind every allocation of this test in full, Mesa's shader compiler registering its
        // code with the unwinder deadlocks it.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // Has to come before the first scene is loaded; the scene above, for one, imports
        // Wendelbrook.Models.
        QmlTypes::registerAll();
        // The friends list reads the shared privacy model's errors; it must reach no socket.
        PresencePrivacyModel::shared().socketProvider = [] { return nullptr; };
    }

    // Each row names a view as view() knows it, a control as Shown::control() finds it, and the
    // complete list heard() must give after one press. Since the whole list is compared, a row
    // also fails on anything done in addition or twice.
    void aPressDoesWhatAClickDoes_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("dropdown: Start a session") << "dropdown: idle"
                                                   << "startSessionButton" << QStringList{"screen TaskDeclaration"};
        QTest::newRow("dropdown: Menu") << "dropdown: idle"
                                        << "menuButtonTarget" << QStringList{"screen Menu"};
        // "contactRow_7" ends in the id that Dropdown gives Hana; change the two together.
        QTest::newRow("dropdown: a friend's row")
            << "dropdown: a friend to join"
            << "contactRow_7" << QStringList{"screen TaskDeclaration", "joining Hana"};
        QTest::newRow("dropdown: Settings") << "dropdown: menu"
                                            << "menuRow2" << QStringList{"screen Menu", "settings"};
        QTest::newRow("dropdown: Done") << "dropdown: menu"
                                        << "doneButton" << QStringList{"screen Idle"};
        QTest::newRow("dropdown: Quit, asked") << "dropdown: quit question"
                                               << "quitConfirmButton" << QStringList{"screen Menu", "quit"};
        QTest::newRow("video card: Use video here") << "video card"
                                                    << "videoUseHereButton" << QStringList{"camera starting"};
        QTest::newRow("video panel: the camera's stand-in")
            << "video panel: camera off"
            << "pipCameraOff" << QStringList{"Expanded", "camera starting"};
        QTest::newRow("video panel: Shrink")
            << "video panel: expanded"
            << "pipShrinkButton/pipRoundButtonControl" << QStringList{"Collapsed", "camera on"};
        QTest::newRow("video panel: a face") << "video panel: collapsed"
                                             << "pipFace" << QStringList{"Expanded", "camera on"};
        QTest::newRow("video panel: the edge tab") << "video panel: hidden"
                                                   << "pipTab" << QStringList{"Expanded", "camera on"};
        QTest::newRow("pod ready card: Ready") << "pod ready card"
                                               << "readyButton" << QStringList{"ready"};
        QTest::newRow("pod ready card: Sit out") << "pod ready card"
                                                 << "sitOutButton" << QStringList{"sit_out"};
        QTest::newRow("session complete: Yes") << "session complete: asking"
                                               << "achievedButton" << QStringList{"done"};
        QTest::newRow("session complete: Close") << "session complete: done"
                                                 << "dismissButton" << QStringList{"dismissed"};
        QTest::newRow("welcome: the main button") << "welcome"
                                                  << "primaryButton" << QStringList{"open the dropdown", "sign in"};
        QTest::newRow("preferences: a tab") << "preferences: General"
                                            << "tab.Updates" << QStringList{"Updates", "0 checks"};
        QTest::newRow("preferences: Check for Updates") << "preferences: Updates"
                                                        << "checkForUpdates" << QStringList{"Updates", "1 checks"};
        QTest::newRow("web window: Try Again, said as a link") << "web window: slow"
                                                               << "slowRetry" << QStringList{"retry"};
        QTest::newRow("web window: Sign Out") << "web window: failed"
                                              << "signOutButton" << QStringList{"sign out"};
    }
    void aPressDoesWhatAClickDoes()
    {
        QFETCH(QString, view);
        QFETCH(QString, control);
        QFETCH(QStringList, heard);
        // The local `view` hides the function of that name, hence the "::". The first call picks
        // the factory, the second builds the view.
        const std::unique_ptr<Shown> shown = ::view(view)();
        QVERIFY(shown->root());
        QQuickItem *item = shown->control(control);
        QVERIFY2(item, qPrintable(control));
        // Were the expected state already there, a press that did nothing would pass.
        QVERIFY(shown->heard() != heard);

        // Fetched before the press and not touched after it, as the press may change the screen
        // and take the control away.
        QAccessibleActionInterface *actions = actionsOf(item);
        QVERIFY(actions);
        QVERIFY2(actions->actionNames().contains(kPress), qPrintable(actions->actionNames().join(u' ')));
        actions->doAction(kPress);
        shown->settle();
        QCOMPARE(shown->heard(), heard);
    }

    // Qt keeps the pointer and the keys from the windows under a waiting question, not a
    // screen reader: its Press brings the question forward instead, and does nothing else.
    void aPressUnderAWaitingQuestionBringsItForward_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("control");
        QTest::newRow("dropdown: Start a session") << "dropdown: idle"
                                                   << "startSessionButton";
        QTest::newRow("session complete: Yes") << "session complete: asking"
                                               << "achievedButton";
        QTest::newRow("pod ready card: Ready") << "pod ready card"
                                               << "readyButton";
    }
    void aPressUnderAWaitingQuestionBringsItForward()
    {
        QFETCH(QString, view);
        QFETCH(QString, control);
        const std::unique_ptr<Shown> shown = ::view(view)();
        QVERIFY(shown->root());
        QQuickItem *item = shown->control(control);
        QVERIFY2(item, qPrintable(control));
        QAccessibleActionInterface *actions = actionsOf(item);
        QVERIFY(actions);
        // Compared with what is heard after the press; a press that reached the control would
        // change it.
        const QStringList before = shown->heard();

        const std::unique_ptr<QMessageBox> question = QuitConfirmation::makeAlert();
        bool restored = false;
        QStringList heard;
        // Question::ask() below does not return until the question is over, so the steps have to
        // be queued beforehand and run from the question's own event loop. With the question as
        // context, the timer dies with it.
        QTimer::singleShot(0, question.get(), [&] {
            if (!QTest::qWaitForWindowExposed(question.get()))
                return;
            // Minimized on purpose: a question already in front would look the same whether or not
            // the press brought it forward.
            question->showMinimized();
            if (!QTest::qWaitFor([&] { return question->isMinimized(); }))
                return;
            actions->doAction(kPress);
            shown->settle();
            // Read while the question still waits, since this is about what the press does during
            // that time.
            heard = shown->heard();
            restored = QTest::qWaitFor([&] { return question->isVisible() && !question->isMinimized(); });
            // Ends ask() below. If one of the early returns above is taken, the timer below ends
            // the question instead, and `restored`, still false, fails the test. That check is
            // needed because `heard` alone can match: for the session complete card both lists are
            // empty.
            question->reject();
        });
        QTimer::singleShot(kWaitLimit, question.get(), [&question] { question->done(-1); });
        Question::ask(*question);
        QCOMPARE(heard, before);
        QVERIFY(restored);
    }

    // Whatever a screen reader asks of a disabled control, nothing happens.
    void aDisabledButtonIgnoresThePress()
    {
        Dropdown joining(QStringLiteral("joining"));
        QQuickItem *cancel = joining.control(QStringLiteral("declarationCancelButton"));
        QVERIFY(cancel);
        // The button shows but is disabled while joining. Without this check the test could pass
        // on a button that was merely idle.
        QVERIFY(!cancel->isEnabled());
        const QStringList before = joining.heard();
        QAccessibleActionInterface *actions = actionsOf(cancel);
        QVERIFY(actions);
        // A disabled button offers no action at all, yet the Press is sent all the same, because a
        // client may act on a list it read earlier.
        QCOMPARE(actions->actionNames(), QStringList());
        actions->doAction(kPress);
        joining.settle();
        QCOMPARE(joining.heard(), before);
    }

    // One Press is one click, whatever else answers it: the view's own handler instead of
    // the click, the attached setting of a switch once; and a button the click or the press
    // takes away leaves nothing behind that the Press still reaches.
    void aPressIsOneClick_data()
    {
        // The last column is all that the scene's controls say. "goneOnPress" is deleted by its
        // pressed() signal, so "taken away" stands alone and no "clicked" may follow.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("a button whose view answers the Press")
            << "answersItself" << kPress << QStringList{"its own press"};
        QTest::newRow("a switch showing a setting, pressed") << "switch" << kPress << QStringList{"asked true"};
        QTest::newRow("a switch showing a setting, toggled")
            << "switch" << QAccessibleActionInterface::toggleAction() << QStringList{"asked true"};
        QTest::newRow("a check box showing a setting, pressed") << "checkBox" << kPress << QStringList{"asked true"};
        QTest::newRow("a check box showing a setting, toggled")
            << "checkBox" << QAccessibleActionInterface::toggleAction() << QStringList{"asked true"};
        QTest::newRow("a button its click takes away") << "goneOnClick" << kPress << QStringList{"clicked"};
        QTest::newRow("a button its press takes away") << "goneOnPress" << kPress << QStringList{"taken away"};
    }
    void aPressIsOneClick()
    {
        QFETCH(QString, control);
        QFETCH(QString, action);
        QFETCH(QStringList, heard);
        Heard said;
        QmlScene scene{QmlScene::Source{kOnceScene},
                       {{QStringLiteral("heard"), QVariant::fromValue<QObject *>(&said)}}};
        QVERIFY2(scene.item, qPrintable(scene.errors));
        // A QPointer turns null when its item is deleted, which is how the last checks see that
        // the control is really gone.
        const QPointer<QQuickItem> item = scene.find(control);
        QVERIFY(item);
        // Connected by the signal's name because the button's class is private to Qt. Both objects
        // live in one thread, so the slot runs, and deletes the button, in the middle of the
        // press.
        if (control == QLatin1String("goneOnPress"))
            QObject::connect(item, SIGNAL(pressed()), &said, SLOT(takeAway()));
        // Read now, because the item may no longer exist after the action.
        const bool checkable = item->property("checkable").toBool();

        QVERIFY(AccessibleTree::act(item, action));
        // A Loader switched off lets its item go with a deferred delete. Delivering that here
        // makes the item disappear before the checks below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scene.settle();
        // The setting starts as false, so one toggle asks for true. A Press that was answered
        // twice would add "asked false" and leave the control unchecked.
        QCOMPARE(said.said, heard);
        if (checkable)
            QVERIFY(item->property("checked").toBool());
        if (control.startsWith(QLatin1String("gone")))
            QVERIFY(!item);
        // What a screen reader reads next, once told the view changed.
        QVERIFY(!AccessibleTree::find(scene.window, QStringLiteral("answersItself")).actions.isEmpty());
    }

    void everyPressableElementAnswersThePress_data()
    {
        QTest::addColumn<QString>("view");
        // One row for each view, so a failure names the view it was found in.
        for (const QString &name : kViews)
            QTest::newRow(qPrintable(name)) << name;
    }
    void everyPressableElementAnswersThePress()
    {
        QFETCH(QString, view);
        const std::unique_ptr<Shown> shown = ::view(view)();
        QVERIFY(shown->root());
        QStringList found;
        // Begins at the window, not at the view's root item, so the whole tree a screen reader can
        // walk there is covered.
        unanswered(QAccessible::queryAccessibleInterface(shown->root()->window()), found);
        // Comparing with an empty list, not just testing for emptiness, puts details of the
        // elements found in the failure message.
        QCOMPARE(found, QStringList());
    }

    void aQuestionIsAnsweredByAPress_data()
    {
        QTest::addColumn<MakeBox>("make");
        QTest::addColumn<QString>("answer");
        // The rows carry the function that makes the box, not a box, so each run builds a fresh
        // one and owns it.
        QTest::newRow("quit: Quit") << MakeBox(&QuitConfirmation::makeAlert) << "Quit";
        QTest::newRow("quit: Cancel") << MakeBox(&QuitConfirmation::makeAlert) << "Cancel";
        QTest::newRow("update required: Quit") << MakeBox(&UpdateRequired::makeAlert) << "Quit";
    }
    void aQuestionIsAnsweredByAPress()
    {
        QFETCH(MakeBox, make);
        QFETCH(QString, answer);
        const std::unique_ptr<QMessageBox> box = make();
        QAbstractButton *button = buttonNamed(*box, answer);
        QVERIFY(button);
        // Queued before ask(), which returns only when the box is finished; the press has to come
        // from within its event loop, once the box is visible.
        QTimer::singleShot(0, box.get(), [&box, button] {
            QTRY_VERIFY(box->isVisible());
            QAccessibleActionInterface *actions = actionsOf(button);
            QVERIFY(actions && actions->actionNames().contains(kPress));
            actions->doAction(kPress);
        });
        // A press that never answers ends the question without an answer.
        QTimer::singleShot(kWaitLimit, box.get(), [&box] { box->done(-1); });
        Question::ask(*box);
        // clickedButton() is null when the box was ended by the time limit, so a Press that
        // clicked nothing fails here instead of hanging the test.
        QCOMPARE(box->clickedButton(), button);
    }
};

int main(int argc, char *argv[])
{
    // As `QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1` starts the application:
    // before the application object, which starts the bridge.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    qputenv("QT_ACCESSIBILITY", "1");
    // A QApplication is needed, not a QGuiApplication, because the questions are widgets.
    QApplication app(argc, argv);
    tst_AccessiblePressDesktop test;
    // Returns the number of failed tests, so the process exits with 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AccessiblePressDesktop.moc"
