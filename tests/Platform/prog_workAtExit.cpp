// Work still under way when the application object goes: a result settled on the last turn,
// a joiner of a task that ends then, and an HTTP exchange whose answer never comes. Each
// waiting coroutine prints how it ended, on a line of its own; "gone" follows once the
// application object is destroyed. A coroutine that never ends prints nothing.
#include "Networking/Transport/NetworkHttpTransport.h"
#include "Platform/AppError.h"
#include "Platform/Completion.h"
#include "Platform/JoinableTask.h"
#include "Platform/Spawn.h"

#include <QCoreApplication>
#include <QTcpServer>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.domain();
    } catch (...) {
        return QStringLiteral("other");
    }
}

QCoro::Task<> awaitResult(Completion<int> result)
{
    const int value = co_await result.wait();
    say(QStringLiteral("result %1").arg(value));
}

QCoro::Task<> joinTask(JoinableTask<int> task)
{
    const int value = co_await task.join();
    say(QStringLiteral("joined %1").arg(value));
}

QCoro::Task<> exchange(HttpTransport transport, QUrl url)
{
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    try {
        const HttpResponse response = co_await transport(request);
        say(QStringLiteral("answered %1").arg(response.statusCode.value_or(0)));
    } catch (...) {
        say(QStringLiteral("exchange ended: ") + describe(std::current_exception()));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    {
        QCoreApplication app(argc, argv);
        // Takes the connection and the request, and never answers.
        QTcpServer silent;
        if (!silent.listen(QHostAddress::LocalHost))
            return 1;
        const HttpTransport transport = NetworkHttpTransport::make();
        spawn(QStringLiteral("exchange"),
              exchange(transport, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()))));
        // The request is out once the server has taken the connection.
        while (!silent.hasPendingConnections())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

        Completion<int> result;
        spawn(QStringLiteral("result"), awaitResult(result));
        Completion<int> inner;
        const JoinableTask<int> task(inner.wait());
        spawn(QStringLiteral("join"), joinTask(task));
        // Both settled with no turn of the event loop left to resume their waiters.
        result.complete(1);
        inner.complete(2);
    }
    say(QStringLiteral("gone"));
    return 0;
}
