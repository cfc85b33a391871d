/*
 * Checks how the application is started again from its new place: a shell script waits for the old
 * process to end and then runs the new file. One test looks at the arguments, one runs the script
 * with real processes and one replaces the starter to see what it is given. Process id, path and
 * link travel as shell parameters rather than as script text, so their spelling cannot change what
 * the shell runs.
 */
#include "Install/Relaunch.h"

#include "support/ProcessTable.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A stand-in for the new AppImage: writes its arguments, one a line, to `marker`.
QString writeStandIn(const QTemporaryDir &dir, const QString &name, const QString &marker)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // printf repeats its format for every argument, so the marker shows how many arguments arrived
    // as well as their text.
    file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + marker.toUtf8() + "\"\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Whether process `parent` has a child running the program `name` now.
bool hasChildRunning(qint64 parent, const QByteArray &name)
{
    // Looks at direct children only; a match further down the process tree does not count.
    for (const ProcessTable::Entry &child : ProcessTable::childrenOf(parent)) {
        if (child.name == name)
            return true;
    }
    return false;
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestRelaunch : public QObject {
    Q_OBJECT
private slots:
    void argumentsKeepValuesOutOfTheScript()
    {
        const QString path = QStringLiteral("/home/ann/Applications/W \"$(x)\".AppImage");
        const QStringList plain = Relaunch::arguments(42, path, std::nullopt);
        // After -c and the script, the shell takes "sh" as $0, "42" as $1 and the path as $2.
        QCOMPARE(plain.mid(2), (QStringList{"sh", "42", path}));
        QCOMPARE(plain.at(0), QStringLiteral("-c"));
        QVERIFY(!plain.at(1).contains(path));
        QCOMPARE(plain.at(1).count(QLatin1Char('\n')), 1);

        const QString link = QStringLiteral("wendelbrook://join?x=';rm -rf ~'");
        const QStringList withLink = Relaunch::arguments(42, path, link);
        QCOMPARE(withLink.mid(2), (QStringList{"sh", "42", path, link}));
        // The link is $3, and its double quotes keep it one word although it holds a space and a
        // semicolon.
        QVERIFY(withLink.at(1).endsWith(QStringLiteral("\"$3\"")));
    }

    // The script as the shell runs it: waits for the old process, then starts the new file
    // with the link, however the path and the link are spelled.
    void startsTheNewFileOnceTheOldProcessHasEnded()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("ran"));
        const QString standIn = writeStandIn(dir, QStringLiteral("new 'copy' $(touch pwned).AppImage"), marker);
        const QString link = QStringLiteral("wendelbrook://open?a=1&b=$(touch pwned2)");

        QProcess old;
        // Thirty seconds is longer than the checks below should take; the process is killed as
        // soon as they are done.
        old.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(old.waitForStarted());

        QProcess script;
        const QStringList arguments = Relaunch::arguments(old.processId(), standIn, link);
        script.start(QStringLiteral("/bin/sh"), arguments);
        QVERIFY(script.waitForStarted());
        // Sleeping between two looks, the script has seen the old process alive.
        QVERIFY(waitUntil([&] { return hasChildRunning(script.processId(), "sleep"); }));
        // The old process is still alive here, so the new file must not have run yet.
        QVERIFY(!QFile::exists(marker));

        old.kill();
        // This also reaps the killed child. Until then it would remain in the process table as a
        // zombie and its id would still be taken.
        QVERIFY(old.waitForFinished());
        QVERIFY(script.waitForFinished(5000));
        // One line with exactly the link shows that it arrived as a single argument and that its
        // $(...) part was not run.
        QCOMPARE(readAll(marker), link + QLatin1Char('\n'));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pwned"))));
        // The child inherits this test's working folder, so a touch run by mistake would leave its
        // file here.
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
        QVERIFY(!QFile::exists(QStringLiteral("pwned2")));
    }

    void startPassesTheShellAndThisProcess()
    {
        QStringList seen;
        const bool started = Relaunch::start(QStringLiteral("/a/W.AppImage"), std::nullopt,
                                             [&](const QString &program, const QStringList &arguments) {
                                                 seen = QStringList{program} + arguments;
                                                 // Nothing is really started, and the false has to
                                                 // come back as the result of start.
                                                 return false;
                                             });
        QVERIFY(!started);
        QCOMPARE(seen.first(), QStringLiteral("/bin/sh"));
        // The list begins with the program, so the process id is at index 4, after /bin/sh, -c,
        // the script and "sh".
        QCOMPARE(seen.at(4), QString::number(QCoreApplication::applicationPid()));
    }
};

QTEST_GUILESS_MAIN(TestRelaunch)
#include "tst_Relaunch.moc"
