// The end screens loaded offscreen over a real view model: what the time-up screen and
// the summary show and read out, and where their buttons and keys lead.

#include "support/MenubarViewModelFixture.h"
#include "support/Screenshots.h"
#include "support/ScreenWindow.h"
#include "support/SigningOutAccount.h"

#include <QRegularExpression>
#include <QTest>

using namespace MenubarViewModelFixture;
using State = MenubarPresentationState;

namespace {

// Loads SessionEndSection.qml into a window over a real view model and tests it from the outside:
// items are looked up by name, their texts, visibility and accessible names read, and clicks and
// keys sent to them. The constructor describes one finished session, open() builds the window from
// it, and the test then waits for the window before acting on it. The results are read from the
// view model through state(), or from the view again. The helpers that look up items use the
// window, so open() has to come before them.
struct Screen {
    Fixture f;
    SigningOutAccount account;
    // Empty until open(). Declared last so that the window goes first on destruction, before the
    // view model and the account that its QML points to.
    std::unique_ptr<ScreenWindow> view;

    // A 25-minute session on "Write report" has just ended.
    Screen(State::Value state, std::optional<int> today, bool offersBreak = false)
    {
        // Everything is written before open(), with the state last, so the view loads straight
        // into the finished screen instead of passing through others.
        f.vm().setCompletedDuration(1500);
        f.vm().setCompletedObjective(QStringLiteral("Write report"));
        f.vm().setTodaySessionCount(today);
        f.vm().setOffersBreak(offersBreak);
        f.vm().setPresentationState(state);
    }

    void open(bool dark = false)
    {
        // The view gets plain pointers to objects that this struct goes on owning. Both are passed
        // as QObject pointers, the form in which QML takes an object of any class from a QVariant.
        view = std::make_unique<ScreenWindow>(
            QStringLiteral("SessionEndSection.qml"),
            QVariantMap{{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(f.model.get())},
                        {QStringLiteral("account"), QVariant::fromValue<QObject *>(account.manager())}},
            280, dark);
        // Where the section paints nothing, the window's own colour shows through, so it has to
        // match the theme for the light and dark pictures.
        view->window.setColor(view->theme.background());
    }

    bool shown(const char *name) const { return view->isShown(QString::fromLatin1(name)); }
    QString text(const char *name) const { return view->text(QString::fromLatin1(name)); }
    QString spoken(const char *name) const { return view->spokenName(QString::fromLatin1(name)); }
    // Reads the item's "ignored" accessibility property. True means a screen reader is to pass
    // over the item although it may be visible.
    bool silent(const char *name) const { return view->accessible(QString::fromLatin1(name), "ignored").toBool(); }
    // Joins a figure's number and caption, as in "25 MINUTES", so that one comparison covers both.
    // An unknown name gives "<missing>", which fails the comparison with a readable text. An item
    // that is found must contain children named figureNumber and figureCaption.
    QString figure(const char *name) const
    {
        QQuickItem *item = view->find(QString::fromLatin1(name));
        if (!item)
            return QStringLiteral("<missing>");
        // The child names are the same in every figure read here, so the search starts from the
        // figure's own item, not from the window.
        return item->findChild<QQuickItem *>(QStringLiteral("figureNumber"))->property("text").toString() + " "
            + item->findChild<QQuickItem *>(QStringLiteral("figureCaption"))->property("text").toString();
    }
    State::Value state() const { return f.model->presentationState(); }
};

} // namespace

class SessionEndSectionTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, ahead of all tests: Qt Quick's renderer has to be chosen before the first window
    // is made.
    void initTestCase() { Screenshots::useSoftwareRenderer(); }
    // A binding or script error in the view is a failure, not noise.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("^qrc:/"))); }

    void theTimeUpScreenThenTheSummary()
    {
        Screen s(State::TimeUp, 3, true);
        s.open();
        // Checked first, since everything below looks inside the loaded item.
        QVERIFY(s.view->item);
        // A click sent before the window is exposed may get lost, so the tests wait for this
        // before they use the mouse.
        QVERIFY(QTest::qWaitForWindowExposed(&s.view->window));
        QVERIFY(s.shown("timeUp"));
        QVERIFY(!s.shown("endSummary"));
        QCOMPARE(s.text("timeUpTitle"), QStringLiteral("Session complete"));
        QCOMPARE(s.text("timeUpTask"), QStringLiteral("Write report"));
        QCOMPARE(s.figure("timeUpMinutes"), QStringLiteral("25 MINUTES"));
        QCOMPARE(s.figure("timeUpToday"), QStringLiteral("3 TODAY"));
        QVERIFY(s.shown("timeUpDivider"));
        QVERIFY(s.shown("timeUpStartAnother"));
        QVERIFY(s.shown("timeUpStartBreak"));
        QCOMPARE(s.text("timeUpStartBreak"), QStringLiteral("Start break"));
        QCOMPARE(s.text("timeUpClose"), QStringLiteral("Close"));
        // Read: the title, the figures with their values; not the badge, divider or the
        // invisible product word.
        QCOMPARE(s.spoken("timeUpTitle"), QStringLiteral("Session complete"));
        QCOMPARE(s.spoken("timeUpMinutes"), QStringLiteral("Session time, 25 minutes"));
        QCOMPARE(s.spoken("timeUpToday"), QStringLiteral("Sessions today, 3"));
        QVERIFY(s.silent("tickBadge"));
        QVERIFY(s.silent("timeUpDivider"));
        QVERIFY(s.silent("hiddenProductWord"));
        // An item with opacity 0 still counts as visible to Qt Quick and could be read out, which
        // is why its silence is checked separately above.
        QCOMPARE(s.view->find(QStringLiteral("hiddenProductWord"))->opacity(), 0.0);
        QVERIFY(s.shown("timeUpMenuButton"));

        // Close, with today's count known: the summary, in place.
        s.view->click(QStringLiteral("timeUpClose"));
        QCOMPARE(s.state(), State::EndSummary);
        // Read once, without a retry, so the change of screens has to be complete when click()
        // returns.
        QVERIFY(s.shown("endSummary"));
        QVERIFY(!s.shown("timeUp"));
        QCOMPARE(s.text("summaryTitle"), QStringLiteral("Good session."));
        QCOMPARE(s.text("summaryTask"), QStringLiteral("Write report"));
        // The same 1500 s that read "25 MINUTES" on the time-up screen. Only the printed form
        // differs; the spoken text checked below is unchanged.
        QCOMPARE(s.figure("summaryMinutes"), QStringLiteral("25 min FOCUS TIME"));
        QCOMPARE(s.figure("summaryToday"), QStringLiteral("3 TODAY"));
        QCOMPARE(s.spoken("summaryMinutes"), QStringLiteral("Session time, 25 minutes"));
        // The product word is read out here, unlike its invisible counterpart on the time-up
        // screen.
        QVERIFY(!s.silent("productWord"));
        QCOMPARE(s.spoken("productWord"), QStringLiteral("WENDELBROOK"));
        // The break is offered on the time-up screen only.
        QVERIFY(!s.view->find(QStringLiteral("timeUpStartBreak"))->isVisible());
        QVERIFY(s.shown("summaryStartAnother"));

        // The second Close: the summary leads to idle even though the count is still known.
        s.view->click(QStringLiteral("summaryClose"));
        QCOMPARE(s.state(), State::Idle);
    }

    void withoutTodaysCountThereIsNoTodayFigureAndCloseGoesIdle()
    {
        Screen s(State::TimeUp, std::nullopt);
        s.open();
        QVERIFY(QTest::qWaitForWindowExposed(&s.view->window));
        // The divider goes together with the figure for today. The break button is missing for
        // another reason: the constructor's offersBreak defaults to false.
        QVERIFY(!s.shown("timeUpToday"));
        QVERIFY(!s.shown("timeUpDivider"));
        QVERIFY(!s.shown("timeUpStartBreak"));
        s.view->click(QStringLiteral("timeUpClose"));
        QCOMPARE(s.state(), State::Idle);
    }

    // Each screen has its own set of buttons, told apart by the prefix of their names, so a row
    // must name a button that belongs to its state.
    void buttonsLeadOn_data()
    {
        QTest::addColumn<State::Value>("state");
        QTest::addColumn<QString>("button");
        QTest::addColumn<State::Value>("after");
        QTest::newRow("time-up: Start another") << State::TimeUp << "timeUpStartAnother" << State::TaskDeclaration;
        QTest::newRow("summary: Start another") << State::EndSummary << "summaryStartAnother" << State::TaskDeclaration;
        QTest::newRow("time-up: menu") << State::TimeUp << "timeUpMenuButton" << State::Menu;
        QTest::newRow("summary: menu") << State::EndSummary << "summaryMenuButton" << State::Menu;
    }

    void buttonsLeadOn()
    {
        QFETCH(State::Value, state);
        QFETCH(QString, button);
        Screen s(state, 2);
        s.open();
        QVERIFY(QTest::qWaitForWindowExposed(&s.view->window));
        s.view->click(button);
        QTEST(s.state(), "after");
    }

    void startBreakStartsTheOfferedBreak()
    {
        Screen s(State::TimeUp, 2, true);
        s.open();
        QVERIFY(QTest::qWaitForWindowExposed(&s.view->window));
        // Clicks through to the same result as a direct startBreak(): a break is running and the
        // screen is idle.
        s.view->click(QStringLiteral("timeUpStartBreak"));
        QVERIFY(s.f.vm().sessionState().isOnBreak());
        QCOMPARE(s.state(), State::Idle);
    }

    // Return acts as "Start another" and Escape as Close. Escape from time-up therefore depends on
    // today's count in the same way: with 1 it leads to the summary, without a count to idle.
    void returnAndEscape_data()
    {
        QTest::addColumn<State::Value>("state");
        QTest::addColumn<std::optional<int>>("today");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<State::Value>("after");
        QTest::newRow("time-up, Return") << State::TimeUp << std::optional<int>(1) << Qt::Key_Return
                                         << State::TaskDeclaration;
        QTest::newRow("summary, Return") << State::EndSummary << std::optional<int>(1) << Qt::Key_Return
                                         << State::TaskDeclaration;
        QTest::newRow("time-up, Escape, count known")
            << State::TimeUp << std::optional<int>(1) << Qt::Key_Escape << State::EndSummary;
        QTest::newRow("time-up, Escape, count unknown")
            << State::TimeUp << std::optional<int>() << Qt::Key_Escape << State::Idle;
        QTest::newRow("summary, Escape") << State::EndSummary << std::optional<int>(1) << Qt::Key_Escape << State::Idle;
    }

    void returnAndEscape()
    {
        QFETCH(State::Value, state);
        QFETCH(std::optional<int>, today);
        QFETCH(Qt::Key, key);
        Screen s(state, today);
        s.open();
        // Keys go to the active window, so being exposed is not enough here as it is for clicks.
        QVERIFY(QTest::qWaitForWindowActive(&s.view->window));
        // Focus may arrive only after some events are handled, hence the retry. A key pressed
        // earlier could miss the section and leave the state as it was.
        QTRY_VERIFY(s.view->item->hasActiveFocus());
        s.view->press(key);
        QTEST(s.state(), "after");
    }

    void noStartAnotherWhileSigningOut()
    {
        Screen s(State::TimeUp, 1);
        s.open();
        QVERIFY(QTest::qWaitForWindowActive(&s.view->window));
        // The sign-out begins after the view is loaded, so the button has to disappear through a
        // live update, not because of how the view started.
        s.account.hold();
        QVERIFY(!s.shown("timeUpStartAnother"));
        QTRY_VERIFY(s.view->item->hasActiveFocus());
        // Hiding the button is not enough: the key that stands for it must do nothing as well, so
        // the state remains TimeUp.
        s.view->press(Qt::Key_Return);
        QCOMPARE(s.state(), State::TimeUp);
        // The button is withheld only while the account is held and must return without the view
        // being reloaded.
        s.account.release();
        QVERIFY(s.shown("timeUpStartAnother"));
    }

    // The rows come from the shared helper and have to supply the bool column "dark" that
    // pictures() fetches.
    void pictures_data() { Screenshots::addAppearanceRows(); }

    void pictures()
    {
        QFETCH(bool, dark);
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        for (const State::Value state : {State::TimeUp, State::EndSummary}) {
            // A new Screen for each state keeps the first picture's window out of the second. The
            // count and the offered break put today's figure, and on time-up the break button,
            // into the picture.
            Screen s(state, 4, true);
            s.open(dark);
            QVERIFY(QTest::qWaitForWindowExposed(&s.view->window));
            const QString name =
                (state == State::TimeUp ? QStringLiteral("time-up") : QStringLiteral("summary")) + suffix;
            // An empty string means the picture matches its reference; otherwise the text becomes
            // the failure message. Names are built from screen and appearance, such as
            // "time-up-dark".
            const QString mismatch =
                Screenshots::compareWithReference(s.view->window, QStringLiteral("session-end"), name);
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        }
    }
};

// Windows need a GUI application object, which this macro creates.
QTEST_MAIN(SessionEndSectionTest)
#include "tst_SessionEndSection.moc"
