// Notifications reach a notification server of the test's own, on a private session bus:
// what is sent (texts, hints, escaping), when nothing is sent, and a server that refuses.

#include "Notifications/FreedesktopNotificationCenter.h"
#include "Notifications/NotificationManager.h"
#include "support/AwaitBlocking.h"
#include "support/LogCapture.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QProcess>
#include <QTest>

#include <algorithm>

namespace {

// Holds the arguments of one Notify call except the icon. Notify fills it by position, so the
// fields must keep the order of that list.
struct ReceivedNotification {
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

} // namespace

// A freedesktop notification server that records every call.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // With body-markup in the list, the client has to escape the body. A test can change the list
    // before the client asks for it.
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("sound")};
    bool refuseNotify = false;
    int capabilityCalls = 0;
    QList<ReceivedNotification> received;
    QList<uint> closeRequests;

    // As a server sends it, from its own connection.
    static void emitSignal(const QString &name, const QVariantList &arguments)
    {
        // Path and interface come from the client's own constants, so the signal matches what the
        // client listens for.
        QDBusMessage signal = QDBusMessage::createSignal(FreedesktopNotificationCenter::kPath,
                                                         FreedesktopNotificationCenter::kInterface, name);
        signal.setArguments(arguments);
        // Looks up the connection that init opened under this name; no server object is needed,
        // which is why the function can be static. The client sees a signal from the owner of the
        // service name.
        QDBusConnection(QStringLiteral("server")).send(signal);
    }

public slots:
    // Called over the bus, not from this code: the slot's name is the D-Bus method name, so it
    // keeps the protocol's capital letter.
    QStringList GetCapabilities()
    {
        ++capabilityCalls;
        return capabilities;
    }

    // The parameter types make up the D-Bus signature. Changing one, such as uint to int, would
    // keep the client's call from finding the slot.
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        Q_UNUSED(appIcon);
        if (refuseNotify) {
            // Works only while a bus call is being handled. It also switches off the normal reply,
            // so the 0 returned next is never sent; it merely satisfies the compiler.
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("too many"));
            return 0;
        }
        received.append({appName, replacesId, summary, body, actions, hints, expireTimeout});
        // Ids are positions counted from 1: the first notification gets 1 and the second 2. The
        // tables with signal arguments depend on this.
        return uint(received.size());
    }

    void CloseNotification(uint id)
    {
        closeRequests.append(id);
        // Answers as a real server does, so the client hears about the closing it asked for
        // itself. Both arguments are unsigned, to give the signal the signature of two uints.
        emitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
    }
};

class NotificationManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A private bus keeps the tests away from the desktop's own notification server.
        // `--nofork` keeps the daemon as this process's child, so that kill reaches it, and
        // `--print-address=1` writes its address to standard output.
        m_bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        QVERIFY(m_bus.waitForStarted());
        QVERIFY(m_bus.waitForReadyRead(10000));
        // The daemon ends the address with a newline, which must go before the text can be used to
        // connect.
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        // Closed before the daemon is killed, so that the connection does not see its bus vanish.
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        m_bus.kill();
        m_bus.waitForFinished();
    }

    // Runs before each test and each table row, so every one starts with a server that has
    // recorded nothing and refuses nothing. The connection itself is reused: connectToBus returns
    // the existing one for a known name.
    void init()
    {
        m_server = std::make_unique<FakeNotificationServer>();
        QDBusConnection server = QDBusConnection::connectToBus(m_address, QStringLiteral("server"));
        QVERIFY(server.isConnected());
        // The object is registered before the service name, so whoever finds the name on the bus
        // also finds the object behind it.
        QVERIFY(server.registerObject(FreedesktopNotificationCenter::kPath, m_server.get(),
                                      QDBusConnection::ExportAllSlots));
        QVERIFY(server.registerService(FreedesktopNotificationCenter::kService));
    }

    void cleanup()
    {
        QDBusConnection server(QStringLiteral("server"));
        // Takes the name and the object off the bus before the server is destroyed, but leaves the
        // connection open for the next init.
        server.unregisterService(FreedesktopNotificationCenter::kService);
        server.unregisterObject(FreedesktopNotificationCenter::kPath);
        m_server.reset();
    }

    void timerCompleteReachesTheServer_data()
    {
        QTest::addColumn<bool>("playsSound");
        QTest::newRow("with sound") << true;
        QTest::newRow("silent") << false;
    }

    void timerCompleteReachesTheServer()
    {
        QFETCH(bool, playsSound);
        auto manager = makeManager();
        // Needed before anything can be shown; nothingIsSentBeforeAuthorization covers the case
        // without it.
        awaitBlocking(manager->requestAuthorization());
        QVERIFY(manager->isAuthorized());
        QCOMPARE(manager->authorizationStatus(), NotificationManager::AuthorizationStatus::Authorized);

        awaitBlocking(manager->showTimerCompleteNotification(
            NotificationManager::kTimerCompleteTitle, NotificationManager::kTimerCompleteBody, 1500.9, playsSound));
        QCOMPARE(m_server->received.size(), 1);
        const ReceivedNotification &sent = m_server->received.first();
        QCOMPARE(sent.appName, QStringLiteral("Wendelbrook"));
        // Zero asks for a new notification instead of replacing an earlier one.
        QCOMPARE(sent.replacesId, 0u);
        QCOMPARE(sent.summary, QStringLiteral("Focus Session Complete! 🎉"));
        // The protocol has no subtitle, so it becomes the first line of the body. Its 25 comes
        // from the 1500.9 seconds passed above, cut to whole minutes.
        QCOMPARE(sent.body, QStringLiteral("25 minute session complete\nGreat work! Time for a break."));
        QVERIFY(sent.actions.isEmpty());
        QCOMPARE(sent.expireTimeout, -1);
        QCOMPARE(sent.hints.value("urgency").toInt(), 1);
        // In the silent row the hint must be missing or empty: value() gives an invalid QVariant
        // for a missing key, and that reads as an empty string.
        QCOMPARE(sent.hints.value("sound-name").toString(),
                 playsSound ? QStringLiteral("message-new-instant") : QString());
        QCOMPARE(sent.hints.value("suppress-sound").toBool(), !playsSound);
        QCOMPARE(manager->deliveredNotificationCount(), 1);
        QVERIFY(manager->lastNotificationIdentifier()->startsWith("timer-complete-"));
    }

    // The summary is plain text in the protocol: a friend's name goes as typed.
    void podReadyReachesTheServer()
    {
        auto manager = makeManager();
        awaitBlocking(manager->requestAuthorization());
        awaitBlocking(manager->showPodReadyNotification(QStringLiteral("<b>Tom</b> & Jerry")));
        QCOMPARE(m_server->received.size(), 1);
        const ReceivedNotification &sent = m_server->received.first();
        // The server offers body-markup, yet the name arrives with its tags and ampersand
        // unchanged; only the body is ever escaped.
        QCOMPARE(sent.summary, QStringLiteral("<b>Tom</b> & Jerry's next block starts soon"));
        QCOMPARE(sent.body, QStringLiteral("Open Wendelbrook to say whether you will join."));
        QCOMPARE(sent.hints.value("sound-name").toString(), QStringLiteral("message-new-instant"));
        QVERIFY(manager->lastNotificationIdentifier()->startsWith("pod-ready-"));
    }

    void bodyMarkupIsEscapedOnlyWhereItWouldBeRendered()
    {
        // Both the subtitle and the body carry characters that matter in markup, so the result
        // shows that each of them is escaped. The title "t" must not appear in it.
        NotificationRequest request{"id",
                                    "t",
                                    QStringLiteral("<i>Al</i>"),
                                    QStringLiteral("a & b"),
                                    true,
                                    NotificationRequest::Urgency::Normal};
        // The capabilities are passed in directly, so neither a server nor a manager takes part.
        // The line break that joins the two parts is not escaped.
        QCOMPARE(FreedesktopNotificationCenter::bodyText(request, {"body-markup"}),
                 QStringLiteral("&lt;i&gt;Al&lt;/i&gt;\na &amp; b"));
        QCOMPARE(FreedesktopNotificationCenter::bodyText(request, {"body"}), QStringLiteral("<i>Al</i>\na & b"));
    }

    void contactStartedReachesTheServer()
    {
        auto manager = makeManager();
        awaitBlocking(manager->requestAuthorization());
        awaitBlocking(manager->showContactStartedNotification(QStringLiteral("Ana <3"), QStringLiteral("focus block")));
        QCOMPARE(m_server->received.size(), 1);
        const ReceivedNotification &sent = m_server->received.first();
        // The second argument goes into the sentence as given, so the caller supplies words that
        // fit after "started a".
        QCOMPARE(sent.summary, QStringLiteral("Ana <3 started a focus block"));
        QCOMPARE(sent.body, QStringLiteral("Jump in and join them!"));
        QCOMPARE(sent.hints.value("sound-name").toString(), QStringLiteral("message-new-instant"));
        QCOMPARE(sent.hints.value("urgency").toInt(), 1);
        QVERIFY(manager->lastNotificationIdentifier()->startsWith("contact-started-"));
    }

    void nothingIsSentBeforeAuthorization()
    {
        auto manager = makeManager();
        LogCapture log;
        awaitBlocking(manager->showTimerCompleteNotification("t", "b", 1500, true));
        awaitBlocking(manager->showPodReadyNotification("Alma"));
        awaitBlocking(manager->showContactStartedNotification("Alma", "focus block"));
        QVERIFY(m_server->received.isEmpty());
        // Three calls but two lines: one of the three is dropped without a message at this level.
        QCOMPARE(log.texts("notifications", Logger::LogLevel::Info),
                 QStringList(2, "Not authorized to show notifications"));
    }

    // The server says which of ours left the screen; clearing withdraws only the others.
    void serverSignalsTellWhatIsStillOnScreen_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QList<uint>>("closedByClearing");
        // Two notifications are shown, with ids 1 and 2. The server reports 1 as closed, so
        // clearing may withdraw only 2.
        QTest::newRow("expired") << "NotificationClosed" << QVariantList{1u, 1u} << QList<uint>{2};
        QTest::newRow("dismissed") << "NotificationClosed" << QVariantList{2u, 2u} << QList<uint>{1};
        // Invoking an action counts as leaving the screen, even without a NotificationClosed
        // signal.
        QTest::newRow("action invoked") << "ActionInvoked" << QVariantList{1u, QStringLiteral("default")}
                                        << QList<uint>{2};
        // Signals go to every listener on the bus, so ids the client never received must be
        // ignored: both of its own stay on screen.
        QTest::newRow("another program's") << "NotificationClosed" << QVariantList{99u, 2u} << QList<uint>{1, 2};
    }

    void serverSignalsTellWhatIsStillOnScreen()
    {
        QFETCH(QString, signal);
        QFETCH(QVariantList, arguments);
        QFETCH(QList<uint>, closedByClearing);
        // Points into the manager, which owns the center, so it is valid only while the manager
        // lives.
        FreedesktopNotificationCenter *center = nullptr;
        auto manager = makeManager(&center);
        awaitBlocking(manager->requestAuthorization());
        // The order of these two calls sets the ids the table refers to: 1 for the timer, 2 for
        // the pod.
        awaitBlocking(manager->showTimerCompleteNotification("t", "b", 60, true));
        awaitBlocking(manager->showPodReadyNotification("Alma"));
        QCOMPARE(center->deliveredNotificationCount(), 2);

        FakeNotificationServer::emitSignal(signal, arguments);
        // A round trip to the server: its signal, sent earlier, has been handled by then.
        awaitBlocking(center->authorizationStatus());
        QCOMPARE(center->deliveredNotificationCount(), closedByClearing.size());

        manager->clearAllNotifications();
        // Falls to zero at once, without waiting for the server to confirm.
        QCOMPARE(center->deliveredNotificationCount(), 0);
        // The close requests arrive later, through the event loop, so the count is polled instead
        // of compared once.
        QTRY_COMPARE(m_server->closeRequests.size(), closedByClearing.size());
        // The order of the requests is not part of what is promised; sorting lets them be compared
        // with the table.
        std::sort(m_server->closeRequests.begin(), m_server->closeRequests.end());
        QCOMPARE(m_server->closeRequests, closedByClearing);
        // The two counts differ on purpose: the manager's still says 2 after clearing, since it
        // counts what was posted, while the center's follows what is on screen.
        QCOMPARE(manager->deliveredNotificationCount(), 2);

        // The server's answer to the withdrawal changes nothing; a second clearing sends nothing.
        awaitBlocking(center->authorizationStatus());
        manager->clearAllNotifications();
        awaitBlocking(center->authorizationStatus());
        QCOMPARE(m_server->closeRequests.size(), closedByClearing.size());
    }

    void noServerMeansNotAuthorized()
    {
        // Called by hand to take the server off the bus in the middle of a test. The one created
        // next is never registered, so the client finds nobody under the service name.
        cleanup();
        m_server = std::make_unique<FakeNotificationServer>();
        auto manager = makeManager();
        LogCapture log;
        awaitBlocking(manager->requestAuthorization());
        QVERIFY(!manager->isAuthorized());
        QCOMPARE(manager->authorizationStatus(), NotificationManager::AuthorizationStatus::NotDetermined);
        const QStringList errors = log.texts("notifications", Logger::LogLevel::Error);
        QCOMPARE(errors, QStringList{"Failed to request authorization: <private>"});
        // Puts a registered server back, because the framework will call cleanup again after this
        // test.
        init();
    }

    void refusedPostChangesNothing()
    {
        auto manager = makeManager();
        awaitBlocking(manager->requestAuthorization());
        awaitBlocking(manager->showTimerCompleteNotification("t", "b", 60, true));
        const std::optional<QString> first = manager->lastNotificationIdentifier();
        // Set after one successful post, so there is a count and an identifier that the refused
        // one could wrongly change.
        m_server->refuseNotify = true;
        LogCapture log;
        awaitBlocking(manager->showTimerCompleteNotification("t", "b", 60, true));
        QCOMPARE(manager->deliveredNotificationCount(), 1);
        QCOMPARE(manager->lastNotificationIdentifier(), first);
        // The reason the server gave is masked in the log; only the fixed part of the message is
        // readable.
        QCOMPARE(log.texts("notifications", Logger::LogLevel::Error),
                 QStringList{"Failed to deliver notification: <private>"});
    }

    void everyPostHasItsOwnIdentifier()
    {
        auto manager = makeManager();
        awaitBlocking(manager->requestAuthorization());
        awaitBlocking(manager->showTimerCompleteNotification("t", "b", 60, true));
        const QString first = *manager->lastNotificationIdentifier();
        awaitBlocking(manager->showTimerCompleteNotification("t", "b", 60, true));
        QCOMPARE(m_server->received.size(), 2);
        QCOMPARE(manager->deliveredNotificationCount(), 2);
        QVERIFY(*manager->lastNotificationIdentifier() != first);
        QCOMPARE(first.size(), int(strlen("timer-complete-")) + 36);
        // Upper-cases the whole identifier and then restores the prefix. The result equals the
        // original only if the part after the prefix has no small letters.
        QCOMPARE(first, first.toUpper().replace("TIMER-COMPLETE-", "timer-complete-"));
    }

    void subtitleCountsWholeMinutes_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("1500") << 1500.0 << "25 minute session complete";
        QTest::newRow("1500.9") << 1500.9 << "25 minute session complete";
        // 1499 / 60 is 24.98, and the part minute is dropped rather than rounded up to 25.
        QTest::newRow("1499") << 1499.0 << "24 minute session complete";
        QTest::newRow("59") << 59.0 << "0 minute session complete";
        QTest::newRow("not a number") << std::nan("") << "0 minute session complete";
        // Converting a double this large to an integer is undefined in C++, so the range has to be
        // checked first. NaN in the row above needs the same care, and both give 0.
        QTest::newRow("beyond 64 bits") << 1e300 << "0 minute session complete";
    }

    void subtitleCountsWholeMinutes()
    {
        QFETCH(double, seconds);
        QFETCH(QString, subtitle);
        QCOMPARE(NotificationManager::sessionCompleteSubtitle(seconds), subtitle);
    }

private:
    // Builds the manager on a connection of its own, so calls to the server really cross the bus.
    // The name is the same each time, so all tests share one client connection.
    std::unique_ptr<NotificationManager> makeManager(FreedesktopNotificationCenter **center = nullptr)
    {
        QDBusConnection client = QDBusConnection::connectToBus(m_address, QStringLiteral("client"));
        auto port = std::make_unique<FreedesktopNotificationCenter>(client);
        // Taken before the move below, after which port is empty. The object itself stays where it
        // is, so the pointer remains good.
        if (center)
            *center = port.get();
        return std::make_unique<NotificationManager>(std::move(port), Logger::shared());
    }

    QProcess m_bus;
    QString m_address;
    // Exists from init to cleanup. The bus holds only a plain pointer to it, which is why cleanup
    // unregisters it before the reset.
    std::unique_ptr<FakeNotificationServer> m_server;
};

QTEST_GUILESS_MAIN(NotificationManagerTest)
#include "tst_NotificationManager.moc"
