// A start that a termination signal reaches, with the application's handling installed:
//   prog_terminationDuringStart held <fifo>   says "installed", then opens <fifo>, which no
//                                             writer ever opens: the start never gives the
//                                             event loop a turn
//   prog_terminationDuringStart turning       says "installed" and runs the event loop; says
//                                             "ended in order" once the loop has returned
//   prog_terminationDuringStart flooded       as turning, but first sends itself SIGTERM a
//                                             thousand times, before the loop has read any
#include "Platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>

#include <fcntl.h>

namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        const QStringList arguments = app.arguments();
        if (arguments.size() < 2)
            return 2;
        TerminationSignals::install(&app);
        say("installed");
        if (arguments.at(1) == QLatin1String("held") && arguments.size() == 3) {
            const int fd = ::open(QFile::encodeName(arguments.at(2)).constData(), O_RDONLY | O_CLOEXEC);
            say(fd < 0 ? "open failed" : "opened");
            return 2;
        }
        if (arguments.at(1) == QLatin1String("flooded")) {
            for (int sent = 0; sent < 1000; ++sent)
                std::raise(SIGTERM);
            say("flooded");
        }
        status = QCoreApplication::exec();
    }
    say("ended in order");
    return status;
}
