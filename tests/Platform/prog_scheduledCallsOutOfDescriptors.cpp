// Scheduled calls made while the process has no descriptor left, and more once descriptors
// are free again while the first still wait. Prints, a line each: how many timer descriptors
// the process held while out of descriptors and after, how many times a timer fell back to
// the monotonic clock, and the order the calls ran in ("in order" or the order seen).
#include "Logging/Logger.h"
#include "Platform/Scheduling.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

using namespace std::chrono_literals;

namespace {

int timerDescriptors()
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        count += QFile::symLinkTarget(fds.filePath(name)).contains(QLatin1String("timerfd")) ? 1 : 0;
    return count;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int fallbacks = 0;
    Logger::shared().systemSink = [&](Logger::LogLevel, const QString &, const QString &text) {
        if (text.startsWith(QLatin1String("Continuous timer unavailable")))
            ++fallbacks;
    };

    // Each call records its deadline, in milliseconds from now; they must run in that order.
    std::vector<int> ran;
    const auto schedule = Scheduling::continuous();
    auto scheduleAt = [&](int ms) { (void)schedule(std::chrono::milliseconds(ms), [&ran, ms] { ran.push_back(ms); }); };

    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
    setrlimit(RLIMIT_NOFILE, &low);
    std::vector<int> filler;
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
        filler.push_back(fd);

    // Deadlines in a scrambled order, 40 ms apart while out of descriptors and 20 ms later
    // each after: the two interleave, far enough apart that a pause between the two
    // rounds does not change their order.
    for (int i = 0; i < 40; ++i)
        scheduleAt(300 + 40 * ((i * 7) % 40));
    for (int fd : filler)
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    const int whileOut = timerDescriptors();
    for (int i = 0; i < 40; ++i)
        scheduleAt(320 + 40 * ((i * 11) % 40));
    const int after = timerDescriptors();

    const bool allRan = QTest::qWaitFor([&] { return ran.size() == 80; }, 30'000);
    const bool inOrder = allRan && std::is_sorted(ran.begin(), ran.end());
    QStringList order;
    for (int ms : ran)
        order << QString::number(ms);
    std::printf("timer descriptors while out: %d\n", whileOut);
    std::printf("timer descriptors after: %d\n", after);
    std::printf("fallbacks: %d\n", fallbacks);
    std::printf("%s\n", inOrder ? "in order" : qPrintable(order.join(u' ')));
    return 0;
}
