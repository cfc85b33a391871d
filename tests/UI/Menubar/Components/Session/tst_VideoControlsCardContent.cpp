// The video card's content over a real video session driven through its own inputs: what
// each camera state and each "elsewhere" shows, and where the switches and the button go.

#include "UI/Menubar/Components/Session/VideoControlsCardContent.h"

#include "support/VideoSessionFixture.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The camera state a data row asks for; eachStateShows() turns it into calls on the fixture.
enum class Camera { Off, Starting, On };

// A snapshot of what the card shows in one state. Rows fill it by position, so the order of the
// members is part of the table: moving one would silently shift neighbours of the same type.
struct Shown {
    bool switchOn;
    QString detail;
    bool starting;
    bool elsewhere;
    QString elsewhereText;
    bool useHereEnabled;
    bool error;
    QString errorText;

    // Comparing all members at once lets a row catch a side effect in a field it isn't mainly
    // about.
    friend bool operator==(const Shown &, const Shown &) = default;
};

// The getters are listed in the order of the members of Shown.
Shown read(const VideoControlsCardContent &content)
{
    return Shown{content.cameraSwitchOn(), content.cameraDetail(),   content.showsStarting(), content.showsElsewhere(),
                 content.elsewhereText(),  content.useHereEnabled(), content.showsError(),    content.errorText()};
}

// QTest::toString() allocates the text and the caller must free it, which QCOMPARE does for the
// strings it prints.
char *describe(const Shown &shown)
{
    return QTest::toString(
        QStringLiteral("switch %1 · %2 · starting %3 · elsewhere %4 \"%5\" enabled %6 · error %7 \"%8\"")
            .arg(shown.switchOn)
            .arg(shown.detail)
            .arg(shown.starting)
            .arg(shown.elsewhere)
            .arg(shown.elsewhereText)
            .arg(shown.useHereEnabled)
            .arg(shown.error)
            .arg(shown.errorText));
}

} // namespace

namespace QTest {
// QCOMPARE finds this specialization when it reports a mismatch, so it has to stand before the
// first comparison of two Shown values. Without it a failure would not print the two states.
template <>
char *toString(const Shown &shown)
{
    return describe(shown);
}
} // namespace QTest

Q_DECLARE_METATYPE(Camera)
Q_DECLARE_METATYPE(std::optional<VideoElsewhere>)

class tst_VideoControlsCardContent : public QObject {
    Q_OBJECT

private slots:
    // Walks through the conditions one at a time: no session, a session without a configuration, a
    // configuration without a shared session, and then all of them together. Taking the
    // configuration away again must be enough to hide the card.
    void nothingShowsWithoutAConfigurationOrASession()
    {
        VideoSessionFixture f;
        VideoControlsCardContent content;
        QVERIFY(!content.isShown());
        content.setVideo(&f.session);
        QVERIFY(!content.isShown());

        // The channel offers video, but the user is in no shared session yet.
        f.session.videoChannelDidJoin(VideoConfig{});
        QVERIFY(!content.isShown());

        // The spy is created after the join, so the signal it records comes from offer() and not
        // from the earlier steps.
        QSignalSpy changed(&content, &VideoControlsCardContent::changed);
        f.offer();
        QVERIFY(content.isShown());
        QVERIFY(!changed.isEmpty());

        f.session.videoChannelDidJoin(std::nullopt);
        QVERIFY(!content.isShown());
    }

    void eachStateShows_data()
    {
        QTest::addColumn<Camera>("camera");
        QTest::addColumn<std::optional<VideoElsewhere>>("elsewhere");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<Shown>("expected");

        const QString plain = QStringLiteral("Video only. No sound, ever.");
        const QString starting = QStringLiteral("Starting video\u2026");
        const QString blocked = VideoSession::kAccessBlockedText;
        const QString browser = QStringLiteral("Video is on in your browser.");
        const QString desktop = QStringLiteral("Video is on in another Mac app.");
        const QString unknown = QStringLiteral("Video is on somewhere else.");
        const std::optional<VideoElsewhere> none;

        // Read as: switch off, plain detail, not starting, no elsewhere row or text, button
        // enabled, no error or text. The button's flag is true even with its row hidden; in this
        // table it is false just in the two starting rows.
        QTest::newRow("off") << Camera::Off << none << false << Shown{false, plain, false, false, {}, true, false, {}};
        QTest::newRow("off, failed") << Camera::Off << none << true
                                     << Shown{false, plain, false, false, {}, true, true, blocked};
        QTest::newRow("starting") << Camera::Starting << none << false
                                  << Shown{true, starting, true, false, {}, false, false, {}};
        // The detail is the same with the camera on as with it off; it differs only during a
        // start.
        QTest::newRow("on") << Camera::On << none << false << Shown{true, plain, false, false, {}, true, false, {}};
        QTest::newRow("off, in the browser") << Camera::Off << std::optional(VideoElsewhere::Browser) << false
                                             << Shown{false, plain, false, true, browser, true, false, {}};
        QTest::newRow("off, in another Mac app, failed")
            << Camera::Off << std::optional(VideoElsewhere::Mac) << true
            << Shown{false, plain, false, true, desktop, true, true, blocked};
        // A start doesn't hide the elsewhere row by itself. The row stays with its button disabled
        // until the camera is on.
        QTest::newRow("starting, somewhere else") << Camera::Starting << std::optional(VideoElsewhere::Unknown) << false
                                                  << Shown{true, starting, true, true, unknown, false, false, {}};
        // Going live takes the video back: the row goes.
        QTest::newRow("on again after elsewhere") << Camera::On << std::optional(VideoElsewhere::Mac) << false
                                                  << Shown{true, plain, false, false, {}, true, false, {}};
    }

    // The content is declared after the fixture and so is destroyed first, while the session it
    // was given still exists.
    void eachStateShows()
    {
        QFETCH(Camera, camera);
        QFETCH(std::optional<VideoElsewhere>, elsewhere);
        QFETCH(bool, failed);
        QFETCH(Shown, expected);

        VideoSessionFixture f;
        f.offer();
        VideoControlsCardContent content;
        content.setVideo(&f.session);
        // The order matters: the move and the failure come before the camera step. In "on again
        // after elsewhere" the camera must go on last, or the row would not show that going live
        // removes the elsewhere text.
        if (elsewhere)
            f.moveElsewhere(*elsewhere);
        if (failed)
            f.failStart();
        Completion<> start;
        if (camera == Camera::Starting)
            f.holdStart(start);
        else if (camera == Camera::On)
            f.cameraOn();

        QVERIFY(content.isShown());
        QCOMPARE(read(content), expected);
        // The titles and the public detail are fixed texts, so they are checked in every row
        // whatever its state.
        QCOMPARE(content.cameraTitle(), QStringLiteral("Camera"));
        QCOMPARE(content.publicTitle(), QStringLiteral("I'm in a public space"));
        QCOMPARE(content.publicDetail(), QStringLiteral("Friends are asked before their video reaches you."));
        QCOMPARE(content.startingTitle(), QStringLiteral("Starting video\u2026"));

        // In the starting rows the start is still held here. Completing it, ending the
        // participation and draining leaves nothing pending when the fixture goes.
        start.complete();
        f.session.endParticipation();
        f.drain();
    }

    // Calls the methods behind the controls directly and follows one session through cancel, take
    // back and the public switch, so each part begins from the state the previous one left.
    void theActionsReachTheSession()
    {
        VideoSessionFixture f;
        f.offer();
        VideoControlsCardContent content;
        content.setVideo(&f.session);

        // Off while starting cancels the start instead of starting again.
        Completion<> start;
        f.engine->holdStart = start;
        content.setCameraOn(true);
        // Advancing by zero leaves the held start unfinished, so the switch is read as on while
        // the camera isn't on yet.
        f.clock.advance(std::chrono::milliseconds(0));
        QVERIFY(content.cameraSwitchOn());
        content.setCameraOn(false);
        QVERIFY(!f.session.isStartingCamera());
        QVERIFY(!content.cameraSwitchOn());
        // Completing the cancelled start must change nothing: the camera stays off and the engine
        // has seen one start in all.
        start.complete();
        f.drain();
        QVERIFY(!f.session.isCameraOn());
        QCOMPARE(f.engine->calls.count(QStringLiteral("startCamera")), 1);

        // "Use video here" takes the video back.
        f.engine->holdStart.reset();
        f.moveElsewhere(VideoElsewhere::Browser);
        QVERIFY(content.showsElsewhere());
        // No setCameraOn() call is needed: taking the video back starts the camera by itself, and
        // the row goes once it is on.
        content.useVideoHere();
        f.drain();
        QVERIFY(f.session.isCameraOn());
        QVERIFY(!content.showsElsewhere());

        // The public switch writes at once, camera on or off.
        content.setPublic(true);
        QVERIFY(f.session.isPublic());
        content.setCameraOn(false);
        f.drain();
        content.setPublic(false);
        QVERIFY(!f.session.isPublic());
        QVERIFY(!content.publicSwitchOn());
    }
};

// No QML or window is used here, so the test runs with a core application and needs no display.
QTEST_GUILESS_MAIN(tst_VideoControlsCardContent)
#include "tst_VideoControlsCardContent.moc"
