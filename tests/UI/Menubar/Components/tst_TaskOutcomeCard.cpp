// The task-outcome card loaded offscreen over a real prompt: shown only with an open
// question, its texts, and buttons that report to the host without touching the prompt.

#include "Services/InMemoryOutboxStorage.h"
#include "Services/SessionOutbox.h"
#include "Services/TaskOutcomePrompt.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

class TaskOutcomeCardTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheQuestionAndReportsChoices()
    {
        SessionOutbox outbox(std::make_shared<InMemoryOutboxStorage>(),
                             [] { return static_cast<PhoenixSocketProtocol *>(nullptr); }, 500, 60s);
        TaskOutcomePrompt prompt(outbox, {}, [](std::chrono::milliseconds, std::function<void()>) { return Cancel([] {}); });
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/TaskOutcomeCard.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(
            component.createWithInitialProperties({{QStringLiteral("prompt"), QVariant::fromValue<QObject *>(&prompt)}}));
        auto *card = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(card, qPrintable(component.errorString()));

        // No question: nothing shown, no space taken.
        QVERIFY(!card->isVisible());
        QCOMPARE(card->implicitHeight(), 0.0);

        prompt.ask(SessionOutboxPomoRef::server(QStringLiteral("p1")), QStringLiteral("<b>Write</b> the report"),
                   std::nullopt);
        QVERIFY(card->isVisible());
        QVERIFY(card->implicitHeight() > 0);
        auto text = [card](const char *name) {
            QObject *item = card->findChild<QObject *>(QLatin1String(name));
            return item ? item->property("text").toString() : QStringLiteral("<missing>");
        };
        QCOMPARE(text("taskLabel"), QStringLiteral("<b>Write</b> the report"));
        QCOMPARE(card->findChild<QObject *>("taskLabel")->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(text("questionText"), QStringLiteral("Did you get it done?"));
        QCOMPARE(text("achievedButton"), QStringLiteral("Yes"));
        QCOMPARE(text("missedButton"), QStringLiteral("Not this time"));
        QCOMPARE(text("skipButton"), QStringLiteral("Skip"));

        QSignalSpy answered(card, SIGNAL(answered(bool)));
        QSignalSpy skipped(card, SIGNAL(skipped()));
        for (const char *name : {"achievedButton", "missedButton", "skipButton"})
            QVERIFY(QMetaObject::invokeMethod(card->findChild<QObject *>(QLatin1String(name)), "clicked"));
        QCOMPARE(answered.size(), 2);
        QCOMPARE(answered.at(0).at(0).toBool(), true);
        QCOMPARE(answered.at(1).at(0).toBool(), false);
        QCOMPARE(skipped.size(), 1);
        // The host answers; the card does not.
        QVERIFY(prompt.hasQuestion());
        QVERIFY(outbox.pending().isEmpty());

        prompt.skip();
        QVERIFY(!card->isVisible());
        QCOMPARE(card->findChild<QObject *>("achievedButton")->property("enabled").toBool(), false);
    }
};

QTEST_MAIN(TaskOutcomeCardTest)
#include "tst_TaskOutcomeCard.moc"
