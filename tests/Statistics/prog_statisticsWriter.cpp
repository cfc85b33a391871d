// Writes sessions into a statistics database for tests that kill a writer mid-save.
//   prog_statisticsWriter <path> loop        records rows until killed; prints the number
//                                            of committed rows after each commit
//   prog_statisticsWriter <path> die <count> records <count> rows, then kills itself
//                                            before closing, leaving the companions behind

#include "Statistics/StatisticsDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QUuid>

#include <csignal>
#include <cstdio>

namespace {

SyncableSession newSession()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return {QUuid::createUuid(), 1500, now, false, now, now};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    auto database = StatisticsDatabase::open(args.at(1));
    if (args.at(2) == QLatin1String("loop")) {
        for (long committed = 1;; ++committed) {
            database->beginTransaction();
            database->insert(newSession());
            database->commit();
            std::printf("%ld\n", committed);
            std::fflush(stdout);
        }
    }
    if (args.at(2) == QLatin1String("die") && args.size() == 4) {
        const int count = args.at(3).toInt();
        for (int i = 0; i < count; ++i) {
            database->beginTransaction();
            database->insert(newSession());
            database->commit();
        }
        std::raise(SIGKILL);
    }
    return 2;
}
