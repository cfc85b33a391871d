// The dropdown window over a small QML root, offscreen: placement from the content's own
// size, the anchored edge while the content changes, the delayed re-measure and hiding.

#include "UI/Menubar/Components/SignInCardPresenter.h"
#include "UI/Menubar/Panel/DropdownRootContent.h"
#include "UI/Menubar/Panel/MenubarPanel.h"
#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "support/AccountServicesFixture.h"
#include "support/LogCapture.h"
#include "support/MenubarViewModelFixture.h"
#include "support/Screenshots.h"
#include "support/TaskProbe.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<QRect>)

namespace {

const QByteArray kRoot = R"(
import QtQuick
Rectangle {
    property int contentHeight: 200
    property int contentWidth: 300
    implicitWidth: contentWidth
    implicitHeight: contentHeight
    radius: 14
    color: "#0D9488"
    Text { anchors.centerIn: parent; text: "Dropdown"; color: "white" }
}
)";

// Sized by a layout: Qt Quick lays it out, and so learns its height, only when it polishes
// the window for its next frame, which a hidden window never draws.
const QByteArray kLaidOutRoot = R"(
import QtQuick
import QtQuick.Layouts
Item {
    property int rows: 2
    property int rowWidth: 300
    implicitWidth: rowWidth
    implicitHeight: column.implicitHeight
    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0
        Repeater {
            model: rows
            Rectangle { Layout.fillWidth: true; implicitHeight: 50; color: "#0D9488" }
        }
    }
}
)";

// Draws its 300 by 200 card inside clear room for a shadow, as the dropdown's root does
// where a compositor shows one.
const QByteArray kShadowedRoot = R"(
import QtQuick
Item {
    property int shadowSide: 0
    property int shadowTop: 0
    property int shadowBottom: 0
    implicitWidth: 300 + 2 * shadowSide
    implicitHeight: 200 + shadowTop + shadowBottom
    Rectangle { x: parent.shadowSide; y: parent.shadowTop; width: 300; height: 200; radius: 14; color: "#0D9488" }
}
)";

const QRect kAvailable(0, 28, 800, 772);

struct Panel {
    explicit Panel(const QByteArray &root = kRoot)
    {
        component.setData(root, QUrl::fromLocalFile(QStringLiteral("/placeholder/Root.qml")));
        MenubarPanel::Environment environment;
        environment.scheduler = clock.scheduler();
        environment.pointer = [this] { return pointer; };
        environment.availableArea = [](QPoint) { return kAvailable; };
        panel = std::make_unique<MenubarPanel>(component, QVariantMap{}, std::move(environment));
    }

    void setContentHeight(int height) { panel->rootItem()->setProperty("contentHeight", height); }
    void setContentWidth(int width) { panel->rootItem()->setProperty("contentWidth", width); }

    VirtualClock clock;
    QQmlEngine engine;
    QQmlComponent component{&engine};
    QPoint pointer{400, 10};
    std::unique_ptr<MenubarPanel> panel;
};

} // namespace

class MenubarPanelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Screenshots::useSoftwareRenderer(); }

    void isAFramelessToolWindowAboveOthers()
    {
        Panel p;
        QVERIFY2(p.panel->rootItem(), qPrintable(p.component.errorString()));
        const Qt::WindowFlags flags = p.panel->flags();
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(!p.panel->isVisible());
    }

    void placesItsContentUnderTheItemAndShowsIt()
    {
        Panel p;
        p.panel->positionBelow(QRect(388, 0, 24, 24), MenubarPanelHosting::Opening::TrayClick);
        QCOMPARE(p.panel->geometry(), QRect(250, 29, 300, 200));
        QCOMPARE(p.panel->lastKnownSize(), QSize(300, 200));
        QCOMPARE(p.panel->rootItem()->size(), QSizeF(300, 200));
        p.panel->orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(p.panel.get()));
        QVERIFY(p.panel->isVisible());
        QVERIFY(!Screenshots::save(*p.panel, QStringLiteral("dropdown"), QStringLiteral("placeholder")).isEmpty());
    }

    // With a compositor the window is wider and taller by its shadow's clear room: the card
    // the user sees is placed where it is without one, 5 px under the top panel and 10 px
    // inside the screen's edge.
    void theCardSitsAlikeWithItsShadowAround_data()
    {
        QTest::addColumn<QMargins>("room");
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<std::optional<QRect>>("item");
        QTest::addColumn<QRect>("card");
        const QMargins shadow(16, 12, 16, 24);
        for (const QMargins &room : {QMargins(), shadow}) {
            const QString kind = room.isNull() ? QStringLiteral("no shadow") : QStringLiteral("shadow");
            QTest::addRow("%s, a tray at the top right", qPrintable(kind))
                << room << QPoint(790, 5) << std::optional<QRect>() << QRect(490, 33, 300, 200);
            QTest::addRow("%s, a tray at the bottom", qPrintable(kind))
                << room << QPoint(120, 790) << std::optional<QRect>() << QRect(10, 590, 300, 200);
            QTest::addRow("%s, an item frame", qPrintable(kind))
                << room << QPoint(400, 400) << std::optional<QRect>(QRect(388, 0, 24, 24)) << QRect(250, 29, 300, 200);
        }
    }
    void theCardSitsAlikeWithItsShadowAround()
    {
        QFETCH(QMargins, room);
        QFETCH(QPoint, click);
        QFETCH(std::optional<QRect>, item);
        QFETCH(QRect, card);
        Panel p(kShadowedRoot);
        QQuickItem *root = p.panel->rootItem();
        QVERIFY2(root, qPrintable(p.component.errorString()));
        root->setProperty("shadowSide", room.left());
        root->setProperty("shadowTop", room.top());
        root->setProperty("shadowBottom", room.bottom());
        p.pointer = click;
        p.panel->positionBelow(item, MenubarPanelHosting::Opening::TrayClick);
        QCOMPARE(p.panel->geometry().marginsRemoved(room), card);

        // The card grows and shrinks from the edge next to the tray, shadow or not.
        const QRect placed = p.panel->geometry();
        root->setProperty("shadowBottom", room.bottom() + 40);
        QCOMPARE(p.panel->geometry().height(), placed.height() + 40);
        QCOMPARE(card.top() < 400 ? p.panel->geometry().top() : p.panel->geometry().bottom(),
                 card.top() < 400 ? placed.top() : placed.bottom());
    }

    // A tray host that tells no item frame: only a click on the item has the pointer on it.
    // Any other opening goes where the item was last clicked, before any click to the top
    // right of the primary screen; an item frame always wins.
    void withoutAnItemFrameTheTrayIsWhereItWasClicked()
    {
        using Opening = MenubarPanelHosting::Opening;
        struct Step {
            const char *what;
            QPoint pointer;
            Opening opening;
            std::optional<QRect> item;
            QRect frame;
        };
        const Step steps[] = {
            {"before any click: the top right", {400, 400}, Opening::Elsewhere, {}, {490, 33, 300, 200}},
            {"a click: under the pointer, as high", {790, 5}, Opening::TrayClick, {}, {490, 33, 300, 200}},
            {"a click on a tray at the bottom: above it", {120, 790}, Opening::TrayClick, {}, {10, 590, 300, 200}},
            {"a window's button: at that tray", {400, 400}, Opening::Elsewhere, {}, {10, 590, 300, 200}},
            {"an item frame", {400, 400}, Opening::Elsewhere, QRect(388, 0, 24, 24), {250, 29, 300, 200}},
        };
        Panel p;
        for (const Step &step : steps) {
            p.pointer = step.pointer;
            p.panel->positionBelow(step.item, step.opening);
            QVERIFY2(p.panel->geometry() == step.frame, step.what);
        }
    }

    void growingContentKeepsTheTopEdgeAndRemeasuresLater()
    {
        Panel p;
        p.panel->positionBelow(QRect(388, 0, 24, 24), MenubarPanelHosting::Opening::TrayClick);
        p.panel->orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(p.panel.get()));

        p.setContentHeight(320);
        QCOMPARE(p.panel->geometry(), QRect(250, 29, 300, 320));

        // A width change moves the centre: only the re-measure, 50 ms later, places again.
        p.setContentWidth(200);
        QCOMPARE(p.panel->geometry().x(), 250);
        p.panel->repositionIfNeeded();
        p.clock.advance(49ms);
        QCOMPARE(p.panel->geometry().x(), 250);
        p.clock.advance(1ms);
        QCOMPARE(p.panel->geometry(), QRect(300, 29, 200, 320));
        QCOMPARE(p.panel->lastKnownSize(), QSize(200, 320));

        // One pixel is not a change worth moving for.
        p.setContentWidth(201);
        p.panel->repositionIfNeeded();
        p.clock.advance(50ms);
        QCOMPARE(p.panel->geometry().x(), 300);
        QCOMPARE(p.panel->lastKnownSize(), QSize(200, 320));
    }

    // Where the window system says the panel is does not count: on X11 a window manager that
    // is still taking the shown panel into its frame reports the window at its frame's corner
    // for a moment. Content that changes size then keeps the place the panel was given.
    void contentChangesKeepThePlaceGivenNotThePlaceReported()
    {
        Panel p;
        p.panel->positionBelow(QRect(388, 0, 24, 24), MenubarPanelHosting::Opening::TrayClick);
        p.panel->orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(p.panel.get()));
        p.panel->setPosition(0, 0);

        p.setContentHeight(320);
        QCOMPARE(p.panel->geometry(), QRect(250, 29, 300, 320));
        p.setContentWidth(200);
        QCOMPARE(p.panel->geometry(), QRect(250, 29, 200, 320));
    }

    // What the content became while the panel was hidden is measured before it shows: a
    // panel shown at its old size and resized on its first frame is resized while the window
    // manager is still placing it.
    void contentChangedWhileHiddenIsMeasuredBeforeShowing()
    {
        Panel p(kLaidOutRoot);
        QVERIFY2(p.panel->rootItem(), qPrintable(p.component.errorString()));
        p.panel->positionBelow(QRect(388, 0, 24, 24), MenubarPanelHosting::Opening::TrayClick);
        p.panel->orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(p.panel.get()));
        QTRY_COMPARE(p.panel->geometry(), QRect(250, 29, 300, 100));
        p.panel->hide();

        p.panel->rootItem()->setProperty("rows", 5);
        p.panel->rootItem()->setProperty("rowWidth", 280);
        p.panel->positionBelow(QRect(388, 0, 24, 24), MenubarPanelHosting::Opening::TrayClick);
        QCOMPARE(p.panel->geometry(), QRect(260, 29, 280, 250));
        QCOMPARE(p.panel->lastKnownSize(), QSize(280, 250));
    }

    void hidingEndsAnchoringAndRemeasuring()
    {
        Panel p;
        // Before the first placement nothing is anchored and nothing re-measured.
        p.panel->repositionIfNeeded();
        QCOMPARE(p.clock.pendingCount(), std::size_t(0));
        QVERIFY(!p.panel->anchor());

        p.panel->positionBelow(QRect(388, 0, 24, 24), MenubarPanelHosting::Opening::TrayClick);
        p.panel->orderFront();
        QVERIFY(p.panel->anchor());
        p.setContentWidth(240);
        p.panel->repositionIfNeeded();
        p.panel->hide();
        QVERIFY(!p.panel->isVisible());
        QVERIFY(!p.panel->anchor());
        // The re-measure asked for before hiding finds the panel hidden and leaves it.
        p.clock.advance(50ms);
        QVERIFY(!p.panel->anchor());
        QCOMPARE(p.panel->geometry().x(), 250);

        // Hidden: a re-measure is not even scheduled, and frame changes pass unchanged.
        p.panel->repositionIfNeeded();
        QCOMPARE(p.clock.pendingCount(), std::size_t(0));
        p.panel->applyFrame(QRect(10, 300, 240, 100));
        QCOMPARE(p.panel->geometry(), QRect(10, 300, 240, 100));
    }

    // Presented from the placing that precedes showing until it hides, whoever hides it, so
    // that views that keep their texts as they were while hidden bring them up to date
    // before the panel is measured, and stop when nobody sees them.
    void presentedFromItsPlacingUntilItHides_data()
    {
        QTest::addColumn<bool>("byTheWindowSystem");
        QTest::newRow("hidden") << false;
        QTest::newRow("closed by the window system") << true;
    }
    void presentedFromItsPlacingUntilItHides()
    {
        QFETCH(bool, byTheWindowSystem);
        Panel p;
        QSignalSpy changes(p.panel.get(), &MenubarPanel::presentedChanged);
        QVERIFY(!p.panel->isPresented());
        for (int opening = 0; opening < 2; ++opening) {
            p.panel->positionBelow(QRect(388, 0, 24, 24), MenubarPanelHosting::Opening::TrayClick);
            QVERIFY(p.panel->isPresented());
            QVERIFY(!p.panel->isVisible());
            p.panel->orderFront();
            QVERIFY(QTest::qWaitForWindowExposed(p.panel.get()));
            p.panel->positionBelow(QRect(388, 0, 24, 24), MenubarPanelHosting::Opening::Elsewhere);
            QVERIFY(p.panel->isPresented());
            if (byTheWindowSystem)
                p.panel->close();
            else
                p.panel->hide();
            QVERIFY(!p.panel->isVisible());
            QVERIFY(!p.panel->isPresented());
        }
        QCOMPARE(changes.size(), 4);
    }

    // The dropdown's root in the panel: the sign-in card of a sign-in under way grows the
    // panel, which keeps its top edge.
    void theDropdownRootGrowsWithTheSignInCard()
    {
        QmlTypes::registerAll();
        AccountServicesFixture services;
        VirtualClock clock;
        MenubarViewModelFixture::Fixture model;
        DropdownRootContent::Dependencies dependencies;
        dependencies.oauthManager = services.account.manager.get();
        dependencies.signInFlow = services.signIn.get();
        DropdownRootContent content(model.vm(), dependencies);
        SignInCardPresenter presenter(*services.signIn, {clock.scheduler(), [](const QString &) {}, {}});
        MenubarQmlTheme theme;
        QQmlEngine engine;
        MenubarPanel panel(engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/MenubarDropdownView.qml")),
                           {{QStringLiteral("content"), QVariant::fromValue<QObject *>(&content)},
                            {QStringLiteral("signInPresenter"), QVariant::fromValue<QObject *>(&presenter)},
                            {QStringLiteral("theme"), QVariant::fromValue<QObject *>(&theme)}},
                           {clock.scheduler(), [] { return QPoint(400, 0); }, [](QPoint) { return kAvailable; }, {}});
        QVERIFY(panel.rootItem());
        panel.positionBelow(std::nullopt, MenubarPanelHosting::Opening::TrayClick);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const int signedOutHeight = panel.height();

        auto begun = TaskProbe<bool>::start(services.signIn->begin());
        QVERIFY(waitUntil([&] { return begun.isDone(); }));
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = panel.rootItem()->findChild<QQuickItem *>(QStringLiteral("signInCard")))
                    && card->isVisible());
        QTRY_VERIFY(panel.height() > signedOutHeight + 100);
        // The card, inside its shadow's room, keeps its top edge 5 px below the item.
        QCOMPARE(panel.y() + content.shadowTop(), kAvailable.y() + 5);
        QVERIFY(!Screenshots::save(panel, QStringLiteral("dropdown"), QStringLiteral("sign-in")).isEmpty());
    }

    void aBrokenRootLeavesAnEmptyPanelOfTheDefaultSize()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nItem { nonsense: 1 }",
                          QUrl::fromLocalFile(QStringLiteral("/placeholder/Broken.qml")));
        LogCapture log(false, true);
        VirtualClock clock;
        MenubarPanel panel(component, {},
                           {clock.scheduler(), [] { return QPoint(400, 0); }, [](QPoint) { return kAvailable; }, {}});
        QVERIFY(!panel.rootItem());
        const QStringList errors = log.texts(QStringLiteral("menubar"), Logger::LogLevel::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].startsWith(QStringLiteral("The dropdown's root could not be made: ")));
        panel.positionBelow(std::nullopt, MenubarPanelHosting::Opening::TrayClick);
        QCOMPARE(panel.geometry().size(), MenubarPanel::kDefaultSize);
    }
};

QTEST_MAIN(MenubarPanelTest)
#include "tst_MenubarPanel.moc"
