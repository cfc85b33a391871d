// What offers the video session cannot take cost it, as a flood of them on the lobby brings
// them: each is read from its wire value, turned away and, within the limits, answered
// "bye" over a socket that answers every push at once. One iteration is a batch of offers
// (the argument) handled and settled on the main thread; items_per_second counts offers,
// byes the answers that went out for one batch.
//
//   strangers: every offer from an id of its own, none of them in the session;
//   one_stranger: every offer from the same id outside the session.

#include "Networking/Channel/PhoenixSocketProtocol.h"
#include "Settings/UserDefaults.h"
#include "Video/Session/VideoSession.h"
#include "Video/VideoDescription.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Every push answered at once.
class InstantSocket final : public PhoenixSocketProtocol {
public:
    std::int64_t pushes = 0;

    QCoro::Task<AnyCodable::Object> push(QString, AnyCodable::Object, std::optional<QUuid>) override
    {
        ++pushes;
        co_return AnyCodable::Object{};
    }
    QCoro::Task<> setAway(bool) override { co_return; }
};

// A camera that starts at once; no links.
class ReadyCamera final : public VideoEngine {
public:
    std::shared_ptr<VideoTrackHandle> cameraTrack() override { return nullptr; }
    QCoro::Task<bool> requestAccess() override { co_return true; }
    QCoro::Task<> startCamera() override { co_return; }
    void stopCamera() override { }
    std::shared_ptr<VideoPeerLink> makeLink(std::vector<VideoIceServer>, VideoLinkEvents) override { return nullptr; }
};

void settle(VideoSession &session)
{
    const JoinableTask<> settled = JoinableTask<>::start([&session] { return session.settled(); });
    while (!settled.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The user "1" in a session with "2", the camera on.
struct Scene {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    InstantSocket socket;
    VideoSession session{defaults, [] { return std::make_shared<ReadyCamera>(); }};

    Scene()
    {
        session.socketProvider = [this]() -> PhoenixSocketProtocol * { return &socket; };
        LobbyPresence lobby;
        lobby.currentUserId = QStringLiteral("1");
        QList<User> users;
        for (const char *id : {"1", "2"}) {
            User user;
            user.id = QString::fromLatin1(id);
            user.name = user.id;
            user.presence.isOnline = true;
            user.presence.pomoId = QStringLiteral("pomo-1");
            users << user;
        }
        lobby.users = UserList(users);
        session.lobbyDidUpdate(lobby);
        session.videoChannelDidJoin(VideoConfig{});
        session.turnCameraOn();
        settle(session);
    }
};

void flood(benchmark::State &state, bool distinct)
{
    Scene scene;
    const AnyCodable::Object offer = VideoDescription{VideoDescription::Kind::Offer, QStringLiteral("v=0")}.payload();
    const std::int64_t before = scene.socket.pushes;
    std::int64_t sender = 0;
    for (auto _ : state) {
        for (std::int64_t index = 0; index < state.range(0); ++index) {
            const QString from = distinct ? QStringLiteral("s") + QString::number(sender++) : QStringLiteral("s");
            scene.session.videoSignalDidArrive(VideoIncomingSignal{from, VideoSignalKind::Offer, offer});
        }
        settle(scene.session);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["byes"] =
        benchmark::Counter(double(scene.socket.pushes - before), benchmark::Counter::kAvgIterations);
}

void strangers(benchmark::State &state)
{
    flood(state, true);
}

void one_stranger(benchmark::State &state)
{
    flood(state, false);
}

BENCHMARK(strangers)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(one_stranger)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
