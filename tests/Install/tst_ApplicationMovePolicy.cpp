/*
 * Checks the decision whether to offer moving the application, which depends on nothing but the
 * values in an ApplicationLaunch. A table varies the path, the debug flag and the declined version
 * while home folder, download folder and running version stay fixed. A separate test covers a
 * system with no download folder. No file is touched: the paths need not exist.
 */
#include "Install/ApplicationMovePolicy.h"

#include <QTest>

class TestApplicationMovePolicy : public QObject {
    Q_OBJECT
private slots:
    void decidesTheOffer_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<QString>("declined");
        QTest::addColumn<bool>("offered");
        // Stands for no declined version: the test leaves the optional unset when this column is
        // empty.
        const QString none;
        // Where it runs from.
        QTest::newRow("download folder") << "/home/ann/Downloads/Wendelbrook.AppImage" << false << none << true;
        // Folders below the download folder count as well, at any depth the prefix allows.
        QTest::newRow("nested in downloads") << "/home/ann/Downloads/new/Wendelbrook.AppImage" << false << none << true;
        QTest::newRow("usb stick") << "/media/ann/STICK/Wendelbrook.AppImage" << false << none << true;
        QTest::newRow("run media") << "/run/media/ann/STICK/Wendelbrook.AppImage" << false << none << true;
        QTest::newRow("mnt") << "/mnt/share/Wendelbrook.AppImage" << false << none << true;
        QTest::newRow("own applications") << "/home/ann/Applications/Wendelbrook.AppImage" << false << none << false;
        QTest::newRow("opt") << "/opt/wendelbrook/Wendelbrook.AppImage" << false << none << false;
        QTest::newRow("desktop") << "/home/ann/Desktop/Wendelbrook.AppImage" << false << none << false;
        QTest::newRow("home") << "/home/ann/Wendelbrook.AppImage" << false << none << false;
        // Prefixes must be whole folders, and case counts.
        QTest::newRow("downloads look-alike") << "/home/ann/Downloads2/Wendelbrook.AppImage" << false << none << false;
        QTest::newRow("applications look-alike")
            << "/home/ann/ApplicationsOld/Wendelbrook.AppImage" << false << none << false;
        // Linux file names are case-sensitive, so "downloads" is another folder than "Downloads".
        QTest::newRow("lower-case downloads") << "/home/ann/downloads/Wendelbrook.AppImage" << false << none << false;
        // "/mediafiles" begins with the same letters as "/media" but is a folder of its own, so a
        // bare text prefix is not enough.
        QTest::newRow("media without slash") << "/mediafiles/Wendelbrook.AppImage" << false << none << false;
        // Not an AppImage, a debug build, or a declined version: never.
        QTest::newRow("not an appimage") << "" << false << none << false;
        QTest::newRow("relative path") << "Downloads/Wendelbrook.AppImage" << false << none << false;
        QTest::newRow("debug build") << "/home/ann/Downloads/Wendelbrook.AppImage" << true << none << false;
        // The running version is 2.1, so a refusal of 2.1 silences the offer even on removable
        // media, while the refusal of 2.0 in the next row no longer counts.
        QTest::newRow("declined this version") << "/media/x/Wendelbrook.AppImage" << false << "2.1" << false;
        QTest::newRow("declined an older version") << "/media/x/Wendelbrook.AppImage" << false << "2.0" << true;
    }
    void decidesTheOffer()
    {
        QFETCH(QString, path);
        QFETCH(bool, debug);
        QFETCH(QString, declined);
        QFETCH(bool, offered);
        ApplicationLaunch launch;
        // Both paths get the same value, so the table does not cover a launch in which they
        // differ.
        launch.bundlePath = path;
        launch.originalPath = path;
        launch.homeDirectory = QStringLiteral("/home/ann");
        launch.downloadDirectory = QStringLiteral("/home/ann/Downloads");
        launch.isDebugBuild = debug;
        launch.version = QStringLiteral("2.1");
        if (!declined.isEmpty())
            launch.declinedVersion = declined;
        QCOMPARE(ApplicationMovePolicy::shouldOffer(launch), offered);
    }

    // The download folder stays empty here. An empty folder name followed by a slash would be a
    // prefix of every absolute path, so a file directly under the root must not be taken for a
    // download, while one under /media is still offered.
    void withoutADownloadFolderOnlyRemovableMediaIsOffered()
    {
        ApplicationLaunch launch;
        launch.homeDirectory = QStringLiteral("/home/ann");
        launch.version = QStringLiteral("1");
        launch.bundlePath = launch.originalPath = QStringLiteral("/Wendelbrook.AppImage");
        QVERIFY(!ApplicationMovePolicy::shouldOffer(launch));
        launch.bundlePath = launch.originalPath = QStringLiteral("/media/a/Wendelbrook.AppImage");
        QVERIFY(ApplicationMovePolicy::shouldOffer(launch));
    }
};

QTEST_GUILESS_MAIN(TestApplicationMovePolicy)
#include "tst_ApplicationMovePolicy.moc"
