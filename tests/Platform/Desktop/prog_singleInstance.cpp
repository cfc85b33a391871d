// A start of the application in miniature, for tests that need several processes.
// Usage: prog_singleInstance SOCKET_PATH WAIT_MS [LINK...]
// Prints the outcome ("running", "handed over", "unanswered", "refused") on a line of its
// own, the outcome's message on standard error. The running copy then prints "link TEXT"
// or "reopen" for each request and runs until SIGTERM ends it in order.
#include "Platform/Desktop/SingleInstance.h"
#include "Platform/TerminationSignals.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 64;
    SingleInstance instance(args.takeFirst());
    instance.setHandOverWait(std::chrono::milliseconds(args.takeFirst().toLongLong()));
    const SingleInstance::Claim claim = instance.claim(args);
    if (!claim.message.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(claim.message));
    auto say = [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    switch (claim.outcome) {
    case SingleInstance::Outcome::HandedOver:
        say(QStringLiteral("handed over"));
        return 0;
    case SingleInstance::Outcome::Unanswered:
        say(QStringLiteral("unanswered"));
        return 1;
    case SingleInstance::Outcome::Refused:
        say(QStringLiteral("refused"));
        return 2;
    case SingleInstance::Outcome::Running:
        break;
    }
    QObject::connect(&instance, &SingleInstance::linkReceived, [&](const QString &text) { say("link " + text); });
    QObject::connect(&instance, &SingleInstance::reopenRequested, [&] { say(QStringLiteral("reopen")); });
    TerminationSignals::install(&app);
    // Started, as the application is once its launch is over: a signal only asks for the end.
    TerminationSignals::startFinished();
    say(QStringLiteral("running"));
    return QCoreApplication::exec();
}
