// What drawing a call's pictures costs the software scene graph: a peer's 160 x 120 tile
// (PiPTileView, its tags hidden), with the user's own picture, mirrored, in a 64 x 48 inset over it, as the panel
// shows them in a call with one link. Each round hands one of the two views a new frame (the
// peer's and the own camera's in turn, as they come in a call) and draws the whole window.
// Frames are the size their view draws them at, as tracks send them. Run it under
// `perf record -g` to see the share of the frames' node in what the window's drawing costs.

#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Theme/QuickRendering.h"
#include "Video/VideoFrameSink.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

const QByteArray kCall = R"(
import QtQuick
import Wendelbrook.Models
Item {
    width: 168
    height: 128
    Rectangle { anchors.fill: parent; color: "#202020" }
    Item {
        x: 4
        y: 4
        width: 160
        height: 120
        PiPTileView { objectName: "peer"; anchors.fill: parent }
        Item {
            x: 90
            y: 66
            width: 64
            height: 48
            RoundedClip {
                anchors.fill: parent
                radius: 7
                VideoTrackView { objectName: "own"; anchors.fill: parent; mirrored: true }
            }
            Rectangle { anchors.fill: parent; radius: 7; color: "transparent"; border.width: 1; border.color: "white" }
        }
    }
}
)";

// A few different frames of one size, so that each one handed over is new to the view.
std::vector<QImage> framesOf(QSize size)
{
    std::vector<QImage> frames;
    for (int index = 0; index < 8; ++index) {
        QImage frame(size, QImage::Format_RGB32);
        QPainter painter(&frame);
        painter.fillRect(frame.rect(), QColor::fromHsv(index * 40, 200, 200));
        painter.fillRect(QRect(index * 4, 0, size.width() / 3, size.height()), Qt::white);
        frames.push_back(frame);
    }
    return frames;
}

VideoFrameSink *sinkOf(QQuickItem *root, const char *name)
{
    auto *view = root->findChild<QQuickItem *>(QLatin1String(name));
    auto *painter = view ? view->findChild<QQuickItem *>(QStringLiteral("videoTrackPainter")) : nullptr;
    return painter ? painter->property("videoSink").value<VideoFrameSink *>() : nullptr;
}

void BM_CallTileWithInset(benchmark::State &state)
{
    QmlTypes::registerAll();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kCall, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/BenchScene.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto *root = qobject_cast<QQuickItem *>(object.get());
    if (!root) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    QQuickWindow window;
    window.resize(168, 128);
    root->setParentItem(window.contentItem());
    window.show();
    const QDeadlineTimer exposed(10000);
    while (!window.isExposed() && !exposed.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!window.isExposed()) {
        state.SkipWithError("the window was never shown");
        return;
    }
    VideoFrameSink *peer = sinkOf(root, "peer");
    VideoFrameSink *own = sinkOf(root, "own");
    if (!peer || !own) {
        state.SkipWithError("no sinks");
        return;
    }
    const std::vector<QImage> peerFrames = framesOf(QSize(160, 120));
    const std::vector<QImage> ownFrames = framesOf(QSize(64, 48));
    peer->setFrame(peerFrames.front());
    own->setFrame(ownFrames.front());
    window.grabWindow();
    size_t round = 0;
    for (auto _ : state) {
        if (round % 2 == 0)
            peer->setFrame(peerFrames[(round / 2) % peerFrames.size()]);
        else
            own->setFrame(ownFrames[(round / 2) % ownFrames.size()]);
        ++round;
        benchmark::DoNotOptimize(window.grabWindow());
    }
}
BENCHMARK(BM_CallTileWithInset)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Drawn as the application draws its windows.
    QuickRendering::configure();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
