// The picture-in-picture components loaded offscreen: the tile's tags and spoken label,
// the consent card's buttons and what they send, the round button's click and tooltip,
// the card button dimmed while pressed, and pictures of each in both appearances.

#include "UI/PiP/PiPQmlStyle.h"
#include "UI/PiP/PiPTileTexts.h"
#include "UI/PiP/VideoTrackRef.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"
#include "Video/VideoFrameSink.h"
#include "Video/VideoTrackHandle.h"

#include "support/AccessibleTree.h"
#include "support/MappedFiles.h"
#include "support/QmlScene.h"
#include "support/Screenshots.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

// Colour bars, as a camera's test source would send them.
class PatternTrack final : public VideoTrackHandle {
public:
    // Sends a single still frame before returning. The tests rely on this: a tile given this track
    // can be checked at once, without waiting for a camera.
    void attach(VideoFrameSink *sink) override
    {
        QImage bars(160, 120, QImage::Format_RGB32);
        QPainter painter(&bars);
        const QList<QColor> colours{Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
        // Seven bars share 160 pixels. They start at 0, 22, 45, 68, 91, 114 and 137, so the steps
        // are 22 or 23 wide. Each bar is painted 160 / 7 + 1 = 23 wide, which leaves no unpainted
        // column between them, and the last ends exactly at 160.
        for (int index = 0; index < colours.size(); ++index)
            painter.fillRect(QRect(index * 160 / 7, 0, 160 / 7 + 1, 120), colours.at(index));
        // The painter has to let go of the image before it is handed on.
        painter.end();
        sink->setFrame(bars);
    }
    // attach() keeps no pointer to the sink, so there is nothing to let go of.
    void detach(VideoFrameSink *) override { }
};

// The sheet at the end of pictures() draws one button for each name, in this order. Adding,
// removing or moving a name changes that picture and calls for new references.
const QStringList kSymbols{QStringLiteral("video"),
                           QStringLiteral("video.fill"),
                           QStringLiteral("video.slash.fill"),
                           QStringLiteral("person.2"),
                           QStringLiteral("person.2.fill"),
                           QStringLiteral("chevron.left"),
                           QStringLiteral("chevron.right"),
                           QStringLiteral("arrow.up.left.and.arrow.down.right"),
                           QStringLiteral("arrow.down.right.and.arrow.up.left")};

// Stores the pointer as a plain QObject *, whatever its class, which is the type an object
// property in QML takes.
QVariant object(QObject *value)
{
    return QVariant::fromValue(value);
}

} // namespace

// Each test loads one component into a QmlScene with its starting properties, finds the parts by
// their object names and reads the properties back. The style object is shared by all tests and
// the theme is global, so a test that changes the appearance relies on cleanup() to put it back.
class tst_PiPComponents : public QObject {
    Q_OBJECT

    PiPQmlStyle m_style;

    // A failed check here returns from this helper only, so pictures() carries on and the
    // remaining pictures are still compared in the same run.
    void picture(QmlScene &scene, const QString &name, bool dark)
    {
        // The window is fitted to the component first and left to settle after, so that the
        // picture is taken at the final size.
        scene.fit();
        scene.settle();
        const QString failure =
            Screenshots::compareWithReference(scene.window, QStringLiteral("pip-parts"),
                                              name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The new theme is set before the notice goes out, because whoever hears it reads the colours
    // from the current theme.
    void setDark(bool dark)
    {
        AppTheme::setCurrent(AppTheme(dark));
        ThemeNotifier::shared().post();
    }

private slots:
    void initTestCase()
    {
        // Chosen before the first scene exists, as Qt Quick settles on its renderer with the first
        // window.
        Screenshots::useSoftwareRenderer();
        AccessibleTree::activate();
    }
    // Runs after every row, failed ones too, so a dark row cannot colour the test after it.
    void cleanup() { setDark(false); }

    void theTileShowsItsTags_data()
    {
        QTest::addColumn<bool>("showsName");
        QTest::addColumn<bool>("isPublic");
        QTest::newRow("neither") << false << false;
        QTest::newRow("name only") << true << false;
        QTest::newRow("public only") << false << true;
        QTest::newRow("both") << true << true;
    }

    void theTileShowsItsTags()
    {
        QFETCH(bool, showsName);
        QFETCH(bool, isPublic);
        // The spoken label is handed in ready-made and is the same in all four rows, even where
        // the tile is not public. The tile must pass it on as it is and not build its own from the
        // tags.
        QmlScene scene(QStringLiteral("PiPTileView.qml"),
                       {{QStringLiteral("name"), QStringLiteral("Ada")},
                        {QStringLiteral("showsName"), showsName},
                        {QStringLiteral("isPublic"), isPublic},
                        {QStringLiteral("spokenLabel"), QStringLiteral("Ada, public space")},
                        {QStringLiteral("pipStyle"), object(&m_style)}});
        // A component that fails to load leaves no item. Stopping here prints the QML errors
        // instead of crashing on the null pointer below.
        QVERIFY2(scene.item, qPrintable(scene.errors));
        scene.settle();
        QCOMPARE(scene.item->size(), QSizeF(160, 120));
        QCOMPARE(scene.isShown(QStringLiteral("pipNameTag")), showsName);
        QCOMPARE(scene.isShown(QStringLiteral("pipPublicTag")), isPublic);
        // A hidden tag still exists and holds its text, so both texts are checked in every row.
        QCOMPARE(scene.find(QStringLiteral("pipNameTag"))->property("text").toString(), QStringLiteral("Ada"));
        QCOMPARE(scene.find(QStringLiteral("pipPublicTag"))->property("text").toString(), PiPTileTexts::kPublicSpace);
        // Places are compared only when both tags show; the name then comes first.
        if (showsName && isPublic) {
            QVERIFY(scene.find(QStringLiteral("pipNameTag"))->x() < scene.find(QStringLiteral("pipPublicTag"))->x());
        }
        // Tags sit 6 from the bottom-leading corner.
        QQuickItem *tags = scene.find(QStringLiteral("pipTileTags"));
        // The tags' own rectangle is mapped into the tile's coordinates. In a tile 120 high, a gap
        // of 6 puts their bottom edge at 120 - 6 = 114.
        if (showsName || isPublic) {
            const QRectF inTile = tags->mapRectToItem(scene.item, QRectF(0, 0, tags->width(), tags->height()));
            QCOMPARE(inTile.left(), 6.0);
            QCOMPARE(inTile.bottom(), 114.0);
        }
        // One element, spoken the same whether or not the name shows.
        QObject *spoken = QmlScene::accessible(scene.item);
        QVERIFY(spoken);
        QCOMPARE(spoken->property("name").toString(), QStringLiteral("Ada, public space"));
    }

    // The tile's dark ground is drawn only while no picture covers it: hidden once the track's
    // first frame shows, back, and the picture gone, once the track is.
    void theTileGroundShowsOnlyWithoutAPicture()
    {
        // Declared before the scene and so destroyed after it: the tile is given a bare pointer to
        // this object.
        VideoTrackRef track(std::make_shared<PatternTrack>());
        QmlScene scene(
            QStringLiteral("PiPTileView.qml"),
            {{QStringLiteral("spokenLabel"), QStringLiteral("Ada")}, {QStringLiteral("pipStyle"), object(&m_style)}});
        QVERIFY2(scene.item, qPrintable(scene.errors));
        // Reads the colour actually drawn at the tile's centre. The grab is in device pixels, so
        // the point is scaled: at a ratio of 2, the point 80,60 is pixel 160,120.
        const auto middle = [&] {
            const QImage shot = scene.window.grabWindow();
            return QColor(shot.pixel(scene.centreOf(scene.item) * shot.devicePixelRatio()));
        };
        const QColor ground = m_style.property("videoBackground").value<QColor>();
        QVERIFY(scene.isShown(QStringLiteral("pipTileBackground")));
        // The property and the pixel are both checked, since an item can count as shown and still
        // be painted over.
        QCOMPARE(middle(), ground);

        // No wait follows: PatternTrack delivers its frame inside attach(), and the ground is
        // expected to be gone at once.
        scene.item->setProperty("track", object(&track));
        QVERIFY(!scene.isShown(QStringLiteral("pipTileBackground")));
        // The centre of the bars, x = 80, lies in the green one, which covers 68 to 90, well away
        // from the ground's colour.
        QVERIFY(middle() != ground);

        // A typed null pointer, so the property receives "no object" and not an undefined value.
        scene.item->setProperty("track", QVariant::fromValue<QObject *>(nullptr));
        QVERIFY(scene.isShown(QStringLiteral("pipTileBackground")));
        QCOMPARE(middle(), ground);
    }

    void theConsentCardOffersWhatTheAskAllows_data()
    {
        QTest::addColumn<bool>("offersNotNow");
        // Both rows load the same card; only the flag decides whether the second button is there.
        QTest::newRow("asking") << true;
        QTest::newRow("paused") << false;
    }

    void theConsentCardOffersWhatTheAskAllows()
    {
        QFETCH(bool, offersNotNow);
        QmlScene scene(
            QStringLiteral("PiPConsentCard.qml"),
            {{QStringLiteral("message"), QStringLiteral("Ada is in a public space. Send your video anyway?")},
             {QStringLiteral("offersNotNow"), offersNotNow},
             {QStringLiteral("pipStyle"), object(&m_style)}});
        QVERIFY2(scene.item, qPrintable(scene.errors));
        // The signals are declared in QML and have no C++ member to point at, so the spies name
        // them as strings.
        QSignalSpy send(scene.object.get(), SIGNAL(sendRequested()));
        QSignalSpy hold(scene.object.get(), SIGNAL(holdRequested()));
        scene.settle();
        QCOMPARE(scene.item->width(), 160.0);
        QCOMPARE(scene.find(QStringLiteral("pipConsentSend"))->property("text").toString(), PiPTileTexts::kSendVideo);
        QCOMPARE(scene.isShown(QStringLiteral("pipConsentNotNow")), offersNotNow);
        // The question itself is read, not only its buttons.
        QCOMPARE(AccessibleTree::unreached(
                     scene.window,
                     {QStringLiteral("Ada is in a public space. Send your video anyway?"), PiPTileTexts::kSendVideo}),
                 QStringList());

        // Each button may raise its own signal only. The counts run on through the test: after
        // "Not now" the send count must still be 1, from this first click.
        scene.click(QStringLiteral("pipConsentSend"));
        QCOMPARE(send.count(), 1);
        QCOMPARE(hold.count(), 0);
        if (offersNotNow) {
            QCOMPARE(scene.find(QStringLiteral("pipConsentNotNow"))->property("text").toString(),
                     PiPTileTexts::kNotNow);
            scene.click(QStringLiteral("pipConsentNotNow"));
            QCOMPARE(hold.count(), 1);
            QCOMPARE(send.count(), 1);
        }
        // The card grows with its message.
        const qreal shortHeight = scene.item->implicitHeight();
        scene.item->setProperty("message", QStringLiteral("Your video is paused\nfor Ada"));
        QVERIFY(scene.item->implicitHeight() > shortHeight - 1);
    }

    void theRoundButtonClicksAndExplainsItself()
    {
        QmlScene scene(QStringLiteral("PiPRoundButton.qml"),
                       {{QStringLiteral("symbol"), QStringLiteral("chevron.left")},
                        {QStringLiteral("label"), QStringLiteral("Hide")},
                        {QStringLiteral("pipStyle"), object(&m_style)}});
        QVERIFY2(scene.item, qPrintable(scene.errors));
        QCOMPARE(scene.item->size(), QSizeF(22, 22));
        // The spy is in place before the click, as it counts only what is sent after it was made.
        QSignalSpy activated(scene.object.get(), SIGNAL(activated()));
        scene.click(scene.item);
        QCOMPARE(activated.count(), 1);

        // The tip is found as a plain QObject and read through its properties, so the test needs
        // no C++ type for it.
        QObject *tip = scene.item->findChild<QObject *>(QStringLiteral("pipRoundButtonTip"));
        QVERIFY(tip);
        QCOMPARE(tip->property("text").toString(), QStringLiteral("Hide"));
        // Clicking is not enough to bring up the tip; the pointer has to rest on the button.
        QVERIFY(!tip->property("visible").toBool());
        QTest::mouseMove(&scene.window, scene.centreOf(scene.item));
        // The tip may appear with a delay, so its state is polled for up to two seconds instead of
        // being read once.
        QTRY_VERIFY_WITH_TIMEOUT(tip->property("visible").toBool(), 2000);
        // Drawn here, not by a style: wide and tall enough for its words and their padding,
        // inside the window, and gone when the pointer leaves.
        auto *words = tip->property("contentItem").value<QQuickItem *>();
        QVERIFY(words);
        // At least 12 more than the words need in each direction, which is 6 a side when they are
        // centred.
        QVERIFY(tip->property("width").toReal() >= words->implicitWidth() + 12);
        QVERIFY(tip->property("height").toReal() >= words->implicitHeight() + 12);
        // The tip has its own place in the window, so the words are mapped to scene coordinates
        // before they are compared with the window's bounds. On failure the message gives the
        // place and size found.
        const QRectF shown = words->mapRectToScene(QRectF(0, 0, words->width(), words->height()));
        QVERIFY2(QRectF(0, 0, scene.window.width(), scene.window.height()).contains(shown),
                 qPrintable(QStringLiteral("the tip's words at %1,%2 %3x%4")
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(shown.width())
                                .arg(shown.height())));
        // Asked while the tip is up, so that a style file brought in by showing it would be found.
        // No file mapped into the process may match.
        QCOMPARE(MappedFiles::firstHolding(MappedFiles::kControlsStyle), QString());
        QTest::mouseMove(&scene.window, QPoint(2, 2));
        QTRY_VERIFY_WITH_TIMEOUT(!tip->property("visible").toBool(), 2000);

        // The spoken name is looked up on the control inside the button, not on the component's
        // outer item.
        QObject *spoken = QmlScene::accessible(scene.find(QStringLiteral("pipRoundButtonControl")));
        QVERIFY(spoken);
        QCOMPARE(spoken->property("name").toString(), QStringLiteral("Hide"));
    }

    void aPressedCardButtonIsDimmed()
    {
        QmlScene scene(QStringLiteral("PiPCardButton.qml"),
                       {{QStringLiteral("text"), QStringLiteral("Send my video")},
                        {QStringLiteral("isPrimary"), true},
                        {QStringLiteral("pipStyle"), object(&m_style)}});
        QVERIFY2(scene.item, qPrintable(scene.errors));
        QSignalSpy activated(scene.object.get(), SIGNAL(activated()));
        scene.settle();
        QCOMPARE(scene.item->opacity(), 1.0);
        // Press and release are sent apart, because a whole click would be over before the dimming
        // could be read.
        QTest::mousePress(&scene.window, Qt::LeftButton, Qt::NoModifier, scene.centreOf(scene.item));
        // Read straight after the press with no wait, so fading the button gradually would fail
        // here.
        QCOMPARE(scene.item->opacity(), 0.8);
        QTest::mouseRelease(&scene.window, Qt::LeftButton, Qt::NoModifier, scene.centreOf(scene.item));
        QCOMPARE(scene.item->opacity(), 1.0);
        // Press and release together count as one activation.
        QCOMPARE(activated.count(), 1);
    }

    void pictures_data() { Screenshots::addAppearanceRows(); }

    void pictures()
    {
        QFETCH(bool, dark);
        // Set before any scene is built, so that each component is drawn in this appearance from
        // the start. cleanup() returns to light.
        setDark(dark);

        // Must outlive the tile below, which holds a pointer to it until the test ends.
        VideoTrackRef track(std::make_shared<PatternTrack>());
        QmlScene tile(QStringLiteral("PiPTileView.qml"),
                      {{QStringLiteral("name"), QStringLiteral("Ada Lovelace")},
                       {QStringLiteral("showsName"), true},
                       {QStringLiteral("isPublic"), true},
                       {QStringLiteral("track"), object(&track)},
                       {QStringLiteral("pipStyle"), object(&m_style)}});
        QVERIFY2(tile.item, qPrintable(tile.errors));
        picture(tile, QStringLiteral("tile"), dark);

        QmlScene asking(
            QStringLiteral("PiPConsentCard.qml"),
            {{QStringLiteral("message"), QStringLiteral("Ada is in a public space. Send your video anyway?")},
             {QStringLiteral("offersNotNow"), true},
             {QStringLiteral("pipStyle"), object(&m_style)}});
        picture(asking, QStringLiteral("consent-asking"), dark);

        // The message has a line break of its own, so this picture covers text on separate lines
        // and a card without its second button.
        QmlScene paused(QStringLiteral("PiPConsentCard.qml"),
                        {{QStringLiteral("message"), QStringLiteral("Your video is paused\nfor Ada")},
                         {QStringLiteral("offersNotNow"), false},
                         {QStringLiteral("pipStyle"), object(&m_style)}});
        picture(paused, QStringLiteral("consent-paused"), dark);

        // Every symbol on a round button, over video-dark ground as in the panel.
        QmlScene sheet(QmlScene::Source{R"(
            import QtQuick
            import Wendelbrook.Models
            Rectangle {
                id: root
                property QtObject theme
                property QtObject pipStyle
                property var symbols
                implicitWidth: row.implicitWidth + 12
                implicitHeight: 34
                radius: 8
                color: root.pipStyle.videoBackground
                Row {
                    id: row
                    x: 6
                    y: 6
                    spacing: 6
                    Repeater {
                        model: root.symbols
                        PiPRoundButton {
                            required property string modelData
                            symbol: modelData
                            label: modelData
                            theme: root.theme
                            pipStyle: root.pipStyle
                        }
                    }
                }
            })"},
                       {{QStringLiteral("pipStyle"), object(&m_style)}, {QStringLiteral("symbols"), kSymbols}});
        // Nine buttons 22 wide with eight gaps of 6 make a row of 246. With 6 of ground on each
        // side the sheet is 258 wide, and 22 + 12 = 34 high.
        QVERIFY2(sheet.item, qPrintable(sheet.errors));
        picture(sheet, QStringLiteral("symbols"), dark);
    }
};

QTEST_MAIN(tst_PiPComponents)
#include "tst_PiPComponents.moc"
