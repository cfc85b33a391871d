// Presence handling on frame text read from files, for comparison with a reference
// measured on the same files (see the shared bench folder's README): a whole
// "presence_state" from its text to the views observers hold, and one "presence_diff"
// from its text to the re-built views, the way the socket runs them.
//
// A picture replaces the one before it in the same store, as a rejoin does. The socket
// frees the replaced picture on the event loop's next turn, after observers hold the new
// views; that freeing is timed on its own ("release_ms_median"), not as part of the
// picture. The allocator is set up as the application sets it up at start-up.
// "state_faults_median" counts the page faults of one picture: memory touched for the
// first time, a cost that moves with the machine's load more than any other.
// "state_after_return_ms_median" times pictures that each follow the return of freed
// memory to the system, as a rejoin long after the last picture finds it; the return keeps
// a pool of the heap one picture took ("pool_mib"), as the socket keeps it.
//
// usage: presence_frames STATE_FILE DIFFS_FILE [REPS=11] [PASSES=5]
// prints JSON {bytes, users, state_ms_median, state_ms_max, state_faults_median, state_after_return_ms_median,
//              state_after_return_faults_median, release_ms_median, diff_us_median,
//              rss_*_mib, store_mib, pool_mib}

#include "Models/LobbyPresence.h"
#include "Models/UserList.h"
#include "Networking/Channel/PhoenixMessage.h"
#include "Networking/Presence/PresenceParser.h"
#include "Networking/Presence/PresenceStore.h"
#include "Networking/Transport/SocketTransport.h"

#include "Platform/MemoryRelease.h"

#include <QFile>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct HeldViews {
    LobbyPresence lobby;
    UserList friends;
};

// Frame text to the store, as the socket reads a frame.
void take(PresenceStore &store, const QByteArray &text)
{
    const PhoenixMessage message = PhoenixMessage::decode(text);
    if (auto entries = message.takePresenceState())
        store.replaceEntries(*std::move(entries));
    else if (auto diff = message.takePresenceDiff())
        store.apply(*diff);
    else if (message.event() == u"presence_state")
        store.replaceEntries(PresenceParser::parseEntries(message.payloadValue()));
    else
        store.apply(PresenceParser::parseDiff(message.payloadValue()));
}

void readViews(const PresenceStore &store, HeldViews &held)
{
    held.lobby = store.lobby();
    held.friends = store.users();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// "VmRSS" or "VmHWM" of this process, in MiB.
double statusMiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
    }
    return 0;
}

long pageFaults()
{
    struct rusage usage { };
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Bytes handed out by the allocator and not yet freed.
std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A frame's text as the socket's transport hands it over: with room after it to read ahead.
QByteArray asReceived(QByteArray text)
{
    text.reserve(text.size() + SocketTransport::kMessageReadAhead);
    return text;
}

QByteArray readAll(const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
    }
    return asReceived(file.readAll());
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: presence_frames STATE_FILE DIFFS_FILE [REPS=11] [PASSES=5]\n");
        return 2;
    }
    // Two pictures warm up, so at least one more is timed.
    const int reps = std::max(argc > 3 ? std::atoi(argv[3]) : 11, 2);
    const int passes = argc > 4 ? std::atoi(argv[4]) : 5;
    MemoryRelease::configureAllocator();

    // Memory first, in a fresh process: the empty lobby, then the whole state taken in
    // twice (a rejoin replaces the picture), each time with the store and the views still
    // held and the frame text gone, as the socket leaves them before and after it returns
    // freed memory. "store" is what the store and the views keep on the heap: what is
    // freed with them (the frame reader keeps its buffers). The figures printed are those
    // after the second picture, where the allocator holds the most.
    HeldViews held;
    const double baseline = statusMiB("VmRSS");
    std::size_t users = 0;
    std::size_t heapWithStore = 0;
    double untrimmed = 0, settled = 0, poolMiB = 0;
    {
        PresenceStore store;
        for (int picture = 1; picture <= 2; ++picture) {
            std::size_t pictureBytes = 0;
            {
                const QByteArray frame = readAll(argv[1]);
                const std::size_t before = MemoryRelease::heapInUse();
                take(store, frame);
                readViews(store, held);
                pictureBytes = MemoryRelease::heapInUse() - std::min(before, MemoryRelease::heapInUse());
            }
            store.takeReplaced();
            users = std::size_t(held.lobby.users.size());
            heapWithStore = heapInUse();
            untrimmed = statusMiB("VmRSS");
            poolMiB = double(pictureBytes) / (1024.0 * 1024.0);
            MemoryRelease::returnFreedMemory(pictureBytes);
            settled = statusMiB("VmRSS");
            std::fprintf(stderr,
                         "picture %d: rss baseline %.1f MiB, settled %.1f MiB (%.1f before returning freed memory), "
                         "peak so far %.1f MiB\n",
                         picture, baseline, settled, untrimmed, statusMiB("VmHWM"));
        }
        held = HeldViews();
    }
    const double storeMiB = double(heapWithStore - heapInUse()) / (1024.0 * 1024.0);
    std::printf("{\"rss_baseline_mib\": %.1f, \"rss_peak_mib\": %.1f, \"rss_settled_mib\": %.1f, "
                "\"rss_untrimmed_mib\": %.1f, \"store_mib\": %.1f, \"pool_mib\": %.1f, ",
                baseline, statusMiB("VmHWM"), settled, untrimmed, storeMiB, poolMiB);

    const QByteArray stateText = readAll(argv[1]);
    QList<QByteArray> diffTexts = readAll(argv[2]).split('\n');
    diffTexts.removeAll(QByteArray());
    for (QByteArray &text : diffTexts)
        text = asReceived(std::move(text));

    // One picture from its text to the views held, and the replaced picture let go.
    struct Picture {
        double ms;
        double faults;
        double releaseMs;
        // The heap the picture took (the one it replaced not yet freed), as the socket
        // measures it across the frame.
        std::size_t heapBytes;
    };
    const auto takePicture = [&](PresenceStore &store) {
        const long faultsBefore = pageFaults();
        const std::size_t heapBefore = MemoryRelease::heapInUse();
        const auto start = Clock::now();
        take(store, stateText);
        readViews(store, held);
        const auto viewsHeld = Clock::now();
        const long faults = pageFaults() - faultsBefore;
        const std::size_t heapAfter = MemoryRelease::heapInUse();
        store.takeReplaced();
        return Picture{std::chrono::duration<double, std::milli>(viewsHeld - start).count(), double(faults),
                       std::chrono::duration<double, std::milli>(Clock::now() - viewsHeld).count(),
                       heapAfter > heapBefore ? heapAfter - heapBefore : 0};
    };

    std::vector<double> stateMs;
    std::vector<double> releaseMs;
    std::vector<double> stateFaults;
    {
        PresenceStore store;
        for (int k = 0; k <= reps; ++k) {
            const Picture picture = takePicture(store);
            if (k > 1) { // the first two warm up: the first replaces nothing
                stateFaults.push_back(picture.faults);
                stateMs.push_back(picture.ms);
                releaseMs.push_back(picture.releaseMs);
            }
        }
    }

    // The socket hands freed memory back to the system once large pictures have stopped
    // coming for a while; a rejoin after that writes into pages the system has to supply
    // again. Timed apart: what such a rejoin costs.
    std::vector<double> coldMs;
    std::vector<double> coldFaults;
    {
        PresenceStore store;
        for (int k = 0; k <= std::max(reps / 2, 2); ++k) {
            const Picture picture = takePicture(store);
            MemoryRelease::returnFreedMemory(picture.heapBytes);
            if (k > 0) {
                coldFaults.push_back(picture.faults);
                coldMs.push_back(picture.ms);
            }
        }
    }

    std::vector<double> diffUs;
    for (int p = 0; p <= passes && !diffTexts.isEmpty(); ++p) {
        PresenceStore store;
        take(store, stateText);
        const auto start = Clock::now();
        for (const QByteArray &text : std::as_const(diffTexts)) {
            take(store, text);
            readViews(store, held);
        }
        if (p > 0)
            diffUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count()
                             / double(diffTexts.size()));
    }

    std::printf("\"bytes\": %lld, \"users\": %zu, \"state_ms_median\": %.3f, \"state_ms_max\": %.3f, "
                "\"state_faults_median\": %.0f, \"state_after_return_ms_median\": %.3f, "
                "\"state_after_return_faults_median\": %.0f, "
                "\"release_ms_median\": %.3f, \"diff_us_median\": %.3f}\n",
                static_cast<long long>(stateText.size()), users, median(stateMs),
                *std::max_element(stateMs.begin(), stateMs.end()), median(stateFaults), median(coldMs),
                median(coldFaults), median(releaseMs), diffUs.empty() ? 0.0 : median(diffUs));
    return 0;
}
