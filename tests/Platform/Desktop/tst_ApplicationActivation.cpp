/*
 * Emits the application's state signal by hand and checks that the callback handed to the system
 * activation source runs for the active state alone, and no longer once cancelled.
 */
#include "Platform/Desktop/ApplicationActivation.h"

#include <QGuiApplication>
#include <QTest>

class ApplicationActivationTest : public QObject {
    Q_OBJECT

private slots:
    void reportsBecomingActiveUntilCancelled()
    {
        int calls = 0;
        const Cancel cancel = ApplicationActivation::system()([&calls] { ++calls; });
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        QVERIFY(app);
        emit app->applicationStateChanged(Qt::ApplicationInactive);
        emit app->applicationStateChanged(Qt::ApplicationHidden);
        QCOMPARE(calls, 0);
        emit app->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(calls, 1);

        // Cancelling twice must do no harm, so the callable is run again on purpose.
        cancel();
        cancel();
        emit app->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(calls, 1);
    }
};

QTEST_MAIN(ApplicationActivationTest)
#include "tst_ApplicationActivation.moc"
