/*
 * Takes an update feed through its stages: the signed envelope, the list of items in its payload,
 * the choice of one item for a channel, and before all that the ordering of versions and the check
 * of the key that lets the updater start. Payloads are put together as JSON by payloadOf, and each
 * test that needs keys or signatures makes its own signer, so the tests share no state. The
 * table-driven tests pair a _data slot, which fills the rows, with the slot of the same name,
 * which Qt Test runs once per row.
 */
#include "Preferences/UpdateChannel.h"
#include "Updates/UpdateError.h"
#include "Updates/UpdateFeed.h"
#include "Updates/UpdateVersion.h"
#include "Updates/UpdaterStartPolicy.h"

#include "support/UpdateFeedSigner.h"

#include <QJsonDocument>
#include <QTest>

namespace {

const QString kUrl = QStringLiteral("https://downloads.example/Wendelbrook.AppImage");

// Wraps the items in an object under "items", the shape that parseItems reads. The result is the
// bare payload: tests of parsing hand it over as it is, tests of the envelope sign it first.
QByteArray payloadOf(const QJsonArray &items)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("items"), items}}).toJson(QJsonDocument::Compact);
}

// Turns the outcome of verifiedPayload into a value that can be compared: the error's code when it
// throws UpdateError, nullopt when the envelope verifies. An exception of another type is not
// caught here and fails the test that called.
std::optional<UpdateError::Code> envelopeFailure(const QByteArray &envelope, const QByteArray &key)
{
    try {
        UpdateFeed::verifiedPayload(envelope, key);
        return std::nullopt;
    } catch (const UpdateError &error) {
        return error.updateCode();
    }
}

} // namespace

class TestUpdateFeed : public QObject {
    Q_OBJECT
private slots:
    void versionsCompareNumerically_data()
    {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        // Compared as text, "1.10.0" would come before "1.9.0", because '1' sorts before '9';
        // compared as numbers, 10 is above 9.
        QTest::newRow("minor past nine") << "1.9.0"
                                         << "1.10.0";
        QTest::newRow("patch") << "2.0"
                               << "2.0.1";
        // The first part decides, however large the later ones are and although the higher version
        // has fewer parts.
        QTest::newRow("major") << "1.99.99"
                               << "2";
        QTest::newRow("four parts") << "1.2.3.4"
                                    << "1.2.3.5";
    }
    void versionsCompareNumerically()
    {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        // The optionals are dereferenced unchecked, so both texts of a row must be ones that
        // parse. Testing both operators keeps them consistent with each other.
        QVERIFY(*UpdateVersion::parse(lower) < *UpdateVersion::parse(higher));
        QVERIFY(*UpdateVersion::parse(higher) > *UpdateVersion::parse(lower));
        // A missing part counts as zero. This does not depend on the row and simply runs again
        // with each.
        QVERIFY(*UpdateVersion::parse(QStringLiteral("1.2")) == *UpdateVersion::parse(QStringLiteral("1.2.0")));
    }

    void versionsThatDoNotParse_data()
    {
        QTest::addColumn<QString>("text");
        // Each text breaks the format in its own way: an empty part, a letter in front, a suffix,
        // a fifth part where four still parse, a leading blank, a sign, or a part that is too long
        // although its value is zero. The empty text needs a row name of its own.
        for (const char *text : {"", "1.", ".1", "1..2", "v1.2", "1.2-beta", "1.2.3.4.5", " 1.2", "1.0000000000", "+1"})
            QTest::newRow(text[0] ? text : "empty") << QString::fromLatin1(text);
    }
    void versionsThatDoNotParse()
    {
        QFETCH(QString, text);
        QVERIFY(!UpdateVersion::parse(text));
    }

    // Holds three envelopes against one public key. The one signed by its own signer gives back
    // the payload byte for byte; one signed by another signer is refused, and so is one whose
    // genuine signature belongs to a different payload.
    void envelopeVerifiesOnlyWithItsKey()
    {
        const UpdateFeedSigner signer;
        const UpdateFeedSigner stranger;
        const QByteArray payload = payloadOf({signer.item("2.0", {}, kUrl, "bytes")});
        QCOMPARE(UpdateFeed::verifiedPayload(signer.envelope(payload), signer.publicKey()), payload);

        QCOMPARE(envelopeFailure(stranger.envelope(payload), signer.publicKey()), UpdateError::Code::BadFeedSignature);

        // The signature of one payload on another.
        QJsonObject swapped = QJsonDocument::fromJson(signer.envelope(payload)).object();
        // Only the payload changes, from 2.0 to 9.0, while the signature field stays as it was
        // signed. The envelope is still well formed, so the refusal has to come from checking the
        // signature and not from reading the JSON.
        QByteArray tampered = payload;
        tampered.replace("2.0", "9.0");
        swapped.insert(QStringLiteral("payload"), QString::fromLatin1(tampered.toBase64()));
        QCOMPARE(envelopeFailure(QJsonDocument(swapped).toJson(), signer.publicKey()),
                 UpdateError::Code::BadFeedSignature);
    }

    void malformedEnvelopesAreRefused_data()
    {
        const UpdateFeedSigner signer;
        const QByteArray payload = payloadOf({});
        const QString payloadText = QString::fromLatin1(payload.toBase64());
        // A genuine signature over this very payload, so that the rows using it can fail only
        // through what they alter: the payload's encoding or the key.
        const QString signature = QString::fromLatin1(signer.signDetached(payload).toBase64());
        auto doc = [](const QJsonObject &object) { return QJsonDocument(object).toJson(); };

        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<QByteArray>("key");
        // The code travels as an int, which needs no metatype declaration, and is turned back into
        // the enum in the test.
        QTest::addColumn<int>("code");
        const int malformed = int(UpdateError::Code::MalformedFeed);
        const int badSignature = int(UpdateError::Code::BadFeedSignature);
        QTest::newRow("not json") << QByteArray("<rss/>") << signer.publicKey() << malformed;
        QTest::newRow("array") << QByteArray("[]") << signer.publicKey() << malformed;
        QTest::newRow("unsigned payload") << doc({{"payload", payloadText}}) << signer.publicKey() << malformed;
        QTest::newRow("signature a number")
            << doc({{"payload", payloadText}, {"signature", 5}}) << signer.publicKey() << malformed;
        QTest::newRow("payload not base64")
            << doc({{"payload", "%%%"}, {"signature", signature}}) << signer.publicKey() << malformed;
        // The text is valid base64 but far too short, so the envelope's form is in order and the
        // refusal counts as a bad signature. A signature that is absent or not text makes the
        // envelope malformed instead.
        QTest::newRow("short signature") << doc({{"payload", payloadText}, {"signature", "AAAA"}}) << signer.publicKey()
                                         << badSignature;
        QTest::newRow("no key") << doc({{"payload", payloadText}, {"signature", signature}}) << QByteArray()
                                << badSignature;
    }
    void malformedEnvelopesAreRefused()
    {
        QFETCH(QByteArray, envelope);
        QFETCH(QByteArray, key);
        QFETCH(int, code);
        QCOMPARE(envelopeFailure(envelope, key), UpdateError::Code(code));
    }

    // A payload must be an object whose "items" is a list. These three have no such entry, an
    // object in its place, and a list at the top level; each must throw, so that a broken feed is
    // not taken for one without updates.
    void payloadWithoutItemsIsRefused()
    {
        for (const QByteArray &payload : {QByteArray("{}"), QByteArray("{\"items\":{}}"), QByteArray("[1]")})
            QVERIFY_THROWS_EXCEPTION(UpdateError, UpdateFeed::parseItems(payload));
    }

    void malformedItemsAreSkipped_data()
    {
        const UpdateFeedSigner signer;
        const QJsonObject good = signer.item("2.0", "beta", kUrl, "bytes");
        // Copies the good item and changes one field, or removes it when the value is Undefined.
        // As the rest of the item stays valid, a row that fails points at that one field.
        auto with = [&](const char *key, const QJsonValue &value) {
            QJsonObject item = good;
            if (value.isUndefined())
                item.remove(QLatin1String(key));
            else
                item.insert(QLatin1String(key), value);
            return item;
        };
        QTest::addColumn<QJsonObject>("item");
        QTest::newRow("version a number") << with("version", 2);
        QTest::newRow("version does not parse") << with("version", "2.0-rc1");
        QTest::newRow("no version") << with("version", QJsonValue::Undefined);
        QTest::newRow("channel a list") << with("channel", QJsonArray{"beta"});
        QTest::newRow("notes an object") << with("notes", QJsonObject{});
        // 64 * 1024 + 1 is 65537 characters. Notes of that length cost the item its place in the
        // list; they are not cut short.
        QTest::newRow("huge notes") << with("notes", QString(64 * 1024 + 1, QLatin1Char('x')));
        QTest::newRow("no signature") << with("signature", QJsonValue::Undefined);
        QTest::newRow("signature not base64") << with("signature", "not base64!");
        QTest::newRow("url not http") << with("url", "file:///tmp/Wendelbrook.AppImage");
        QTest::newRow("url without host") << with("url", "https:///x");
        QTest::newRow("page javascript") << with("page", "javascript:alert(1)");
        QTest::newRow("size text") << with("size", "12");
        QTest::newRow("size zero") << with("size", 0);
        QTest::newRow("size fraction") << with("size", 1.5);
        // 1 << 30 is 1073741824, so this is one byte more than 1 GiB. A double holds whole numbers
        // of that size exactly, so the extra byte survives the way into JSON.
        QTest::newRow("size too large") << with("size", double(qint64(1) << 30) + 1);
        // The column can carry only objects, so an empty one stands for "not an object" and the
        // test puts the number 42 into the list instead.
        QTest::newRow("not an object") << QJsonObject{};
    }
    void malformedItemsAreSkipped()
    {
        QFETCH(QJsonObject, item);
        const UpdateFeedSigner signer;
        const QJsonObject good = signer.item("1.5", {}, kUrl, "bytes");
        // The bad item comes first, so a parser that gave up at it would lose the good one behind
        // it.
        const QJsonArray items{item.isEmpty() ? QJsonValue(42) : QJsonValue(item), good};
        const std::vector<UpdateItem> parsed = UpdateFeed::parseItems(payloadOf(items));
        QCOMPARE(parsed.size(), std::size_t(1));
        QCOMPARE(parsed.front().version, QStringLiteral("1.5"));
        // The signer was given the content "bytes", which is five bytes long.
        QCOMPARE(parsed.front().size, qint64(5));
        QCOMPARE(parsed.front().downloadURL, QUrl(kUrl));
    }

    void channelsDecideTheOffer_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stable sees only the default channel") << int(UpdateChannel::Stable) << "1.0"
                                                              << "1.1";
        QTest::newRow("beta sees beta") << int(UpdateChannel::Beta) << "1.0"
                                        << "1.3";
        QTest::newRow("alpha sees alpha and beta") << int(UpdateChannel::Alpha) << "1.0"
                                                   << "1.4";
        QTest::newRow("nothing newer") << int(UpdateChannel::Stable) << "1.1"
                                       << "";
        // Beta sees 1.3, 1.1 and 1.0.5 here, and 1.3.5 is already above all of them, so nothing is
        // offered.
        QTest::newRow("newer default beats older beta") << int(UpdateChannel::Beta) << "1.3.5"
                                                        << "";
    }
    void channelsDecideTheOffer()
    {
        QFETCH(int, channel);
        QFETCH(QString, current);
        QFETCH(QString, expected);
        const UpdateFeedSigner signer;
        // Out of order on purpose; "nightly" is a channel nobody may follow.
        const QJsonArray items{signer.item("1.3", "beta", kUrl, "b"), signer.item("1.1", {}, kUrl, "d"),
                               signer.item("1.4", "alpha", kUrl, "a"), signer.item("9.0", "nightly", kUrl, "n"),
                               signer.item("1.0.5", {}, kUrl, "o")};
        // An item counts when its channel is allowed and its version is above the current one, and
        // the highest of those wins wherever it stands in the list. For alpha at 1.0 that leaves
        // 1.4, 1.3, 1.1 and 1.0.5, so 1.4 is offered and 9.0 stays out.
        const std::optional<UpdateItem> best =
            UpdateFeed::bestItem(UpdateFeed::parseItems(payloadOf(items)), current,
                                 UpdateChannel::allowedChannels(UpdateChannel::Value(channel)));
        // No offer becomes a null string, which compares equal to the empty text in the table.
        QCOMPARE(best ? best->version : QString(), expected);
    }

    void startPolicy_data()
    {
        const UpdateFeedSigner signer;
        QTest::addColumn<QVariant>("entry");
        QTest::addColumn<bool>("starts");
        QTest::newRow("key") << QVariant(signer.publicKeyText()) << true;
        QTest::newRow("key with blanks") << QVariant(QStringLiteral(" \n") + signer.publicKeyText() + "\t") << true;
        QTest::newRow("absent") << QVariant() << false;
        // The entry is a number, the key's length, and must be turned down although QVariant could
        // convert it to text.
        QTest::newRow("not text") << QVariant(signer.publicKey().size()) << false;
        QTest::newRow("blank") << QVariant(QStringLiteral("  \n ")) << false;
        // Taken from the constant, so the row follows a change of the marker. Since blanks around
        // a real key are ignored, the next row makes sure that they do not hide the marker either.
        QTest::newRow("marker") << QVariant(QString::fromLatin1(UpdaterStartPolicy::kPlaceholder)) << false;
        QTest::newRow("marker with blanks")
            << QVariant(QStringLiteral("  ") + QString::fromLatin1(UpdaterStartPolicy::kPlaceholder) + "\n") << false;
        // Being readable as base64 is not enough to count as a key.
        QTest::newRow("not a key") << QVariant(QStringLiteral("c2hvcnQ=")) << false;
    }
    void startPolicy()
    {
        QFETCH(QVariant, entry);
        QFETCH(bool, starts);
        QCOMPARE(UpdaterStartPolicy::shouldStart(entry), starts);
    }
};

QTEST_GUILESS_MAIN(TestUpdateFeed)
#include "tst_UpdateFeed.moc"
