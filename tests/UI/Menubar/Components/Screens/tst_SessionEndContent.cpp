// The end screens' content over a real view model: the figures and their spoken texts,
// which buttons each screen offers, and where each button leads.

#include "UI/Menubar/Components/Screens/SessionEndContent.h"
#include "support/MenubarViewModelFixture.h"
#include "support/SigningOutAccount.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace MenubarViewModelFixture;
using State = MenubarPresentationState;

namespace {

// Wires a SessionEndContent to a real view model and an account, then compares what it offers with
// expected texts, flags and states. Each test builds its own Screen, so nothing carries over from
// one test or row to the next. show() writes a finished session into the view model; the test then
// either reads the content's getters or calls one of its actions and looks at the view model's
// presentation state. The account matters only for the rows that put a sign-out in progress with
// hold(). No view is loaded here.
struct Screen {
    Fixture f;
    SigningOutAccount account;
    // Declared last so that it is destroyed first, while the account and the view model it was
    // given still exist.
    SessionEndContent content;

    Screen()
    {
        content.setAccount(account.manager());
        content.setViewModel(&f.vm());
    }

    // The figures go in before the state, so they are already in place when the screen changes.
    // The defaults describe a 25-minute session (1500 s) whose count for today is unknown, which
    // is not the same as a count of 0.
    void show(State::Value state, double duration = 1500, std::optional<int> today = std::nullopt)
    {
        f.vm().setCompletedDuration(duration);
        f.vm().setTodaySessionCount(today);
        f.vm().setPresentationState(state);
    }
};

} // namespace

// Qt Test runs each private slot as a test and feeds it from the slot of the same name ending in
// _data. Columns are matched by name, and the type in QFETCH must be the one given to addColumn.
class SessionEndContentTest : public QObject {
    Q_OBJECT

private slots:
    void figures_data()
    {
        QTest::addColumn<State::Value>("state");
        QTest::addColumn<double>("duration");
        QTest::addColumn<std::optional<int>>("today");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("spokenMinutes");
        QTest::addColumn<QString>("spokenToday");

        QTest::newRow("time-up, 25 minutes, 3 today")
            << State::TimeUp << 1500.0 << std::optional<int>(3) << "Session complete"
            << "25"
            << "MINUTES"
            << "Session time, 25 minutes"
            << "Sessions today, 3";
        // 1499 s is 24 minutes and 59 seconds. The expected 24 means minutes are cut down, not
        // rounded: an unfinished minute does not count.
        QTest::newRow("time-up, just under 25") << State::TimeUp << 1499.0 << std::optional<int>() << "Session complete"
                                                << "24"
                                                << "MINUTES"
                                                << "Session time, 24 minutes"
                                                << "";
        // One second short of two minutes still gives 1. The spoken text takes the singular
        // "minute", while the caption under the figure stays "MINUTES" whatever the number.
        QTest::newRow("time-up, 119 s") << State::TimeUp << 119.0 << std::optional<int>(1) << "Session complete"
                                        << "1"
                                        << "MINUTES"
                                        << "Session time, 1 minute"
                                        << "Sessions today, 1";
        QTest::newRow("time-up, 59 s") << State::TimeUp << 59.0 << std::optional<int>() << "Session complete"
                                       << "0"
                                       << "MINUTES"
                                       << "Session time, 0 minutes"
                                       << "";
        // The value passed is infinity. Converting it to an integer is undefined in C++, so it has
        // to be caught first and come out as 0 minutes.
        QTest::newRow("time-up, not a number")
            << State::TimeUp << std::numeric_limits<double>::infinity() << std::optional<int>() << "Session complete"
            << "0"
            << "MINUTES"
            << "Session time, 0 minutes"
            << "";
        // The summary puts the unit into the figure itself, "24 min", and uses the caption for
        // "FOCUS TIME". The spoken text has the same form on both screens.
        QTest::newRow("summary, 1499 s, 4 today")
            << State::EndSummary << 1499.0 << std::optional<int>(4) << "Good session."
            << "24 min"
            << "FOCUS TIME"
            << "Session time, 24 minutes"
            << "Sessions today, 4";
        // A count of 0 is a known count, so it is spoken as "Sessions today, 0"; only an empty
        // optional leaves the text out.
        QTest::newRow("summary, 60 s") << State::EndSummary << 60.0 << std::optional<int>(0) << "Good session."
                                       << "1 min"
                                       << "FOCUS TIME"
                                       << "Session time, 1 minute"
                                       << "Sessions today, 0";
        // Shown in another state, the section still draws the time-up screen.
        QTest::newRow("idle draws time-up") << State::Idle << 600.0 << std::optional<int>() << "Session complete"
                                            << "10"
                                            << "MINUTES"
                                            << "Session time, 10 minutes"
                                            << "";
    }

    void figures()
    {
        QFETCH(State::Value, state);
        QFETCH(double, duration);
        QFETCH(std::optional<int>, today);
        Screen s;
        s.show(state, duration, today);
        QCOMPARE(s.content.isSummary(), state == State::EndSummary);
        // QTEST compares with the named column of the current row, so these columns need no
        // QFETCH.
        QTEST(s.content.title(), "title");
        QTEST(s.content.minutesText(), "minutes");
        QTEST(s.content.minutesCaption(), "caption");
        QTEST(s.content.minutesAccessibleName(), "spokenMinutes");
        // Whether the figure shows depends on the optional holding a value, not on the value: 0
        // gives the text "0", an unknown count gives an empty text.
        QCOMPARE(s.content.showsToday(), today.has_value());
        QCOMPARE(s.content.todayText(), today ? QString::number(*today) : QString());
        QTEST(s.content.todayAccessibleName(), "spokenToday");
    }

    void taskName_data()
    {
        QTest::addColumn<QString>("objective");
        QTest::addColumn<QString>("shown");
        QTest::newRow("objective") << "Write report"
                                   << "Write report";
        // An empty objective falls back to a fixed name, so the screen has a task line either way.
        QTest::newRow("none: the session's name") << ""
                                                  << "Focus Session";
        // U+202E would turn the direction of the letters after it. It and the tab are removed
        // without a space in their place, so the two halves join into "Report".
        QTest::newRow("control characters dropped") << "Re\u202Eport\t"
                                                    << "Report";
        // The first 200 of the 250 letters are kept, and no ellipsis is added.
        QTest::newRow("cut at 200 scalars") << QString(250, QLatin1Char('x')) << QString(200, QLatin1Char('x'));
    }

    void taskName()
    {
        QFETCH(QString, objective);
        Screen s;
        s.f.vm().setCompletedObjective(objective);
        QTEST(s.content.taskName(), "shown");
    }

    // "Start another" depends on the sign-out alone. "Start break" needs both the offer and the
    // time-up screen, and a sign-out does not withdraw it.
    void buttonsOfEachScreen_data()
    {
        QTest::addColumn<State::Value>("state");
        QTest::addColumn<bool>("offersBreak");
        QTest::addColumn<bool>("signingOut");
        QTest::addColumn<bool>("startAnother");
        QTest::addColumn<bool>("startBreak");

        QTest::newRow("time-up") << State::TimeUp << false << false << true << false;
        QTest::newRow("time-up offering a break") << State::TimeUp << true << false << true << true;
        QTest::newRow("time-up while signing out") << State::TimeUp << true << true << false << true;
        QTest::newRow("summary never offers the break") << State::EndSummary << true << false << true << false;
        QTest::newRow("summary while signing out") << State::EndSummary << false << true << false << false;
    }

    void buttonsOfEachScreen()
    {
        QFETCH(State::Value, state);
        QFETCH(bool, offersBreak);
        QFETCH(bool, signingOut);
        Screen s;
        // The spy is in place before show(), so the signals caused by filling in the figures are
        // counted too.
        QSignalSpy changed(&s.content, &SessionEndContent::changed);
        s.show(state);
        s.f.vm().setOffersBreak(offersBreak);
        if (signingOut)
            s.account.hold();
        // Only a lower bound is checked, because the rows do different things: those with
        // signingOut false, for instance, do not call hold().
        QVERIFY(changed.count() >= 3);
        QTEST(s.content.showsStartAnother(), "startAnother");
        QTEST(s.content.showsStartBreak(), "startBreak");

        // Return does what a shown "Start another" does, and nothing otherwise.
        s.content.defaultAction();
        // The expected state follows from the button flag checked just above. In "summary while
        // signing out" the button is hidden, so the state has to stay EndSummary.
        QCOMPARE(s.f.vm().presentationState(), s.content.showsStartAnother() ? State::TaskDeclaration : state);
    }

    // Close from time-up goes to the summary only when today's count is known. Without a count it
    // skips the summary and goes idle, as Close from the summary does.
    void closeLeadsOn_data()
    {
        QTest::addColumn<State::Value>("state");
        QTest::addColumn<std::optional<int>>("today");
        QTest::addColumn<State::Value>("after");
        QTest::newRow("time-up, count known: summary") << State::TimeUp << std::optional<int>(2) << State::EndSummary;
        QTest::newRow("time-up, count unknown: idle") << State::TimeUp << std::optional<int>() << State::Idle;
        QTest::newRow("summary: idle") << State::EndSummary << std::optional<int>(2) << State::Idle;
    }

    void closeLeadsOn()
    {
        QFETCH(State::Value, state);
        QFETCH(std::optional<int>, today);
        Screen s;
        s.show(state, 1500, today);
        s.content.close();
        QTEST(s.f.vm().presentationState(), "after");
    }

    void otherButtons()
    {
        Screen s;
        s.show(State::TimeUp);
        s.content.openMenu();
        QCOMPARE(s.f.vm().presentationState(), State::Menu);

        // openMenu() left the state at Menu, so the time-up screen has to be brought back before
        // the break is tried.
        s.show(State::TimeUp);
        s.f.vm().setOffersBreak(true);
        s.content.startBreak();
        // Taking the break does three things together: the session state becomes a break, the
        // screen goes idle and the offer is cleared, so it does not outlive the break it started.
        QVERIFY(s.f.vm().sessionState().isOnBreak());
        QCOMPARE(s.f.vm().presentationState(), State::Idle);
        QVERIFY(!s.f.vm().offersBreak());
    }
};

// Nothing here opens a window, so a QCoreApplication is enough. A test that needs a window would
// have to use QTEST_MAIN.
QTEST_GUILESS_MAIN(SessionEndContentTest)
#include "tst_SessionEndContent.moc"
