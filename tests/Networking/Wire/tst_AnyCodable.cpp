/*
 * Checks that AnyCodable turns JSON text into a typed value and back without losing the kind, the
 * exact number or the text. Most tests are tables: a `_data` slot fills rows, and the slot of the
 * same name without the suffix runs once for each row. Decoding is tested for accepted text, for
 * the reason given on refusal and for its limits; encoding for the exact bytes. The later tests
 * send values through both directions, compare kinds, look up members and convert to and from
 * nlohmann::json.
 */
#include "Networking/Wire/AnyCodable.h"
#include "Networking/Wire/JsonCodingError.h"

#include "support/JsonTestPrinters.h"

#include <QtTest/QTest>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

// Test columns are stored in QVariant, so each type used in addColumn and QFETCH needs a metatype.
// The macro has to stand at global scope, which is why it comes before the unnamed namespace.
Q_DECLARE_METATYPE(AnyCodable)
Q_DECLARE_METATYPE(AnyCodable::Kind)
Q_DECLARE_METATYPE(JsonCodingError::Reason)

namespace {

using Array = AnyCodable::Array;
using Object = AnyCodable::Object;

// 9007199254740993 is the smallest positive integer a double cannot hold. Code that took it
// through a double would give 9007199254740992, so equality here proves an integer path from end
// to end.
constexpr qint64 kTwoPow53PlusOne = (qint64(1) << 53) + 1;

// The innermost empty array counts as a level: 3 gives `[[[]]]`. nestedValue counts the same way,
// so for one level or more the two describe the same value.
QByteArray nestedArrays(int levels)
{
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

AnyCodable nestedValue(int levels)
{
    // This empty array is already level one, so the loop starts at 1 and wraps levels - 1 times:
    // for 3 it wraps twice.
    AnyCodable value = Array{};
    for (int i = 1; i < levels; ++i)
        value = Array{value};
    return value;
}

// Turns the exception into a value, so that a test can compare the reason with QCOMPARE. An
// exception of another type is not caught here and fails the test.
JsonCodingError::Reason decodeFailure(const QByteArray &json, const AnyCodable::DecodeLimits &limits = {})
{
    try {
        AnyCodable::decode(json, limits);
    } catch (const JsonCodingError &error) {
        return error.reason();
    }
    return JsonCodingError::Reason{};
}

} // namespace

// Qt Test finds the private slots through moc and runs them in the order declared. A `_data` slot
// is not a test itself; it is tied to its test by name alone, so the two must be renamed together.
class TestAnyCodable : public QObject {
    Q_OBJECT

private slots:
    void readsEachKind_data();
    void readsEachKind();
    void refusesWhatIsNotJson_data();
    void refusesWhatIsNotJson();
    void boundsNestingAndSize();
    void writes_data();
    void writes();
    void refusesNonFiniteNumbers_data();
    void refusesNonFiniteNumbers();
    void roundTrips_data();
    void roundTrips();
    void kindsStayDistinct();
    void tellsNullFromMissing();
    void convertsToAndFromNlohmann();
};

void TestAnyCodable::readsEachKind_data()
{
    QTest::addColumn<QByteArray>("json");
    // The kind has a column of its own because a number's kind is part of what is promised: some
    // rows differ from an integer row only in that.
    QTest::addColumn<AnyCodable::Kind>("kind");
    QTest::addColumn<AnyCodable>("expected");

    using K = AnyCodable::Kind;
    QTest::newRow("integer") << QByteArray("42") << K::Integer << AnyCodable(42);
    QTest::newRow("zero") << QByteArray("0") << K::Integer << AnyCodable(0);
    QTest::newRow("negative") << QByteArray("-7") << K::Integer << AnyCodable(-7);
    QTest::newRow("2^53+1 exact") << QByteArray("9007199254740993") << K::Integer << AnyCodable(kTwoPow53PlusOne);
    QTest::newRow("INT64_MAX") << QByteArray("9223372036854775807") << K::Integer
                               << AnyCodable(std::numeric_limits<qint64>::max());
    QTest::newRow("INT64_MIN") << QByteArray("-9223372036854775808") << K::Integer
                               << AnyCodable(std::numeric_limits<qint64>::min());
    // One past the largest qint64 is 2^63, which a double holds exactly, so the reader changes
    // kind here without changing the value.
    QTest::newRow("INT64_MAX+1 is a double")
        << QByteArray("9223372036854775808") << K::Double << AnyCodable(9223372036854775808.0);
    // Here the change of kind also rounds: doubles just below 2^64 lie 2048 apart, so both the
    // text and the literal become 18446744073709551616.
    QTest::newRow("UINT64_MAX is a double")
        << QByteArray("18446744073709551615") << K::Double << AnyCodable(18446744073709551615.0);
    // Rounds to -2^63, the same number as INT64_MIN. Only the kind tells this row from the one for
    // INT64_MIN.
    QTest::newRow("INT64_MIN-1 is a double")
        << QByteArray("-9223372036854775809") << K::Double << AnyCodable(-9223372036854775808.0);
    // The decimal point alone decides the kind, even though the value is whole. The exponent in
    // 1e3 below does the same.
    QTest::newRow("1.0 stays double") << QByteArray("1.0") << K::Double << AnyCodable(1.0);
    QTest::newRow("fraction") << QByteArray("1500.5") << K::Double << AnyCodable(1500.5);
    QTest::newRow("exponent") << QByteArray("1e3") << K::Double << AnyCodable(1000.0);
    QTest::newRow("numeric text") << QByteArray("\"12\"") << K::String << AnyCodable("12");
    QTest::newRow("true") << QByteArray("true") << K::Bool << AnyCodable(true);
    // The blanks on both sides show that white space around the value is accepted.
    QTest::newRow("false") << QByteArray(" false ") << K::Bool << AnyCodable(false);
    QTest::newRow("null") << QByteArray("null") << K::Null << AnyCodable();
    QTest::newRow("empty object") << QByteArray("{}") << K::Object << AnyCodable(Object{});
    QTest::newRow("empty array") << QByteArray("[]") << K::Array << AnyCodable(Array{});
    QTest::newRow("nested map") << QByteArray(R"({"reason":"not_found"})") << K::Object
                                << AnyCodable(Object{{"reason", "not_found"}});
    QTest::newRow("mixed array") << QByteArray(R"([1, 1.5, "a", true, null, [], {}])") << K::Array
                                 << AnyCodable(Array{1, 1.5, "a", true, nullptr, Array{}, Object{}});
    QTest::newRow("escapes") << QByteArray(R"("\u00e9\ud83d\ude00\/\n")") << K::String
                             << AnyCodable(QString::fromUtf8("é😀/\n"));
    // Read as the writer writes one: as the replacement character.
    QTest::newRow("lone surrogate escape")
        << QByteArray(R"("\ud800")") << K::String << AnyCodable(QString(QChar(0xFFFD)));
    QTest::newRow("raw UTF-8") << QByteArray("\"Zoë 😀\"") << K::String << AnyCodable(QString::fromUtf8("Zoë 😀"));
    // The expected object has two members, not three: the second "a" overwrites the first.
    QTest::newRow("repeated key: last wins")
        << QByteArray(R"({"a":1,"b":0,"a":2})") << K::Object << AnyCodable(Object{{"a", 2}, {"b", 0}});
    // The three bytes before the bracket are the UTF-8 byte order mark; they are skipped and leave
    // no trace in the value.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[1]") << K::Array << AnyCodable(Array{1});
}

void TestAnyCodable::readsEachKind()
{
    QFETCH(QByteArray, json);
    QFETCH(AnyCodable::Kind, kind);
    QFETCH(AnyCodable, expected);

    const AnyCodable value = AnyCodable::decode(json);
    // Compared before the value, so that a number read as the wrong kind is reported as just that.
    QCOMPARE(value.kind(), kind);
    QCOMPARE(value, expected);
}

void TestAnyCodable::refusesWhatIsNotJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<JsonCodingError::Reason>("reason");

    using R = JsonCodingError::Reason;
    QTest::newRow("empty") << QByteArray() << R::Malformed;
    QTest::newRow("truncated") << QByteArray("[1,") << R::Malformed;
    QTest::newRow("trailing comma") << QByteArray("[1,]") << R::Malformed;
    QTest::newRow("trailing garbage") << QByteArray("[1] x") << R::Malformed;
    QTest::newRow("two values") << QByteArray("1 2") << R::Malformed;
    QTest::newRow("leading zero") << QByteArray("01") << R::Malformed;
    QTest::newRow("NaN literal") << QByteArray("NaN") << R::Malformed;
    QTest::newRow("Infinity literal") << QByteArray("[Infinity]") << R::Malformed;
    // The text follows the JSON grammar, but the largest double is about 1.8e308. It is refused
    // rather than read as infinity, which encode could not write again.
    QTest::newRow("number beyond double") << QByteArray("1e400") << R::Malformed;
    QTest::newRow("invalid UTF-8 byte") << QByteArray("\"\xFF\"") << R::Malformed;
    // C0 AF would be a two-byte spelling of the slash, which fits in one byte (2F). UTF-8 allows
    // only the shortest form.
    QTest::newRow("overlong UTF-8") << QByteArray("\"\xC0\xAF\"") << R::Malformed;
    // E2 announces three bytes, but the closing quote comes after two.
    QTest::newRow("truncated UTF-8") << QByteArray("\"\xE2\x82\"") << R::Malformed;
    // These bytes would spell U+D800, which UTF-8 forbids. The same code point written as an
    // escape is accepted in readsEachKind and becomes the replacement character, so raw bytes and
    // escapes follow different rules.
    QTest::newRow("encoded surrogate") << QByteArray("\"\xED\xA0\x80\"") << R::Malformed;
    QTest::newRow("raw control character") << QByteArray("\"a\nb\"") << R::Malformed;
    // The length is given because QByteArray would otherwise stop at the NUL and hold just `[1]`,
    // which is valid. The row below needs its 5 for the same reason.
    QTest::newRow("NUL after the value") << QByteArray("[1]\0", 4) << R::Malformed;
    QTest::newRow("NUL inside a text") << QByteArray("\"a\0b\"", 5) << R::Malformed;
    // No bracket is ever closed, yet the answer is TooDeep and not Malformed: the depth limit must
    // act while the brackets are being opened, before the end of the text is seen.
    QTest::newRow("100000 brackets") << QByteArray(100000, '[') << R::TooDeep;
    // The same through objects, which share the nesting limit with arrays. The text is 500000
    // bytes long and still within the default size limit, or the reason would be another.
    QTest::newRow("100000 objects") << QByteArray(R"({"a":)").repeated(100000) << R::TooDeep;
}

void TestAnyCodable::refusesWhatIsNotJson()
{
    QFETCH(QByteArray, json);
    QFETCH(JsonCodingError::Reason, reason);

    QCOMPARE(decodeFailure(json), reason);
}

void TestAnyCodable::boundsNestingAndSize()
{
    using R = JsonCodingError::Reason;
    // Values nest 128 levels deep, no more: written out, so that a bound changed by mistake fails.
    QCOMPARE(AnyCodable::decode(nestedArrays(128)), nestedValue(128));
    // One level more than the accepted text above, so the two lines together pin the limit from
    // both sides.
    QCOMPARE(decodeFailure(nestedArrays(129)), R::TooDeep);

    AnyCodable::DecodeLimits small;
    // The container counts as a value too: `[1,2,3]` is one array and three numbers, exactly 4,
    // while `[1,2,3,4]` makes 5.
    small.maxValues = 4;
    QCOMPARE(AnyCodable::decode("[1,2,3]", small), AnyCodable(Array{1, 2, 3}));
    QCOMPARE(decodeFailure("[1,2,3,4]", small), R::TooManyValues);
    // Empty arrays count like any other value: four inside one make 5.
    QCOMPARE(decodeFailure("[[],[],[],[]]", small), R::TooManyValues);

    // `[1,2,3]` is 7 bytes and just fits. maxValues is still 4, which this text also just meets,
    // so the blank added below can break only the byte limit.
    small.maxBytes = 7;
    QCOMPARE(AnyCodable::decode("[1,2,3]", small).size(), 3);
    QCOMPARE(decodeFailure("[1,2,3] ", small), R::TooLarge);

    // What the reader accepts, the writer can write again: 128 levels, no more.
    QCOMPARE(nestedValue(128).encode(), nestedArrays(128));
    try {
        // Reaching the next line means that nothing was thrown, so QFAIL has to follow the call
        // directly.
        nestedValue(129).encode();
        QFAIL("an over-deep value was written");
    } catch (const JsonCodingError &error) {
        QCOMPARE(error.reason(), R::TooDeep);
    }
}

void TestAnyCodable::writes_data()
{
    QTest::addColumn<AnyCodable>("value");
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("true") << AnyCodable(true) << QByteArray("true");
    QTest::newRow("integer 0 is not false") << AnyCodable(0) << QByteArray("0");
    QTest::newRow("INT64_MIN") << AnyCodable(std::numeric_limits<qint64>::min()) << QByteArray("-9223372036854775808");
    QTest::newRow("2^53+1") << AnyCodable(kTwoPow53PlusOne) << QByteArray("9007199254740993");
    // Without the point the text would be read back as an Integer, and the kind would be lost on a
    // round trip.
    QTest::newRow("whole double keeps its point") << AnyCodable(1.0) << QByteArray("1.0");
    QTest::newRow("negative zero") << AnyCodable(-0.0) << QByteArray("-0.0");
    QTest::newRow("fraction") << AnyCodable(1500.5) << QByteArray("1500.5");
    // The fewest digits that read back as the same double are written, not the longer decimal
    // expansion that 0.1 has in binary.
    QTest::newRow("shortest form") << AnyCodable(0.1) << QByteArray("0.1");
    QTest::newRow("large double") << AnyCodable(1e300) << QByteArray("1e+300");
    // 0.25 is a power of two, so float and double hold the same number. A value such as 0.1f would
    // show extra digits once widened.
    QTest::newRow("float widened exactly") << AnyCodable(0.25f) << QByteArray("0.25");
    QTest::newRow("32-bit integer") << AnyCodable(qint32(-5)) << QByteArray("-5");
    // The value does not fit qint64, so the constructor takes it as a double. That rounds
    // 18446744073709551615 up to 2^64, hence the last digits 616 and the point.
    QTest::newRow("unsigned above the signed range")
        << AnyCodable(std::numeric_limits<quint64>::max()) << QByteArray("18446744073709551616.0");
    QTest::newRow("null") << AnyCodable() << QByteArray("null");
    QTest::newRow("solidus escaped") << AnyCodable("https://a.b/c") << QByteArray(R"("https:\/\/a.b\/c")");
    // The text is `say "hi" \o/`: both quotes gain a backslash, the backslash is doubled and the
    // slash is escaped.
    QTest::newRow("quotes and backslash") << AnyCodable(R"(say "hi" \o/)") << QByteArray(R"("say \"hi\" \\o\/")");
    QTest::newRow("control characters") << AnyCodable(QString::fromUtf8("a\n\t\x01\x1f\x7f"))
                                        << QByteArray("\"a\\n\\t\\u0001\\u001f\x7f\"");
    QTest::newRow("non-ASCII raw") << AnyCodable(QString::fromUtf8("é😀")) << QByteArray("\"é😀\"");
    // The half pair alone is replaced: EF BF BD is U+FFFD in UTF-8, and the x after it stays.
    QTest::newRow("lone surrogate replaced")
        << AnyCodable(QString(QChar(0xD800)) + u'x') << QByteArray("\"\xEF\xBF\xBDx\"");
    // Members are written sorted by key, not in the order given: the capital R comes before the
    // small p. The keys keep their spelling, with no change of case or underscores.
    QTest::newRow("nested map, keys verbatim")
        << AnyCodable(Object{{"pomo_started_at", "2024-05-01T10:00:00Z"},
                             {"Response", Object{{"ids", Array{1, "2", nullptr}}}}})
        << QByteArray(R"({"Response":{"ids":[1,"2",null]},"pomo_started_at":"2024-05-01T10:00:00Z"})");
    QTest::newRow("empty containers") << AnyCodable(Array{Object{}, Array{}}) << QByteArray("[{},[]]");
}

void TestAnyCodable::writes()
{
    QFETCH(AnyCodable, value);
    QFETCH(QByteArray, json);

    // Compares bytes, not values, so spacing, escapes, number form and key order are all fixed by
    // the table.
    QCOMPARE(value.encode(), json);
    // The platform reader agrees with what was written.
    QCOMPARE(AnyCodable::fromJson(nlohmann::json::parse(json.toStdString())), AnyCodable::decode(json));
}

void TestAnyCodable::refusesNonFiniteNumbers_data()
{
    QTest::addColumn<AnyCodable>("value");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("NaN") << AnyCodable(nan);
    QTest::newRow("infinity") << AnyCodable(inf);
    QTest::newRow("minus infinity") << AnyCodable(-inf);
    // Infinity stays infinite when a float is widened, so the float constructor offers no way
    // round the check.
    QTest::newRow("float infinity") << AnyCodable(std::numeric_limits<float>::infinity());
    // The NaN sits inside an object in an array in an object, so the writer has to check numbers
    // at every depth and not just the outermost value.
    QTest::newRow("deep inside") << AnyCodable(Object{{"a", Array{1, Object{{"b", nan}}}}});
}

void TestAnyCodable::refusesNonFiniteNumbers()
{
    QFETCH(AnyCodable, value);

    try {
        value.encode();
        QFAIL("a non-finite number was written");
    } catch (const JsonCodingError &error) {
        QCOMPARE(error.reason(), JsonCodingError::Reason::NonFiniteNumber);
        QCOMPARE(error.domain(), QStringLiteral("JsonCodingError"));
    }
    // The conversion to nlohmann::json refuses the number as well, so it cannot slip out by that
    // route.
    QVERIFY_THROWS_EXCEPTION(JsonCodingError, value.toJson());
    // Diagnostics still show it.
    QVERIFY(value.debugText().contains(QStringLiteral("nan")) || value.debugText().contains(QStringLiteral("inf")));
}

void TestAnyCodable::roundTrips_data()
{
    QTest::addColumn<AnyCodable>("value");

    QTest::newRow("INT64_MAX") << AnyCodable(std::numeric_limits<qint64>::max());
    QTest::newRow("INT64_MIN") << AnyCodable(std::numeric_limits<qint64>::min());
    QTest::newRow("2^53+1") << AnyCodable(kTwoPow53PlusOne);
    // Whole doubles are the risky ones: written as plain 4, this would come back as an Integer.
    QTest::newRow("whole double") << AnyCodable(4.0);
    QTest::newRow("1e16 double") << AnyCodable(1e16);
    QTest::newRow("smallest subnormal") << AnyCodable(std::numeric_limits<double>::denorm_min());
    QTest::newRow("largest double") << AnyCodable(std::numeric_limits<double>::max());
    // The sum is 0.30000000000000004, which needs 17 significant digits; fewer would read back as
    // a neighbouring double.
    QTest::newRow("awkward fraction") << AnyCodable(0.1 + 0.2);
    QTest::newRow("text with everything") << AnyCodable(QString::fromUtf8("\"\\/\b\f\n\r\t\x01 é 😀 \u2028"));
    // Must come back as an empty String, not as Null; the comparison of kinds in roundTrips covers
    // this.
    QTest::newRow("empty text") << AnyCodable(QString());
    // Puts 42 and "42" side by side, which must stay number and text, and uses an empty key, which
    // is a legal member name in JSON.
    QTest::newRow("payload") << AnyCodable(Object{{"user_id", 42},
                                                  {"id_text", "42"},
                                                  {"duration_seconds", 1500.5},
                                                  {"away", true},
                                                  {"pomo", nullptr},
                                                  {"", Array{Array{}, Object{{"x", -0.0}}}}});
}

void TestAnyCodable::roundTrips()
{
    QFETCH(AnyCodable, value);

    const AnyCodable back = AnyCodable::decode(value.encode());
    QCOMPARE(back, value);
    QCOMPARE(back.kind(), value.kind());
    // The second way round goes through nlohmann::json with no text in between, so it can fail
    // while encode and decode are right.
    QCOMPARE(AnyCodable::fromJson(value.toJson()), value);
}

void TestAnyCodable::kindsStayDistinct()
{
    // Equality compares kinds before numbers count: 1 and 1.0 are different values, unlike in C++.
    // The table tests rely on this when they compare whole values.
    QVERIFY(AnyCodable(1) != AnyCodable(1.0));
    QVERIFY(AnyCodable(true) != AnyCodable(1));
    QVERIFY(AnyCodable(false) != AnyCodable(0));
    QVERIFY(AnyCodable("12") != AnyCodable(12));
    QVERIFY(AnyCodable() != AnyCodable(Object{}));
    QVERIFY(AnyCodable(Array{}) != AnyCodable(Object{}));

    const AnyCodable integer(12);
    QCOMPARE(integer.toInt64(), std::optional<qint64>(12));
    QCOMPARE(integer.toDouble(), std::nullopt);
    QCOMPARE(integer.toNumber(), std::optional<double>(12.0));
    QCOMPARE(integer.toBool(), std::nullopt);
    QCOMPARE(integer.toString(), std::nullopt);

    const AnyCodable text("12");
    QCOMPARE(text.toInt64(), std::nullopt);
    // Text is not parsed as a number, even when it consists of digits.
    QCOMPARE(text.toNumber(), std::nullopt);
    QCOMPARE(text.toString(), std::optional<QString>(QStringLiteral("12")));

    QCOMPARE(AnyCodable(true).toInt64(), std::nullopt);
    QCOMPARE(AnyCodable(1.5).toInt64(), std::nullopt);
    QVERIFY(!AnyCodable(1).asArray());
    QVERIFY(!AnyCodable(Array{}).asObject());
    // An empty array is still an array: asArray gives something to dereference here, whereas the
    // wrong kind above gives nothing.
    QVERIFY(AnyCodable(Array{}).asArray()->empty());
}

void TestAnyCodable::tellsNullFromMissing()
{
    const AnyCodable payload = AnyCodable::decode(R"({"pomo":null,"response":{"reason":"not_found"},"list":[1]})");

    QVERIFY(payload.contains(QStringLiteral("pomo")));
    QVERIFY(payload[QStringLiteral("pomo")].isNull());
    QVERIFY(!payload.contains(QStringLiteral("missing")));
    // The index operator gives null both for a member that is null and for one that is absent, so
    // only contains and find can tell the two cases apart.
    QVERIFY(!payload.find(QStringLiteral("missing")));
    QVERIFY(payload[QStringLiteral("missing")].isNull());

    QCOMPARE(payload[QStringLiteral("response")][QStringLiteral("reason")].toString(),
             std::optional<QString>(QStringLiteral("not_found")));
    // Lookups through the wrong kind give null rather than failing.
    QVERIFY(payload[QStringLiteral("list")][QStringLiteral("x")].isNull());
    // The list has one element, so 0 is the only valid index. Both 1 and -1 give null instead of
    // reading out of bounds.
    QCOMPARE(payload[QStringLiteral("list")].at(0), AnyCodable(1));
    QVERIFY(payload[QStringLiteral("list")].at(1).isNull());
    QVERIFY(payload[QStringLiteral("list")].at(-1).isNull());
    QVERIFY(payload.at(0).isNull());
    // For an object, size counts its members: pomo, response and list.
    QCOMPARE(payload.size(), 3);
}

void TestAnyCodable::convertsToAndFromNlohmann()
{
    // nlohmann keeps the large number as an unsigned integer, a type AnyCodable has no kind for.
    // It therefore becomes a Double, as it does when decode reads the same digits.
    const nlohmann::json json = nlohmann::json::parse(R"({"big":18446744073709551615,"n":-3,"d":2.0,"b":false})");
    const AnyCodable value = AnyCodable::fromJson(json);
    QCOMPARE(value[QStringLiteral("big")].kind(), AnyCodable::Kind::Double);
    QCOMPARE(value[QStringLiteral("n")], AnyCodable(-3));
    QCOMPARE(value[QStringLiteral("d")], AnyCodable(2.0));
    QCOMPARE(value[QStringLiteral("b")], AnyCodable(false));

    const nlohmann::json back = AnyCodable(Object{{"i", 1}, {"d", 1.0}, {"s", "x"}}).toJson();
    // 1 and 1.0 must reach nlohmann as different number types, or the kind would be lost on the
    // way back.
    QVERIFY(back["i"].is_number_integer());
    QVERIFY(back["d"].is_number_float());
    QVERIFY(back["s"].is_string());
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included after
// it because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestAnyCodable)
#include "tst_AnyCodable.moc"
