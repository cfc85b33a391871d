// The pod ready card on screen, offscreen over a real ready check and a scripted socket:
// where it opens, what it shows, what its buttons and keys send, whether the answer reads
// as sent, and that it reopens where the user dragged it.

#include "Networking/Channel/PhoenixError.h"
#include "Platform/Desktop/DesktopCompositor.h"
#include "Settings/UserDefaults.h"
#include "UI/Menubar/ViewModel/PodReadyCheck.h"
#include "UI/PodReady/PodReadyCardContent.h"
#include "UI/PodReady/PodReadyPanel.h"
#include "UI/PodReady/PodReadyPanelPresenter.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"
#include "support/FakeIdleTimeSource.h"
#include "support/ScriptedPushSocket.h"
#include "support/Screenshots.h"
#include "support/VirtualClock.h"
#include "support/VirtualWallClock.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The offscreen platform's one screen.
const QRect kScreen(0, 0, 800, 800);

// The name is read as UTF-8, which the stacked-marks test needs. An empty `ready` stands for a
// member who has not answered.
PodMemberStatus member(const char *name, std::optional<PodReadiness> ready)
{
    return PodMemberStatus{QString::fromUtf8(name), ready};
}

// Depth first through the visual children, the root itself included, so the first match in that
// order wins. The member rows repeat the names "dot", "status" and "name", so those are looked up
// from their own row and not from the card's root.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The real presenter and check, joined to virtual clocks, a scripted socket and a fake idle
// source. The callbacks hold `this`, so a Fixture must stay where it was made. Member order
// matters: `wall` and `idle` are built from `clock`, which therefore comes before both.
struct Fixture {
    Fixture()
    {
        PodReadyPanelPresenter::Environment environment;
        // Returns the member's value at the time of the call, so a test can swap the screens
        // between two cards.
        environment.screens = [this] { return screens; };
        environment.userDefaults = &defaults;
        environment.now = wall.function();
        environment.repeating = clock.repeatingScheduler();
        presenter = std::make_shared<PodReadyPanelPresenter>(std::move(environment));
        // Off by default, so that the answers sent are the test's own clicks and keys; the
        // sitting-out test turns it on.
        idle->answers = false;
        // The socket is handed over as a function, not a pointer: a test can start without a
        // channel, set `hasSocket` later, and the next press finds the socket.
        check = std::make_unique<PodReadyCheck>(
            presenter, idle, clock.scheduler(), wall.function(),
            [this]() -> PhoenixSocketProtocol * { return hasSocket ? &socket : nullptr; },
            [this](const QString &hostName) { notified.append(hostName); });
    }

    ~Fixture()
    {
        // The check goes first, while the presenter, clock and socket it works with still exist.
        // Windows given to deleteLater are then deleted here, so that none lives on into the next
        // test.
        check.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A break of Hana's pod that ends `endsIn` from now; the card opens at once when that
    // is 30 s or less.
    void openBreak(std::chrono::seconds endsIn, QList<PodMemberStatus> members = {},
                   const QString &hostName = QStringLiteral("Hana"))
    {
        // The id is "h1" each time, so a break differs from the last by its end. Two calls with
        // the same `endsIn` and no virtual time between them update one break; a call with another
        // end starts a new one.
        check->update(PodBreak{QStringLiteral("h1"), hostName, wall.now().addSecs(endsIn.count()), members});
        settle();
    }

    // Advances by nothing, so the countdown stays put, and then handles the Qt events already
    // waiting. Tests that need time to pass advance the clock themselves.
    void settle()
    {
        clock.advance(0s);
        QCoreApplication::processEvents();
    }

    // Asked of the presenter at each call, because the panel is null before a card opens and again
    // after sitting out. A pointer kept by a test can go stale.
    PodReadyPanel *panel() const { return presenter->panel(); }
    QQuickItem *item(const char *name) const
    {
        return panel() ? findItem(panel()->rootItem(), QString::fromLatin1(name)) : nullptr;
    }
    // A missing item gives a text no card shows, so the comparison fails with a readable message
    // instead of a crash.
    QString text(const char *name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    // An item's visibility includes that of its parents, so one inside a hidden list counts as not
    // shown. A missing item counts as not shown too.
    bool isShown(const char *name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }

    // Aims at the item's centre, turned into window coordinates as mouseClick expects. It does not
    // ask whether the item is enabled, so tests can also press a disabled button and see that
    // nothing is sent.
    void click(const char *name)
    {
        QQuickItem *target = item(name);
        QVERIFY2(target, name);
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(panel(), Qt::LeftButton, {}, centre);
        settle();
    }

    // The key goes to the panel's own window, since the card opens without taking the focus.
    void press(int key)
    {
        QTest::keyClick(panel(), Qt::Key(key));
        settle();
    }

    // In the order pushed, failed pushes included: a "ready" that fails and is pressed again gives
    // two entries. Without a socket nothing is recorded.
    QStringList sentStates() const { return socket.texts(QStringLiteral("pod_ready"), QStringLiteral("state")); }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json")};
    VirtualClock clock;
    VirtualWallClock wall{clock};
    ScriptedPushSocket socket;
    // When false, the check gets a null socket, as when there is no channel.
    bool hasSocket = true;
    // One screen, which is also the primary one.
    PodReadyPlacement::Screens screens{{kScreen}, kScreen};
    std::shared_ptr<FakeIdleTimeSource> idle = std::make_shared<FakeIdleTimeSource>(clock.nowFunction());
    std::shared_ptr<PodReadyPanelPresenter> presenter;
    QStringList notified;
    std::unique_ptr<PodReadyCheck> check;
};

} // namespace

// Each test builds its own Fixture, with its own clock, socket and temporary defaults file, so no
// saved place leaks from one test to another. The theme and the compositor override belong to the
// whole process, and the tests that change them set them back.
class PodReadyPanelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Comes before any window exists, because Qt Quick settles its rendering backend with the
        // first one.
        Screenshots::useSoftwareRenderer();
        // As the application does at start, before any window loads a view.
        QmlTypes::registerAll();
    }

    // Part seconds round up: 95200 ms is 95.2 s, taken as 96 s, so 1:36. A start in the past stays
    // at zero, and minutes run past 59 without hours: 3725 s is 62 × 60 + 5, so 62:05.
    void countdown_data()
    {
        QTest::addColumn<qint64>("msToStart");
        QTest::addColumn<QString>("text");
        QTest::newRow("rounded up") << qint64(95200) << "Starts in 1:36";
        QTest::newRow("a moment left") << qint64(1) << "Starts in 0:01";
        QTest::newRow("at the start") << qint64(0) << "Starts in 0:00";
        QTest::newRow("start passed") << qint64(-5000) << "Starts in 0:00";
        QTest::newRow("minutes uncapped") << qint64(3725000) << "Starts in 62:05";
    }

    void countdown()
    {
        QFETCH(qint64, msToStart);
        QFETCH(QString, text);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCOMPARE(PodReadyCardContent::countdownText(now.addMSecs(msToStart), now), text);
        // A null start time reads as zero as well.
        QCOMPARE(PodReadyCardContent::countdownText(QDateTime(), now), QStringLiteral("Starts in 0:00"));
    }

    void firstCardOpensTopRightWithoutFocus()
    {
        Fixture f;
        f.openBreak(10min);
        QVERIFY(!f.panel()); // opens 30 s before the end
        // 600 s less 570 s leaves the 30 s at which the card opens.
        f.clock.advance(570s);
        QCoreApplication::processEvents();
        QVERIFY(f.panel() && f.panel()->isVisible());
        // The left edge is 800 - 300 - 16 = 484. Only the width is fixed; the height follows the
        // content, so it is asked of the panel.
        QCOMPARE(f.panel()->geometry(), QRect(800 - 300 - 16, 16, 300, f.panel()->fittingSize().height()));
        QCOMPARE(f.panel()->width(), 300);
        QVERIFY(f.panel()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(f.panel()->flags().testFlag(Qt::FramelessWindowHint));
        // The window property Qt's platform plugins read to show a window without activating it.
        QVERIFY(f.panel()->property("_q_showWithoutActivating").toBool());
        QCOMPARE(f.text("title"), QStringLiteral("Hana\u2019s next block"));
        QCOMPARE(f.text("countdown"), QStringLiteral("Starts in 0:30"));
        // Advancing the clock alone is enough: the repeating scheduler refreshes the text, here
        // from 30 s to 18 s.
        f.clock.advance(12s);
        QCOMPARE(f.text("countdown"), QStringLiteral("Starts in 0:18"));
        // Now 52 s after opening, 22 s past the start, and the text holds at zero.
        f.clock.advance(40s);
        QCOMPARE(f.text("countdown"), QStringLiteral("Starts in 0:00"));
    }

    // Where nothing composites, a clear pixel of the window is black on screen: the card then
    // fills its window, corners included, and gets its round corners back with a compositor.
    void withoutACompositorTheCardFillsItsWindow()
    {
        DesktopCompositor::shared().setOverride(false);
        // Declared before the Fixture, so it runs after the card is gone, and also when a check
        // fails half way.
        const auto restore = qScopeGuard([] { DesktopCompositor::shared().setOverride(std::nullopt); });
        Fixture f;
        f.openBreak(20s);
        QVERIFY(f.panel() && QTest::qWaitForWindowExposed(f.panel()));
        QCOMPARE(Screenshots::blackCorners(f.panel()->grabWindow()), 0);
        DesktopCompositor::shared().setOverride(true);
        // The open card repaints some time after the override changes, hence the retry. All four
        // corners are then clear, which the grabbed picture counts as black.
        QTRY_COMPARE(Screenshots::blackCorners(f.panel()->grabWindow()), 4);
    }

    void readyIsSentOnceAndReadsSent()
    {
        Fixture f;
        // With no standing answer the push stays pending until answer() is called, which keeps the
        // "Sending" state in view.
        f.socket.setStandingAnswer(std::nullopt);
        f.openBreak(20s);
        QVERIFY(!f.isShown("readyCheckmark"));
        f.click("readyButton");
        QCOMPARE(f.sentStates(), QStringList{"ready"});
        QCOMPARE(f.socket.pushes().first().payload, (AnyCodable::Object{{"state", QString("ready")}}));
        QVERIFY(f.isShown("readyCheckmark"));
        // Chosen, but the service has not got it yet.
        QCOMPARE(f.presenter->content()->readyAccessibleValue(), QStringLiteral("Sending"));
        // Answers the first push, index 0.
        f.socket.answer(0, ScriptedPushSocket::Answer::ok());
        f.settle();
        QCOMPARE(f.presenter->content()->readyAccessibleValue(), QStringLiteral("Sent"));
        QVERIFY(!f.item("readyButton")->isEnabled());
        QVERIFY(!f.isShown("sendNotice"));
        // Neither the button nor Return sends it again.
        f.click("readyButton");
        f.press(Qt::Key_Return);
        QCOMPARE(f.sentStates(), QStringList{"ready"});
        // Unlike sitting out, answering ready leaves the card up.
        QVERIFY(f.panel() && f.panel()->isVisible());
    }

    // Two ways to fail: no socket to push on, or a socket whose push comes back with an error.
    void anAnswerThatDidNotGoOutSaysSo_data()
    {
        QTest::addColumn<bool>("hasSocket");
        QTest::newRow("no channel") << false;
        QTest::newRow("push failed") << true;
    }

    void anAnswerThatDidNotGoOutSaysSo()
    {
        QFETCH(bool, hasSocket);
        Fixture f;
        f.hasSocket = hasSocket;
        // Set for both rows, though without a channel no push reaches it.
        f.socket.setStandingAnswer(
            ScriptedPushSocket::Answer::fail(std::make_exception_ptr(PhoenixError::notConnected())));
        f.openBreak(20s);
        f.press(Qt::Key_Return);
        // The choice is kept even though it did not go out, so the checkmark shows beside the
        // notice.
        QCOMPARE(f.check->answer(), std::optional<PodReadiness>(PodReadiness::Ready));
        QVERIFY(f.isShown("readyCheckmark"));
        QCOMPARE(f.presenter->content()->readyAccessibleValue(), QStringLiteral("Not sent"));
        QVERIFY(f.isShown("sendNotice"));
        QCOMPARE(f.text("sendNotice"), QStringLiteral("Not sent. Press Ready to try again."));
        // Ready stays pressable, and a second press tries again.
        QVERIFY(f.item("readyButton")->isEnabled());
        f.socket.setStandingAnswer(ScriptedPushSocket::Answer::ok());
        f.hasSocket = true;
        f.click("readyButton");
        // The failed push was recorded, so that row has two; the row that began without a channel
        // has only the second press.
        QCOMPARE(f.sentStates(), hasSocket ? QStringList({"ready", "ready"}) : QStringList{"ready"});
        QCOMPARE(f.presenter->content()->readyAccessibleValue(), QStringLiteral("Sent"));
        QVERIFY(!f.isShown("sendNotice"));
    }

    void sittingOutSendsAndTakesTheCardDown_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("button") << false;
        QTest::newRow("Escape") << true;
    }

    void sittingOutSendsAndTakesTheCardDown()
    {
        QFETCH(bool, byKey);
        Fixture f;
        f.idle->answers = true;
        f.idle->input(); // the check answers ready by itself
        f.openBreak(20s);
        QCOMPARE(f.sentStates(), QStringList{"ready"});
        QVERIFY(f.isShown("readyCheckmark"));
        QCOMPARE(f.presenter->content()->readyAccessibleValue(), QStringLiteral("Sent"));
        if (byKey)
            f.press(Qt::Key_Escape);
        else
            f.click("sitOutButton");
        // The automatic "ready" is not final: a later choice is sent after it.
        QCOMPARE(f.sentStates(), (QStringList{"ready", "sit_out"}));
        QVERIFY(!f.panel());
        // The same break does not bring it back.
        f.openBreak(20s);
        QVERIFY(!f.panel());
    }

    // Each member is checked twice: in the content's list, which carries the accessible text, and
    // in the drawn row, named "member" plus its index.
    void memberRows()
    {
        Fixture f;
        f.openBreak(
            20s, {member("Ada", PodReadiness::Ready), member("Bo", PodReadiness::SitOut), member("Cy", std::nullopt)});
        QVERIFY(f.isShown("members"));
        const QVariantList rows = f.presenter->content()->members();
        QCOMPARE(rows.size(), 3);
        const QStringList values{"Ready", "Sitting out", "No answer yet"};
        // Ready shows a tick instead of a word. No answer has an empty text, and its item is
        // hidden.
        const QStringList statuses{"✓", "Sitting out", ""};
        const MenubarQmlTheme theme;
        for (int i = 0; i < 3; ++i) {
            QQuickItem *row = f.item(qPrintable(QStringLiteral("member%1").arg(i)));
            QVERIFY(row);
            QCOMPARE(rows[i].toMap().value("accessibleValue").toString(), values[i]);
            QQuickItem *dot = findItem(row, "dot");
            QQuickItem *status = findItem(row, "status");
            // Only ready gets the brand colour; sitting out and no answer share the border colour
            // and differ by their text.
            QCOMPARE(dot->property("color").value<QColor>(), i == 0 ? theme.brandPrimary() : theme.borderDefault());
            QCOMPARE(status->isVisible(), i < 2);
            QCOMPARE(status->property("text").toString(), statuses[i]);
        }

        // The rows follow the check in place; the card stays the same window.
        PodReadyPanel *panel = f.panel();
        // Same id and same end, so this updates the open break: Bo turns ready and Cy leaves,
        // which must take "member2" away.
        f.openBreak(20s, {member("Ada", PodReadiness::Ready), member("Bo", PodReadiness::Ready)});
        QCOMPARE(f.panel(), panel);
        QCOMPARE(f.presenter->content()->members().size(), 2);
        QVERIFY(f.item("member1"));
        QVERIFY(!f.item("member2"));
    }

    void noMembersNoList()
    {
        Fixture f;
        f.openBreak(20s);
        QVERIFY(!f.isShown("members"));
        QVERIFY(f.isShown("title") && f.isShown("countdown") && f.isShown("readyButton") && f.isShown("sitOutButton"));
    }

    void aLongNameStaysOnOneLine()
    {
        Fixture f;
        f.openBreak(20s, {member("Bartholomew Maximilian Featherstonehaugh-Cholmondeley", std::nullopt)},
                    QStringLiteral("Alexandria Konstantinopoulou-Vanderbilt"));
        // The card keeps its 300 px, so a long name is cut short and neither wraps nor widens the
        // window.
        QVERIFY(f.item("title")->property("truncated").toBool());
        QCOMPARE(f.item("title")->property("lineCount").toInt(), 1);
        QVERIFY(findItem(f.item("member0"), "name")->property("truncated").toBool());
        QCOMPARE(f.panel()->width(), 300);
    }

    // Presence keeps a name's combining marks, forty of them on one letter too: that name
    // draws nothing outside its own row, and the rows above look as they do beside a plain
    // name.
    void aNameOfStackedMarksStaysInItsRow()
    {
        // Indexed by `stacked`: 0 is the plain name, 1 the one with marks.
        QImage pictures[2];
        QRect rowFrame;
        for (const bool stacked : {false, true}) {
            Fixture f;
            const QByteArray name = "Zed" + (stacked ? QString(40, QChar(0x0301)).toUtf8() : QByteArray());
            // The name under test is in the last row, so marks rising out of it would land on the
            // rows above. Both cards open 20 s before the end on a virtual clock, so their
            // countdowns match.
            f.openBreak(20s,
                        {member("Ada", PodReadiness::Ready), member("Bo", std::nullopt),
                         member(name.constData(), std::nullopt)});
            QVERIFY(QTest::qWaitForWindowExposed(f.panel()));
            QQuickItem *row = f.item("member2");
            QVERIFY(row);
            QVERIFY(row->y() > f.item("member0")->y());
            // Rounded outwards to whole pixels, so that pixels on the row's edge count as inside.
            rowFrame = row->mapRectToScene(QRectF(0, 0, row->width(), row->height())).toAlignedRect();
            pictures[stacked] = f.panel()->grabWindow().convertToFormat(QImage::Format_RGB32);
        }
        QCOMPARE(pictures[true].size(), pictures[false].size());
        QCOMPARE(Screenshots::differingOutside(pictures[true], pictures[false], rowFrame), 0);
    }

    void reopensWhereTheUserDraggedIt()
    {
        Fixture f;
        f.openBreak(20s);
        const QPoint start = f.panel()->position();
        // Take hold of the card between the title and the buttons, away from any button.
        const QPoint grip(8, 8);
        QTest::mousePress(f.panel(), Qt::LeftButton, {}, grip);
        // From (484, 16) this leads to (334, 116), still wholly on the 800 × 800 screen.
        QTest::mouseMove(f.panel(), grip + QPoint(-150, 100));
        // The pointer stays on the same spot of the card as it moves.
        QTest::mouseRelease(f.panel(), Qt::LeftButton, {}, grip);
        f.settle();
        QCOMPARE(f.panel()->position(), start + QPoint(-150, 100));
        QCOMPARE(f.presenter->savedFrame(), std::optional(f.panel()->geometry()));

        // A later break: the card comes back where it was left.
        f.openBreak(5min);
        QVERIFY(!f.panel());
        f.clock.advance(270s);
        QCoreApplication::processEvents();
        QVERIFY(f.panel());
        QCOMPARE(f.panel()->position(), start + QPoint(-150, 100));

        // That place's screen is gone: back to the top-right corner of the one left.
        const QRect other(1000, 0, 800, 600);
        // The saved frame ends well left of x = 1000, so it touches no part of the new screen.
        f.screens = {{other}, other};
        f.openBreak(20s, {}, QStringLiteral("Bo"));
        QCoreApplication::processEvents();
        QCOMPARE(f.panel()->position(), QPoint(1000 + 800 - 300 - 16, 16));
    }

    void withoutAScreenTheNotificationStandsIn()
    {
        Fixture f;
        f.screens = {};
        f.openBreak(20s);
        // The host's name goes to the notification callback, once for the break.
        QCOMPARE(f.notified, QStringList{"Hana"});
        QVERIFY(!f.panel() || !f.panel()->isVisible());
    }

    void pictures_data() { Screenshots::addAppearanceRows(); }

    void pictures()
    {
        QFETCH(bool, dark);
        // Set before the Fixture, so the card is built in the theme under test.
        AppTheme::setCurrent(AppTheme(dark));
        ThemeNotifier::shared().post();
        Fixture f;
        f.openBreak(
            20s, {member("Ada", PodReadiness::Ready), member("Bo", PodReadiness::SitOut), member("Cy", std::nullopt)});
        f.click("readyButton");
        QVERIFY(f.panel()->isExposed() || QTest::qWaitForWindowExposed(f.panel()));
        const QString problem =
            Screenshots::compareWithReference(*f.panel(), QStringLiteral("pod-ready-card"),
                                              dark ? QStringLiteral("ready-dark") : QStringLiteral("ready-light"));
        // The comparison's result is held until the shared theme is dark again, since a failed
        // check leaves the function at once.
        AppTheme::setCurrent(AppTheme(true));
        ThemeNotifier::shared().post();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

QTEST_MAIN(PodReadyPanelTest)
#include "tst_PodReadyPanel.moc"
