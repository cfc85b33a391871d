// The dropdown's root view loaded offscreen over a real view model that pushes on a
// scripted socket: each screen's card, the task question, the log-in prompt, Return and
// Escape, the menu screen with its quit question, the friends list from nobody to two
// hundred friends, the road from a friend's row to "join_pomo" and the focusing card,
// "Log in" starting a sign-in against a loopback service, and, in the application's
// dropdown window, an own break running out into the end summary.

#include "Services/PresencePrivacyModel.h"
#include "UI/Menubar/Components/ContactsListContent.h"
#include "UI/Menubar/Components/SignInCardPresenter.h"
#include "UI/Menubar/Panel/DropdownRootContent.h"
#include "UI/Menubar/Panel/MenubarPanel.h"
#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "UI/Menubar/Theme/MenubarTheme.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"
#include "Updates/UpdateRequired.h"
#include "support/AccountFixture.h"
#include "support/AccessibleTree.h"
#include "support/AccountServicesFixture.h"
#include "support/AwaitBlocking.h"
#include "support/LogCapture.h"
#include "support/MappedFiles.h"
#include "support/MenubarViewModelFixture.h"
#include "support/QuickItems.h"
#include "support/Screenshots.h"

#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <QtGui/private/qwindow_p.h>

#include <algorithm>
#include <memory>

using namespace MenubarViewModelFixture;
using State = MenubarPresentationState;

namespace {

QQuickItem *findItem(QQuickItem *item, const QString &objectName)
{
    return QuickItems::find(item, objectName);
}

QList<QQuickItem *> visibleItems(QQuickItem *item, const QString &objectName)
{
    return QuickItems::shown(item, objectName);
}

QQuickItem *firstShown(QQuickItem *item, const QString &objectName)
{
    const QList<QQuickItem *> items = visibleItems(item, objectName);
    return items.isEmpty() ? nullptr : items.first();
}

// Whether the window has asked for a frame it has not drawn yet: anything that changes what
// it shows (an item's content, a layout to polish) asks for one at once.
bool framePending(QQuickWindow &window)
{
    return QWindowPrivate::get(&window)->updateRequestPending;
}

// The first library or plugin of a Qt Quick Controls style this process has loaded; empty
// when none. The dropdown is built on the controls' templates alone: a style's plugins and
// components would cost its first open a tenth of its time and a few MiB for good.
QString loadedStyleLibrary()
{
    return MappedFiles::firstHolding(MappedFiles::kControlsStyle);
}

ContactsListContent *friendsListIn(QQuickItem *root)
{
    QQuickItem *section = findItem(root, QStringLiteral("contactsListSection"));
    return section ? qobject_cast<ContactsListContent *>(section->property("content").value<QObject *>()) : nullptr;
}

// A friend focusing on a session they host, with `secondsLeft` of 25 minutes left, on
// the system clock the friends list reads.
// Focusing with `secondsLeft` to go at `now`: a test that then reads the time left at a moment
// of its own passes that moment, or the clock moves on between the two.
User focusingFriend(const QString &id, const QString &name, int secondsLeft,
                    const QDateTime &now = QDateTime::currentDateTimeUtc())
{
    User friendUser{id, name, PresenceState{}};
    friendUser.presence.pomoId = QStringLiteral("root-") + id;
    friendUser.presence.masterUserId = id;
    friendUser.presence.pomoStartedAt = now.addSecs(secondsLeft - 1500);
    friendUser.presence.pomoEndsAt = now.addSecs(secondsLeft);
    friendUser.presence.taskLabel = QStringLiteral("Essay");
    return friendUser;
}

User plainFriend(const QString &id, const QString &name, bool online)
{
    User friendUser{id, name, PresenceState{}};
    friendUser.presence.isOnline = online;
    return friendUser;
}

// Friends online, each named by their id.
UserList onlineCircle(const QStringList &names)
{
    QList<User> users;
    for (const QString &name : names)
        users.append(plainFriend(name, name, true));
    return UserList(users);
}

// The root view in its own window, over the fixture's view model and an account manager
// whose keychain lives in memory, or the account services given with their sign-in flow and
// its card.
struct View {
    Fixture model;
    AccountFixture account;
    QList<QUrl> opened;
    int terminations = 0;
    int updates = 0;
    int settings = 0;
    std::unique_ptr<DropdownRootContent> content;
    std::unique_ptr<SignInCardPresenter> signInCard;
    MenubarQmlTheme theme;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;

    explicit View(bool signedIn = false, AccountServicesFixture *services = nullptr)
    {
        if (signedIn)
            awaitBlocking(account.keychain->store(QStringLiteral("token-1")));
        DropdownRootContent::Dependencies dependencies;
        dependencies.oauthManager = services ? services->account.manager.get() : account.manager.get();
        dependencies.signInFlow = services ? services->signIn.get() : nullptr;
        dependencies.onSettingsTapped = [this] { ++settings; };
        dependencies.onUpdateTapped = [this] { ++updates; };
        dependencies.terminate = [this] { ++terminations; };
        content = std::make_unique<DropdownRootContent>(model.vm(), dependencies);
        if (services)
            signInCard = std::make_unique<SignInCardPresenter>(
                *services->signIn,
                SignInCardPresenter::Dependencies{services->clock.scheduler(), [](const QString &) {}, {}});
    }

    bool load()
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/MenubarDropdownView.qml")));
        if (!component.isReady()) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("content"), QVariant::fromValue<QObject *>(content.get())},
             {QStringLiteral("signInPresenter"), QVariant::fromValue<QObject *>(signInCard.get())},
             {QStringLiteral("theme"), QVariant::fromValue<QObject *>(&theme)}})));
        if (!root) {
            qWarning() << component.errorString();
            return false;
        }
        root->setParentItem(window.contentItem());
        fit();
        window.show();
        root->forceActiveFocus();
        return QTest::qWaitForWindowExposed(&window);
    }

    // As the panel does: the window takes the root's size. Layouts only measure their
    // children when the window polishes them, so a shown window is fitted once nothing waits
    // for a polish any more: one pass of the event loop may or may not have drawn a frame.
    void fit()
    {
        QCoreApplication::processEvents();
        for (int pass = 0; pass < 3; ++pass) {
            if (window.isVisible() && !QQuickTest::qWaitForPolish(&window))
                qWarning("The dropdown's window was not polished in time");
            const QSize implicit(int(root->implicitWidth()), int(root->implicitHeight()));
            if (implicit == window.size())
                break;
            window.resize(implicit);
        }
    }

    QQuickItem *item(const QString &name) const { return findItem(root.get(), name); }
    QQuickItem *shown(const QString &name) const { return firstShown(root.get(), name); }
    QQuickItem *card() const { return item(QStringLiteral("dropdownCard")); }

    void click(QQuickItem *target, Qt::MouseButton button = Qt::LeftButton)
    {
        QVERIFY(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&window, button, {}, centre.toPoint());
        QCoreApplication::processEvents();
    }

    void key(Qt::Key key)
    {
        QTest::keyClick(&window, key);
        QCoreApplication::processEvents();
    }

    ContactsListContent *friendsList() const { return friendsListIn(root.get()); }
};

// The root view in the application's own dropdown window, which takes the root's size
// the moment it changes, as the tray's dropdown does.
struct PanelView {
    Fixture model;
    AccountFixture account;
    std::unique_ptr<DropdownRootContent> content;
    MenubarQmlTheme theme;
    QQmlEngine engine;
    std::unique_ptr<MenubarPanel> panel;

    PanelView()
    {
        awaitBlocking(account.keychain->store(QStringLiteral("token-1")));
        DropdownRootContent::Dependencies dependencies;
        dependencies.oauthManager = account.manager.get();
        content = std::make_unique<DropdownRootContent>(model.vm(), dependencies);
        panel = std::make_unique<MenubarPanel>(
            engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/MenubarDropdownView.qml")),
            QVariantMap{{QStringLiteral("content"), QVariant::fromValue<QObject *>(content.get())},
                        {QStringLiteral("theme"), QVariant::fromValue<QObject *>(&theme)}},
            MenubarPanel::Environment{model.clock.scheduler(),
                                      [] { return QPoint(400, 0); },
                                      [](QPoint) { return QRect(0, 28, 800, 772); },
                                      {}});
    }

    QQuickItem *root() const { return panel->rootItem(); }
    QQuickItem *shown(const QString &name) const { return firstShown(root(), name); }
    ContactsListContent *friendsList() const { return friendsListIn(root()); }
    bool open()
    {
        panel->positionBelow(std::nullopt, MenubarPanelHosting::Opening::TrayClick);
        panel->orderFront();
        return QTest::qWaitForWindowExposed(panel.get());
    }
    // Opened signed in, with these friends online in its list: the list, or none.
    ContactsListContent *openWithCircle(const QStringList &names)
    {
        if (!panel->rootItem() || !open() || !QTest::qWaitFor([this] { return content->tokenChecked(); }))
            return nullptr;
        ContactsListContent *list = friendsList();
        if (list) {
            list->friends()->presenceDidUpdate(onlineCircle(names), true);
            turn();
        }
        return list;
    }
    // One turn of the event loop as the application's loop runs it, deferred deletions
    // included, and the frame an open dropdown then draws.
    void turn()
    {
        QTest::qWait(0);
        if (panel->isVisible())
            panel->grabWindow();
    }
};

} // namespace

class MenubarDropdownViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Screenshots::useSoftwareRenderer();
        QmlTypes::registerAll();
        AppTheme::setCurrent(AppTheme(false));
        AccessibleTree::activate();
        // The friends list reads the shared privacy model's errors; it must reach no socket.
        PresencePrivacyModel::shared().socketProvider = [] { return nullptr; };
    }

    // A screen reader reaches every text and control each screen shows, a button once
    // under its own name (not again through the label drawn inside it).
    void aScreenReaderReachesEachScreensTexts_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("spoken");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("idle with a question")
            << "idle" << QStringList{"Essay", "Did you get it done?", "wendelbrook", "You're logged out", "YOUR CIRCLE"}
            << QStringList{"Yes", "Not this time", "Skip", "Menu", "Log in", "Start a session"};
        QTest::newRow("menu") << "menu" << QStringList{"wendelbrook"}
                              << QStringList{"Done", "Add people", "History", "Settings", "Quit"};
        QTest::newRow("join declaration, refused") << "join"
                                                   << QStringList{"wendelbrook", "Joining Hana\u2019s session",
                                                                  "What are you working on?", "That session has ended."}
                                                   << QStringList{"Cancel", "Join session"};
        QTest::newRow("time up") << "timeUp" << QStringList{"Session complete"}
                                 << QStringList{"Start another", "Close", "Menu"};
    }
    void aScreenReaderReachesEachScreensTexts()
    {
        QFETCH(QString, screen);
        QFETCH(QStringList, spoken);
        QFETCH(QStringList, buttons);
        View v;
        QVERIFY(v.load());
        QTRY_VERIFY(v.content->tokenChecked());
        if (screen == QLatin1String("idle")) {
            v.model.prompt.ask(SessionOutboxPomoRef::server(QStringLiteral("p1")), QStringLiteral("Essay"),
                               std::nullopt);
        } else if (screen == QLatin1String("menu")) {
            v.model.vm().showMenu();
        } else if (screen == QLatin1String("join")) {
            v.model.vm().showJoinDeclaration(
                JoinTarget{QStringLiteral("root-1"), QStringLiteral("Hana"), v.model.in(900), 1500});
            v.model.vm().setJoinError(QStringLiteral("That session has ended."));
        } else {
            v.model.vm().setPresentationState(State::TimeUp);
        }
        QCoreApplication::processEvents();
        v.fit();
        const QList<AccessibleTree::Element> elements = AccessibleTree::elements(v.window);
        const QStringList reached = AccessibleTree::names(v.window);
        const QStringList missing = AccessibleTree::unreached(v.window, spoken);
        QVERIFY2(
            missing.isEmpty(),
            qPrintable(QStringLiteral("not reached: %1; reached: %2").arg(missing.join(u'|'), reached.join(u'|'))));
        for (const QString &title : buttons) {
            const auto named = std::count_if(elements.begin(), elements.end(),
                                             [&title](const AccessibleTree::Element &e) { return e.name == title; });
            QVERIFY2(named == 1,
                     qPrintable(
                         QStringLiteral("%1 reached %2 times among %3").arg(title).arg(named).arg(reached.join(u'|'))));
            QCOMPARE(AccessibleTree::find(v.window, title).role, QAccessible::Button);
        }
    }

    void eachScreenHasItsCard_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("timerRunning");
        QTest::addColumn<SessionState>("session");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("border");

        const SessionState host(SessionState::Host{QStringLiteral("Essay")});
        QTest::newRow("idle") << int(State::Idle) << false << SessionState() << "idleScreen" << 300 << 14 << 0;
        QTest::newRow("idle while hosting") << int(State::Idle) << true << host << "focusingScreen" << 300 << 14 << 2;
        QTest::newRow("idle, timer without a session")
            << int(State::Idle) << true << SessionState() << "idleScreen" << 300 << 14 << 0;
        QTest::newRow("focusing without a timer")
            << int(State::Focusing) << false << SessionState() << "focusingScreen" << 300 << 14 << 2;
        QTest::newRow("menu") << int(State::Menu) << false << SessionState() << "bottomNavigation" << 300 << 12 << 1;
        QTest::newRow("task declaration")
            << int(State::TaskDeclaration) << false << SessionState() << "taskDeclarationScreen" << 300 << 12 << 1;
        QTest::newRow("time up") << int(State::TimeUp) << false << SessionState() << "sessionEndSection" << 280 << 16
                                 << 2;
        QTest::newRow("end summary") << int(State::EndSummary) << false << SessionState() << "sessionEndSection" << 280
                                     << 16 << 2;
    }

    void eachScreenHasItsCard()
    {
        QFETCH(int, state);
        QFETCH(bool, timerRunning);
        QFETCH(SessionState, session);
        QFETCH(QString, screen);
        QFETCH(int, width);
        QFETCH(int, radius);
        QFETCH(int, border);

        View v;
        QVERIFY(v.load());
        v.model.vm().setSessionState(session);
        v.model.vm().updateTimerState(timerRunning, timerRunning ? 600 : 0, 1500);
        v.model.vm().setPresentationState(State::Value(state));
        QCoreApplication::processEvents();

        QVERIFY2(v.shown(screen), qPrintable(screen));
        QCOMPARE(int(v.card()->width()), width);
        QCOMPARE(v.card()->property("radius").toInt(), radius);
        QQuickItem *frame = v.item(QStringLiteral("cardBorder"));
        QCOMPARE(frame->isVisible() ? frame->property("border").value<QObject *>()->property("width").toInt() : 0,
                 border);
        // The idle screen's own parts show on the idle screen alone.
        QCOMPARE(v.shown(QStringLiteral("startSessionButton")) != nullptr, screen == QLatin1String("idleScreen"));
        QCOMPARE(v.shown(QStringLiteral("contactsListSection")) != nullptr, screen == QLatin1String("idleScreen"));
        QCOMPARE(loadedStyleLibrary(), QString());
    }

    void theFirstScreensDrawInTheFontsPreparedForThem_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<SessionState>("session");
        QTest::newRow("idle, signed in, with friends") << true << SessionState();
        QTest::newRow("idle, signed out") << false << SessionState();
        QTest::newRow("an own session") << true << SessionState(SessionState::Host{QStringLiteral("Essay")});
    }

    // The screens a first open can show draw only in the fonts the application gets ready
    // for them before that open (DropdownRootContent::firstScreenFonts): a face missing there
    // costs the first open its font matching again.
    void theFirstScreensDrawInTheFontsPreparedForThem()
    {
        QFETCH(bool, signedIn);
        QFETCH(SessionState, session);
        View v(signedIn);
        QVERIFY(v.load());
        QTRY_VERIFY(v.content->tokenChecked());
        if (signedIn) {
            v.friendsList()->friends()->presenceDidUpdate(
                UserList{focusingFriend(QStringLiteral("1"), QStringLiteral("Ada Lind"), 671),
                         plainFriend(QStringLiteral("2"), QStringLiteral("Bo Brandt"), true),
                         plainFriend(QStringLiteral("3"), QStringLiteral("Cy Okafor"), true),
                         plainFriend(QStringLiteral("4"), QStringLiteral("Di Ruiz"), true)},
                true);
            v.friendsList()->friends()->timerFired(QDateTime::currentDateTimeUtc());
        }
        v.model.vm().setSessionState(session);
        v.model.vm().updateTimerState(!session.isIdle(), session.isIdle() ? 0 : 600, 1500);
        QCoreApplication::processEvents();
        v.fit();

        const auto key = [](const QFont &font) {
            return QStringLiteral("%1 %2px %3%4")
                .arg(font.family())
                .arg(font.pixelSize())
                .arg(int(font.weight()))
                .arg(font.italic() ? QStringLiteral(" italic") : QString());
        };
        QSet<QString> prepared;
        for (const QFont &font : DropdownRootContent::firstScreenFonts())
            prepared.insert(key(font));
        QStringList unprepared;
        int texts = 0;
        // Hidden texts and fields too: they are laid out (measured) all the same.
        for (QQuickItem *item : v.root->findChildren<QQuickItem *>()) {
            if (!item->inherits("QQuickText") && !item->inherits("QQuickTextInput")
                && !item->inherits("QQuickTextEdit"))
                continue;
            ++texts;
            const QFont font = item->property("font").value<QFont>();
            if (!prepared.contains(key(font)))
                unprepared.append(key(font) + QStringLiteral(" (") + item->objectName() + QLatin1Char(')'));
        }
        QVERIFY(texts > 3);
        unprepared.removeDuplicates();
        QVERIFY2(unprepared.isEmpty(), qPrintable(unprepared.join(QStringLiteral("; "))));
    }

    // An open question stands above the session screens and hides on the menu and the
    // task declaration, staying open; there it takes no room either, so those screens are
    // as tall as without a question.
    void theTaskQuestionShowsAboveSessionScreensOnly()
    {
        View v;
        QVERIFY(v.load());
        const auto heightOn = [&v](State::Value state) {
            v.model.vm().setPresentationState(state);
            QCoreApplication::processEvents();
            v.fit();
            return v.root->implicitHeight();
        };
        const qreal menuHeight = heightOn(State::Menu);
        const qreal declarationHeight = heightOn(State::TaskDeclaration);
        const qreal idleHeight = heightOn(State::Idle);

        v.model.prompt.ask(SessionOutboxPomoRef::server(QStringLiteral("p1")), QStringLiteral("Essay"), std::nullopt);
        QCoreApplication::processEvents();
        v.fit();
        QVERIFY(v.shown(QStringLiteral("taskOutcomeCard")));
        QVERIFY(v.root->implicitHeight() > idleHeight);

        QCOMPARE(heightOn(State::Menu), menuHeight);
        QVERIFY(!v.shown(QStringLiteral("taskOutcomeCard")));
        QCOMPARE(heightOn(State::TaskDeclaration), declarationHeight);
        QVERIFY(!v.shown(QStringLiteral("taskOutcomeCard")));
        QVERIFY(v.model.prompt.hasQuestion());

        v.model.vm().setPresentationState(State::TimeUp);
        QCoreApplication::processEvents();
        v.fit();
        QVERIFY(v.shown(QStringLiteral("taskOutcomeCard")));
        v.click(v.shown(QStringLiteral("achievedButton")));
        QVERIFY(!v.model.prompt.hasQuestion());
        QCOMPARE(v.model.outbox.pending().size(), 1);
    }

    // On the narrower end screens too, the question's card and its buttons stay inside the
    // dropdown's card; the time-up screen with the question is compared with its picture.
    void theTaskQuestionFitsTheEndScreens_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("picture");
        QTest::newRow("time up, light") << int(State::TimeUp) << false << "time-up-question-light";
        QTest::newRow("time up, dark") << int(State::TimeUp) << true << "time-up-question-dark";
        QTest::newRow("end summary") << int(State::EndSummary) << false << "";
    }
    void theTaskQuestionFitsTheEndScreens()
    {
        QFETCH(int, state);
        QFETCH(bool, dark);
        QFETCH(QString, picture);
        AppTheme::setCurrent(AppTheme(dark));
        ThemeNotifier::shared().themeDidChange();
        View v;
        QVERIFY(v.load());
        v.model.prompt.ask(SessionOutboxPomoRef::server(QStringLiteral("p1")),
                           QStringLiteral("Write the quarterly report"), std::nullopt);
        v.model.vm().setPresentationState(State::Value(state));
        QCoreApplication::processEvents();
        v.fit();
        const QString failure = picture.isEmpty()
            ? QString()
            : Screenshots::compareWithReference(v.window, QStringLiteral("dropdown"), picture);
        QCOMPARE(int(v.card()->width()), 280);
        const QStringList buttons{QStringLiteral("achievedButton"), QStringLiteral("missedButton"),
                                  QStringLiteral("skipButton")};
        for (const QString &name : buttons) {
            const QString outside = QuickItems::outsideOf(v.card(), v.shown(name));
            QVERIFY2(outside.isEmpty(), qPrintable(outside));
        }
        QQuickItem *frame = v.shown(QStringLiteral("taskOutcomeFrame"));
        QVERIFY(frame);
        QVERIFY2(QuickItems::outsideOf(v.card(), frame).isEmpty(), qPrintable(QuickItems::outsideOf(v.card(), frame)));
        for (const QString &name : buttons) {
            const QString outside = QuickItems::outsideOf(frame, v.shown(name));
            QVERIFY2(outside.isEmpty(), qPrintable(outside));
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        AppTheme::setCurrent(AppTheme(false));
        ThemeNotifier::shared().themeDidChange();
    }

    void theLogInPromptFollowsTheToken_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in") << true;
    }

    void theLogInPromptFollowsTheToken()
    {
        QFETCH(bool, signedIn);
        View v(signedIn);
        // Nothing is known before the idle screen has loaded the token.
        QVERIFY(!v.content->showsLogInCard());
        QVERIFY(v.load());
        QTRY_VERIFY(v.content->tokenChecked());
        QCOMPARE(v.shown(QStringLiteral("logInCard")) != nullptr, !signedIn);
        QCOMPARE(v.account.manager->isSignedIn(), signedIn);
        // Signed out, there is no invitation to add friends even without any.
        v.friendsList()->friends()->presenceDidUpdate(UserList(), true);
        QCoreApplication::processEvents();
        QCOMPARE(v.shown(QStringLiteral("emptyStateCard")) != nullptr, signedIn);
    }

    void logInStartsASignIn_data()
    {
        QTest::addColumn<bool>("browserOpens");
        QTest::newRow("browser opens the page") << true;
        QTest::newRow("browser refuses") << false;
    }

    // The service answers the login request on a later turn: the sign-in goes on after
    // "Log in" has returned, opens the verification page, polls, and says so when the
    // browser refused the page.
    void logInStartsASignIn()
    {
        QFETCH(bool, browserOpens);
        AccountServicesFixture services;
        services.browserOpens = browserOpens;
        LogCapture log;
        View v(false, &services);
        QVERIFY(v.load());
        QTRY_VERIFY(v.shown(QStringLiteral("logInButton")));

        v.click(v.shown(QStringLiteral("logInButton")));
        QCOMPARE(services.opened.size(), 0);
        QTRY_COMPARE(services.opened.size(), 1);
        QCOMPARE(services.opened.first(), QUrl(QStringLiteral("https://wendelbrook.example/device")));
        QCOMPARE(services.signIn->state().kind(), SignInState::Kind::Waiting);
        QCOMPARE(services.service.requestCount(QStringLiteral("/api/mac/login-requests")), 1);
        QTRY_COMPARE(log.texts(QStringLiteral("menubar"), Logger::LogLevel::Error).size(), browserOpens ? 0 : 1);
        if (!browserOpens)
            QCOMPARE(log.texts(QStringLiteral("menubar"), Logger::LogLevel::Error).first(),
                     QStringLiteral("Failed to open login URL"));
    }

    void updateRowRunsTheUpdateAction()
    {
        View v;
        QVERIFY(v.load());
        QVERIFY(!v.shown(QStringLiteral("updateAvailableRow")));
        v.model.vm().setPendingUpdateVersion(QStringLiteral("2.4.1"));
        QCoreApplication::processEvents();
        v.fit();
        QQuickItem *row = v.shown(QStringLiteral("updateAvailableRow"));
        QVERIFY(row);
        QCOMPARE(v.item(QStringLiteral("updateText"))->property("text").toString(),
                 QStringLiteral("Update available: 2.4.1"));
        // The gap between the text and the symbol is part of the button.
        const QPointF gap = row->mapToScene(QPointF(row->width() - 40, row->height() / 2));
        QTest::mouseClick(&v.window, Qt::LeftButton, {}, gap.toPoint());
        QCOMPARE(v.updates, 1);
    }

    // While the service refuses this build the friends list stays empty: the row where an
    // update is announced says why, over any update found, and leads to the latest version.
    void aRefusedBuildIsSaidWhereUpdatesAreAnnounced_data()
    {
        QTest::addColumn<QVariant>("pending");
        QTest::newRow("no update found") << QVariant();
        QTest::newRow("an update found") << QVariant(QStringLiteral("2.4.1"));
    }
    void aRefusedBuildIsSaidWhereUpdatesAreAnnounced()
    {
        QFETCH(QVariant, pending);
        View v;
        QVERIFY(v.load());
        if (pending.isValid())
            v.model.vm().setPendingUpdateVersion(pending.toString());
        v.model.vm().setBuildRefused(true);
        QCoreApplication::processEvents();
        v.fit();
        QQuickItem *row = v.shown(QStringLiteral("updateAvailableRow"));
        QVERIFY(row);
        QCOMPARE(v.item(QStringLiteral("updateText"))->property("text").toString(),
                 QStringLiteral("This version is no longer accepted. Install the latest version to connect again."));
        QCOMPARE(v.content->updateHint(), QStringLiteral("Gets the latest version"));
        QTest::mouseClick(&v.window, Qt::LeftButton, {}, row->mapToScene(row->boundingRect().center()).toPoint());
        QCOMPARE(v.updates, 1);

        // Accepted again (a later connection went through), the row is what it was.
        v.model.vm().setBuildRefused(false);
        QCoreApplication::processEvents();
        QCOMPARE(v.shown(QStringLiteral("updateAvailableRow")) != nullptr, pending.isValid());
        QCOMPARE(v.content->updateHint(), QStringLiteral("Shows the update"));
    }

    // The first connection after a sign-in is refused for this build: no "Try again" connects
    // until the user updates, so the dropdown says the refusal alone, and once they sign out,
    // the log-in under it. A connection that failed otherwise keeps its retry row.
    void aRefusedConnectionAfterASignInIsSaidOnce_data()
    {
        const QString refused = UpdateRequired::refusedNotice();
        const QString offline = QStringLiteral("Signed in, but offline.");
        const QString retry = QStringLiteral("Try again");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QStringList>("unsaid");
        QTest::newRow("build refused") << 426 << QStringList{refused} << QStringList{offline, retry};
        QTest::newRow("service unavailable") << 503 << QStringList{offline, retry} << QStringList{refused};
    }
    void aRefusedConnectionAfterASignInIsSaidOnce()
    {
        QFETCH(int, status);
        QFETCH(QStringList, said);
        QFETCH(QStringList, unsaid);
        AccountServicesFixture services;
        services.realtime.setUpgradeAnswer(PhoenixTestServer::UpgradeAnswer::refuse(status));
        services.service.setResponse(
            "POST", QStringLiteral("/api/mac/login-requests/poll"),
            HttpTestServer::Response::json(200, QJsonObject{{"token", "token-2"}, {"email", "ada@example.org"}}));
        View v(false, &services);
        // As the application wires them.
        QObject::connect(services.connections.get(), &WebSocketManager::isUpgradeRequiredChanged, v.content.get(),
                         [&] { v.model.vm().setBuildRefused(services.connections->isUpgradeRequired()); });
        QVERIFY(v.load());
        QTRY_VERIFY(v.shown(QStringLiteral("logInButton")));
        v.click(v.shown(QStringLiteral("logInButton")));
        QTRY_COMPARE(services.signIn->state().kind(), SignInState::Kind::Waiting);
        // The request's polling interval.
        services.clock.advance(std::chrono::seconds(5));
        QTRY_COMPARE(services.signIn->state().kind(), SignInState::Kind::ConnectFailed);
        QCOMPARE(v.model.vm().isBuildRefused(), status == 426);

        const auto saysOnly = [&v](const QStringList &expected, const QStringList &not_) {
            QCoreApplication::processEvents();
            v.fit();
            const QStringList reached = AccessibleTree::names(v.window);
            const QStringList missing = AccessibleTree::unreached(v.window, expected);
            QStringList extra;
            for (const QString &text : not_) {
                if (reached.contains(text))
                    extra.append(text);
            }
            return missing.isEmpty() && extra.isEmpty()
                ? QString()
                : QStringLiteral("missing %1, also said %2 among %3")
                      .arg(missing.join(u'|'), extra.join(u'|'), reached.join(u'|'));
        };
        const QString first = saysOnly(said, unsaid);
        QVERIFY2(first.isEmpty(), qPrintable(first));
        if (status != 426)
            return;

        awaitBlocking(services.account.manager->logout());
        const QString signedOut =
            saysOnly(said + QStringList{QStringLiteral("You're logged out"), QStringLiteral("Log in")}, unsaid);
        QVERIFY2(signedOut.isEmpty(), qPrintable(signedOut));
    }

    void returnAndEscape()
    {
        View v;
        QVERIFY(v.load());
        v.key(Qt::Key_Return);
        QCOMPARE(v.model.vm().presentationState(), State::TaskDeclaration);
        v.key(Qt::Key_Escape);
        QCOMPARE(v.model.vm().presentationState(), State::Idle);
        // Still after the control that had the keyboard went with its screen.
        v.click(v.shown(QStringLiteral("startSessionButton")));
        QCOMPARE(v.model.vm().presentationState(), State::TaskDeclaration);
        v.key(Qt::Key_Escape);
        QCOMPARE(v.model.vm().presentationState(), State::Idle);

        // No way back while a join is in flight.
        v.model.vm().showTaskDeclaration();
        v.model.vm().setIsJoining(true);
        QCoreApplication::processEvents();
        QVERIFY(!v.shown(QStringLiteral("declarationCancelButton"))->isEnabled());
        v.key(Qt::Key_Escape);
        QCOMPARE(v.model.vm().presentationState(), State::TaskDeclaration);
        v.model.vm().setIsJoining(false);

        v.model.vm().showMenu();
        QCoreApplication::processEvents();
        v.key(Qt::Key_Return);
        QCOMPARE(v.model.vm().presentationState(), State::Menu);
        v.key(Qt::Key_Escape);
        QCOMPARE(v.model.vm().presentationState(), State::Idle);
    }

    // However the task declaration is reached, the caret is in its field: a user types the
    // task and presses Return. Escape still leaves from the field.
    void theTaskDeclarationFieldTakesTheKeyboard_data()
    {
        QTest::addColumn<bool>("byReturn");
        QTest::newRow("Return on the idle screen") << true;
        QTest::newRow("Start a session") << false;
    }
    void theTaskDeclarationFieldTakesTheKeyboard()
    {
        QFETCH(bool, byReturn);
        for (const bool leave : {true, false}) {
            View v;
            QVERIFY(v.load());
            QVERIFY(QTest::qWaitForWindowActive(&v.window));
            if (byReturn)
                v.key(Qt::Key_Return);
            else
                v.click(v.shown(QStringLiteral("startSessionButton")));
            QCOMPARE(v.model.vm().presentationState(), State::TaskDeclaration);
            QQuickItem *field = v.shown(QStringLiteral("objectiveField"));
            QVERIFY(field);
            QTRY_VERIFY(field->hasActiveFocus());
            if (leave) {
                v.key(Qt::Key_Escape);
                QCOMPARE(v.model.vm().presentationState(), State::Idle);
                continue;
            }
            for (const char letter : QByteArrayLiteral("Essay"))
                QTest::keyClick(&v.window, letter);
            v.key(Qt::Key_Return);
            const SessionState::Host *hosting = v.model.vm().sessionState().host();
            QVERIFY(hosting);
            QCOMPARE(hosting->objective, QStringLiteral("Essay"));
        }
    }

    void menuRowsAndDone()
    {
        View v;
        QVERIFY(v.load());
        v.model.vm().showMenu();
        QCoreApplication::processEvents();
        v.fit();
        QStringList titles;
        QList<bool> dividers;
        for (int row = 0; row < 4; ++row) {
            QQuickItem *item = v.shown(QStringLiteral("menuRow%1").arg(row));
            QVERIFY(item);
            titles.append(findItem(item, QStringLiteral("menuRowTitle"))->property("text").toString());
            dividers.append(findItem(item, QStringLiteral("menuRowDivider"))->isVisible());
        }
        QCOMPARE(titles, (QStringList{"Add people", "History", "Settings", "Quit"}));
        QCOMPARE(dividers, (QList<bool>{true, true, true, false}));
        const QColor quitColour = findItem(v.shown(QStringLiteral("menuRow3")), QStringLiteral("menuRowTitle"))
                                      ->property("color")
                                      .value<QColor>();
        QCOMPARE(quitColour, v.theme.destructiveText());

        // The web rows leave the panel on the menu.
        v.click(v.shown(QStringLiteral("menuRow0")));
        v.click(v.shown(QStringLiteral("menuRow1")));
        QCOMPARE(v.model.vm().presentationState(), State::Menu);
        v.click(v.shown(QStringLiteral("menuRow2")));
        QCOMPARE(v.settings, 1);
        v.click(v.shown(QStringLiteral("doneButton")));
        QCOMPARE(v.model.vm().presentationState(), State::Idle);
    }

    void quitAsksOnlyDuringASession()
    {
        View v;
        QVERIFY(v.load());
        v.model.vm().showMenu();
        QCoreApplication::processEvents();
        v.fit();
        // Idle: no question.
        v.click(v.shown(QStringLiteral("menuRow3")));
        QCOMPARE(v.terminations, 1);
        QVERIFY(!v.shown(QStringLiteral("quitConfirmation")));

        v.model.vm().setSessionState(SessionState(SessionState::Host{QStringLiteral("Essay")}));
        v.model.vm().showMenu();
        QCoreApplication::processEvents();
        v.click(v.shown(QStringLiteral("menuRow3")));
        QVERIFY(v.shown(QStringLiteral("quitConfirmation")));
        QCOMPARE(v.item(QStringLiteral("quitTitle"))->property("text").toString(), QStringLiteral("Quit Wendelbrook?"));
        QCOMPARE(v.item(QStringLiteral("quitMessage"))->property("text").toString(),
                 QStringLiteral("Your pomo keeps running until it ends."));
        QVERIFY(
            Screenshots::compareWithReference(v.window, QStringLiteral("dropdown"), QStringLiteral("menu-quit-light"))
                .isEmpty());
        v.click(v.shown(QStringLiteral("quitCancelButton")));
        QVERIFY(!v.shown(QStringLiteral("quitConfirmation")));
        QCOMPARE(v.terminations, 1);
        QCOMPARE(v.model.vm().presentationState(), State::Menu);

        // Escape closes the question before it leaves the menu.
        v.click(v.shown(QStringLiteral("menuRow3")));
        v.key(Qt::Key_Escape);
        QVERIFY(!v.shown(QStringLiteral("quitConfirmation")));
        QCOMPARE(v.model.vm().presentationState(), State::Menu);

        v.click(v.shown(QStringLiteral("menuRow3")));
        v.click(v.shown(QStringLiteral("quitConfirmButton")));
        QCOMPARE(v.terminations, 2);
    }

    void friendsList_data()
    {
        QTest::addColumn<int>("online");
        QTest::addColumn<int>("offline");
        QTest::addColumn<bool>("emptyCard");
        QTest::addColumn<QString>("othersOnline");

        QTest::newRow("no friends") << 0 << 0 << true << "";
        QTest::newRow("one") << 1 << 0 << false << "";
        QTest::newRow("three") << 3 << 0 << false << "";
        QTest::newRow("five") << 5 << 0 << false << "2 others online";
        QTest::newRow("two hundred") << 150 << 50 << false << "147 others online";
    }

    void friendsList()
    {
        QFETCH(int, online);
        QFETCH(int, offline);
        QFETCH(bool, emptyCard);
        QFETCH(QString, othersOnline);

        View v(true);
        QVERIFY(v.load());
        QTRY_VERIFY(v.content->tokenChecked());
        ContactsListContent *list = v.friendsList();
        QVERIFY(list);
        // Before the first snapshot nothing but the heading.
        QVERIFY(v.shown(QStringLiteral("circleHeading")));
        QVERIFY(!v.shown(QStringLiteral("emptyStateCard")));

        QList<User> users;
        for (int i = 0; i < online + offline; ++i)
            users.append(plainFriend(QString::number(1000 + i), QStringLiteral("Friend %1").arg(1000 + i), i < online));
        list->friends()->presenceDidUpdate(UserList(users), true);
        QCoreApplication::processEvents();
        v.fit();

        QCOMPARE(v.shown(QStringLiteral("emptyStateCard")) != nullptr, emptyCard);
        const int rows = std::min(online + offline, 3);
        QStringList shownNames;
        for (QQuickItem *name : visibleItems(v.root.get(), QStringLiteral("contactName")))
            shownNames.append(name->property("text").toString());
        QCOMPARE(shownNames.size(), rows);
        QQuickItem *count = v.shown(QStringLiteral("othersOnline"));
        QCOMPARE(count ? count->property("text").toString() : QString(), othersOnline);
        // The card never outgrows three rows.
        QVERIFY(v.root->implicitHeight() < 520);
        if (emptyCard) {
            v.click(v.shown(QStringLiteral("addPeopleButton")));
            QCOMPARE(v.model.vm().presentationState(), State::Idle);
        }
    }

    void mixedFriendsInTheirOrder()
    {
        View v(true);
        QVERIFY(v.load());
        User onBreak = plainFriend(QStringLiteral("2"), QStringLiteral("Bo"), true);
        onBreak.presence.breakEndsAt = QDateTime::currentDateTimeUtc().addSecs(125);
        v.friendsList()->friends()->presenceDidUpdate(
            UserList{plainFriend(QStringLiteral("1"), QStringLiteral("Al"), false), onBreak,
                     focusingFriend(QStringLiteral("3"), QStringLiteral("Cy"), 600)},
            true);
        QCoreApplication::processEvents();
        QStringList statuses;
        for (QQuickItem *status : visibleItems(v.root.get(), QStringLiteral("contactStatus")))
            statuses.append(status->property("text").toString());
        // Focusing first, then online, then offline.
        QCOMPARE(statuses, (QStringList{"Essay", "On break", "Offline"}));
        QCOMPARE(visibleItems(v.root.get(), QStringLiteral("contactJoin")).size(), 1);
        // Each row is one element for a screen reader, under its spoken label alone.
        const QStringList reached = AccessibleTree::names(v.window);
        for (const char *row : {"Cy, Essay, ", "Bo, On break, ", "Al, Offline"}) {
            QVERIFY2(std::count_if(reached.begin(), reached.end(),
                                   [row](const QString &name) { return name.startsWith(QLatin1String(row)); })
                         == 1,
                     qPrintable(QLatin1String(row) + QStringLiteral(" among ") + reached.join(u'|')));
        }
        for (const QString &part : QStringList{"Al", "Offline", "Essay", "Join"})
            QVERIFY2(!reached.contains(part), qPrintable(part + QStringLiteral(" is read apart from its row")));
        // Only a row that can be joined is a button to press; the others are text. Over
        // them, the section's title is a heading.
        const QList<AccessibleTree::Element> elements = AccessibleTree::elements(v.window);
        for (const auto &[row, joinable] :
             {std::pair{"Cy, Essay, ", true}, {"Bo, On break, ", false}, {"Al, Offline", false}}) {
            const auto element =
                std::find_if(elements.begin(), elements.end(), [row = row](const AccessibleTree::Element &e) {
                    return e.name.startsWith(QLatin1String(row));
                });
            QVERIFY(element != elements.end());
            QCOMPARE(element->role, joinable ? QAccessible::Button : QAccessible::StaticText);
            QCOMPARE(element->actions.contains(QAccessibleActionInterface::pressAction()), joinable);
        }
        QCOMPARE(AccessibleTree::find(v.window, QStringLiteral("YOUR CIRCLE")).role, QAccessible::Heading);

        // A failed privacy change shows its text under the rows.
        PresencePrivacyModel privacy;
        privacy.socketProvider = [] { return nullptr; };
        LobbyPresence withPrivacy = lobby({user("me", "Me")});
        withPrivacy.privacy = PresencePrivacy{};
        privacy.lobbyDidUpdate(withPrivacy);
        v.friendsList()->setPrivacyModel(&privacy);
        QVERIFY(!v.shown(QStringLiteral("privacyError")));
        QVERIFY(!awaitBlocking(privacy.setPresenceHidden(QStringLiteral("3"), true)));
        QCoreApplication::processEvents();
        QVERIFY(v.shown(QStringLiteral("privacyError")));
        QCOMPARE(v.item(QStringLiteral("privacyError"))->property("text").toString(), *privacy.error());
        v.friendsList()->setPrivacyModel(nullptr);
    }

    // From a friend's row to the join declaration, "join_pomo" and the focusing card;
    // nobody else can be joined meanwhile.
    // Presence keeps a name's combining marks, forty of them on one letter too: that name
    // draws nothing outside its own row, and the rows above look as they do beside a plain
    // name.
    void aNameOfStackedMarksStaysInItsRow()
    {
        QImage pictures[2];
        QRect rowFrame;
        for (const bool stacked : {false, true}) {
            View v(true);
            QVERIFY(v.load());
            QTRY_VERIFY(v.content->tokenChecked());
            const QString name = QStringLiteral("Zed") + (stacked ? QString(40, QChar(0x0301)) : QString());
            v.friendsList()->friends()->presenceDidUpdate(
                UserList{plainFriend(QStringLiteral("1"), QStringLiteral("Al"), true),
                         plainFriend(QStringLiteral("2"), QStringLiteral("Bo"), true),
                         plainFriend(QStringLiteral("3"), name, true)},
                true);
            QCoreApplication::processEvents();
            v.fit();
            QVERIFY(QTest::qWaitForWindowExposed(&v.window));
            QQuickItem *row = v.shown(QStringLiteral("contactRow_3"));
            QVERIFY(row);
            // Below the others.
            QVERIFY(row->y() > v.shown(QStringLiteral("contactRow_1"))->y());
            rowFrame = row->mapRectToScene(QRectF(0, 0, row->width(), row->height())).toAlignedRect();
            pictures[stacked] = v.window.grabWindow().convertToFormat(QImage::Format_RGB32);
        }
        QCOMPARE(pictures[true].size(), pictures[false].size());
        QCOMPARE(Screenshots::differingOutside(pictures[true], pictures[false], rowFrame), 0);
    }

    void joiningAFriendFromTheirRow()
    {
        View v(true);
        QVERIFY(v.load());
        v.model.vm().lobbyDidUpdate(
            lobby({user("7", "Hana", pomoRow("root-7", v.model.in(-600), v.model.in(900))), user("me", "Me")}));
        v.friendsList()->friends()->presenceDidUpdate(
            UserList{focusingFriend(QStringLiteral("7"), QStringLiteral("Hana"), 900),
                     plainFriend(QStringLiteral("8"), QStringLiteral("Ivo"), true)},
            true);
        QCoreApplication::processEvents();
        v.fit();

        // Not joinable: nothing happens.
        v.click(v.shown(QStringLiteral("contactRow_8")));
        QCOMPARE(v.model.vm().presentationState(), State::Idle);

        v.click(v.shown(QStringLiteral("contactRow_7")));
        QCOMPARE(v.model.vm().presentationState(), State::TaskDeclaration);
        const std::optional<JoinTarget> target = v.model.vm().pendingJoin();
        QVERIFY(target);
        QCOMPARE(target->pomoId, QStringLiteral("root-7"));
        QCOMPARE(target->hostName, QStringLiteral("Hana"));
        QCOMPARE(target->totalDuration, 1500.0);
        QVERIFY(v.shown(QStringLiteral("taskDeclarationScreen")));

        // The declaration form sends the join.
        v.model.socket.answerNext(
            ScriptedPushSocket::Answer::ok(replyWith(pomoJson("f-1", v.model.in(900), v.model.now(), "root-7"))));
        awaitBlocking(v.model.vm().joinPending(QStringLiteral("Essay")));
        v.model.settle();
        QCOMPARE(v.model.events(), QStringList{"join_pomo"});
        QCOMPARE(v.model.lastPayload().at("master_pomo_id").toString(), std::optional<QString>("root-7"));
        QVERIFY(v.model.vm().sessionState().isFollower());
        QVERIFY(v.shown(QStringLiteral("focusingScreen")));
        QCOMPARE(int(v.card()->width()), 300);
    }

    void anOwnBreakEndsInTheSummary_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QStringList>("circleAfter");

        const QStringList both{"Al", "Bo"};
        QTest::newRow("closed, circle unchanged") << false << both;
        QTest::newRow("closed, a friend left") << false << QStringList{"Al"};
        QTest::newRow("closed, a friend joined") << false << QStringList{"Al", "Bo", "Cy"};
        QTest::newRow("closed, everyone replaced") << false << QStringList{"Di", "Ed"};
        QTest::newRow("open, a friend left") << true << QStringList{"Al"};
    }

    // The user's own break runs out on the idle screen: the card turns into the end
    // summary, whether the dropdown is open or closed and whatever became of the circle
    // in the meantime. A closed dropdown draws no frames, so nothing is laid out between
    // the circle's change and the break's end.
    void anOwnBreakEndsInTheSummary()
    {
        QFETCH(bool, open);
        QFETCH(QStringList, circleAfter);

        PanelView v;
        ContactsListContent *list = v.openWithCircle({"Al", "Bo"});
        QVERIFY(list);
        QVERIFY(v.shown(QStringLiteral("contactRow_Bo")));

        v.model.vm().startBreak();
        v.turn();
        QVERIFY(v.shown(QStringLiteral("breakTimerSection")));
        if (!open)
            v.panel->hide();

        v.model.advance(std::chrono::seconds(100));
        list->friends()->presenceDidUpdate(onlineCircle(circleAfter), true);
        v.turn();
        v.model.advance(std::chrono::seconds(201));
        v.turn();

        QVERIFY(!v.model.vm().sessionState().isOnBreak());
        QCOMPARE(v.model.vm().presentationState(), State::EndSummary);
        if (!open)
            QVERIFY(v.open());
        v.turn();
        QQuickItem *title = v.shown(QStringLiteral("summaryTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("Good session."));
        QVERIFY(!v.shown(QStringLiteral("idleScreen")));
        QCOMPARE(int(findItem(v.root(), QStringLiteral("dropdownCard"))->width()), 280);
        QCOMPARE(v.panel->width(), qRound(v.root()->implicitWidth()));

        v.model.vm().showIdle();
        v.turn();
        QVERIFY(v.shown(QStringLiteral("idleScreen")));
    }

    void aCircleChangedWhileClosedIsMeasuredBeforeItShows_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("the first friend came") << QStringList() << QStringList{"Al"};
        QTest::newRow("a friend came") << QStringList{"Al"} << QStringList{"Al", "Bo"};
        QTest::newRow("a friend left") << QStringList{"Al", "Bo"} << QStringList{"Al"};
    }

    // The friends list keeps its rows as they were while nobody sees them. What changed in
    // the circle meanwhile is in the size the dropdown is placed and shown at: a dropdown
    // that grows or shrinks on its first frame is moved while the window manager is still
    // taking it in, and one that stands above a tray at the bottom jumps.
    void aCircleChangedWhileClosedIsMeasuredBeforeItShows()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        PanelView v;
        ContactsListContent *list = v.openWithCircle(before);
        QVERIFY(list);
        v.panel->hide();

        list->friends()->presenceDidUpdate(onlineCircle(after), true);
        v.turn();
        v.panel->positionBelow(std::nullopt, MenubarPanelHosting::Opening::TrayClick);
        const QRect placed = v.panel->geometry();
        v.panel->orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(v.panel.get()));
        v.turn();
        v.turn();
        QVERIFY(v.shown(QStringLiteral("contactRow_") + after.constLast()));
        QCOMPARE(v.panel->height(), qRound(v.root()->implicitHeight()));
        QCOMPARE(v.panel->geometry(), placed);
    }

    void aNewThemeVersionRebuildsTheViews()
    {
        View v;
        QVERIFY(v.load());
        QQuickItem *before = v.shown(QStringLiteral("idleScreen"));
        QVERIFY(before);
        const QPointer<QQuickItem> old(before);
        AppTheme::setCurrent(AppTheme(true));
        ThemeNotifier::shared().themeDidChange();
        QCoreApplication::processEvents();
        QTRY_VERIFY(!old);
        QVERIFY(v.shown(QStringLiteral("idleScreen")));
        QCOMPARE(v.card()->property("color").value<QColor>(), v.theme.background());
        AppTheme::setCurrent(AppTheme(false));
        ThemeNotifier::shared().themeDidChange();
    }

    // A friend's time left is in the UI face with digits of one width, so the times stand
    // in one column and do not shift as they tick.
    void friendsTimesKeepTheirWidth()
    {
        View v(true);
        QVERIFY(v.load());
        QTRY_VERIFY(v.content->tokenChecked());
        const QDateTime start = QDateTime::currentDateTimeUtc();
        v.friendsList()->friends()->presenceDidUpdate(
            UserList{focusingFriend(QStringLiteral("1"), QStringLiteral("Ada Lind"), 671, start),
                     focusingFriend(QStringLiteral("2"), QStringLiteral("Bo Brandt"), 1328, start)},
            true);
        v.friendsList()->friends()->stopTimer();
        v.friendsList()->friends()->timerFired(start);
        QCoreApplication::processEvents();
        v.fit();
        const QList<QQuickItem *> times = visibleItems(v.root.get(), QStringLiteral("contactTimeLeft"));
        QCOMPARE(times.size(), 2);
        QStringList texts;
        for (QQuickItem *time : times) {
            texts << time->property("text").toString();
            QCOMPARE(time->property("font").value<QFont>().family(), MenubarTheme::uiFamilyName());
        }
        texts.sort();
        QCOMPARE(texts, (QStringList{QStringLiteral("11:11 left"), QStringLiteral("22:08 left")}));
        QCOMPARE(times.at(0)->width(), times.at(1)->width());
        QCOMPARE(QuickItems::sceneRect(times.at(0)).right(), QuickItems::sceneRect(times.at(1)).right());
    }

    // A second of the friends list changes texts in place: the rows and the cells of their
    // times stay the same items; a second that changes nothing shown draws no frame.
    void aSecondChangesTextsInPlace()
    {
        View v(true);
        QVERIFY(v.load());
        QTRY_VERIFY(v.content->tokenChecked());
        ContactsListContent *list = v.friendsList();
        list->friends()->stopTimer();
        const QDateTime start = QDateTime::currentDateTimeUtc();
        list->friends()->presenceDidUpdate(
            UserList{focusingFriend(QStringLiteral("1"), QStringLiteral("Ada Lind"), 671, start),
                     plainFriend(QStringLiteral("2"), QStringLiteral("Bo Brandt"), true)},
            true);
        list->friends()->timerFired(start);
        QCoreApplication::processEvents();
        v.fit();
        const QPointer<QQuickItem> row = v.shown(QStringLiteral("contactRow_1"));
        QQuickItem *time = v.shown(QStringLiteral("contactTimeLeft"));
        QVERIFY(row && time);
        QCOMPARE(time->property("text").toString(), QStringLiteral("11:11 left"));
        QList<QPointer<QQuickItem>> cells;
        for (QQuickItem *cell : time->childItems())
            cells.append(cell);

        int frames = 0;
        connect(&v.window, &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
        // Whatever the loading left to draw is drawn first.
        QTRY_VERIFY(!framePending(v.window));
        frames = 0;
        list->friends()->timerFired(start.addMSecs(300));
        QCoreApplication::processEvents();
        QVERIFY(!framePending(v.window));
        QCOMPARE(frames, 0);

        list->friends()->timerFired(start.addSecs(2));
        QTRY_VERIFY(frames > 0);
        QCOMPARE(time->property("text").toString(), QStringLiteral("11:09 left"));
        QCOMPARE(v.shown(QStringLiteral("contactRow_1")), row.data());
        QCOMPARE(v.shown(QStringLiteral("contactTimeLeft")), time);
        QCOMPARE(time->childItems().size(), cells.size());
        for (const QPointer<QQuickItem> &cell : std::as_const(cells))
            QVERIFY(cell && cell->parentItem() == time);
    }

    void screenshots_data() { Screenshots::addAppearanceRows(); }

    // The menu screen and the friends list, in each appearance; the menu and the task
    // declaration again with a task question open, which they do not show. The screens that
    // carry other sections are saved for people to look at but not compared.
    void screenshots()
    {
        QFETCH(bool, dark);
        AppTheme::setCurrent(AppTheme(dark));
        ThemeNotifier::shared().themeDidChange();
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");

        View v(true);
        QVERIFY(v.load());
        QTRY_VERIFY(v.content->tokenChecked());
        User onBreak = plainFriend(QStringLiteral("2"), QStringLiteral("Bo Brandt"), true);
        onBreak.presence.breakEndsAt = QDateTime::currentDateTimeUtc().addSecs(125);
        v.friendsList()->friends()->presenceDidUpdate(
            UserList{focusingFriend(QStringLiteral("1"), QStringLiteral("Ada Lind"), 900), onBreak,
                     plainFriend(QStringLiteral("3"), QStringLiteral("Cy Okafor"), true),
                     plainFriend(QStringLiteral("4"), QStringLiteral("Di Ruiz"), true),
                     plainFriend(QStringLiteral("5"), QStringLiteral("Ed Park"), false)},
            true);
        // Fixed texts for the picture: the time left moves with the system clock.
        v.friendsList()->friends()->stopTimer();
        QCoreApplication::processEvents();
        v.fit();
        QVERIFY(!Screenshots::save(v.window, QStringLiteral("dropdown"), QStringLiteral("idle") + suffix).isEmpty());
        const QString friends =
            Screenshots::compareItemWithReference(v.window, v.shown(QStringLiteral("contactsListSection")),
                                                  QStringLiteral("dropdown"), QStringLiteral("friends") + suffix);
        QVERIFY2(friends.isEmpty(), qPrintable(friends));

        v.model.vm().showMenu();
        QCoreApplication::processEvents();
        v.fit();
        const QString menu =
            Screenshots::compareWithReference(v.window, QStringLiteral("dropdown"), QStringLiteral("menu") + suffix);
        QVERIFY2(menu.isEmpty(), qPrintable(menu));

        // A question left open on the idle screen changes nothing on the menu.
        v.model.vm().showIdle();
        v.model.prompt.ask(SessionOutboxPomoRef::server(QStringLiteral("p1")), QStringLiteral("Essay"), std::nullopt);
        QCoreApplication::processEvents();
        v.fit();
        QVERIFY(!Screenshots::save(v.window, QStringLiteral("dropdown"), QStringLiteral("idle-question") + suffix)
                     .isEmpty());
        v.model.vm().showMenu();
        QCoreApplication::processEvents();
        v.fit();
        const QString menuAfterQuestion =
            Screenshots::compareWithReference(v.window, QStringLiteral("dropdown"), QStringLiteral("menu") + suffix);
        QVERIFY2(menuAfterQuestion.isEmpty(), qPrintable(menuAfterQuestion));
        v.model.vm().showTaskDeclaration();
        QCoreApplication::processEvents();
        v.fit();
        const QString declaration = Screenshots::compareWithReference(v.window, QStringLiteral("dropdown"),
                                                                      QStringLiteral("task-declaration") + suffix);
        QVERIFY2(declaration.isEmpty(), qPrintable(declaration));

        AppTheme::setCurrent(AppTheme(false));
        ThemeNotifier::shared().themeDidChange();
    }
};

QTEST_MAIN(MenubarDropdownViewTest)
#include "tst_MenubarDropdownView.moc"
