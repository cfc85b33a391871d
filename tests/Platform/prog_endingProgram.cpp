// A program as the application's programs end (ChildProgramEnd), for tests of that alone.
// Usage: prog_endingProgram [--hang]
// Prints "watching" on a line of its own once it watches, and ends on each end that begins
// (logged on standard error), or with --hang never finishes it. Once its end is over it says
// which parent-death signal it still asks for.
#include "Platform/ChildProgramEnd.h"

#include <QCoreApplication>

#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (!ChildProgramEnd::watch("The stand-in did not end in time\n"))
        return 1;
    QCoreApplication app(argc, argv);
    const bool hang = app.arguments().contains(QStringLiteral("--hang"));
    ChildProgramEnd::onEnd(&app, "stand-in", [hang] {
        while (hang)
            ::pause();
        QCoreApplication::quit();
    });
    std::printf("watching\n");
    std::fflush(stdout);
    const int status = QCoreApplication::exec();
    ChildProgramEnd::over();
    int deathSignal = -1;
    ::prctl(PR_GET_PDEATHSIG, &deathSignal);
    std::fprintf(stderr, "parent-death signal after the end: %d\n", deathSignal);
    return status;
}
