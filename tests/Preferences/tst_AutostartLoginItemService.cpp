/*
 * Tests a login item kept as a desktop entry in an autostart folder: how switching it on and off
 * changes the file, how a file's content is read back, how a program path becomes the Exec value,
 * and which errors come out when the file system refuses. The tests use a temporary directory made
 * by init, where the autostart folder does not exist until the test or the service creates it.
 * Files are also read and written directly, past the service, so its reading and writing are
 * checked separately.
 */
#include "Preferences/AutostartLoginItemService.h"

#include "Platform/AppError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gives an empty array for a file that can't be opened as well as for an empty file, so absence
// has to be checked with QFile::exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncating keeps the tail of a longer earlier text from surviving, and a short write counts as
// failure.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    // The initialisers save the old state before the body changes it. A null value unsets the
    // variable, whereas an empty but non-null one would set it to nothing.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_previous(qgetenv(name))
        , m_wasSet(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_wasSet)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must live as long as this object; the tests pass
    // string literals.
    const char *m_name;
    QByteArray m_previous;
    // Kept apart from the value so that a variable set to nothing is restored as set and not
    // removed.
    bool m_wasSet;
};

} // namespace

class TestAutostartLoginItemService : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString folder() const { return m_dir->filePath(QStringLiteral("autostart")); }
    QString entry() const { return folder() + QStringLiteral("/wendelbrook.desktop"); }

private slots:
    // Qt Test calls this before each test function and each data row, so no entry is carried over;
    // assigning the new directory deletes the previous one.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void enablingWritesTheEntry()
    {
        AutostartLoginItemService service(folder(), QStringLiteral("/usr/bin/wendelbrook"));
        QVERIFY(!service.isEnabled());
        QVERIFY(!service.needsApproval());

        service.setEnabled(true); // the folder does not exist yet

        QVERIFY(service.isEnabled());
        QCOMPARE(service.entryPath(), entry());
        // Compared as whole lines, so a key with anything else on its line does not match.
        const QList<QByteArray> lines = readAll(entry()).split('\n');
        QCOMPARE(lines.first(), QByteArray("[Desktop Entry]"));
        QVERIFY(lines.contains("Type=Application"));
        QVERIFY(lines.contains("Exec=/usr/bin/wendelbrook"));
        QVERIFY(lines.contains("X-GNOME-Autostart-enabled=true"));
        QVERIFY(!service.needsApproval());

        service.setEnabled(true); // again: still one good entry
        QVERIFY(service.isEnabled());
    }

    void disablingRemovesTheEntry()
    {
        AutostartLoginItemService service(folder(), QStringLiteral("/usr/bin/wendelbrook"));
        service.setEnabled(false); // nothing there: nothing to do
        service.setEnabled(true);
        service.setEnabled(false);
        QVERIFY(!QFile::exists(entry()));
        QVERIFY(!service.isEnabled());
        QVERIFY(QDir(folder()).exists()); // the folder is the desktop's, not ours
    }

    void enablingReplacesAnEntrySwitchedOff()
    {
        QVERIFY(QDir().mkpath(folder()));
        // Enabling has to replace the whole entry: dropping only the Hidden key would leave the
        // old program path in Exec.
        QVERIFY(writeAll(entry(), "[Desktop Entry]\nType=Application\nExec=/old/path\nHidden=true\n"));
        AutostartLoginItemService service(folder(), QStringLiteral("/usr/bin/wendelbrook"));
        QVERIFY(!service.isEnabled());
        service.setEnabled(true);
        QVERIFY(service.isEnabled());
        QVERIFY(readAll(entry()).contains("Exec=/usr/bin/wendelbrook\n"));
    }

    void isEnabledReadsTheEntry_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("enabled");
        // Ends inside the [Desktop Entry] group, so a line appended directly belongs to that
        // group.
        const QByteArray head("[Desktop Entry]\nType=Application\nExec=wendelbrook\n");
        QTest::newRow("plain") << head << true;
        QTest::newRow("hidden") << head + "Hidden=true\n" << false;
        QTest::newRow("hidden with spaces") << head + "Hidden = true\n" << false;
        QTest::newRow("not hidden") << head + "Hidden=false\n" << true;
        QTest::newRow("switched off") << head + "X-GNOME-Autostart-enabled=false\n" << false;
        QTest::newRow("switched on") << head + "X-GNOME-Autostart-enabled=true\n" << true;
        // The group header comes before the keys here, so they describe the action and leave the
        // entry itself switched on.
        QTest::newRow("hidden in another group")
            << head + "[Desktop Action quit]\nHidden=true\nX-GNOME-Autostart-enabled=false\n"
            << true;
        QTest::newRow("commented out") << head + "# Hidden=true\n" << true;
        QTest::newRow("other case is another value") << head + "Hidden=True\n" << true;
        // An existing file counts as enabled unless one of the two keys switches it off, even when
        // it holds no keys at all.
        QTest::newRow("empty file") << QByteArray() << true;
    }

    void isEnabledReadsTheEntry()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, enabled);
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(writeAll(entry(), content));
        QCOMPARE(AutostartLoginItemService(folder()).isEnabled(), enabled);
    }

    void execValue_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        // What the file holds: the Exec quoting first, then the string-value escapes
        // (a backslash doubled, a newline as \n).
        QTest::newRow("plain") << "/usr/bin/wendelbrook"
                               << "/usr/bin/wendelbrook";
        QTest::newRow("space") << "/opt/My Apps/wendelbrook"
                               << "\"/opt/My Apps/wendelbrook\"";
        // Two layers of escaping: the Exec quoting turns the quote into \" and the string escape
        // then doubles that backslash, so the file holds \\". The C++ literal escapes it all once
        // more.
        QTest::newRow("double quote") << "/opt/a\"b"
                                      << "\"/opt/a\\\\\"b\"";
        QTest::newRow("dollar") << "/home/$USER/app"
                                << "\"/home/\\\\$USER/app\"";
        QTest::newRow("backtick") << "/opt/`x`"
                                  << "\"/opt/\\\\`x\\\\`\"";
        // One backslash in the path becomes two by the quoting and four by the string escape,
        // which takes eight in the literal.
        QTest::newRow("backslash") << "/opt/a\\b"
                                   << "\"/opt/a\\\\\\\\b\"";
        QTest::newRow("single quote") << "/opt/it's"
                                      << "\"/opt/it's\"";
        QTest::newRow("tilde and hash") << "/opt/~x#1"
                                        << "\"/opt/~x#1\"";
        // A percent sign starts a field code in Exec and is doubled to stand for itself; that
        // alone does not call for quotes.
        QTest::newRow("percent") << "/opt/100%/app"
                                 << "/opt/100%%/app";
        QTest::newRow("percent in quotes") << "/opt/100% sure/app"
                                           << "\"/opt/100%% sure/app\"";
        // The newline becomes a backslash and an n by the string escape alone, so this backslash
        // is not doubled.
        QTest::newRow("newline") << "/opt/a\nb"
                                 << "\"/opt/a\\nb\"";
        QTest::newRow("tab") << "/opt/a\tb"
                             << "\"/opt/a\\tb\"";
        QTest::newRow("non-ASCII") << "/opt/Grüße/app"
                                   << "/opt/Grüße/app";
        QTest::newRow("equals sign") << "/opt/a=b"
                                     << "/opt/a=b";
    }

    void execValue()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(AutostartLoginItemService::execValue(program), exec);

        // And the entry is one line whatever the path holds.
        AutostartLoginItemService service(folder(), program);
        service.setEnabled(true);
        const QString text = QString::fromUtf8(readAll(entry()));
        // A raw newline from the path would cut the Exec line in two, and the whole expected line
        // would then be missing.
        QVERIFY(text.split(QLatin1Char('\n')).contains(QStringLiteral("Exec=") + exec));
    }

    void failuresThrowAppErrors()
    {
        // A regular file where the autostart folder should be.
        const QString blocked = m_dir->filePath(QStringLiteral("blocked"));
        QVERIFY(writeAll(blocked, "x"));
        // QFAIL leaves the test function when nothing was thrown; without it a silent success
        // would pass.
        try {
            AutostartLoginItemService(blocked, QStringLiteral("/usr/bin/wendelbrook")).setEnabled(true);
            QFAIL("no error");
        } catch (const AppError &error) {
            QCOMPARE(error.domain(), QStringLiteral("AutostartLoginItem"));
            QCOMPARE(error.code(), int(AutostartLoginItemService::FolderNotCreated));
        }

        // A folder where the entry should be: it can be neither written nor removed.
        QVERIFY(QDir().mkpath(entry() + QStringLiteral("/inside")));
        AutostartLoginItemService service(folder(), QStringLiteral("/usr/bin/wendelbrook"));
        // A directory at the entry's path does not count as an entry, although something exists
        // there.
        QVERIFY(!service.isEnabled());
        try {
            service.setEnabled(true);
            QFAIL("no error");
        } catch (const AppError &error) {
            QCOMPARE(error.code(), int(AutostartLoginItemService::EntryNotWritten));
        }
        try {
            // Disabling still attempts the removal although isEnabled is false, so the failure is
            // reported and not skipped.
            service.setEnabled(false);
            QFAIL("no error");
        } catch (const AppError &error) {
            QCOMPARE(error.code(), int(AutostartLoginItemService::EntryNotRemoved));
        }
    }

    void defaultsFollowTheSession()
    {
        // With the configuration home set to the temporary directory, the default folder is the
        // same "autostart" path that folder() gives.
        const ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path()));
        QCOMPARE(AutostartLoginItemService().entryPath(), entry());

        {
            // The null array unsets the variable, so a value inherited from the session can't
            // decide the result. The block ends before the next one sets it.
            const ScopedEnv appImage("APPIMAGE", QByteArray());
            QCOMPARE(AutostartLoginItemService::defaultExecutablePath(), QCoreApplication::applicationFilePath());
        }
        {
            const ScopedEnv appImage("APPIMAGE", "/home/me/Apps/Wendelbrook.AppImage");
            QCOMPARE(AutostartLoginItemService::defaultExecutablePath(),
                     QStringLiteral("/home/me/Apps/Wendelbrook.AppImage"));
        }
    }
};

// The QCoreApplication made here is what applicationFilePath needs.
QTEST_GUILESS_MAIN(TestAutostartLoginItemService)
#include "tst_AutostartLoginItemService.moc"
