// What a completed focus block shows, over a presenter that records its calls: the style
// read at each completion, one card brought forward rather than stacked, and answers and
// dismissals reaching the task question before the card closes.

#include "Services/InMemoryOutboxStorage.h"
#include "Services/SessionOutbox.h"
#include "Services/TaskOutcomePrompt.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoInterruption.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoView.h"

#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The journal is shared with whoever built the presenter, because the presenter itself is moved
// into the interruption, and the calls must stay readable after it is gone.
struct RecordingPresenter : EndOfPomoPresenting {
    explicit RecordingPresenter(std::shared_ptr<QStringList> journal)
        : journal(std::move(journal))
    {
    }

    bool isShowing() const override { return showing; }
    void show(const EndOfPomoView &view) override
    {
        journal->append(QStringLiteral("show"));
        // Keeps a copy of the view, so that a test can press its buttons by calling onAnswer and
        // onDismiss. close() leaves the copy in place.
        shown = view;
        showing = true;
    }
    void close() override
    {
        journal->append(QStringLiteral("close"));
        showing = false;
    }
    void bringToFront() override { journal->append(QStringLiteral("bringToFront")); }

    std::shared_ptr<QStringList> journal;
    bool showing = false;
    EndOfPomoView shown;
};

struct Fixture {
    Fixture()
    {
        auto recording = std::make_unique<RecordingPresenter>(journal);
        // The raw pointer is taken before the move hands ownership over. It dangles once the
        // interruption is reset.
        presenter = recording.get();
        // Both lambdas read the fixture's fields when called, so a test can flip promptAlive or
        // style after construction. They capture this, so the fixture must stay where it was
        // built.
        interruption = std::make_unique<EndOfPomoInterruption>([this] { return promptAlive ? &prompt : nullptr; },
                                                               std::move(recording), [this] { return style; });
    }

    void ask()
    {
        prompt.ask(SessionOutboxPomoRef::server(QStringLiteral("p1")), QStringLiteral("Write"), std::nullopt);
    }
    // Returns the calls recorded so far and empties the journal, so each check covers what
    // happened since the last take().
    QStringList take() { return std::exchange(*journal, {}); }

    // With no socket to send through, a recorded answer stays in pending(), where a test can count
    // it.
    SessionOutbox outbox{std::make_shared<InMemoryOutboxStorage>(),
                         [] { return static_cast<PhoenixSocketProtocol *>(nullptr); }, 500, 60s};
    // Scheduled callbacks are dropped, so nothing timed can change the question during a test.
    TaskOutcomePrompt prompt{
        outbox, {}, [](std::chrono::milliseconds, std::function<void()>) { return Cancel([] {}); }};
    bool promptAlive = true;
    EndOfPomoStyle style = EndOfPomoStyle::Interrupting;
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    RecordingPresenter *presenter = nullptr;
    // Declared last and so destroyed first, while the prompt and style its lambdas read still
    // exist.
    std::unique_ptr<EndOfPomoInterruption> interruption;
};

} // namespace

class EndOfPomoInterruptionTest : public QObject {
    Q_OBJECT

private slots:
    void theStyleIsReadAtEveryCompletion()
    {
        Fixture f;
        f.style = EndOfPomoStyle::Gentle;
        f.interruption->sessionDidComplete();
        QCOMPARE(f.take(), QStringList{});

        f.style = EndOfPomoStyle::Interrupting;
        // The same interruption now shows a card, so a style remembered from the first completion
        // would fail here.
        f.interruption->sessionDidComplete();
        QCOMPARE(f.take(), QStringList{"show"});

        // A visible card is brought forward, not replaced; a gentle completion leaves it.
        f.interruption->sessionDidComplete();
        QCOMPARE(f.take(), QStringList{"bringToFront"});
        f.style = EndOfPomoStyle::Gentle;
        f.interruption->sessionDidComplete();
        QCOMPARE(f.take(), QStringList{});
        QVERIFY(f.presenter->isShowing());
    }

    void withoutAStyleReaderItInterrupts()
    {
        auto journal = std::make_shared<QStringList>();
        // Neither a prompt reader nor a style reader is given, and the completion must still show
        // a card.
        EndOfPomoInterruption interruption({}, std::make_unique<RecordingPresenter>(journal), {});
        interruption.sessionDidComplete();
        QCOMPARE(*journal, QStringList{"show"});
    }

    void answeringAnswersTheQuestionThenCloses()
    {
        Fixture f;
        f.ask();
        f.interruption->sessionDidComplete();
        QCOMPARE(f.presenter->shown.prompt.data(), &f.prompt);
        f.take();

        f.presenter->shown.onAnswer(TaskOutcome::Achieved);
        QCOMPARE(f.take(), QStringList{"close"});
        QVERIFY(!f.prompt.hasQuestion());
        QCOMPARE(f.outbox.pending().size(), 1);
    }

    void dismissingSkipsTheQuestionAndCloseLeavesIt()
    {
        Fixture f;
        f.ask();
        f.interruption->sessionDidComplete();
        // Closing from outside differs from onDismiss below: the card goes, but the question stays
        // open.
        f.interruption->close();
        QVERIFY(f.prompt.hasQuestion());

        // The earlier close cleared showing, so this completion is journaled as a second "show",
        // not as "bringToFront".
        f.interruption->sessionDidComplete();
        f.presenter->shown.onDismiss();
        QVERIFY(!f.prompt.hasQuestion());
        QVERIFY(f.outbox.pending().isEmpty());
        QCOMPARE(f.take(), (QStringList{"show", "close", "show", "close"}));
    }

    void withoutAPromptTheButtonsOnlyClose()
    {
        Fixture f;
        f.promptAlive = false;
        f.interruption->sessionDidComplete();
        QVERIFY(!f.presenter->shown.prompt);
        f.presenter->shown.onAnswer(TaskOutcome::Missed);
        f.interruption->sessionDidComplete();
        f.presenter->shown.onDismiss();
        QCOMPARE(f.take(), (QStringList{"show", "close", "show", "close"}));
    }

    void theCardsActionsOutliveTheInterruptionHarmlessly()
    {
        Fixture f;
        f.ask();
        f.interruption->sessionDidComplete();
        // The copy is needed because resetting the interruption takes the presenter and its stored
        // view with it. The callbacks then run without their interruption, and the question must
        // remain open.
        const EndOfPomoView view = f.presenter->shown;
        f.interruption.reset();
        view.onAnswer(TaskOutcome::Achieved);
        view.onDismiss();
        QVERIFY(f.prompt.hasQuestion());
    }
};

// The .moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file, not in a header.
QTEST_MAIN(EndOfPomoInterruptionTest)
#include "tst_EndOfPomoInterruption.moc"
