// The session outbox in a process of its own, for tests that kill it at any moment.
//
// Usage: prog_outboxWorker DEFAULTS_FILE SERVER_URL RUN COUNT SEED
//
// Builds the outbox over its file beside the settings in DEFAULTS_FILE, connects to the Phoenix server
// at SERVER_URL and joins the lobby. Then, as the application does on a lobby update, it
// delivers what an earlier run left stored, and appends COUNT start events (run RUN,
// numbers 0..COUNT-1: "duration_seconds" is RUN * 1000 + number, the client id a UUID
// made from "RUN/number"), a few milliseconds apart (SEED picks the gaps), delivering as
// it goes. "ready" on stdout says the lobby join went out. Every append is reported on stdout as "appended RUN NUMBER" once enqueue()
// has returned, that is once it is stored. With COUNT 0 it only delivers, prints
// "drained" once nothing is left and exits; otherwise it stays until it is killed.

#include "Models/LobbyPresence.h"
#include "Networking/Channel/PhoenixSocket.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"
#include "Settings/UserDefaults.h"
#include "Services/SessionOutbox.h"
#include "Services/FileOutboxStorage.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QUrl>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

struct Worker {
    QUrl url;
    int run = 0;
    int count = 0;
    QRandomGenerator random;
    PhoenixSocket *socket = nullptr;
    SessionOutbox *outbox = nullptr;
    bool joined = false;
};

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

QCoro::Task<> work(Worker *worker)
{
    co_await worker->socket->connect(worker->url, QStringLiteral("worker-token"));
    co_await worker->socket->joinChannel(PhoenixSocket::kLobbyTopic);
    worker->joined = true;
    say("ready");
    worker->outbox->lobbyDidUpdate(LobbyPresence{});

    if (worker->count == 0) {
        while (!worker->outbox->pending().isEmpty()) {
            co_await worker->outbox->flush();
            if (!worker->outbox->pending().isEmpty())
                co_await sleepFor(5ms);
        }
        say("drained");
        QCoreApplication::quit();
        co_return;
    }

    for (int number = 0; number < worker->count; ++number) {
        const QString name = QStringLiteral("%1/%2").arg(worker->run).arg(number);
        worker->outbox->enqueue(SessionOutbox::Start{QUuid::createUuidV5(QUuid(), name),
                                                     QDateTime::currentDateTimeUtc(), worker->run * 1000 + number,
                                                     QStringLiteral("run %1").arg(worker->run)});
        say(QByteArrayLiteral("appended ") + QByteArray::number(worker->run) + ' ' + QByteArray::number(number));
        spawn(QStringLiteral("flush"), worker->outbox->flush());
        co_await sleepFor(std::chrono::milliseconds(worker->random.bounded(4)));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: prog_outboxWorker DEFAULTS_FILE SERVER_URL RUN COUNT SEED\n");
        return 2;
    }

    UserDefaults defaults(args.at(1));
    PhoenixSocket socket;
    Worker worker;
    worker.url = QUrl(args.at(2));
    worker.run = args.at(3).toInt();
    worker.count = args.at(4).toInt();
    worker.random.seed(args.at(5).toUInt());
    worker.socket = &socket;
    SessionOutbox outbox(
        std::make_shared<FileOutboxStorage>(FileOutboxStorage::pathBeside(args.at(1)), &defaults),
        [&worker]() -> PhoenixSocketProtocol * { return worker.joined ? worker.socket : nullptr; },
        SessionOutbox::kDefaultCapacity, SessionOutbox::kDefaultRetryDelay);
    worker.outbox = &outbox;

    spawn(QStringLiteral("worker"), work(&worker));
    return QCoreApplication::exec();
}
