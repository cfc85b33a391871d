// The video card loaded offscreen over a real video session on a fake engine: the
// switches and the button reach the session, rows come and go with it, and pictures of
// the card's states in both appearances.

#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"

#include "support/AccessibleTree.h"
#include "support/QmlScene.h"
#include "support/Screenshots.h"
#include "support/VideoSessionFixture.h"

#include <QTest>

namespace {

// One card and the session behind it, built fresh in each test so that no state carries over.
// Member order matters: the scene is handed a pointer to f.session, so f must be constructed
// before it and destroyed after it.
struct Card {
    VideoSessionFixture f;
    QmlScene scene{QStringLiteral("VideoControlsCard.qml"),
                   {{QStringLiteral("video"), QVariant::fromValue<QObject *>(&f.session)}},
                   268};

    // The helpers look items up by name in the loaded scene and use the result straight away, so
    // the name must exist there. A property the item doesn't have would read as false or as an
    // empty string rather than stop the test.
    bool checked(const char *name) const { return scene.find(QString::fromLatin1(name))->property("checked").toBool(); }
    QString text(const char *name) const { return scene.find(QString::fromLatin1(name))->property("text").toString(); }
    bool shown(const char *name) const { return scene.isShown(QString::fromLatin1(name)); }
    void click(const char *name) { scene.click(QString::fromLatin1(name)); }
};

} // namespace

// Each test drives the card from one end and checks it at the other: clicks and accessibility
// actions are checked on the session, and changes made through the fixture are checked on the
// items. The engine's start can be held open, which keeps the short "starting" state still long
// enough to inspect.
class tst_VideoControlsCard : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, so the renderer and accessibility are set up
    // before any Card creates its scene.
    void initTestCase()
    {
        Screenshots::useSoftwareRenderer();
        AccessibleTree::activate();
    }

    void takesNoRoomUntilVideoIsOffered()
    {
        Card c;
        // A failed load ends the test here with the scene's errors, before the item is
        // dereferenced below.
        QVERIFY2(c.scene.item, qPrintable(c.scene.errors));
        QCOMPARE(c.scene.item->implicitHeight(), 0.0);
        QVERIFY(!c.scene.item->isVisible());

        c.f.offer();
        QVERIFY(c.scene.item->isVisible());
        // Its own 12 of space above the card.
        QVERIFY(c.scene.item->implicitHeight() > 12 + 60);

        // An empty configuration withdraws the offer, and the card must give its height back, not
        // merely hide.
        c.f.session.videoChannelDidJoin(std::nullopt);
        QCOMPARE(c.scene.item->implicitHeight(), 0.0);
    }

    void theCameraSwitchStartsAndCancels()
    {
        Card c;
        c.f.offer();
        QVERIFY(!c.checked("videoCameraSwitch"));
        QVERIFY(!c.shown("videoStartingIndicator"));
        QObject *spoken = QmlScene::accessible(c.scene.find(QStringLiteral("videoCameraSwitch")));
        QVERIFY(spoken);
        QCOMPARE(spoken->property("name").toString(), QStringLiteral("Camera"));
        QCOMPARE(spoken->property("description").toString(), QStringLiteral("Video only. No sound, ever."));

        // The test keeps its own handle on the completion that the engine waits for, so it decides
        // when the start finishes.
        Completion<> start;
        c.f.engine->holdStart = start;
        c.click("videoCameraSwitch");
        // The clock is advanced by zero and not drained, because the checks below need the start
        // to be still pending.
        c.f.clock.advance(std::chrono::milliseconds(0));
        QVERIFY(c.f.session.isStartingCamera());
        QVERIFY(c.checked("videoCameraSwitch"));
        QVERIFY(c.shown("videoStartingIndicator"));
        QCOMPARE(c.text("videoCameraDetail"), QStringLiteral("Starting video\u2026"));
        QCOMPARE(spoken->property("description").toString(), QStringLiteral("Starting video\u2026"));

        // Off while starting ends the participation; no second start.
        c.click("videoCameraSwitch");
        // Nothing is drained between the click and these checks, so cancelling has to show at
        // once, before the held start has finished.
        QVERIFY(!c.f.session.isStartingCamera());
        QVERIFY(!c.checked("videoCameraSwitch"));
        QVERIFY(!c.shown("videoStartingIndicator"));
        // The cancelled start now completes late. It must not turn the camera on, and the count of
        // 1 proves that the second click didn't ask the engine for another start.
        start.complete();
        c.f.drain();
        QVERIFY(!c.f.session.isCameraOn());
        QCOMPARE(c.f.engine->calls.count(QStringLiteral("startCamera")), 1);

        // With the hold removed, the next start can run through to the end in drain().
        c.f.engine->holdStart.reset();
        c.click("videoCameraSwitch");
        c.f.drain();
        QVERIFY(c.f.session.isCameraOn());
        QVERIFY(c.checked("videoCameraSwitch"));
        c.click("videoCameraSwitch");
        QVERIFY(!c.f.session.isCameraOn());
        QVERIFY(!c.checked("videoCameraSwitch"));
    }

    // The switch goes on with the camera off, then off with the camera on, so both camera states
    // are covered. Neither click is followed by a drain: the session must hold the new value as
    // soon as the click returns.
    void thePublicSwitchWritesAtOnce()
    {
        Card c;
        c.f.offer();
        c.click("videoPublicSwitch");
        QVERIFY(c.f.session.isPublic());
        QVERIFY(c.checked("videoPublicSwitch"));
        c.f.cameraOn();
        c.click("videoPublicSwitch");
        QVERIFY(!c.f.session.isPublic());
        QVERIFY(!c.checked("videoPublicSwitch"));
    }

    // A screen reader's Toggle or Press (AT-SPI's actions, as switch access uses them too)
    // reaches the session as a click does, and the switch shows what the session says: a
    // camera that cannot start shows off.
    void aScreenReaderTogglesEachSwitch_data()
    {
        // Values are streamed in the order of these columns. Each row states what both switches
        // should show, so an action that reached the wrong switch would fail too: "public space,
        // Press" expects camera false and public true.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("cameraBlocked");
        QTest::addColumn<bool>("cameraOn");
        QTest::addColumn<bool>("isPublic");
        const QString toggle = QAccessibleActionInterface::toggleAction();
        const QString press = QAccessibleActionInterface::pressAction();
        QTest::newRow("camera, Toggle") << "videoCameraSwitch" << toggle << false << true << false;
        QTest::newRow("camera, Press") << "videoCameraSwitch" << press << false << true << false;
        // The same action as the first row, but with access refused: the switch is asked to go on
        // and must end up off, with the error row showing.
        QTest::newRow("camera blocked, Toggle") << "videoCameraSwitch" << toggle << true << false << false;
        QTest::newRow("public space, Toggle") << "videoPublicSwitch" << toggle << false << false << true;
        QTest::newRow("public space, Press") << "videoPublicSwitch" << press << false << false << true;
    }
    void aScreenReaderTogglesEachSwitch()
    {
        QFETCH(QString, control);
        QFETCH(QString, action);
        QFETCH(bool, cameraBlocked);
        QFETCH(bool, cameraOn);
        QFETCH(bool, isPublic);
        Card c;
        c.f.offer();
        // Access is decided before the action, since the action may begin the start that depends
        // on it.
        c.f.engine->accessGranted = !cameraBlocked;
        QQuickItem *item = c.scene.find(control);
        QVERIFY(AccessibleTree::act(item, action));
        c.f.drain();
        // The same result is checked in three places: the session, the item's checked property,
        // and the state that assistive technology reads. The last could be stale even when the
        // first two agree.
        QCOMPARE(c.f.session.isCameraOn(), cameraOn);
        QCOMPARE(c.f.session.isPublic(), isPublic);
        QCOMPARE(c.checked("videoCameraSwitch"), cameraOn);
        QCOMPARE(c.checked("videoPublicSwitch"), isPublic);
        QCOMPARE(QAccessible::queryAccessibleInterface(item)->state().checked,
                 control == "videoCameraSwitch" ? cameraOn : isPublic);
        QCOMPARE(c.shown("videoErrorRow"), cameraBlocked);
    }

    void elsewhereAndErrorRowsShowTogetherInOrder()
    {
        Card c;
        c.f.offer();
        QVERIFY(!c.shown("videoElsewhereRow"));
        QVERIFY(!c.shown("videoErrorRow"));

        // The failure comes second, so this also shows that a failed start leaves the elsewhere
        // row in place.
        c.f.moveElsewhere(VideoElsewhere::Mac);
        c.f.failStart();
        QVERIFY(c.shown("videoElsewhereRow"));
        QVERIFY(c.shown("videoErrorRow"));
        QCOMPARE(c.text("videoElsewhereText"), QStringLiteral("Video is on in another Mac app."));
        QCOMPARE(c.text("videoErrorRow"), VideoSession::kAccessBlockedText);
        // The list must be empty, meaning that both texts can be reached through the window's
        // accessibility tree.
        QCOMPARE(AccessibleTree::unreached(c.scene.window, {c.text("videoElsewhereText"), c.text("videoErrorRow")}),
                 QStringList());
        // Positions are read after the layout has settled. y() is relative to an item's parent, so
        // the comparison relies on both rows having the same one.
        c.scene.settle();
        QVERIFY(c.scene.find(QStringLiteral("videoElsewhereRow"))->y()
                < c.scene.find(QStringLiteral("videoErrorRow"))->y());

        // Taking the video back: disabled while the camera starts, gone once it is on.
        Completion<> start;
        c.f.engine->holdStart = start;
        c.click("videoUseHereButton");
        c.f.clock.advance(std::chrono::milliseconds(0));
        QVERIFY(c.f.session.isStartingCamera());
        // A new start clears the error of the previous one straight away, while the elsewhere row
        // waits until the camera is on.
        QVERIFY(!c.shown("videoErrorRow"));
        QVERIFY(!c.scene.find(QStringLiteral("videoUseHereButton"))->isEnabled());
        start.complete();
        c.f.drain();
        QVERIFY(c.f.session.isCameraOn());
        QVERIFY(!c.shown("videoElsewhereRow"));
    }

    void pictures_data() { Screenshots::addAppearanceRows(); }

    // The pictures build on each other: the second adds both rows to the first, and the third
    // starts the camera from there. Changing one step changes the pictures after it.
    void pictures()
    {
        QFETCH(bool, dark);
        // The appearance is set before the card is built, so it loads with the right theme. The
        // suffix keeps the reference names of the two appearances apart.
        const QString suffix = Screenshots::useAppearance(dark);
        Card c;
        c.f.offer();
        QVERIFY(QTest::qWaitForWindowExposed(&c.scene.window));
        // The window is fitted each time because the card's height changes with its rows. QVERIFY2
        // returns from the lambda alone, so a mismatch marks the test as failed but the remaining
        // pictures are still compared.
        auto picture = [&](const QString &name) {
            c.scene.fit();
            QCoreApplication::processEvents();
            const QString failure =
                Screenshots::compareWithReference(c.scene.window, QStringLiteral("video-card"), name + suffix);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        };

        picture(QStringLiteral("off"));

        c.f.moveElsewhere(VideoElsewhere::Browser);
        c.f.failStart();
        picture(QStringLiteral("elsewhere-error"));

        Completion<> start;
        c.f.holdStart(start);
        picture(QStringLiteral("starting-elsewhere"));

        // The held start is finished and the participation ended while the card still exists, so
        // no start is left pending when the locals are destroyed.
        start.complete();
        c.f.drain();
        c.f.session.endParticipation();
        // The current theme is shared by the whole process, so it is put back and announced for
        // whatever runs next.
        AppTheme::setCurrent(AppTheme(false));
        ThemeNotifier::shared().post();
    }
};

// Loading QML needs a GUI application object, which this macro creates.
QTEST_MAIN(tst_VideoControlsCard)
#include "tst_VideoControlsCard.moc"
