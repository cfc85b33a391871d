// The track view hands its sink to exactly one track at a time: the first track is
// attached, a replacing track object detaches the old one before the new one is attached,
// and the view going detaches what it showed. The frames a track puts into that sink are
// painted, cropped to fill and kept to the rounded clip around them.

#include "UI/PiP/VideoTrackRef.h"
#include "Video/VideoFrameSink.h"
#include "Video/VideoTrackHandle.h"

#include "support/QmlScene.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <cmath>

namespace {

// Writes down every attach and detach, with the sink's identity as the view's.
class RecordingTrack final : public VideoTrackHandle {
public:
    RecordingTrack(QString name, QStringList &log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }
    void attach(VideoFrameSink *sink) override
    {
        m_log << QStringLiteral("attach ") + m_name;
        sinks << sink;
    }
    void detach(VideoFrameSink *sink) override
    {
        m_log << QStringLiteral("detach ") + m_name;
        detached << sink;
    }
    QList<VideoFrameSink *> sinks, detached;

private:
    QString m_name;
    QStringList &m_log;
};

// A track that shows what the test hands it, in the last sink attached.
class HandTrack final : public VideoTrackHandle {
public:
    void attach(VideoFrameSink *sink) override { m_sink = sink; }
    void detach(VideoFrameSink *sink) override
    {
        if (sink == m_sink)
            m_sink = nullptr;
    }
    bool show(const QImage &frame)
    {
        if (!m_sink)
            return false;
        m_sink->setFrame(frame);
        return true;
    }

private:
    VideoFrameSink *m_sink = nullptr;
};

// A frame as tracks send it (QImage::Format_RGB32), filled by `colourAt`.
template <typename ColourAt>
QImage frameOf(QSize size, ColourAt colourAt)
{
    QImage frame(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            frame.setPixel(x, y, QColor(colourAt(x, y)).rgb());
    }
    return frame;
}

// A 60 x 40 scene holding `content`.
QmlScene::Source sixtyByForty(const QByteArray &content)
{
    return {"import QtQuick\n"
            "Item {\n"
            "    property QtObject theme\n"
            "    implicitWidth: 60\n"
            "    implicitHeight: 40\n"
            + content + "}\n"};
}

} // namespace

class tst_VideoTrackView : public QObject {
    Q_OBJECT

private slots:
    // The application draws every Quick window in software (QuickRendering).
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void oneTrackAtATime()
    {
        QStringList log;
        auto first = std::make_shared<RecordingTrack>(QStringLiteral("a"), log);
        auto second = std::make_shared<RecordingTrack>(QStringLiteral("b"), log);
        VideoTrackRef firstRef(first);
        VideoTrackRef secondRef(second);

        auto scene = std::make_unique<QmlScene>(
            QStringLiteral("VideoTrackView.qml"),
            QVariantMap{{QStringLiteral("track"), QVariant::fromValue<QObject *>(&firstRef)}});
        QVERIFY2(scene->item, qPrintable(scene->errors));
        QCOMPARE(log, QStringList{"attach a"});
        QVERIFY(first->sinks.first());

        scene->item->setProperty("track", QVariant::fromValue<QObject *>(&secondRef));
        QCOMPARE(log, (QStringList{"attach a", "detach a", "attach b"}));
        QCOMPARE(first->detached, first->sinks);
        QCOMPARE(second->sinks, first->sinks);

        // The same object again changes nothing.
        scene->item->setProperty("track", QVariant::fromValue<QObject *>(&secondRef));
        QCOMPARE(log.size(), 3);

        scene->item->setProperty("track", QVariant::fromValue<QObject *>(nullptr));
        QCOMPARE(log, (QStringList{"attach a", "detach a", "attach b", "detach b"}));
        scene->item->setProperty("track", QVariant::fromValue<QObject *>(&firstRef));
        QCOMPARE(log.last(), QStringLiteral("attach a"));

        scene.reset();
        QCOMPARE(log.last(), QStringLiteral("detach a"));
        QCOMPARE(log.count(QStringLiteral("detach a")), 2);
        QCOMPARE(first->detached.last(), first->sinks.last());
    }

    void mirroredAndClickThrough()
    {
        QStringList log;
        VideoTrackRef ref(std::make_shared<RecordingTrack>(QStringLiteral("a"), log));
        QmlScene scene(
            QStringLiteral("VideoTrackView.qml"),
            {{QStringLiteral("track"), QVariant::fromValue<QObject *>(&ref)}, {QStringLiteral("mirrored"), true}});
        QVERIFY2(scene.item, qPrintable(scene.errors));
        scene.item->setSize(QSizeF(100, 50));
        QQuickItem *painter = scene.find(QStringLiteral("videoTrackPainter"));
        QVERIFY(painter);
        // Mirrored about the middle: the left edge lands on the right.
        QCOMPARE(painter->mapToItem(scene.item, QPointF(0, 10)), QPointF(100, 10));
        scene.item->setProperty("mirrored", false);
        QCOMPARE(painter->mapToItem(scene.item, QPointF(0, 10)), QPointF(0, 10));
        QVERIFY(!painter->acceptedMouseButtons());
        QVERIFY(!scene.item->isEnabled());
    }

    // The view tells its sink the size it draws at, in the screen's pixels, so that the track
    // sends no more: again when it is shown larger, none while it has no area.
    void tellsItsSinkTheSizeItDraws()
    {
        QmlScene scene(sixtyByForty("VideoTrackView { anchors.fill: parent }\n"), {});
        QVERIFY2(scene.item, qPrintable(scene.errors));
        QQuickItem *painter = scene.find(QStringLiteral("videoTrackPainter"));
        QVERIFY(painter);
        const auto *sink = painter->property("videoSink").value<VideoFrameSink *>();
        const qreal ratio = scene.window.effectiveDevicePixelRatio();
        const auto drawn = [ratio](qreal width, qreal height) {
            return QSize(int(std::ceil(width * ratio)), int(std::ceil(height * ratio)));
        };
        QCOMPARE(sink->size(), drawn(60, 40));
        scene.item->setSize(QSizeF(160.5, 120));
        QCOMPARE(sink->size(), drawn(160.5, 120));
        scene.item->setSize(QSizeF(0, 120));
        QCOMPARE(sink->size(), QSize());
    }

    // What the attached track puts into the view's sink is painted, cropped to fill the view
    // (never stretched nor letterboxed), scaled, mirrored when asked; the next frame replaces
    // the last. The view is 60 x 40; each frame is red left of `split` and blue right of it,
    // with `bands` blue rows at its top and bottom.
    void paintsTheFramesOfItsTrack_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("split");
        QTest::addColumn<int>("bands");
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<QList<QPoint>>("red");
        QTest::addColumn<QList<QPoint>>("blue");
        QTest::newRow("as large as the view")
            << QSize(60, 40) << 30 << 0 << false << QList<QPoint>{{10, 20}} << QList<QPoint>{{50, 20}};
        QTest::newRow("mirrored") << QSize(60, 40) << 30 << 0 << true << QList<QPoint>{{50, 20}}
                                  << QList<QPoint>{{10, 20}};
        // Taller than the view: the bands are cut off, top and bottom rows show the middle.
        QTest::newRow("cropped, not stretched")
            << QSize(60, 60) << 60 << 10 << false << QList<QPoint>{{30, 0}, {30, 39}, {5, 20}} << QList<QPoint>{};
        // Twice the view: halved, so the frame's x 20 shows at 10.
        QTest::newRow("scaled down") << QSize(120, 80) << 30 << 0 << false << QList<QPoint>{{10, 20}}
                                     << QList<QPoint>{{20, 20}, {50, 20}};
    }

    void paintsTheFramesOfItsTrack()
    {
        QFETCH(QSize, size);
        QFETCH(int, split);
        QFETCH(int, bands);
        QFETCH(bool, mirrored);
        QFETCH(QList<QPoint>, red);
        QFETCH(QList<QPoint>, blue);
        auto track = std::make_shared<HandTrack>();
        VideoTrackRef ref(track);
        QmlScene scene(
            sixtyByForty("property QtObject track\n"
                         "property bool mirrored\n"
                         "VideoTrackView { anchors.fill: parent; track: parent.track; mirrored: parent.mirrored }\n"),
            {{QStringLiteral("track"), QVariant::fromValue<QObject *>(&ref)}, {QStringLiteral("mirrored"), mirrored}});
        QVERIFY2(scene.item, qPrintable(scene.errors));
        const auto shownAt = [&](QPoint at) {
            const QImage shot = scene.window.grabWindow();
            const QPoint origin = scene.item->mapToScene(QPointF(0, 0)).toPoint() * shot.devicePixelRatio();
            return QColor(shot.pixel(origin + at));
        };

        QVERIFY(track->show(frameOf(size, [&](int x, int y) {
            return x < split && y >= bands && y < size.height() - bands ? Qt::red : Qt::blue;
        })));
        for (const QPoint at : red)
            QVERIFY2(shownAt(at) == QColor(Qt::red),
                     qPrintable(QStringLiteral("not red at %1,%2").arg(at.x()).arg(at.y())));
        for (const QPoint at : blue)
            QVERIFY2(shownAt(at) == QColor(Qt::blue),
                     qPrintable(QStringLiteral("not blue at %1,%2").arg(at.x()).arg(at.y())));

        QVERIFY(track->show(frameOf(size, [](int, int) { return Qt::green; })));
        QCOMPARE(shownAt(QPoint(30, 20)), QColor(Qt::green));
    }

    // A new frame repaints the window, and only that: with the pointer resting over it, Qt
    // Quick sends a hover through the whole scene after every frame that left an item dirty.
    void framesRepaintWithoutHoverPerFrame()
    {
        auto track = std::make_shared<HandTrack>();
        VideoTrackRef ref(track);
        QmlScene scene(sixtyByForty("property QtObject track\n"
                                    "property int hovers\n"
                                    "HoverHandler { onPointChanged: parent.hovers++ }\n"
                                    "VideoTrackView { anchors.fill: parent; track: parent.track }\n"),
                       {{QStringLiteral("track"), QVariant::fromValue<QObject *>(&ref)}});
        QVERIFY2(scene.item, qPrintable(scene.errors));
        int renders = 0;
        QObject::connect(&scene.window, &QQuickWindow::afterRendering, &scene.window, [&] { ++renders; });
        const auto showAndWait = [&](QColor colour) {
            const int before = renders;
            QVERIFY(track->show(frameOf(QSize(60, 40), [&](int, int) { return colour; })));
            QTRY_VERIFY_WITH_TIMEOUT(renders > before, 10000);
        };
        showAndWait(Qt::red);
        QTest::mouseMove(&scene.window, scene.item->mapToScene(QPointF(30, 20)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(scene.item->property("hovers").toInt() > 0, 10000);
        showAndWait(Qt::blue);
        const int hovers = scene.item->property("hovers").toInt();

        for (const QColor colour : {Qt::green, Qt::red, Qt::blue, Qt::green})
            showAndWait(colour);
        QCOMPARE(scene.item->property("hovers").toInt(), hovers);
        const QImage shot = scene.window.grabWindow();
        QCOMPARE(QColor(shot.pixel(scene.item->mapToScene(QPointF(30, 20)).toPoint() * shot.devicePixelRatio())),
                 QColor(Qt::green));
    }

    // No mask runs in software: the painted picture itself stays inside the clip's rounded
    // outline, corners left clear, straight edges and middle filled.
    void paintedFramesKeepToTheRoundedClip()
    {
        QmlScene scene(sixtyByForty("RoundedClip {\n"
                                    "    anchors.fill: parent\n"
                                    "    radius: 12\n"
                                    "    VideoTrackView { anchors.fill: parent; mirrored: true }\n"
                                    "}\n"),
                       {});
        QVERIFY2(scene.item, qPrintable(scene.errors));
        QQuickItem *painter = scene.find(QStringLiteral("videoTrackPainter"));
        QVERIFY(painter && painter->isVisible());

        painter->property("videoSink").value<VideoFrameSink *>()->setFrame(frameOf(QSize(120, 80), [](int, int) {
            return Qt::red;
        }));

        const QImage shot = scene.window.grabWindow();
        const QPoint origin = scene.item->mapToScene(QPointF(0, 0)).toPoint() * shot.devicePixelRatio();
        const auto at = [&](int x, int y) { return QColor(shot.pixel(origin + QPoint(x, y))); };
        const QColor red(Qt::red);
        QCOMPARE(at(30, 20), red);
        QCOMPARE(at(30, 0), red);
        QCOMPARE(at(0, 20), red);
        for (const QPoint corner : {QPoint(0, 0), QPoint(59, 0), QPoint(0, 39), QPoint(59, 39)})
            QVERIFY2(at(corner.x(), corner.y()) != red,
                     qPrintable(QStringLiteral("corner %1,%2 is painted").arg(corner.x()).arg(corner.y())));
        QCOMPARE(at(4, 4), red);

        // A rounder clip keeps the next frames to its new outline.
        QQuickItem *clip = painter->parentItem()->parentItem();
        QVERIFY(clip->property("clipsRound").toBool());
        clip->setProperty("radius", 20);
        for (const QColor colour : {Qt::green, Qt::red}) {
            painter->property("videoSink").value<VideoFrameSink *>()->setFrame(frameOf(QSize(120, 80), [&](int, int) {
                return colour;
            }));
            scene.settle();
        }
        const QImage rounder = scene.window.grabWindow();
        QVERIFY(QColor(rounder.pixel(origin + QPoint(4, 4))) != red);
        QCOMPARE(QColor(rounder.pixel(origin + QPoint(30, 20))), red);
    }

    // However it is drawn (copied with its corners blended, mirrored from a copy, or scaled),
    // the picture is what one antialiased fill of the rounded outline with the frame would
    // paint: the same pixels, from the same side, within what antialiasing rounds. The
    // frame's pixels all differ, so that a picture moved by a pixel or turned shows. A view
    // `margin` narrower than its clip on the left meets the outline's corners there cut.
    void drawsWhatOneRoundedFillWould_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QSize>("frameSize");
        QTest::addColumn<qreal>("margin");
        QTest::addColumn<bool>("mirrored");
        struct Shape {
            const char *name;
            QSizeF size;
            qreal radius;
            QPointF at;
            QSize frameSize;
            qreal margin = 0;
        };
        for (const Shape &shape :
             {Shape{"tile", {160, 120}, 10, {0, 0}, {160, 120}}, Shape{"inset", {64, 48}, 7, {3, 5}, {64, 48}},
              Shape{"face", {48, 48}, 24, {1, 2}, {48, 48}}, Shape{"own face", {34, 34}, 17, {0, 0}, {34, 34}},
              Shape{"cropped", {60, 40}, 12, {0, 0}, {60, 50}},
              Shape{"narrower than its clip", {60, 40}, 12, {0, 0}, {54, 40}, 6},
              Shape{"scaled", {60, 40}, 12, {0, 0}, {120, 80}}}) {
            for (const bool mirrored : {false, true}) {
                QTest::addRow("%s%s", shape.name, mirrored ? ", mirrored" : "")
                    << shape.size << shape.radius << shape.at << shape.frameSize << shape.margin << mirrored;
            }
        }
    }

    void drawsWhatOneRoundedFillWould()
    {
        QFETCH(QSizeF, size);
        QFETCH(qreal, radius);
        QFETCH(QPointF, at);
        QFETCH(QSize, frameSize);
        QFETCH(qreal, margin);
        QFETCH(bool, mirrored);
        QmlScene scene(QmlScene::Source{"import QtQuick\n"
                                        "Item {\n"
                                        "    property QtObject theme\n"
                                        "    property size area\n"
                                        "    property point at\n"
                                        "    property real radius\n"
                                        "    property real margin\n"
                                        "    property bool mirrored\n"
                                        "    implicitWidth: at.x + area.width + 4\n"
                                        "    implicitHeight: at.y + area.height + 4\n"
                                        "    RoundedClip {\n"
                                        "        x: parent.at.x; y: parent.at.y\n"
                                        "        width: parent.area.width; height: parent.area.height\n"
                                        "        radius: parent.radius\n"
                                        "        VideoTrackView {\n"
                                        "            anchors.fill: parent; anchors.leftMargin: parent.parent.margin\n"
                                        "            mirrored: parent.parent.mirrored\n"
                                        "        }\n"
                                        "    }\n"
                                        "}\n"},
                       {{QStringLiteral("area"), size},
                        {QStringLiteral("at"), at},
                        {QStringLiteral("radius"), radius},
                        {QStringLiteral("margin"), margin},
                        {QStringLiteral("mirrored"), mirrored}});
        QVERIFY2(scene.item, qPrintable(scene.errors));
        QQuickItem *painter = scene.find(QStringLiteral("videoTrackPainter"));
        QVERIFY(painter);
        const QImage ground = scene.window.grabWindow().convertToFormat(QImage::Format_RGB32);
        // The next frame's corners are the next frame's too.
        for (const int seed : {1, 2}) {
            const QImage frame = frameOf(frameSize, [seed](int x, int y) {
                return QColor((x * 53 * seed + y * 29) & 255, (x * 17 ^ y * 71 * seed) & 255,
                              (x * 7 + y * 13 + seed) * 5 & 255);
            });
            // As frames come from the video program's channel: read in place, where the message
            // put them, off a pixel's alignment.
            QByteArray bytes(1 + frame.sizeInBytes(), '\0');
            std::memcpy(bytes.data() + 1, frame.constBits(), std::size_t(frame.sizeInBytes()));
            const QImage inPlace(reinterpret_cast<const uchar *>(bytes.constData()) + 1, frame.width(), frame.height(),
                                 frame.bytesPerLine(), frame.format());
            painter->property("videoSink").value<VideoFrameSink *>()->setFrame(inPlace);
            const QImage shot = scene.window.grabWindow().convertToFormat(QImage::Format_RGB32);
            painter->property("videoSink").value<VideoFrameSink *>()->setFrame(frame);
            QImage expected = ground.copy();
            QCOMPARE(shot.size(), expected.size());

            // Cropped to fill, centred, as the view shows a frame.
            const QSizeF view(size.width() - margin, size.height());
            const qreal scale = std::max(view.width() / frameSize.width(), view.height() / frameSize.height());
            const QPointF crop((frameSize.width() * scale - view.width()) / 2,
                               (frameSize.height() * scale - view.height()) / 2);
            QBrush brush(frame);
            brush.setTransform(QTransform::fromScale(scale, scale) * QTransform::fromTranslate(-crop.x(), -crop.y()));
            QPainter fill(&expected);
            fill.scale(expected.devicePixelRatio(), expected.devicePixelRatio());
            fill.setRenderHint(QPainter::Antialiasing);
            fill.setRenderHint(QPainter::SmoothPixmapTransform, scale != 1);
            fill.translate(scene.item->mapToScene(at + QPointF(margin, 0)));
            QPainterPath outline;
            outline.addRoundedRect(QRectF(QPointF(-margin, 0), size), radius, radius);
            QPainterPath shown;
            shown.addRect(QRectF(QPointF(0, 0), view));
            shown = outline.intersected(shown);
            // The picture turns about the view's middle; the outline stays where the clip is.
            if (mirrored) {
                const QTransform turn(-1, 0, 0, 1, view.width(), 0);
                fill.setTransform(turn, true);
                shown = turn.map(shown);
            }
            fill.fillPath(shown, brush);
            fill.end();

            // Antialiased edges and scaled pixels may round apart by a little; nothing else may.
            const int allowed = scale != 1 ? 24 : 6;
            int worst = 0;
            QPoint worstAt;
            for (int y = 0; y < shot.height(); ++y) {
                for (int x = 0; x < shot.width(); ++x) {
                    const QRgb one = shot.pixel(x, y);
                    const QRgb other = expected.pixel(x, y);
                    const int apart =
                        std::max({std::abs(qRed(one) - qRed(other)), std::abs(qGreen(one) - qGreen(other)),
                                  std::abs(qBlue(one) - qBlue(other))});
                    if (apart > worst) {
                        worst = apart;
                        worstAt = QPoint(x, y);
                    }
                }
            }
            QVERIFY2(worst <= allowed,
                     qPrintable(QStringLiteral("%1 apart at %2,%3 (drawn %4, a fill %5)")
                                    .arg(worst)
                                    .arg(worstAt.x())
                                    .arg(worstAt.y())
                                    .arg(QColor(shot.pixel(worstAt)).name(), QColor(expected.pixel(worstAt)).name())));
        }
    }
};

QTEST_MAIN(tst_VideoTrackView)
#include "tst_VideoTrackView.moc"
