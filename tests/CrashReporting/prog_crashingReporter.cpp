// A process that reports like the application: `prog_crashingReporter <folder> <dsn>
// crash` starts reporting and then dies of SIGSEGV; `... quit` starts reporting and
// returns at once; `... send` starts reporting, sends what earlier runs left and exits 0
// once nothing is queued (3 when something is).

#include "CrashReporting/CrashReporter.h"
#include "CrashReporting/ReportClient.h"
#include "Networking/Transport/NetworkHttpTransport.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>

volatile int g_afterCrash = 0;

extern "C" __attribute__((noinline)) void wendelbrookTestCrashNow()
{
    std::raise(SIGSEGV);
    // Keeps the call above from becoming a jump, so this function has a frame.
    g_afterCrash = 1;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4)
        return 2;

    CrashReporter::Delivery delivery;
    delivery.folder = arguments.at(1);
    delivery.transport = NetworkHttpTransport::make();
    delivery.timeout = std::chrono::milliseconds(3000);
    if (!CrashReporter::start(QVariant(arguments.at(2)), QStringLiteral("9.9.9+42"), QStringLiteral("beta"), delivery))
        return 2;

    // Like a second start that hands its links to the running copy: it ends at once,
    // with a send just begun.
    if (arguments.at(3) == QLatin1String("quit"))
        return 0;
    if (arguments.at(3) == QLatin1String("crash")) {
        wendelbrookTestCrashNow();
        return 4;
    }

    ReportClient *client = CrashReporter::client();
    QObject::connect(client, &ReportClient::flushed, &app,
                     [](int remaining) { QCoreApplication::exit(remaining == 0 ? 0 : 3); });
    if (!client->isFlushing())
        return 0;
    QTimer::singleShot(10'000, &app, [] { QCoreApplication::exit(5); });
    return QCoreApplication::exec();
}
