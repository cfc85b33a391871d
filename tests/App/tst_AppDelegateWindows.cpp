// The delegate's menu commands and window routing: the tray item's clicks, the update
// item's validation, and which window each command reaches, over fake windows and a fake
// menu-bar controller; and the main menu's keys in the application's own windows.

#include "App/AppDelegate.h"
#include "Networking/Account/AppLinkRouter.h"
#include "Preferences/PreferencesManager.h"
#include "Settings/UserDefaults.h"
#include "UI/Menubar/Controller/MenubarControl.h"
#include "Services/PresencePrivacyModel.h"
#include "UI/Menubar/Panel/MenubarPanel.h"
#include "UI/Menus/AboutWindow.h"
#include "UI/PreferencesWindow.h"
#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Welcome/WelcomeWindowController.h"
#include "UI/Windows/Question.h"
#include "Updates/UpdateChecking.h"
#include "support/AccountServicesFixture.h"
#include "support/AwaitBlocking.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Checks which window or menu each command reaches, using fakes that write a line into one shared
// journal when they are called. A test sets up state, calls an entry point of the delegate, then
// compares the lines in order; taking them also empties the journal, so the next step starts from
// nothing. Work that ends on the event loop is awaited before the journal is read. Two tests go
// further, one sending keys to real windows and one holding a real message box open. The macro
// lets StatusItemClick be stored in the QVariant cells of a test data table.
Q_DECLARE_METATYPE(StatusItemClick)

namespace {

const QString kToken = QStringLiteral("tok-Window.7");
using Journal = std::shared_ptr<QStringList>;

// The delegate asks this fake whether the panel is shown, so the flag has to follow each show and
// hide as the real controller's would. It does not own the optional window.
class FakeMenubar : public MenubarControl {
public:
    explicit FakeMenubar(Journal journal)
        : m_journal(std::move(journal))
    {
    }

    bool isPanelShown() const override { return panelShown; }
    void showPanel() override
    {
        panelShown = true;
        m_journal->append(QStringLiteral("showPanel"));
        // Most tests have no real window and need only the journal line. The pointer is a
        // QPointer, so it also turns null if the window is destroyed.
        if (panel) {
            panel->show();
            panel->requestActivate();
        }
    }
    void hidePanel() override
    {
        panelShown = false;
        m_journal->append(QStringLiteral("hidePanel"));
        if (panel)
            panel->hide();
    }
    // Writes a different line from showPanel, so a test can tell a panel opened by a tray click
    // from one opened by a command or a link.
    void showPanelFromTrayClick() override
    {
        panelShown = true;
        m_journal->append(QStringLiteral("showPanel at the tray"));
    }
    void requestQuit() override { m_journal->append(QStringLiteral("requestQuit")); }
    bool hasStatusItem() const override { return true; }
    // Records the titles in menu order, leaving out separators, and returns at once, which to the
    // delegate looks like a menu that was opened and closed again.
    void popUpStatusMenu(QMenu &menu) override
    {
        QStringList titles;
        for (const QAction *action : menu.actions()) {
            if (!action->isSeparator())
                titles.append(action->text());
        }
        m_journal->append(QStringLiteral("menu: ") + titles.join(QStringLiteral(", ")));
    }

    // Tests set this directly to begin with an open panel, without leaving a showPanel line in the
    // journal.
    bool panelShown = false;
    // The dropdown's window, where a test needs one.
    QPointer<QWindow> panel;

private:
    Journal m_journal;
};

// Counts the two requests apart: checks for the menu item, latest for the install choice in the
// update alert. Setting canCheck to false makes the menu item invalid.
class FakeUpdater : public UpdateChecking {
public:
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++checks; }
    void getLatestVersion() override { ++latest; }
    bool canCheck = true;
    int checks = 0;
    int latest = 0;
};

struct FakeWindows {
    Journal journal;

    // Each factory writes a make line when a window is built, and the window writes its own line
    // when it is shown. A test can therefore tell a window that was reused from one that was built
    // again.
    AppDelegate::WindowFactories factories()
    {
        struct Preferences : PreferencesWindowControlling {
            Journal journal;
            void present() override { journal->append(QStringLiteral("preferences.present")); }
        };
        struct Welcome : WelcomeWindowControlling {
            Journal journal;
            // QString::arg turns the bool into a number, so signed out reads welcome.show 0 and
            // signed in reads welcome.show 1.
            void show(bool signedIn) override { journal->append(QStringLiteral("welcome.show %1").arg(signedIn)); }
            void update(bool signedIn) override { journal->append(QStringLiteral("welcome.update %1").arg(signedIn)); }
        };
        struct App : AppWindowControlling {
            Journal journal;
            void show() override { journal->append(QStringLiteral("app.show")); }
            void closeWindow() override { journal->append(QStringLiteral("app.close")); }
        };
        // The lambdas take a copy of the shared pointer, so they and the windows they make keep
        // the journal alive without needing this object.
        Journal j = journal;
        return {
            .preferences = [j](PreferencesManager &,
                               UpdateChecking &) -> std::unique_ptr<PreferencesWindowControlling> {
                j->append(QStringLiteral("preferences.make"));
                auto window = std::make_unique<Preferences>();
                window->journal = j;
                return window;
            },
            .welcome = [j]() -> std::unique_ptr<WelcomeWindowControlling> {
                j->append(QStringLiteral("welcome.make"));
                auto window = std::make_unique<Welcome>();
                window->journal = j;
                return window;
            },
            .appWindow = [j]() -> std::unique_ptr<AppWindowControlling> {
                j->append(QStringLiteral("app.make"));
                auto window = std::make_unique<App>();
                window->journal = j;
                return window;
            },
        };
    }
};

// The application's own preferences and welcome windows, each opening also written into the
// journal. The delegate owns the windows; this must outlive it.
struct RealWindows {
    Journal journal;
    // Set this and the journal before the delegate builds a window; the factories read them at
    // that moment, not when they are handed over.
    OAuthManager *account = nullptr;
    PresencePrivacyModel privacy;
    // Null until the delegate asks for the window. The delegate owns the wrapper that holds it, so
    // this pointer is good only as long as that wrapper is.
    PreferencesWindow *preferences = nullptr;
    WelcomeWindowController *welcome = nullptr;

    AppDelegate::WindowFactories factories()
    {
        struct Preferences : PreferencesWindowControlling {
            Journal journal;
            std::unique_ptr<PreferencesWindow> window;
            void present() override
            {
                journal->append(QStringLiteral("preferences.present"));
                window->present();
            }
        };
        struct Welcome : WelcomeWindowControlling {
            Journal journal;
            std::unique_ptr<WelcomeWindowController> controller;
            void show(bool signedIn) override
            {
                journal->append(QStringLiteral("welcome.show %1").arg(signedIn));
                controller->show(signedIn);
            }
            // Passed on without a journal line, unlike the fake window's update, so sign-in
            // changes do not show up in tests that use the real windows.
            void update(bool signedIn) override { controller->update(signedIn); }
        };
        // These lambdas capture this object itself, unlike the fake factories, because they also
        // store the made windows in its fields.
        return {
            .preferences = [this](PreferencesManager &preferences,
                                  UpdateChecking &updater) -> std::unique_ptr<PreferencesWindowControlling> {
                auto made = std::make_unique<Preferences>();
                made->journal = journal;
                made->window = std::make_unique<PreferencesWindow>(preferences, updater, UserDefaults::standard(),
                                                                   PreferencesWindow::Account{account, &privacy});
                // The lambda's parameter has the same name as the field and hides it, hence the
                // explicit this.
                this->preferences = made->window.get();
                return made;
            },
            .welcome = [this]() -> std::unique_ptr<WelcomeWindowControlling> {
                auto made = std::make_unique<Welcome>();
                made->journal = journal;
                WelcomeWindowController::Actions actions;
                actions.account = account;
                // A plain black square is enough, as the tests do not look at the picture.
                QImage logo(64, 64, QImage::Format_ARGB32_Premultiplied);
                logo.fill(Qt::black);
                made->controller = std::make_unique<WelcomeWindowController>(
                    WelcomePreference(UserDefaults::standard()), logo, std::move(actions));
                welcome = made->controller.get();
                return made;
            },
            .appWindow = {},
        };
    }
};

// A delegate wired to the fakes and to an account kept in memory.
struct Fixture {
    // Member order matters. The journal comes first because the fakes are built from it, and the
    // delegate comes last so that it is destroyed first, while the fakes and services it points to
    // still exist.
    Journal journal = std::make_shared<QStringList>();
    AccountServicesFixture account;
    FakeMenubar menubar{journal};
    FakeUpdater updater;
    FakeWindows windows{journal};
    AppDelegate delegate;

    // The updater is left out on purpose of the wiring here: tests that need one call setUpdater,
    // and others check what the delegate does without it.
    Fixture()
    {
        delegate.setAccountServices(account.services());
        delegate.setMenubarController(&menubar);
        delegate.setWindowFactories(windows.factories());
    }

    // Puts a token in the keychain and loads it, with no login request to the service. A failing
    // QVERIFY in a helper returns from the helper only; the test is marked failed but carries on.
    void signIn()
    {
        account.account.keychain->setStoredToken(kToken);
        awaitBlocking(account.account.manager->loadTokenIfNeeded());
        QVERIFY(account.account.manager->isSignedIn());
    }

    // Returns the lines written since the last call and clears the journal, so that each
    // comparison covers one step.
    QStringList take()
    {
        QStringList lines = *journal;
        journal->clear();
        return lines;
    }
};

} // namespace

class TestAppDelegateWindows : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    // The settings path must be set before the standard store is first used, and the QML types
    // must be registered before a window loads QML that needs them.
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        QmlTypes::registerAll();
    }

    // Runs before each test function and each data row. Some tests set this key in the settings
    // store that they share, and it would otherwise keep the welcome window hidden in the tests
    // that expect it.
    void init() { UserDefaults::standard().remove(QString::fromLatin1(AppDelegate::kWelcomeHiddenOnLaunchKey)); }

    void trayClicks_data()
    {
        QTest::addColumn<StatusItemClick>("click");
        QTest::addColumn<bool>("control");
        QTest::addColumn<bool>("panelShown");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("expected");
        // The signed-in menu adds Open Wendelbrook at the top and Sign out before Quit; the rest
        // is the same. The escape is the single ellipsis character.
        const QString signedOutMenu =
            QStringLiteral("menu: About Wendelbrook, Check for Updates\u2026, Settings\u2026, Quit Wendelbrook");
        const QString signedInMenu = QStringLiteral("menu: Open Wendelbrook, About Wendelbrook, Check for "
                                                    "Updates\u2026, Settings\u2026, Sign out, Quit Wendelbrook");
        // The pointer is on the tray item that was clicked.
        QTest::newRow("primary opens the panel")
            << StatusItemClick::Primary << false << false << false << QStringList{"showPanel at the tray"};
        QTest::newRow("primary closes the open panel")
            << StatusItemClick::Primary << false << true << false << QStringList{"hidePanel"};
        QTest::newRow("secondary, signed out")
            << StatusItemClick::Secondary << false << false << false << QStringList{signedOutMenu};
        // The open panel is hidden before the menu appears, and the journal's order checks that.
        QTest::newRow("secondary, signed in, panel open")
            << StatusItemClick::Secondary << false << true << true << QStringList{"hidePanel", signedInMenu};
        QTest::newRow("primary with Control")
            << StatusItemClick::Primary << true << false << true << QStringList{signedInMenu};
    }

    void trayClicks()
    {
        QFETCH(StatusItemClick, click);
        QFETCH(bool, control);
        QFETCH(bool, panelShown);
        QFETCH(bool, signedIn);
        QFETCH(QStringList, expected);
        Fixture f;
        if (signedIn)
            f.signIn();
        f.menubar.panelShown = panelShown;
        f.delegate.menubarClicked(click, control ? Qt::ControlModifier : Qt::NoModifier);
        QCOMPARE(f.take(), expected);

        // After the menu has closed, a plain click reaches the panel again.
        f.delegate.menubarClicked(StatusItemClick::Primary, Qt::NoModifier);
        // The flag is read after this second click, so it says which way the click toggled. In the
        // first row the panel was opened by the first click, so this one closes it and the line is
        // hidePanel.
        QCOMPARE(f.take(), QStringList{f.menubar.panelShown ? "showPanel at the tray" : "hidePanel"});
    }

    void withoutAControllerClicksAndQuitDoNothing()
    {
        Fixture f;
        // Takes the controller away again after the fixture has set it. Quitting goes through the
        // controller, so without one the command has nowhere to go; putting it back makes the same
        // command arrive.
        f.delegate.setMenubarController(nullptr);
        f.delegate.menubarClicked(StatusItemClick::Secondary, Qt::NoModifier);
        f.delegate.perform(MenuAction::Quit);
        QCOMPARE(f.take(), QStringList{});
        f.delegate.setMenubarController(&f.menubar);
        f.delegate.perform(MenuAction::Quit);
        QCOMPARE(f.take(), QStringList{"requestQuit"});
    }

    void updateItemFollowsTheUpdater()
    {
        Fixture f;
        // The fixture sets no updater, so the item is invalid here for want of one; further down
        // it is invalid because the updater cannot check.
        QVERIFY(!f.delegate.validateMenuItem(MenuAction::CheckForUpdates));
        f.delegate.perform(MenuAction::CheckForUpdates); // nothing to ask
        f.delegate.setUpdater(&f.updater);
        f.updater.canCheck = false;
        QVERIFY(!f.delegate.validateMenuItem(MenuAction::CheckForUpdates));
        f.updater.canCheck = true;
        QVERIFY(f.delegate.validateMenuItem(MenuAction::CheckForUpdates));
        // The other commands stay valid whatever the updater says.
        for (MenuAction other :
             {MenuAction::About, MenuAction::OpenApp, MenuAction::Quit, MenuAction::Settings, MenuAction::SignOut})
            QVERIFY(f.delegate.validateMenuItem(other));
        f.delegate.perform(MenuAction::CheckForUpdates);
        QCOMPARE(f.updater.checks, 1);
    }

    void preferencesWindowIsMadeOnceAndOnlyWithSettingsAndUpdater()
    {
        Fixture f;
        f.menubar.panelShown = true;
        f.delegate.perform(MenuAction::Settings);
        // The panel is closed before the delegate finds out whether it can make a window, so the
        // hide is recorded even though nothing opens.
        QCOMPARE(f.take(), QStringList{"hidePanel"}); // no settings or updater yet: no window

        // Launch makes both; a build without an update key gets an updater that is off.
        f.delegate.applicationDidFinishLaunching();
        QVERIFY(f.delegate.preferences());
        QVERIFY(f.delegate.updater());
        QVERIFY(!f.delegate.validateMenuItem(MenuAction::CheckForUpdates));
        QVERIFY(waitUntil([&] { return f.delegate.isLaunchFinished(); }));
        // Drops what start-up itself wrote, such as the welcome window's lines, so that only the
        // two Settings commands are compared.
        f.take();
        f.delegate.perform(MenuAction::Settings);
        f.delegate.perform(MenuAction::Settings);
        // Two commands give one make and two presents: the second command reuses the window.
        QCOMPARE(f.take(), (QStringList{"preferences.make", "preferences.present", "preferences.present"}));
    }

    void updateRequiredAlertShowsOnceAtATime_data()
    {
        QTest::addColumn<bool>("install");
        QTest::newRow("install update") << true;
        QTest::newRow("quit") << false;
    }
    void updateRequiredAlertShowsOnceAtATime()
    {
        QFETCH(bool, install);
        Fixture f;
        f.delegate.setUpdater(&f.updater);
        f.menubar.panelShown = true;
        int prompts = 0;
        int terminations = 0;
        // Replaces the real quit, which would end the test process.
        f.delegate.setTerminate([&] { ++terminations; });
        // The prompt calls back into the delegate while it is still open. Without a guard in
        // showUpdateRequired it would call itself without end; with it, prompts is still 1
        // afterwards.
        f.delegate.setUpdateRequiredPrompt([&] {
            ++prompts;
            // A second refusal while the alert is open opens nothing.
            f.delegate.showUpdateRequired();
            return install;
        });
        f.delegate.showUpdateRequired();
        QCOMPARE(prompts, 1);
        QCOMPARE(f.take(), QStringList{"hidePanel"});
        // The answer decides between two exclusive outcomes: install asks the updater once and
        // does not quit, while refusing quits once and does not ask the updater.
        QCOMPARE(f.updater.latest, install ? 1 : 0);
        QCOMPARE(terminations, install ? 0 : 1);
        QVERIFY(!f.delegate.isShowingUpdateRequired());
        // The guard is released when the alert closes, so a later refusal prompts again and the
        // count becomes 2.
        f.delegate.showUpdateRequired();
        QCOMPARE(prompts, 2);
    }

    void movingAtLaunchBuildsNothingAndHandsOnTheHeldLink()
    {
        Fixture f;
        f.delegate.handleURLEvent(QStringLiteral("wendelbrook://join/abc"));
        std::optional<QString> handedOn;
        // The offer gets a function rather than the link itself, and calls it to take over the
        // link held since before launch. Returning true means that the application is moving, so
        // start-up must stop there.
        f.delegate.setMoveOffer([&](std::function<std::optional<QString>()> heldLink) {
            handedOn = heldLink();
            return true;
        });
        f.delegate.applicationDidFinishLaunching();
        QCOMPARE(handedOn, std::optional<QString>(QStringLiteral("wendelbrook://join/abc")));
        // None of the objects that start-up would make exists, so the copy that is moving away has
        // opened nothing of its own.
        QVERIFY(!f.delegate.preferences());
        QVERIFY(!f.delegate.updater());
        QVERIFY(!f.delegate.pomoManager());
        // Start-up would go on from the event loop's next turn and show the welcome window.
        QCoreApplication::processEvents();
        QVERIFY(!f.delegate.isLaunchFinished());
        QCOMPARE(f.take(), QStringList());
    }

    void welcomeAtLaunchHonoursTheHiddenSettingButReopenDoesNot()
    {
        Fixture f;
        UserDefaults::standard().set(QString::fromLatin1(AppDelegate::kWelcomeHiddenOnLaunchKey), true);
        // The setting stops a launch before the window is even built, hence no make line.
        // Reopening ignores the setting, since the user has then asked for the application.
        awaitBlocking(f.delegate.showWelcome(WelcomeTrigger::Launch));
        QCOMPARE(f.take(), QStringList{});

        f.delegate.applicationShouldHandleReopen();
        QVERIFY(waitUntil([&] { return !f.journal->isEmpty(); }));
        QCOMPARE(f.take(), (QStringList{"welcome.make", "welcome.show 0"}));

        // The window hears sign-in and sign-out while it exists; a second show keeps one
        // subscription.
        awaitBlocking(f.delegate.showWelcome(WelcomeTrigger::Reopen));
        QCOMPARE(f.take(), QStringList{"welcome.show 0"});
        f.signIn();
        // One line exactly: if the second show had subscribed again, the sign-in would be reported
        // twice.
        QCOMPARE(f.take(), QStringList{"welcome.update 1"});
    }

    void launchShowsTheWelcomeWindowBeforeLinksAreReleased()
    {
        Fixture f;
        QSignalSpy finished(&f.delegate, &AppDelegate::launchFinished);
        f.delegate.applicationDidFinishLaunching();
        QVERIFY(finished.wait(int(kWaitLimit.count())));
        // Checked without waiting, because the welcome window must already have been shown when
        // launchFinished is emitted.
        QVERIFY(f.journal->contains(QStringLiteral("welcome.show 0")));
        // The window shortcuts exist once start-up is done and reach the delegate.
        QCOMPARE(f.delegate.mainMenuActions().size(), 5);
        f.take();
        // The action at index 3 is Quit. Triggering it must take the same route as the tray menu's
        // item, which ends in the controller's requestQuit.
        f.delegate.mainMenuActions().at(3)->trigger();
        QCOMPARE(f.take(), QStringList{"requestQuit"});
    }

    // Every window of ours takes the main menu's keys, whatever has its keyboard: Ctrl+Q goes
    // the tray menu's way to quitting, Ctrl+, opens the preferences, and Ctrl+W closes the
    // window where it has a title bar. The dropdown has none; it stays.
    void everyWindowTakesTheMainMenusKeys_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<bool>("closes");
        // Only the dropdown row expects hidePanel before the preferences, as it is the one row in
        // which the panel is open when the command arrives.
        QTest::newRow("dropdown") << QStringLiteral("dropdown") << QStringList{"hidePanel", "preferences.present"}
                                  << false;
        QTest::newRow("preferences") << QStringLiteral("preferences") << QStringList{"preferences.present"} << true;
        QTest::newRow("welcome") << QStringLiteral("welcome") << QStringList{"preferences.present"} << true;
        QTest::newRow("about") << QStringLiteral("about") << QStringList{"preferences.present"} << true;
    }
    void everyWindowTakesTheMainMenusKeys()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, settings);
        QFETCH(bool, closes);
        // The windows' holder, the engine and the dropdown are declared before the fixture, so
        // they outlive the delegate that uses them.
        RealWindows real;
        QQmlEngine engine;
        QQmlComponent field(&engine);
        // The dropdown's content is a text field that holds the focus, so the shortcuts are tried
        // while a control that takes typing has the keyboard.
        field.setData("import QtQuick\n"
                      "Rectangle { implicitWidth: 300; implicitHeight: 120\n"
                      "    TextInput { anchors.fill: parent; focus: true } }\n",
                      QUrl());
        MenubarPanel dropdown(field);
        Fixture f;
        f.menubar.panel = &dropdown;
        real.journal = f.journal;
        real.account = f.account.account.manager.get();
        f.delegate.setWindowFactories(real.factories());
        // Launch would open the welcome window and it could take the activation from the window
        // under test, so it is hidden unless it is that window.
        if (window != QLatin1String("welcome"))
            UserDefaults::standard().set(QString::fromLatin1(AppDelegate::kWelcomeHiddenOnLaunchKey), true);
        f.delegate.applicationDidFinishLaunching();
        QVERIFY(waitUntil([&] { return f.delegate.isLaunchFinished(); }));

        // Brings the window under test to the front and returns it. It is called twice, so it must
        // work both for a first opening and for a window that is already there. The welcome window
        // was opened by launch and is only activated here.
        const std::function<QWindow *()> open = [&]() -> QWindow * {
            if (window == QLatin1String("dropdown")) {
                f.delegate.showPanel();
                return &dropdown;
            }
            if (window == QLatin1String("preferences")) {
                f.delegate.perform(MenuAction::Settings);
                return real.preferences->window();
            }
            if (window == QLatin1String("about")) {
                f.delegate.perform(MenuAction::About);
                return f.delegate.aboutWindow()->windowHandle();
            }
            QWindow *welcome = real.welcome->window();
            welcome->requestActivate();
            return welcome;
        };
        // Closing a window may delete it, so it is held in a QPointer that turns null instead of
        // dangling.
        QPointer<QWindow> shown = open();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        f.take();
        QTest::keyClick(shown, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(f.take(), QStringList{"requestQuit"});
        QTest::keyClick(shown, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(f.take(), settings);

        // Ctrl+, has just brought the preferences forward, and hidden the dropdown in its row, so
        // the window under test has to be opened and active again before the next key.
        shown = open();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        f.take();
        QTest::keyClick(shown, Qt::Key_W, Qt::ControlModifier);
        // A window that has been deleted and one that is only hidden both count as closed.
        QCOMPARE(shown && shown->isVisible(), !closes);
        // Closing by key acts on the window itself and asks nothing of the fake controller, so the
        // journal stays empty.
        QCOMPARE(f.take(), QStringList());
    }

    void signingOutClosesTheWebAppWindowAndSigningInDoesNotReopenIt()
    {
        Fixture f;
        f.signIn();
        f.menubar.panelShown = true;
        f.delegate.perform(MenuAction::OpenApp);
        // The order matters: the panel is hidden first, then the window is made and shown.
        QCOMPARE(f.take(), (QStringList{"hidePanel", "app.make", "app.show"}));

        f.delegate.signOutRequested();
        QVERIFY(waitUntil([&] { return !f.account.account.manager->isLogoutInFlight(); }));
        QCOMPARE(f.take(), QStringList{"app.close"});
        f.signIn();
        // Signing in again must leave the closed window alone; it comes back only when asked for.
        QCOMPARE(f.take(), QStringList{});

        // Reopening while signed in shows the same controller again.
        f.delegate.applicationShouldHandleReopen();
        QVERIFY(waitUntil([&] { return !f.journal->isEmpty(); }));
        QCOMPARE(f.take(), QStringList{"app.show"});
    }

    void anOpenLinkShowsThePanel()
    {
        Fixture f;
        f.signIn();
        awaitBlocking(f.delegate.linkRouter().open(QStringLiteral("wendelbrook://open")));
        QCOMPARE(f.take(), QStringList{"showPanel"});
        // Already open: left where it is.
        awaitBlocking(f.delegate.linkRouter().open(QStringLiteral("wendelbrook://open/x?y=1")));
        QCOMPARE(f.take(), QStringList{});
        // The account is signed in, so an open link shows the panel instead of starting a login
        // request.
        QCOMPARE(f.account.service.requestCount(), 0);
    }

    void reopenWithoutAWindowToShowOpensThePanel_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }

    void reopenWithoutAWindowToShowOpensThePanel()
    {
        QFETCH(bool, signedIn);
        Fixture f;
        // With no factories neither the web app window nor the welcome window can be made, so a
        // reopen falls back to the panel whether or not anyone is signed in.
        f.delegate.setWindowFactories({});
        if (signedIn)
            f.signIn();
        f.delegate.applicationShouldHandleReopen();
        QVERIFY(waitUntil([&] { return !f.journal->isEmpty(); }));
        QCOMPARE(f.take(), QStringList{"showPanel"});
    }

    // While a question waits, each way into another window brings the question forward
    // instead, restored from minimised, and opens nothing; answered, the same way opens.
    void waysIntoAWindowBringAWaitingQuestionForward_data()
    {
        using Way = std::function<void(Fixture &)>;
        // Each row carries the action itself as a function, so the same steps can be run once
        // while the question waits and once after it is answered.
        QTest::addColumn<Way>("way");
        QTest::addColumn<QStringList>("afterwards");
        QTest::newRow("Settings") << Way([](Fixture &f) { f.delegate.perform(MenuAction::Settings); })
                                  << QStringList{"preferences.make", "preferences.present"};
        QTest::newRow("Open Wendelbrook")
            << Way([](Fixture &f) { f.delegate.perform(MenuAction::OpenApp); }) << QStringList{"app.make", "app.show"};
        QTest::newRow("About") << Way([](Fixture &f) { f.delegate.perform(MenuAction::About); })
                               << QStringList{"about"};
        QTest::newRow("Check for Updates")
            << Way([](Fixture &f) { f.delegate.perform(MenuAction::CheckForUpdates); }) << QStringList{"update check"};
        // The account is signed in for this test, so starting the application again leads to the
        // web app window and not to the welcome window.
        QTest::newRow("started again") << Way([](Fixture &f) { f.delegate.applicationShouldHandleReopen(); })
                                       << QStringList{"app.make", "app.show"};
    }
    void waysIntoAWindowBringAWaitingQuestionForward()
    {
        using Way = std::function<void(Fixture &)>;
        QFETCH(Way, way);
        QFETCH(QStringList, afterwards);
        Fixture f;
        f.signIn();
        f.delegate.setUpdater(&f.updater);
        f.delegate.applicationDidFinishLaunching();
        QVERIFY(waitUntil([&] { return f.delegate.isLaunchFinished(); }));
        f.take();
        // Gathers what an action led to. The event loop is run first, for work that was put off;
        // then the update check and the About window, which do not write to the journal, are added
        // as lines. The counter is reset and the About window closed, so the next call reports
        // only what is new.
        const auto journal = [&f] {
            QCoreApplication::processEvents();
            QStringList lines = f.take();
            if (f.updater.checks)
                lines.append(QStringLiteral("update check"));
            f.updater.checks = 0;
            if (f.delegate.aboutWindow() && f.delegate.aboutWindow()->isVisible()) {
                lines.append(QStringLiteral("about"));
                f.delegate.aboutWindow()->close();
            }
            return lines;
        };

        QMessageBox question(QMessageBox::Question, QStringLiteral("Wendelbrook"), QStringLiteral("Quit Wendelbrook?"),
                             QMessageBox::Ok | QMessageBox::Cancel);
        QStringList whileAsked;
        bool restored = false;
        // Question::ask does not return until the box is answered, so this part is queued
        // beforehand and runs inside the box's own event loop.
        QTimer::singleShot(0, &question, [&] {
            if (!QTest::qWaitForWindowExposed(&question))
                return;
            // Minimised first, so that a visible, unminimised box afterwards can only be the
            // delegate's doing.
            question.showMinimized();
            if (!QTest::qWaitFor([&] { return question.isMinimized(); }))
                return;
            way(f);
            whileAsked = journal();
            restored = question.isVisible() && !question.isMinimized();
            question.reject();
        });
        // Ends the box if the steps above gave up early, which would otherwise leave the test
        // waiting in ask. The box is the timer's context object, so nothing fires once it is gone.
        QTimer::singleShot(kWaitLimit, &question, [&question] { question.done(-1); });
        Question::ask(question);
        QCOMPARE(whileAsked, QStringList());
        // The list of lines is also empty if the queued steps never ran, so this flag, false from
        // the start, is what shows that they did.
        QVERIFY(restored);

        way(f);
        QCOMPARE(journal(), afterwards);
    }

    void aboutWindowIsOneWindow()
    {
        Fixture f;
        f.delegate.perform(MenuAction::About);
        // Held in a QPointer so that the test can see the window being deleted.
        QPointer<AboutWindow> about = f.delegate.aboutWindow();
        QVERIFY(about);
        QVERIFY(about->isVisible());
        QVERIFY(about->versionText().startsWith(QStringLiteral("Version ")));
        f.delegate.perform(MenuAction::About);
        QCOMPARE(f.delegate.aboutWindow(), about.data());
        about->close();
        // Closing the window also deletes it, possibly only once the event loop has run, hence the
        // wait.
        QVERIFY(waitUntil([&] { return about.isNull(); }));
    }
};

// The message box and the About window are widgets and need a QApplication, which this macro
// creates in a test that is built with Qt Widgets.
QTEST_MAIN(TestAppDelegateWindows)
#include "tst_AppDelegateWindows.moc"
