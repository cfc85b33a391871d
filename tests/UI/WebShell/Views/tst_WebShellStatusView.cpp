// The web window's status overlay loaded offscreen over a real model: what each phase
// shows, that the spinner keeps its place when the slow line appears, where the buttons
// and the Return key go, the rebuild in the other appearance, and one picture per screen
// that matters; and the model's slow-loading flag on virtual time.

#include "UI/Accessibility/QuickAccessibility.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"
#include "UI/WebShell/Views/WebShellModel.h"
#include "UI/WebShell/Views/WebShellStatusContent.h"
#include "support/AccessibleTree.h"
#include "support/Screenshots.h"
#include "support/VirtualClock.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

using namespace std::chrono_literals;

namespace {

// Builds the overlay as a test uses it: a content object over a model on virtual time, the QML
// view loaded over that content, and a window to show it. Tests set the model's phase or advance
// the clock, then look items up by object name; clicks come back as counts in retries and
// signOuts. When the QML fails to load, item stays null, and find() and what builds on it must not
// be called.
struct Overlay {
    explicit Overlay(QSize size = QSize(640, 420))
    {
        // The callbacks only count; they leave the model's phase alone, so a test that clicks a
        // button sets the next phase itself.
        content = std::make_unique<WebShellStatusContent>(
            &model, [this] { ++retries; }, [this] { ++signOuts; });
        // As the window's controller does before it makes the view.
        QuickAccessibility::install();
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/WebShell/WebShellStatusView.qml")));
        // The properties are set before the view's bindings first run, so no binding sees a null
        // content or theme. The created object belongs to the caller, hence the unique_ptr.
        object.reset(component.createWithInitialProperties(
            {{QStringLiteral("content"), QVariant::fromValue<QObject *>(content.get())},
             {QStringLiteral("theme"), QVariant::fromValue<QObject *>(&theme)}}));
        // Null both when creation failed and when the root is not an item; either way the
        // constructor stops here and the window is never shown.
        item = qobject_cast<QQuickItem *>(object.get());
        if (!item) {
            qWarning() << component.errorString();
            return;
        }
        window.resize(size);
        // This sets only the visual parent, which the item needs to be drawn. Ownership stays with
        // object, and the size has to be given by hand because no view does it.
        item->setParentItem(window.contentItem());
        item->setSize(size);
        window.show();
        // Key events sent to the window go to the item with active focus, so the Return key tests
        // depend on this.
        item->forceActiveFocus();
    }

    // The view goes first because its bindings read the content, and the content goes while the
    // model it points to is still alive. The remaining members follow after this body.
    ~Overlay()
    {
        object.reset();
        content.reset();
    }

    QQuickItem *find(const char *name) const { return item->findChild<QQuickItem *>(QLatin1String(name)); }
    // isVisible() is false as soon as an ancestor is hidden, so a shown item proves its groups are
    // shown too. A name that finds nothing also reads as not shown.
    bool isShown(const char *name) const
    {
        QQuickItem *found = find(name);
        return found && found->isVisible();
    }
    // The placeholder makes a failed comparison say that the item was missing rather than empty.
    // Hidden items still give their text.
    QString text(const char *name) const
    {
        QQuickItem *found = find(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    // Gives scene coordinates, which are also the window's. The item must exist; a late polish
    // only warns, and the position is then read as it stands.
    QPointF centreOf(const char *name) const
    {
        // Rows and columns place their children when the window next polishes them.
        if (!QQuickTest::qWaitForPolish(&window))
            qWarning("The overlay's window was not polished in time");
        QQuickItem *found = find(name);
        return found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
    }
    // The click enters through the window, not the button, so it counts only if the button really
    // lies at that point with nothing over it taking the press.
    void click(const char *name)
    {
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centreOf(name).toPoint());
    }

    VirtualClock clock;
    // Declared after the clock because its initializer takes the clock's scheduler. The 10 s is
    // the delay after which loading counts as slow.
    WebShellModel model{10s, clock.scheduler()};
    int retries = 0;
    int signOuts = 0;
    std::unique_ptr<WebShellStatusContent> content;
    MenubarQmlTheme theme;
    QQmlEngine engine;
    QQuickWindow window;
    // Owns the view; item below is the same object as a plain pointer. Being declared after the
    // engine and the window, it would also be destroyed before them.
    std::unique_ptr<QObject> object;
    QQuickItem *item = nullptr;
};

} // namespace

class tst_WebShellStatusView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Done once, before the first test makes a window.
        Screenshots::useSoftwareRenderer();
        AccessibleTree::activate();
    }

    // Runs before every test and data row, so the dark appearance that followsTheAppearance() sets
    // does not leak into another test or its reference picture.
    void init()
    {
        AppTheme::setCurrent(AppTheme(false));
        ThemeNotifier::shared().post();
    }

    void loadingTurnsSlowWithoutMovingTheSpinner()
    {
        Overlay overlay;
        QVERIFY(overlay.item);
        QVERIFY(QTest::qWaitForWindowExposed(&overlay.window));
        // The model is already in the loading phase; this first assignment is what starts the 10 s
        // delay.
        overlay.model.setPhase(WebShellPhase::loading());

        QVERIFY(overlay.isShown("caption"));
        QCOMPARE(overlay.text("caption"), QStringLiteral("Opening Wendelbrook…"));
        QVERIFY(!overlay.isShown("slow"));
        QVERIFY(!overlay.isShown("failure"));
        // Kept from before the slow line appears, to be compared with the same point afterwards.
        const QPointF spinner = overlay.centreOf("spinner");
        // The spinner group (spinner, 12 px, caption) sits at the overlay's middle.
        QQuickItem *spinnerItem = overlay.find("spinner");
        QQuickItem *caption = overlay.find("caption");
        // The group runs from the spinner's top to the caption's bottom. centreOf() has already
        // waited for the layout, so these positions are settled.
        const qreal top = spinnerItem->mapToScene(QPointF()).y();
        const qreal bottom = caption->mapToScene(QPointF(0, caption->height())).y();
        // The overlay is 420 px high, so its middle is 210: a top of 180 and a bottom of 240 would
        // pass exactly. One pixel is allowed for rounding.
        QVERIFY2(std::abs((top + bottom) / 2 - 210) <= 1, qPrintable(QStringLiteral("%1 %2").arg(top).arg(bottom)));
        // The spinner turns, so this picture is for people to look at, not compared.
        QVERIFY(
            !Screenshots::save(overlay.window, QStringLiteral("web-shell"), QStringLiteral("loading-light")).isEmpty());

        // Virtual time runs the delay out within this call, so the slow line can be checked
        // without waiting.
        overlay.clock.advance(10s);
        QVERIFY(overlay.isShown("slow"));
        QCOMPARE(overlay.text("slowText"), QStringLiteral("This is taking longer than usual."));
        QCOMPARE(overlay.text("slowRetry"), QStringLiteral("Try Again"));
        // Had the slow line joined the centred group, the group would have grown and pushed the
        // spinner up.
        QCOMPARE(overlay.centreOf("spinner"), spinner);

        overlay.click("slowRetry");
        QCOMPARE(overlay.retries, 1);

        // A failure replaces the whole loading content; a new step shows the spinner alone.
        overlay.model.setPhase(WebShellPhase::failed(WebShellFailure::Unavailable));
        QVERIFY(!overlay.isShown("loading"));
        QVERIFY(overlay.isShown("failure"));
        overlay.model.setPhase(WebShellPhase::loading());
        QVERIFY(overlay.isShown("caption"));
        // The clock has not moved since the new loading step began, so a slow line here would be
        // left over from the previous one.
        QVERIFY(!overlay.isShown("slow"));
    }

    // Uses the model without any view. With virtual time the limit can be tested to the
    // millisecond: 9,999 ms is not slow, 10,000 ms is.
    void slowFlagFollowsTheLoadingPhase()
    {
        VirtualClock clock;
        WebShellModel model(10s, clock.scheduler());
        QSignalSpy phaseChanges(&model, &WebShellModel::phaseChanged);

        // The constructor starts no timer; the first assignment does.
        clock.advance(30s);
        QVERIFY(!model.isSlow());
        model.setPhase(WebShellPhase::loading());
        // The model began in the loading phase, so assigning it again is no change and sends no
        // signal.
        QCOMPARE(phaseChanges.size(), 0);
        clock.advance(9'999ms);
        QVERIFY(!model.isSlow());
        clock.advance(1ms);
        QVERIFY(model.isSlow());

        // Loading again while loading: nobody hears of the phase, but the delay restarts.
        model.setPhase(WebShellPhase::loading());
        QCOMPARE(phaseChanges.size(), 0);
        QVERIFY(!model.isSlow());
        // Five seconds are half of the restarted delay; the next five complete it.
        clock.advance(5s);
        QVERIFY(!model.isSlow());
        clock.advance(5s);
        QVERIFY(model.isSlow());

        model.setPhase(WebShellPhase::ready());
        QCOMPARE(phaseChanges.size(), 1);
        // Leaving the loading phase clears the flag at once, without any time passing.
        QVERIFY(!model.isSlow());
        clock.advance(60s);
        QVERIFY(!model.isSlow());

        model.setPhase(WebShellPhase::loading());
        clock.advance(3s);
        // Seven seconds of the delay are left here. The 60 s below would run them out if the
        // failure did not cancel it.
        model.setPhase(WebShellPhase::failed(WebShellFailure::Unavailable));
        clock.advance(60s);
        QVERIFY(!model.isSlow());
        // One change to ready, then one to loading and one to failed.
        QCOMPARE(phaseChanges.size(), 3);
    }

    void failureScreens_data()
    {
        // The failure is carried as an int and cast back to the enum in the test.
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("signOut");
        QTest::newRow("looped") << int(WebShellFailure::Looped) << "Wendelbrook couldn’t sign you in"
                                << "Wendelbrook signed you in, but the page asked you to sign in again. If this keeps "
                                   "happening, sign out and sign back in."
                                << true;
        QTest::newRow("rate limited") << int(WebShellFailure::RateLimited) << "Wendelbrook needs a moment"
                                      << "Wait a minute, then try again." << false;
        QTest::newRow("unavailable") << int(WebShellFailure::Unavailable) << "Can’t reach Wendelbrook"
                                     << "Check your internet connection. If it’s working, Wendelbrook may be down "
                                        "for a moment; try again shortly."
                                     << false;
    }

    void failureScreens()
    {
        QFETCH(int, failure);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, signOut);
        Overlay overlay;
        QVERIFY(QTest::qWaitForWindowExposed(&overlay.window));
        overlay.model.setPhase(WebShellPhase::failed(WebShellFailure(failure)));

        QVERIFY(!overlay.isShown("loading"));
        QCOMPARE(overlay.text("failureTitle"), title);
        QCOMPARE(overlay.text("failureBody"), body);
        QCOMPARE(overlay.isShown("signOutButton"), signOut);
        QCOMPARE(overlay.text("retryButton"), QStringLiteral("Try Again"));
        // The list holds the texts that assistive technology could not reach, so it has to be
        // empty.
        QCOMPARE(AccessibleTree::unreached(overlay.window, {title, body, QStringLiteral("Try Again")}), QStringList());
        QCOMPARE(AccessibleTree::find(overlay.window, title).role, QAccessible::Heading);
        // The hidden button still has its text, so where signing out is not offered that text must
        // be missing from the accessible tree, not just from the picture.
        QCOMPARE(AccessibleTree::unreached(overlay.window, {overlay.text("signOutButton")}).isEmpty(), signOut);
        if (signOut) {
            QVERIFY(overlay.centreOf("signOutButton").x() < overlay.centreOf("retryButton").x());
            overlay.click("signOutButton");
            QCOMPARE(overlay.signOuts, 1);
            // Checked before the retry click, so a sign-out that also retried would show.
            QCOMPARE(overlay.retries, 0);
        }
        // Compared before this row clicks anything, so no hover or pressed look gets into the
        // picture.
        if (failure == int(WebShellFailure::Unavailable)) {
            const QString difference = Screenshots::compareWithReference(overlay.window, QStringLiteral("web-shell"),
                                                                         QStringLiteral("unavailable-light"));
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
        overlay.click("retryButton");
        QCOMPARE(overlay.retries, 1);
        // Return has to do the same as the button, which brings the count from 1 to 2.
        QTest::keyClick(&overlay.window, Qt::Key_Return);
        QCOMPARE(overlay.retries, 2);
    }

    void returnDoesNothingWhileLoading()
    {
        Overlay overlay;
        QVERIFY(QTest::qWaitForWindowExposed(&overlay.window));
        overlay.model.setPhase(WebShellPhase::loading());
        // At 10 s the slow line and its own Try Again button are up, the moment when Return could
        // most easily set off a retry.
        overlay.clock.advance(10s);
        QTest::keyClick(&overlay.window, Qt::Key_Return);
        QCOMPARE(overlay.retries, 0);
    }

    void aNarrowWindowWrapsTheBodyWhole()
    {
        Overlay overlay(QSize(300, 400));
        QVERIFY(QTest::qWaitForWindowExposed(&overlay.window));
        overlay.model.setPhase(WebShellPhase::failed(WebShellFailure::Looped));
        QQuickItem *body = overlay.find("failureBody");
        QVERIFY(body->width() <= 300);
        // Together these show that the text was wrapped, not cut: more than two lines, no elision,
        // and a height equal to what the wrapped text asks for.
        QVERIFY(body->property("lineCount").toInt() > 2);
        QVERIFY(!body->property("truncated").toBool());
        QCOMPARE(body->height(), body->property("implicitHeight").toReal());
    }

    void followsTheAppearance()
    {
        Overlay overlay;
        QVERIFY(QTest::qWaitForWindowExposed(&overlay.window));
        overlay.model.setPhase(WebShellPhase::failed(WebShellFailure::Looped));
        QCOMPARE(overlay.item->property("color").value<QColor>(), overlay.theme.background());
        // Copied now, because theme.background() gives the dark colour after the switch.
        const QColor light = overlay.theme.background();

        AppTheme::setCurrent(AppTheme(true));
        ThemeNotifier::shared().post();
        // The version has to rise after the new theme is current, since the bindings read the
        // colours again when it changes.
        overlay.model.setThemeVersion(overlay.model.themeVersion() + 1);
        // Comparing with the theme alone would also pass if neither had changed, so the old colour
        // is ruled out first.
        QVERIFY(overlay.item->property("color").value<QColor>() != light);
        QCOMPARE(overlay.item->property("color").value<QColor>(), overlay.theme.background());
        QCOMPARE(overlay.find("failureTitle")->property("color").value<QColor>(), overlay.theme.textPrimary());
        const QString difference = Screenshots::compareWithReference(overlay.window, QStringLiteral("web-shell"),
                                                                     QStringLiteral("looped-dark"));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
};

QTEST_MAIN(tst_WebShellStatusView)
#include "tst_WebShellStatusView.moc"
