/*
 * Tests the typed settings layer between a file-backed store and the rest of the program. Raw
 * values are put into the store and read through PreferencesManager, which clamps them or falls
 * back to defaults without rewriting them; in the other direction values go through the setters
 * and the tests look at the store, the observers and the signals. Launch at login takes another
 * path: it is passed to a login item service, here a fake whose state the test shares. The
 * data-driven tests address settings by name, so property names and store keys have to agree apart
 * from the key prefix.
 */
#include "Preferences/PreferencesManager.h"

#include "Platform/AppError.h"
#include "Settings/UserDefaults.h"
#include "support/LogCapture.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Both the script and the record of the fake service. PreferencesManager owns the fake, so the
// test reaches it through this shared state: it sets the answers beforehand and reads the counts
// and calls afterwards.
struct LoginItemState {
    bool enabled = false;
    bool needsApproval = false;
    // Makes setEnabled throw while enabled keeps its old value.
    bool refuse = false;
    int isEnabledReads = 0;
    // A list and not a flag, so that repeated or missing calls show up too.
    QList<bool> setCalls;
    int approvalPagesOpened = 0;
};

class FakeLoginItemService : public LoginItemService {
public:
    explicit FakeLoginItemService(std::shared_ptr<LoginItemState> state)
        : m_state(std::move(state))
    {
    }

    // Can count although it is const, because it changes the shared state and not the pointer held
    // by the fake.
    bool isEnabled() const override
    {
        ++m_state->isEnabledReads;
        return m_state->enabled;
    }
    bool needsApproval() const override { return m_state->needsApproval; }
    void openApprovalSettings() override { ++m_state->approvalPagesOpened; }
    void setEnabled(bool enabled) override
    {
        // Recorded before the refusal, so a refused call is seen as well; enabled changes only
        // after it, so a refusal leaves the old state in place.
        m_state->setCalls.append(enabled);
        if (m_state->refuse)
            throw AppError(QStringLiteral("FakeLoginItem"), 7, QStringLiteral("refused for /home/alice"));
        m_state->enabled = enabled;
    }

private:
    std::shared_ptr<LoginItemState> m_state;
};

// Writes what it hears, with a tag, into a shared journal.
class RecordingObserver : public QObject, public PreferencesObserver {
public:
    // The journal is not owned and must outlive the observer. Several observers may share one
    // journal, which then shows the order in which they were called.
    RecordingObserver(QString tag, QStringList *journal, std::function<void()> onCall = {})
        : m_tag(std::move(tag))
        , m_journal(journal)
        , m_onCall(std::move(onCall))
    {
    }
    void preferenceDidChange(const QString &key) override
    {
        // The entry is added before the callback runs, so a callback may extend the last entry;
        // everySetterAnnouncesWritesAndNotifies relies on this.
        m_journal->append(m_tag + QLatin1Char(':') + key);
        // Calling an empty std::function would throw std::bad_function_call.
        if (m_onCall)
            m_onCall();
    }

private:
    QString m_tag;
    QStringList *m_journal;
    std::function<void()> m_onCall;
};

// NaN is not equal to itself, so two stored NaN values can't be compared as numbers, but their
// texts match. The text of a QVariant names its type too, so a changed type shows as a difference.
QString debugText(const QVariant &value)
{
    QString text;
    // The temporary QDebug ends with this statement, so its output is complete in text before the
    // return.
    QDebug(&text) << value;
    return text;
}

// Only the store uses the prefix: "pomoDuration" is stored as "wendelbrook.pomoDuration", while
// observers and signals carry the bare name.
QString storedKey(const QString &name)
{
    return QStringLiteral("wendelbrook.") + name;
}

// Writes a setting through its setter; value in the setter's own terms, enumerations as
// their raw values and an invalid value for an empty device.
void assign(PreferencesManager &prefs, const QString &name, const QVariant &value)
{
    // The four settings named here have no Qt property and need their own setters; the others go
    // through the meta-object by name. The optionals from fromRaw are dereferenced unchecked, so a
    // data row must hold a valid raw value. A failed QVERIFY2 returns from this helper only, and
    // the calling test carries on.
    if (name == QLatin1String("updateChannel"))
        prefs.setUpdateChannel(*UpdateChannel::fromRaw(value.toString()));
    else if (name == QLatin1String("trayStyle"))
        prefs.setTrayStyle(*TrayStyle::fromRaw(value.toString()));
    else if (name == QLatin1String("endOfPomoStyle"))
        prefs.setEndOfPomoStyle(*EndOfPomoStyle::fromRaw(value.toString()));
    else if (name == QLatin1String("audioDeviceID"))
        prefs.setAudioDeviceID(value.isValid() ? std::optional<quint32>(value.toUInt()) : std::nullopt);
    else
        QVERIFY2(prefs.setProperty(name.toLatin1().constData(), value), qPrintable(name));
}

} // namespace

class TestPreferencesManager : public QObject {
    Q_OBJECT

private:
    // Members are declared in order of dependence: the store's file lies in the directory, and the
    // preferences work on the store.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::shared_ptr<LoginItemState> m_login;
    std::unique_ptr<PreferencesManager> m_prefs;

    UserDefaults &defaults() { return *m_defaults; }
    PreferencesManager &prefs() { return *m_prefs; }

private slots:
    // Runs before each test function and each data row, so one row's stored values can't reach the
    // next.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir->filePath(QStringLiteral("settings.json")));
        m_login = std::make_shared<LoginItemState>();
        // The fake itself moves into the preferences; m_login keeps the test's hold on its state.
        m_prefs = std::make_unique<PreferencesManager>(*m_defaults, std::make_unique<FakeLoginItemService>(m_login));
    }

    void cleanup()
    {
        // The reverse of the order in init: the preferences go before the store they refer to, and
        // the store before the directory with its file.
        m_prefs.reset();
        m_defaults.reset();
        m_dir.reset();
    }

    void emptyStoreReadsDefaults()
    {
        // Durations are in seconds: 1500 is the 25 minutes that the log test prints.
        QCOMPARE(prefs().pomoDuration(), 1500.0);
        QCOMPARE(prefs().shortBreakDuration(), 300.0);
        QCOMPARE(prefs().longBreakDuration(), 900.0);
        QCOMPARE(prefs().pomosBeforeLongBreak(), qint64(4));
        QCOMPARE(prefs().playCompletionSound(), true);
        QCOMPARE(prefs().playTickSound(), false);
        QCOMPARE(prefs().soundVolume(), 1.0f);
        QCOMPARE(prefs().audioDeviceID(), std::nullopt);
        QCOMPARE(prefs().autoStartBreaks(), false);
        QCOMPARE(prefs().autoStartNextPomo(), false);
        QCOMPARE(prefs().updateChannel(), UpdateChannel::Stable);
        QCOMPARE(prefs().trayStyle(), TrayStyle::Countdown);
        QCOMPARE(prefs().endOfPomoStyle(), EndOfPomoStyle::Interrupting);
        // A default is computed on reading and not written back, so a store that was only read
        // stays empty.
        QVERIFY(defaults().allKeys().isEmpty());
    }

    void numberReadings_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<double>("expected");

        // A positive number is clamped to 300 to 3600; a value that is not positive or can't be
        // read as a number gives the default of 1500.
        const QString pomo = QStringLiteral("pomoDuration");
        QTest::newRow("pomo 120 reads 300") << pomo << QVariant(120.0) << 300.0;
        QTest::newRow("pomo 300 reads 300") << pomo << QVariant(300.0) << 300.0;
        QTest::newRow("pomo 300.5 stays") << pomo << QVariant(300.5) << 300.5;
        QTest::newRow("pomo 3600 stays") << pomo << QVariant(3600.0) << 3600.0;
        QTest::newRow("pomo 3600.5 reads 3600") << pomo << QVariant(3600.5) << 3600.0;
        QTest::newRow("pomo 7200 reads 3600") << pomo << QVariant(7200.0) << 3600.0;
        // The sign has to be checked before the clamp. Clamped first, -5 would read 300, like the
        // 120 above, and not 1500.
        QTest::newRow("pomo -5 reads default") << pomo << QVariant(-5.0) << 1500.0;
        QTest::newRow("pomo 0 reads default") << pomo << QVariant(0.0) << 1500.0;
        QTest::newRow("pomo integer 1800") << pomo << QVariant(1800) << 1800.0;
        QTest::newRow("pomo numeric text") << pomo << QVariant("1800") << 1800.0;
        QTest::newRow("pomo word reads default") << pomo << QVariant("long") << 1500.0;
        // NaN fails a test for greater than zero and takes the default, while infinity passes it
        // and is clamped to the upper bound.
        QTest::newRow("pomo NaN reads default") << pomo << QVariant(kNaN) << 1500.0;
        QTest::newRow("pomo infinity reads 3600") << pomo << QVariant(kInf) << 3600.0;
        // A stored true counts as the number 1, which is positive and so is raised to the lower
        // bound.
        QTest::newRow("pomo flag reads 300") << pomo << QVariant(true) << 300.0;
        // Bytes are not taken for text: the string "1800" reads as 1800, the same characters in a
        // byte array give the default.
        QTest::newRow("pomo bytes read default") << pomo << QVariant(QByteArray("1800")) << 1500.0;

        const QString shortBreak = QStringLiteral("shortBreakDuration");
        QTest::newRow("short missing") << shortBreak << QVariant() << 300.0;
        QTest::newRow("short 0") << shortBreak << QVariant(0.0) << 300.0;
        QTest::newRow("short -1") << shortBreak << QVariant(-1.0) << 300.0;
        QTest::newRow("short 60") << shortBreak << QVariant(60.0) << 60.0;
        // Breaks need only be positive. Unlike the pomo duration they have no range, so 1 second
        // and 1e9 seconds both stay.
        QTest::newRow("short has no upper bound") << shortBreak << QVariant(1e9) << 1e9;
        QTest::newRow("short word") << shortBreak << QVariant("x") << 300.0;

        const QString longBreak = QStringLiteral("longBreakDuration");
        QTest::newRow("long missing") << longBreak << QVariant() << 900.0;
        QTest::newRow("long 0") << longBreak << QVariant(0) << 900.0;
        QTest::newRow("long 1") << longBreak << QVariant(1) << 1.0;
        QTest::newRow("long has no upper bound") << longBreak << QVariant(86400.0) << 86400.0;

        const QString pomos = QStringLiteral("pomosBeforeLongBreak");
        QTest::newRow("pomos 0 reads 4") << pomos << QVariant(0) << 4.0;
        QTest::newRow("pomos -3 reads 4") << pomos << QVariant(-3) << 4.0;
        QTest::newRow("pomos 1") << pomos << QVariant(1) << 1.0;
        QTest::newRow("pomos 6") << pomos << QVariant(6) << 6.0;
        QTest::newRow("pomos 2.9 truncates") << pomos << QVariant(2.9) << 2.0;
        // Truncation comes before the check: 0.5 becomes 0, which is not positive, and gives 4.
        // Checked first, 0.5 would pass and then read as 0.
        QTest::newRow("pomos 0.5 reads 4") << pomos << QVariant(0.5) << 4.0;
        QTest::newRow("pomos text") << pomos << QVariant("3") << 3.0;

        const QString volume = QStringLiteral("soundVolume");
        QTest::newRow("volume missing") << volume << QVariant() << 1.0;
        // The limits apply in the setter only. The stored double passes through a float on
        // reading, so the expected value is double(1.7f), which differs slightly from 1.7.
        QTest::newRow("volume 1.7 not clamped on read") << volume << QVariant(1.7) << double(1.7f);
        QTest::newRow("volume -0.2 not clamped on read") << volume << QVariant(-0.2) << double(-0.2f);
        QTest::newRow("volume 0") << volume << QVariant(0.0) << 0.0;
        // The default of 1 is for a missing key only; a stored word converts to 0.
        QTest::newRow("volume word") << volume << QVariant("loud") << 0.0;
        // 1e300 is above the largest float, so the reading becomes infinity.
        QTest::newRow("volume beyond float") << volume << QVariant(1e300) << kInf;
    }

    void numberReadings()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, stored);
        QFETCH(double, expected);

        const QString key = storedKey(property);
        if (stored.isValid())
            defaults().set(key, stored);
        // Read back from the store and not taken from the row, so a conversion made while storing
        // is not mistaken for a rewrite by the getter.
        const QVariant before = defaults().object(key);

        QCOMPARE(prefs().property(property.toLatin1().constData()).toDouble(), expected);
        // Reading never rewrites.
        QCOMPARE(debugText(defaults().object(key)), debugText(before)); // NaN too
        // Reading a missing setting must not leave its default behind as a key.
        QCOMPARE(defaults().contains(key), stored.isValid());
    }

    void flagReadings_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expected");

        const QString completion = QStringLiteral("playCompletionSound");
        QTest::newRow("completion missing is on") << completion << QVariant() << true;
        QTest::newRow("completion false") << completion << QVariant(false) << false;
        QTest::newRow("completion true") << completion << QVariant(true) << true;
        QTest::newRow("completion 0") << completion << QVariant(0) << false;
        // The default of true covers a missing key only; text that is not a yes reads as false.
        QTest::newRow("completion word") << completion << QVariant("nope") << false;
        // These three share the default false, so one set of rows serves them all, with the
        // setting's name in the row's name.
        for (const char *name : {"playTickSound", "autoStartBreaks", "autoStartNextPomo"}) {
            const QString property = QString::fromLatin1(name);
            QTest::addRow("%s missing", name) << property << QVariant() << false;
            QTest::addRow("%s true", name) << property << QVariant(true) << true;
            QTest::addRow("%s 1", name) << property << QVariant(1) << true;
            QTest::addRow("%s YES", name) << property << QVariant("YES") << true;
            QTest::addRow("%s word", name) << property << QVariant("maybe") << false;
        }
    }

    void flagReadings()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        if (stored.isValid())
            defaults().set(storedKey(property), stored);
        QCOMPARE(prefs().property(property.toLatin1().constData()).toBool(), expected);
    }

    void removingCompletionSoundTurnsItBackOn()
    {
        prefs().setPlayCompletionSound(false);
        QCOMPARE(prefs().playCompletionSound(), false);
        // Removed directly in the store, without a setter: the next read finds no key and gives
        // the default again.
        defaults().remove(storedKey(QStringLiteral("playCompletionSound")));
        QCOMPARE(prefs().playCompletionSound(), true);
    }

    void styleReadings_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");

        const QString tray = QStringLiteral("trayStyle");
        QTest::newRow("tray ring") << tray << QVariant("ring") << "ring";
        // Only the exact raw value counts. "Ring" is the name shown to users and reads as the
        // default, just as another case or a leading space does in the rows below.
        QTest::newRow("tray display name Ring") << tray << QVariant("Ring") << "countdown";
        QTest::newRow("tray countdown") << tray << QVariant("countdown") << "countdown";
        QTest::newRow("tray empty") << tray << QVariant("") << "countdown";
        // A number is not taken as an index: 1 would be Ring in the order of allCases, yet it
        // reads as countdown.
        QTest::newRow("tray number") << tray << QVariant(1) << "countdown";
        QTest::newRow("tray missing") << tray << QVariant() << "countdown";

        const QString end = QStringLiteral("endOfPomoStyle");
        QTest::newRow("end gentle") << end << QVariant("gentle") << "gentle";
        QTest::newRow("end empty") << end << QVariant("") << "interrupting";
        QTest::newRow("end Gentle") << end << QVariant("Gentle") << "interrupting";
        QTest::newRow("end interrupting") << end << QVariant("interrupting") << "interrupting";
        QTest::newRow("end missing") << end << QVariant() << "interrupting";

        const QString channel = QStringLiteral("updateChannel");
        QTest::newRow("channel beta") << channel << QVariant("beta") << "beta";
        QTest::newRow("channel alpha") << channel << QVariant("alpha") << "alpha";
        QTest::newRow("channel stable") << channel << QVariant("stable") << "stable";
        QTest::newRow("channel Beta") << channel << QVariant("Beta") << "stable";
        QTest::newRow("channel padded") << channel << QVariant(" alpha") << "stable";
        QTest::newRow("channel nightly") << channel << QVariant("nightly") << "stable";
        QTest::newRow("channel bytes") << channel << QVariant(QByteArray("beta")) << "stable";
        QTest::newRow("channel missing") << channel << QVariant() << "stable";
    }

    void styleReadings()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        if (stored.isValid())
            defaults().set(storedKey(property), stored);

        QString raw;
        // These settings have no Qt property, so the getters are called directly and their raw
        // values compared.
        if (property == QLatin1String("trayStyle"))
            raw = prefs().trayStyle().rawValue();
        else if (property == QLatin1String("endOfPomoStyle"))
            raw = prefs().endOfPomoStyle().rawValue();
        else
            raw = prefs().updateChannel().rawValue();
        QCOMPARE(raw, expected);
        // The static reader works on a store without a PreferencesManager and has to apply the
        // same fallback as the getter.
        if (property == QLatin1String("updateChannel"))
            QCOMPARE(PreferencesManager::storedUpdateChannel(defaults()).rawValue(), expected);
    }

    void audioDeviceReadings_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qint64>("expected"); // -1: none

        QTest::newRow("missing") << QVariant() << qint64(-1);
        // 0 is a real device number and must stay distinct from no device.
        QTest::newRow("0") << QVariant(0) << qint64(0);
        QTest::newRow("42") << QVariant(42) << qint64(42);
        QTest::newRow("largest") << QVariant(qint64(4294967295)) << qint64(4294967295);
        // One more than a quint32 can hold. Narrowed without a range check it would wrap to 0 and
        // name a device that was not stored.
        QTest::newRow("4294967296") << QVariant(qint64(4294967296)) << qint64(-1);
        QTest::newRow("-1") << QVariant(-1) << qint64(-1);
        // Taken as a signed 64-bit number this would turn into -1; it too must read as no device.
        QTest::newRow("uint64 max") << QVariant(std::numeric_limits<quint64>::max()) << qint64(-1);
        QTest::newRow("7.9 truncates") << QVariant(7.9) << qint64(7);
        QTest::newRow("huge double") << QVariant(1e300) << qint64(-1);
        QTest::newRow("text") << QVariant("12") << qint64(12);
    }

    void audioDeviceReadings()
    {
        QFETCH(QVariant, stored);
        QFETCH(qint64, expected);
        if (stored.isValid())
            defaults().set(storedKey(QStringLiteral("audioDeviceID")), stored);
        // An empty optional is the only sign of no device, since 0 is valid; the row's -1 stands
        // for it, and the wider qint64 column holds both the marker and the whole quint32 range.
        const std::optional<quint32> device = prefs().audioDeviceID();
        QCOMPARE(device.has_value(), expected >= 0);
        if (device)
            QCOMPARE(qint64(*device), expected);
    }

    void settersStoreTypedValues()
    {
        prefs().setPomoDuration(100);
        QCOMPARE(defaults().object(storedKey("pomoDuration")), QVariant(100.0)); // stored as given
        // The store keeps 100 and the getter raises it to 300, so the limits are applied on each
        // read and not by this setter.
        QCOMPARE(prefs().pomoDuration(), 300.0);
        prefs().setShortBreakDuration(420);
        QCOMPARE(defaults().object(storedKey("shortBreakDuration")), QVariant(420.0));
        prefs().setLongBreakDuration(1200.5);
        QCOMPARE(defaults().object(storedKey("longBreakDuration")), QVariant(1200.5));
        prefs().setPomosBeforeLongBreak(0);
        // Stored as given although it would read back as 4.
        QCOMPARE(defaults().object(storedKey("pomosBeforeLongBreak")), QVariant(qint64(0)));
        prefs().setPlayCompletionSound(false);
        QCOMPARE(defaults().object(storedKey("playCompletionSound")), QVariant(false));
        prefs().setPlayTickSound(true);
        QCOMPARE(defaults().object(storedKey("playTickSound")), QVariant(true));
        prefs().setAutoStartBreaks(true);
        QCOMPARE(defaults().object(storedKey("autoStartBreaks")), QVariant(true));
        prefs().setAutoStartNextPomo(true);
        QCOMPARE(defaults().object(storedKey("autoStartNextPomo")), QVariant(true));
        prefs().setSoundVolume(0.5f);
        // 0.5 has an exact binary form, so widening the float to a double changes nothing and the
        // comparison can be exact.
        QCOMPARE(defaults().object(storedKey("soundVolume")), QVariant(0.5));
        prefs().setUpdateChannel(UpdateChannel::Alpha);
        QCOMPARE(defaults().object(storedKey("updateChannel")), QVariant(QStringLiteral("alpha")));
        prefs().setUpdateChannel(UpdateChannel::Stable); // stored, not removed
        QCOMPARE(defaults().object(storedKey("updateChannel")), QVariant(QStringLiteral("stable")));
        prefs().setTrayStyle(TrayStyle::Ring);
        QCOMPARE(defaults().object(storedKey("trayStyle")), QVariant(QStringLiteral("ring")));
        prefs().setEndOfPomoStyle(EndOfPomoStyle::Gentle);
        QCOMPARE(defaults().object(storedKey("endOfPomoStyle")), QVariant(QStringLiteral("gentle")));

        prefs().setAudioDeviceID(4294967295u);
        // Stored as a 64-bit integer, because the largest quint32 does not fit in an int.
        QCOMPARE(defaults().object(storedKey("audioDeviceID")), QVariant(qint64(4294967295)));
        QCOMPARE(prefs().audioDeviceID(), std::optional<quint32>(4294967295u));
        prefs().setAudioDeviceID(std::nullopt);
        // No device is expressed by the absence of the key and not by a marker value.
        QVERIFY(!defaults().contains(storedKey("audioDeviceID")));
        // launch at login is not a stored setting
        prefs().setLaunchAtLogin(true);
        QVERIFY(!defaults().contains(storedKey("launchAtLogin")));
        // Every stored setting but the removed device.
        QCOMPARE(defaults().allKeys().size(), 12);
    }

    void soundVolumeIsClampedOnWrite_data()
    {
        QTest::addColumn<float>("volume");
        QTest::addColumn<float>("stored");
        QTest::newRow("1.7") << 1.7f << 1.0f;
        QTest::newRow("-0.2") << -0.2f << 0.0f;
        QTest::newRow("0.5") << 0.5f << 0.5f;
        QTest::newRow("1") << 1.0f << 1.0f;
        QTest::newRow("0") << 0.0f << 0.0f;
        // NaN compares false with both limits, so an ordinary clamp could let it through. The
        // setter turns it into full volume.
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 1.0f;
        QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << 1.0f;
        QTest::newRow("minus infinity") << -std::numeric_limits<float>::infinity() << 0.0f;
    }

    void soundVolumeIsClampedOnWrite()
    {
        QFETCH(float, volume);
        QFETCH(float, stored);
        prefs().setSoundVolume(volume);
        // The store holds a double although the setter takes a float; 0, 0.5 and 1 are exact in
        // both.
        QCOMPARE(defaults().object(storedKey("soundVolume")), QVariant(double(stored)));
        QCOMPARE(prefs().soundVolume(), stored);
    }

    void everySetterAnnouncesWritesAndNotifies_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        // Settings without a property of their own (no view binds them) are heard through
        // preferenceChanged only.
        QTest::addColumn<bool>("hasOwnSignal");
        // Most rows assign the value that a read of the empty store gives, so a setter that
        // skipped unchanged values would be noticed.
        QTest::newRow("pomoDuration") << "pomoDuration" << QVariant(1500.0) << true;
        QTest::newRow("shortBreakDuration") << "shortBreakDuration" << QVariant(300.0) << true;
        QTest::newRow("longBreakDuration") << "longBreakDuration" << QVariant(900.0) << true;
        QTest::newRow("pomosBeforeLongBreak") << "pomosBeforeLongBreak" << QVariant(qint64(4)) << true;
        QTest::newRow("playCompletionSound") << "playCompletionSound" << QVariant(true) << true;
        QTest::newRow("playTickSound") << "playTickSound" << QVariant(false) << true;
        QTest::newRow("soundVolume") << "soundVolume" << QVariant(1.0f) << true;
        QTest::newRow("audioDeviceID") << "audioDeviceID" << QVariant(3u) << false;
        // An invalid value becomes std::nullopt in assign, which removes the key.
        QTest::newRow("audioDeviceID empty") << "audioDeviceID" << QVariant() << false;
        QTest::newRow("autoStartBreaks") << "autoStartBreaks" << QVariant(false) << true;
        QTest::newRow("autoStartNextPomo") << "autoStartNextPomo" << QVariant(false) << true;
        QTest::newRow("updateChannel") << "updateChannel" << QVariant("stable") << false;
        QTest::newRow("trayStyle") << "trayStyle" << QVariant("countdown") << false;
        QTest::newRow("endOfPomoStyle") << "endOfPomoStyle" << QVariant("interrupting") << false;
        QTest::newRow("launchAtLogin") << "launchAtLogin" << QVariant(false) << true;
    }

    void everySetterAnnouncesWritesAndNotifies()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(bool, hasOwnSignal);

        const QString key = storedKey(property);
        QStringList journal;
        // What the store holds at each step shows whether the write came before or after.
        const auto held = [&] {
            return defaults().contains(key) ? QStringLiteral("written") : QStringLiteral("unwritten");
        };
        // Runs inside preferenceDidChange, right after the observer has added its line, and
        // appends what the store holds at that moment: "observer:trayStyle" becomes
        // "observer:trayStyle/written".
        RecordingObserver observer(QStringLiteral("observer"), &journal,
                                   [&] { journal.last() += QLatin1Char('/') + held(); });
        prefs().addObserver(&observer);
        // The connections last until cleanup destroys the preferences, while the captured journal
        // and key end with this function, so no setter may be called after it returns.
        connect(&prefs(), &PreferencesManager::aboutToChange, this,
                [&](const QString &k) { journal << QStringLiteral("aboutToChange:") + k + QLatin1Char('/') + held(); });
        connect(&prefs(), &PreferencesManager::preferenceChanged, this,
                [&](const QString &k) { journal << QStringLiteral("preferenceChanged:") + k; });
        // The leading "2" is what Qt's SIGNAL macro puts before a signature. Building the text by
        // hand allows the name to come from the row, as in "2pomoDurationChanged()".
        const QByteArray changedSignal = "2" + property.toLatin1() + "Changed()";
        // A spy needs its signal when it is constructed, so it is created only for settings that
        // have one.
        std::optional<QSignalSpy> changed;
        if (hasOwnSignal) {
            changed.emplace(&prefs(), changedSignal.constData());
            // A misspelt signal gives an invalid spy that would simply count nothing; this check
            // names the cause.
            QVERIFY(changed->isValid());
        }

        // The same value twice, and the value that was already the default: no
        // comparison with what is stored, every assignment goes all the way.
        assign(prefs(), property, value);
        assign(prefs(), property, value);

        // launchAtLogin and an emptied audio device leave no key; the others write one.
        const bool writesKey = property != QLatin1String("launchAtLogin") && value.isValid();
        const QString after = writesKey ? QStringLiteral("written") : QStringLiteral("unwritten");
        // For pomoDuration the first assignment is announced with the key unwritten, and the
        // observer then finds it written; in the second round both find it written. The
        // preferenceChanged signal comes after the observers. For launchAtLogin all the states
        // read unwritten.
        const QStringList expected{
            "aboutToChange:" + property + "/unwritten",
            "observer:" + property + '/' + after,
            "preferenceChanged:" + property,
            "aboutToChange:" + property + '/' + after,
            "observer:" + property + '/' + after,
            "preferenceChanged:" + property,
        };
        QCOMPARE(journal, expected);
        // The place of the setting's own signal among the others is not recorded, only that it
        // came once for each assignment.
        if (changed)
            QCOMPARE(changed->size(), 2);
    }

    void observersAreCalledInOrderAndReleasedOnesDropped()
    {
        QStringList journal;
        RecordingObserver a(QStringLiteral("a"), &journal);
        // On the heap so that it can be destroyed while it is still registered.
        auto *b = new RecordingObserver(QStringLiteral("b"), &journal);
        RecordingObserver c(QStringLiteral("c"), &journal);
        prefs().addObserver(&a);
        prefs().addObserver(b);
        prefs().addObserver(&c);
        prefs().addObserver(&a); // a second entry: heard twice
        delete b;
        QCOMPARE(prefs().observerEntryCount(), std::size_t(4)); // pruned only when notifying

        prefs().setTrayStyle(TrayStyle::Ring);
        // One notification skips the destroyed b, keeps the order of registration and reaches a
        // through both its entries. It also drops b's entry, so four entries become three.
        QCOMPARE(journal, (QStringList{"a:trayStyle", "c:trayStyle", "a:trayStyle"}));
        QCOMPARE(prefs().observerEntryCount(), std::size_t(3));

        journal.clear();
        prefs().removeObserver(&a); // every entry of a, order of the rest kept
        prefs().setUpdateChannel(UpdateChannel::Beta);
        QCOMPARE(journal, QStringList{"c:updateChannel"});
    }

    void removingKeepsReleasedEntriesUntilNotification()
    {
        QStringList journal;
        RecordingObserver kept(QStringLiteral("kept"), &journal);
        auto *gone = new RecordingObserver(QStringLiteral("gone"), &journal);
        RecordingObserver removed(QStringLiteral("removed"), &journal);
        prefs().addObserver(gone);
        prefs().addObserver(&removed);
        prefs().addObserver(&kept);
        delete gone;
        prefs().removeObserver(&removed);
        // Three entries less the removed one leave two, and one of these belongs to the destroyed
        // observer. Removing therefore drops only the observer it was given; the notification
        // below clears the dead entry.
        QCOMPARE(prefs().observerEntryCount(), std::size_t(2));
        prefs().setPlayTickSound(true);
        QCOMPARE(prefs().observerEntryCount(), std::size_t(1));
        QCOMPARE(journal, QStringList{"kept:playTickSound"});
    }

    void observerChangesDuringNotificationAreSafe()
    {
        QStringList journal;
        // The QPointer turns null when the observer is destroyed, which the check further down
        // uses.
        QPointer<RecordingObserver> victim = new RecordingObserver(QStringLiteral("victim"), &journal);
        RecordingObserver late(QStringLiteral("late"), &journal);
        // The first observer destroys a later one and registers another mid-round.
        RecordingObserver killer(QStringLiteral("killer"), &journal, [&] {
            delete victim.data();
            prefs().addObserver(&late);
        });
        prefs().addObserver(&killer);
        prefs().addObserver(victim.data());

        prefs().setAutoStartBreaks(true);
        // The victim was registered after the killer and is gone before its turn, so it must not
        // be called. The observer added during the round is not heard until the next one.
        QCOMPARE(journal, QStringList{"killer:autoStartBreaks"});
        QVERIFY(victim.isNull());

        journal.clear();
        // The killer has to go first, or its callback would register the late observer a second
        // time and the next change would be heard twice.
        prefs().removeObserver(&killer);
        prefs().setAutoStartBreaks(false);
        QCOMPARE(journal, QStringList{"late:autoStartBreaks"});
    }

    void launchAtLogin_data()
    {
        QTest::addColumn<bool>("turnOn");
        QTest::addColumn<bool>("needsApproval");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("approvalPagesOpened");

        QTest::newRow("on") << true << false << false << 0;
        QTest::newRow("on, needs approval") << true << true << false << 1;
        // A refusal does not stop the question of approval: the page opens whenever turning on
        // leaves approval needed, whether or not the service threw.
        QTest::newRow("on, refused, needs approval") << true << true << true << 1;
        QTest::newRow("on, refused") << true << false << true << 0;
        // Turning off opens no page, even while approval is pending.
        QTest::newRow("off, needs approval") << false << true << false << 0;
        QTest::newRow("off, refused") << false << true << true << 0;
    }

    void launchAtLogin()
    {
        QFETCH(bool, turnOn);
        QFETCH(bool, needsApproval);
        QFETCH(bool, refuse);
        QFETCH(int, approvalPagesOpened);

        // Starts from the opposite state, so that success is seen as a change and a refusal as the
        // old state staying.
        m_login->enabled = !turnOn;
        m_login->needsApproval = needsApproval;
        m_login->refuse = refuse;
        QStringList journal;
        RecordingObserver observer(QStringLiteral("o"), &journal);
        prefs().addObserver(&observer);
        LogCapture log(false);

        prefs().setLaunchAtLogin(turnOn);

        // The service is asked exactly once, with no second attempt after a refusal.
        QCOMPARE(m_login->setCalls, QList<bool>{turnOn});
        QCOMPARE(m_login->approvalPagesOpened, approvalPagesOpened);
        // Observers hear of a refused change as well, so whatever shows the switch can read the
        // true state back.
        QCOMPARE(journal, QStringList{"o:launchAtLogin"});
        // Nothing is remembered: the read reports what the service holds.
        QCOMPARE(prefs().launchAtLogin(), refuse ? !turnOn : turnOn);
        // The setter catches the service's error and logs it. The error text may hold a path, so
        // it appears here as <private>.
        const QStringList errors = log.texts(QStringLiteral("preferences"), Logger::LogLevel::Error);
        QCOMPARE(errors, refuse ? QStringList{"Launch at login update failed: <private>"} : QStringList());
    }

    void launchAtLoginFailureNamesTheError()
    {
        m_login->refuse = true;
        // The second argument makes the capture show private text, so the whole message can be
        // compared: the error's domain, its code and then its own words.
        LogCapture log(false, true);
        prefs().setLaunchAtLogin(true);
        QCOMPARE(log.texts(QStringLiteral("preferences"), Logger::LogLevel::Error),
                 QStringList{"Launch at login update failed: FakeLoginItem code 7: refused for /home/alice"});
    }

    void launchAtLoginIsAskedOnEveryRead()
    {
        m_login->enabled = true;
        QCOMPARE(prefs().launchAtLogin(), true);
        m_login->enabled = false;
        QCOMPARE(prefs().launchAtLogin(), false);
        // One question to the service for each of the two reads; a remembered answer would also
        // have missed the change made in between.
        QCOMPARE(m_login->isEnabledReads, 2);
    }

    void readsAreNotCached()
    {
        // This first read matters: a cache would be filled here and would return 1500 again below.
        QCOMPARE(prefs().pomoDuration(), 1500.0);
        // Another store on the same file writes.
        UserDefaults other(defaults().filePath());
        other.set(storedKey("pomoDuration"), 2400.0);
        // The first store has to notice the change in the file as well, since the value was
        // written through another object.
        QCOMPARE(prefs().pomoDuration(), 2400.0);
    }

    void logCurrentSettings_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("nothing stored") << QVariantMap()
                                        << QStringList{
                                               "Timer: 25min pomo, 5min short, 15min long, 4 before long break",
                                               "Audio: completion=true, tick=false, volume=100%, device=default",
                                               "Behaviour: autoStartBreaks=false, autoStartNextPomo=false"};
        // Minutes are cut and not rounded: 1530 s are 25.5 and print 25, 330 s print 5, and 1199 s
        // are 19.98 and print 19. The volume must not be cut: 0.29f is slightly below 0.29, and
        // cutting 28.99... would print 28%.
        QTest::newRow("customised") << QVariantMap{{"pomoDuration", 1530.0},       {"shortBreakDuration", 330.0},
                                                   {"longBreakDuration", 1199.0},  {"pomosBeforeLongBreak", 6},
                                                   {"playCompletionSound", false}, {"playTickSound", true},
                                                   {"soundVolume", double(0.29f)}, {"audioDeviceID", 7},
                                                   {"autoStartBreaks", true},      {"autoStartNextPomo", true}}
                                    << QStringList{"Timer: 25min pomo, 5min short, 19min long, 6 before long break",
                                                   "Audio: completion=false, tick=true, volume=29%, device=7",
                                                   "Behaviour: autoStartBreaks=true, autoStartNextPomo=true"};
        // The log shows the readings and not the stored values: 99999 is clamped to 3600 s or 60
        // min, and the two unusable breaks give 300 s and 900 s.
        QTest::newRow("clamped pomo, defaulted breaks")
            << QVariantMap{{"pomoDuration", 99999.0}, {"shortBreakDuration", -5.0}, {"longBreakDuration", "x"}}
            << QStringList{"Timer: 60min pomo, 5min short, 15min long, 4 before long break",
                           "Audio: completion=true, tick=false, volume=100%, device=default",
                           "Behaviour: autoStartBreaks=false, autoStartNextPomo=false"};
        // Infinity, 1e300 / 60 and NaN fit no integer, and converting them to one is undefined in
        // C++, so they are printed as floating-point text. Device -1 is out of range and reads as
        // none.
        QTest::newRow("hand-edited extremes")
            << QVariantMap{{"shortBreakDuration", kInf},
                           {"longBreakDuration", 1e300},
                           {"soundVolume", kNaN},
                           {"audioDeviceID", -1}}
            << QStringList{"Timer: 25min pomo, infmin short, 1.66667e+298min long, 4 before long break",
                           "Audio: completion=true, tick=false, volume=nan%, device=default",
                           "Behaviour: autoStartBreaks=false, autoStartNextPomo=false"};
        // 1e30 times 100 gives 1e+32%. The count of pomos is an integer, so 1e300 is held at the
        // largest qint64.
        QTest::newRow("volume beyond the integers")
            << QVariantMap{{"soundVolume", 1e30}, {"pomosBeforeLongBreak", 1e300}}
            << QStringList{"Timer: 25min pomo, 5min short, 15min long, 9223372036854775807 before long break",
                           "Audio: completion=true, tick=false, volume=1e+32%, device=default",
                           "Behaviour: autoStartBreaks=false, autoStartNextPomo=false"};
    }

    void logCurrentSettings()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QStringList, lines);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            defaults().set(storedKey(it.key()), it.value());

        // Opened after the values are stored, so the capture covers only what logCurrentSettings
        // writes.
        LogCapture log;
        prefs().logCurrentSettings();
        QCOMPARE(log.texts(QStringLiteral("preferences"), Logger::LogLevel::Debug), lines);
        // Counts the lines of all categories and levels, so one logged elsewhere is found too; the
        // comparison above looks only at debug lines of "preferences".
        QCOMPARE(log.lines().size(), std::size_t(3));
    }

    void logCurrentSettingsIsSilentWithoutDebug()
    {
        LogCapture log(false);
        prefs().logCurrentSettings();
        // Nothing at all may come out, so the settings must not move to another level when debug
        // is off.
        QVERIFY(log.lines().empty());
    }

    void styleTypes()
    {
        // The order of allCases is part of the check, not only its content.
        QCOMPARE(TrayStyle::allCases(), (QList<TrayStyle>{TrayStyle::Countdown, TrayStyle::Ring}));
        // TrayStyle::Ring is a plain enumerator; it has to be wrapped in the class before its
        // methods can be called.
        QCOMPARE(TrayStyle(TrayStyle::Ring).displayName(), QStringLiteral("Ring"));
        QCOMPARE(EndOfPomoStyle::allCases(),
                 (QList<EndOfPomoStyle>{EndOfPomoStyle::Gentle, EndOfPomoStyle::Interrupting}));
        QCOMPARE(EndOfPomoStyle(EndOfPomoStyle::Interrupting).displayName(), QStringLiteral("Interrupting"));
        QCOMPARE(EndOfPomoStyle::caption(),
                 QStringLiteral("Interrupting shows a window over everything when a session ends, until you answer "
                                "or dismiss it."));
        QCOMPARE(UpdateChannel::allCases(),
                 (QList<UpdateChannel>{UpdateChannel::Stable, UpdateChannel::Beta, UpdateChannel::Alpha}));
        QStringList names;
        for (UpdateChannel channel : UpdateChannel::allCases())
            names << channel.rawValue() + QLatin1Char('/') + channel.displayName();
        // Raw value and display name differ only in the first letter here, which makes them easy
        // to confuse; the store holds the first of each pair.
        QCOMPARE(names, (QStringList{"stable/Stable", "beta/Beta", "alpha/Alpha"}));
        QCOMPARE(UpdateChannel::fromRaw(QStringLiteral("alpha")), std::optional<UpdateChannel>(UpdateChannel::Alpha));
        // fromRaw reports an unknown text as empty and leaves the fallback to its caller. The
        // getters turn it into their default, as styleReadings shows.
        QCOMPARE(UpdateChannel::fromRaw(QStringLiteral("Alpha")), std::nullopt);
        QCOMPARE(UpdateChannel::fromRaw(QString()), std::nullopt);
        QCOMPARE(TrayStyle::fromRaw(QStringLiteral("Ring")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestPreferencesManager)
#include "tst_PreferencesManager.moc"
