#include "UI/Menubar/Controller/DesktopMenubar.h"

#include "Activity/ActivityMonitor.h"
#include "Config/ResourceBundle.h"
#include "Logging/Logger.h"
#include "Notifications/NotificationCenter.h"
#include "Notifications/NotificationManager.h"
#include "Services/InMemoryOutboxStorage.h"
#include "Services/PomoManager.h"
#include "Services/SessionOutbox.h"
#include "UI/Menubar/Controller/MenubarController.h"
#include "UI/Menubar/Panel/MenubarPanel.h"
#include "UI/Menubar/StatusItem/StatusItemButton.h"
#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Theme/FontRegistration.h"
#include "support/AccountServicesFixture.h"
#include "support/AwaitBlocking.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/QuickItems.h"
#include "support/StatusNotifierItemProbe.h"
#include "support/TaskProbe.h"
#include "support/VirtualClock.h"
#include "support/WindowManager.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <memory>

namespace {

QDir bundle()
{
    return QDir(qEnvironmentVariable("WENDELBROOK_TEST_RESOURCES") + QLatin1Char('/') + ResourceBundle::bundleName());
}

class SilentCenter : public NotificationCenter {
public:
    QCoro::Task<bool> requestAuthorization() override { co_return true; }
    QCoro::Task<AuthorizationStatus> authorizationStatus() override { co_return AuthorizationStatus::Authorized; }
    QCoro::Task<> add(NotificationRequest) override { co_return; }
    void removeAllDeliveredNotifications() override { }
    void removeAllPendingNotificationRequests() override { }
    int deliveredNotificationCount() const override { return 0; }
};

QQuickItem *findItem(QQuickItem *item, const QString &objectName)
{
    return QuickItems::find(item, objectName);
}

// A visible window of ours with an item named `objectName`.
QQuickWindow *visibleWindowWith(const QString &objectName)
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (quick && quick->isVisible() && findItem(quick->contentItem(), objectName))
            return quick;
    }
    return nullptr;
}

} // namespace

// The application's real tray item, dropdown and "Session complete" card, driven by the
// menu-bar controller and clicked through a stand-in for the desktop's panel; last, under
// a real window manager.
class TestDesktopMenubarDesktop : public QObject {
    Q_OBJECT

    FakeStatusNotifierWatcher m_watcher;
    VirtualClock m_clock;
    std::unique_ptr<AccountServicesFixture> m_account;
    std::unique_ptr<PomoManager> m_pomoManager;
    std::unique_ptr<NotificationManager> m_notifications;
    std::unique_ptr<MenubarController> m_controller;
    std::unique_ptr<StatusNotifierItemProbe> m_host;
    // Started by the last tests, which need one; the others run on a bare display.
    WindowManager m_windowManager;

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs QT_QPA_PLATFORM=xcb under xvfb-run and dbus-run-session (run through ctest)");
        if (qEnvironmentVariableIsEmpty("WENDELBROOK_TEST_RESOURCES"))
            QSKIP("WENDELBROOK_TEST_RESOURCES is not set (run through ctest)");
        FontRegistration::registerFonts(FontRegistration::fontsURL(bundle()));
        // As the application does at start, before any window loads a view.
        QmlTypes::registerAll();
        QVERIFY(m_watcher.start());

        m_account = std::make_unique<AccountServicesFixture>();
        auto outbox = std::make_unique<SessionOutbox>(
            std::make_shared<InMemoryOutboxStorage>(), []() -> PhoenixSocketProtocol * { return nullptr; }, 500,
            std::chrono::seconds(60));
        // The pomo runs on virtual time; the windows and the tray host run on the real loop.
        const QDateTime start = QDateTime::currentDateTimeUtc();
        const ContinuousInstant origin = m_clock.now();
        auto wall = [this, start, origin] {
            return start.addMSecs(
                std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now() - origin).count());
        };
        m_pomoManager =
            std::make_unique<PomoManager>(std::move(outbox), wall, m_clock.nowFunction(), m_clock.repeatingScheduler());
        m_notifications = std::make_unique<NotificationManager>(std::make_unique<SilentCenter>(), Logger::shared());

        MenubarController::Dependencies d;
        d.pomoManager = m_pomoManager.get();
        d.notificationManager = m_notifications.get();
        d.getSocket = []() -> PhoenixSocketProtocol * { return nullptr; };
        d.realtimeClient = [] { return nullptr; };
        d.isSigningOut = [] { return false; };
        d.now = wall;
        d.continuousNow = m_clock.nowFunction();
        d.scheduleTick = m_clock.repeatingScheduler();
        d.scheduleFriendCheck = m_clock.scheduler();
        d.makeActivityMonitor = [] { return std::unique_ptr<ActivityMonitor>(); };
        d.makeReadyCheck = [](PodReadyCheck::Notify) { return std::make_unique<PodReadyCheck>(nullptr, nullptr); };
        d.viewModel.socketProvider = []() -> PhoenixSocketProtocol * { return nullptr; };
        SignInFlow *flow = m_account->signIn.get();
        OAuthManager *oauth = m_account->account.manager.get();
        d.factories = DesktopMenubar::factories([flow] { return flow; }, [oauth] { return oauth; });
        m_controller = std::make_unique<MenubarController>(std::move(d));
        awaitBlocking(m_controller->setup());
        QVERIFY(m_controller->statusItem());
        MenubarController *controller = m_controller.get();
        m_controller->statusItem()->setClickHandler([controller](StatusItemClick click, Qt::KeyboardModifiers) {
            if (click == StatusItemClick::Primary)
                controller->handleMenubarClick();
        });

        const QString service = m_watcher.waitForItem();
        QVERIFY2(!service.isEmpty(), "the tray item never registered with the panel");
        m_host = std::make_unique<StatusNotifierItemProbe>(service);
    }

    void cleanupTestCase()
    {
        m_host.reset();
        m_controller.reset();
    }

    void activatingTheItemTogglesTheDropdownUnderThePointer()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint pointer(area.left() + area.width() / 2, area.top() + 2);
        QCursor::setPos(pointer);
        QTRY_COMPARE(QCursor::pos(), pointer);

        QVERIFY(m_host->activate(pointer.x(), pointer.y()));
        QTRY_VERIFY(m_controller->isPanelShown());
        QQuickWindow *panel = nullptr;
        QTRY_VERIFY((panel = visibleWindowWith(QStringLiteral("menubarDropdownView"))));
        // Hung under the pointer, since the panel protocol tells no item frame.
        QTRY_VERIFY(panel->geometry().left() <= pointer.x() && panel->geometry().right() >= pointer.x());
        QVERIFY(panel->geometry().top() > pointer.y());
        QVERIFY(area.contains(panel->geometry()));

        QVERIFY(m_host->activate(pointer.x(), pointer.y()));
        QTRY_VERIFY(!m_controller->isPanelShown());
        QTRY_VERIFY(!panel->isVisible());
    }

    // The dropdown's view loads off the main thread while the application is idle; a panel
    // asked for before that load is done waits for it instead of coming up empty.
    void aPanelMadeWhileItsViewLoadsHasItsRoot_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::newRow("asked while the view loads") << false;
        QTest::newRow("asked once the view is loaded") << true;
    }
    void aPanelMadeWhileItsViewLoadsHasItsRoot()
    {
        QFETCH(bool, loaded);
        MenubarController::Factories factories = DesktopMenubar::factories({}, {});
        bool ready = false;
        factories.preparePanel([&ready] { ready = true; });
        if (loaded)
            QTRY_VERIFY(ready);
        MenubarPanelContent content;
        content.viewModel = m_controller->viewModel();
        std::unique_ptr<MenubarPanelHosting> made = factories.panel(content);
        auto *panel = dynamic_cast<MenubarPanel *>(made.get());
        QVERIFY(panel);
        QVERIFY(panel->rootItem());
        QCOMPARE(panel->rootItem()->objectName(), QStringLiteral("menubarDropdownView"));
    }

    // The sign-in card inside the real dropdown: a copied code reads "Copied" until the
    // dropdown closes.
    void closingTheDropdownResetsTheCopiedCode()
    {
        const auto begun = TaskProbe<bool>::start(m_account->signIn->begin());
        QTRY_VERIFY(begun.isDone());
        // A click right after the panel lost activation is taken as the one that took it; on
        // the controller's (virtual) clock, move past that moment whatever closed it before.
        m_clock.advance(std::chrono::seconds(1));
        QVERIFY(m_host->activate());
        QTRY_VERIFY(m_controller->isPanelShown());
        QQuickWindow *panel = nullptr;
        QTRY_VERIFY((panel = visibleWindowWith(QStringLiteral("copyButton"))));
        QQuickItem *copy = nullptr;
        QTRY_VERIFY((copy = findItem(panel->contentItem(), QStringLiteral("copyButton"))) && copy->isVisible());
        QCOMPARE(copy->property("text").toString(), QStringLiteral("Copy code"));
        QVERIFY(QMetaObject::invokeMethod(copy, "clicked"));
        QTRY_COMPARE(copy->property("text").toString(), QStringLiteral("Copied"));

        m_controller->hidePanel();
        QTRY_VERIFY(!panel->isVisible());
        QCOMPARE(copy->property("text").toString(), QStringLiteral("Copy code"));
        m_account->signIn->cancel();
    }

    // A pomo counts down in the icon and its spoken tooltip, second by second, and its end
    // brings up the card.
    void aPomoCountsDownInTheTrayAndEndsWithTheCard()
    {
        const auto started = TaskProbe<>::start(m_controller->startTimer(1500, QStringLiteral("Write")));
        QTRY_VERIFY(started.isDone());
        QVERIFY(m_controller->isTimerRunning());
        QTRY_COMPARE(m_host->toolTip().value_or(StatusNotifierItemProbe::ToolTip{}).title,
                     QStringLiteral("Wendelbrook\n25 minutes left"));
        const QImage first = m_host->iconPixmap(22).value_or(QImage());
        QVERIFY(!first.isNull());

        m_clock.advance(std::chrono::seconds(1));
        QTRY_COMPARE(m_host->toolTip().value_or(StatusNotifierItemProbe::ToolTip{}).title,
                     QStringLiteral("Wendelbrook\n24 minutes 59 seconds left"));
        QVERIFY(m_host->iconPixmap(22).value_or(QImage()) != first);

        m_clock.advance(std::chrono::seconds(1499));
        QTRY_VERIFY(!m_controller->isTimerRunning());
        QTRY_COMPARE(m_host->toolTip().value_or(StatusNotifierItemProbe::ToolTip{}).title,
                     QStringLiteral("Wendelbrook"));
        QQuickWindow *card = nullptr;
        QTRY_VERIFY((card = visibleWindowWith(QStringLiteral("endOfPomoCard"))));
        QCOMPARE(card->width(), 300);
    }

    // Under a window manager the dropdown is an active window that holds the keyboard: the
    // tray item's Activate opens it with the display's keyboard focus in it, so Return and
    // typing reach the task declaration's field; Activate again, later, closes it and the
    // keyboard goes back to the window that had it.
    void underAWindowManagerActivateOpensAnActiveDropdownAndClosesIt_data()
    {
        QTest::addColumn<bool>("otherWindow");
        QTest::newRow("alone") << false;
        QTest::newRow("over another window of ours") << true;
    }
    void underAWindowManagerActivateOpensAnActiveDropdownAndClosesIt()
    {
        QFETCH(bool, otherWindow);
        if (!m_windowManager.start()) {
            if (!m_windowManager.skipReason().isEmpty())
                QSKIP(qPrintable(m_windowManager.skipReason()));
            QFAIL(qPrintable(m_windowManager.failure()));
        }
        m_controller->viewModel()->showIdle();
        std::unique_ptr<QQuickWindow> other;
        if (otherWindow) {
            other = std::make_unique<QQuickWindow>();
            other->setTitle(QStringLiteral("Another window"));
            other->resize(320, 200);
            other->show();
            other->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(other.get()));
        }

        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint pointer(area.right() - 80, area.top() + 2);
        QCursor::setPos(pointer);
        // Whatever closed the dropdown last, this click comes well after it.
        m_clock.advance(std::chrono::seconds(1));
        QVERIFY(m_host->activate(pointer.x(), pointer.y()));
        QTRY_VERIFY(m_controller->isPanelShown());
        QQuickWindow *panel = nullptr;
        QTRY_VERIFY((panel = visibleWindowWith(QStringLiteral("menubarDropdownView"))));
        QTRY_VERIFY(panel->isActive());
        QCOMPARE(QGuiApplication::focusWindow(), panel);
        QTRY_COMPARE(WindowManager::inputFocus(), quintptr(panel->winId()));

        QTest::keyClick(panel, Qt::Key_Return);
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = findItem(panel->contentItem(), QStringLiteral("objectiveField"))) && field->isVisible()
                    && field->hasActiveFocus());
        for (const char letter : QByteArrayLiteral("Essay"))
            QTest::keyClick(panel, letter);
        QCOMPARE(field->property("text").toString(), QStringLiteral("Essay"));

        // The user clicks the tray item again a second later.
        m_clock.advance(std::chrono::seconds(1));
        QVERIFY(m_host->activate(pointer.x(), pointer.y()));
        QTRY_VERIFY(!m_controller->isPanelShown());
        QTRY_VERIFY(!panel->isVisible());
        if (other) {
            QTRY_VERIFY(other->isActive());
            QTRY_COMPARE(WindowManager::inputFocus(), quintptr(other->winId()));
        }
        QVERIFY(m_windowManager.isRunning());
    }
};

QTEST_MAIN(TestDesktopMenubarDesktop)
#include "tst_DesktopMenubarDesktop.moc"
