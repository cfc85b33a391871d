// Two real links over loopback in one process, on a live test picture scaled as a camera
// would be (320x240 at 15 frames a second):
//
//   send_and_receive: one link sending and one receiving for a few seconds; the counter
//   cpu_ms_per_s is the whole process's CPU time (capture, scaling, VP8 encoding, RTP,
//   DTLS-SRTP, decoding, the frame copy to the view) per second of wall time.
//   camera_on_to_first_frame: the camera is started on a link that is already connected;
//   the time until the first frame shows in the peer's view.
//   camera_on_to_first_frame_with_setup: the camera is started, then offer, answer and
//   candidates are exchanged as the video session does; the time until the first frame
//   shows in the peer's view.
//
// Wall-clock figures (manual time). Run with --benchmark_repetitions=N for spread.

#include "Video/VideoFrameSink.h"
#include "Video/WebRTC/WebRTCVideoEngine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>

namespace {

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

template <typename Predicate>
bool pumpUntil(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const QDeadlineTimer deadline(timeout);
    // Sleeps between events rather than spinning, so the CPU figure is the media's own.
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

template <typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    bool failed = false;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            T result = co_await std::move(task);
            value = std::move(result);
        } catch (...) {
            failed = true;
        }
    };
    auto running = runner();
    pumpUntil([&] { return value.has_value() || failed; });
    if (!value)
        throw std::runtime_error("step failed");
    return *value;
}

void await(QCoro::Task<> task)
{
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
        }
        done = true;
    };
    auto running = runner();
    pumpUntil([&] { return done; });
}

struct End {
    WebRTCVideoEngine engine;
    std::shared_ptr<VideoPeerLink> link;
    End *peer = nullptr;
    std::vector<VideoCandidate> heldBack;
    std::shared_ptr<VideoTrackHandle> remote;
    VideoFrameSink view;
    int frames = 0;

    End()
        : engine([] {
            WebRTCVideoEngine::Options options;
            options.source = [] {
                return std::optional(CaptureSource::described(QStringLiteral("videotestsrc is-live=true")));
            };
            options.links.loopbackOnly = true;
            return options;
        }())
    {
        QObject::connect(&view, &VideoFrameSink::frameChanged, &view, [this] { ++frames; });
        link = engine.makeLink({},
                               VideoLinkEvents{
                                   [this](const VideoCandidate &candidate) { peer->receive(candidate); },
                                   [this](std::shared_ptr<VideoTrackHandle> track) {
                                       remote = std::move(track);
                                       remote->attach(&view);
                                   },
                                   [] {},
                                   [](bool) {},
                               });
    }
    ~End() { link->close(); }

    void receive(const VideoCandidate &candidate)
    {
        if (link->hasRemoteDescription())
            link->add(candidate);
        else
            heldBack.push_back(candidate);
    }
    void addHeldBack()
    {
        for (const VideoCandidate &candidate : std::exchange(heldBack, {}))
            link->add(candidate);
    }
};

// The sender offers and sends; the receiver answers and sends nothing.
void negotiate(End &sender, End &receiver)
{
    sender.peer = &receiver;
    receiver.peer = &sender;
    sender.link->addVideoTransceiver();
    sender.link->sendCamera(true);
    const VideoDescription offer = await(sender.link->createOffer());
    await(receiver.link->setRemote(offer));
    receiver.addHeldBack();
    receiver.link->adoptVideoTransceiver();
    const VideoDescription answer = await(receiver.link->createAnswer());
    await(sender.link->setRemote(answer));
    sender.addHeldBack();
}

void send_and_receive(benchmark::State &state)
{
    for (auto _ : state) {
        End sender;
        End receiver;
        await(sender.engine.startCamera());
        negotiate(sender, receiver);
        if (!pumpUntil([&] { return receiver.frames >= 5; })) {
            state.SkipWithError("no frames arrived");
            return;
        }
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        const int framesStart = receiver.frames;
        pumpUntil([] { return false; }, std::chrono::milliseconds(state.range(0)));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        state.SetIterationTime(wall);
        state.counters["cpu_ms_per_s"] = (processCpuSeconds() - cpuStart) * 1000.0 / wall;
        state.counters["frames_per_s"] = (receiver.frames - framesStart) / wall;
    }
}

void camera_on_to_first_frame(benchmark::State &state)
{
    for (auto _ : state) {
        End sender;
        End receiver;
        negotiate(sender, receiver);
        // Let the connection settle before the camera goes on.
        pumpUntil([] { return false; }, std::chrono::milliseconds(1500));
        const auto start = std::chrono::steady_clock::now();
        await(sender.engine.startCamera());
        if (!pumpUntil([&] { return receiver.frames >= 1; })) {
            state.SkipWithError("no frame arrived");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void camera_on_to_first_frame_with_setup(benchmark::State &state)
{
    for (auto _ : state) {
        End sender;
        End receiver;
        const auto start = std::chrono::steady_clock::now();
        await(sender.engine.startCamera());
        negotiate(sender, receiver);
        if (!pumpUntil([&] { return receiver.frames >= 1; })) {
            state.SkipWithError("no frame arrived");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

BENCHMARK(send_and_receive)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(camera_on_to_first_frame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(camera_on_to_first_frame_with_setup)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
