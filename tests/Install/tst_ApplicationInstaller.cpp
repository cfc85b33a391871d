#include "Install/ApplicationInstallError.h"
#include "Install/ApplicationInstaller.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// The file is closed when the function returns, so the bytes are on disk before the installer
// reads them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, which fails a comparison with the expected content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestApplicationInstaller : public QObject {
    Q_OBJECT
private slots:
    void installsIntoTheFirstUsableFolder_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expectedFolder");
        QTest::newRow("missing folder is made") << "none"
                                                << "home/Applications";
        QTest::newRow("existing copy replaced") << "existing"
                                                << "home/Applications";
        QTest::newRow("a file in the way is skipped") << "file"
                                                      << "fallback";
    }
    void installsIntoTheFirstUsableFolder()
    {
        QFETCH(QString, setup);
        QFETCH(QString, expectedFolder);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("Wendelbrook.AppImage"));
        writeFile(source, "new build");
        QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString first = dir.filePath(QStringLiteral("home/Applications"));
        if (setup == "existing") {
            QDir().mkpath(first);
            writeFile(first + QStringLiteral("/Wendelbrook.AppImage"), "old build");
        } else if (setup == "file") {
            // The parent folder has to exist before a plain file can take the place of
            // Applications. With that file there the folder cannot be made, and the installer has
            // to go on to the fallback.
            QDir().mkpath(dir.filePath(QStringLiteral("home")));
            writeFile(first, "not a folder");
        }

        const QString installed =
            ApplicationInstaller().install(source, {first, dir.filePath(QStringLiteral("fallback"))});
        QCOMPARE(installed, dir.filePath(expectedFolder) + QStringLiteral("/Wendelbrook.AppImage"));
        QCOMPARE(readFile(installed), QByteArray("new build"));
        // An AppImage is started directly, so the installed copy must be executable like its
        // source.
        QVERIFY(QFile::permissions(installed).testFlag(QFileDevice::ExeOwner));
        QCOMPARE(readFile(source), QByteArray("new build"));
        // Only the installed file is left: no hidden staging copy.
        QCOMPARE(QDir(dir.filePath(expectedFolder)).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Wendelbrook.AppImage"});
    }

    void failsWithoutAUsableFolder()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("Wendelbrook.AppImage"));
        writeFile(source, "build");
        writeFile(dir.filePath(QStringLiteral("blocker")), "x");
        // The first path is a plain file and the second lies below that file, so neither can
        // become a folder.
        const QStringList unusable{dir.filePath(QStringLiteral("blocker")),
                                   dir.filePath(QStringLiteral("blocker/below"))};
        // An empty list and a list in which every folder fails must end in the same error code.
        for (const QStringList &folders : {QStringList{}, unusable}) {
            try {
                ApplicationInstaller().install(source, folders);
                QFAIL("installed without a usable folder");
            } catch (const ApplicationInstallError &error) {
                QCOMPARE(error.code(), int(ApplicationInstallError::Code::NoWritableFolder));
            }
        }
    }

    void aFailedCopyLeavesNothingBehind()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Applications"));
        // The folder itself is usable here and the source is what is missing, so the failure comes
        // from the copy.
        QVERIFY_THROWS_EXCEPTION(
            ApplicationInstallError,
            ApplicationInstaller().install(dir.filePath(QStringLiteral("missing.AppImage")), {folder}));
        // Hidden entries are listed too, so a leftover staging file would show. A folder that was
        // never made also lists as empty.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    }

    void unwritableFolderIsSkipped()
    {
        // Permission bits do not hold root back, so the locked folder would be usable and the
        // expectation below would not hold.
        if (geteuid() == 0)
            QSKIP("root writes into any folder");
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("W.AppImage"));
        writeFile(source, "b");
        const QString locked = dir.filePath(QStringLiteral("locked"));
        QDir().mkpath(locked);
        // The owner may list and enter the folder but not create files in it. It exists already,
        // so a check for existence alone would wrongly choose it.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QString installed = ApplicationInstaller().install(source, {locked, dir.filePath(QStringLiteral("ok"))});
        QCOMPARE(installed, dir.filePath(QStringLiteral("ok/W.AppImage")));
    }
};

QTEST_GUILESS_MAIN(TestApplicationInstaller)
#include "tst_ApplicationInstaller.moc"
