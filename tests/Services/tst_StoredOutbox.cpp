// The outbox's stored document: what is written, how tolerantly it is read back, and the
// storages that keep it.

#include "Settings/UserDefaults.h"
#include "Services/InMemoryOutboxStorage.h"
#include "Services/PomoManager.h"
#include "Services/SessionOutbox.h"
#include "Services/StoredOutbox.h"
#include "Services/FileOutboxStorage.h"
#include "Platform/UnreadableCopies.h"
#include "support/FileBytes.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#include <sys/stat.h>
#include <unistd.h>

using Event = SessionOutbox::Event;

namespace {

const QString kOutbox = QStringLiteral("outbox");

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

const QUuid kA = QUuid::fromString(QStringLiteral("8f0c7a52-3b1e-4c2d-9e6f-0a1b2c3d4e5f"));
const QUuid kB = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000000"));
const QUuid kAnswer = QUuid::fromString(QStringLiteral("d3adbeef-0000-4000-8000-00000000abcd"));

// A good start event as stored, for documents written by hand.
const char *kGoodStart =
    R"({"start":{"_0":{"clientID":"8F0C7A52-3B1E-4C2D-9E6F-0A1B2C3D4E5F","startedAt":86401.5,"durationSeconds":1500}}})";

} // namespace

class StoredOutboxTest : public QObject {
    Q_OBJECT

private slots:
    void writesEveryFieldInItsStoredForm()
    {
        const QList<Event> events{
            SessionOutbox::Start{kA, utc("2001-01-02T00:00:01.500Z"), 1500, QStringLiteral("Write / edit")},
            SessionOutbox::End{kA, utc("2000-12-31T23:59:59Z"), false, QStringLiteral("812")},
            SessionOutbox::End{kB, utc("2001-01-01T00:00:00Z"), true, std::nullopt},
            SessionOutbox::Outcome{kAnswer, SessionOutbox::PomoRef::client(kA), TaskOutcome::Achieved,
                                   utc("2025-03-07T09:05:02.125Z"), std::nullopt},
            SessionOutbox::Outcome{kAnswer, SessionOutbox::PomoRef::server("812"), TaskOutcome::Missed, std::nullopt,
                                   utc("2025-03-07T09:05:02.125Z")},
        };
        const QByteArray blob = StoredOutbox::encode(events);
        // Compact, and a slash written as the platform encoder writes it.
        QVERIFY(!blob.contains('\n') && !blob.contains(": ") && !blob.contains(", "));
        QVERIFY(blob.contains(R"(Write \/ edit)"));

        const char *expected = R"({"version":1,"events":[
            {"start":{"_0":{"clientID":"8F0C7A52-3B1E-4C2D-9E6F-0A1B2C3D4E5F","startedAt":86401.5,"durationSeconds":1500,"taskLabel":"Write / edit"}}},
            {"end":{"_0":{"clientID":"8F0C7A52-3B1E-4C2D-9E6F-0A1B2C3D4E5F","endedAt":-1.0,"completed":false,"pomoID":"812"}}},
            {"end":{"_0":{"clientID":"00000000-0000-0000-0000-000000000000","endedAt":0.0,"completed":true}}},
            {"outcome":{"_0":{"answerID":"D3ADBEEF-0000-4000-8000-00000000ABCD","pomo":{"client":{"_0":"8F0C7A52-3B1E-4C2D-9E6F-0A1B2C3D4E5F"}},"taskOutcome":"achieved","endsAt":763031102.125}}},
            {"outcome":{"_0":{"answerID":"D3ADBEEF-0000-4000-8000-00000000ABCD","pomo":{"server":{"_0":"812"}},"taskOutcome":"missed","heldUntil":763031102.125}}}
        ]})";
        // Kinds are compared too: a time is a double even when whole, a length an integer.
        QCOMPARE(AnyCodable::decode(blob), AnyCodable::decode(expected));

        QCOMPARE(SessionOutbox::restore(blob), events);
    }

    // A change to a long queue reuses the texts of the events already written; whatever
    // the change, the document is byte for byte the one written from scratch.
    void reusedTextsWriteTheSameDocument()
    {
        QList<Event> events;
        for (int i = 0; i < 40; ++i) {
            events.append(SessionOutbox::Start{QUuid::createUuid(),
                                               QDateTime::fromMSecsSinceEpoch(1'741'338'302'125LL + i, Qt::UTC), 1500,
                                               QStringLiteral("Task %1").arg(i)});
        }
        std::vector<StoredOutbox::EncodedEvent> previous;
        const auto writesAsFromScratch = [&] {
            const QByteArray reused = StoredOutbox::encode(events, previous);
            return reused == StoredOutbox::encode(events) && previous.size() == std::size_t(events.size());
        };
        QVERIFY(writesAsFromScratch());

        // Appended with the oldest evicted, as a full queue does.
        events.append(SessionOutbox::End{kA, utc("2025-03-07T09:05:02Z"), true, std::nullopt});
        events.removeFirst();
        QVERIFY(writesAsFromScratch());
        // One sent from the middle, then more in a row than are looked past.
        events.removeAt(10);
        QVERIFY(writesAsFromScratch());
        events.remove(5, qsizetype(StoredOutbox::kReuseWindow) + 3);
        QVERIFY(writesAsFromScratch());
        // One changed in place: its old text must not be taken.
        const SessionOutbox::Start *before = events[2].start();
        QVERIFY(before);
        events[2] = SessionOutbox::Start{before->clientID, before->startedAt, 25, before->taskLabel};
        QVERIFY(writesAsFromScratch());
        // Reordered, emptied, and written again from nothing.
        std::reverse(events.begin(), events.end());
        QVERIFY(writesAsFromScratch());
        events.clear();
        QVERIFY(writesAsFromScratch());
        QCOMPARE(StoredOutbox::encode(events, previous), QByteArray(R"({"events":[],"version":1})"));
    }

    void roundTripKeepsEveryValue()
    {
        QList<Event> events;
        for (int i = 0; i < 50; ++i) {
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(
                1'741'338'302'125LL + i * 997'003LL - 400'000'000'000LL * (i % 3), Qt::UTC);
            events.append(SessionOutbox::Start{
                QUuid::createUuid(), at, i * 61,
                i % 2 ? std::optional(QStringLiteral("label %1 \"quoted\" / \u00fc").arg(i)) : std::nullopt});
            events.append(SessionOutbox::Outcome{QUuid::createUuid(),
                                                 SessionOutbox::PomoRef::server(QString::number(i)),
                                                 TaskOutcome::Missed, at.addMSecs(1), at.addMSecs(-1)});
        }
        QCOMPARE(SessionOutbox::restore(StoredOutbox::encode(events)), events);
        QCOMPARE(SessionOutbox::restore(StoredOutbox::encode({})), QList<Event>{});
    }

    void readsTolerantly_data()
    {
        QTest::addColumn<QString>("blob");
        QTest::addColumn<int>("restored");
        QTest::addColumn<QString>("errorLine");

        const QString good = QString::fromLatin1(kGoodStart);
        QTest::newRow("any version") << QStringLiteral(R"({"version":7,"events":[%1,%1]})").arg(good) << 2 << QString();
        QTest::newRow("bare array") << QStringLiteral("[%1,%1]").arg(good) << 2 << QString();
        QTest::newRow("unknown keys ignored") << QStringLiteral(
            R"({"version":1,"extra":true,"events":[{"later":1,"start":{"_0":{"clientID":"8F0C7A52-3B1E-4C2D-9E6F-0A1B2C3D4E5F","startedAt":0,"durationSeconds":1,"new":2}}}]})")
                                              << 1 << QString();
        QTest::newRow("lower-case ids")
            << R"([{"start":{"_0":{"clientID":"8f0c7a52-3b1e-4c2d-9e6f-0a1b2c3d4e5f","startedAt":1,"durationSeconds":1}}}])"
            << 1 << QString();
        QTest::newRow("null optional is absent")
            << R"([{"end":{"_0":{"clientID":"8F0C7A52-3B1E-4C2D-9E6F-0A1B2C3D4E5F","endedAt":1.25,"completed":true,"pomoID":null}}}])"
            << 1 << QString();
        QTest::newRow("bad elements cost only themselves")
            << QStringLiteral(R"({"version":1,"events":[%1,5,{"start":{"_0":{}},"end":{"_0":{}}}]})").arg(good) << 1
            << "dropped 2 of 3 stored events";
        QTest::newRow("case without _0") << QStringLiteral(R"([%1,{"start":{"value":{}}}])").arg(good) << 1
                                         << "dropped 1 of 2 stored events";
        QTest::newRow("missing required key")
            << R"([{"end":{"_0":{"clientID":"8F0C7A52-3B1E-4C2D-9E6F-0A1B2C3D4E5F","endedAt":1}}}])" << 0
            << "dropped 1 of 1 stored events";
        QTest::newRow("id in braces")
            << R"([{"start":{"_0":{"clientID":"{8F0C7A52-3B1E-4C2D-9E6F-0A1B2C3D4E5F}","startedAt":1,"durationSeconds":1}}}])"
            << 0 << "dropped 1 of 1 stored events";
        QTest::newRow("id that is no UUID")
            << R"([{"start":{"_0":{"clientID":"8F0C7A52-3B1E-4C2D-9E6F-0A1B2C3D4E5G","startedAt":1,"durationSeconds":1}}}])"
            << 0 << "dropped 1 of 1 stored events";
        QTest::newRow("time as text")
            << R"([{"start":{"_0":{"clientID":"8F0C7A52-3B1E-4C2D-9E6F-0A1B2C3D4E5F","startedAt":"2025-03-07T09:05:02Z","durationSeconds":1}}}])"
            << 0 << "dropped 1 of 1 stored events";
        QTest::newRow("label of the wrong kind")
            << R"([{"start":{"_0":{"clientID":"8F0C7A52-3B1E-4C2D-9E6F-0A1B2C3D4E5F","startedAt":1,"durationSeconds":1,"taskLabel":3}}}])"
            << 0 << "dropped 1 of 1 stored events";
        QTest::newRow("unknown answer")
            << R"([{"outcome":{"_0":{"answerID":"D3ADBEEF-0000-4000-8000-00000000ABCD","pomo":{"server":{"_0":"1"}},"taskOutcome":"Achieved"}}}])"
            << 0 << "dropped 1 of 1 stored events";
        QTest::newRow("pomo reference of two cases")
            << R"([{"outcome":{"_0":{"answerID":"D3ADBEEF-0000-4000-8000-00000000ABCD","pomo":{"server":{"_0":"1"},"client":{"_0":"D3ADBEEF-0000-4000-8000-00000000ABCD"}},"taskOutcome":"missed"}}}])"
            << 0 << "dropped 1 of 1 stored events";
        QTest::newRow("empty bytes") << "" << 0 << "stored events unreadable: JsonCodingError";
        QTest::newRow("not JSON") << R"({"version":1,"events":[)" << 0 << "stored events unreadable: JsonCodingError";
        QTest::newRow("envelope without version")
            << QStringLiteral(R"({"events":[%1]})").arg(good) << 0 << "stored events unreadable: StoredOutboxError";
        QTest::newRow("events not a list")
            << R"({"version":1,"events":{}})" << 0 << "stored events unreadable: StoredOutboxError";
        QTest::newRow("a foreign value") << R"("com.example.something")" << 0
                                         << "stored events unreadable: StoredOutboxError";
    }

    void readsTolerantly()
    {
        QFETCH(QString, blob);
        QFETCH(int, restored);
        QFETCH(QString, errorLine);

        LogCapture log(true, true);
        const QList<Event> events = SessionOutbox::restore(blob.toUtf8());
        QCOMPARE(events.size(), restored);
        QCOMPARE(log.texts(kOutbox, Logger::LogLevel::Error),
                 errorLine.isEmpty() ? QStringList() : QStringList{errorLine});
        QCOMPARE(log.lines().size(), std::size_t(errorLine.isEmpty() ? 0 : 1));
    }

    void countsStayPrivate()
    {
        LogCapture log;
        SessionOutbox::restore(QByteArray("[5]"));
        SessionOutbox::restore(QByteArray("5"));
        QCOMPARE(log.texts(kOutbox, Logger::LogLevel::Error),
                 (QStringList{"dropped <private> of <private> stored events", "stored events unreadable: <private>"}));
    }

    void readValues()
    {
        const QList<Event> events = SessionOutbox::restore(QByteArray(R"([
            {"start":{"_0":{"clientID":"8f0c7a52-3b1e-4c2d-9e6f-0a1b2c3d4e5f","startedAt":86401.5,"durationSeconds":1500.0}}},
            {"start":{"_0":{"clientID":"8F0C7A52-3B1E-4C2D-9E6F-0A1B2C3D4E5F","startedAt":86401,"durationSeconds":1500,"taskLabel":""}}},
            {"outcome":{"_0":{"answerID":"D3ADBEEF-0000-4000-8000-00000000ABCD","pomo":{"client":{"_0":"8F0C7A52-3B1E-4C2D-9E6F-0A1B2C3D4E5F"}},"taskOutcome":"missed","heldUntil":-0.001}}}
        ])"));
        QCOMPARE(events.size(), 3);
        QCOMPARE(*events.at(0).start(),
                 (SessionOutbox::Start{kA, utc("2001-01-02T00:00:01.500Z"), 1500, std::nullopt}));
        QCOMPARE(events.at(1).start()->taskLabel, std::optional(QString()));
        QCOMPARE(events.at(1).start()->startedAt, utc("2001-01-02T00:00:01Z"));
        const auto *outcome = events.at(2).outcome();
        QCOMPARE(outcome->pomo, SessionOutbox::PomoRef::client(kA));
        QVERIFY(!outcome->endsAt);
        // Kept to the millisecond.
        QCOMPARE(outcome->heldUntil, std::optional(utc("2000-12-31T23:59:59.999Z")));
    }

    void inMemoryStorageKeepsTheLastBlob()
    {
        InMemoryOutboxStorage storage;
        QVERIFY(!storage.load());
        storage.save("one");
        storage.save("two");
        QCOMPARE(storage.load(), std::optional(QByteArray("two")));
    }

    void fileStorageWritesThroughAndTakesOverTheSettingsQueue()
    {
        QTemporaryDir dir;
        const QString settingsPath = dir.filePath(QStringLiteral("defaults.json"));
        const QString path = FileOutboxStorage::pathBeside(settingsPath);
        QCOMPARE(path, dir.filePath(QStringLiteral("session-outbox.json")));
        QCOMPARE(FileOutboxStorage::kLegacyKey, QStringLiteral("com.wendelbrook.session_outbox"));
        const QByteArray first =
            StoredOutbox::encode({SessionOutbox::Start{kA, utc("2001-01-01T00:00:00Z"), 60, std::nullopt}});
        const QByteArray second =
            StoredOutbox::encode({SessionOutbox::Start{kB, utc("2001-01-01T00:00:00Z"), 90, std::nullopt}});

        UserDefaults settings(settingsPath);
        FileOutboxStorage storage(path, &settings);
        QVERIFY(!storage.load());
        // A value of another kind under the old key is no blob.
        settings.set(FileOutboxStorage::kLegacyKey, QStringLiteral("[]"));
        QVERIFY(!storage.load());
        // Without a file of its own, the queue an earlier version kept in the settings.
        settings.set(FileOutboxStorage::kLegacyKey, first);
        settings.set(QStringLiteral("other"), 7);
        QVERIFY(settings.sync());
        QCOMPARE(storage.load(), std::optional(first));

        // The first save moves the queue out of the settings for good.
        storage.save(second);
        QCOMPARE(storage.load(), std::optional(second));
        QVERIFY(!settings.contains(FileOutboxStorage::kLegacyKey));
        QCOMPARE(settings.integerValue(QStringLiteral("other")), 7);
        {
            QFile written(path);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), second);
            QCOMPARE(written.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                     QFileDevice::Permissions());
        }

        // Later saves leave the settings file alone.
        QFile settingsFile(settingsPath);
        QVERIFY(settingsFile.open(QIODevice::ReadOnly));
        const QByteArray settingsBefore = settingsFile.readAll();
        const QDateTime modifiedBefore = QFileInfo(settingsPath).lastModified();
        storage.save(first);
        QCOMPARE(QFileInfo(settingsPath).lastModified(), modifiedBefore);
        QVERIFY(settingsFile.seek(0));
        QCOMPARE(settingsFile.readAll(), settingsBefore);

        // A new copy a killed writer left behind is cleared; the file wins over the settings.
        QFile leftover(path + QStringLiteral(".tmp.AbC123"));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("{\"version\": 1, \"ev");
        leftover.close();
        settings.set(FileOutboxStorage::kLegacyKey, second);
        QCOMPARE(storage.load(), std::optional(first));
        QVERIFY(!leftover.exists());

        QVERIFY(storage.erase());
        QVERIFY(!QFile::exists(path));
        QVERIFY(!settings.contains(FileOutboxStorage::kLegacyKey));
        QVERIFY(!storage.load());
    }

    void fileStorageMakesItsFolderAndSurvivesAFailedWrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new/folder/session-outbox.json"));
        FileOutboxStorage storage(path);
        storage.save("one");
        QCOMPARE(storage.load(), std::optional(QByteArray("one")));

        // A write that cannot replace the file (a folder stands in its place) is logged
        // and leaves no copy behind.
        const QString blocked = dir.filePath(QStringLiteral("blocked"));
        QVERIFY(QDir().mkpath(blocked + QStringLiteral("/inside")));
        FileOutboxStorage blockedStorage(blocked);
        LogCapture log;
        blockedStorage.save("two");
        QCOMPARE(log.texts(QStringLiteral("outbox"), Logger::LogLevel::Error).size(), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void outboxComesBackAfterARestart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        const QList<Event> events{
            SessionOutbox::Start{kA, utc("2025-03-07T09:05:02.125Z"), 1500, QStringLiteral("Write")},
            SessionOutbox::Outcome{kAnswer, SessionOutbox::PomoRef::server("812"), TaskOutcome::Achieved,
                                   utc("2025-03-07T09:30:02.125Z"), utc("2025-03-07T09:31:02.125Z")},
        };
        {
            SessionOutbox outbox(
                std::make_shared<FileOutboxStorage>(path), [] { return nullptr; }, 500, std::chrono::seconds(60));
            for (const Event &event : events)
                outbox.enqueue(event);
        }
        // A second copy of the file stands for the next start of the application.
        const QString copy = dir.filePath(QStringLiteral("after-restart.json"));
        QVERIFY(QFile::copy(path, copy));
        SessionOutbox outbox(
            std::make_shared<FileOutboxStorage>(copy), [] { return nullptr; }, 500, std::chrono::seconds(60));
        QCOMPARE(outbox.pending(), events);
    }

    // A queue that cannot be read is still the user's: before the next save writes over it,
    // a copy stays beside the file, as the settings keep theirs.
    void unreadableQueueIsKeptAside_data()
    {
        QTest::addColumn<QString>("source"); // "file" or "settings"
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<int>("restored");
        const QByteArray good =
            StoredOutbox::encode({SessionOutbox::Start{kA, utc("2001-01-01T00:00:00Z"), 60, std::nullopt}});
        QTest::newRow("file not JSON") << "file" << QByteArray(R"({"version":1,"events":[)") << 0;
        QTest::newRow("file that is no queue") << "file" << QByteArray(R"({"events":{}})") << 0;
        QTest::newRow("file with one event unreadable")
            << "file" << QByteArray(good).replace(R"("events":[)", R"("events":[{"start":{}},)") << 1;
        QTest::newRow("settings' queue not JSON") << "settings" << QByteArray("[{") << 0;
    }

    void unreadableQueueIsKeptAside()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, blob);
        QFETCH(int, restored);
        QTemporaryDir dir;
        const QString settingsPath = dir.filePath(QStringLiteral("defaults.json"));
        const QString path = FileOutboxStorage::pathBeside(settingsPath);
        UserDefaults settings(settingsPath);
        if (source == "file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(blob);
        } else {
            settings.set(FileOutboxStorage::kLegacyKey, blob);
        }
        LogCapture log;

        SessionOutbox outbox(
            std::make_shared<FileOutboxStorage>(path, &settings), [] { return nullptr; }, 500,
            std::chrono::seconds(60));
        QCOMPARE(outbox.pending().size(), restored);
        outbox.enqueue(SessionOutbox::Start{kB, utc("2001-01-01T00:00:00Z"), 90, std::nullopt});

        QFile aside(path + QStringLiteral(".unreadable"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), blob);
        QCOMPARE(aside.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        QCOMPARE(SessionOutbox::restore(FileOutboxStorage(path).load()).size(), restored + 1);
        QVERIFY2(log.texts(kOutbox, Logger::LogLevel::Error).last().contains(QStringLiteral("kept aside as <private>")),
                 qPrintable(log.texts(kOutbox, Logger::LogLevel::Error).join(u'|')));
    }

    // A file that cannot even be opened may hold a good queue: it is moved out of the way,
    // not written over.
    void queueThatCannotBeOpenedIsKeptAside()
    {
        if (::geteuid() == 0)
            QSKIP("file permissions do not bind root");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("session-outbox.json"));
        const QByteArray blob =
            StoredOutbox::encode({SessionOutbox::Start{kA, utc("2001-01-01T00:00:00Z"), 60, std::nullopt}});
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(blob);
        }
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        LogCapture log;
        SessionOutbox outbox(
            std::make_shared<FileOutboxStorage>(path), [] { return nullptr; }, 500, std::chrono::seconds(60));
        QVERIFY(outbox.pending().isEmpty());
        outbox.enqueue(SessionOutbox::Start{kB, utc("2001-01-01T00:00:00Z"), 90, std::nullopt});

        const QString aside = path + QStringLiteral(".unreadable");
        QVERIFY(QFile::setPermissions(aside, QFileDevice::ReadOwner));
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), blob);
        QCOMPARE(SessionOutbox::restore(FileOutboxStorage(path).load()).size(), 1);
        QCOMPARE(log.texts(kOutbox, Logger::LogLevel::Error).size(), 1);
    }

    // The start reads the queue on the main thread: what is not a regular file at its path (a
    // FIFO would hold the start at its open for good, /dev/zero never ends) is kept aside
    // unread, the link itself moved, not what it points to.
    void queueThatIsNoFileIsKeptAsideUnread_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO") << true;
        QTest::newRow("link to /dev/zero") << false;
    }
    void queueThatIsNoFileIsKeptAsideUnread()
    {
        QFETCH(bool, fifo);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("session-outbox.json"));
        const QByteArray name = QFile::encodeName(path);
        if (fifo)
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        struct stat before { };
        QCOMPARE(::lstat(name.constData(), &before), 0);

        LogCapture log;
        QCOMPARE(FileOutboxStorage(path).load(), std::nullopt);
        QCOMPARE(log.texts(kOutbox, Logger::LogLevel::Error),
                 QStringList{"Stored outbox unreadable (not a regular file); kept aside as <private>"});
        struct stat left { };
        QCOMPARE(::lstat(name.constData(), &left), -1);
        struct stat kept { };
        QCOMPARE(::lstat(QFile::encodeName(path + QStringLiteral(".unreadable")).constData(), &kept), 0);
        QCOMPARE(kept.st_ino, before.st_ino);
    }

    // A folder once stood at the queue's place and was kept aside under the first copy's
    // name; a queue that cannot be read later is kept under the next one, not written over.
    void unreadableQueueIsKeptPastAFolderKeptAsideEarlier()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("session-outbox.json"));
        QVERIFY(QDir().mkdir(path));
        LogCapture log;
        {
            SessionOutbox outbox(
                std::make_shared<FileOutboxStorage>(path), [] { return nullptr; }, 500, std::chrono::seconds(60));
        }
        QVERIFY(QFileInfo(path + QStringLiteral(".unreadable")).isDir());

        const QByteArray blob(R"({"version":1,"events":[)");
        QVERIFY(FileBytes::write(path, blob));
        SessionOutbox outbox(
            std::make_shared<FileOutboxStorage>(path), [] { return nullptr; }, 500, std::chrono::seconds(60));
        outbox.enqueue(SessionOutbox::Start{kB, utc("2001-01-01T00:00:00Z"), 90, std::nullopt});

        QCOMPARE(FileBytes::read(path + QStringLiteral(".unreadable.1")), blob);
        QCOMPARE(SessionOutbox::restore(FileOutboxStorage(path).load()).size(), 1);
    }

    // Where no copy can be made, the queue that could not be read stays where it is and no
    // save writes over it: the events in it are the user's, the new ones wait in memory.
    void queueThatCannotBeKeptAsideIsNotWrittenOver()
    {
        QTemporaryDir dir;
        // The first copy's name is taken, and the next one is longer than a name may be (255
        // bytes), while a new file's "<name>.tmp.XXXXXX" is not.
        const QString path = dir.filePath(QString(244, QLatin1Char('q')));
        QVERIFY(QDir().mkdir(path + QStringLiteral(".unreadable")));
        const QByteArray blob(R"({"version":1,"events":[)");
        QVERIFY(FileBytes::write(path, blob));

        LogCapture log;
        SessionOutbox outbox(
            std::make_shared<FileOutboxStorage>(path), [] { return nullptr; }, 500, std::chrono::seconds(60));
        outbox.enqueue(SessionOutbox::Start{kB, utc("2001-01-01T00:00:00Z"), 90, std::nullopt});
        outbox.enqueue(SessionOutbox::Start{kA, utc("2001-01-01T00:00:00Z"), 90, std::nullopt});

        QCOMPARE(FileBytes::read(path), blob);
        QCOMPARE(outbox.pending().size(), 2);
        QCOMPARE(
            log.texts(kOutbox, Logger::LogLevel::Error),
            (QStringList{"stored events unreadable: <private>",
                         "Stored outbox unreadable (stored events unreadable) and could not be kept aside: "
                         "<private>",
                         "Outbox not written: the unreadable one could not be kept aside; <private> kept as it was",
                         "Outbox not written: the unreadable one could not be kept aside; <private> kept as it was"}));
    }

    // What could not be kept aside and went afterwards (the user removed it, having read the
    // error; a sign-out erased the queue, through this storage or another) leaves nothing to
    // keep: the next save writes at once, rather than nothing until the next start, and a queue
    // the settings held is not written aside for the next account once they no longer hold it.
    void aQueueThatCouldNotBeKeptAsideIsNotWaitedForOnceGone_data()
    {
        QTest::addColumn<QString>("source"); // "file" or "settings"
        QTest::addColumn<QString>("gone");
        QTest::newRow("file removed by hand") << "file"
                                              << "by hand";
        QTest::newRow("file erased") << "file"
                                     << "erased";
        QTest::newRow("file erased as the sign-out does") << "file"
                                                          << "erased elsewhere";
        QTest::newRow("settings' queue erased") << "settings"
                                                << "erased";
        QTest::newRow("settings' queue erased as the sign-out does") << "settings"
                                                                     << "erased elsewhere";
    }
    void aQueueThatCouldNotBeKeptAsideIsNotWaitedForOnceGone()
    {
        QFETCH(QString, source);
        QFETCH(QString, gone);
        QTemporaryDir dir;
        // No copy can be made at first. Of the file: the first copy's name is taken, and the
        // next one is longer than a name may be (255 bytes), while a new file's
        // "<name>.tmp.XXXXXX" is not. Of the settings' queue: the file's folder is not there yet.
        const bool file = source == "file";
        const QString folder = file ? dir.path() : dir.filePath(QStringLiteral("later"));
        const QString path = folder + '/' + (file ? QString(244, QLatin1Char('q')) : FileOutboxStorage::kFileName);
        const QString taken = path + QStringLiteral(".unreadable");
        UserDefaults settings(dir.filePath(QStringLiteral("defaults.json")));
        const QByteArray unreadable(R"({"version":1,"events":[)");
        if (file) {
            QVERIFY(QDir().mkdir(taken));
            QVERIFY(FileBytes::write(path, unreadable));
        } else {
            settings.set(FileOutboxStorage::kLegacyKey, unreadable);
        }

        LogCapture log;
        const auto storage = std::make_shared<FileOutboxStorage>(path, &settings);
        SessionOutbox outbox(
            storage, [] { return nullptr; }, 500, std::chrono::seconds(60));
        outbox.enqueue(SessionOutbox::Start{kA, utc("2001-01-01T00:00:00Z"), 60, std::nullopt});
        QCOMPARE(log.texts(kOutbox, Logger::LogLevel::Error).last(),
                 QStringLiteral("Outbox not written: the unreadable one could not be kept aside; <private> kept as "
                                "it was"));

        if (gone == "by hand") {
            QVERIFY(QFile::remove(path));
        } else {
            outbox.erase();
            if (gone == "erased") {
                QVERIFY(storage->erase());
            } else {
                settings.remove(FileOutboxStorage::kLegacyKey);
                QVERIFY(FileOutboxStorage(path).erase());
            }
        }
        // A copy can be made now: it could only be of what went.
        QVERIFY(file ? QDir().rmdir(taken) : QDir().mkdir(folder));
        outbox.enqueue(SessionOutbox::Start{kB, utc("2001-01-01T00:00:00Z"), 90, std::nullopt});

        QCOMPARE(outbox.pending().size(), gone == "by hand" ? 2 : 1);
        QCOMPARE(SessionOutbox::restore(FileOutboxStorage(path).load()), outbox.pending());
        QCOMPARE(
            QDir(folder).entryList({QStringLiteral("*.unreadable*")}, QDir::AllEntries | QDir::Hidden | QDir::System),
            QStringList());
    }

    // An earlier version kept its queue in the settings with labels past today's rule (one
    // letter under any number of marks), and may have kept more events than the capacity:
    // restored and written back as it was, it made a file larger than the storage reads, and
    // the next start restored none of it. The restored queue is held to what enqueue() keeps.
    void aQueueFromAnEarlierVersionIsHeldToTodaysRules()
    {
        QTemporaryDir dir;
        UserDefaults settings(dir.filePath(QStringLiteral("defaults.json")));
        const QString path = FileOutboxStorage::pathBeside(settings.filePath());
        const QString label = QLatin1Char('a') + QString(2000, QChar(0x20D0));
        QList<Event> earlier;
        for (int i = 0; i < 520; ++i)
            earlier.append(SessionOutbox::Start{QUuid::createUuid(), utc("2025-03-07T09:05:02Z").addSecs(i), 1500,
                                                std::optional(label)});
        // Labels within today's limits stay exactly as they were queued, even where today's rule
        // would have made them otherwise.
        const QList<std::optional<QString>> asQueued{QStringLiteral("  Write the report "), QString()};
        for (const std::optional<QString> &kept : asQueued)
            earlier.append(SessionOutbox::Start{QUuid::createUuid(), utc("2025-03-07T10:05:02Z"), 1500, kept});
        settings.set(FileOutboxStorage::kLegacyKey, StoredOutbox::encode(earlier));

        LogCapture log;
        {
            SessionOutbox outbox(
                std::make_shared<FileOutboxStorage>(path, &settings), [] { return nullptr; }, 500,
                std::chrono::seconds(60));
            QCOMPARE(outbox.pending().size(), 500);
            QCOMPARE(outbox.pending().at(498).start()->taskLabel, asQueued.at(0));
            QCOMPARE(outbox.pending().at(499).start()->taskLabel, asQueued.at(1));
            // The oldest went, as the capacity rule drops them.
            QCOMPARE(outbox.pending().first().start()->clientID, earlier.at(22).start()->clientID);
            QCOMPARE(outbox.pending().at(497).start()->taskLabel,
                     std::optional(QLatin1Char('a') + QString(1919, QChar(0x20D0))));
            outbox.enqueue(SessionOutbox::Start{kA, utc("2025-03-08T09:05:02Z"), 1500, std::nullopt});
        }
        QVERIFY2(QFileInfo(path).size() <= FileOutboxStorage::kFileLimit,
                 qPrintable(QString::number(QFileInfo(path).size())));
        SessionOutbox next(
            std::make_shared<FileOutboxStorage>(path, &settings), [] { return nullptr; }, 500,
            std::chrono::seconds(60));
        QCOMPARE(next.pending().size(), 500);
        QCOMPARE(next.pending().last(),
                 Event(SessionOutbox::Start{kA, utc("2025-03-08T09:05:02Z"), 1500, std::nullopt}));
        QCOMPARE(log.texts(kOutbox, Logger::LogLevel::Error),
                 QStringList{"dropped <private> of <private> stored events past the capacity"});
    }

    // The bound on the file is what the writer makes of the application's 500 events at their
    // longest: starts whose label is as long in bytes as normalisation lets through, with the
    // longest duration and time. That file is read, a byte more is not.
    void theQueueBoundIsTheWritersLargestFile()
    {
        QCOMPARE(StoredOutbox::kLongestEvent, qsizetype(6'271));
        QCOMPARE(FileOutboxStorage::kFileLimit, qsizetype(3'136'024));
        QCOMPARE(SessionOutbox::kDefaultCapacity, 500);
        // 119 characters of their own, each written as a six-byte escape, and one of 1,801
        // UTF-16 units written as three bytes each.
        const QString label = QString(119, QChar(0x0001)) + QChar(0x4E00) + QString(1800, QChar(0x20D0));
        QCOMPARE(PomoManager::normalisedTaskLabel(label), std::optional(label));
        QCOMPARE(PomoManager::normalisedTaskLabel(label + QChar(0x20D0)), std::optional(QString(119, QChar(0x0001))));
        // "-1125899906842624.2" seconds: seventeen digits.
        const QDateTime longestTime = QDateTime::fromMSecsSinceEpoch(-1'125'898'928'535'424'250, Qt::UTC);
        const Event longest =
            SessionOutbox::Start{kA, longestTime, std::numeric_limits<qint64>::min(), std::optional(label)};
        QCOMPARE(StoredOutbox::encodeEvent(longest).encode().size(), StoredOutbox::kLongestEvent);

        QByteArray largest = StoredOutbox::encode(QList<Event>(SessionOutbox::kDefaultCapacity, longest));
        QCOMPARE(largest.size(), FileOutboxStorage::kFileLimit);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("session-outbox.json"));
        for (const bool past : {false, true}) {
            if (past)
                largest.append(' ');
            QVERIFY(FileBytes::write(path, largest));
            LogCapture log;
            const std::optional<QByteArray> read = FileOutboxStorage(path).load();
            QCOMPARE(read.has_value(), !past);
            // (The reader takes no time as far out as this one: the events, read, are dropped.)
            if (read)
                QCOMPARE(StoredOutbox::decodeLossy(*read).size(), std::size_t(SessionOutbox::kDefaultCapacity));
            QCOMPARE(log.texts(kOutbox, Logger::LogLevel::Error),
                     past ? QStringList{"Stored outbox unreadable (larger than the writer makes); kept aside as "
                                        "<private>"}
                          : QStringList());
        }
    }

    // A file larger than the writer ever makes is no queue of ours: it is kept aside from its
    // size, unread (a sparse file of gigabytes held the start for as long as it took to read).
    void queueLargerThanTheWriterMakesIsKeptAsideUnread()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("session-outbox.json"));
        const QByteArray good =
            StoredOutbox::encode({SessionOutbox::Start{kA, utc("2001-01-01T00:00:00Z"), 60, std::nullopt}});
        QVERIFY(FileBytes::write(path, good));
        const qint64 size = qint64(3) << 30;
        QVERIFY(QFile::resize(path, size));

        LogCapture log;
        QCOMPARE(FileOutboxStorage(path).load(), std::nullopt);
        QCOMPARE(log.texts(kOutbox, Logger::LogLevel::Error),
                 QStringList{"Stored outbox unreadable (larger than the writer makes); kept aside as <private>"});
        QCOMPARE(QFileInfo(path + QStringLiteral(".unreadable")).size(), size);
        QVERIFY(!QFile::exists(path));
    }

    // Copies are bounded as the settings' are, and go with the rest of the user's data.
    void unreadableCopiesAreBoundedAndErased()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("session-outbox.json"));
        for (int start = 0; start < UnreadableCopies::kKept + 2; ++start) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("garbage " + QByteArray::number(start));
            file.close();
            SessionOutbox outbox(
                std::make_shared<FileOutboxStorage>(path), [] { return nullptr; }, 500, std::chrono::seconds(60));
        }
        const QStringList copies =
            QDir(dir.path()).entryList({QStringLiteral("*.unreadable*")}, QDir::Files, QDir::Name);
        QCOMPARE(copies,
                 (QStringList{"session-outbox.json.unreadable.2", "session-outbox.json.unreadable.3",
                              "session-outbox.json.unreadable.4"}));
        QFile newest(dir.filePath(copies.last()));
        QVERIFY(newest.open(QIODevice::ReadOnly));
        QCOMPARE(newest.readAll(), QByteArray("garbage 4"));

        QVERIFY(FileOutboxStorage(path).erase());
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
};

QTEST_GUILESS_MAIN(StoredOutboxTest)
#include "tst_StoredOutbox.moc"
