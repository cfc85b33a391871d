// The ready check before a pod's next block: when it opens, when it answers by itself,
// what it sends, when it starts over, and what the card learns of the send.

#include "Networking/Channel/PhoenixError.h"
#include "UI/Menubar/ViewModel/PodReadyCheck.h"
#include "UI/Menubar/ViewModel/PodReadyPresenting.h"
#include "support/FakeIdleTimeSource.h"
#include "support/LogCapture.h"
#include "support/ScriptedPushSocket.h"
#include "support/VirtualClock.h"
#include "support/VirtualWallClock.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// Takes its readings inside show(), because the order is what matters: an automatic answer has to
// be chosen and pushed before the card appears, and looking afterwards could not tell.
struct FakePresenter : PodReadyPresenting {
    bool show(PodReadyCheck &check) override
    {
        ++shows;
        answerAtShow = check.answer();
        pushesAtShow = socket ? socket->pushes().size() : 0;
        // False stands for a card that could not be put up, which makes the check call its
        // notification callback instead.
        return hasScreen;
    }
    void close() override { ++closes; }

    const ScriptedPushSocket *socket = nullptr;
    bool hasScreen = true;
    int shows = 0;
    int closes = 0;
    std::optional<PodReadiness> answerAtShow;
    qsizetype pushesAtShow = 0;
};

// An idle reading the test answers when it likes.
struct SlowIdleSource : IdleTimeSource {
    QString name() const override { return QStringLiteral("slow"); }
    QCoro::Task<std::optional<std::chrono::milliseconds>> idleTime() override
    {
        // The copy lives in the coroutine's own frame, so the wait does not run on a member of the
        // source while this is suspended.
        const Completion<std::optional<std::chrono::milliseconds>> reading = pending;
        co_return co_await reading.wait();
    }
    Completion<std::optional<std::chrono::milliseconds>> pending;
};

// Drives a PodReadyCheck on virtual time. Members are built from top to bottom and destroyed in
// reverse: the clock must come before the wall clock and idle source that use it, and the check
// comes last so that it goes first, while the clock, socket and presenter it works with still
// exist.
struct Fixture {
    // A given source replaces the fake one for the check; idle is still created, so the
    // constructor body can set it up either way.
    explicit Fixture(std::shared_ptr<IdleTimeSource> source = nullptr)
        : idle(std::make_shared<FakeIdleTimeSource>(clock.nowFunction()))
    {
        presenter->socket = &socket;
        // Tests that want the automatic answer let the source tell.
        idle->answers = false;
        // The callbacks hold this, so a Fixture must stay where it was built. hasSocket is looked
        // at on each call, which lets a test take the channel away after construction.
        check = std::make_unique<PodReadyCheck>(
            presenter, source ? source : std::shared_ptr<IdleTimeSource>(idle), clock.scheduler(), wall.function(),
            [this]() -> PhoenixSocketProtocol * { return hasSocket ? &socket : nullptr; },
            [this](const QString &hostName) { notified.append(hostName); });
    }

    // The end is counted from the current virtual time. Once the clock has moved, the same fromNow
    // gives another end and so another break; tests that need the same break take it from
    // check->podBreak().
    PodBreak podBreak(std::chrono::milliseconds fromNow, const QString &hostId = QStringLiteral("h1")) const
    {
        return PodBreak{hostId,
                        QStringLiteral("Hana"),
                        wall.now().addMSecs(fromNow.count()),
                        {PodMemberStatus{"You", std::nullopt}}};
    }

    // The state of each "pod_ready" push, in the order sent.
    QStringList sentStates() const { return socket.texts(QStringLiteral("pod_ready"), QStringLiteral("state")); }

    VirtualClock clock;
    VirtualWallClock wall{clock};
    ScriptedPushSocket socket;
    bool hasSocket = true;
    std::shared_ptr<FakeIdleTimeSource> idle;
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    QStringList notified;
    std::unique_ptr<PodReadyCheck> check;
};

} // namespace

Q_DECLARE_METATYPE(std::chrono::milliseconds)

class PodReadyCheckTest : public QObject {
    Q_OBJECT

private slots:
    void opensThirtySecondsBeforeTheEnd()
    {
        Fixture f;
        f.idle->answers = true;
        f.check->update(f.podBreak(10min));
        // The opening is a single timer: 600 s to the end less the 30 s lead gives 570 s. The
        // steps of 569 s and 1 s below test both sides of that moment.
        QCOMPARE(f.clock.requestedDelays(), (std::vector<std::chrono::milliseconds>{570s}));
        f.clock.advance(569s);
        QCOMPARE(f.presenter->shows, 0);
        QVERIFY(!f.check->isOpen());
        f.clock.advance(1s);
        QCOMPARE(f.presenter->shows, 1);
        QVERIFY(f.check->isOpen());
        // Last input ten minutes ago: the user answers for themselves.
        QCOMPARE(f.check->answer(), std::optional<PodReadiness>());
        QVERIFY(f.socket.pushes().isEmpty());
    }

    // Here the end less 30 s is now or already past: -10 s, 0 s and -35 s. The card opens within
    // update() and no timer is asked for.
    void opensAtOnceWhenTheEndIsNear_data()
    {
        QTest::addColumn<std::chrono::milliseconds>("fromNow");
        QTest::newRow("20 s before the end") << std::chrono::milliseconds(20s);
        QTest::newRow("exactly 30 s before") << std::chrono::milliseconds(30s);
        QTest::newRow("after the end") << std::chrono::milliseconds(-5s);
    }

    void opensAtOnceWhenTheEndIsNear()
    {
        QFETCH(std::chrono::milliseconds, fromNow);
        Fixture f;
        f.check->update(f.podBreak(fromNow));
        QCOMPARE(f.presenter->shows, 1);
        QVERIFY(f.clock.requestedDelays().empty());
    }

    // The limit of 120 s is exclusive: 119,999 ms since the last input still answers ready,
    // 120,000 ms does not. A source that cannot tell is treated like a user who is away, not like
    // one with an idle time of 0.
    void answersReadyAfterRecentInput_data()
    {
        QTest::addColumn<std::chrono::milliseconds>("idleFor");
        QTest::addColumn<bool>("sourceAnswers");
        QTest::addColumn<bool>("autoReady");

        QTest::newRow("45 s") << std::chrono::milliseconds(45s) << true << true;
        QTest::newRow("just under 120 s") << std::chrono::milliseconds(119'999) << true << true;
        QTest::newRow("exactly 120 s") << std::chrono::milliseconds(120s) << true << false;
        QTest::newRow("source cannot tell") << std::chrono::milliseconds(0) << false << false;
    }

    void answersReadyAfterRecentInput()
    {
        QFETCH(std::chrono::milliseconds, idleFor);
        QFETCH(bool, sourceAnswers);
        QFETCH(bool, autoReady);
        Fixture f;
        f.idle->answers = sourceAnswers;
        f.check->update(f.podBreak(5min));
        // Places the last input so that the idle time at the opening is exactly idleFor. The break
        // ends in 300 s and the card opens at 270 s; for 45 s the input comes at 225 s and the
        // clock then runs the remaining 45 s.
        f.clock.advance(270s - idleFor);
        f.idle->input();
        f.clock.advance(idleFor);
        QCOMPARE(f.presenter->shows, 1);
        if (autoReady) {
            // Sent before the card went up, and the card shows it as chosen.
            QCOMPARE(f.presenter->answerAtShow, std::optional<PodReadiness>(PodReadiness::Ready));
            // Counted inside show(), so a push made only after the card went up would give 0 here.
            QCOMPARE(f.presenter->pushesAtShow, 1);
            QCOMPARE(f.sentStates(), QStringList{"ready"});
            QCOMPARE(f.check->sendState(), PodReadyCheck::SendState::Sent);
        } else {
            QCOMPARE(f.check->answer(), std::optional<PodReadiness>());
            QVERIFY(f.socket.pushes().isEmpty());
            QCOMPARE(f.check->sendState(), PodReadyCheck::SendState::None);
        }
    }

    void withoutAnIdleSourceNothingIsAnswered()
    {
        Fixture f;
        // Built anew with a null idle source, which the check has to accept; it opens the card as
        // usual and leaves the answer to the user. The notification callback is left out too.
        f.check = std::make_unique<PodReadyCheck>(f.presenter, nullptr, f.clock.scheduler(), f.wall.function(),
                                                  [&f]() -> PhoenixSocketProtocol * { return &f.socket; });
        f.check->update(f.podBreak(10s));
        QCOMPARE(f.presenter->shows, 1);
        QVERIFY(f.socket.pushes().isEmpty());
    }

    void sameBreakOnlyRefreshesTheCard()
    {
        Fixture f;
        f.check->update(f.podBreak(20s));
        f.check->markReady();
        // Starting from the check's own break keeps the host id and the end, the two values that
        // decide whether a break is the same one. The members and the host's name may change
        // without the user being asked again.
        PodBreak changed = *f.check->podBreak();
        changed.members = {PodMemberStatus{"You", PodReadiness::Ready}, PodMemberStatus{"Bo", PodReadiness::SitOut}};
        changed.hostName = QStringLiteral("Hana B");
        f.check->update(changed);
        QCOMPARE(f.check->podBreak(), std::optional<PodBreak>(changed));
        QCOMPARE(f.presenter->shows, 1);
        QCOMPARE(f.presenter->closes, 0);
        QCOMPARE(f.check->answer(), std::optional<PodReadiness>(PodReadiness::Ready));
        QCOMPARE(f.sentStates(), QStringList{"ready"});
    }

    void sameBreakBeforeOpeningKeepsThePendingOpening()
    {
        Fixture f;
        f.check->update(f.podBreak(10min));
        // Moves time on so that a timer set again by mistake would show up as a second requested
        // delay. The first one still counts from the start: 60 s + 510 s = 570 s.
        f.clock.advance(60s);
        PodBreak again = *f.check->podBreak();
        again.members.append(PodMemberStatus{"Bo", std::nullopt});
        f.check->update(again);
        QCOMPARE(f.clock.requestedDelays().size(), std::size_t(1));
        f.clock.advance(510s);
        QCOMPARE(f.presenter->shows, 1);
    }

    // Each row changes one half of a break's identity. In the second the clock has not moved, so
    // the end is the same 20 s and the host alone makes it a new break.
    void aNewEndOrHostStartsOver_data()
    {
        QTest::addColumn<QString>("hostId");
        QTest::addColumn<std::chrono::milliseconds>("newEnd");
        QTest::newRow("same host, later end") << "h1" << std::chrono::milliseconds(5min);
        QTest::newRow("another host") << "h2" << std::chrono::milliseconds(20s);
    }

    void aNewEndOrHostStartsOver()
    {
        QFETCH(QString, hostId);
        QFETCH(std::chrono::milliseconds, newEnd);
        Fixture f;
        f.check->update(f.podBreak(20s));
        f.check->markReady();
        f.check->update(f.podBreak(newEnd, hostId));
        QCOMPARE(f.presenter->closes, 1);
        // A new end 5 min away closes the card and waits again, here for 300 - 30 = 270 s. With
        // the end 20 s away the second card is already up when update() returns, so there is no
        // closed state to look at.
        if (newEnd > 30s) {
            QCOMPARE(f.check->answer(), std::optional<PodReadiness>());
            QCOMPARE(f.check->sendState(), PodReadyCheck::SendState::None);
            QVERIFY(!f.check->isOpen());
            QCOMPARE(f.clock.requestedDelays().back(), std::chrono::milliseconds(newEnd - 30s));
            f.clock.advance(newEnd - 30s);
        }
        // Asked again; the earlier answer does not carry over.
        QCOMPARE(f.presenter->shows, 2);
        QCOMPARE(f.check->answer(), std::optional<PodReadiness>());
        QCOMPARE(f.check->podBreak()->hostId, hostId);
    }

    void noBreakClosesTheCard()
    {
        Fixture f;
        f.check->update(f.podBreak(20s));
        f.check->markReady();
        // An empty break takes back what belonged to the old one: the card, the answer and the
        // state of the send.
        f.check->update(std::nullopt);
        QCOMPARE(f.presenter->closes, 1);
        QCOMPARE(f.check->podBreak(), std::optional<PodBreak>());
        QCOMPARE(f.check->answer(), std::optional<PodReadiness>());
        QCOMPARE(f.check->sendState(), PodReadyCheck::SendState::None);
    }

    void noBreakCancelsThePendingOpening()
    {
        Fixture f;
        f.check->update(f.podBreak(10min));
        f.check->update(std::nullopt);
        // No card was up, so there is nothing to close; the presenter must not be told to.
        QCOMPARE(f.presenter->closes, 0);
        // Runs well past 570 s, when the dropped opening would have come.
        f.clock.advance(20min);
        QCOMPARE(f.presenter->shows, 0);
    }

    void readyThenSitOut()
    {
        Fixture f;
        f.check->update(f.podBreak(20s));
        f.check->markReady();
        // The answer can be changed while the card is up, and each choice is pushed. Sitting out
        // also closes the card, whereas markReady() leaves it open.
        f.check->sitOut();
        QCOMPARE(f.sentStates(), (QStringList{"ready", "sit_out"}));
        QCOMPARE(f.check->answer(), std::optional<PodReadiness>(PodReadiness::SitOut));
        QCOMPARE(f.presenter->closes, 1);
        // The same break does not bring the card back.
        f.check->update(*f.check->podBreak());
        f.clock.advance(1min);
        QCOMPARE(f.presenter->shows, 1);
        QVERIFY(f.socket.pushes().size() == 2);
    }

    void withoutAScreenTheNotificationStandsIn()
    {
        Fixture f;
        // Must be set before update(), which opens at once for an end 10 s away.
        f.presenter->hasScreen = false;
        f.check->update(f.podBreak(10s));
        QCOMPARE(f.notified, QStringList{"Hana"});
        // Having fallen back to the notification counts as having opened, so the same break does
        // not notify a second time.
        f.check->update(*f.check->podBreak());
        f.clock.advance(1min);
        QCOMPARE(f.notified, QStringList{"Hana"});
    }

    // The send state travels as an int, which QTest can store without a metatype declaration for
    // the enum.
    void sendOutcomeReachesTheCard_data()
    {
        QTest::addColumn<bool>("hasSocket");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("sendState");
        QTest::addColumn<QStringList>("errors");

        QTest::newRow("sent") << true << false << int(PodReadyCheck::SendState::Sent) << QStringList();
        QTest::newRow("no channel: nothing sent, nothing logged")
            << false << false << int(PodReadyCheck::SendState::NotSent) << QStringList();
        QTest::newRow("push failed") << true << true << int(PodReadyCheck::SendState::NotSent)
                                     << QStringList{"pod_ready failed: <private>"};
    }

    void sendOutcomeReachesTheCard()
    {
        QFETCH(bool, hasSocket);
        QFETCH(bool, fails);
        QFETCH(int, sendState);
        QFETCH(QStringList, errors);
        LogCapture log;
        Fixture f;
        f.hasSocket = hasSocket;
        // Keeps the push unanswered, so that Sending can be seen before the outcome is given.
        f.socket.setStandingAnswer(std::nullopt);
        f.check->update(f.podBreak(20s));
        f.check->sitOut();
        // The choice holds at once, whatever becomes of the send.
        QCOMPARE(f.check->answer(), std::optional<PodReadiness>(PodReadiness::SitOut));
        // Without a channel there is no push to answer: the state is NotSent as soon as sitOut()
        // returns.
        if (hasSocket) {
            QCOMPARE(f.check->sendState(), PodReadyCheck::SendState::Sending);
            f.socket.answer(
                0,
                fails ? ScriptedPushSocket::Answer::fail(std::make_exception_ptr(PhoenixError::notConnected()))
                      : ScriptedPushSocket::Answer::ok());
            // Lets work that is due now run, without moving the time on.
            f.clock.advance(0s);
        }
        QCOMPARE(int(f.check->sendState()), sendState);
        QCOMPARE(f.check->answer(), std::optional<PodReadiness>(PodReadiness::SitOut));
        QCOMPARE(log.texts("follower-timer", Logger::LogLevel::Error), errors);
        // Nothing is retried.
        f.clock.advance(5min);
        QCOMPARE(f.socket.pushes().size(), hasSocket ? 1 : 0);
    }

    // Two sends are open together and answered in the wrong order. Push 0 is "ready" and push 1 is
    // "sit_out"; the later one decides what the card shows.
    void onlyTheLatestSendReports()
    {
        Fixture f;
        f.socket.setStandingAnswer(std::nullopt);
        f.check->update(f.podBreak(20s));
        f.check->markReady();
        f.check->sitOut();
        f.socket.answer(1, ScriptedPushSocket::Answer::refuse("nope"));
        f.clock.advance(0s);
        QCOMPARE(f.check->sendState(), PodReadyCheck::SendState::NotSent);
        // The earlier "ready" arriving late says nothing about "sit_out".
        f.socket.answer(0, ScriptedPushSocket::Answer::ok());
        f.clock.advance(0s);
        QCOMPARE(f.check->sendState(), PodReadyCheck::SendState::NotSent);
    }

    void aSendFromTheLastBreakDoesNotReportOnTheNext()
    {
        Fixture f;
        f.socket.setStandingAnswer(std::nullopt);
        f.check->update(f.podBreak(20s));
        f.check->markReady();
        // Changing the break while its send is open must cut the tie between the two, or the new
        // break would start out as Sent without the user having chosen.
        f.check->update(f.podBreak(5min, QStringLiteral("h2")));
        f.socket.answer(0, ScriptedPushSocket::Answer::ok());
        f.clock.advance(0s);
        QCOMPARE(f.check->sendState(), PodReadyCheck::SendState::None);
        QCOMPARE(f.check->answer(), std::optional<PodReadiness>());
    }

    // Reading the idle time can take a while, and the break may be replaced meanwhile. The reading
    // that then arrives, 1 s, would be recent enough for an automatic ready, so acting on it would
    // push and show for a break that is no longer current.
    void aBreakThatChangesWhileTheIdleTimeIsReadDoesNotOpenTheOldOne()
    {
        auto slow = std::make_shared<SlowIdleSource>();
        Fixture f(slow);
        f.check->update(f.podBreak(20s));
        // The opening is due but held up by the reading, since the automatic answer has to be
        // settled before the card appears.
        QCOMPARE(f.presenter->shows, 0);
        f.check->update(f.podBreak(10min, QStringLiteral("h2")));
        slow->pending.complete(std::chrono::milliseconds(1s));
        f.clock.advance(0s);
        QCOMPARE(f.presenter->shows, 0);
        QVERIFY(f.socket.pushes().isEmpty());
        QVERIFY(!f.check->isOpen());
    }

    // Leaves two things pending when the check is destroyed: a push without a reply and an opening
    // timer for "h2". Neither may reach back into the object that is gone.
    void aCheckThatIsGoneIgnoresItsTimerAndSends()
    {
        Fixture f;
        f.socket.setStandingAnswer(std::nullopt);
        f.check->update(f.podBreak(20s));
        f.check->markReady();
        f.check->update(f.podBreak(10min, QStringLiteral("h2")));
        f.check.reset();
        f.socket.answer(0, ScriptedPushSocket::Answer::ok());
        f.clock.advance(20min);
        // The one showing is that of the first break; the timer for the second had its moment
        // within the 20 min and did nothing.
        QCOMPARE(f.presenter->shows, 1);
    }
};

QTEST_GUILESS_MAIN(PodReadyCheckTest)
#include "tst_PodReadyCheck.moc"
