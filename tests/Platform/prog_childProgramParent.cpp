// The application as its programs see it, for tests of how those programs end with it.
// Usage: prog_childProgramParent video|web PROGRAM
// Starts PROGRAM (the video program or the web window's) as the application does, through the
// application's own end of it, prints "ready PID" on a line of its own once the program has
// answered (the video program a call, the web window's program a show: its window is open),
// and runs until it is killed, or until SIGTERM ends it through the application's own
// termination handling. The programs' standard error is this program's.
#include "Platform/PipeChannel.h"
#include "Platform/TerminationSignals.h"
#include "UI/WebShell/Protocol/WebShellProcessProtocol.h"
#include "UI/WebShell/WebShellProcess.h"
#include "Video/Process/Host/VideoProcessProtocol.h"
#include "Video/Process/VideoProcessClient.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// A sanitized program on a busy two-core machine starts slowly.
constexpr auto kStartWait = 60s;

// Prints "ready PID" once the program says what `answered` waits for.
void readyOnce(QProcess *process, std::function<bool(const QByteArray &body)> answered)
{
    auto *channel = process->findChild<PipeChannel *>();
    if (!channel)
        return;
    QObject::connect(channel, &PipeChannel::received, channel,
                     [process, answered, said = std::make_shared<bool>(false)](const QByteArray &body) {
                         if (*said || !answered(body))
                             return;
                         *said = true;
                         std::printf("ready %lld\n", process->processId());
                         std::fflush(stdout);
                     });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2)
        return 64;
    TerminationSignals::install(&app);

    std::optional<WebShellProcess> window;
    if (args.at(0) == QLatin1String("video")) {
        VideoProcessClient::Options options;
        options.program = args.at(1);
        options.helloWait = kStartWait;
        options.answerWait = kStartWait;
        // Kept, as a camera or a link keeps it, until the test ends this process.
        options.linger = 24h;
        // As the application's video session holds its engine: made once and never destroyed,
        // so a quit leaves the program to end with the process.
        static const auto *client =
            new std::shared_ptr<VideoProcessClient>(std::make_shared<VideoProcessClient>(options));
        const Completion<QCborMap> answer = (*client)->call(VideoProcessProtocol::kPing, {});
        Q_UNUSED(answer);
        readyOnce((*client)->process(), [](const QByteArray &body) {
            const std::optional<QCborMap> message = VideoProcessProtocol::decode(body);
            return message && VideoProcessProtocol::kind(*message) == QLatin1String(VideoProcessProtocol::kReply);
        });
    } else if (args.at(0) == QLatin1String("web")) {
        WebShellProcess::Options options;
        options.program = args.at(1);
        options.helloWait = kStartWait;
        options.answerWait = kStartWait;
        // Signed in: the window stays open on the hand-off the absent service fails.
        options.token = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("bearer-7"); };
        // As the application holds the window: destroyed before the application object.
        window.emplace(std::move(options));
        window->show();
        readyOnce(window->process(), [](const QByteArray &body) {
            const std::optional<QJsonObject> message = WebShellProcessProtocol::decode(body);
            return message && WebShellProcessProtocol::kind(*message) == QLatin1String(WebShellProcessProtocol::kShown);
        });
    } else {
        return 64;
    }
    return QCoreApplication::exec();
}
