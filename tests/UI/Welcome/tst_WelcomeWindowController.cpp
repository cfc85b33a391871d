// The welcome window: reaching the tray item, the texts of each state and the account it
// follows, what the primary button does, the "Don't show again" setting, where it opens
// and the window's look with the application's faces and logo.
#include "Config/ResourceBundle.h"
#include "Settings/UserDefaults.h"
#include "UI/Menubar/StatusItem/StatusItemRenderer.h"
#include "UI/Menubar/Theme/MenubarTheme.h"
#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"
#include "UI/Welcome/MenuBarIconReach.h"
#include "UI/Welcome/WelcomeModel.h"
#include "UI/Welcome/WelcomePreference.h"
#include "UI/Welcome/WelcomeWindowController.h"
#include "support/AccessibleTree.h"
#include "support/AccountFixture.h"
#include "support/AwaitBlocking.h"
#include "support/ScreenWindow.h"
#include "support/Screenshots.h"
#include "support/WaitUntil.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

using MenuBarIconReach::Reach;
using MenuBarIconReach::TrayHosts;
Q_DECLARE_METATYPE(TrayHosts)
Q_DECLARE_METATYPE(Reach)

namespace {

// The packaged resources, as the application finds them beside itself.
QDir bundle()
{
    return QDir(qEnvironmentVariable("WENDELBROOK_TEST_RESOURCES") + QLatin1Char('/') + ResourceBundle::bundleName());
}

struct Fixture {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    Reach reach = Reach::Reachable;
    QStringList journal;
    std::unique_ptr<WelcomeWindowController> controller;

    // With an account, the window follows it.
    explicit Fixture(OAuthManager *account = nullptr)
    {
        WelcomeWindowController::Actions actions;
        actions.iconReach = [this] { return reach; };
        actions.openPanel = [this] {
            journal << (controller->window() ? QStringLiteral("openPanel with window") : QStringLiteral("openPanel"));
        };
        actions.beginSignIn = [this] { journal << QStringLiteral("beginSignIn"); };
        actions.account = account;
        // The tray item's logo as the application draws it from its packaged resources.
        StatusItemRenderer renderer(bundle());
        const QImage logo = WelcomeWindowController::trayLogo(renderer, AppTheme::current().isDark);
        controller = std::make_unique<WelcomeWindowController>(WelcomePreference(defaults), logo, std::move(actions));
    }
    QString status() const { return find(QStringLiteral("welcomeStatus"))->property("text").toString(); }
    QString button() const { return find(QStringLiteral("primaryButton"))->property("text").toString(); }
    QQuickItem *find(const QString &name) const { return ScreenWindow::find(controller->window()->rootObject(), name); }
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        QVERIFY2(item && item->isVisible(), qPrintable(name));
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(controller->window(), Qt::LeftButton, {}, centre.toPoint());
    }
    bool storedHidden() const { return defaults.boolValue(QString::fromLatin1(WelcomePreference::kHiddenOnLaunchKey)); }
    // A closed window is deleted on the next turn of the event loop; let that turn come.
    ~Fixture()
    {
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

class WelcomeWindowControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Screenshots::useSoftwareRenderer();
        AccessibleTree::activate();
        // As the application does at start, before any window loads a view.
        QmlTypes::registerAll();
    }

    void reachableOnlyWithTheItemAndATrayHost_data()
    {
        QTest::addColumn<TrayHosts>("hosts");
        QTest::addColumn<Reach>("reach");
        QTest::newRow("no tray host") << TrayHosts{true, false, false} << Reach::NoTray;
        QTest::newRow("no tray host and no item") << TrayHosts{false, false, false} << Reach::NoTray;
        QTest::newRow("status notifier watcher") << TrayHosts{true, true, false} << Reach::Reachable;
        QTest::newRow("xembed tray") << TrayHosts{true, false, true} << Reach::Reachable;
        QTest::newRow("both") << TrayHosts{true, true, true} << Reach::Reachable;
        QTest::newRow("host but no item made") << TrayHosts{false, true, true} << Reach::NotInTray;
    }
    void reachableOnlyWithTheItemAndATrayHost()
    {
        QFETCH(TrayHosts, hosts);
        QFETCH(Reach, reach);
        QCOMPARE(MenuBarIconReach::reach(hosts), reach);
        QCOMPARE(MenuBarIconReach::isReachable(hosts), reach == Reach::Reachable);
    }

    // This desktop's words: a tray in a panel, never the menu bar, notch or Dock of another
    // platform; without a tray, the help names what to turn on, with one, where it hides icons.
    void textsSpeakOfTheTray_data()
    {
        QTest::addColumn<Reach>("reach");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("help");
        QTest::newRow("no tray, signed out")
            << Reach::NoTray << false
            << QStringLiteral(
                   "The Wendelbrook icon can\u2019t be shown: this desktop has no system tray. On GNOME, install "
                   "the AppIndicator extension (gnome-shell-extension-appindicator), log out and back in, turn it "
                   "on in Extensions, then click Sign in again.");
        QTest::newRow("no tray, signed in")
            << Reach::NoTray << true
            << QStringLiteral(
                   "The Wendelbrook icon can\u2019t be shown: this desktop has no system tray. On GNOME, install "
                   "the AppIndicator extension (gnome-shell-extension-appindicator), log out and back in, turn it "
                   "on in Extensions, then click Show me again.");
        QTest::newRow("not in the tray")
            << Reach::NotInTray << false
            << QStringLiteral("The Wendelbrook icon is hidden: your system tray keeps it among its hidden icons. Open "
                              "them with the arrow at the end of the tray, then click Sign in again.");
    }
    void textsSpeakOfTheTray()
    {
        QFETCH(Reach, reach);
        QFETCH(bool, signedIn);
        QFETCH(QString, help);
        Fixture f;
        f.reach = reach;
        f.controller->show(signedIn);
        WelcomeModel *model = f.controller->model();
        QCOMPARE(model->title(), QStringLiteral("Wendelbrook lives in your system tray"));
        QCOMPARE(model->illustrationLabel(), QStringLiteral("The Wendelbrook icon, in the system tray of your panel"));
        QCOMPARE(
            model->explanation(),
            QStringLiteral("There\u2019s no taskbar button. Look for this icon in your panel\u2019s system tray. Click "
                           "it to see which friends are working and start a session alongside them."));
        QVERIFY(model->helpText().isEmpty());
        f.controller->performPrimaryAction();
        QCOMPARE(model->helpText(), help);
        QCOMPARE(f.find(QStringLiteral("welcomeHelp"))->property("text").toString(), help);
        const QStringList texts{model->title(),       model->illustrationLabel(), model->explanation(),
                                model->statusText(),  model->helpText(),          model->checkboxText(),
                                model->primaryTitle()};
        for (const QString &text : texts)
            for (const char *word : {"menu bar", "notch", "Dock", "Command"})
                QVERIFY2(!text.contains(QLatin1String(word), Qt::CaseInsensitive), qPrintable(text));

        // A tray that came meanwhile: the next press reaches it.
        f.reach = Reach::Reachable;
        f.controller->performPrimaryAction();
        QVERIFY(!f.controller->window());
        QCOMPARE(f.journal.first(), QStringLiteral("openPanel"));
    }

    void textsFollowSignInAndHelpTogether_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("help");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("button");
        QTest::addColumn<double>("logoOpacity");
        const QString out = QStringLiteral("Sign in to find your friends. Sign-in finishes in your browser.");
        const QString in = QStringLiteral("You\u2019re signed in. Your friends see you when you start a session.");
        QTest::newRow("signed out") << false << false << out << "Sign in" << 1.0;
        QTest::newRow("signed in") << true << false << in << "Show me" << 1.0;
        QTest::newRow("signed out, hidden icon") << false << true << out << "Sign in" << 0.35;
        QTest::newRow("signed in, hidden icon") << true << true << in << "Show me" << 0.35;
    }
    void textsFollowSignInAndHelpTogether()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, help);
        QFETCH(QString, status);
        QFETCH(QString, button);
        QFETCH(double, logoOpacity);
        // Reached from the other sign-in state, so the help's quoted title must follow.
        WelcomeModel model(!signedIn, false);
        model.setIconHelpShown(help);
        model.setSignedIn(signedIn);
        QCOMPARE(model.statusText(), status);
        QCOMPARE(model.primaryTitle(), button);
        QCOMPARE(model.logoOpacity(), logoOpacity);
        QCOMPARE(model.helpText().isEmpty(), !help);
        if (help)
            QVERIFY(model.helpText().endsWith(QStringLiteral("then click ") + button + QStringLiteral(" again.")));
    }

    void hiddenChangeIsToldOfEveryAssignment()
    {
        WelcomeModel model(false, false);
        QList<bool> told;
        model.onHiddenChange = [&told](bool hidden) { told << hidden; };
        int changes = 0;
        connect(&model, &WelcomeModel::isHiddenOnLaunchChanged, this, [&changes] { ++changes; });
        model.setHiddenOnLaunch(true);
        model.setHiddenOnLaunch(true);
        model.setHiddenOnLaunch(false);
        QCOMPARE(told, (QList<bool>{true, true, false}));
        QCOMPARE(changes, 2);
    }

    void showingTwiceKeepsOneWindowAndFollowsTheSignInState()
    {
        Fixture f;
        f.controller->update(true); // closed: not remembered
        f.controller->show(false);
        QQuickView *window = f.controller->window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->width(), 380);
        QCOMPARE(f.find("primaryButton")->property("text").toString(), QStringLiteral("Sign in"));
        QCOMPARE(f.find("hiddenOnLaunch")->property("checked").toBool(), false);
        const QPoint position = window->position();

        f.controller->show(true);
        QCOMPARE(f.controller->window(), window);
        QCOMPARE(window->position(), position);
        QCOMPARE(f.find("primaryButton")->property("text").toString(), QStringLiteral("Show me"));
        f.controller->update(false);
        QCOMPARE(f.find("welcomeStatus")->property("text").toString(), f.controller->model()->statusText());
        QCOMPARE(f.find("primaryButton")->property("text").toString(), QStringLiteral("Sign in"));
    }

    // The window reads the account when it opens, whatever it was told, and follows a
    // token loaded or dropped while it is open without being told.
    void followsTheAccountItShows()
    {
        AccountFixture account;
        Fixture f(account.manager.get());
        awaitBlocking(account.keychain->store(QStringLiteral("token-1")));
        awaitBlocking(account.manager->loadTokenIfNeeded());
        f.controller->show(false);
        QCOMPARE(f.button(), QStringLiteral("Show me"));
        QCOMPARE(f.status(), f.controller->model()->statusText());
        QVERIFY(f.status().startsWith(QStringLiteral("You\u2019re signed in")));

        awaitBlocking(account.manager->logout());
        QCOMPARE(f.button(), QStringLiteral("Sign in"));
        f.controller->update(true);
        QCOMPARE(f.button(), QStringLiteral("Sign in"));

        awaitBlocking(account.keychain->store(QStringLiteral("token-2")));
        awaitBlocking(account.manager->loadTokenIfNeeded());
        QCOMPARE(f.button(), QStringLiteral("Show me"));
        QVERIFY(f.status().startsWith(QStringLiteral("You\u2019re signed in")));
    }

    // Centred on its screen once its layout has run, not placed from its size before, and
    // kept centred as the help grows it; a window the user moved stays where it was put.
    void opensCentredOnceLaidOut_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::newRow("where it was put") << false;
        QTest::newRow("moved by the user") << true;
    }
    void opensCentredOnceLaidOut()
    {
        QFETCH(bool, moved);
        Fixture f;
        f.reach = Reach::NoTray;
        f.controller->show(false);
        QQuickView *window = f.controller->window();
        QVERIFY(QQuickTest::qWaitForPolish(window));
        const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        const auto offCentre = [window, centre] { return (window->geometry().center() - centre).manhattanLength(); };
        QTRY_VERIFY2(offCentre() <= 1, qPrintable(QStringLiteral("%1 px off centre").arg(offCentre())));

        if (moved)
            window->setPosition(window->position() + QPoint(-120, -100));
        const QPoint before = window->position();
        const int height = window->height();
        f.controller->performPrimaryAction();
        QTRY_VERIFY(window->height() > height);
        if (moved)
            QCOMPARE(window->position(), before);
        else
            QTRY_VERIFY(offCentre() <= 1);
    }

    // A screen reader reaches the picture, every paragraph the window shows (the help once
    // it is up) and the controls.
    void aScreenReaderReachesEveryText()
    {
        Fixture f;
        f.reach = Reach::NoTray;
        f.controller->show(false);
        WelcomeModel *model = f.controller->model();
        QQuickView *window = f.controller->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QStringList always{WelcomeModel::kIllustrationLabel,
                                 model->title(),
                                 model->explanation(),
                                 model->statusText(),
                                 model->checkboxText(),
                                 model->primaryTitle()};
        QCOMPARE(AccessibleTree::unreached(*window, always), QStringList());
        QCOMPARE(AccessibleTree::find(*window, model->title()).role, QAccessible::Heading);
        QVERIFY(!AccessibleTree::names(*window).contains(model->helpText()) || model->helpText().isEmpty());

        f.controller->performPrimaryAction();
        QCOMPARE(AccessibleTree::unreached(*window, {model->helpText()}), QStringList());
    }

    void primaryActionWithTheIconInReach_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("journal");
        QTest::newRow("signed out") << false << QStringList{"openPanel", "beginSignIn"};
        QTest::newRow("signed in") << true << QStringList{"openPanel"};
    }
    void primaryActionWithTheIconInReach()
    {
        QFETCH(bool, signedIn);
        QFETCH(QStringList, journal);
        Fixture f;
        f.controller->show(signedIn);
        const QPointer<QQuickView> window = f.controller->window();
        f.click(QStringLiteral("primaryButton"));
        // The window is gone before the panel opens (and may already be deleted).
        QCOMPARE(f.journal, journal);
        QVERIFY(!f.controller->window());
        QVERIFY(!window || !window->isVisible());
    }

    void primaryActionWithTheIconHiddenShowsHelpAndStays()
    {
        Fixture f;
        f.reach = Reach::NoTray;
        f.controller->show(false);
        QVERIFY(!f.find("welcomeHelp")->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(f.controller->window()));
        const int shortHeight = f.controller->window()->height();
        QTest::keyClick(f.controller->window(), Qt::Key_Return);
        QVERIFY(f.find("welcomeHelp")->isVisible());
        QVERIFY(f.find("welcomeHelp")->property("text").toString().endsWith(QStringLiteral("click Sign in again.")));
        QCOMPARE(f.find("logoMark")->opacity(), 0.35);
        // The window grows with the help rather than cutting it off, once the layout has
        // been polished (before the next frame).
        QTRY_VERIFY(f.controller->window()->height() > shortHeight);
        f.controller->performPrimaryAction();
        QVERIFY(f.controller->window() && f.controller->window()->isVisible());
        QVERIFY(f.journal.isEmpty());

        // A new opening starts without the help and with the stored setting.
        f.click(QStringLiteral("hiddenOnLaunch"));
        QVERIFY(f.storedHidden());
        f.controller->window()->close();
        QVERIFY(!f.controller->window());
        f.controller->show(false);
        QVERIFY(!f.find("welcomeHelp")->isVisible());
        QCOMPARE(f.find("hiddenOnLaunch")->property("checked").toBool(), true);
        f.click(QStringLiteral("hiddenOnLaunch"));
        QVERIFY(!f.storedHidden());
        QVERIFY(f.defaults.contains(QString::fromLatin1(WelcomePreference::kHiddenOnLaunchKey)));
    }

    // A screen reader's Toggle and Press (AT-SPI's actions) store "Don't show again" as a
    // click does.
    void aScreenReaderTogglesDontShowAgain()
    {
        Fixture f;
        f.controller->show(false);
        QQuickItem *box = f.find(QStringLiteral("hiddenOnLaunch"));
        QVERIFY(AccessibleTree::act(box, QAccessibleActionInterface::toggleAction()));
        QVERIFY(f.storedHidden());
        QVERIFY(box->property("checked").toBool());
        QVERIFY(AccessibleTree::act(box, QAccessibleActionInterface::pressAction()));
        QVERIFY(!f.storedHidden());
        QVERIFY(f.defaults.contains(QString::fromLatin1(WelcomePreference::kHiddenOnLaunchKey)));
        QVERIFY(!box->property("checked").toBool());
    }

    // "Don't show again" is drawn in the window's own colours in either appearance, not the
    // desktop's widget palette (a white square on the dark window).
    void dontShowAgainInTheWindowsColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("checked");
        QTest::newRow("dark") << true << false;
        QTest::newRow("dark, checked") << true << true;
        QTest::newRow("light") << false << false;
        QTest::newRow("light, checked") << false << true;
    }
    void dontShowAgainInTheWindowsColours()
    {
        QFETCH(bool, dark);
        QFETCH(bool, checked);
        AppTheme::setCurrent(AppTheme(dark));
        ThemeNotifier::shared().post();
        Fixture f;
        f.controller->show(false);
        if (checked)
            f.click(QStringLiteral("hiddenOnLaunch"));
        QCOMPARE(f.storedHidden(), checked);
        QQuickView *window = f.controller->window();
        QVERIFY(waitUntil([window] { return window->isExposed(); }));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QQuickItem *box = f.find(QStringLiteral("hiddenOnLaunch"))->property("indicator").value<QQuickItem *>();
        QVERIFY(box && box->isVisible());
        QVERIFY(box->width() >= 12 && box->height() >= 12);
        // A quarter in from its top left corner: inside the border, clear of the mark.
        const QPoint inside = box->mapToScene(QPointF(box->width() / 4 + 1, box->height() / 4 + 1)).toPoint();
        const QColor face = window->grabWindow().pixelColor(inside);
        const QColor wanted = checked ? MenubarTheme::accentFill() : MenubarTheme::inputBackground();
        AppTheme::setCurrent(AppTheme(false));
        QCOMPARE(face.name(), wanted.name());
    }

    void looksAsDrawn_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("light") << false << false << false;
        QTest::newRow("light-signed-in") << false << false << true;
        QTest::newRow("dark-help") << true << true << false;
    }
    // Drawn with the packaged faces (the title in the display face, the rest in the UI
    // face, never a fallback) and the tray item's logo, as the application draws them.
    void looksAsDrawn()
    {
        QFETCH(bool, dark);
        QFETCH(bool, help);
        QFETCH(bool, signedIn);
        AppTheme::setCurrent(AppTheme(dark));
        ThemeNotifier::shared().post();
        Fixture f;
        f.reach = help ? Reach::NoTray : Reach::Reachable;
        f.controller->show(signedIn);
        if (help)
            f.controller->performPrimaryAction();
        QQuickView *window = f.controller->window();
        QVERIFY(waitUntil([window] { return window->isExposed(); }));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        const auto face = [&f](const char *name) {
            return QFontInfo(f.find(QString::fromLatin1(name))->property("font").value<QFont>()).family();
        };
        QCOMPARE(face("welcomeTitle"), QStringLiteral("Source Serif 4"));
        QCOMPARE(face("welcomeExplanation"), QStringLiteral("Instrument Sans"));
        QCOMPARE(face("welcomeStatus"), QStringLiteral("Instrument Sans"));
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QString failure = Screenshots::compareWithReference(*window, QStringLiteral("welcome"), tag);
        // The logo is too small a share of the window to tell the tray item's logo from the
        // drawn timer glyph there: its chip is compared on its own.
        QQuickItem *chip = f.find(QStringLiteral("logoMark"));
        const QRectF chipFrame = chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height()));
        const QString logoFailure =
            Screenshots::compareImageWithReference(window->grabWindow().copy(chipFrame.toAlignedRect()),
                                                   QStringLiteral("welcome"), tag + QStringLiteral("-logo"));
        AppTheme::setCurrent(AppTheme(false));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(logoFailure.isEmpty(), qPrintable(logoFailure));
    }
};

QTEST_MAIN(WelcomeWindowControllerTest)
#include "tst_WelcomeWindowController.moc"
