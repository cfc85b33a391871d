// Links and camera runs that end leave nothing behind: twenty links opened, carrying video
// both ways and closed give back their threads and their memory, and no connection element
// outlives its link nor a pipeline its run (GStreamer's leaks tracer, on for this process,
// lists none).

#include "LinkedSides.h"
#include "Platform/MemoryRelease.h"
#include "support/TestBuild.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gst/gst.h>
#include <malloc.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using LinkedSides::kWait;

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Resident memory once the allocator has handed back what it no longer uses.
qint64 residentBytes()
{
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

GstTracer *leaksTracer()
{
    GList *tracers = gst_tracing_get_active_tracers();
    GstTracer *found = nullptr;
    for (GList *item = tracers; item; item = item->next) {
        if (!found && g_strcmp0(G_OBJECT_TYPE_NAME(item->data), "GstLeaksTracer") == 0)
            found = GST_TRACER(gst_object_ref(item->data));
    }
    g_list_free_full(tracers, gst_object_unref);
    return found;
}

// The objects of `typeName` alive now, each with its reference count.
QStringList live(GstTracer *tracer, const char *typeName)
{
    GstStructure *info = nullptr;
    g_signal_emit_by_name(tracer, "get-live-objects", &info);
    QStringList found;
    const GValue *list = info ? gst_structure_get_value(info, "live-objects-list") : nullptr;
    for (guint index = 0; list && index < gst_value_list_get_size(list); ++index) {
        const GstStructure *entry = gst_value_get_structure(gst_value_list_get_value(list, index));
        // The list owns the objects it names without a reference of its own; one taken here
        // is the one freeing the list gives back.
        auto *object = static_cast<GObject *>(g_value_get_object(gst_structure_get_value(entry, "object")));
        g_object_ref(object);
        guint refs = 0;
        gst_structure_get_uint(entry, "ref-count", &refs);
        if (g_strcmp0(G_OBJECT_TYPE_NAME(object), typeName) == 0)
            found.append(
                QStringLiteral("%1 (%2 references)").arg(QString::fromUtf8(GST_OBJECT_NAME(object))).arg(refs));
    }
    if (info)
        gst_structure_free(info);
    return found;
}

QStringList liveConnections(GstTracer *tracer)
{
    return live(tracer, "GstWebRTCBin");
}

} // namespace

class WebRTCLinkLifetimeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The allocator as the application sets it up first thing: what it keeps of the
        // streaming threads' memory is part of what a link leaves behind.
        MemoryRelease::configureAllocator();
        // Only bins are followed (connection elements and pipelines among them): every buffer
        // would slow the links down. The filter names a type the framework has from the start:
        // the connection element's own type comes with its plugin, and a filter on it
        // followed none of them.
        qputenv("GST_TRACERS", "leaks(filters=GstBin)");
        QVERIFY(GStreamerRuntime::ensureInitialized());
    }

    void closedLinksGiveBackTheirThreadsMemoryAndElements()
    {
        const GstRef<GstTracer> tracer(leaksTracer());
        QVERIFY(tracer);
        Side a("ball");
        Side b("smpte");
        awaitBlocking(a.engine.startCamera(), kWait);
        awaitBlocking(b.engine.startCamera(), kWait);

        const auto cycle = [&](int links) {
            for (int round = 0; round < links; ++round) {
                negotiate(a, b);
                if (QTest::currentTestFailed())
                    return;
                QVERIFY(waitUntil([&] { return a.frames >= 3 && b.frames >= 3; }, kWait));
                // The tracer follows the connections it is to find gone.
                QVERIFY2(liveConnections(tracer.get()).size() >= 2,
                         qPrintable(liveConnections(tracer.get()).join(u", ")));
                a.dropLink();
                b.dropLink();
            }
        };
        // Twenty links first. The first loads what every later one shares (codec, transport and
        // cryptography libraries, whose pages alone are some 14 MiB, the certificate, pooled
        // threads). Growth is measured over the twenty links after them.
        cycle(20);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(waitUntil([&] { return liveConnections(tracer.get()).isEmpty(); }, kWait),
                 qPrintable(liveConnections(tracer.get()).join(u", ")));
        const int threadsBefore = threadCount();
        const qint64 memoryBefore = residentBytes();

        cycle(20);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(waitUntil([&] { return liveConnections(tracer.get()).isEmpty(); }, kWait),
                 qPrintable(liveConnections(tracer.get()).join(u", ")));
        // Pooled streaming threads end on their own once idle (GLib stops them after 15 s).
        QVERIFY2(waitUntil([&] { return threadCount() <= threadsBefore + 2; }, 30s),
                 qPrintable(QStringLiteral("%1 threads, %2 before").arg(threadCount()).arg(threadsBefore)));
        const qint64 grown = residentBytes() - memoryBefore;
        qInfo("threads %d -> %d, resident memory %+.1f MiB", threadsBefore, threadCount(), double(grown) / (1 << 20));
        // AddressSanitizer holds freed memory back in its quarantine.
        if (!TestBuild::sanitized())
            QVERIFY2(grown < 15 * (1 << 20), qPrintable(QStringLiteral("%1 bytes more").arg(grown)));
    }

    // Each camera run is a pipeline of its own; a stopped one goes with everything it held.
    void stoppedCameraRunsGiveBackTheirPipelines()
    {
        const GstRef<GstTracer> tracer(leaksTracer());
        QVERIFY(tracer);
        QVERIFY(waitUntil([&] { return live(tracer.get(), "GstPipeline").isEmpty(); }, kWait));
        WebRTCVideoEngine engine(LinkedSides::testPicture("ball", RemoteFrameGate::kDefaultLimit));
        for (int run = 0; run < 5; ++run) {
            awaitBlocking(engine.startCamera(), kWait);
            QCOMPARE(live(tracer.get(), "GstPipeline").size(), 1);
            engine.stopCamera();
        }
        QVERIFY2(waitUntil([&] { return live(tracer.get(), "GstPipeline").isEmpty(); }, kWait),
                 qPrintable(live(tracer.get(), "GstPipeline").join(u", ")));
    }
};

QTEST_MAIN(WebRTCLinkLifetimeTest)
#include "tst_WebRTCLinkLifetime.moc"
