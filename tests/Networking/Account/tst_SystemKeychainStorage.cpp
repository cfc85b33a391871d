// The token item in a real Secret Service: a private D-Bus session and gnome-keyring that
// this program starts for itself (see PrivateSecretService), never the user's keyring.

#include "Networking/Account/KeychainError.h"
#include "Networking/Account/SystemKeychainStorage.h"
#include "support/AwaitBlocking.h"
#include "support/PrivateSecretService.h"
#include "support/TestBuild.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qt6keychain/keychain.h>

using namespace std::chrono_literals;

namespace {

// Passed to SystemKeychainStorage as the service, and matched by the helpers below as the "server"
// attribute. init() clears the items of these two names, so a test that uses a new service or
// account must be added to its loops.
const QString kService = QStringLiteral("com.thistlebank.wendelbrook");
const QString kAccount = QStringLiteral("oauth-token");

using Attributes = QMap<QString, QString>;

// Runs a task to its end on this thread and hands back its result. T may be void, since returning
// a void expression is allowed, so store() and remove() go through here too. A KeychainError
// thrown in the task comes out of this call.
template <typename T>
T await(QCoro::Task<T> task)
{
    return awaitBlocking(std::move(task));
}

// Turns a thrown KeychainError into a value, so that success compares equal to std::nullopt.
// Another exception type is not caught and fails the test that called.
std::optional<KeychainError> keychainFailure(QCoro::Task<> task)
{
    try {
        awaitBlocking(std::move(task));
    } catch (const KeychainError &error) {
        return error;
    }
    return std::nullopt;
}

// Items of the Secret Service with these attributes, counted by asking the service itself.
int itemCount(const QString &service, const QString &account)
{
    // Asks over D-Bus and not through QtKeychain, so the count does not depend on the library that
    // wrote the items.
    QDBusInterface secrets(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
    const Attributes attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), account}};
    // The map can be marshalled only once its type is registered with QtDBus, which initTestCase()
    // does before the first test runs.
    const QDBusMessage reply = secrets.call(QStringLiteral("SearchItems"), QVariant::fromValue(attributes));
    // A failed call gives -1, which is no possible count, so a check for 0 items cannot pass
    // because the service did not answer.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    // Locked items count as well; otherwise an item in a locked collection would look removed.
    return int(unlocked.size() + locked.size());
}

// The item's secret as another client of the Secret Service reads it, or nothing when
// secret-tool is not installed.
std::optional<QByteArray> secretAsStored(const QString &service, const QString &account)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
    if (tool.isEmpty())
        return std::nullopt;
    QProcess lookup;
    lookup.start(tool, {QStringLiteral("lookup"), QStringLiteral("server"), service, QStringLiteral("user"), account});
    // False also when the program could not be started. The text returned then equals no token of
    // the tests, so the comparison fails instead of being left out as it is for a missing tool.
    if (!lookup.waitForFinished(10'000))
        return QByteArray("<secret-tool did not finish>");
    // Returned untrimmed: an extra byte around the stored secret has to show up in roundTrip().
    return lookup.readAllStandardOutput();
}

// An item written by another QtKeychain user, as bytes (QtKeychain keeps them base64).
bool writeBinaryItem(const QString &service, const QString &account, const QByteArray &bytes)
{
    // QtKeychain jobs delete themselves after finishing unless told otherwise, so there is no
    // delete here.
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    // Without a usable keychain the job has to fail rather than write its bytes to a plain
    // settings file.
    job->setInsecureFallback(false);
    job->setBinaryData(bytes);
    QSignalSpy finished(job, &QKeychain::Job::finished);
    job->start();
    // wait() runs the event loop that the job needs to finish. No signal within 10 seconds and a
    // job that ends in an error both give false.
    return finished.wait(10'000) && job->error() == QKeychain::NoError;
}

// Files under `folder` whose bytes contain `needle`.
QStringList filesContaining(const QString &folder, const QByteArray &needle)
{
    QStringList found;
    // Hidden entries must be asked for by name; without the flag a dot file holding the token
    // would be missed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // The search runs over raw bytes, so the token is also found in the middle of a settings
        // line or a binary file.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found.append(file.fileName());
    }
    return found;
}

// A session bus that starts no services on demand, so nothing claims the Secret Service.
const char *kBusWithoutActivation = "<busconfig>\n"
                                    "  <type>session</type>\n"
                                    "  <listen>unix:tmpdir=/tmp</listen>\n"
                                    "  <auth>EXTERNAL</auth>\n"
                                    "  <policy context=\"default\">\n"
                                    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                    "    <allow eavesdrop=\"true\"/>\n"
                                    "    <allow own=\"*\"/>\n"
                                    "  </policy>\n"
                                    "</busconfig>\n";

} // namespace

// The tests write and read through SystemKeychainStorage and then check the result from outside
// it: itemCount() and secretAsStored() ask the service, filesContaining() looks at the disk, and
// the failure rows run a separate probe program in an environment of their own.
class SystemKeychainStorageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole class, so outside the private session neither
        // init() nor a test gets to touch a keyring.
        if (!PrivateSecretService::isInside())
            QSKIP(qPrintable(PrivateSecretService::skipReason()));
        qDBusRegisterMetaType<Attributes>();
        QVERIFY2(PrivateSecretService::waitUntilReady(), "the private keyring did not claim the Secret Service");
    }

    // Runs before each test and each data row, so every row starts without items even when the one
    // before it failed halfway. It relies on remove() accepting a missing item, which
    // nothingStored() checks.
    void init()
    {
        for (const QString &account : {kAccount, QStringLiteral("other-account")}) {
            // The temporary storage lives until the end of the full expression, which is after the
            // blocking wait has returned.
            await(SystemKeychainStorage(kService, account).remove());
            await(SystemKeychainStorage(QStringLiteral("com.example.other"), account).remove());
        }
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("ascii") << QStringLiteral("abc.DEF-123_~+/=");
        // Covers the UTF-8 lengths above one byte: two for U+00F6, three for U+20AC and four for
        // U+1F600, which is a surrogate pair in the QString.
        QTest::newRow("non-ascii") << QStringLiteral("t\u00f6k\u20ac\U0001F600 with space");
        // A null QString equals an empty one in QCOMPARE, so this row passes whichever of the two
        // comes back. What matters is has_value(): an empty token is still a stored item.
        QTest::newRow("empty") << QString();
        QTest::newRow("long") << QString(8192, u'x');
        // Qt's UTF-8 decoding drops a leading U+FEFF, so a plain fromUtf8() on the way back would
        // return "token" without its first character.
        QTest::newRow("leading byte-order mark") << QStringLiteral("\uFEFFtoken");
    }

    void roundTrip()
    {
        QFETCH(QString, token);
        SystemKeychainStorage storage(kService, kAccount);

        await(storage.store(token));
        const std::optional<QString> read = await(storage.retrieve());
        QVERIFY(read.has_value());
        QCOMPARE(*read, token);
        QCOMPARE(itemCount(kService, kAccount), 1);
        // The secret is the token's UTF-8 bytes and nothing else.
        if (const auto stored = secretAsStored(kService, kAccount))
            QCOMPARE(*stored, token.toUtf8());

        await(storage.remove());
        QCOMPARE(await(storage.retrieve()), std::nullopt);
        // retrieve() finding nothing is not enough, as an item it cannot find might remain; the
        // service itself has to report 0.
        QCOMPARE(itemCount(kService, kAccount), 0);
    }

    void storingReplacesTheItem()
    {
        SystemKeychainStorage storage(kService, kAccount);
        await(storage.store(QStringLiteral("first")));
        await(storage.store(QStringLiteral("second")));
        QCOMPARE(await(storage.retrieve()), QStringLiteral("second"));
        QCOMPARE(itemCount(kService, kAccount), 1);

        // Storing the value that is already there must work like a change of value: no error and
        // no second item.
        await(storage.store(QStringLiteral("second")));
        QCOMPARE(await(storage.retrieve()), QStringLiteral("second"));
        QCOMPARE(itemCount(kService, kAccount), 1);
    }

    void storingReplacesAnItemWrittenAnotherWay()
    {
        // QtKeychain files bytes under another attribute than text; without the delete
        // first both items would stay and a read could find the old one.
        QVERIFY(writeBinaryItem(kService, kAccount, "old-token"));
        SystemKeychainStorage storage(kService, kAccount);
        await(storage.store(QStringLiteral("new-token")));
        // The count goes by server and user alone, so items of both kinds are seen, and an old one
        // left behind would make it 2.
        QCOMPARE(itemCount(kService, kAccount), 1);
        QCOMPARE(await(storage.retrieve()), QStringLiteral("new-token"));
    }

    void nothingStored()
    {
        SystemKeychainStorage storage(kService, kAccount);
        QCOMPARE(await(storage.retrieve()), std::nullopt);
        // Removing what is not there is a success, also the second time in a row.
        QCOMPARE(keychainFailure(storage.remove()), std::nullopt);
        QCOMPARE(keychainFailure(storage.remove()), std::nullopt);
    }

    void secretThatIsNotUtf8IsInvalidData()
    {
        // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so this secret cannot be decoded
        // to a token. It must be reported, not returned with replacement characters.
        QVERIFY(writeBinaryItem(kService, kAccount, QByteArray("\xff\xfe\x41", 3)));
        SystemKeychainStorage storage(kService, kAccount);
        try {
            await(storage.retrieve());
            QFAIL("retrieve() returned");
        } catch (const KeychainError &error) {
            QCOMPARE(error.kind(), KeychainError::Kind::InvalidData);
            // Code and domain are written out as literals here, so a change to the values that
            // callers see fails this test.
            QCOMPARE(error.code(), -26275);
            QCOMPARE(error.domain(), QStringLiteral("WendelbrookMac.KeychainError"));
        }
    }

    void tokenThatCannotBeKeptExactlyIsRefusedBeforeTheKeychain_data()
    {
        QTest::addColumn<QString>("token");
        // Half a surrogate pair has no UTF-8 form. The conversion would put a replacement
        // character in its place, and the token read back would differ from the one stored.
        QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) + QStringLiteral("tail");
        QTest::newRow("lone low surrogate") << QStringLiteral("head") + QString(QChar(0xDE00));
        // Code that treats the secret as a C string would stop at the NUL and keep only "before".
        QTest::newRow("NUL character") << QStringLiteral("before") + QChar(u'\0') + QStringLiteral("after");
    }

    void tokenThatCannotBeKeptExactlyIsRefusedBeforeTheKeychain()
    {
        QFETCH(QString, token);
        SystemKeychainStorage storage(kService, kAccount);
        // Stored first so that a store() which deleted the old item before looking at the new
        // token would be caught by the last check.
        await(storage.store(QStringLiteral("kept")));

        const auto failure = keychainFailure(storage.store(token));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), KeychainError::Kind::InvalidData);
        QCOMPARE(failure->code(), KeychainError::kInvalidDataCode);
        // No keychain call was made: the stored token is untouched.
        QCOMPARE(await(storage.retrieve()), QStringLiteral("kept"));
    }

    void itemsAreKeptApartByServiceAndAccount()
    {
        // Each of the other two storages differs from this one in a single part, so ignoring
        // either the service or the account would make two of them share an item.
        SystemKeychainStorage app(kService, kAccount);
        SystemKeychainStorage otherAccount(kService, QStringLiteral("other-account"));
        SystemKeychainStorage otherService(QStringLiteral("com.example.other"), kAccount);
        await(app.store(QStringLiteral("app")));
        await(otherAccount.store(QStringLiteral("account")));
        await(otherService.store(QStringLiteral("service")));

        await(otherAccount.remove());
        QCOMPARE(await(app.retrieve()), QStringLiteral("app"));
        QCOMPARE(await(otherAccount.retrieve()), std::nullopt);
        QCOMPARE(await(otherService.retrieve()), QStringLiteral("service"));
    }

    void tokenNeverReachesAPlainFile()
    {
        const QByteArray token = "plain-file-canary-7f3a";
        await(SystemKeychainStorage(kService, kAccount).store(QString::fromLatin1(token)));
        // QSettings, for one, writes below XDG_CONFIG_HOME on Linux. Comparing with an empty list
        // makes a failure name the files that hold the token.
        for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            QCOMPARE(filesContaining(qEnvironmentVariable(variable), token), QStringList());
    }

    // Without a usable Secret Service every operation fails with the keychain's status;
    // nothing is written anywhere else.
    void failsWithoutASecretService_data()
    {
        // "none" gives the probe an address with no bus behind it; "empty" runs it on a bus of its
        // own that starts no services.
        QTest::addColumn<QString>("bus");
        QTest::addColumn<QStringList>("arguments");
        // The line the probe prints: "error", the kind and the status. A final " *" accepts any
        // status except 0.
        QTest::addColumn<QString>("expected");
        // Name and version separated by a space, or empty to leave the desktop variables as they
        // are.
        QTest::addColumn<QString>("desktop");

        const QString otherError = QString::number(int(QKeychain::OtherError));
        const QString timedOut = QString::number(KeychainError::kTimedOutStatus);
        QTest::newRow("no session bus: store")
            << "none" << QStringList{"store", "probe-canary-1"} << "error storeFailed " + otherError << QString();
        QTest::newRow("no session bus: retrieve")
            << "none" << QStringList{"retrieve"} << "error retrieveFailed " + otherError << QString();
        QTest::newRow("no session bus: remove")
            << "none" << QStringList{"remove"} << "error deleteFailed " + otherError << QString();
        QTest::newRow("bus without a Secret Service: store")
            << "empty" << QStringList{"store", "probe-canary-2"} << "error storeFailed " + otherError << QString();
        // A service that does not answer must end in the time-out status and not in OtherError,
        // which the rows above expect when there is no service.
        QTest::newRow("silent Secret Service: store")
            << "empty" << QStringList{"store", "probe-canary-3", "--stall-secret-service", "--timeout-ms", "200"}
            << "error storeFailed " + timedOut << QString();
        QTest::newRow("silent Secret Service: retrieve")
            << "empty" << QStringList{"retrieve", "--stall-secret-service", "--timeout-ms", "200"}
            << "error retrieveFailed " + timedOut << QString();
        // On such a desktop QtKeychain talks to KWallet, and only there would its
        // plain-file fallback write the token to disk.
        QTest::newRow("KDE 4 desktop without a wallet: store")
            << "empty" << QStringList{"store", "probe-canary-4"} << "error storeFailed *"
            << "KDE 4";
        // There, with no session bus, QtKeychain fails in the turn it starts: with no time
        // to wait, in the very turn the wait runs out. Either ends the step; the other comes
        // to nothing.
        QTest::newRow("KDE 4 desktop without a session bus, no time to wait: retrieve")
            << "none" << QStringList{"retrieve", "--timeout-ms", "0"} << "error retrieveFailed *"
            << "KDE 4";
    }

    void failsWithoutASecretService()
    {
        QFETCH(QString, bus);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QFETCH(QString, desktop);

        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // All four variables point to one new folder, so the single search at the end covers what
        // the probe writes below any of them.
        for (const QString &variable : {QStringLiteral("HOME"), QStringLiteral("XDG_CONFIG_HOME"),
                                        QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_CACHE_HOME")})
            environment.insert(variable, home.path());
        environment.remove(QStringLiteral("DISPLAY"));
        if (!desktop.isEmpty()) {
            // "KDE 4" is split into "KDE" for the first variable and "4" for the second.
            environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop.section(u' ', 0, 0));
            environment.insert(QStringLiteral("KDE_SESSION_VERSION"), desktop.section(u' ', 1, 1));
        }

        const QString probe = TestBuild::helperProgram(QStringLiteral("prog_keychainProbe"));
        QProcess process;
        // The probe's error output goes straight to the test's own, which keeps standard output to
        // the one line compared below.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (bus == QLatin1String("none")) {
            // The address names a socket that does not exist in the new folder. Merely unsetting
            // the variable would let D-Bus libraries look for a session bus elsewhere.
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
            process.setProcessEnvironment(environment);
            process.start(probe, arguments);
        } else {
            QFile config(home.filePath(QStringLiteral("session.conf")));
            QVERIFY(config.open(QIODevice::WriteOnly));
            config.write(kBusWithoutActivation);
            // Closing flushes the file; the bus must find it complete when it starts.
            config.close();
            process.setProcessEnvironment(environment);
            process.start(QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")),
                          QStringList{QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--"), probe}
                              + arguments);
        }
        QVERIFY(process.waitForFinished(30'000));
        // dbus-run-session passes on the exit code of its program, so in both branches this is the
        // probe's. A failed keychain step is reported on standard output, not by the exit code.
        QCOMPARE(process.exitCode(), 0);
        const QString outcome = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        // chopped(1) removes only the star: "error storeFailed *" becomes the prefix "error
        // storeFailed ", with the space that ends the kind's name.
        if (expected.endsWith(QLatin1String(" *"))) // any status but success
            QVERIFY2(outcome.startsWith(expected.chopped(1)) && !outcome.endsWith(QLatin1String(" 0")),
                     qPrintable(outcome));
        else
            QCOMPARE(outcome, expected);
        // Only in the store rows is the second argument a token; in the retrieve rows it can be an
        // option.
        if (arguments.size() > 1 && arguments.at(0) == QLatin1String("store"))
            QCOMPARE(filesContaining(home.path(), arguments.at(1).toUtf8()), QStringList());
    }
};

// Written out instead of using QTEST_MAIN because of the step before the application object. When
// runInside() returns a code, the tests have already run in the private session and this process
// only passes it on. Otherwise the tests run here, and initTestCase() skips them if this is not
// the private session.
int main(int argc, char **argv)
{
    if (const std::optional<int> exitCode = PrivateSecretService::runInside(argc, argv))
        return *exitCode;
    QCoreApplication app(argc, argv);
    SystemKeychainStorageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_SystemKeychainStorage.moc"
