// The sign-in card loaded offscreen over the real sign-in flow, which talks to loopback
// sign-in and realtime servers: what shows in each state, where its buttons go, and a
// picture of each state.

#include "UI/Menubar/Components/SignInCardPresenter.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "support/AccountServicesFixture.h"
#include "support/Screenshots.h"
#include "support/TaskProbe.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace std::chrono_literals;
using Response = HttpTestServer::Response;
using Kind = SignInState::Kind;

namespace {

// Drives the QML sign-in card on top of a working sign-in flow whose HTTP and realtime servers run
// on loopback. A test builds a Card, scripts the server's answers, then clicks buttons or advances
// a virtual clock, and reads back the flow's state with the texts and visibility of named items.
// Two clocks are kept apart: the one in services paces polling and the signed-in confirmation,
// copyClock only the "Copied" label. Steps that cross the network are awaited, while the effects
// of a click that stays local are checked at once.
const QString kCreatePath = QStringLiteral("/api/mac/login-requests");
const QString kPollPath = QStringLiteral("/api/mac/login-requests/poll");

struct Card {
    Card()
    {
        SignInCardPresenter::Dependencies dependencies;
        // The label's reset gets its own clock, so advancing services.clock by 5 s for a poll
        // cannot also run out "Copied".
        dependencies.scheduler = copyClock.scheduler();
        // Copies land in a list instead of the system clipboard. The function captures this, so
        // the presenter must not outlive the Card.
        dependencies.write = [this](const QString &code) { clipboard.append(code); };
        presenter = std::make_unique<SignInCardPresenter>(*services.signIn, std::move(dependencies));

        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/SignInCard.qml")));
        // Initial properties are set before creation completes, so the card's bindings find a
        // presenter and a theme from the start.
        object.reset(component.createWithInitialProperties(
            {{QStringLiteral("presenter"), QVariant::fromValue<QObject *>(presenter.get())},
             {QStringLiteral("theme"), QVariant::fromValue<QObject *>(&theme)}}));
        item = qobject_cast<QQuickItem *>(object.get());
        // The cast gives null both when loading failed and when the root is no visual item. The
        // window then stays hidden, and item must be checked before a helper that searches it is
        // used.
        if (!item) {
            qWarning() << component.errorString();
            return;
        }
        window.resize(320, 260);
        window.setColor(theme.background());
        // This sets only the visual parent. Ownership stays with object, which the destructor
        // relies on.
        item->setParentItem(window.contentItem());
        item->setPosition(QPointF(10, 10));
        // Height is left unset so that it follows the card's implicit height. The width of 300 at
        // x = 10 leaves 10 on either side of the 320 window.
        item->setWidth(300);
        window.show();
    }

    ~Card()
    {
        // The QML object goes first because it holds a plain pointer to the presenter. The
        // presenter follows while the sign-in flow it refers to and the clipboard list are still
        // alive.
        object.reset();
        presenter.reset();
    }

    Kind kind() const { return services.signIn->state().kind(); }
    QQuickItem *find(const char *name) const { return item->findChild<QQuickItem *>(QLatin1String(name)); }
    QString text(const char *name) const
    {
        // The marker makes a comparison fail with a readable text, and tells an absent item from
        // one whose text is empty.
        QQuickItem *found = find(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    bool isShown(const char *name) const
    {
        // isVisible() also takes the ancestors into account, so an item inside a hidden column
        // counts as not shown. An unknown name gives false too.
        QQuickItem *found = find(name);
        return found && found->isVisible();
    }
    // Emits the button's signal by name, with no mouse event or hit test. A failed QVERIFY here
    // leaves only this helper, though the test is still marked as failed.
    void click(const char *name) const { QVERIFY(QMetaObject::invokeMethod(find(name), "clicked")); }
    QString spokenName(const char *name) const
    {
        // The Accessible attached object is a child of its item.
        QQuickItem *found = find(name);
        for (QObject *child : found ? found->children() : QObjectList{}) {
            // The type is matched by its class name because it belongs to Qt's private headers.
            if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
                return child->property("name").toString();
        }
        return QStringLiteral("<none>");
    }
    void snap(const QString &state)
    {
        QVERIFY(!Screenshots::save(window, QStringLiteral("sign-in-card"), state).isEmpty());
    }
    // True means only that the start has finished, not that it succeeded: after a 500 reply it is
    // still true and the state is Failed. Callers therefore check kind() next.
    bool begin()
    {
        auto probe = TaskProbe<bool>::start(services.signIn->begin());
        return waitUntil([&] { return probe.isDone(); });
    }

    AccountServicesFixture services;
    VirtualClock copyClock;
    QStringList clipboard;
    MenubarQmlTheme theme;
    std::unique_ptr<SignInCardPresenter> presenter;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
    QQuickItem *item = nullptr;
};

} // namespace

class SignInCardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Screenshots::useSoftwareRenderer(); }

    void aSignedOutUserSignsInThroughTheCard()
    {
        Card card;
        QVERIFY(card.item);
        QVERIFY(QTest::qWaitForWindowExposed(&card.window));
        // Idle: nothing shown, no room taken.
        QVERIFY(!card.item->isVisible());
        QCOMPARE(card.item->implicitHeight(), 0.0);

        // The login request takes a moment: the progress row shows meanwhile.
        card.services.service.setResponseOnce(
            "POST", kCreatePath,
            Response::json(201,
                           QJsonObject{{"device_code", "dev"},
                                       {"user_code", "WXYZ-2345"},
                                       {"verification_url", "https://wendelbrook.example/device"},
                                       {"expires_in", 600},
                                       {"interval", 5}})
                .heldBack());
        // Not begin(), which would wait for a reply that is being held back. Holding it keeps the
        // flow in Requesting long enough to inspect the row.
        auto begun = TaskProbe<bool>::start(card.services.signIn->begin());
        QCOMPARE(card.kind(), Kind::Requesting);
        QVERIFY(card.isShown("progressRow"));
        QCOMPARE(card.text("progressText"), QStringLiteral("Opening your browser…"));
        // The spinner fades in.
        auto *spinner = card.find("progressIndicator")->property("contentItem").value<QQuickItem *>();
        QVERIFY(spinner);
        // The fade runs in real time, not on a virtual clock, so it is polled. Waiting for full
        // opacity also keeps a half-faded spinner out of the picture.
        QTRY_COMPARE_WITH_TIMEOUT(spinner->opacity(), 1.0, 400);
        card.snap(QStringLiteral("requesting"));

        // The request has to arrive before it can be released, otherwise the count below would not
        // be 1.
        QVERIFY(card.services.service.waitForRequests(1));
        QCOMPARE(card.services.service.releaseHeld(), 1);
        QVERIFY(waitUntil([&] { return begun.isDone(); }));
        QCOMPARE(card.kind(), Kind::Waiting);
        QVERIFY(!card.isShown("progressRow"));
        QVERIFY(card.isShown("codeColumn"));
        QCOMPARE(card.text("codeCaption"), QStringLiteral("Your sign-in code"));
        QCOMPARE(card.text("userCode"), QStringLiteral("WXYZ-2345"));
        QCOMPARE(card.spokenName("userCode"), QStringLiteral("Sign-in code W X Y Z - 2 3 4 5"));
        QCOMPARE(card.text("copyButton"), QStringLiteral("Copy code"));
        QCOMPARE(card.spokenName("copyButton"), QStringLiteral("Copy sign-in code"));
        QCOMPARE(card.text("waitingText"), QStringLiteral("Waiting for you to connect in your browser…"));
        // The address is built from the service's own URL, port included, and not from the
        // verification_url in the reply.
        QCOMPARE(card.text("entryText"),
                 QStringLiteral("Or enter the code at 127.0.0.1:%1/link").arg(card.services.service.url().port()));
        QCOMPARE(card.text("cancelButton"), QStringLiteral("Cancel"));
        card.snap(QStringLiteral("waiting"));

        card.click("copyButton");
        QCOMPARE(card.clipboard, QStringList{"WXYZ-2345"});
        QCOMPARE(card.text("copyButton"), QStringLiteral("Copied"));
        QCOMPARE(card.spokenName("copyButton"), QStringLiteral("Copy sign-in code"));
        card.snap(QStringLiteral("waiting-copied"));

        // Approved in the browser: the next poll signs in and connects; "Copied" goes with
        // the code column at once.
        card.services.service.setResponse(
            "POST", kPollPath, Response::json(200, QJsonObject{{"token", "tok-Card.1"}, {"email", "ada@example.org"}}));
        // Five seconds is the interval given in the reply, so this reaches the next poll. The
        // token answer has to be set before it.
        card.services.clock.advance(5s);
        QVERIFY(waitUntil([&] { return card.kind() == Kind::SignedIn; }));
        // copyClock has not moved since the copy, so time cannot have ended "Copied": leaving the
        // waiting state did. The zero count below shows that its reset was withdrawn as well.
        QVERIFY(!card.presenter->copier().isCopied());
        QCOMPARE(card.copyClock.pendingCount(), std::size_t(0));
        QVERIFY(card.isShown("signedInRow"));
        QVERIFY(!card.isShown("codeColumn"));
        QCOMPARE(card.text("signedInText"), QStringLiteral("Signed in as ada@example.org"));
        QCOMPARE(card.find("signedInText")->property("elide").toInt(), int(Qt::ElideMiddle));
        card.snap(QStringLiteral("signed-in"));

        card.services.clock.advance(3s); // the confirmation shows for 3 s
        QCOMPARE(card.kind(), Kind::Idle);
        QVERIFY(!card.item->isVisible());
    }

    void cancelEndsTheAttempt()
    {
        Card card;
        QVERIFY(card.begin());
        QCOMPARE(card.kind(), Kind::Waiting);
        card.click("copyButton");
        card.click("cancelButton");
        QCOMPARE(card.kind(), Kind::Idle);
        QVERIFY(!card.item->isVisible());
        // A new code does not start out as "Copied".
        QVERIFY(card.begin());
        QCOMPARE(card.text("copyButton"), QStringLiteral("Copy code"));
        // Nor after the dropdown closed over a copied code.
        card.click("copyButton");
        // The flow is still waiting here, so closing the panel resets the label without ending the
        // attempt.
        card.presenter->panelClosed();
        QCOMPARE(card.text("copyButton"), QStringLiteral("Copy code"));
    }

    void tryAgainAfterAFailedStartStartsAgain()
    {
        Card card;
        // Only the first request gets the 500. The retry falls back to the fixture's standing
        // answer and reaches Waiting.
        card.services.service.setResponseOnce("POST", kCreatePath, Response::reply(500));
        QVERIFY(card.begin());
        QCOMPARE(card.kind(), Kind::Failed);
        QVERIFY(card.isShown("retryRow"));
        QCOMPARE(card.text("retryMessage"), QStringLiteral("Sign-in did not start."));
        QCOMPARE(card.text("retryButton"), QStringLiteral("Try again"));
        card.snap(QStringLiteral("failed"));

        card.click("retryButton");
        QVERIFY(waitUntil([&] { return card.kind() == Kind::Waiting; }));
        QCOMPARE(card.services.service.requestCount(kCreatePath), 2);
    }

    void tryAgainWhenOfflineRetriesOnlyTheConnection()
    {
        Card card;
        // Only the next upgrade is refused, so the poll still yields a token and the later retry
        // can connect.
        card.services.realtime.setNextUpgradeAnswer(PhoenixTestServer::UpgradeAnswer::refuse(503));
        QVERIFY(card.begin());
        card.services.service.setResponse("POST", kPollPath, Response::json(200, QJsonObject{{"token", "tok-Card.2"}}));
        card.services.clock.advance(5s);
        QVERIFY(waitUntil([&] { return card.kind() == Kind::ConnectFailed; }));
        QCOMPARE(card.text("retryMessage"), QStringLiteral("Signed in, but offline."));
        card.snap(QStringLiteral("connect-failed"));

        card.click("retryButton");
        QVERIFY(waitUntil([&] { return card.kind() == Kind::SignedIn; }));
        QCOMPARE(card.text("signedInText"), QStringLiteral("Signed in"));
        // Still one: the retry reused the sign-in and asked for no new code.
        QCOMPARE(card.services.service.requestCount(kCreatePath), 1);
        card.snap(QStringLiteral("signed-in-without-email"));
    }
};

QTEST_MAIN(SignInCardTest)
#include "tst_SignInCard.moc"
