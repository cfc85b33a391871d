#pragma once

#include "CrashReporting/ReportQueue.h"
#include "CrashReporting/ReporterOptions.h"
#include "Networking/Transport/HttpTransport.h"

#include <QString>
#include <QVariant>

#include <chrono>
#include <memory>

class ReportClient;

// The process's crash and error reporter: decided and started once, at the very
// beginning of the process, then fed by the error reporter. Main thread only.
class CrashReporter {
public:
    // Where reports wait and crashes are recorded, how they are sent, and how much may
    // wait at once.
    struct Delivery {
        QString folder;
        HttpTransport transport;
        std::chrono::milliseconds timeout{15'000};
        bool catchFatalSignals = true;
        int queueMaxCount = ReportQueue::kDefaultMaxCount;
        qint64 queueMaxBytes = ReportQueue::kDefaultMaxBytes;
    };
    // The application's: a folder under its data location, Qt's network access.
    static Delivery defaultDelivery();

    static ReporterOptions options(const QString &dsn, const QString &release, const QString &environment);

    // Starts reporting when the endpoint entry holds a usable endpoint: catches fatal
    // signals from now on, queues the crashes recorded by earlier runs and sends what is
    // queued. A crash record goes only once its event is queued; one that cannot be (a full
    // disk, a full queue) waits for a later start. Answers whether reporting runs; the
    // reporter is left untouched when not.
    static bool start(const QVariant &endpointEntry, const QString &release, const QString &environment,
                      Delivery delivery = defaultDelivery());

    // The launch step: starts reporting with this build's release name and, when it
    // runs, points the shared logger's error hook at a new ErrorReporter; otherwise logs
    // "Crash reports are off" and leaves the hook unset.
    static bool startForApplication(const QVariant &endpointEntry, const QString &environment,
                                    Delivery delivery = defaultDelivery());
    // version + "+" + build number.
    static QString releaseName();

    // One error line: a breadcrumb always, and an event too when asEvent is set.
    static void record(const QString &component, const QString &message, bool asEvent);

    // The running reporter; null before start or when reporting is off.
    static ReportClient *client();
    // Drops the running reporter (signal handlers stay); for tests.
    static void stop();
};
