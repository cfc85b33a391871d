// The task declaration screen loaded offscreen over a real view model on a scripted
// socket: typing a task and starting with a click or Return, picking a recent task, and
// the road from a pending join through a typed label to "join_pomo", with its error.

#include "Preferences/RecentObjectives.h"
#include "support/MenubarViewModelFixture.h"
#include "support/Screenshots.h"
#include "support/ScreenWindow.h"
#include "support/SigningOutAccount.h"

#include <QRegularExpression>
#include <QTest>

using namespace MenubarViewModelFixture;

namespace {

// Keeps only the labels of the timer starts and drops the duration, which these tests don't check.
// A label is recorded within the call, as the coroutine never waits.
class TimerHost : public RecordingHost {
public:
    QList<std::optional<QString>> timerLabels;
    QCoro::Task<> startTimer(double, std::optional<QString> label) override
    {
        timerLabels.append(label);
        co_return;
    }
};

// The parts behind the screen, and the window as a separate step. The view is declared last and so
// destroyed first, while the objects its QML is bound to still exist.
struct Screen {
    Fixture f;
    TimerHost host;
    SigningOutAccount account;
    std::unique_ptr<ScreenWindow> view;

    // Takes the tasks that are already stored when the screen opens. The view is not built yet, so
    // a test can still set up a pending join or an error.
    explicit Screen(const QStringList &recent = {})
    {
        f.vm().setController(&host);
        // Oldest first, so the list shows them newest first.
        for (const QString &objective : recent)
            f.model->recentObjectives()->add(objective, 1500, false);
    }

    // Loads the QML and hands it the view model, the account and the duration. The window exists
    // only from here on; field() and every use of the view need this call first.
    void open(bool dark = false)
    {
        view = std::make_unique<ScreenWindow>(
            QStringLiteral("QuickActionsSection.qml"),
            QVariantMap{{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(f.model.get())},
                        {QStringLiteral("account"), QVariant::fromValue<QObject *>(account.manager())},
                        {QStringLiteral("pomoDuration"), 1500.0}},
            300, dark);
        // The task declaration's card: the base background in the light appearance.
        view->window.setColor(dark ? view->theme.background() : view->theme.baseBackground());
    }

    // Tests call this before open(), so that the screen comes up in join mode, as it does for a
    // user who picked a session.
    void pendJoin(const QString &hostName)
    {
        f.vm().showJoinDeclaration(JoinTarget{QStringLiteral("root-1"), hostName, f.in(900), 1500});
    }

    QQuickItem *field() const { return view->find(QStringLiteral("objectiveField")); }
    // Gives a marker text when there is no session of one's own. An empty string would not do,
    // since it is also the objective of a session started without a task.
    QString objective() const
    {
        const SessionState::Host *hosting = f.model->sessionState().host();
        return hosting ? hosting->objective : QStringLiteral("<not hosting>");
    }
};

} // namespace

// Drives the screen as a user does, with clicks and keys sent to its window, and reads back what
// is shown, what is spoken and what reached the view model, the controller or the socket. Where a
// test types, it first waits until the window is active and, in most cases, the field has the
// focus, because keys sent earlier would be lost.
class QuickActionsSectionTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before any test opens a window, since the renderer can't be changed after that.
    void initTestCase() { Screenshots::useSoftwareRenderer(); }
    // A binding or script error in the view is a failure, not noise.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("^qrc:/"))); }

    void typingATaskAndClickingGoStartsIt()
    {
        Screen s;
        s.open();
        QVERIFY(s.view->item);
        QVERIFY(QTest::qWaitForWindowActive(&s.view->window));
        // The caret is in the field at once; nothing of join mode shows.
        QTRY_VERIFY(s.field()->hasActiveFocus());
        QVERIFY(!s.view->isShown(QStringLiteral("joiningCaption")));
        QVERIFY(!s.view->isShown(QStringLiteral("joinErrorCaption")));
        // Nothing has been stored yet, so the whole list is hidden, its heading with it.
        QVERIFY(!s.view->isShown(QStringLiteral("recentTasks")));
        QVERIFY(s.view->isShown(QStringLiteral("objectivePlaceholder")));
        QCOMPARE(s.view->spokenName(QStringLiteral("objectiveField")), QStringLiteral("What are you working on?"));
        QCOMPARE(s.view->text(QStringLiteral("submitButton")), QStringLiteral("Go"));
        QCOMPARE(s.view->spokenName(QStringLiteral("submitButton")), QStringLiteral("Start session"));
        QCOMPARE(s.view->spokenHint(QStringLiteral("submitButton")), QStringLiteral("Starts a 25 minute session"));

        // One space is text: the placeholder goes.
        s.view->type(QStringLiteral(" "));
        // The placeholder depends on the raw text. Trimming matters only on submission, where a
        // lone space would count as no task.
        QVERIFY(!s.view->isShown(QStringLiteral("objectivePlaceholder")));
        s.view->type(QStringLiteral(" Write report "));
        s.view->click(QStringLiteral("submitButton"));
        // The field held two spaces, the words and one more space; the objective has lost them
        // all.
        QCOMPARE(s.objective(), QStringLiteral("Write report"));
        QCOMPARE(s.field()->property("text").toString(), QString());
        // The focus leaves the field once the session has started.
        QVERIFY(!s.field()->hasActiveFocus());
        // The timer is started only after the click has been handled, so its label can't be
        // checked before this.
        s.f.settle();
        QCOMPARE(s.host.timerLabels, (QList<std::optional<QString>>{QStringLiteral("Write report")}));
        // The new task is offered next time.
        QVERIFY(s.view->isShown(QStringLiteral("recentTask0")));
        QCOMPARE(s.view->text(QStringLiteral("recentTask0")), QStringLiteral("Write report"));
    }

    // The main Return key and the Enter key of the number pad are different keys to Qt, and a
    // handler for one doesn't see the other.
    void returnInTheFieldStartsAsAClickDoes_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("Return") << Qt::Key_Return;
        QTest::newRow("Enter") << Qt::Key_Enter;
    }

    void returnInTheFieldStartsAsAClickDoes()
    {
        QFETCH(Qt::Key, key);
        Screen s;
        s.open();
        QVERIFY(QTest::qWaitForWindowActive(&s.view->window));
        QTRY_VERIFY(s.field()->hasActiveFocus());
        s.view->type(QStringLiteral("Essay"));
        s.view->press(key);
        QCOMPARE(s.objective(), QStringLiteral("Essay"));
        QCOMPARE(s.field()->property("text").toString(), QString());
    }

    // The keyboard goes round the screen's controls and comes back to the field, in both
    // directions, with recent tasks between the field and Go.
    void tabComesBackToTheField_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QStringList>("recent");
        QTest::newRow("Tab") << Qt::Key_Tab << QStringList{};
        QTest::newRow("Shift+Tab") << Qt::Key_Backtab << QStringList{};
        QTest::newRow("Tab past recent tasks") << Qt::Key_Tab << QStringList{"Essay", "Proofs"};
        QTest::newRow("Shift+Tab past recent tasks") << Qt::Key_Backtab << QStringList{"Essay", "Proofs"};
    }
    void tabComesBackToTheField()
    {
        QFETCH(Qt::Key, key);
        QFETCH(QStringList, recent);
        Screen s(recent);
        s.open();
        QVERIFY(QTest::qWaitForWindowActive(&s.view->window));
        QTRY_VERIFY(s.field()->hasActiveFocus());
        // Shift+Tab arrives from a real keyboard as Backtab with Shift held, so the test sends the
        // same.
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
        QStringList visited;
        // The limit ends the walk if the focus is caught somewhere and never returns. The longest
        // walk expected takes four steps: two recent tasks, Go and the field.
        for (int step = 0; step < 8; ++step) {
            QTest::keyClick(&s.view->window, key, modifiers);
            QQuickItem *focused = s.view->window.activeFocusItem();
            // A step that leaves nothing focused is noted as well, so that the failure message
            // shows where the walk broke off.
            visited.append(focused ? focused->objectName() : QStringLiteral("<none>"));
            if (focused == s.field())
                break;
        }
        QVERIFY2(visited.last() == QStringLiteral("objectiveField"), qPrintable(visited.join(u' ')));
        QVERIFY2(visited.contains(QStringLiteral("submitButton")), qPrintable(visited.join(u' ')));
        // Each recent task is one stop, then come Go and the field: two stops without tasks, four
        // with two. A larger number would mean that something not meant for the keyboard takes the
        // focus.
        QCOMPARE(visited.size(), recent.size() + 2);
    }

    void aRecentTaskStartsAtOnce()
    {
        // Stored in this order, so the rows read Gamma, Beta, Alpha from the top, and row 2 is the
        // oldest.
        Screen s({QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")});
        s.open();
        QVERIFY(QTest::qWaitForWindowExposed(&s.view->window));
        QVERIFY(s.view->isShown(QStringLiteral("recentHeading")));
        QCOMPARE(s.view->text(QStringLiteral("recentHeading")), QStringLiteral("RECENT TASKS"));
        QCOMPARE(s.view->text(QStringLiteral("recentTask0")), QStringLiteral("Gamma"));
        QCOMPARE(s.view->text(QStringLiteral("recentTask2")), QStringLiteral("Alpha"));
        QCOMPARE(s.view->spokenName(QStringLiteral("recentTask2")), QStringLiteral("Alpha, 25 minutes"));
        QCOMPARE(s.view->spokenHint(QStringLiteral("recentTask2")), QStringLiteral("Starts a session with this task"));

        // Whatever is typed stays out of it.
        s.view->type(QStringLiteral("Typed"));
        // The oldest row is picked on purpose: only then does the check below show that the task
        // moves to the front.
        s.view->click(QStringLiteral("recentTask2"));
        QCOMPARE(s.objective(), QStringLiteral("Alpha"));
        QCOMPARE(s.view->text(QStringLiteral("recentTask0")), QStringLiteral("Alpha"));
        s.f.settle();
        QCOMPARE(s.host.timerLabels, (QList<std::optional<QString>>{QStringLiteral("Alpha")}));
    }

    void theJoinRoadFromAPendingJoinToJoinPomo()
    {
        Screen s({QStringLiteral("Earlier task")});
        // Comes before open(), so the first texts the screen shows are already those of join mode.
        s.pendJoin(QStringLiteral("Hana"));
        s.open();
        QVERIFY(QTest::qWaitForWindowActive(&s.view->window));
        QCOMPARE(s.view->text(QStringLiteral("joiningCaption")), QStringLiteral("Joining Hana\u2019s session"));
        QCOMPARE(s.view->text(QStringLiteral("submitButton")), QStringLiteral("Join"));
        QCOMPARE(s.view->spokenName(QStringLiteral("submitButton")), QStringLiteral("Join session"));
        QCOMPARE(s.view->spokenHint(QStringLiteral("submitButton")), QStringLiteral("Joins Hana\u2019s session"));
        QCOMPARE(s.view->spokenHint(QStringLiteral("recentTask0")), QStringLiteral("Joins the session with this task"));

        // The reply waits: meanwhile the button and the rows do nothing.
        s.f.socket.setStandingAnswer(std::nullopt);
        QTRY_VERIFY(s.field()->hasActiveFocus());
        s.view->type(QStringLiteral("Chapter two"));
        s.view->press(Qt::Key_Return);
        // One event after Return, and it stays the only one through all the attempts below.
        QCOMPARE(s.f.events(), QStringList{"join_pomo"});
        QCOMPARE(s.f.lastPayload().at(QStringLiteral("master_pomo_id")).toString(), QStringLiteral("root-1"));
        QCOMPARE(s.f.lastPayload().at(QStringLiteral("task_label")).toString(), QStringLiteral("Chapter two"));
        QVERIFY(!s.view->find(QStringLiteral("submitButton"))->isEnabled());
        QVERIFY(!s.view->find(QStringLiteral("recentTask0"))->isEnabled());
        // Three ways to send again, by key, button and row. The key matters most, because
        // disabling the button doesn't stop Return in the field.
        s.view->press(Qt::Key_Return);
        s.view->click(QStringLiteral("submitButton"));
        s.view->click(QStringLiteral("recentTask0"));
        QCOMPARE(s.f.events().size(), 1);
        QCOMPARE(s.view->text(QStringLiteral("submitButton")), QStringLiteral("Join"));
        // The text stays until the join has succeeded, so a refusal would not lose it.
        QCOMPARE(s.field()->property("text").toString(), QStringLiteral("Chapter two"));

        // Answers the first and only request; the check fails if no such request is waiting.
        QVERIFY(s.f.socket.answer(
            0, ScriptedPushSocket::Answer::ok(replyWith(pomoJson(QStringLiteral("mine-1"), s.f.in(900), s.f.now())))));
        s.f.settle();
        QVERIFY(s.f.vm().sessionState().isFollower());
        QCOMPARE(s.f.vm().presentationState(), MenubarPresentationState::Idle);
        QCOMPARE(s.field()->property("text").toString(), QString());
        // Joining starts no timer of one's own.
        QVERIFY(s.host.timerLabels.isEmpty());
    }

    void aFailedJoinShowsWhyAndAllowsAnotherTry()
    {
        Screen s;
        s.pendJoin(QStringLiteral("Hana"));
        s.open();
        QVERIFY(QTest::qWaitForWindowActive(&s.view->window));
        QTRY_VERIFY(s.field()->hasActiveFocus());
        // The refusal has to be in place before the click, because the socket answers the next
        // request with it.
        s.f.socket.answerNext(ScriptedPushSocket::Answer::refuse(QStringLiteral("not_joinable")));
        s.view->type(QStringLiteral("Chapter two"));
        s.view->click(QStringLiteral("submitButton"));
        s.f.settle();
        QVERIFY(s.view->isShown(QStringLiteral("joinErrorCaption")));
        QCOMPARE(s.view->text(QStringLiteral("joinErrorCaption")), QStringLiteral("That session has ended."));
        // The label is still there and the button works again, which is what makes the second
        // click below a full retry without any typing.
        QCOMPARE(s.field()->property("text").toString(), QStringLiteral("Chapter two"));
        QVERIFY(s.view->find(QStringLiteral("submitButton"))->isEnabled());

        // Joins are at least a second apart.
        s.f.advance(std::chrono::seconds(1));
        // The second try is accepted. It needs its own answer, as the refusal was used up by the
        // first.
        s.f.socket.answerNext(
            ScriptedPushSocket::Answer::ok(replyWith(pomoJson(QStringLiteral("mine-1"), s.f.in(900), s.f.now()))));
        s.view->click(QStringLiteral("submitButton"));
        s.f.settle();
        // Two events prove that the second click really sent a new request.
        QCOMPARE(s.f.events(), (QStringList{"join_pomo", "join_pomo"}));
        QVERIFY(s.f.vm().sessionState().isFollower());
    }

    // A hundred wide letters can't fit the window. The caption must be cut off at the end of its
    // line and not wrap, which would push the field and the button down.
    void aLongHostNameStaysOnOneLine()
    {
        Screen s;
        s.pendJoin(QString(100, QLatin1Char('W')));
        s.open();
        QVERIFY(QTest::qWaitForWindowExposed(&s.view->window));
        QQuickItem *caption = s.view->find(QStringLiteral("joiningCaption"));
        QVERIFY(caption->property("truncated").toBool());
        QCOMPARE(caption->property("lineCount").toInt(), 1);
    }

    void nothingStartsWhileSigningOut()
    {
        Screen s({QStringLiteral("Alpha")});
        s.open();
        QVERIFY(QTest::qWaitForWindowActive(&s.view->window));
        QTRY_VERIFY(s.field()->hasActiveFocus());
        // Signing out begins while the screen is already open, so the button must follow the
        // account at once and not only when it is loaded.
        s.account.hold();
        QVERIFY(!s.view->find(QStringLiteral("submitButton"))->isEnabled());
        s.view->type(QStringLiteral("Essay"));
        // Return and the recent row are tried as well, since neither passes through the disabled
        // button.
        s.view->press(Qt::Key_Return);
        s.view->click(QStringLiteral("recentTask0"));
        QVERIFY(s.f.vm().sessionState().isIdle());
        // The same open screen comes back to life when the account is released.
        s.account.release();
        QVERIFY(s.view->find(QStringLiteral("submitButton"))->isEnabled());
    }

    void pictures_data() { Screenshots::addAppearanceRows(); }

    // Compares two states of the screen with stored pictures, each in the light and the dark
    // appearance. Each state has a block of its own, so the first window is gone before the second
    // opens.
    void pictures()
    {
        QFETCH(bool, dark);
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        {
            Screen s({QStringLiteral("Read chapter 4"), QStringLiteral("Inbox zero"), QStringLiteral("Write report")});
            // Stores a known task again, now with 600 seconds where the constructor gave every
            // task 1500.
            s.f.model->recentObjectives()->add(QStringLiteral("Inbox zero"), 600, false);
            s.open(dark);
            QVERIFY(QTest::qWaitForWindowExposed(&s.view->window));
            s.field()->setFocus(false);
            // An empty result means the pictures match; otherwise the text says what differs and
            // becomes the failure message. The name carries the appearance, as in "start-dark".
            const QString mismatch = Screenshots::compareWithReference(
                s.view->window, QStringLiteral("task-declaration"), QStringLiteral("start") + suffix);
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        }
        {
            Screen s;
            s.pendJoin(QStringLiteral("Hana"));
            // Sets the error directly, so the picture needs no refused request. It comes after the
            // pending join, because the message shows in join mode only.
            s.f.vm().setJoinError(QStringLiteral("That session has ended."));
            s.open(dark);
            QVERIFY(QTest::qWaitForWindowExposed(&s.view->window));
            // Written straight into the property and not typed: this test waits only until the
            // window is exposed, and keys need an active one.
            s.field()->setProperty("text", QStringLiteral("Chapter two"));
            // The caret blinks: keep it out of the picture.
            s.field()->setFocus(false);
            const QString mismatch = Screenshots::compareWithReference(
                s.view->window, QStringLiteral("task-declaration"), QStringLiteral("join-failed") + suffix);
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        }
    }
};

// Unlike tests of the content alone, this one opens windows and needs a full GUI application.
QTEST_MAIN(QuickActionsSectionTest)
#include "tst_QuickActionsSection.moc"
