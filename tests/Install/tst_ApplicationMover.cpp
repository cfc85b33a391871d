/*
 * Drives ApplicationMover through the whole offer with its surroundings replaced: a fake
 * installer, callbacks that count or record, and settings kept in a temporary file. An accepted
 * offer goes from the question to the install, the relaunch and then the request to quit. A
 * refusal stores the version, and a failure shows a message but stores nothing. No file is
 * installed and no process is started.
 */
#include "Install/ApplicationInstallError.h"
#include "Install/ApplicationMover.h"
#include "Settings/UserDefaults.h"

#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Notes each call and then throws or returns a path in the first folder, without touching the
// disk.
class FakeInstaller : public ApplicationInstalling {
public:
    QString install(const QString &source, const QStringList &folders) override
    {
        // The source comes first, then the folders. The call is noted before the throw, so a
        // failing attempt is recorded too.
        calls.append(QStringList{source} + folders);
        if (fail)
            throw ApplicationInstallError(ApplicationInstallError::Code::NoWritableFolder);
        return folders.first() + QStringLiteral("/Wendelbrook.AppImage");
    }
    QList<QStringList> calls;
    bool fail = false;
};

// Holds the answers a test chooses beforehand and the counts it reads afterwards.
struct Fixture {
    // Must stay declared before defaults, whose initializer asks it for the settings path; members
    // are set up in the order of declaration.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    FakeInstaller installer;
    bool answerMove = true;
    bool starterWorks = true;
    int asked = 0;
    int terminations = 0;
    int linkRequests = 0;
    QStringList failures;
    QList<QStringList> starts;

    // Builds a new mover for each call, as separate starts of the application would. What carries
    // over between two offers is therefore what was stored in defaults.
    bool offer(const QString &path, const QString &version, std::optional<QString> link = std::nullopt)
    {
        ApplicationMover::Interaction interaction;
        interaction.askToMove = [this] {
            ++asked;
            return answerMove;
        };
        interaction.showFailure = [this](const QString &text) { failures.append(text); };
        interaction.starter = [this](const QString &program, const QStringList &arguments) {
            starts.append(QStringList{program} + arguments);
            return starterWorks;
        };
        interaction.terminate = [this] { ++terminations; };
        ApplicationMover mover(defaults, QStringLiteral("/home/ann"), QStringLiteral("/home/ann/Downloads"), installer,
                               false, interaction);
        // The link is handed over as a function, so a test can see from linkRequests whether and
        // how often it was asked for.
        return mover.offerIfNeeded(path, version, [this, link] {
            ++linkRequests;
            return link;
        });
    }
};

const QString kDownloaded = QStringLiteral("/home/ann/Downloads/Wendelbrook.AppImage");

} // namespace

class TestApplicationMover : public QObject {
    Q_OBJECT
private slots:
    void notNowHoldsTheOfferUntilTheNextVersion()
    {
        Fixture f;
        f.answerMove = false;
        QVERIFY(!f.offer(kDownloaded, QStringLiteral("1.2")));
        QCOMPARE(f.asked, 1);
        QCOMPARE(f.defaults.stringValue(ApplicationMover::kDeclinedVersionKey), std::optional<QString>("1.2"));
        QVERIFY(!f.offer(kDownloaded, QStringLiteral("1.2")));
        // Still 1: the second start with 1.2 found the stored refusal and did not ask. Version 1.3
        // then asks again.
        QCOMPARE(f.asked, 1);
        QVERIFY(!f.offer(kDownloaded, QStringLiteral("1.3")));
        QCOMPARE(f.asked, 2);
        // A build without a version is declined as "0".
        QVERIFY(!f.offer(kDownloaded, QString()));
        QCOMPARE(f.defaults.stringValue(ApplicationMover::kDeclinedVersionKey), std::optional<QString>("0"));
        QVERIFY(f.installer.calls.isEmpty());
        // A refused move never asks for the link, so it stays available to the running
        // application.
        QCOMPARE(f.linkRequests, 0);
    }

    void noOfferOutsideTheOfferedPlaces()
    {
        Fixture f;
        QVERIFY(!f.offer(QStringLiteral("/home/ann/Desktop/Wendelbrook.AppImage"), QStringLiteral("1")));
        QVERIFY(!f.offer(QString(), QStringLiteral("1")));
        QCOMPARE(f.asked, 0);
    }

    void movingInstallsRelaunchesWithTheHeldLinkAndQuits()
    {
        Fixture f;
        const QString link = QStringLiteral("wendelbrook://join/abc");
        QVERIFY(f.offer(kDownloaded, QStringLiteral("1.2"), link));
        QCOMPARE(f.installer.calls, (QList<QStringList>{{kDownloaded, "/home/ann/Applications"}}));
        const QString installed = QStringLiteral("/home/ann/Applications/Wendelbrook.AppImage");
        QCOMPARE(f.starts.size(), 1);
        // The first three entries are the shell, -c and the script. What follows is the script's
        // own name, then the process to wait for, the new file and the link.
        QCOMPARE(f.starts.first().mid(3),
                 (QStringList{"sh", QString::number(QCoreApplication::applicationPid()), installed, link}));
        QCOMPARE(f.terminations, 1);
        QCOMPARE(f.linkRequests, 1);
        // Accepting the move is no refusal, so no version may be stored.
        QCOMPARE(f.defaults.stringValue(ApplicationMover::kDeclinedVersionKey), std::nullopt);
    }

    void aFailedMoveIsShownAndOfferedAgain_data()
    {
        QTest::addColumn<bool>("installFails");
        QTest::newRow("install fails") << true;
        QTest::newRow("relaunch fails") << false;
    }
    void aFailedMoveIsShownAndOfferedAgain()
    {
        QFETCH(bool, installFails);
        LogCapture log;
        Fixture f;
        f.installer.fail = installFails;
        // The starter fails in both rows, but with a failing installer it is never reached: hence
        // no start in the first row and one in the second.
        f.starterWorks = false;
        QVERIFY(!f.offer(kDownloaded, QStringLiteral("1.2")));
        QCOMPARE(f.failures.size(), 1);
        QCOMPARE(f.terminations, 0);
        QCOMPARE(f.starts.size(), installFails ? 0 : 1);
        const QStringList errors = log.texts(QStringLiteral("app"), Logger::LogLevel::Error);
        // The error's detail must be logged as private, so the captured text shows the placeholder
        // in its place.
        QCOMPARE(errors, QStringList{QStringLiteral("Move failed: ") + LogMessage::kPrivatePlaceholder});
        // Nothing is stored after a failure, which is why the same version asks a second time
        // below.
        QCOMPARE(f.defaults.stringValue(ApplicationMover::kDeclinedVersionKey), std::nullopt);
        QVERIFY(!f.offer(kDownloaded, QStringLiteral("1.2")));
        QCOMPARE(f.asked, 2);
    }
};

QTEST_GUILESS_MAIN(TestApplicationMover)
#include "tst_ApplicationMover.moc"
