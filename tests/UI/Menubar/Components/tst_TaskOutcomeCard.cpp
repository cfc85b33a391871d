// The task-outcome card loaded offscreen over a real prompt: shown only with an open
// question, its texts, buttons that report to the host without touching the prompt, and
// everything inside the card at the widths its hosts give it.

#include "Services/InMemoryOutboxStorage.h"
#include "Services/SessionOutbox.h"
#include "Services/TaskOutcomePrompt.h"
#include "UI/Menubar/Theme/MenubarTheme.h"
#include "support/QuickItems.h"
#include "support/ScreenWindow.h"
#include "support/Screenshots.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Shows the task-outcome card for a prompt and checks its texts, signals, colours and geometry. A
// test builds a Card at a host's width, calls ask to open a question, then reads items by name
// through the ScreenWindow. Outbox, prompt and screen are declared in the order they depend on
// each other, so the screen is destroyed first. The outbox is given no socket and the prompt a
// scheduler that drops its callbacks, so no timed callback can close a question during a test.
struct Card {
    SessionOutbox outbox{std::make_shared<InMemoryOutboxStorage>(),
                         [] { return static_cast<PhoenixSocketProtocol *>(nullptr); }, 500, 60s};
    TaskOutcomePrompt prompt{
        outbox, {}, [](std::chrono::milliseconds, std::function<void()>) { return Cancel([] {}); }};
    std::unique_ptr<ScreenWindow> screen;

    explicit Card(double width, bool dark = false)
    {
        screen = std::make_unique<ScreenWindow>(
            QStringLiteral("TaskOutcomeCard.qml"),
            QVariantMap{{QStringLiteral("prompt"), QVariant::fromValue<QObject *>(&prompt)}}, width, dark);
    }
    QQuickItem *item(const char *name) const { return screen->find(QLatin1String(name)); }
    void ask(const QString &label)
    {
        prompt.ask(SessionOutboxPomoRef::server(QStringLiteral("p1")), label, std::nullopt);
        // Lets queued events run before a test reads texts or positions.
        QCoreApplication::processEvents();
    }
};

} // namespace

class TaskOutcomeCardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Screenshots::useSoftwareRenderer(); }

    void showsTheQuestionAndReportsChoices()
    {
        Card c(300);
        QQuickItem *card = c.screen->item;
        QVERIFY(card);

        // No question: nothing shown, no space taken.
        QVERIFY(!card->isVisible());
        QCOMPARE(card->implicitHeight(), 0.0);

        // The label comes with markup to show that it is displayed letter for letter. The text
        // alone would not prove that, hence the check of textFormat.
        c.ask(QStringLiteral("<b>Write</b> the report"));
        QVERIFY(card->isVisible());
        QVERIFY(card->implicitHeight() > 0);
        QCOMPARE(c.screen->text(QStringLiteral("taskLabel")), QStringLiteral("<b>Write</b> the report"));
        QCOMPARE(c.item("taskLabel")->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(c.screen->text(QStringLiteral("questionText")), QStringLiteral("Did you get it done?"));
        QCOMPARE(c.screen->text(QStringLiteral("achievedButton")), QStringLiteral("Yes"));
        QCOMPARE(c.screen->text(QStringLiteral("missedButton")), QStringLiteral("Not this time"));
        QCOMPARE(c.screen->text(QStringLiteral("skipButton")), QStringLiteral("Skip"));

        // The signals are declared in QML and have no C++ member to point at, so the spies take
        // them by signature.
        QSignalSpy answered(card, SIGNAL(answered(bool)));
        QSignalSpy skipped(card, SIGNAL(skipped()));
        for (const char *name : {"achievedButton", "missedButton", "skipButton"})
            c.screen->click(QLatin1String(name));
        // Both answers share one signal and differ in its argument: true for the first button,
        // false for the second. Skip has a signal of its own.
        QCOMPARE(answered.size(), 2);
        QCOMPARE(answered.at(0).at(0).toBool(), true);
        QCOMPARE(answered.at(1).at(0).toBool(), false);
        QCOMPARE(skipped.size(), 1);
        // The host answers; the card does not.
        QVERIFY(c.prompt.hasQuestion());
        // An answer passed on by the card itself would have left an entry here.
        QVERIFY(c.outbox.pending().isEmpty());

        c.prompt.skip();
        QVERIFY(!card->isVisible());
        QCOMPARE(c.item("achievedButton")->property("enabled").toBool(), false);
    }

    // The card's own look, from the theme: a filled and an outlined answer with rounded
    // corners, Skip as a plain word, every text in the UI face.
    void drawnInTheAppsStyle_data() { Screenshots::addAppearanceRows(); }
    void drawnInTheAppsStyle()
    {
        QFETCH(bool, dark);
        Card c(300, dark);
        c.ask(QStringLiteral("Essay"));
        // Expected colours come from the theme the card itself uses, so the test checks which role
        // each part takes, and the same lines hold for light and dark.
        const MenubarQmlTheme &theme = c.screen->theme;
        QQuickItem *frame = c.item("taskOutcomeFrame");
        QVERIFY(frame);
        QCOMPARE(frame->property("color").value<QColor>(), theme.cardBackground());
        QCOMPARE(frame->property("radius").toDouble(), 8.0);

        // The button's parts are reached through its background and contentItem properties, as
        // they have no names to search for.
        const auto background = [&c](const char *name) {
            return c.item(name)->property("background").value<QQuickItem *>();
        };
        QCOMPARE(background("achievedButton")->property("color").value<QColor>(), theme.brandTeal700());
        QCOMPARE(background("achievedButton")->property("radius").toDouble(), 8.0);
        QCOMPARE(background("missedButton")->property("radius").toDouble(), 8.0);
        // A rectangle's border is a grouped property, handed over as an object whose width and
        // colour are read in turn.
        QObject *outline = background("missedButton")->property("border").value<QObject *>();
        QCOMPARE(outline->property("width").toInt(), 1);
        QCOMPARE(outline->property("color").value<QColor>(), theme.controlBoundary());
        // Skip still has a background item, but a hidden one, so it looks like a plain word.
        QVERIFY(!background("skipButton")->isVisible());

        const auto label = [&c](const char *name) {
            return c.item(name)->property("contentItem").value<QQuickItem *>();
        };
        QCOMPARE(label("achievedButton")->property("color").value<QColor>(), theme.raised());
        QCOMPARE(label("missedButton")->property("color").value<QColor>(), theme.textPrimary());
        QCOMPARE(label("skipButton")->property("color").value<QColor>(), theme.textSecondaryStrong());
        for (const char *name : {"achievedButton", "missedButton", "skipButton"}) {
            const QFont font = label(name)->property("font").value<QFont>();
            QCOMPARE(font.family(), MenubarTheme::uiFamilyName());
            QCOMPARE(font.pixelSize(), 12);
            // Skip alone has normal weight, which sets it apart from the two answers.
            QCOMPARE(font.weight(), qstrcmp(name, "skipButton") == 0 ? QFont::Normal : QFont::DemiBold);
        }
        QCOMPARE(c.item("questionText")->property("font").value<QFont>().family(), MenubarTheme::uiFamilyName());
        QCOMPARE(c.item("taskLabel")->property("color").value<QColor>(), theme.textSecondaryStrong());
    }

    // The widths the card's hosts give it: the panel's end screens and the floating card.
    void everythingStaysInsideTheCard_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("label");
        QTest::newRow("end screens") << 280.0 << "Essay";
        QTest::newRow("floating card") << 300.0 << "Essay";
        // The sentence is repeated three times at the narrower width to put the two-line limit
        // below to the test.
        QTest::newRow("end screens, a long label")
            << 280.0 << QString(QStringLiteral("Write the quarterly report and send it to everyone ")).repeated(3);
    }
    void everythingStaysInsideTheCard()
    {
        QFETCH(double, width);
        QFETCH(QString, label);
        Card c(width);
        c.ask(label);
        QVERIFY(QTest::qWaitForWindowExposed(&c.screen->window));
        QQuickItem *card = c.screen->item;
        QQuickItem *frame = c.item("taskOutcomeFrame");
        QVERIFY(frame);
        // outsideOf returns a description of what sticks out, empty when nothing does, so it
        // serves both as the condition and as the failure message.
        QVERIFY2(QuickItems::outsideOf(card, frame).isEmpty(), qPrintable(QuickItems::outsideOf(card, frame)));
        // The frame keeps 20 free on each side: a card 280 wide holds a frame of 240, one of 300 a
        // frame of 260.
        QCOMPARE(QuickItems::sceneRect(frame).left() - QuickItems::sceneRect(card).left(), 20.0);
        QCOMPARE(QuickItems::sceneRect(card).right() - QuickItems::sceneRect(frame).right(), 20.0);
        for (const char *name : {"taskLabel", "questionText", "achievedButton", "missedButton", "skipButton"}) {
            // Items must also keep 10 away from the frame's edge, which leaves 220 for content at
            // a card width of 280.
            const QString outside = QuickItems::outsideOf(frame, c.item(name), 10);
            QVERIFY2(outside.isEmpty(), qPrintable(outside));
        }
        // Skip ends the row at the card's inner edge.
        QCOMPARE(QuickItems::sceneRect(c.item("skipButton")).right(), QuickItems::sceneRect(frame).right() - 10);
        // A long label may wrap once, but must not push the question and buttons further down.
        QVERIFY(c.item("taskLabel")->property("lineCount").toInt() <= 2);
    }
};

QTEST_MAIN(TaskOutcomeCardTest)
#include "tst_TaskOutcomeCard.moc"
