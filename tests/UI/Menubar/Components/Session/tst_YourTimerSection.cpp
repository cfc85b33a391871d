// The session area loaded offscreen over a view model in virtual time that pushes on a
// scripted socket: what shows idle, hosting, following and on a break, what END and the
// label editor send, the roster's expansion, the countdown's tick, and a picture of each
// screen in both appearances.

#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"
#include "support/LogCapture.h"
#include "support/AccessibleTree.h"
#include "support/MenubarViewModelFixture.h"
#include "support/QuickItems.h"
#include "support/Screenshots.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace std::chrono_literals;
using namespace MenubarViewModelFixture;
using Answer = ScriptedPushSocket::Answer;

namespace {

// The host handed to the view model as its controller, with a count kept on stopTimer. A test can
// then tell an END that stops the user's own timer (stops is 1) from an END that leaves someone
// else's session (stops stays 0).
class CountingHost : public RecordingHost {
public:
    // Starts at 0 for each Section, since every Section owns its own CountingHost, so tests
    // compare it with an absolute number.
    int stops = 0;
    QCoro::Task<> stopTimer() override
    {
        // A QCoro task runs its body as soon as it is called, so the count rises at the call
        // itself, whether or not the caller awaits the returned task.
        ++stops;
        co_return;
    }
};

// Builds the socket's accepting reply to a label change: a "pomo" object with the row's id and the
// label now stored. The label test passes "p-me", the id hostSession gives the user's own row, so
// the reply is about the session being hosted.
Answer labelled(const QString &pomoId, const QString &label)
{
    return Answer::ok({{"pomo", AnyCodable(AnyCodable::Object{{"id", pomoId}, {"task_label", label}})}});
}

// Derives the member's id by lower-casing the name ("Ada" becomes "ada"), so two members of one
// roster need names that differ by more than case. The label is absent unless given, which is
// distinct from an empty one.
SessionMember member(const QString &name, SessionMember::State state, std::optional<QString> label = std::nullopt,
                     bool isHost = false)
{
    return SessionMember{name.toLower(), name, state, std::move(label), isHost};
}

// Owns everything one loaded section needs: view model fixture, controller, theme, engine and
// window. Queries walk the live item tree afresh at each call, so they follow faces that are made
// and destroyed as the session state changes. Clicks and keys go through the window as real input
// events, not through calls on the QML objects.
struct Section {
    // Loads the section and puts it in the window. A constructor cannot fail a Qt Test function,
    // so on any loading error it logs a warning and returns with item still null; each test
    // therefore checks s.item first, before calling helpers that would dereference it.
    Section()
    {
        QmlTypes::registerAll();
        // The controller is in place before the section exists, so an END clicked at any time in a
        // test has a host to stop.
        f.vm().setController(&controller);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/YourTimerSection.qml")));
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return;
        }
        // Initial properties are set before the component's creation completes, so the bindings
        // inside find a view model and a theme from their first evaluation. Both go in as plain
        // QObject pointers to members of this struct, which keep ownership.
        object.reset(component.createWithInitialProperties(
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&f.vm())},
             {QStringLiteral("theme"), QVariant::fromValue<QObject *>(&theme)}}));
        // item is a borrowed view of object, null both when creation failed and when the root is
        // not a visual item; the check below covers the two cases together.
        item = qobject_cast<QQuickItem *>(object.get());
        if (!item) {
            qWarning() << component.errorString();
            return;
        }
        // This sets the visual parent only. The QObject stays owned by the unique_ptr, so the
        // window does not delete it.
        item->setParentItem(window.contentItem());
        item->setPosition(QPointF(16, 16));
        // The width is fixed at 268, which with the 16 margin on either side fills the 300 wide
        // window that fit() sets.
        item->setWidth(268);
        fit();
        // The window keeps following the section as it grows and shrinks, as when the roster
        // expands, so that items lower down stay inside the window and can be clicked. With item
        // as the context object, the connection ends when the section is destroyed.
        QObject::connect(item, &QQuickItem::implicitHeightChanged, item, [this] { fit(); });
        window.show();
    }

    ~Section()
    {
        // The section goes first, while the view model, theme, engine and window it refers to are
        // all still alive, and before the appearance changes, so no binding in it reacts to the
        // switch. The light appearance is then put back for the next test, because the current
        // theme is global and pictures may have set the dark one.
        object.reset();
        AppTheme::setCurrent(AppTheme(false));
    }

    // Gives the section its natural height and the window that height plus a 16 margin above and
    // below. The height is rounded up so a fractional one loses no pixel row: the idle section's
    // 18 gives a window of 300 by 50. The background is set again here because the theme's colour
    // depends on the appearance.
    void fit()
    {
        item->setHeight(item->implicitHeight());
        window.resize(300, int(std::ceil(item->implicitHeight())) + 32);
        window.setColor(theme.background());
    }

    // Every item of that name in the section's visual tree (a repeater's rows included).
    QList<QQuickItem *> all(const char *name) const
    {
        // A breadth-first walk, so matches come out nearest the section first, and siblings in the
        // order their parent lists them. find() and shown() rely on that order when they take the
        // first match.
        QList<QQuickItem *> found;
        QList<QQuickItem *> pending{item};
        // An item is often both a visual child and a QObject child of the same parent, and so
        // turns up twice in next. Without this set it would be counted twice, and shownCount()
        // would report too many rows.
        QSet<QQuickItem *> seen{item};
        while (!pending.isEmpty()) {
            QQuickItem *at = pending.takeFirst();
            if (at->objectName() == QLatin1String(name))
                found.append(at);
            // Controls keep their content and background as object children until laid out.
            QList<QQuickItem *> next = at->childItems();
            next.append(at->findChildren<QQuickItem *>(Qt::FindDirectChildrenOnly));
            for (QQuickItem *child : next) {
                if (!seen.contains(child)) {
                    seen.insert(child);
                    pending.append(child);
                }
            }
        }
        return found;
    }
    // Finds an item whether it is visible or not. A null result therefore means the item has not
    // been made at all, which tests use to tell a face that is absent from one that is merely
    // hidden.
    QQuickItem *find(const char *name) const
    {
        const QList<QQuickItem *> found = all(name);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Shown: the item and every item above it up to the section.
    bool isShown(QQuickItem *found) const
    {
        // The walk stops short of the section itself, so the section's own visibility plays no
        // part. A null argument skips the loop and counts as not shown, which lets callers pass
        // the result of find() unchecked.
        for (QQuickItem *at = found; at && at != item; at = at->parentItem()) {
            if (!at->isVisible())
                return false;
        }
        return found != nullptr;
    }
    bool isShown(const char *name) const { return isShown(find(name)); }
    // The one shown item of that name (several views share names, one face at a time).
    QQuickItem *shown(const char *name) const
    {
        for (QQuickItem *candidate : all(name)) {
            if (isShown(candidate))
                return candidate;
        }
        // Null when no item of that name is visible, even if hidden ones exist; text(),
        // spokenName() and spokenValue() turn this into a marker string, and click() into a
        // failure.
        return nullptr;
    }
    int shownCount(const char *name) const
    {
        int count = 0;
        for (QQuickItem *candidate : all(name))
            count += isShown(candidate) ? 1 : 0;
        return count;
    }
    // The marker for a missing item differs from an empty string, so a comparison cannot mistake
    // an absent item for one showing nothing, and the failure message says which it was.
    QString text(const char *name) const
    {
        QQuickItem *found = shown(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    // Finds what QML's Accessible attached properties were written to. The attached object is a
    // plain QObject child of its item and its class is private to Qt Quick, so it is recognised by
    // class name instead of by a cast. The result is null for a null item or one with no
    // Accessible properties.
    static QObject *accessible(QQuickItem *found)
    {
        for (QObject *child : found ? found->children() : QObjectList{}) {
            if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
                return child;
        }
        return nullptr;
    }
    QString spokenName(const char *name) const
    {
        QObject *attached = accessible(shown(name));
        return attached ? attached->property("name").toString() : QStringLiteral("<none>");
    }
    // The spoken value is carried in Accessible.description, beside the name: the countdown has
    // the name "Session time left" and the description "12 minutes 34 seconds".
    QString spokenValue(const char *name) const
    {
        QObject *attached = accessible(shown(name));
        return attached ? attached->property("description").toString() : QStringLiteral("<none>");
    }
    // Clicks the middle of the shown item of that name, in window coordinates, then runs pending
    // events so that deferred work from the click is done on return. Work waiting on the view
    // model's tasks or the socket still needs settle().
    void click(const char *name)
    {
        QQuickItem *target = shown(name);
        // QVERIFY2 returns from this helper only. The test is marked failed, but its remaining
        // lines still run.
        QVERIFY2(target, name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QCoreApplication::processEvents();
    }
    void settle() { f.settle(); }
    void type(const QString &text)
    {
        // The keys go to the window, which passes them to whatever item has the keyboard focus, so
        // a test has to open the editor first. Characters outside Latin-1 have no key here and
        // would arrive as a null character.
        for (const QChar c : text)
            QTest::keyClick(&window, c.toLatin1());
    }

    // Hosting "Old" with the user's own row in the lobby, 12:34 of 25:00 left.
    void hostSession(const QString &objective = QStringLiteral("Old"))
    {
        // The order is that of a real start: the session opens, the timer reports 754 of 1500
        // seconds (12 × 60 + 34, hence 12:34), then the lobby shows the user's row ending at that
        // same moment. The row's id, p-me, is the one the label test uses in its answer.
        f.vm().startOwnSession(objective);
        f.vm().updateTimerState(true, 754, 1500);
        f.vm().lobbyDidUpdate(lobby({user("me", "Me", pomoRow("p-me", f.now(), f.in(754)))}));
    }

    // Members are destroyed in reverse order of declaration, so the loaded object goes before the
    // window, engine and theme it uses, and the fixture with the view model goes last. Keep object
    // and item at the end when adding members.
    Fixture f;
    CountingHost controller;
    MenubarQmlTheme theme;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
    QQuickItem *item = nullptr;
};

} // namespace

// No test shares a Section with another, so view model, virtual clock and socket history start
// afresh and events() can be compared as a whole list. Functions ending in _data supply the rows
// for the test of the same name.
class YourTimerSectionTest : public QObject {
    Q_OBJECT

private slots:
    // The packaged faces come with the software renderer.
    void initTestCase()
    {
        // The renderer has to be chosen before the first window is made, so it happens here, ahead
        // of every Section.
        Screenshots::useSoftwareRenderer();
        AccessibleTree::activate();
    }

    // Every text the section shows reaches a screen reader: the objective and the error
    // under it too, not only the controls and the combined lines.
    void aScreenReaderReachesEveryShownText_data()
    {
        // The state column picks the setup in the test, and idle needs none. The spoken column
        // lists what must be reached; text reached beyond that list does not fail the test.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("spoken");
        const QString error = QStringLiteral("Too many changes. Try again in a minute.");
        QTest::newRow("idle") << "idle" << QStringList{"wendelbrook", "Menu"};
        QTest::newRow("hosting, after a failed save")
            << "hosting" << QStringList{"wendelbrook",     "End session", "Menu", "Hosting your own session",
                                        "Write the essay", "Edit task",   error,  "Session time left"};
        QTest::newRow("following") << "following"
                                   << QStringList{"Leave session", "Joined Hana\u2019s session", "Focus session"};
        QTest::newRow("pod break") << "pod break"
                                   << QStringList{
                                          "Leave pod", "Host C\u2019s break", "Break time left", "NEXT BLOCK", "Ada",
                                          "Bo"};
    }
    void aScreenReaderReachesEveryShownText()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, spoken);
        Section s;
        QVERIFY(s.item);
        if (state == QLatin1String("hosting")) {
            s.hostSession(QStringLiteral("Write the essay"));
            s.f.vm().setTaskLabelError(QStringLiteral("Too many changes. Try again in a minute."));
        } else if (state == QLatin1String("following")) {
            follow(s.f, "f-1");
        } else if (state == QLatin1String("pod break")) {
            follow(s.f, "f-1", "root-1", 900, QStringLiteral("host-9"));
            // The pod break is laid directly over the followed pod, with 240 of 300 seconds left.
            // Bo has given no readiness, so the row covers a member with an answer and one
            // without.
            s.f.vm().setSessionState(SessionState(SessionState::OnBreak{
                s.f.in(240),
                300,
                QStringLiteral("Host C"),
                {{QStringLiteral("Ada"), PodReadiness::Ready}, {QStringLiteral("Bo"), std::nullopt}}}));
        }
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        // The full list is gathered only for the failure message, where a text that is spoken in a
        // slightly different form can be spotted beside the one that was not found.
        const QStringList reached = AccessibleTree::names(s.window);
        const QStringList missing = AccessibleTree::unreached(s.window, spoken);
        QVERIFY2(
            missing.isEmpty(),
            qPrintable(QStringLiteral("not reached: %1; reached: %2").arg(missing.join(u'|'), reached.join(u'|'))));
        // The objective must be announced as text, and not as a control, even though it stands in
        // the row with the Edit button.
        if (state == QLatin1String("hosting"))
            QCOMPARE(AccessibleTree::find(s.window, QStringLiteral("Write the essay")).role, QAccessible::StaticText);
    }

    void idleIsOneLineWithTheMenuButton()
    {
        Section s;
        QVERIFY(s.item);
        QVERIFY(s.item);
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        // The height of the one line alone: a face that was hidden but still took up room would
        // make the section taller than 18.
        QCOMPARE(s.item->implicitHeight(), 18.0);
        QVERIFY(s.isShown("idleHeader"));
        QVERIFY(!s.isShown("focusingContent"));
        QVERIFY(!s.isShown("breakTimerSection"));
        // Nor made: the dropdown holding this section is made ahead and kept all day.
        QVERIFY(!s.find("focusingContent"));
        QVERIFY(!s.find("breakTimerSection"));
        // menuTapped is declared in QML and so has no C++ member function to point to; the string
        // form of the signal is the way to spy on it.
        QSignalSpy menu(s.item, SIGNAL(menuTapped()));
        s.click("idleMenuButton");
        QCOMPARE(menu.size(), 1);
    }

    // The chevron is one glyph of its header row: centred on the row's text, 12 after END.
    void theMenuChevronSitsCentredOnItsRow_data()
    {
        QTest::addColumn<QString>("face");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("neighbour");
        QTest::addColumn<double>("gap"); // after the neighbour; negative: at the row's end
        QTest::newRow("idle") << "idle"
                              << "idleMenuButton"
                              << "idleWord" << -1.0;
        QTest::newRow("focusing") << "focusing"
                                  << "sessionMenuButton"
                                  << "endButton" << 12.0;
        QTest::newRow("break") << "break"
                               << "sessionMenuButton"
                               << "endButton" << 12.0;
    }
    void theMenuChevronSitsCentredOnItsRow()
    {
        QFETCH(QString, face);
        QFETCH(QString, button);
        QFETCH(QString, neighbour);
        // The gap decides the check at the end: 12 is compared with the space between neighbour
        // and chevron, while the idle row's -1 is only a marker and asks for the chevron to end
        // flush with the section's right edge.
        QFETCH(double, gap);
        Section s;
        QVERIFY(s.item);
        if (face == QLatin1String("focusing"))
            s.hostSession();
        else if (face == QLatin1String("break"))
            s.f.vm().startBreak();
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        QQuickItem *menu = s.shown(qPrintable(button));
        QVERIFY(menu);
        // The chevron glyph itself is measured, not the button around it, whose clickable area may
        // be larger than the 8 by 4 drawing.
        const QRectF chevron = QuickItems::sceneRect(QuickItems::find(menu, QStringLiteral("chevron")));
        const QRectF next = QuickItems::sceneRect(s.shown(qPrintable(neighbour)));
        QCOMPARE(chevron.size(), QSizeF(8, 4));
        // Half a pixel is allowed because two centred items of odd and even height cannot share an
        // exact centre on whole pixels.
        QVERIFY2(qAbs(chevron.center().y() - next.center().y()) <= 0.5,
                 qPrintable(QStringLiteral("chevron centre %1, %2 centre %3")
                                .arg(chevron.center().y())
                                .arg(neighbour)
                                .arg(next.center().y())));
        if (gap >= 0)
            QCOMPARE(chevron.left() - next.right(), gap);
        else
            QCOMPARE(chevron.right(), QuickItems::sceneRect(s.item).right());
    }

    void hostingShowsTheSessionAndEndStopsIt()
    {
        Section s;
        QVERIFY(s.item);
        s.hostSession();
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        QVERIFY(s.isShown("focusingContent"));
        QVERIFY(!s.isShown("idleHeader"));
        QCOMPARE(s.text("ownershipCaption"), QStringLiteral("Hosting your own session"));
        QCOMPARE(s.spokenName("ownershipLine"), QStringLiteral("Hosting your own session"));
        QCOMPARE(s.text("objectiveText"), QStringLiteral("Old"));
        QCOMPARE(s.text("countdownText"), QStringLiteral("12:34"));
        QCOMPARE(s.spokenName("sessionCountdown"), QStringLiteral("Session time left"));
        QCOMPARE(s.spokenValue("sessionCountdown"), QStringLiteral("12 minutes 34 seconds"));
        QCOMPARE(s.text("endButton"), QStringLiteral("END"));
        QCOMPARE(s.spokenName("endButton"), QStringLiteral("End session"));
        QCOMPARE(s.spokenName("editButton"), QStringLiteral("Edit task"));
        QVERIFY(!s.isShown("sessionMembersList"));

        QSignalSpy menu(s.item, SIGNAL(menuTapped()));
        s.click("sessionMenuButton");
        QCOMPARE(menu.size(), 1);

        // The host state ends within the click; the controller's stop comes after it.
        s.click("endButton");
        QVERIFY(s.f.vm().sessionState().isIdle());
        QVERIFY(s.isShown("idleHeader"));
        s.settle();
        QCOMPARE(s.controller.stops, 1);
        // Hosting ends through the controller and not the socket, so nothing at all has been
        // pushed.
        QVERIFY(s.f.events().isEmpty());
    }

    // The two rows differ only in whether the followed session has a pod host. That one fact
    // changes both the spoken name of END and the event it sends, while its visible text stays the
    // same.
    void endWhileFollowingLeaves_data()
    {
        QTest::addColumn<bool>("inPod");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("event");
        QTest::newRow("a session") << false << "Leave session"
                                   << "leave_pomo";
        QTest::newRow("a pod") << true << "Leave pod"
                               << "leave_pod";
    }

    void endWhileFollowingLeaves()
    {
        QFETCH(bool, inPod);
        Section s;
        QVERIFY(s.item);
        follow(s.f, "f-1", "root-1", 900, inPod ? std::optional<QString>("host-9") : std::nullopt);
        QVERIFY(s.f.vm().sessionState().isFollower());
        QCOMPARE(s.text("ownershipHostName"), QStringLiteral("Hana"));
        QCOMPARE(s.spokenName("ownershipLine"), QStringLiteral("Joined Hana\u2019s session"));
        QCOMPARE(s.text("objectiveText"), QStringLiteral("Focus session"));
        // QTEST reads the expected value from the data row's "spoken" column itself, which is why
        // that column is not fetched in this test.
        QTEST(s.spokenName("endButton"), "spoken");
        QCOMPARE(s.text("endButton"), QStringLiteral("END"));

        s.click("endButton");
        s.settle();
        QFETCH(QString, event);
        // The join comes from follow() and the leave from the click. Comparing the whole list also
        // rules out a second leave or a stray event.
        QCOMPARE(s.f.events(), (QStringList{"join_pomo", event}));
        QVERIFY(s.f.vm().sessionState().isIdle());
        // Leaving somebody else's session must not stop the user's own timer.
        QCOMPARE(s.controller.stops, 0);
    }

    // Checks the elision by geometry: 80 wide letters cannot fit in 268, so the name must be
    // narrower than its natural width yet still wider than 0, and not squeezed out by the words
    // around it.
    void aLongHostNameIsCutAlone()
    {
        Section s;
        QVERIFY(s.item);
        follow(s.f, "f-1");
        s.f.vm().setSessionState(
            SessionState(SessionState::Follower{QString(80, u'W'), QStringLiteral("Essay"), s.f.in(900), 1500, {}}));
        QQuickItem *name = s.shown("ownershipHostName");
        QVERIFY(name);
        QCOMPARE(name->property("elide").toInt(), int(Qt::ElideRight));
        QVERIFY(name->width() < name->implicitWidth());
        QVERIFY(name->width() > 0);
        // The caption as one text stands in when the name is blank.
        s.f.vm().setSessionState(
            SessionState(SessionState::Follower{QStringLiteral(" "), QString(), s.f.in(900), 1500, {}}));
        QVERIFY(!s.isShown("ownershipHostName"));
        QCOMPARE(s.text("ownershipCaption"), QStringLiteral("Joined a friend\u2019s session"));
        QCOMPARE(s.text("objectiveText"), QStringLiteral("Focus session"));
    }

    void theLabelEditorSavesOnceAndClosesOnTheAnswer()
    {
        Section s;
        QVERIFY(s.item);
        s.hostSession(QStringLiteral("  "));
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        QCOMPARE(s.text("objectiveText"), QStringLiteral("Focus session"));

        // The editor opens on the objective exactly as stored, with the keyboard.
        s.click("editButton");
        QVERIFY(s.isShown("labelField"));
        QVERIFY(!s.isShown("objectiveRow"));
        // Taken with find() once and used to the end: the field is hidden when the editor closes,
        // not destroyed, so its focus can still be checked afterwards.
        QQuickItem *field = s.find("labelField");
        QCOMPARE(field->property("text").toString(), QStringLiteral("  "));
        QVERIFY(field->hasActiveFocus());
        QCOMPARE(s.spokenName("labelField"), QStringLiteral("What are you working on?"));

        // The answer waits: the field is disabled meanwhile, and a second Return sends nothing.
        s.f.socket.setStandingAnswer(std::nullopt);
        // Select all first, so that the typed text replaces the two blanks; otherwise the label
        // sent would contain them as well.
        QTest::keyClick(&s.window, Qt::Key_A, Qt::ControlModifier);
        s.type(QStringLiteral("Proofs"));
        QTest::keyClick(&s.window, Qt::Key_Return);
        QTest::keyClick(&s.window, Qt::Key_Return);
        s.settle();
        QCOMPARE(s.f.events(), QStringList{"set_task_label"});
        QCOMPARE(s.f.lastPayload().at("task_label").toString(), std::optional<QString>("Proofs"));
        QVERIFY(!field->isEnabled());
        QVERIFY(s.isShown("labelField"));

        // Index 0 is the first push, the one held open above. After settling, the objective shows
        // the label from the answer and the editor is closed.
        QVERIFY(s.f.socket.answer(0, labelled("p-me", QStringLiteral("Proofs"))));
        s.settle();
        QVERIFY(!s.isShown("labelField"));
        QCOMPARE(s.text("objectiveText"), QStringLiteral("Proofs"));
        // The keyboard leaves the hidden field for EDIT, however the edit ended.
        QQuickItem *edit = s.find("editButton");
        QVERIFY(!field->hasActiveFocus());
        QVERIFY(edit->hasActiveFocus());

        LogCapture log;
        // A refusal closes the editor too, and its message stands under the objective.
        s.f.socket.setStandingAnswer(Answer::refuse(QStringLiteral("rate_limited")));
        s.click("editButton");
        QCOMPARE(field->property("text").toString(), QStringLiteral("Proofs"));
        s.type(QStringLiteral(" again"));
        QTest::keyClick(&s.window, Qt::Key_Return);
        s.settle();
        QCOMPARE(s.f.socket.pushes().size(), 2);
        QVERIFY(!s.isShown("labelField"));
        QCOMPARE(s.text("objectiveText"), QStringLiteral("Proofs"));
        QCOMPARE(s.text("taskLabelError"), QStringLiteral("Too many changes. Try again in a minute."));
        QVERIFY(!field->hasActiveFocus());
        QVERIFY(edit->hasActiveFocus());

        // EDIT removes the message; Escape closes without sending.
        s.click("editButton");
        QVERIFY(!s.isShown("taskLabelError"));
        QVERIFY(s.f.vm().taskLabelError() == std::nullopt);
        s.type(QStringLiteral("x"));
        QTest::keyClick(&s.window, Qt::Key_Escape);
        QVERIFY(!s.isShown("labelField"));
        // Still the two pushes from before, the accepted one and the refused one: Escape added
        // none.
        QCOMPARE(s.f.socket.pushes().size(), 2);
        QCOMPARE(s.text("objectiveText"), QStringLiteral("Proofs"));
        QVERIFY(!field->hasActiveFocus());
        QVERIFY(edit->hasActiveFocus());
    }

    // A member's name of stacked combining marks draws nothing outside its own row, in the
    // session's list and in a pod break's: the rows above look as they do beside a plain name.
    void aNameOfStackedMarksStaysInItsRow_data()
    {
        QTest::addColumn<QString>("rowName");
        QTest::newRow("in the session") << "sessionMemberRow";
        QTest::newRow("on a pod break") << "breakMember";
    }
    void aNameOfStackedMarksStaysInItsRow()
    {
        QFETCH(QString, rowName);
        const bool onBreak = rowName == QLatin1String("breakMember");
        // Indexed by the loop's bool: 0 is the picture with plain names, 1 the one with 40
        // combining accents on each of two names.
        QImage pictures[2];
        // Kept outside the loop because the comparison after it needs the frame. It is cleared in
        // each pass, so what remains is the frame from the second, stacked pass.
        QRect rowFrame;
        for (const bool stacked : {false, true}) {
            Section s;
            QVERIFY(s.item);
            const QString marks = stacked ? QString(40, QChar(0x0301)) : QString();
            const QString name = QStringLiteral("Zed") + marks;
            // In the session list the initial is drawn too: the whole first letter, marks
            // and all.
            const QString initialOnly = QStringLiteral("E") + marks;
            if (onBreak) {
                follow(s.f, "f-1", "root-1", 900, QStringLiteral("host-9"));
                s.f.vm().setSessionState(
                    SessionState(SessionState::OnBreak{s.f.in(240),
                                                       300,
                                                       QStringLiteral("Host C"),
                                                       {{QStringLiteral("Ada"), PodReadiness::Ready},
                                                        {QStringLiteral("Bo"), PodReadiness::SitOut},
                                                        {name, std::nullopt},
                                                        {initialOnly, PodReadiness::Ready}}}));
            } else {
                s.hostSession();
                // The two names under test come last, leaving Ada and Bo above them to be drawn
                // over if marks escape upwards. Four members are also as many as the collapsed
                // roster shows, so every row is visible.
                s.f.vm().setSessionMembers({member("Ada", SessionMember::State::Focusing),
                                            member("Bo", SessionMember::State::Focusing),
                                            member(name, SessionMember::State::Focusing),
                                            member(initialOnly, SessionMember::State::Focusing)});
            }
            QVERIFY(QTest::qWaitForWindowExposed(&s.window));
            // Row positions are settled in the polish step, so the frames below are read after it
            // and match what is then grabbed.
            QVERIFY(QQuickTest::qWaitForPolish(&s.window));
            const QList<QQuickItem *> rows = s.all(rowName.toLatin1().constData());
            QCOMPARE(rows.size(), 4);
            // What the two marked rows draw stays within them; the others stand above them.
            rowFrame = QRect();
            double lowestPlain = -1;
            for (QQuickItem *row : rows) {
                // A row is identified by the name in its model data and not by its place in the
                // list, so the test does not depend on the order in which all() finds the rows.
                const QString shown = row->property("modelData").toMap().value(QStringLiteral("name")).toString();
                // The frame becomes the union of the two marked rows, rounded outwards to whole
                // pixels so that a row edge falling between pixels is not counted as drawing
                // outside.
                if (shown == name || shown == initialOnly)
                    rowFrame |= row->mapRectToScene(QRectF(0, 0, row->width(), row->height())).toAlignedRect();
                else
                    lowestPlain = std::max(lowestPlain, row->mapToScene(QPointF(0, 0)).y());
            }
            // Guards the comparison itself: at least one plain row was found, and the plain rows
            // start above the marked ones. Without that, the area compared might hold nothing for
            // the marks to spoil.
            QVERIFY(lowestPlain >= 0 && lowestPlain < rowFrame.top());
            // Both pictures are converted to one format without alpha, so that they are compared
            // on colour alone.
            pictures[stacked] = s.window.grabWindow().convertToFormat(QImage::Format_RGB32);
        }
        // The marks must not change the section's height either, since the window is sized from
        // it.
        QCOMPARE(pictures[true].size(), pictures[false].size());
        QCOMPARE(Screenshots::differingOutside(pictures[true], pictures[false], rowFrame), 0);
    }

    void theRosterExpandsAndCollapses()
    {
        Section s;
        QVERIFY(s.item);
        s.hostSession();
        // Six members against four collapsed rows: Ada, Bo, P3 and P4 show, and P5 and P6 are left
        // for the overflow line, which gives "+2" and the two names in its spoken text.
        QList<SessionMember> members{member("Ada", SessionMember::State::Focusing, QStringLiteral("Proofs"), true),
                                     member("Bo", SessionMember::State::Away)};
        for (int i = 3; i <= 6; ++i)
            members.append(member(QStringLiteral("P%1").arg(i), SessionMember::State::Focusing));
        s.f.vm().setSessionMembers(members);
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        QVERIFY(s.isShown("sessionMembersList"));
        QCOMPARE(s.text("sessionMembersHeader"), QStringLiteral("IN THIS SESSION"));
        QCOMPARE(s.shownCount("sessionMemberRow"), 4);
        QCOMPARE(s.text("sessionMembersOverflowBadge"), QStringLiteral("+2"));
        QCOMPARE(s.text("sessionMembersOverflowText"), QStringLiteral("more"));
        QCOMPARE(s.spokenName("sessionMembersOverflow"), QStringLiteral("Show 2 more: P5, focusing; P6, focusing"));
        // Several rows share this name, and the lookup takes the first one shown, which is Ada's.
        // Hers is the row with a host mark and a label, so it covers the longest spoken form.
        QCOMPARE(s.spokenName("sessionMemberRow"), QStringLiteral("Ada, host, focusing, working on Proofs"));
        // The column's height follows its rows at the next polish, which a loaded machine may
        // not have run yet.
        QVERIFY(QQuickTest::qWaitForPolish(&s.window));
        const double collapsed = s.item->implicitHeight();

        s.click("sessionMembersOverflow");
        // Whether the roster is expanded is held by the view model, so it survives the new list of
        // members set further down.
        QVERIFY(s.f.vm().showsAllSessionMembers());
        QCOMPARE(s.shownCount("sessionMemberRow"), 6);
        QVERIFY(!s.isShown("sessionMembersOverflowBadge"));
        QCOMPARE(s.text("sessionMembersOverflowText"), QStringLiteral("Show fewer"));
        QCOMPARE(s.spokenName("sessionMembersOverflow"), QStringLiteral("Show fewer people"));
        QVERIFY(!s.isShown("sessionMembersScroller"));
        QVERIFY(QQuickTest::qWaitForPolish(&s.window));
        QVERIFY(s.item->implicitHeight() > collapsed);

        // A long roster scrolls in a fixed height with a fading lower edge.
        for (int i = 7; i <= 12; ++i)
            members.append(member(QStringLiteral("P%1").arg(i), SessionMember::State::Focusing));
        s.f.vm().setSessionMembers(members);
        QVERIFY(s.isShown("sessionMembersScroller"));
        QCOMPARE(s.find("sessionMembersScroller")->height(), 296.0);
        QVERIFY(s.isShown("sessionMembersFade"));
        // All twelve rows count as shown, including those scrolled out of view: the helper checks
        // visibility flags and not clipping.
        QCOMPARE(s.shownCount("sessionMemberRow"), 12);

        s.click("sessionMembersOverflow");
        QVERIFY(!s.f.vm().showsAllSessionMembers());
        QCOMPARE(s.shownCount("sessionMemberRow"), 4);
        // The column takes its height back at its next polish, which a loaded machine runs late.
        QTRY_COMPARE(s.item->implicitHeight(), collapsed);

        // Nothing at all for an empty roster.
        s.f.vm().setSessionMembers({});
        QVERIFY(!s.isShown("sessionMembersList"));
        // A hidden list that kept its height would leave a gap in the column, so the height is
        // checked as well as the visibility.
        QCOMPARE(s.find("sessionMembersList")->implicitHeight(), 0.0);
    }

    void theCountdownMovesWithTheTick()
    {
        Section s;
        QVERIFY(s.item);
        follow(s.f, "f-1", "root-1", 900);
        QCOMPARE(s.text("countdownText"), QStringLiteral("15:00"));
        // Virtual time makes the values exact without waiting: 900 seconds less 1 is 899, or
        // 14:59, and less another 60 is 839, or 13:59.
        s.f.advance(1s);
        QCOMPARE(s.text("countdownText"), QStringLiteral("14:59"));
        QCOMPARE(s.spokenValue("sessionCountdown"), QStringLiteral("14 minutes 59 seconds"));
        s.f.advance(60s);
        QCOMPARE(s.text("countdownText"), QStringLiteral("13:59"));
    }

    void endOnTheOwnBreakEndsIt()
    {
        Section s;
        QVERIFY(s.item);
        s.f.vm().startBreak();
        QVERIFY(s.f.vm().sessionState().isOnBreak());
        QVERIFY(s.isShown("breakTimerSection"));
        QVERIFY(!s.isShown("focusingContent"));
        QCOMPARE(s.text("breakTitle"), QStringLiteral("Your break"));
        QCOMPARE(s.spokenName("endButton"), QStringLiteral("End break"));
        QCOMPARE(s.spokenName("sessionCountdown"), QStringLiteral("Break time left"));
        QVERIFY(!s.isShown("breakMembers"));
        s.click("endButton");
        s.settle();
        QVERIFY(s.f.vm().sessionState().isIdle());
        QCOMPARE(s.f.events(), (QStringList{"start_break", "end_break"}));
        // Once the break is over its face is destroyed and not only hidden, as in the idle section
        // that never had one.
        QVERIFY(!s.find("breakTimerSection"));
    }

    void endOnAPodBreakLeavesThePod()
    {
        Section s;
        QVERIFY(s.item);
        follow(s.f, "f-1", "root-1", 900, QStringLiteral("host-9"));
        // The state is set by hand, without a call to startBreak, so the events below hold only
        // the join and the leave. END during a pod break leaves the pod; it does not send
        // end_break as it does on the user's own break.
        s.f.vm().setSessionState(SessionState(SessionState::OnBreak{s.f.in(240),
                                                                    300,
                                                                    QStringLiteral("Host C"),
                                                                    {{QStringLiteral("Ada"), PodReadiness::Ready},
                                                                     {QStringLiteral("Bo"), PodReadiness::SitOut},
                                                                     {QStringLiteral("Cy"), std::nullopt}}}));
        QCOMPARE(s.text("breakTitle"), QStringLiteral("Host C\u2019s break"));
        QCOMPARE(s.shownCount("breakMember"), 3);
        // The first of the three rows answers, so name and value both belong to Ada.
        QCOMPARE(s.spokenName("breakMember"), QStringLiteral("Ada"));
        QCOMPARE(s.spokenValue("breakMember"), QStringLiteral("Ready"));
        QCOMPARE(s.spokenName("endButton"), QStringLiteral("Leave pod"));
        s.click("endButton");
        s.settle();
        QCOMPARE(s.f.events(), (QStringList{"join_pomo", "leave_pod"}));
        QVERIFY(s.f.vm().sessionState().isIdle());
    }

    void pictures_data() { Screenshots::addAppearanceRows(); }

    void pictures()
    {
        QFETCH(bool, dark);
        // The appearance is chosen before the section is made, so that it is built in those
        // colours from the start. The suffix keeps the reference pictures of the two appearances
        // apart.
        const QString suffix = Screenshots::useAppearance(dark);
        Section s;
        QVERIFY(s.item);
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        // Fits the window to the present face, lets it paint, then compares it with its reference.
        // A mismatch returns from the lambda alone, so the later screens are still compared and
        // one run reports every picture that differs.
        auto picture = [&](const QString &name) {
            s.fit();
            QCoreApplication::processEvents();
            // A face made just now asks for its canvases' first paint in a queued call.
            QCoreApplication::processEvents();
            const QString failure =
                Screenshots::compareWithReference(s.window, QStringLiteral("session"), name + suffix);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        };

        picture(QStringLiteral("idle"));

        s.hostSession(QStringLiteral("Write the quarterly report"));
        s.f.vm().setSessionMembers({member("Ada", SessionMember::State::Focusing, QStringLiteral("Proofs")),
                                    member("Bo", SessionMember::State::Away, QStringLiteral("Mail")),
                                    member("Cy", SessionMember::State::Left)});
        picture(QStringLiteral("host"));

        // The screens are taken from one section in sequence, so each state must be ended before
        // the next begins: the hosted session is stopped here before another is followed.
        s.f.vm().stopOwnSession();
        follow(s.f, "f-1", "root-1", 900);
        // Hana as host and four others make five members, one more than the rows of a collapsed
        // roster.
        QList<SessionMember> members{member("Hana", SessionMember::State::Focusing, QStringLiteral("Thesis"), true)};
        for (const char *name : {"Ada", "Bo", "Cy", "Dee"})
            members.append(member(QString::fromLatin1(name), SessionMember::State::Focusing));
        s.f.vm().setSessionMembers(members);
        picture(QStringLiteral("follower"));

        // The follower leaves through the view model and not with a click. The leave runs as a
        // task, so it has to settle before the roster is cleared and the break begins.
        TaskProbe<>::start(s.f.vm().leaveSession());
        s.settle();
        s.f.vm().setSessionMembers({});
        s.f.vm().startBreak();
        picture(QStringLiteral("break"));

        s.f.vm().setSessionState(SessionState(SessionState::OnBreak{s.f.in(240),
                                                                    300,
                                                                    QStringLiteral("Host C"),
                                                                    {{QStringLiteral("Ada"), PodReadiness::Ready},
                                                                     {QStringLiteral("Bo"), PodReadiness::SitOut},
                                                                     {QStringLiteral("Cy"), std::nullopt}}}));
        // Moves the clock one second on from the state just set, so the picture is taken with 239
        // of the 300 seconds left.
        s.f.advance(1s);
        picture(QStringLiteral("pod-break"));
    }
};

// Supplies main(): it makes the application object, runs each private slot as a test and returns
// the number of failures as the exit code.
QTEST_MAIN(YourTimerSectionTest)
#include "tst_YourTimerSection.moc"
