// Changing the running session's task label: what is sent for which pomo, what the reply
// shows, and the message of each failure.

#include "Networking/Channel/PhoenixError.h"
#include "support/LogCapture.h"
#include "support/MenubarViewModelFixture.h"

#include <QTest>

using namespace std::chrono_literals;
using namespace MenubarViewModelFixture;

namespace {

using Answer = ScriptedPushSocket::Answer;

// Leaves the "task_label" key out when label is empty, rather than sending a null, so a reply to a
// cleared label looks like a pomo that has no label at all.
Answer labelled(const QString &pomoId, std::optional<QString> label)
{
    // The id is filled in by the caller because the view model compares it with the pomo it asked
    // about; "p-other" in failures() is turned down for that reason.
    AnyCodable::Object pomo{{"id", pomoId}};
    if (label)
        pomo.emplace("task_label", *label);
    return Answer::ok({{"pomo", AnyCodable(pomo)}});
}

// Hosting "Old", with the user's own row in the lobby.
void host(Fixture &f)
{
    // The order matters: the session starts without a pomo id, and the lobby row for "me" then
    // supplies "p-me", the id a label change is sent for. Without the second call a relabel fails
    // before anything is pushed, which is case 5 of failures().
    f.vm().startOwnSession(QStringLiteral("Old"));
    f.vm().lobbyDidUpdate(lobby({user("me", "Me", pomoRow("p-me", f.now(), f.in(900)))}));
}

// Starts the change and lets pending work run, so a reply scripted beforehand has been handled
// when this returns. If the push is still unanswered, the probe stays open and can be read later,
// as aLateReplyAfterStoppingChangesNothing() does.
TaskProbe<bool> relabel(Fixture &f, const QString &text)
{
    auto probe = TaskProbe<bool>::start(f.vm().setTaskLabel(text));
    f.settle();
    return probe;
}

} // namespace

// QTest passes column values through QVariant, so a type used in addColumn and QFETCH has to be a
// declared metatype.
Q_DECLARE_METATYPE(std::optional<QString>)

class MenubarViewModelTaskLabelTest : public QObject {
    Q_OBJECT

private slots:
    // An empty "sent" means that a null label is expected in the push, and an empty "replied"
    // means that the reply has no label. The text in "shown" follows from the reply, not from what
    // was typed.
    void sentAndShown_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("sent");
        QTest::addColumn<std::optional<QString>>("replied");
        QTest::addColumn<QString>("shown");

        QTest::newRow("trimmed") << "  New \n"
                                 << std::optional<QString>("New") << std::optional<QString>("New") << "New";
        QTest::newRow("blank clears") << " \n " << std::optional<QString>() << std::optional<QString>() << "";
        // Typed text is cut to 120 characters before it is sent: 150 go in, 120 are in the push.
        QTest::newRow("150 characters") << QString(150, u'a') << std::optional<QString>(QString(120, u'a'))
                                        << std::optional<QString>(QString(120, u'a')) << QString(120, u'a');
        // The reply has its own, longer limit of 200. U+202E and the line break are dropped, which
        // leaves "New" and 250 x, 253 characters; the cut keeps the 3 letters and 197 x.
        QTest::newRow("reply cleaned and cut")
            << "New" << std::optional<QString>("New")
            << std::optional<QString>(QString("Ne") + QChar(0x202E) + "w\n" + QString(250, u'x'))
            << QString("New") + QString(197, u'x');
    }

    void sentAndShown()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, sent);
        QFETCH(std::optional<QString>, replied);
        QFETCH(QString, shown);
        Fixture f;
        host(f);
        // The answer has to be scripted before relabel(), which pushes and settles in one go.
        f.socket.answerNext(labelled("p-me", replied));
        auto probe = relabel(f, typed);
        QCOMPARE(probe.value(), std::optional<bool>(true));
        QCOMPARE(f.events(), QStringList{"set_task_label"});
        QCOMPARE(f.lastPayload().at("pomo_id").toString(), std::optional<QString>("p-me"));
        // Clearing is sent as an explicit null under "task_label"; the key itself is still there.
        const AnyCodable &label = f.lastPayload().at("task_label");
        QCOMPARE(label.isNull(), !sent.has_value());
        if (sent)
            QCOMPARE(label.toString(), sent);
        QCOMPARE(f.vm().sessionState().objective(), shown);
    }

    // The kind is both a case number and, from 0 to 4, the index of the scripted answer in
    // failures(). Kinds 5 and 6 fail before a push, so they have no answer.
    void failures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");

        const QString general = QStringLiteral("Couldn't change your task. Try again.");
        QTest::newRow("rate_limited") << 0 << "Too many changes. Try again in a minute.";
        QTest::newRow("invalid_task_label") << 1 << "That task is too long.";
        QTest::newRow("time-out") << 2 << general;
        QTest::newRow("reply about another pomo") << 3 << general;
        QTest::newRow("reply without a pomo") << 4 << general;
        QTest::newRow("no own row in the lobby yet") << 5 << general;
        QTest::newRow("no channel") << 6 << general;
    }

    void failures()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        Fixture f;
        // Without the lobby update there is a running session but no pomo id to send the label
        // for.
        if (kind == 5)
            f.vm().startOwnSession(QStringLiteral("Old"));
        else
            host(f);
        // The order must match kinds 0 to 4 of the data table. The last two are successful replies
        // that still count as failures: one names another pomo, the other has no pomo.
        const std::array<Answer, 5> answers{Answer::refuse("rate_limited"), Answer::refuse("invalid_task_label"),
                                            Answer::fail(std::make_exception_ptr(PhoenixError::timeout())),
                                            labelled("p-other", QString("New")), Answer::ok({{"ok", true}})};
        if (kind < 5)
            f.socket.answerNext(answers.at(kind));
        // Cut off only after hosting, so that kind 6 has a session and an own row and lacks
        // nothing but the channel.
        f.connected = kind != 6;
        LogCapture log;
        auto probe = relabel(f, "New");
        QCOMPARE(probe.value(), std::optional<bool>(false));
        QCOMPARE(f.vm().taskLabelError(), std::optional<QString>(message));
        // One error line is expected for each kind, also where nothing was pushed, and the reason
        // appears in it only as "<private>".
        QCOMPARE(log.texts("menubar", Logger::LogLevel::Error), QStringList{"set_task_label failed: <private>"});
        // The label is not changed ahead of the reply, so after a failure the old one is still
        // shown.
        QCOMPARE(f.vm().sessionState().objective(), QStringLiteral("Old"));
        QCOMPARE(f.socket.pushes().size(), kind < 5 ? 1 : 0);
    }

    void followingRelabelsTheUsersOwnPomo()
    {
        Fixture f;
        follow(f, "f-1");
        // A copy, since the reply changes the follower held by the view model. Comparing whole
        // values at the end shows that the objective changed and the other compared fields did
        // not.
        const SessionState::Follower before = *f.vm().sessionState().follower();
        f.socket.answerNext(labelled("f-1", QString("Reading")));
        QCOMPARE(relabel(f, "Reading").value(), std::optional<bool>(true));
        QCOMPARE(f.lastPayload().at("pomo_id").toString(), std::optional<QString>("f-1"));
        SessionState::Follower expected = before;
        expected.objective = QStringLiteral("Reading");
        QCOMPARE(*f.vm().sessionState().follower(), expected);
    }

    void aLateReplyAfterStoppingChangesNothing()
    {
        Fixture f;
        host(f);
        // A marker: if the late reply were treated as a success it would clear this text, and as a
        // failure it would replace it.
        f.vm().setTaskLabelError(QStringLiteral("earlier"));
        // With no standing answer the push stays open, so the session can be stopped before the
        // reply is given by hand as push 0.
        f.socket.setStandingAnswer(std::nullopt);
        auto probe = relabel(f, "New");
        f.vm().stopOwnSession();
        f.socket.answer(0, labelled("p-me", QString("New")));
        f.settle();
        // The reply itself is a good one, with the right id, yet the task ends with false because
        // the session it was meant for is gone.
        QCOMPARE(probe.value(), std::optional<bool>(false));
        QVERIFY(f.vm().sessionState().isIdle());
        QCOMPARE(f.vm().taskLabelError(), std::optional<QString>("earlier"));
    }

    void successClearsAnEarlierError()
    {
        Fixture f;
        host(f);
        f.vm().setTaskLabelError(QStringLiteral("earlier"));
        f.socket.answerNext(labelled("p-me", QString("New")));
        relabel(f, "New");
        QCOMPARE(f.vm().taskLabelError(), std::optional<QString>());
    }
};

QTEST_GUILESS_MAIN(MenubarViewModelTaskLabelTest)
#include "tst_MenubarViewModelTaskLabel.moc"
