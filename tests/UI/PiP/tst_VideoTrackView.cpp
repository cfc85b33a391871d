// The track view hands its output's sink to exactly one track at a time: the first track
// is attached, a replacing track object detaches the old one before the new one is
// attached, and the view going detaches what it showed. Under the software renderer its
// painted frames keep to the rounded clip around them.

#include "UI/PiP/VideoTrackRef.h"
#include "Video/VideoTrackHandle.h"

#include "support/QmlScene.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStringList>
#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <cstring>

namespace {

// Writes down every attach and detach, with the sink's identity as the view's.
class RecordingTrack final : public VideoTrackHandle {
public:
    RecordingTrack(QString name, QStringList &log) : m_name(std::move(name)), m_log(log) { }
    void attach(QVideoSink *sink) override
    {
        m_log << QStringLiteral("attach ") + m_name;
        sinks << sink;
    }
    void detach(QVideoSink *sink) override
    {
        m_log << QStringLiteral("detach ") + m_name;
        detached << sink;
    }
    QList<QVideoSink *> sinks, detached;

private:
    QString m_name;
    QStringList &m_log;
};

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

        auto scene = std::make_unique<QmlScene>(QStringLiteral("VideoTrackView.qml"),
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
        QmlScene scene(QStringLiteral("VideoTrackView.qml"),
                       {{QStringLiteral("track"), QVariant::fromValue<QObject *>(&ref)}, {QStringLiteral("mirrored"), true}});
        QVERIFY2(scene.item, qPrintable(scene.errors));
        scene.item->setSize(QSizeF(100, 50));
        for (const char *name : {"videoTrackOutput", "videoTrackPainter"}) {
            scene.item->setProperty("mirrored", true);
            QQuickItem *output = scene.find(QString::fromLatin1(name));
            QVERIFY(output);
            // Mirrored about the middle: the left edge lands on the right.
            QCOMPARE(output->mapToItem(scene.item, QPointF(0, 10)), QPointF(100, 10));
            scene.item->setProperty("mirrored", false);
            QCOMPARE(output->mapToItem(scene.item, QPointF(0, 10)), QPointF(0, 10));
            QVERIFY(!output->acceptedMouseButtons());
        }
        QVERIFY(!scene.item->isEnabled());
    }

    // Painted frames are converted on the CPU, never by Qt Multimedia's conversion (which
    // keeps an OpenGL context on the main thread for good): the RGB frames tracks send, other
    // RGB layouts, and I420, each with its left half red and its right half blue.
    void paintsFramesOfEachLayout_data()
    {
        QTest::addColumn<int>("pixelFormat");
        QTest::newRow("BGRX, as tracks send") << int(QVideoFrameFormat::Format_BGRX8888);
        QTest::newRow("RGBA") << int(QVideoFrameFormat::Format_RGBA8888);
        QTest::newRow("I420") << int(QVideoFrameFormat::Format_YUV420P);
    }

    void paintsFramesOfEachLayout()
    {
        QFETCH(int, pixelFormat);
        QmlScene scene(sixtyByForty("VideoTrackView { anchors.fill: parent }\n"), {});
        QVERIFY2(scene.item, qPrintable(scene.errors));
        QQuickItem *painter = scene.find(QStringLiteral("videoTrackPainter"));
        QVERIFY(painter && painter->isVisible());

        const QSize size(60, 40);
        QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::PixelFormat(pixelFormat)));
        QVERIFY(frame.map(QVideoFrame::WriteOnly));
        const auto left = [&](int x) { return x < size.width() / 2; };
        if (pixelFormat == QVideoFrameFormat::Format_YUV420P) {
            // Studio-range BT.601 red and blue.
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x)
                    frame.bits(0)[y * frame.bytesPerLine(0) + x] = left(x) ? 81 : 41;
            }
            for (int y = 0; y < size.height() / 2; ++y) {
                for (int x = 0; x < size.width() / 2; ++x) {
                    frame.bits(1)[y * frame.bytesPerLine(1) + x] = left(2 * x) ? 90 : 240;
                    frame.bits(2)[y * frame.bytesPerLine(2) + x] = left(2 * x) ? 240 : 110;
                }
            }
        } else {
            const bool rgba = pixelFormat == QVideoFrameFormat::Format_RGBA8888;
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x) {
                    const QColor colour = left(x) ? QColor(Qt::red) : QColor(Qt::blue);
                    const uchar bytes[4] = {uchar(rgba ? colour.red() : colour.blue()), uchar(colour.green()),
                                            uchar(rgba ? colour.blue() : colour.red()), 255};
                    std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0) + 4 * x, bytes, 4);
                }
            }
        }
        frame.unmap();
        painter->property("videoSink").value<QVideoSink *>()->setVideoFrame(frame);
        QCoreApplication::processEvents();

        const QImage shot = scene.window.grabWindow();
        const QPoint origin = scene.item->mapToScene(QPointF(0, 0)).toPoint() * shot.devicePixelRatio();
        const auto near = [&](QPoint at, QColor expected) {
            const QColor shown(shot.pixel(origin + at));
            return std::abs(shown.red() - expected.red()) <= 2 && std::abs(shown.green() - expected.green()) <= 2
                && std::abs(shown.blue() - expected.blue()) <= 2;
        };
        QVERIFY(near(QPoint(10, 20), Qt::red));
        QVERIFY(near(QPoint(50, 20), Qt::blue));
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

        QVideoFrame frame(QVideoFrameFormat(QSize(120, 80), QVideoFrameFormat::Format_BGRX8888));
        QVERIFY(frame.map(QVideoFrame::WriteOnly));
        for (int y = 0; y < frame.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(frame.bits(0) + y * frame.bytesPerLine(0));
            std::fill(line, line + frame.width(), 0xFFFF0000u);
        }
        frame.unmap();
        painter->property("videoSink").value<QVideoSink *>()->setVideoFrame(frame);
        QCoreApplication::processEvents();

        const QImage shot = scene.window.grabWindow();
        const QPoint origin = scene.item->mapToScene(QPointF(0, 0)).toPoint() * shot.devicePixelRatio();
        const auto at = [&](int x, int y) { return QColor(shot.pixel(origin + QPoint(x, y))); };
        const QColor red(Qt::red);
        QCOMPARE(at(30, 20), red);
        QCOMPARE(at(30, 0), red);
        QCOMPARE(at(0, 20), red);
        for (const QPoint corner : {QPoint(0, 0), QPoint(59, 0), QPoint(0, 39), QPoint(59, 39)})
            QVERIFY2(at(corner.x(), corner.y()) != red, qPrintable(QStringLiteral("corner %1,%2 is painted")
                                                                     .arg(corner.x())
                                                                     .arg(corner.y())));
    }
};

QTEST_MAIN(tst_VideoTrackView)
#include "tst_VideoTrackView.moc"
