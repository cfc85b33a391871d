// Reading the replies to "join_pomo" and "set_task_label", and the messages the dropdown
// shows for failed joins and label changes.

#include "Networking/Channel/PhoenixError.h"
#include "UI/Menubar/ViewModel/JoinReply.h"
#include "UI/Menubar/ViewModel/SessionError.h"
#include "UI/Menubar/ViewModel/SessionMessages.h"
#include "UI/Menubar/ViewModel/TaskLabelReply.h"

#include <QTest>
#include <QTimeZone>

namespace {

// The text must be a JSON object, as the result of asObject() is dereferenced unchecked. The
// object is copied out, so it outlives the decoded value it came from.
AnyCodable::Object object(const char *json)
{
    const AnyCodable value = AnyCodable::decode(QByteArray(json));
    return *value.asObject();
}

// Wraps the error under its own type E, so that code which rethrows the pointer can catch it by
// type. This lets one table column hold errors of unrelated classes.
template <typename E>
std::exception_ptr thrown(E error)
{
    return std::make_exception_ptr(std::move(error));
}

} // namespace

Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(std::optional<QString>)

class SessionRepliesTest : public QObject {
    Q_OBJECT

private slots:
    // Numeric ids are read as text, 77 as "77" and 42 as "42". The status "focusing" is not in the
    // JSON; the reader sets it for a joined pomo. The pod host is read from beside the pomo, not
    // from within it.
    void joinReplyReadsThePomoAndPodHost()
    {
        const JoinReply reply = JoinReply::read(object(R"({
            "pomo": {"id": 77, "started_at": "2026-03-10T09:00:00Z", "ends_at": "2026-03-10T09:25:00Z",
                     "task_label": "Essay", "master_pomo_id": "root-1", "master_name": "Ann"},
            "pod_host_id": 42})"));
        QCOMPARE(reply.row.pomoId, std::optional<QString>("77"));
        QCOMPARE(reply.row.status, QStringLiteral("focusing"));
        QCOMPARE(reply.row.pomoEndsAt, std::optional(QDateTime(QDate(2026, 3, 10), QTime(9, 25), QTimeZone::utc())));
        QCOMPARE(reply.row.pomoStartedAt, std::optional(QDateTime(QDate(2026, 3, 10), QTime(9, 0), QTimeZone::utc())));
        QCOMPARE(reply.row.taskLabel, std::optional<QString>("Essay"));
        QCOMPARE(reply.row.masterPomoId, std::optional<QString>("root-1"));
        QCOMPARE(reply.row.masterName, std::optional<QString>("Ann"));
        QCOMPARE(reply.podHostId, std::optional<QString>("42"));
    }

    // A field that is missing or of no use becomes empty and does not make the reply invalid; the
    // other fields are still read. Just the pomo object itself is required, which the next test
    // covers.
    void joinReplyLeavesOutWhatIsMissingOrUnusable_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<std::optional<QString>>("pomoId");
        QTest::addColumn<bool>("hasEnd");
        QTest::addColumn<std::optional<QString>>("podHostId");

        QTest::newRow("no end, no pod") << R"({"pomo": {"id": "p1"}})" << std::optional<QString>("p1") << false
                                        << std::optional<QString>();
        QTest::newRow("no id") << R"({"pomo": {"ends_at": "2026-03-10T09:25:00Z"}})" << std::optional<QString>() << true
                               << std::optional<QString>();
        QTest::newRow("empty id is none")
            << R"({"pomo": {"id": ""}})" << std::optional<QString>() << false << std::optional<QString>();
        // An id may be text or a whole number. A boolean here, and 4.5 as a pod host below, are
        // dropped rather than turned into text.
        QTest::newRow("id of another kind")
            << R"({"pomo": {"id": true}})" << std::optional<QString>() << false << std::optional<QString>();
        // The unreadable date costs the row its end but not its id.
        QTest::newRow("end not a date") << R"({"pomo": {"id": "p1", "ends_at": "soon"}})"
                                        << std::optional<QString>("p1") << false << std::optional<QString>();
        QTest::newRow("pod host as text") << R"({"pomo": {"id": "p1"}, "pod_host_id": "h9"})"
                                          << std::optional<QString>("p1") << false << std::optional<QString>("h9");
        QTest::newRow("pod host inside the pomo is not read")
            << R"({"pomo": {"id": "p1", "pod_host_id": "h9"}})" << std::optional<QString>("p1") << false
            << std::optional<QString>();
        QTest::newRow("pod host of another kind") << R"({"pomo": {"id": "p1"}, "pod_host_id": 4.5})"
                                                  << std::optional<QString>("p1") << false << std::optional<QString>();
        QTest::newRow("empty pod host is none") << R"({"pomo": {"id": "p1"}, "pod_host_id": ""})"
                                                << std::optional<QString>("p1") << false << std::optional<QString>();
    }

    void joinReplyLeavesOutWhatIsMissingOrUnusable()
    {
        QFETCH(QString, json);
        QFETCH(std::optional<QString>, pomoId);
        QFETCH(bool, hasEnd);
        QFETCH(std::optional<QString>, podHostId);
        const JoinReply reply = JoinReply::read(object(json.toUtf8().constData()));
        QCOMPARE(reply.row.pomoId, pomoId);
        QCOMPARE(reply.row.pomoEndsAt.has_value(), hasEnd);
        QCOMPARE(reply.podHostId, podHostId);
    }

    // Having the key is not enough: its value must be an object, so null, text and even a list
    // that contains a pomo are refused.
    void joinReplyWithoutAPomoObjectIsInvalid_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("empty response") << "{}";
        QTest::newRow("pomo is null") << R"({"pomo": null})";
        QTest::newRow("pomo is text") << R"({"pomo": "p1"})";
        QTest::newRow("pomo is a list") << R"({"pomo": [{"id": "p1"}]})";
    }

    void joinReplyWithoutAPomoObjectIsInvalid()
    {
        QFETCH(QString, json);
        try {
            JoinReply::read(object(json.toUtf8().constData()));
            // Reached only if read() returns instead of throwing. An exception of another type is
            // not caught here and fails the test as well.
            QFAIL("read a reply without a pomo");
        } catch (const SessionError &error) {
            QCOMPARE(error, SessionError::joinRefused(QStringLiteral("invalid_reply")));
        }
    }

    // The id is checked strictly, unlike in a join reply: a missing one is refused too, because
    // the label could then belong to some other pomo.
    void taskLabelReplyMustNameThePomoSent_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("same id") << R"({"pomo": {"id": "p1", "task_label": "New"}})" << true;
        QTest::newRow("another pomo") << R"({"pomo": {"id": "p2", "task_label": "New"}})" << false;
        QTest::newRow("no id") << R"({"pomo": {"task_label": "New"}})" << false;
        QTest::newRow("no pomo") << R"({"ok": true})" << false;
        QTest::newRow("pomo not an object") << R"({"pomo": 5})" << false;
    }

    void taskLabelReplyMustNameThePomoSent()
    {
        QFETCH(QString, json);
        QFETCH(bool, accepted);
        try {
            const PresenceState row = TaskLabelReply::read(object(json.toUtf8().constData()), QStringLiteral("p1"));
            // Placed after read() so that a row which should be refused fails here if no exception
            // comes; the check in the handler covers the opposite case.
            QVERIFY(accepted);
            QCOMPARE(row.taskLabel, std::optional<QString>("New"));
            QCOMPARE(row.status, QStringLiteral("focusing"));
        } catch (const PhoenixError &error) {
            QVERIFY(!accepted);
            QCOMPARE(error.phoenixCode(), PhoenixError::Code::InvalidResponse);
        }
    }

    // The message depends on the type of the error and the exact reason. An expired session and
    // the refusal "not_joinable" read the same to the user, and so do the two kinds of rate limit;
    // reasons without a text of their own get the general one.
    void joinMessages_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("message");

        const QString ended = QStringLiteral("That session has ended.");
        const QString tooMany = QStringLiteral("Too many joins. Try again in a minute.");
        const QString general = QStringLiteral("Couldn't join. Try again.");
        QTest::newRow("expired") << thrown(SessionError::expiredSession()) << ended;
        QTest::newRow("refused: not_joinable") << thrown(SessionError::joinRefused("not_joinable")) << ended;
        QTest::newRow("one-second guard") << thrown(SessionError::rateLimitExceeded()) << tooMany;
        QTest::newRow("refused: rate_limited") << thrown(SessionError::joinRefused("rate_limited")) << tooMany;
        QTest::newRow("too long") << thrown(SessionError::durationTooLong()) << general;
        QTest::newRow("in progress") << thrown(SessionError::joinInProgress()) << general;
        QTest::newRow("invalid reply") << thrown(SessionError::joinRefused("invalid_reply")) << general;
        QTest::newRow("other reason") << thrown(SessionError::joinRefused("full")) << general;
        // Reasons are compared exactly, so different capitals make it an unknown reason.
        QTest::newRow("reason differs in case") << thrown(SessionError::joinRefused("Not_Joinable")) << general;
        // Same reason text, other class: it gets the general message because only a SessionError
        // is looked at for join reasons.
        QTest::newRow("channel refusal not turned into a session error")
            << thrown(PhoenixError::serverError("not_joinable")) << general;
        QTest::newRow("not connected") << thrown(PhoenixError::notConnected()) << general;
        QTest::newRow("time-out") << thrown(PhoenixError::timeout()) << general;
        // An exception from outside both error classes must still yield a message and not escape
        // from joinMessage().
        QTest::newRow("something else") << thrown(std::runtime_error("boom")) << general;
    }

    void joinMessages()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, message);
        QCOMPARE(SessionMessages::joinMessage(error), message);
    }

    // The reverse of the join table: here the reason counts when it comes from a PhoenixError, and
    // the same "rate_limited" inside a SessionError gets the general text.
    void taskLabelMessages_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("message");

        const QString general = QStringLiteral("Couldn't change your task. Try again.");
        QTest::newRow("rate_limited") << thrown(PhoenixError::serverError("rate_limited"))
                                      << "Too many changes. Try again in a minute.";
        QTest::newRow("invalid_task_label")
            << thrown(PhoenixError::serverError("invalid_task_label")) << "That task is too long.";
        QTest::newRow("other reason") << thrown(PhoenixError::serverError("nope")) << general;
        QTest::newRow("time-out") << thrown(PhoenixError::timeout()) << general;
        QTest::newRow("not connected") << thrown(PhoenixError::notConnected()) << general;
        QTest::newRow("invalid response") << thrown(PhoenixError::invalidResponse()) << general;
        QTest::newRow("session error with the same reason")
            << thrown(SessionError::joinRefused("rate_limited")) << general;
        QTest::newRow("something else") << thrown(std::runtime_error("boom")) << general;
    }

    void taskLabelMessages()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, message);
        QCOMPARE(SessionMessages::taskLabelMessage(error), message);
    }
};

QTEST_GUILESS_MAIN(SessionRepliesTest)
#include "tst_SessionReplies.moc"
