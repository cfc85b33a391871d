/*
 * Checks the settings store from both sides, by what it reads back and by what lies on disk after
 * a sync. Tests mostly follow one path: point a store at a file in a temporary folder, set values,
 * sync, then open a copy or the same path again and compare. Content the store cannot use is
 * expected next to the file under ".unreadable" names, with reports read from the "preferences"
 * log category. Writes by another process, and writes that run into a size limit or a full disk,
 * come from two helper programs started as children. init() swaps the folder before each test and
 * each data row, so rows do not see each other's files.
 */
#include "Settings/UserDefaults.h"
#include "Settings/UserDefaultsError.h"

#include "support/LogCapture.h"
#include "support/NotAFile.h"
#include "support/TestBuild.h"
#include "support/WaitUntil.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty. A comparison therefore proves something only
// against bytes that are not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Truncates first, so that no tail of a longer earlier content remains. The QFile closes on
// return, so the bytes are on disk for whoever opens the path next.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Equal in type and value, all the way down; NaN equals NaN.
bool sameValue(const QVariant &a, const QVariant &b)
{
    // The type has to be compared first because QVariant's own == converts between numbers and
    // would call qint64(1) and 1.0 equal.
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::Double: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        // -0.0 == 0.0 holds in floating point, so the sign bit is compared as well. NaN is unequal
        // even to itself and needs its own clause.
        return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        // Goes element by element instead of using the list's ==, which would apply QVariant's
        // looser comparison to the elements and fail on a NaN among them.
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameValue(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        // QMap keeps its keys sorted, so equal key lists mean equal key sets. After this check the
        // lookups in y below find an entry for each key of x.
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it) {
            if (!sameValue(it.value(), y.value(it.key())))
                return false;
        }
        return true;
    }
    default:
        // Flags, integers, texts and bytes end here. With the types already known to be equal, no
        // conversion can blur the comparison.
        return a == b;
    }
}

QString describe(const QVariant &v)
{
    QString text;
    // QDebug may hold its text back until it is destroyed. As a temporary it goes at the end of
    // this statement, before text is returned.
    QDebug(&text) << v;
    return text;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();

} // namespace

class TestUserDefaults : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that init() can put a new folder in its place; the old QTemporaryDir
    // deletes its folder with all content when it is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }

private slots:
    void emptyLocksLeftByAKilledProcessAreRemoved()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wendelbrook.json"));
        // A QVERIFY in a lambda returns from the lambda only. A file that cannot be opened is
        // recorded as a failure, but the test goes on.
        const auto writeFile = [](const QString &name, const QByteArray &bytes) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        // An empty lock names no process, so nothing in it could tell whether its holder is still
        // alive. The second name is that of the lock Qt takes while it removes a stale one.
        writeFile(path + QStringLiteral(".lock"), QByteArray());
        writeFile(path + QStringLiteral(".lock.rmlock"), QByteArray());
        UserDefaults::removeAbandonedLocks(path);
        QVERIFY(!QFile::exists(path + QStringLiteral(".lock")));
        QVERIFY(!QFile::exists(path + QStringLiteral(".lock.rmlock")));

        // A lock that names its owner is Qt's to judge.
        writeFile(path + QStringLiteral(".lock"), "12345\nwendelbrook\nhost\n");
        // This content names a process id, a program and a host. Such a lock stays, whether or not
        // that process exists.
        UserDefaults::removeAbandonedLocks(path);
        QVERIFY(QFile::exists(path + QStringLiteral(".lock")));

        // Cleared away so that the sync below tests an ordinary write and does not depend on Qt's
        // verdict on the made-up owner.
        QFile::remove(path + QStringLiteral(".lock"));
        UserDefaults defaults(path);
        defaults.set(QStringLiteral("k"), 1);
        QVERIFY(defaults.sync());
    }

    // Qt Test calls this before each test function and, for tests with data, before each row.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void typesSurviveTheFile_data()
    {
        // value is what goes in, expected what comes out. They differ where JSON has no matching
        // type: an int comes back as qint64, a float as double, a string list as a plain list, a
        // hash as a map.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected");

        // The length is passed because the array starts with a zero byte, at which a plain C
        // string would end. The 14 are 13 written bytes and the literal's closing zero. The middle
        // is no valid UTF-8, and the text part resembles the store's own marker for bytes.
        const QByteArray bytes("\0\x01\xff\xfe{\"$data\"}", 14);
        QTest::newRow("flag") << QVariant(true) << QVariant(true);
        QTest::newRow("false flag") << QVariant(false) << QVariant(false);
        QTest::newRow("int becomes 64-bit") << QVariant(42) << QVariant(qint64(42));
        QTest::newRow("2^62 stays exact") << QVariant(qint64(1) << 62) << QVariant(qint64(1) << 62);
        // A double has 53 bits of precision, so 2^62 + 1 passed through one would come back as
        // 2^62. This row notices that; the row before it would not.
        QTest::newRow("2^62 + 1 stays exact") << QVariant((qint64(1) << 62) + 1) << QVariant((qint64(1) << 62) + 1);
        QTest::newRow("int64 min") << QVariant(std::numeric_limits<qint64>::min())
                                   << QVariant(std::numeric_limits<qint64>::min());
        // Too large for qint64, so it has to stay unsigned. The 7 in the next row fits and comes
        // back signed, like any other integer.
        QTest::newRow("uint64 max") << QVariant(std::numeric_limits<quint64>::max())
                                    << QVariant(std::numeric_limits<quint64>::max());
        QTest::newRow("small uint64 becomes int64") << QVariant(quint64(7)) << QVariant(qint64(7));
        // Written as a bare 1 it would come back as an integer, so the file has to keep the
        // decimal point.
        QTest::newRow("1.0 stays a double") << QVariant(1.0) << QVariant(1.0);
        QTest::newRow("0.1 exact") << QVariant(0.1) << QVariant(0.1);
        QTest::newRow("negative zero") << QVariant(-0.0) << QVariant(-0.0);
        QTest::newRow("largest double") << QVariant(std::numeric_limits<double>::max())
                                        << QVariant(std::numeric_limits<double>::max());
        QTest::newRow("float becomes double") << QVariant(0.25f) << QVariant(0.25);
        // JSON has no number for NaN or the infinities, so these three rows need an encoding of
        // their own in the file.
        QTest::newRow("NaN") << QVariant(kNaN) << QVariant(kNaN);
        QTest::newRow("infinity") << QVariant(kInf) << QVariant(kInf);
        QTest::newRow("minus infinity") << QVariant(-kInf) << QVariant(-kInf);
        QTest::newRow("text") << QVariant(QStringLiteral("Grüße \"quoted\" \\ \n\t 🍅"))
                              << QVariant(QStringLiteral("Grüße \"quoted\" \\ \n\t 🍅"));
        QTest::newRow("empty text") << QVariant(QString()) << QVariant(QString());
        QTest::newRow("bytes") << QVariant(bytes) << QVariant(bytes);
        QTest::newRow("empty bytes") << QVariant(QByteArray()) << QVariant(QByteArray());
        QTest::newRow("string list") << QVariant(QStringList{"a", "b"}) << QVariant(QVariantList{"a", "b"});
        QTest::newRow("empty list") << QVariant(QVariantList()) << QVariant(QVariantList());
        QTest::newRow("mixed list") << QVariant(QVariantList{1, 1.0, "x", true, bytes, QVariant(), kNaN})
                                    << QVariant(QVariantList{qint64(1), 1.0, "x", true, bytes, QVariant(), kNaN});
        QTest::newRow("nested map")
            << QVariant(QVariantMap{{"a", QVariantMap{{"b", QVariantList{1, 2.5}}}}, {"blob", bytes}})
            << QVariant(QVariantMap{{"a", QVariantMap{{"b", QVariantList{qint64(1), 2.5}}}}, {"blob", bytes}});
        // Here the user's own map has the shape the store gives to bytes. It must come back as a
        // map and not as the bytes "hi", so the writer has to mark such maps apart. The next two
        // rows do the same for the other marker keys.
        QTest::newRow("map that looks like bytes")
            << QVariant(QVariantMap{{"$data", "aGk="}}) << QVariant(QVariantMap{{"$data", "aGk="}});
        QTest::newRow("map that looks like a double")
            << QVariant(QVariantMap{{"$double", "nan"}}) << QVariant(QVariantMap{{"$double", "nan"}});
        QTest::newRow("map that looks like a wrapped map")
            << QVariant(QVariantMap{{"$map", QVariantMap{{"x", 1}}}})
            << QVariant(QVariantMap{{"$map", QVariantMap{{"x", qint64(1)}}}});
        QTest::newRow("empty map") << QVariant(QVariantMap()) << QVariant(QVariantMap());
        QTest::newRow("hash becomes map") << QVariant(QVariantHash{{"k", "v"}}) << QVariant(QVariantMap{{"k", "v"}});
    }

    void typesSurviveTheFile()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);

        // The folder does not exist yet: the first write makes it.
        const QString original = path(QStringLiteral("sub/dir/a.json"));
        const QString copy = path(QStringLiteral("copy.json"));
        {
            // The inner block closes this store before its file is copied.
            UserDefaults defaults(original);
            defaults.set(QStringLiteral("key"), value);
            // Checked before the sync: the conversion to the stored type happens in set(), so a
            // reader sees the same type before and after the file is written.
            QVERIFY2(sameValue(defaults.object(QStringLiteral("key")), expected),
                     qPrintable(describe(defaults.object(QStringLiteral("key")))));
            QVERIFY(defaults.sync());
        }
        // Stores on the same file share what this process read; a copy is parsed afresh.
        QVERIFY(QFile::copy(original, copy));
        UserDefaults reread(copy);
        QVERIFY(reread.contains(QStringLiteral("key")));
        QVERIFY2(sameValue(reread.object(QStringLiteral("key")), expected),
                 qPrintable(describe(reread.object(QStringLiteral("key")))));
    }

    void fileIsPlainJson()
    {
        const QString file = path(QStringLiteral("plain.json"));
        UserDefaults defaults(file);
        defaults.set(QStringLiteral("one"), 1.0);
        defaults.set(QStringLiteral("big"), qint64(1) << 62);
        defaults.set(QStringLiteral("blob"), QByteArray("hi"));
        defaults.set(QStringLiteral("flag"), true);
        QVERIFY(defaults.sync());

        const QByteArray text = readAll(file);
        // Parsed with the JSON library directly and not through the store, so an error made alike
        // in the store's writer and reader cannot hide here.
        const auto json = nlohmann::json::parse(text.cbegin(), text.cend());
        QVERIFY(json.at("one").is_number_float());
        // The parsed value alone would not show the spelling; the decimal point is what lets 1.0
        // come back as a double.
        QVERIFY(text.contains("1.0"));
        QVERIFY(json.at("big").is_number_integer());
        QCOMPARE(json.at("big").get<std::int64_t>(), std::int64_t(1) << 62);
        // Bytes are stored as an object with the single key "$data" and their base64 text; "hi"
        // becomes "aGk=".
        QVERIFY(json.at("blob") == nlohmann::json({{"$data", "aGk="}}));
        QVERIFY(json.at("flag") == nlohmann::json(true));
    }

    void missingIsToldApartFromStored()
    {
        UserDefaults defaults(path(QStringLiteral("m.json")));
        const QString key = QStringLiteral("wendelbrook.flag");
        QVERIFY(!defaults.contains(key));
        QVERIFY(!defaults.object(key).isValid());

        // A stored false and a stored 0 count as present. Only contains() or an invalid object()
        // tells them from a missing key, since the typed readings give false and 0 for both.
        defaults.set(key, false);
        QVERIFY(defaults.contains(key));
        QCOMPARE(defaults.object(key), QVariant(false));
        defaults.set(QStringLiteral("zero"), 0);
        QVERIFY(defaults.contains(QStringLiteral("zero")));

        defaults.remove(key);
        QVERIFY(!defaults.contains(key));
        // Setting an invalid QVariant removes the key, just as remove() does.
        defaults.set(QStringLiteral("zero"), QVariant());
        QVERIFY(!defaults.contains(QStringLiteral("zero")));
        QVERIFY(defaults.allKeys().isEmpty());
    }

    void unsupportedTypeIsRefused()
    {
        LogCapture log;
        UserDefaults defaults(path(QStringLiteral("r.json")));
        defaults.set(QStringLiteral("when"), 5);
        // A refused value does not clear the key: the 5 set before it stays, as the check below
        // shows.
        defaults.set(QStringLiteral("when"), QDateTime::currentDateTimeUtc());
        // One element of an unsupported type refuses the whole list, the 1 before it included.
        // Each refused set logs one warning, two in all.
        defaults.set(QStringLiteral("nested"), QVariantList{1, QDateTime::currentDateTimeUtc()});
        QCOMPARE(defaults.object(QStringLiteral("when")), QVariant(qint64(5)));
        QVERIFY(!defaults.contains(QStringLiteral("nested")));
        QCOMPARE(log.texts(QStringLiteral("preferences"), Logger::LogLevel::Warning).size(), 2);
    }

    void tooDeepAValueIsRefused()
    {
        // Such a value would be written but could not be read back.
        QVariant value = 1;
        for (int i = 0; i < 200; ++i)
            value = QVariantList{value};
        LogCapture log;
        UserDefaults defaults(path(QStringLiteral("deep.json")));
        // Refused when it is set, so the key never exists in the store and a later sync has
        // nothing unreadable to write.
        defaults.set(QStringLiteral("deep"), value);
        QVERIFY(!defaults.contains(QStringLiteral("deep")));
    }

    void readings_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("asDouble");
        QTest::addColumn<qint64>("asInteger");
        QTest::addColumn<bool>("asBool");
        // An invalid variant in this column means that stringValue() returns nothing. That differs
        // from an empty text, which is a value.
        QTest::addColumn<QVariant>("asString"); // invalid: none

        const QVariant none;
        // A missing key reads as 0.0, 0, false and no text.
        QTest::newRow("missing") << QVariant() << 0.0 << qint64(0) << false << none;
        QTest::newRow("true") << QVariant(true) << 1.0 << qint64(1) << true << none;
        QTest::newRow("false") << QVariant(false) << 0.0 << qint64(0) << false << none;
        QTest::newRow("integer") << QVariant(7) << 7.0 << qint64(7) << true << none;
        QTest::newRow("zero") << QVariant(0) << 0.0 << qint64(0) << false << none;
        // Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. Rounding would give 3
        // and -3, rounding down 2 and -3.
        QTest::newRow("double truncates") << QVariant(2.9) << 2.9 << qint64(2) << true << none;
        QTest::newRow("negative double truncates") << QVariant(-2.9) << -2.9 << qint64(-2) << true << none;
        // NaN has no integer to be cut to and reads as 0 and false. Doubles beyond the range, in
        // the next rows, go to the nearest end of qint64, because a plain cast of them is
        // undefined in C++.
        QTest::newRow("NaN") << QVariant(kNaN) << kNaN << qint64(0) << false << none;
        QTest::newRow("huge double saturates") << QVariant(1e300) << 1e300 << kInt64Max << true << none;
        QTest::newRow("minus infinity saturates")
            << QVariant(-kInf) << -kInf << std::numeric_limits<qint64>::min() << true << none;
        QTest::newRow("uint64 max") << QVariant(std::numeric_limits<quint64>::max()) << 18446744073709551615.0
                                    << kInt64Max << true << none;
        // Text is read as a number where it is one, so the integer reading of "1.5" is 1. Numbers
        // are not turned into text in return: their rows expect no string.
        QTest::newRow("numeric text") << QVariant("1.5") << 1.5 << qint64(1) << true << QVariant("1.5");
        QTest::newRow("padded integer text") << QVariant(" 42 ") << 42.0 << qint64(42) << true << QVariant(" 42 ");
        QTest::newRow("zero text") << QVariant("0") << 0.0 << qint64(0) << false << QVariant("0");
        QTest::newRow("word") << QVariant("abc") << 0.0 << qint64(0) << false << QVariant("abc");
        // The flag reading knows words as well as numbers: "YES" and "true" are true although
        // their numeric readings are 0, while "abc" is false.
        QTest::newRow("YES") << QVariant("YES") << 0.0 << qint64(0) << true << QVariant("YES");
        QTest::newRow("true text") << QVariant("true") << 0.0 << qint64(0) << true << QVariant("true");
        QTest::newRow("empty text") << QVariant("") << 0.0 << qint64(0) << false << QVariant("");
        // Bytes are not taken for text, so a "12" stored as bytes gives no number.
        QTest::newRow("bytes") << QVariant(QByteArray("12")) << 0.0 << qint64(0) << false << none;
        QTest::newRow("list") << QVariant(QVariantList{1}) << 0.0 << qint64(0) << false << none;
        QTest::newRow("map") << QVariant(QVariantMap{{"a", 1}}) << 0.0 << qint64(0) << false << none;
    }

    void readings()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, asDouble);
        QFETCH(qint64, asInteger);
        QFETCH(bool, asBool);
        QFETCH(QVariant, asString);

        UserDefaults defaults(path(QStringLiteral("readings.json")));
        const QString key = QStringLiteral("k");
        defaults.remove(key);
        // The invalid variant marks the "missing" row, for which nothing is stored.
        if (stored.isValid())
            defaults.set(key, stored);

        const double d = defaults.doubleValue(key);
        // NaN compares unequal to itself, so its row needs the first clause.
        QVERIFY2((std::isnan(asDouble) && std::isnan(d)) || d == asDouble, qPrintable(QString::number(d)));
        QCOMPARE(defaults.integerValue(key), asInteger);
        QCOMPARE(defaults.boolValue(key), asBool);
        const std::optional<QString> text = defaults.stringValue(key);
        QCOMPARE(text.has_value(), asString.isValid());
        if (text)
            QCOMPARE(*text, asString.toString());
        // dataValue() gives only what was stored as bytes; for all other rows the expectation is
        // an empty array, even for text that could be turned into bytes.
        const QByteArray bytes = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : QByteArray();
        QCOMPARE(defaults.dataValue(key), bytes);
    }

    void containerReadings()
    {
        UserDefaults defaults(path(QStringLiteral("containers.json")));
        defaults.set(QStringLiteral("texts"), QStringList{"a", "b"});
        defaults.set(QStringLiteral("mixed"), QVariantList{"a", 1});
        defaults.set(QStringLiteral("map"), QVariantMap{{"a", 1}});
        defaults.set(QStringLiteral("text"), QStringLiteral("a"));

        QCOMPARE(defaults.stringArrayValue(QStringLiteral("texts")), (QStringList{"a", "b"}));
        // One element that is not text makes the whole reading empty; the "a" is not returned
        // alone. arrayValue() below still gives both elements.
        QCOMPARE(defaults.stringArrayValue(QStringLiteral("mixed")), QStringList());
        QCOMPARE(defaults.arrayValue(QStringLiteral("mixed")).size(), 2);
        // A value of the wrong type reads like a missing one, as an empty container, and is not
        // wrapped into a list of one.
        QCOMPARE(defaults.arrayValue(QStringLiteral("text")), QVariantList());
        QCOMPARE(defaults.mapValue(QStringLiteral("map")), (QVariantMap{{"a", qint64(1)}}));
        QCOMPARE(defaults.mapValue(QStringLiteral("texts")), QVariantMap());
        QCOMPARE(defaults.mapValue(QStringLiteral("missing")), QVariantMap());
    }

    void unreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"wendelbrook.pomoDuration\": 1500,");
        QTest::newRow("array at the top") << QByteArray("[1, 2, 3]");
        QTest::newRow("text at the top") << QByteArray("\"hello\"");
        // Blanks alone are no JSON document, so this file counts as unreadable and not as settings
        // without entries.
        QTest::newRow("whitespace only") << QByteArray("  \n");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"a\": \"\xff\xfe\"}");
        // Brackets and braces match, so only the depth of a thousand arrays is wrong with this
        // content.
        QTest::newRow("nested too deeply")
            << QByteArray("{\"a\": ") + QByteArray(1000, '[') + QByteArray(1000, ']') + QByteArray("}");
    }

    void unreadableFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        const QString file = path(QStringLiteral("corrupt.json"));
        const QString aside = file + QStringLiteral(".unreadable");
        QFile::remove(aside);
        QVERIFY(writeAll(file, content));

        LogCapture log;
        {
            UserDefaults defaults(file);
            // Reading already finds the content unusable, reports it once and leaves the store
            // empty but working.
            QVERIFY(defaults.allKeys().isEmpty());
            const QStringList errors = log.texts(QStringLiteral("preferences"), Logger::LogLevel::Error);
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().startsWith(QStringLiteral("Settings file unreadable (")),
                     qPrintable(errors.first()));
            // The path names the user's home folder.
            QVERIFY(!errors.first().contains(m_dir->path()));

            defaults.set(QStringLiteral("fresh"), 1);
            QVERIFY(defaults.sync());
        }

        // The copy holds the original bytes unchanged, and the file at the old place holds only
        // what was set afterwards.
        QCOMPARE(readAll(aside), content);
        UserDefaults reopened(file);
        QCOMPARE(reopened.allKeys(), QStringList{QStringLiteral("fresh")});
        // Still one error: the reopened store met a file it could read.
        QCOMPARE(log.texts(QStringLiteral("preferences"), Logger::LogLevel::Error).size(), 1);
    }

    void eachUnreadableFileGetsItsOwnName()
    {
        const QString file = path(QStringLiteral("twice.json"));
        LogCapture log;
        // Opening and closing a store is enough to move the file aside; neither a set nor a sync
        // is needed. The place is free again for the second content.
        QVERIFY(writeAll(file, "first"));
        {
            UserDefaults defaults(file);
        }
        QVERIFY(writeAll(file, "second"));
        {
            UserDefaults defaults(file);
        }
        QCOMPARE(readAll(file + QStringLiteral(".unreadable")), QByteArray("first"));
        // The plain name was taken, so the second file gets a number and the first stays as it
        // was.
        QCOMPARE(readAll(file + QStringLiteral(".unreadable.1")), QByteArray("second"));
    }

    // The settings are read on the main thread at the start, before anything else: what is not
    // a regular file at their place (a FIFO held the start at its open for good, /dev/zero
    // never ends and took gigabytes) is kept aside unread, the link itself moved, and the
    // store starts empty and writes a new file.
    void aFileThatIsNoFileIsKeptAsideUnread_data() { NotAFile::addRows(); }
    void aFileThatIsNoFileIsKeptAsideUnread()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        const QString file = path(QStringLiteral("s.json"));
        const QByteArray name = QFile::encodeName(file);
        const NotAFile standing(file, kind);
        QVERIFY(standing.isMade());
        // lstat looks at what stands at the path itself. For a link, stat would describe its
        // target, and the checks below would no longer show that the link was moved.
        struct stat before { };
        QCOMPARE(::lstat(name.constData(), &before), 0);

        LogCapture log;
        {
            UserDefaults defaults(file);
            QVERIFY(defaults.allKeys().isEmpty());
            // The whole list is compared, so the reason has to fit the kind, and there is one
            // report only.
            QCOMPARE(log.texts(QStringLiteral("preferences"), Logger::LogLevel::Error),
                     QStringList{"Settings file unreadable (" + why + "); kept aside as <private>"});
            defaults.set(QStringLiteral("fresh"), 1);
            QVERIFY(defaults.sync());
        }
        struct stat kept { };
        QCOMPARE(::lstat(QFile::encodeName(file + QStringLiteral(".unreadable")).constData(), &kept), 0);
        // The same inode under the new name shows that the thing was renamed. A copy would have a
        // new inode, and making one would have meant reading the FIFO or the endless device.
        QCOMPARE(kept.st_ino, before.st_ino);
        QCOMPARE(kept.st_mode & S_IFMT, before.st_mode & S_IFMT);
        UserDefaults reopened(file);
        QCOMPARE(reopened.allKeys(), QStringList{QStringLiteral("fresh")});
    }

    // The bound is the application's to choose (see UserDefaults::kFileLimit): a file of that
    // size is read, one a byte larger is kept aside without being read.
    void theFileBoundIsReadAtItsEdge()
    {
        // Pins the bound of 8 MiB, 8 × 1024 × 1024, so that changing it is noticed here.
        QCOMPARE(UserDefaults::kFileLimit, qsizetype(8'388'608));
        const QString file = path(QStringLiteral("large.json"));
        // Blanks, which JSON allows after a document.
        QByteArray largest("{\"a\": 1}");
        // The document takes 8 bytes, so 8,388,600 blanks bring the file to exactly the limit.
        largest.append(QByteArray(UserDefaults::kFileLimit - largest.size(), ' '));
        for (const bool past : {false, true}) {
            // The second pass adds one blank, which leaves the JSON valid. Only the size can be
            // the reason for the refusal.
            if (past)
                largest.append(' ');
            QVERIFY(writeAll(file, largest));
            LogCapture log;
            UserDefaults defaults(file);
            QCOMPARE(defaults.object(QStringLiteral("a")), past ? QVariant() : QVariant(qint64(1)));
            QCOMPARE(log.texts(QStringLiteral("preferences"), Logger::LogLevel::Error),
                     past ? QStringList{"Settings file unreadable (larger than the writer makes); kept aside as "
                                        "<private>"}
                          : QStringList());
        }
        // The copy kept aside has its full length of limit plus one, so nothing was cut off.
        QCOMPARE(QFileInfo(file + QStringLiteral(".unreadable")).size(), UserDefaults::kFileLimit + 1);
    }

    // Where no copy can be made, the file stays as it is and nothing is written over it: every
    // sync fails, and tries to keep it aside again, until it can.
    void aFileThatCannotBeKeptAsideIsNotWrittenOver()
    {
        // The first copy's name is taken, and the next one is longer than a name may be (255
        // bytes), while a new file's "<name>.tmp.XXXXXX" is not.
        const QString file = path(QString(244, QLatin1Char('s')));
        const QString taken = file + QStringLiteral(".unreadable");
        // A folder takes the one name that would still fit.
        QVERIFY(QDir().mkdir(taken));
        QVERIFY(writeAll(file, "garbage"));

        LogCapture log;
        UserDefaults defaults(file);
        defaults.set(QStringLiteral("a"), 1);
        QVERIFY(!defaults.sync());
        try {
            // sync() only says false; synchronize() throws and names the reason. ReadFailed tells
            // that the old content stood in the way and not the writing itself.
            defaults.synchronize();
            QFAIL("the unreadable file was written over");
        } catch (const UserDefaultsError &error) {
            QCOMPARE(error.reason(), UserDefaultsError::Reason::ReadFailed);
        }
        QCOMPARE(readAll(file), QByteArray("garbage"));
        // Only the first report is compared, since each further attempt may add its own.
        QCOMPARE(log.texts(QStringLiteral("preferences"), Logger::LogLevel::Error).first(),
                 QStringLiteral("Settings file unreadable (not valid JSON) and could not be kept aside: <private>"));

        // With the name free, the same store object moves the garbage aside and then writes. The
        // value set before the failures was kept in memory and reaches the file now.
        QVERIFY(QDir().rmdir(taken));
        QVERIFY(defaults.sync());
        QCOMPARE(readAll(taken), QByteArray("garbage"));
        QCOMPARE(defaults.object(QStringLiteral("a")), QVariant(qint64(1)));
        UserDefaults reopened(file);
        QCOMPARE(reopened.allKeys(), QStringList{QStringLiteral("a")});
    }

    void fileSpoiledWhileOpenIsNotOverwritten()
    {
        const QString file = path(QStringLiteral("spoiled.json"));
        LogCapture log;
        UserDefaults defaults(file);
        defaults.set(QStringLiteral("a"), 1);
        QVERIFY(defaults.sync());

        // Something else writes garbage between two of our syncs.
        QVERIFY(writeAll(file, "garbage written behind our back"));
        defaults.set(QStringLiteral("b"), 2);
        // A sync reads the file again before it replaces it. That is how it notices the garbage,
        // moves it aside and then writes, instead of renaming a new file over it.
        QVERIFY(defaults.sync());

        QCOMPARE(readAll(file + QStringLiteral(".unreadable")), QByteArray("garbage written behind our back"));
        QFile::copy(file, path(QStringLiteral("spoiled-copy.json")));
        UserDefaults copy(path(QStringLiteral("spoiled-copy.json")));
        QCOMPARE(copy.object(QStringLiteral("b")), QVariant(qint64(2)));
    }

    void syncReplacesTheFileInOneStep()
    {
        // A folder of its own, so that the listing at the end can be compared whole.
        const QString dir = path(QStringLiteral("atomic"));
        const QString file = dir + QStringLiteral("/settings.json");
        const QString snapshot = dir + QStringLiteral("/snapshot");
        UserDefaults defaults(file);
        defaults.set(QStringLiteral("a"), 1);
        QVERIFY(defaults.sync());
        const QByteArray before = readAll(file);

        // A second name for the same inode: a file rewritten in place would change under
        // it, a file replaced by rename leaves it alone.
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(snapshot).constData()), 0);
        defaults.set(QStringLiteral("b"), 2);
        QVERIFY(defaults.sync());

        QCOMPARE(readAll(snapshot), before);
        QVERIFY(readAll(file) != before);
        // No temporary or lock files left behind.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{QStringLiteral("settings.json"), QStringLiteral("snapshot")}));
    }

    void linkedFileIsWrittenWhereTheLinkPoints()
    {
        const QString target = path(QStringLiteral("kept/settings.json"));
        const QString link = path(QStringLiteral("settings.json"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("kept"))));
        QVERIFY(writeAll(target, "{\"a\": 1}"));
        QVERIFY(QFile::link(target, link));

        UserDefaults defaults(link);
        defaults.set(QStringLiteral("b"), 2);
        QVERIFY(defaults.sync());
        // A rename onto the link's own path would have put a regular file there and left the
        // target old. The link surviving and both keys being in the target show that the file
        // behind it was replaced.
        QVERIFY(QFileInfo(link).isSymLink());
        UserDefaults direct(target);
        QCOMPARE(direct.allKeys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    // A settings file kept in a dotfiles repository behind a link, spoiled while the application
    // runs (a merge left conflict markers in it): the next write wrote over the person's bytes
    // and left the copy kept aside a link to the new ones. Their file stays as it is for them to
    // mend, the link is kept aside still leading to it, and the settings go on in a file of
    // their own at the link's place.
    void aLinkedFileSpoiledWhileOpenIsLeftWhereItIs()
    {
        QVERIFY(QDir().mkpath(path(QStringLiteral("dotfiles"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("config"))));
        const QString target = path(QStringLiteral("dotfiles/settings.json"));
        const QString link = path(QStringLiteral("config/settings.json"));
        QVERIFY(writeAll(target, "{\"a\": 1}"));
        // The link is relative and resolved from the folder it lies in. Renamed within that
        // folder, it still leads to the same target, which the canonical paths below confirm.
        QVERIFY(QFile::link(QStringLiteral("../dotfiles/settings.json"), link));
        LogCapture log;
        UserDefaults defaults(link);
        // Reads the good content first, so that the spoiling happens under a store that is already
        // open.
        QCOMPARE(defaults.object(QStringLiteral("a")), QVariant(qint64(1)));

        const QByteArray conflicted("<<<<<<< HEAD\n{\"a\": 1}\n=======\n{\"a\": 2}\n>>>>>>> theirs\n");
        QVERIFY(writeAll(target, conflicted));
        defaults.set(QStringLiteral("b"), 2);
        QVERIFY(defaults.sync());

        QCOMPARE(readAll(target), conflicted);
        const QString aside = link + QStringLiteral(".unreadable");
        QVERIFY(QFileInfo(aside).isSymLink());
        QCOMPARE(QFileInfo(aside).canonicalFilePath(), QFileInfo(target).canonicalFilePath());
        // The new settings are a regular file in the link's place, so later writes no longer reach
        // the person's file.
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(QFile::copy(link, path(QStringLiteral("written.json"))));
        // Only "b" is there. A write combines what the file holds at that moment, here nothing
        // readable, with the changes not yet synced; the "a" read earlier is not written back.
        QCOMPARE(UserDefaults(path(QStringLiteral("written.json"))).allKeys(), QStringList{QStringLiteral("b")});
        QCOMPARE(log.texts(QStringLiteral("preferences"), Logger::LogLevel::Error),
                 QStringList{"Settings file unreadable (not valid JSON); kept aside as <private>"});
    }

    void failedSyncIsReportedAndRetried()
    {
        // A regular file where the folder should be makes every write fail.
        const QString blocker = path(QStringLiteral("blocker"));
        const QString file = blocker + QStringLiteral("/settings.json");
        QVERIFY(writeAll(blocker, "x"));

        LogCapture log;
        UserDefaults defaults(file);
        defaults.set(QStringLiteral("kept"), QStringLiteral("pending"));
        QVERIFY(!defaults.sync());
        // A second failure shows that the first one did not mark the change as written. The value
        // stays readable in memory all the while.
        QVERIFY(!defaults.sync());
        QCOMPARE(defaults.object(QStringLiteral("kept")), QVariant(QStringLiteral("pending")));

        QVERIFY(QFile::remove(blocker));
        // With the blocking file gone, the same sync creates the folder and writes the value set
        // before the failures.
        QVERIFY(defaults.sync());
        QVERIFY(QFile::exists(file));
        QFile::copy(file, path(QStringLiteral("retried-copy.json")));
        UserDefaults copy(path(QStringLiteral("retried-copy.json")));
        QCOMPARE(copy.object(QStringLiteral("kept")), QVariant(QStringLiteral("pending")));
    }

    void storesOnOneFileSeeEachOther()
    {
        const QString file = path(QStringLiteral("shared.json"));
        UserDefaults first(file);
        UserDefaults second(file);
        first.set(QStringLiteral("a"), 1);
        // No sync lies between the two lines: stores on one path in one process share their values
        // in memory.
        QCOMPARE(second.object(QStringLiteral("a")), QVariant(qint64(1)));
        second.remove(QStringLiteral("a"));
        // Syncing through one store also writes the removal made through the other.
        QVERIFY(first.sync());
        QVERIFY(!first.contains(QStringLiteral("a")));
    }

    void writesOfAKilledProcessAreKept()
    {
        const QString file = path(QStringLiteral("killed.json"));
        UserDefaults parent(file);
        parent.set(QStringLiteral("parent"), true);
        QVERIFY(parent.sync());

        QProcess writer;
        // The number is 2^62 + 1, which a double cannot hold, so the round trip also shows that
        // the integer stays exact across processes.
        writer.start(
            TestBuild::helperProgram(QStringLiteral("prog_userDefaultsWriter")),
            {file, QStringLiteral("com.wendelbrook.session_outbox.count"), QStringLiteral("4611686018427387905")});
        QVERIFY(writer.waitForStarted(10000));
        // The child prints its line only after its sync has succeeded, so from here on the data is
        // in the file and the kill cannot come too early.
        QVERIFY(writer.waitForReadyRead(10000));
        QCOMPARE(writer.readAllStandardOutput(), QByteArray("synced\n"));
        writer.kill();
        QVERIFY(writer.waitForFinished(int(kWaitLimit.count())));

        // The store that was open all along sees the other process's writes once it syncs.
        QVERIFY(parent.sync());
        QCOMPARE(parent.object(QStringLiteral("com.wendelbrook.session_outbox.count")),
                 QVariant(qint64(4611686018427387905)));
        QCOMPARE(parent.dataValue(QStringLiteral("com.wendelbrook.session_outbox.count.data")),
                 QByteArray("blob:4611686018427387905"));
        // The writer read the file before writing: the parent's key is still there.
        QCOMPARE(parent.object(QStringLiteral("parent")), QVariant(true));
    }

    // A write that cannot finish (a size limit, a full disk) leaves the old file as it
    // was, says so, and leaves no copy behind.
    void failedWriteKeepsTheOldFile_data()
    {
        // limit is the largest file the child may write, size the bytes of its value. In the file
        // the value is base64 and a third longer: 9,000 bytes become 12,000 characters against a
        // limit of 4,096, and 300,000 become 400,000 against 65,536.
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("size");
        // Small enough to sit in a write buffer until the file is closed.
        QTest::newRow("small value") << qint64(4096) << qint64(9000);
        QTest::newRow("large value") << qint64(65536) << qint64(300000);
    }

    void failedWriteKeepsTheOldFile()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, size);
        const QString file = path(QStringLiteral("limited.json"));
        {
            UserDefaults defaults(file);
            defaults.set(QStringLiteral("label"), QStringLiteral("Write the report"));
            QVERIFY(defaults.sync());
        }
        const QByteArray before = readAll(file);

        QProcess writer;
        // The limit is set inside the child, so it does not apply to this process, which goes on
        // writing its own files.
        writer.start(TestBuild::helperProgram(QStringLiteral("prog_userDefaultsLimitedWriter")),
                     {file, QString::number(limit), QString::number(size)});
        QVERIFY(writer.waitForFinished(int(kWaitLimit.count())));
        // A normal exit shows that the write failed with an error the store could handle, and that
        // the signal for an oversized file did not end the child.
        QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(writer.exitCode(), 0);
        const QByteArray output = writer.readAllStandardOutput();
        QVERIFY2(output.startsWith("failed\n"), output.constData());
        // A false return alone is not enough: the failure must also have been logged.
        QVERIFY2(!output.contains("errors 0"), output.constData());

        QCOMPARE(readAll(file), before);
        // Neither the half-written temporary file nor the lock remains; the listing includes
        // hidden files.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("limited.json")});
        UserDefaults reopened(file);
        QCOMPARE(reopened.stringValue(QStringLiteral("label")), QStringLiteral("Write the report"));
    }

    void fullFilesystemKeepsTheOldFile()
    {
        // A tiny tmpfs, mounted in a user and mount namespace of the writer's own.
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-Urm"), QStringLiteral("true")}) != 0)
            QSKIP("no unprivileged mount namespaces here");
        // Made outside the small filesystem, so that the script can copy it in and afterwards
        // compare the copy with an intact original.
        const QString seed = path(QStringLiteral("seed.json"));
        {
            UserDefaults defaults(seed);
            defaults.set(QStringLiteral("label"), QStringLiteral("Write the report"));
            QVERIFY(defaults.sync());
        }
        const QString mountPoint = path(QStringLiteral("tiny"));
        QVERIFY(QDir().mkpath(mountPoint));

        // The mount goes away with the namespace, so the checks run inside it.
        const QString script = QStringLiteral("mount -t tmpfs -o size=16k tmpfs \"$1\" || exit 9\n"
                                              "cp \"$2\" \"$1/settings.json\"\n"
                                              "\"$3\" \"$1/settings.json\" 0 300000\n"
                                              "cmp -s \"$2\" \"$1/settings.json\" && echo intact\n"
                                              "ls -A \"$1\"\n");
        QProcess writer;
        // After "sh -c script" the next "sh" becomes $0, so the mount point is $1, the seed file
        // $2 and the helper $3. The script gives the helper a limit of 0, which means none: its
        // 300,000 bytes fail on the 16 KB filesystem and not on a process limit.
        writer.start(QStringLiteral("unshare"),
                     {QStringLiteral("-Urm"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                      mountPoint, seed, TestBuild::helperProgram(QStringLiteral("prog_userDefaultsLimitedWriter"))});
        QVERIFY(writer.waitForFinished(int(kWaitLimit.count())));
        // The script uses 9 only for a refused mount. That is a matter of the machine and not of
        // the store, so the test is skipped.
        if (writer.exitCode() == 9)
            QSKIP("tmpfs cannot be mounted here");
        const QByteArray output = writer.readAllStandardOutput();
        // The helper prints two lines, "intact" follows only if the files are equal, and then
        // comes the listing. The output ends in a line break, so the split adds an empty last
        // element.
        const QList<QByteArray> lines = output.split('\n');
        QVERIFY2(lines.size() >= 4, output.constData());
        QCOMPARE(lines.at(0), QByteArray("failed"));
        QVERIFY2(lines.at(1).startsWith("errors ") && lines.at(1) != "errors 0", output.constData());
        // cmp -s prints nothing, so for a changed file this line would be missing and the first
        // name of the listing would stand here.
        QCOMPARE(lines.at(2), QByteArray("intact"));
        // Neither a copy nor the lock is left on the full filesystem.
        QCOMPARE(lines.mid(3), (QList<QByteArray>{"settings.json", ""}));
    }

    void copiesLeftByAnInterruptedWriteAreRemoved()
    {
        const QString file = path(QStringLiteral("interrupted.json"));
        {
            UserDefaults defaults(file);
            defaults.set(QStringLiteral("a"), 1);
            QVERIFY(defaults.sync());
        }
        // What a writer killed between writing its copy and renaming it leaves behind,
        // next to a file of the user's that only looks alike.
        QVERIFY(writeAll(file + QStringLiteral(".tmp.Xy12Zw"), "{\"a\": 2"));
        QVERIFY(writeAll(file + QStringLiteral(".backup"), "{\"a\": 0}"));

        UserDefaults defaults(file);
        defaults.set(QStringLiteral("b"), 2);
        QVERIFY(defaults.sync());
        // The stray copy is gone, its half-written "a" was not taken over as settings, and the
        // unrelated file is still there.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{QStringLiteral("interrupted.json"), QStringLiteral("interrupted.json.backup")}));
    }

    void onlyTheNewestUnreadableFilesAreKept()
    {
        const QString file = path(QStringLiteral("often.json"));
        LogCapture log;
        // Each pass leaves one spoiled file aside. The names in turn are ".unreadable", ".1",
        // ".2", ".3" and ".4", so the number in a name is one less than the number in its content.
        for (int i = 1; i <= 5; ++i) {
            QVERIFY(writeAll(file, "spoiled " + QByteArray::number(i)));
            UserDefaults defaults(file);
        }
        const QString aside = file + QStringLiteral(".unreadable");
        // Three are kept. The numbers go on rising although lower ones have become free, so the
        // highest number is the newest: ".4" holds "spoiled 5" and ".2" holds "spoiled 3".
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{QStringLiteral("often.json.unreadable.2"), QStringLiteral("often.json.unreadable.3"),
                              QStringLiteral("often.json.unreadable.4")}));
        QCOMPARE(readAll(aside + QStringLiteral(".4")), QByteArray("spoiled 5"));
        QCOMPARE(readAll(aside + QStringLiteral(".2")), QByteArray("spoiled 3"));
    }

    // The lock names a live process of our own name, as a copy that hangs would leave it.
    void lockHeldByALiveProcessFailsTheWriteQuickly()
    {
        const QString file = path(QStringLiteral("locked.json"));
        LogCapture log;
        UserDefaults defaults(file);
        defaults.set(QStringLiteral("a"), 1);
        QVERIFY(defaults.sync());
        const QByteArray before = readAll(file);

        // Taken in this process, so the lock names a process that is certainly alive and cannot be
        // judged stale on that account.
        QLockFile held(file + QStringLiteral(".lock"));
        QVERIFY(held.tryLock(0));
        defaults.set(QStringLiteral("a"), 2);
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!defaults.sync());
        try {
            defaults.synchronize();
            // Reached only if synchronize() returned without throwing. QFAIL then ends the test at
            // once.
            QFAIL("a held lock went unnoticed");
        } catch (const UserDefaultsError &error) {
            QCOMPARE(error.reason(), UserDefaultsError::Reason::Locked);
        }
        // Each write waits UserDefaults::kLockWait; one that waited for the lock to turn stale
        // would take QLockFile's 30 s. The bound lies between, clear of the seconds a loaded
        // machine may hold this process up.
        QVERIFY2(elapsed.elapsed() < 15'000, qPrintable(QString::number(elapsed.elapsed())));
        // The file keeps its old bytes while the store already reads 2: the change waits in
        // memory. Each of the two failed writes logged one error.
        QCOMPARE(readAll(file), before);
        QCOMPARE(defaults.object(QStringLiteral("a")), QVariant(qint64(2)));
        QCOMPARE(log.texts(QStringLiteral("preferences"), Logger::LogLevel::Error).size(), 2);

        held.unlock();
        // Once the lock is released, the same store writes the waiting value without its being set
        // again.
        QVERIFY(defaults.sync());
        QVERIFY(QFile::copy(file, path(QStringLiteral("locked-copy.json"))));
        QCOMPARE(UserDefaults(path(QStringLiteral("locked-copy.json"))).object(QStringLiteral("a")),
                 QVariant(qint64(2)));
    }

    // Qt reads a lock it finds to learn who holds it, as it stands: a FIFO at the lock's name
    // held the first write for good (the application stopped answering), /dev/zero was read
    // without end, a large file whole, and a folder or a socket failed every write. What is no
    // lock is kept aside as anything at the settings' own place is, and the write goes on; a
    // lock of up to 4,096 bytes is Qt's to judge. Qt takes a stale lock through a lock of its
    // own, whose name is watched alike.
    void whatIsNoLockIsKeptAsideBeforeAWrite_data()
    {
        // "large" and "stale" are regular files made by the test itself; the other kinds come from
        // NotAFile. at is the ending added to the settings file's name.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("why"); // empty: left to Qt
        const QString notRegular = QStringLiteral("not a regular file");
        QTest::newRow("FIFO") << "fifo"
                              << ".lock" << notRegular;
        QTest::newRow("link to /dev/zero") << "zero"
                                           << ".lock" << notRegular;
        QTest::newRow("folder") << "folder"
                                << ".lock" << notRegular;
        QTest::newRow("socket") << "socket"
                                << ".lock" << notRegular;
        QTest::newRow("file of 4,097 bytes") << "large"
                                             << ".lock"
                                             << "larger than a lock";
        // The pair around the bound: 4,096 bytes still count as a lock and are left to Qt, 4,097
        // in the row above do not.
        QTest::newRow("stale lock of 4,096 bytes") << "stale"
                                                   << ".lock" << QString();
        QTest::newRow("FIFO at the lock of a stale lock") << "fifo"
                                                          << ".lock.rmlock" << notRegular;
    }
    void whatIsNoLockIsKeptAsideBeforeAWrite()
    {
        QFETCH(QString, kind);
        QFETCH(QString, at);
        QFETCH(QString, why);
        const QString file = path(QStringLiteral("s.json"));
        const QString lock = file + at;
        // Opened before anything stands at the lock's name, so it is the write that has to notice
        // the obstacle.
        UserDefaults defaults(file);
        // A lock Qt takes for stale at once: its holder's boot is not this one.
        const QByteArray stale = QByteArray("1\nwendelbrook\n") + QSysInfo::machineHostName().toUtf8() + '\n'
            + QSysInfo::machineUniqueId() + "\n00000000-0000-0000-0000-000000000000";
        // Filled only for the kinds NotAFile makes, and kept until the end of the test, so that
        // what it holds lives through the write.
        std::optional<NotAFile> standing;
        if (kind == "large") {
            QVERIFY(writeAll(lock, QByteArray(4097, 'x')));
        } else if (kind == "stale") {
            // Padding to 4,095 and one line break make exactly 4,096 bytes. The zeros only
            // lengthen the last line, which still does not name the running boot.
            QVERIFY(writeAll(lock, stale.leftJustified(4095, '0') + '\n'));
        } else {
            standing.emplace(lock, kind);
            QVERIFY(standing->isMade());
        }
        // Qt takes ".lock.rmlock" only to remove a stale ".lock". Without such a stale lock the
        // write would not come near the FIFO, and the row would test nothing.
        if (at != ".lock")
            QVERIFY(writeAll(file + QStringLiteral(".lock"), stale + '\n'));
        struct stat before { };
        QCOMPARE(::lstat(QFile::encodeName(lock).constData(), &before), 0);
        // Guards the row itself: with any other size it would no longer stand at the edge of the
        // bound.
        if (kind == "stale")
            QCOMPARE(before.st_size, off_t(4096));

        LogCapture log;
        defaults.set(QStringLiteral("a"), 1);
        QVERIFY(defaults.sync());

        QCOMPARE(log.texts(QStringLiteral("preferences"), Logger::LogLevel::Error),
                 why.isEmpty() ? QStringList()
                               : QStringList{"Settings lock file is no lock (" + why + "); kept aside as <private>"});
        struct stat kept { };
        const int keptAside = ::lstat(QFile::encodeName(lock + QStringLiteral(".unreadable")).constData(), &kept);
        // Something is kept aside exactly when a reason is expected. The stale lock is removed by
        // Qt and leaves no copy.
        QCOMPARE(keptAside == 0, !why.isEmpty());
        if (keptAside == 0)
            QCOMPARE(kept.st_ino, before.st_ino);
        // The write used and released its locks normally after the obstacle was out of the way.
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".lock")));
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".lock.rmlock")));
        QVERIFY(QFile::copy(file, path(QStringLiteral("written.json"))));
        QCOMPARE(UserDefaults(path(QStringLiteral("written.json"))).object(QStringLiteral("a")), QVariant(qint64(1)));
    }

    void settingsAreReadableByTheirOwnerOnly()
    {
        // With an empty mask, a new file gets exactly the mode its maker asks for. The modes below
        // are then the store's own doing and not an effect of the user's mask.
        const mode_t previousMask = ::umask(0);
        // The mask belongs to the whole process. The guard restores it even when a failed check
        // returns early.
        const auto restoreMask = qScopeGuard([previousMask] { ::umask(previousMask); });
        const auto mode = [](const QString &name) {
            struct stat info { };
            // The mask of 07777 drops the file type and keeps the permission bits. The -1 for a
            // failed stat equals no mode, so a missing file fails the comparison.
            return ::stat(QFile::encodeName(name).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
        };

        // Folders made for the file are private to its owner.
        const QString fresh = path(QStringLiteral("made/deeper/settings.json"));
        {
            UserDefaults defaults(fresh);
            defaults.set(QStringLiteral("label"), QStringLiteral("Write the report"));
            QVERIFY(defaults.sync());
        }
        // The file is 0600 and each folder made on the way to it 0700, the upper one as well as
        // the one directly around the file.
        QCOMPARE(mode(fresh), 0600);
        QCOMPARE(mode(path(QStringLiteral("made/deeper"))), 0700);
        QCOMPARE(mode(path(QStringLiteral("made"))), 0700);

        // A file an older version left readable by others is made private once opened;
        // the folder it is in is not ours to change.
        const QString shared = path(QStringLiteral("shared/settings.json"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("shared"))));
        QVERIFY(::chmod(QFile::encodeName(path(QStringLiteral("shared"))).constData(), 0755) == 0);
        QVERIFY(writeAll(shared, "{\"label\": \"Write the report\"}"));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0644) == 0);
        {
            UserDefaults defaults(shared);
            // Checked before any set or sync: opening alone takes away the others' access.
            QCOMPARE(mode(shared), 0600);
            defaults.set(QStringLiteral("more"), 1);
            QVERIFY(defaults.sync());
        }
        // The write replaces the file by a new one, so the mode has to be right a second time.
        QCOMPARE(mode(shared), 0600);
        QCOMPARE(mode(path(QStringLiteral("shared"))), 0755);

        // A file kept elsewhere behind a link is the person's to arrange: neither reading
        // nor writing through the link changes its mode, and the log says it was left.
        const QString kept = path(QStringLiteral("dotfiles/settings.json"));
        const QString link = path(QStringLiteral("linked/settings.json"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("dotfiles"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("linked"))));
        QVERIFY(writeAll(kept, "{\"label\": \"Write the report\"}"));
        QVERIFY(::chmod(QFile::encodeName(kept).constData(), 0644) == 0);
        QVERIFY(QFile::link(kept, link));
        {
            LogCapture log;
            UserDefaults defaults(link);
            QCOMPARE(defaults.stringValue(QStringLiteral("label")),
                     std::optional<QString>(QStringLiteral("Write the report")));
            QCOMPARE(mode(kept), 0644);
            defaults.set(QStringLiteral("more"), 1);
            QVERIFY(defaults.sync());
            // A second write, to show that the info line is logged once for this store and not for
            // each write.
            defaults.set(QStringLiteral("more"), 2);
            QVERIFY(defaults.sync());
            QCOMPARE(log.texts(QStringLiteral("preferences"), Logger::LogLevel::Info),
                     QStringList{QStringLiteral("Settings file is a link to a file others can read; its mode is left "
                                                "as it is")});
        }
        QVERIFY(QFileInfo(link).isSymLink());
        // Writing through the link puts new content in the target, and its 0644 has to be carried
        // over. The next line shows that the last value really arrived there.
        QCOMPARE(mode(kept), 0644);
        QCOMPARE(UserDefaults(kept).integerValue(QStringLiteral("more")), 2);
    }

    void standardStoreLivesInTheConfigFolder()
    {
        // A null array means that the variable was not set, an empty one that it was set to
        // nothing. The restoring below needs that difference.
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("xdg"))));
        // Asked for while the changed variable is in force. The old value is put back before the
        // comparison, so that a failing check cannot leave the changed one to later tests.
        const QString standard = UserDefaults::standardFilePath();
        if (previous.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", previous);
        QCOMPARE(standard, path(QStringLiteral("xdg/Wendelbrook/wendelbrook.json")));
    }
};

// Runs the tests under a QCoreApplication, which needs no display. The helper processes and locks
// used here do not need one either.
QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_UserDefaults.moc"
