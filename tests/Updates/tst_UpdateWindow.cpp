/*
 * Runs a real updater and its window against a local HTTP server whose signed feed offers 1.1 to a
 * program at 1.0. A check goes out to the server and its answer comes back through the event loop,
 * which is why the tests wait; the window follows the updater's state, and a click or a close goes
 * back into the updater. The Offer has to be made before the window, so that the window is
 * destroyed before the updater it was given.
 */
#include "Networking/Transport/NetworkHttpTransport.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"
#include "Updates/AppUpdater.h"
#include "Updates/UpdateWindow.h"

#include "support/HttpTestServer.h"
#include "support/UpdateFeedSigner.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"
#include "support/WidgetAppearance.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace {

// Hidden buttons are passed over, so a null result can also mean that the button exists but is not
// shown. The tests wait on this to learn that the offer has arrived.
QPushButton *buttonTitled(QWidget &window, const QString &text)
{
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

// An updater whose feed offers a newer version, counting the pages it opens.
struct Offer {
    HttpTestServer server;
    VirtualClock clock;
    UpdateFeedSigner signer;
    int opened = 0;
    // Members are initialised in the order they are declared, and environment() runs during this
    // one's initialisation, using server, clock, signer and this. Those fields must therefore stay
    // above updater.
    AppUpdater updater{signer.publicKeyText(), nullptr, [] { return false; }, environment()};

    AppUpdater::Environment environment()
    {
        server.setResponse("GET", QStringLiteral("/feed.json"),
                           HttpTestServer::Response::reply(
                               200, signer.feed({signer.item("1.1", {}, server.url("/W.AppImage").toString(), "x")})));
        AppUpdater::Environment env;
        env.feedTransport = NetworkHttpTransport::make();
        env.feedURL = server.url(QStringLiteral("/feed.json"));
        env.currentVersion = QStringLiteral("1.0");
        env.scheduler = clock.scheduler();
        // Counts before converting, so the updater is told that the page opened from the first
        // call on.
        env.openURL = [this](const QUrl &) { return bool(++opened); };
        env.appImagePath = QString();
        env.allowPlainHttp = true;
        return env;
    }
};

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
        // An empty name stands for closing the window itself, which must end the offer as a button
        // does, without opening a page.
        QTest::newRow("closed") << "" << 0;
    }
    void buttonsAnswerTheOffer()
    {
        QFETCH(QString, button);
        QFETCH(int, pagesOpened);
        Offer offer;
        UpdateWindow window(offer.updater);
        QVERIFY(!window.isVisible());

        offer.updater.checkForUpdates();
        QVERIFY(waitUntil([&] { return buttonTitled(window, QStringLiteral("Install Update")) != nullptr; }));
        QVERIFY(window.isVisible());

        if (button.isEmpty())
            window.close();
        else
            QTest::mouseClick(buttonTitled(window, button), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !window.isVisible(); }));
        QCOMPARE(offer.updater.windowState().kind, UpdateWindowState::Kind::Hidden);
        QCOMPARE(offer.opened, pagesOpened);
        // Whichever way the offer was answered, the updater has to be ready for another check.
        QVERIFY(offer.updater.canCheckForUpdates());
    }

    // Drawn in the application's appearance, not the desktop's widget palette (light under a
    // plain window manager whatever the desktop asks for), and following a change of it.
    void drawnInTheApplicationsAppearance()
    {
        for (const bool dark : {true, false}) {
            AppTheme::setCurrent(AppTheme(dark));
            // Sent after setCurrent, so that whoever answers the notice reads the new theme.
            ThemeNotifier::shared().post();
            Offer offer;
            UpdateWindow window(offer.updater);
            offer.updater.checkForUpdates();
            QVERIFY(waitUntil([&] { return buttonTitled(window, QStringLiteral("Install Update")) != nullptr; }));
            QCOMPARE(offTheme(window), QStringList());
            AppTheme::setCurrent(AppTheme(!dark));
            ThemeNotifier::shared().post();
            QCOMPARE(offTheme(window), QStringList());
        }
        // The theme is shared by the whole process and the last round leaves it dark, so light is
        // put back for whatever runs next.
        AppTheme::setCurrent(AppTheme(false));
    }
};

QTEST_MAIN(TestUpdateWindow)
#include "tst_UpdateWindow.moc"
