#include "Networking/Transport/NetworkHttpTransport.h"
#include "Updates/AppUpdater.h"
#include "Updates/UpdateWindow.h"

#include "support/HttpTestServer.h"
#include "support/UpdateFeedSigner.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace {

QPushButton *buttonTitled(QWidget &window, const QString &text)
{
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

} // namespace

// The window as the user meets it: it follows the updater, and its buttons reach it.
class TestUpdateWindow : public QObject {
    Q_OBJECT
private slots:
    void buttonsAnswerTheOffer_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("pagesOpened");
        QTest::newRow("install") << "Install Update" << 1;
        QTest::newRow("later") << "Remind Me Later" << 0;
        QTest::newRow("skip") << "Skip This Version" << 0;
        QTest::newRow("closed") << "" << 0;
    }
    void buttonsAnswerTheOffer()
    {
        QFETCH(QString, button);
        QFETCH(int, pagesOpened);
        HttpTestServer server;
        VirtualClock clock;
        UpdateFeedSigner signer;
        server.setResponse("GET", QStringLiteral("/feed.json"),
                           HttpTestServer::Response::reply(
                               200, signer.feed({signer.item("1.1", {}, server.url("/W.AppImage").toString(), "x")})));
        int opened = 0;
        AppUpdater::Environment env;
        env.feedTransport = NetworkHttpTransport::make();
        env.feedURL = server.url(QStringLiteral("/feed.json"));
        env.currentVersion = QStringLiteral("1.0");
        env.scheduler = clock.scheduler();
        env.openURL = [&](const QUrl &) { return bool(++opened); };
        env.appImagePath = QString();
        env.allowPlainHttp = true;
        AppUpdater updater(signer.publicKeyText(), nullptr, [] { return false; }, std::move(env));
        UpdateWindow window(updater);
        QVERIFY(!window.isVisible());

        updater.checkForUpdates();
        QVERIFY(waitUntil([&] { return buttonTitled(window, QStringLiteral("Install Update")) != nullptr; }));
        QVERIFY(window.isVisible());

        if (button.isEmpty())
            window.close();
        else
            QTest::mouseClick(buttonTitled(window, button), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !window.isVisible(); }));
        QCOMPARE(updater.windowState().kind, UpdateWindowState::Kind::Hidden);
        QCOMPARE(opened, pagesOpened);
        QVERIFY(updater.canCheckForUpdates());
    }
};

QTEST_MAIN(TestUpdateWindow)
#include "tst_UpdateWindow.moc"
