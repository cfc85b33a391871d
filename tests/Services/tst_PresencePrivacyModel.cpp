// The user's presence privacy: optimistic changes confirmed or rolled back by the reply,
// the failure texts, the lobby's reports, and the friend row's hiding toggle.

#include "Logging/Logger.h"
#include "Networking/Channel/PhoenixError.h"
#include "Services/PresencePrivacyModel.h"
#include "UI/Menus/PresenceHidingMenu.h"
#include "support/AwaitBlocking.h"
#include "support/LogCapture.h"
#include "support/ScriptedPushSocket.h"
#include "support/TaskProbe.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QMenu>
#include <QTest>

using Answer = ScriptedPushSocket::Answer;

namespace {

// Sets a PresencePrivacyModel against a scripted socket and plays both sources of its state:
// replies to its own requests and reports from the lobby. Fixture connects the two and feeds a
// first report, because the model sends nothing until it has a privacy. A change shows at once,
// then the reply either confirms it or returns the model to the last state known from the service.
// Tests that need to look in between hold the answer back and watch the task through a TaskProbe,
// while the others simply block until it is done. The last tests follow the same state into the
// menu's toggle.
LobbyPresence lobbyWith(std::optional<PresencePrivacy> privacy)
{
    LobbyPresence lobby;
    lobby.currentUserId = QStringLiteral("1");
    lobby.privacy = std::move(privacy);
    return lobby;
}

// The provider captures this, so a Fixture must not move. The default privacy is not offline with
// "9" hidden, so a rollback has something to restore. Passing std::nullopt gives a model without
// privacy.
struct Fixture {
    ScriptedPushSocket socket;
    PresencePrivacyModel model;

    explicit Fixture(std::optional<PresencePrivacy> privacy = PresencePrivacy{false, {"9"}})
    {
        model.socketProvider = [this] { return &socket; };
        model.lobbyDidUpdate(lobbyWith(std::move(privacy)));
    }
    // Blocks until the reply has been handled, so an answer must be scripted beforehand or the
    // call must fail before sending. With answers held back, use a TaskProbe instead.
    bool appearOffline(bool enabled) { return awaitBlocking(model.setAppearOffline(enabled)); }
    bool hide(const QString &id, bool hidden) { return awaitBlocking(model.setPresenceHidden(id, hidden)); }
};

// The request and its reply have the same two keys, so this builds both. Taking AnyCodable lets a
// row put a value of the wrong type into either field.
AnyCodable::Object hiddenReply(AnyCodable userId, AnyCodable hidden)
{
    return {{QStringLiteral("user_id"), std::move(userId)}, {QStringLiteral("hidden"), std::move(hidden)}};
}

} // namespace

// Needed to carry an Answer through a test data column. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Answer)

class PresencePrivacyModelTest : public QObject {
    Q_OBJECT

private slots:
    void confirmedChangesStayAndGoOutAsTheServiceExpects()
    {
        Fixture f;
        f.socket.answerNext(Answer::ok({{QStringLiteral("appear_offline"), AnyCodable(true)}}));
        QVERIFY(f.appearOffline(true));
        f.socket.answerNext(Answer::ok(hiddenReply(AnyCodable(qint64(7)), AnyCodable(true))));
        // "007" is sent as the number 7, and the reply is matched against that number, not against
        // the text.
        QVERIFY(f.hide(QStringLiteral("007"), true));

        QCOMPARE(f.socket.events(), (QStringList{"set_appear_offline", "set_presence_hidden"}));
        QCOMPARE(f.socket.pushes()[0].payload, (AnyCodable::Object{{QStringLiteral("enabled"), AnyCodable(true)}}));
        // The id goes out as a number; the set keeps the text as given.
        QCOMPARE(f.socket.pushes()[1].payload, hiddenReply(AnyCodable(qint64(7)), AnyCodable(true)));
        QCOMPARE(f.socket.pushes()[1].pomoId, std::nullopt);
        QCOMPARE(f.model.privacy(), (std::optional(PresencePrivacy{true, {"9", "007"}})));
        QCOMPARE(f.model.error(), std::nullopt);

        // The lobby echoing the confirmed change changes nothing.
        f.model.lobbyDidUpdate(lobbyWith(PresencePrivacy{true, {"9", "007"}}));
        QCOMPARE(f.model.privacy(), (std::optional(PresencePrivacy{true, {"9", "007"}})));
    }

    // A reply marked ok is not enough: it must repeat the requested value in the expected type.
    // The rows whose reply is empty, different or of another type therefore fail like a refusal.
    void failuresRollBackAndExplain_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("text");
        const QString offline = QStringLiteral("set_appear_offline");
        const QString hidden = QStringLiteral("set_presence_hidden");
        const QString generic = PresencePrivacyModel::kGenericText;
        for (const QString &event : {offline, hidden}) {
            const QByteArray e = event.toUtf8();
            QTest::newRow(e + " rate limited")
                << event << Answer::refuse("rate_limited") << PresencePrivacyModel::kRateLimitedText;
            QTest::newRow(e + " other refusal") << event << Answer::refuse("nope") << generic;
            QTest::newRow(e + " timeout")
                << event << Answer::fail(std::make_exception_ptr(PhoenixError::timeout())) << generic;
            QTest::newRow(e + " empty reply") << event << Answer::ok() << generic;
        }
        // "Not found" names a lost friend only where a friend was named.
        QTest::newRow("hidden not found")
            << hidden << Answer::refuse("not_found") << PresencePrivacyModel::kNotFriendText;
        QTest::newRow("offline not found") << offline << Answer::refuse("not_found") << generic;
        QTest::newRow("offline reply false")
            << offline << Answer::ok({{QStringLiteral("appear_offline"), AnyCodable(false)}}) << generic;
        QTest::newRow("offline reply as text")
            << offline << Answer::ok({{QStringLiteral("appear_offline"), AnyCodable("true")}}) << generic;
        QTest::newRow("hidden id as text")
            << hidden << Answer::ok(hiddenReply(AnyCodable("7"), AnyCodable(true))) << generic;
        // The request is for friend 7, so a well-formed confirmation for 8 must not count as its
        // answer.
        QTest::newRow("hidden other id") << hidden << Answer::ok(hiddenReply(AnyCodable(qint64(8)), AnyCodable(true)))
                                         << generic;
        QTest::newRow("hidden as number")
            << hidden << Answer::ok(hiddenReply(AnyCodable(qint64(7)), AnyCodable(qint64(1)))) << generic;
        // 7.0 equals 7 in value but is held as a floating-point number, and the id has to be an
        // integer.
        QTest::newRow("hidden id fractional")
            << hidden << Answer::ok(hiddenReply(AnyCodable(7.0), AnyCodable(true))) << generic;
    }
    void failuresRollBackAndExplain()
    {
        QFETCH(QString, event);
        QFETCH(Answer, answer);
        QFETCH(QString, text);
        LogCapture log;
        Fixture f;
        const PresencePrivacy before{false, {"9"}};
        // Holds the request open, so that the changed state can be seen before the row's answer
        // settles it.
        f.socket.setStandingAnswer(std::nullopt);
        auto probe = event == u"set_appear_offline"
            ? TaskProbe<bool>::start(f.model.setAppearOffline(true))
            : TaskProbe<bool>::start(f.model.setPresenceHidden(QStringLiteral("7"), true));
        // The change shows while the request is out.
        QVERIFY(f.model.privacy() != std::optional(before));
        QVERIFY(f.socket.answer(0, answer));
        QVERIFY(waitUntil([&] { return probe.isDone(); }));
        // A failure comes back as false and not as an exception, also where the socket itself
        // throws, as in the timeout rows.
        QCOMPARE(probe.value(), std::optional(false));
        QCOMPARE(f.model.privacy(), std::optional(before));
        QCOMPARE(f.model.error(), std::optional(text));
        // The log names the failed event but masks the reason, so details of the failure stay out
        // of the log text.
        QCOMPARE(log.texts("presence", Logger::LogLevel::Error), QStringList{event + " failed: <private>"});
    }

    // Ids that do not convert to a signed 64-bit integer. The number in the long row is 2^63
    // itself, one more than the largest such value.
    void nothingIsSentWithoutPrivacyOrWithAnUnusableId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("letters") << "abc";
        QTest::newRow("empty") << "";
        QTest::newRow("sign only") << "-";
        QTest::newRow("beyond 2^63") << "9223372036854775808";
        QTest::newRow("inner space") << "1 2";
    }
    void nothingIsSentWithoutPrivacyOrWithAnUnusableId()
    {
        QFETCH(QString, id);
        Fixture f;
        // The id is checked before anything changes or is sent. So there is no rollback here: the
        // failure shows only in the returned value and the error text.
        QVERIFY(!f.hide(id, true));
        QCOMPARE(f.model.error(), std::optional(PresencePrivacyModel::kGenericText));
        QCOMPARE(f.model.privacy(), (std::optional(PresencePrivacy{false, {"9"}})));
        QVERIFY(f.socket.pushes().isEmpty());

        // Without privacy nothing happens at all, and the old text stays.
        Fixture none(std::nullopt);
        QVERIFY(!none.appearOffline(true));
        QVERIFY(!none.hide(QStringLiteral("7"), true));
        QVERIFY(none.socket.pushes().isEmpty());
        QCOMPARE(none.model.error(), std::nullopt);
    }

    // The socket is asked for when a change is made, so replacing the provider takes effect at
    // once. A null socket ends like a failed request, with the old privacy back and the generic
    // text.
    void noSocketFailsAsNotConnected()
    {
        Fixture f;
        f.model.socketProvider = [] { return static_cast<PhoenixSocketProtocol *>(nullptr); };
        QVERIFY(!f.appearOffline(true));
        QCOMPARE(f.model.privacy(), (std::optional(PresencePrivacy{false, {"9"}})));
        QCOMPARE(f.model.error(), std::optional(PresencePrivacyModel::kGenericText));
    }

    // The lobby's reports: an equal one keeps a change in flight on screen, a different one
    // replaces it and is what a later rollback returns to; none clears privacy and error.
    void lobbyReportsWhileAChangeIsOut()
    {
        Fixture f;
        f.socket.setStandingAnswer(std::nullopt);
        auto first = TaskProbe<bool>::start(f.model.setPresenceHidden(QStringLiteral("7"), true));
        // Equal to the report before it, though not to what is shown. The model has to compare
        // with the last report, or this one would wipe out the change to "7" that is still
        // unanswered.
        f.model.lobbyDidUpdate(lobbyWith(PresencePrivacy{false, {"9"}}));
        QCOMPARE(f.model.privacy(), (std::optional(PresencePrivacy{false, {"9", "7"}})));

        f.model.lobbyDidUpdate(lobbyWith(PresencePrivacy{true, {"7"}}));
        QCOMPARE(f.model.privacy(), (std::optional(PresencePrivacy{true, {"7"}})));
        // The refusal belongs to a request made before the newer report. Going back to the state
        // at the time of the request would bring back {"9"}, which the lobby has since replaced.
        QVERIFY(f.socket.answer(0, Answer::refuse("nope")));
        QVERIFY(waitUntil([&] { return first.isDone(); }));
        // Rolled back to the newest report, which holds "7".
        QCOMPARE(f.model.privacy(), (std::optional(PresencePrivacy{true, {"7"}})));
        QVERIFY(f.model.error());

        f.model.lobbyDidUpdate(lobbyWith(std::nullopt));
        QCOMPARE(f.model.privacy(), std::nullopt);
        QCOMPARE(f.model.error(), std::nullopt);
    }

    // The check mark depends only on whether "5" is in the hidden set. Appearing offline, as in
    // the last row, does not tick it, and without privacy the toggle is disabled.
    void hidingToggle_data()
    {
        QTest::addColumn<std::optional<PresencePrivacy>>("privacy");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no privacy") << std::optional<PresencePrivacy>() << false << false;
        QTest::newRow("hidden") << std::optional(PresencePrivacy{false, {"5"}}) << true << true;
        QTest::newRow("not hidden") << std::optional(PresencePrivacy{true, {"6"}}) << false << true;
    }
    void hidingToggle()
    {
        QFETCH(std::optional<PresencePrivacy>, privacy);
        QFETCH(bool, checked);
        QFETCH(bool, enabled);
        QCOMPARE(PresenceHidingMenu::toggle(privacy, QStringLiteral("5")),
                 (PresenceHidingMenu::Toggle{QStringLiteral("Hide my presence from this person"), checked, enabled}));
    }

    void hidingMenuFollowsTheModelAndSendsEveryFlip()
    {
        // The menu is declared after the Fixture and so destroyed before the model its action
        // follows.
        Fixture f(PresencePrivacy{false, {}});
        f.socket.setStandingAnswer(std::nullopt);
        QMenu menu;
        QAction *action = PresenceHidingMenu::addTo(menu, f.model, QStringLiteral("5"));
        QCOMPARE(action->text(), PresenceHidingMenu::kTitle);
        QVERIFY(action->isCheckable() && action->isEnabled() && !action->isChecked());

        action->trigger();
        QVERIFY(action->isChecked());
        // The second flip goes out while the first is still unanswered, and the action shows each
        // new state without waiting for a reply.
        action->trigger();
        QVERIFY(!action->isChecked());
        QCOMPARE(f.socket.pushes().size(), 2);
        QVERIFY(f.socket.answer(0, Answer::ok(hiddenReply(AnyCodable(qint64(5)), AnyCodable(true)))));
        // Push 0 confirmed hiding and push 1 asked to undo it. Going back to the state before both
        // flips would leave the action unchecked, so the confirmation in between has to move the
        // point of return.
        QVERIFY(f.socket.answer(1, Answer::refuse("rate_limited")));
        // The refused second flip rolls back to what the service confirmed: hidden.
        QVERIFY(waitUntil([&] { return action->isChecked(); }));

        // Losing the privacy must both disable the action and clear its check mark, which was set
        // just before.
        f.model.lobbyDidUpdate(lobbyWith(std::nullopt));
        QVERIFY(!action->isEnabled());
        QVERIFY(!action->isChecked());
    }
};

// The menu test creates a QMenu, and widgets need a QApplication, so the main function without a
// GUI would not do here.
QTEST_MAIN(PresencePrivacyModelTest)
#include "tst_PresencePrivacyModel.moc"
