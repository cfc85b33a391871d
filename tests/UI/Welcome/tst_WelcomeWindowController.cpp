// The welcome window: reaching the tray item, the texts of each state, what the primary
// button does, the "Don't show again" setting and the window's look.
#include "Preferences/UserDefaults.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"
#include "UI/Welcome/MenuBarIconReach.h"
#include "UI/Welcome/WelcomeModel.h"
#include "UI/Welcome/WelcomePreference.h"
#include "UI/Welcome/WelcomeWindowController.h"
#include "support/ScreenWindow.h"
#include "support/Screenshots.h"
#include "support/WaitUntil.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>

#include <memory>

using MenuBarIconReach::TrayHosts;
Q_DECLARE_METATYPE(TrayHosts)

namespace {

struct Fixture {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    bool reachable = true;
    QStringList journal;
    std::unique_ptr<WelcomeWindowController> controller;

    Fixture()
    {
        WelcomeWindowController::Actions actions;
        actions.isIconReachable = [this] { return reachable; };
        actions.openPanel = [this] {
            journal << (controller->window() ? QStringLiteral("openPanel with window") : QStringLiteral("openPanel"));
        };
        actions.beginSignIn = [this] { journal << QStringLiteral("beginSignIn"); };
        QImage logo(32, 32, QImage::Format_ARGB32);
        logo.fill(QColor(15, 118, 110));
        controller = std::make_unique<WelcomeWindowController>(WelcomePreference(defaults), logo, std::move(actions));
    }
    QQuickItem *find(const QString &name) const
    {
        return ScreenWindow::find(controller->window()->rootObject(), name);
    }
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
    void initTestCase() { Screenshots::useSoftwareRenderer(); }

    void reachableOnlyWithTheItemAndATrayHost_data()
    {
        QTest::addColumn<TrayHosts>("hosts");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("no tray host") << TrayHosts{true, false, false} << false;
        QTest::newRow("status notifier watcher") << TrayHosts{true, true, false} << true;
        QTest::newRow("xembed tray") << TrayHosts{true, false, true} << true;
        QTest::newRow("both") << TrayHosts{true, true, true} << true;
        QTest::newRow("host but no item made") << TrayHosts{false, true, true} << false;
    }
    void reachableOnlyWithTheItemAndATrayHost()
    {
        QFETCH(TrayHosts, hosts);
        QFETCH(bool, reachable);
        QCOMPARE(MenuBarIconReach::isReachable(hosts), reachable);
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
        f.reachable = false;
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

    void looksAsDrawn_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("help");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark-help") << true << true;
    }
    void looksAsDrawn()
    {
        QFETCH(bool, dark);
        QFETCH(bool, help);
        AppTheme::setCurrent(AppTheme(dark));
        ThemeNotifier::shared().post();
        Fixture f;
        f.reachable = !help;
        f.controller->show(false);
        if (help)
            f.controller->performPrimaryAction();
        QQuickView *window = f.controller->window();
        QVERIFY(waitUntil([window] { return window->isExposed(); }));
        const QString failure =
            Screenshots::compareWithReference(*window, QStringLiteral("welcome"), QString::fromLatin1(QTest::currentDataTag()));
        AppTheme::setCurrent(AppTheme(false));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

QTEST_MAIN(WelcomeWindowControllerTest)
#include "tst_WelcomeWindowController.moc"
