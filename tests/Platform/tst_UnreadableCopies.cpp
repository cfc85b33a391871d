#include "Platform/UnreadableCopies.h"

#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class UnreadableCopiesTest : public QObject {
    Q_OBJECT

private slots:
    // Whatever stands at the first copy's name (a folder kept aside from the file's place
    // earlier, or anything the user put there) is left as it is, and the copy takes the next
    // name: written over, or not kept, the user's bytes would be lost at the next save.
    void aCopyTakesAFreeNameWhateverStandsAtATakenOne_data()
    {
        QTest::addColumn<QString>("taken");
        QTest::addColumn<bool>("moved"); // moveAside, else writeAside
        for (const bool moved : {true, false}) {
            const char *how = moved ? "moved" : "written";
            for (const char *taken : {"folder", "link to a folder", "dangling link", "file", "FIFO"})
                QTest::addRow("%s, %s", how, taken) << QString::fromLatin1(taken) << moved;
        }
    }
    void aCopyTakesAFreeNameWhateverStandsAtATakenOne()
    {
        QFETCH(QString, taken);
        QFETCH(bool, moved);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("queue.json"));
        const QString first = path + QLatin1String(UnreadableCopies::kSuffix);
        const QByteArray firstName = QFile::encodeName(first);
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        if (taken == "folder") {
            QVERIFY(QDir().mkdir(first));
            QVERIFY(FileBytes::write(first + QStringLiteral("/inside"), "the folder's"));
        } else if (taken == "link to a folder") {
            QVERIFY(QDir().mkdir(elsewhere));
            QVERIFY(QFile::link(elsewhere, first));
        } else if (taken == "dangling link") {
            QVERIFY(QFile::link(elsewhere, first));
        } else if (taken == "file") {
            QVERIFY(FileBytes::write(first, "an older copy"));
        } else {
            QCOMPARE(::mkfifo(firstName.constData(), 0600), 0);
        }
        struct stat before { };
        QCOMPARE(::lstat(firstName.constData(), &before), 0);
        QVERIFY(FileBytes::write(path, "the user's queue"));

        const std::optional<QString> aside =
            moved ? UnreadableCopies::moveAside(path) : UnreadableCopies::writeAside(path, "the user's queue");

        QCOMPARE(aside, std::optional(first + QStringLiteral(".1")));
        QCOMPARE(FileBytes::read(*aside), QByteArray("the user's queue"));
        QCOMPARE(QFile::exists(path), !moved);
        struct stat after { };
        QCOMPARE(::lstat(firstName.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        if (taken == "folder")
            QCOMPARE(FileBytes::read(first + QStringLiteral("/inside")), QByteArray("the folder's"));
        if (taken == "file")
            QCOMPARE(FileBytes::read(first), QByteArray("an older copy"));
        if (taken.contains(QStringLiteral("link")))
            QCOMPARE(QFile::symLinkTarget(first), elsewhere);
        // Nothing was written through a link.
        QCOMPARE(QFileInfo(elsewhere).isDir(), taken == "link to a folder");
        QVERIFY(!QFile::exists(elsewhere + QStringLiteral("/queue.json.unreadable.1")));
    }

    // Names at copy numbers this class never gives (past its last number, or written another
    // way) are left alone, and the numbering goes on from the copies it counts: counting up from
    // the largest 64-bit number ran over into ".unreadable.-9223372036854775808", and every later
    // copy failed at that name.
    void namesItNeverGivesAreLeftAlone_data()
    {
        QTest::addColumn<QString>("taken"); // after "<file>.unreadable."
        QTest::newRow("the largest 64-bit number") << "9223372036854775807";
        QTest::newRow("one past the last number") << "1000000000";
        QTest::newRow("a number with a sign") << "+1";
        QTest::newRow("a number with a leading zero") << "01";
    }
    void namesItNeverGivesAreLeftAlone()
    {
        QFETCH(QString, taken);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("queue.json"));
        const QString first = path + QLatin1String(UnreadableCopies::kSuffix);
        const QString hand = first + QLatin1Char('.') + taken;
        QVERIFY(FileBytes::write(hand, "put there by hand"));

        QStringList made;
        for (int round = 0; round < UnreadableCopies::kKept + 2; ++round) {
            QVERIFY(FileBytes::write(path, "round " + QByteArray::number(round)));
            const std::optional<QString> aside = UnreadableCopies::moveAside(path);
            QVERIFY2(aside, qPrintable(QString::number(round)));
            made.append(QFileInfo(*aside).fileName());
        }
        QCOMPARE(made,
                 (QStringList{"queue.json.unreadable", "queue.json.unreadable.1", "queue.json.unreadable.2",
                              "queue.json.unreadable.3", "queue.json.unreadable.4"}));
        QCOMPARE(FileBytes::read(first + QStringLiteral(".4")), QByteArray("round 4"));
        QVERIFY(!QFile::exists(first));
        QCOMPARE(FileBytes::read(hand), QByteArray("put there by hand"));

        QVERIFY(UnreadableCopies::removeAll(path));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(hand).fileName()});
    }

    // The last number given: nothing is counted up past it, and nothing is kept aside (the
    // writers then hold back, as for any copy that cannot be made) rather than overflow.
    void noCopyIsMadePastTheLastNumber()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("queue.json"));
        const QString last = path + QStringLiteral(".unreadable.999999999");
        QVERIFY(QDir().mkdir(last));
        QVERIFY(FileBytes::write(path, "the user's queue"));

        QCOMPARE(UnreadableCopies::moveAside(path), std::nullopt);
        QCOMPARE(UnreadableCopies::writeAside(path, "the user's queue"), std::nullopt);
        QCOMPARE(FileBytes::read(path), QByteArray("the user's queue"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList{"queue.json", "queue.json.unreadable.999999999"}));

        QVERIFY(QDir().rmdir(last));
        QCOMPARE(UnreadableCopies::moveAside(path), std::optional(path + QStringLiteral(".unreadable")));
    }
};

QTEST_GUILESS_MAIN(UnreadableCopiesTest)
#include "tst_UnreadableCopies.moc"
