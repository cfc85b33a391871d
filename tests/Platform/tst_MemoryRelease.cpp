// Handing freed memory back to the system, with a pool kept: a burst of small blocks freed
// and handed back costs its next writing a page fault per page, unless about its size was
// kept. Counted in page faults of this process, with glibc's allocator as the application
// sets it up; other allocators (the sanitizers') have their own heaps and are not tested.

#include "Platform/MemoryRelease.h"

#include "support/TestBuild.h"

#include <QTest>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr std::size_t kBurst = std::size_t(8) << 20;
constexpr std::size_t kBlock = 256;
constexpr long kPages = long(kBurst / 4096);
constexpr int kRounds = 200;

long pageFaults()
{
    struct rusage usage { };
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// A lobby's worth of small records, written. Something allocated after them stays: freed,
// they lie inside the heap, as a picture's records do, rather than at its top, which glibc
// hands back by itself as soon as it is freed.
std::vector<void *> burst()
{
    std::vector<void *> blocks;
    blocks.reserve(kBurst / kBlock);
    for (std::size_t made = 0; made < kBurst; made += kBlock) {
        void *block = std::malloc(kBlock);
        std::memset(block, 0x5a, kBlock);
        blocks.push_back(block);
    }
    static void *const later = std::malloc(kBlock);
    (void)later;
    return blocks;
}

void release(std::vector<void *> &blocks)
{
    for (void *block : blocks)
        std::free(block);
    blocks.clear();
}

} // namespace

class MemoryReleaseTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
#if !defined(__GLIBC__)
        QSKIP("measures glibc's own heap");
#endif
        if (TestBuild::sanitized())
            QSKIP("measures glibc's own heap, which the sanitizers replace");
        MemoryRelease::configureAllocator();
    }

    // First, while the heap is young: frames freed at its end. Camera pictures as they come
    // (320 x 240, I420) and peers' pictures (160 x 120, RGB) with the messages that carry
    // them, made, written and freed, again and again.
    void framesMadeAgainFindTheirPagesResident_data()
    {
        QTest::addColumn<bool>("keptResident");
        QTest::addColumn<long>("fewestFaults");
        QTest::addColumn<long>("mostFaults");
        QTest::newRow("as glibc sets it up") << false << long(kRounds) << std::numeric_limits<long>::max();
        QTest::newRow("kept for frames") << true << 0L << long(kRounds / 10);
    }
    void framesMadeAgainFindTheirPagesResident()
    {
        QFETCH(bool, keptResident);
        QFETCH(long, fewestFaults);
        QFETCH(long, mostFaults);
        if (keptResident)
            MemoryRelease::keepFramesResident(std::size_t(4) << 20, std::size_t(8) << 20);
        const auto frames = [] {
            std::vector<void *> made;
            for (const std::size_t size : {std::size_t(320 * 240 * 3 / 2), std::size_t(320 * 240 * 3 / 2),
                                           std::size_t(160 * 120 * 4), std::size_t(160 * 120 * 4 + 32)}) {
                made.push_back(std::malloc(size));
                std::memset(made.back(), 0x5a, size);
            }
            for (auto block = made.rbegin(); block != made.rend(); ++block)
                std::free(*block);
        };
        frames();
        frames();
        const long before = pageFaults();
        for (int round = 0; round < kRounds; ++round)
            frames();
        const long faults = pageFaults() - before;
        QVERIFY2(faults >= fewestFaults && faults <= mostFaults,
                 qPrintable(QStringLiteral("%1 page faults in %2 rounds").arg(faults).arg(kRounds)));
    }

    void heapInUseCountsBlocksHandedOut()
    {
        const std::size_t before = MemoryRelease::heapInUse();
        std::vector<void *> blocks = burst();
        QVERIFY(MemoryRelease::heapInUse() >= before + kBurst);
        release(blocks);
        QVERIFY(MemoryRelease::heapInUse() < before + kBurst / 8);
    }

    void aKeptPoolSparesTheNextBurstItsPageFaults_data()
    {
        QTest::addColumn<std::size_t>("keep");
        QTest::addColumn<long>("fewestFaults");
        QTest::addColumn<long>("mostFaults");
        QTest::newRow("nothing kept") << std::size_t(0) << kPages * 3 / 4 << kPages * 2;
        QTest::newRow("the burst's size kept") << kBurst << 0L << kPages / 8;
    }
    void aKeptPoolSparesTheNextBurstItsPageFaults()
    {
        QFETCH(std::size_t, keep);
        QFETCH(long, fewestFaults);
        QFETCH(long, mostFaults);
        std::vector<void *> blocks = burst();
        release(blocks);
        MemoryRelease::returnFreedMemory(keep);

        const long before = pageFaults();
        blocks = burst();
        const long faults = pageFaults() - before;
        release(blocks);
        MemoryRelease::returnFreedMemory();
        QVERIFY2(faults >= fewestFaults && faults <= mostFaults,
                 qPrintable(QStringLiteral("%1 page faults for %2 pages").arg(faults).arg(kPages)));
    }
};

QTEST_GUILESS_MAIN(MemoryReleaseTest)
#include "tst_MemoryRelease.moc"
