/*
 * Builds messages from literal, public and private segments and checks the two texts made from
 * them: the full one, and the redacted one in which private values become a marker. A second group
 * of tests checks maskTokens, a plain text filter that knows nothing of segments and hides what
 * follows "token=". The last group joins the two in the order they depend on: a message is
 * rendered first and the finished text is masked afterwards. Most cases are table rows, with a
 * _data method filling the columns that the method of the same name fetches once per row.
 */
#include "Logging/LogMessage.h"

#include <QTest>
#include <QUrl>

// Test tables store their cells through Qt's metatype system, and this lets a LogMessage be a
// column there and be fetched again by QFETCH.
Q_DECLARE_METATYPE(LogMessage)

class TestLogMessage : public QObject {
    Q_OBJECT

private slots:
    void plainStringIsOneLiteral();
    void rendering_data();
    void rendering();
    void concatenationKeepsSegmentsInOrder();
    void maskTokens_data();
    void maskTokens();
    void maskingAppliesToRenderedText_data();
    void maskingAppliesToRenderedText();
};

void TestLogMessage::plainStringIsOneLiteral()
{
    // A single string takes the non-list constructor and must still become a segment of kind
    // Literal, so plain text is shown in the redacted form too.
    const LogMessage message("Menubar initialised");
    QCOMPARE(message.segments().size(), std::size_t(1));
    QCOMPARE(message.segments().front().kind, LogMessage::Segment::Kind::Literal);
    QCOMPARE(message.full(), QStringLiteral("Menubar initialised"));
    QCOMPARE(message.redacted(), QStringLiteral("Menubar initialised"));
}

void TestLogMessage::rendering_data()
{
    QTest::addColumn<LogMessage>("message");
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("redacted");

    // The trailing empty literal must add nothing: the redacted text ends right after the marker.
    QTest::newRow("private value then empty literal")
        << LogMessage{"Move failed: ", priv(QStringLiteral("/home/ann/Wendelbrook")), ""}
        << "Move failed: /home/ann/Wendelbrook"
        << "Move failed: <private>";
    QTest::newRow("public name, private description")
        << LogMessage{"Registration failed for ", pub("Inter.ttf"), ": ", priv("file is damaged")}
        << "Registration failed for Inter.ttf: file is damaged"
        << "Registration failed for Inter.ttf: <private>";
    // The marker stands for the segment, not for its content. An empty private value still gives
    // <private>, so a reader of the redacted log cannot tell that it was empty.
    QTest::newRow("empty private value still marked") << LogMessage{"Name: [", priv(QString()), "]"} << "Name: []"
                                                      << "Name: [<private>]";
    QTest::newRow("empty public value renders as nothing") << LogMessage{"Name: [", pub(QString()), "]"} << "Name: []"
                                                           << "Name: []";
    // Redaction goes by the kind of the segment. Text that happens to read <private> is ordinary
    // text in a literal or a public value and passes unchanged.
    QTest::newRow("literals are never inspected")
        << LogMessage{"<private> stays ", pub("<private>")} << "<private> stays <private>"
        << "<private> stays <private>";
    // Numbers, booleans, URLs and std::string are turned into text as the message is built: 2.5
    // stays "2.5" and true becomes "true". The private value at the end shows up in the full text
    // alone.
    QTest::newRow("values converted to text when built")
        << LogMessage{pub(42),
                      " ",
                      pub(qint64(-7)),
                      " ",
                      pub(2.5),
                      " ",
                      pub(true),
                      " ",
                      pub(QUrl(QStringLiteral("https://wendelbrook.com/a?b=1"))),
                      " ",
                      priv(std::string("ann"))}
        << "42 -7 2.5 true https://wendelbrook.com/a?b=1 ann"
        << "42 -7 2.5 true https://wendelbrook.com/a?b=1 <private>";
    QTest::newRow("empty message") << LogMessage() << ""
                                   << "";
}

void TestLogMessage::rendering()
{
    QFETCH(LogMessage, message);
    QFETCH(QString, full);
    QFETCH(QString, redacted);

    // The auto makes this a copy, not a reference, so the last comparison can show that rendering
    // both ways left the segments as they were. That matters because one message may be rendered
    // several times.
    const auto before = message.segments();
    QCOMPARE(message.full(), full);
    QCOMPARE(message.redacted(), redacted);
    QCOMPARE(message.segments(), before);
}

void TestLogMessage::concatenationKeepsSegmentsInOrder()
{
    const LogMessage head{"Sign-in failed for ", priv("ann@example.com")};
    const LogMessage tail{": ", pub(QStringLiteral("oauth code 3"))};

    const LogMessage joined = head + tail;

    QCOMPARE(joined.segments().size(), std::size_t(4));
    // Segments 0 and 1 must equal those of head and segments 2 and 3 those of tail. The iterator
    // pairs build temporary vectors because a slice cannot be compared with a vector directly.
    QCOMPARE(std::vector(joined.segments().begin(), joined.segments().begin() + 2), head.segments());
    QCOMPARE(std::vector(joined.segments().begin() + 2, joined.segments().end()), tail.segments());
    QCOMPARE(joined.full(), QStringLiteral("Sign-in failed for ann@example.com: oauth code 3"));
    QCOMPARE(joined.redacted(), QStringLiteral("Sign-in failed for <private>: oauth code 3"));
    // Operands are values: building the sum leaves them as they were.
    QCOMPARE(head.segments().size(), std::size_t(2));
    // An empty message is neutral in a sum: it adds no empty segment in front, which the equality
    // would notice.
    QCOMPARE((LogMessage() + head), head);
}

// The rows fix where a masked run begins and ends. It starts right after a lower-case "token=" and
// goes on to an ampersand, comma, closing brace, straight double quote, whitespace or the end of
// the text. The character that stops it is kept.
void TestLogMessage::maskTokens_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("query value before further parameter") << "GET /auth/callback?token=abc123&state=xyz"
                                                          << "GET /auth/callback?token=[masked]&state=xyz";
    QTest::newRow("access and refresh token, comma and brace kept")
        << "{access_token=eyJhbGci.x.y, refresh_token=r-9f8e}"
        << "{access_token=[masked], refresh_token=[masked]}";
    QTest::newRow("every occurrence") << "a token=1 b token=2 c token=3"
                                      << "a token=[masked] b token=[masked] c token=[masked]";
    // The trigger is found inside longer words, which is also why access_token= and refresh_token=
    // need no rules of their own.
    QTest::newRow("no word boundary needed") << "mytoken=abc"
                                             << "mytoken=[masked]";
    QTest::newRow("stops at straight double quote") << R"({"q":"token=abc"})"
                                                    << R"({"q":"token=[masked]"})";
    QTest::newRow("run ends at end of text") << "url?token=abc"
                                             << "url?token=[masked]";
    QTest::newRow("long run dropped whole")
        << QStringLiteral("token=") + QString(500, u'x') + QStringLiteral(" end") << "token=[masked] end";
    // The run here is "a=b:c;d", and the space ends it. If one of these signs stopped the run, the
    // rest of the value would stay readable.
    QTest::newRow("equals, colon and semicolon are part of the run") << "token=a=b:c;d e"
                                                                     << "token=[masked] e";
    // The first trigger takes "token=abc" as its run, up to the ampersand. The second trigger lies
    // inside that run, so one mark comes out, not two.
    QTest::newRow("trigger inside the run") << "token=token=abc&x"
                                            << "token=[masked]&x";
    // The emoji takes two UTF-16 units, and neither half may end the run or be left behind in the
    // result.
    QTest::newRow("characters outside the basic plane")
        << QStringLiteral("token=a\U0001F600b tail") << "token=[masked] tail";

    // Whitespace of every kind stops the run.
    const struct {
        const char *name;
        // One unit is enough, as the characters listed below all lie in the basic plane.
        char16_t space;
    } spaces[] = {
        {"tab", u'\t'},
        {"line feed", u'\n'},
        {"carriage return", u'\r'},
        {"vertical tab", u'\v'},
        {"form feed", u'\f'},
        {"next line U+0085", u'\u0085'},
        {"no-break space U+00A0", u'\u00A0'},
        {"em space U+2003", u'\u2003'},
        {"narrow no-break space U+202F", u'\u202F'},
        {"line separator U+2028", u'\u2028'},
        {"paragraph separator U+2029", u'\u2029'},
        {"ideographic space U+3000", u'\u3000'},
    };
    // Makes one row per character. The same character is put into input and expected text, so the
    // row fails if masking swallows or replaces the separator.
    for (const auto &s : spaces) {
        const QString sp(QChar(s.space));
        QTest::newRow(qPrintable(QStringLiteral("stops at %1").arg(QLatin1String(s.name))))
            << QStringLiteral("token=abc") + sp + QStringLiteral("next")
            << QStringLiteral("token=[masked]") + sp + QStringLiteral("next");
    }

    // Left unchanged.
    QTest::newRow("empty text") << ""
                                << "";
    // A run needs at least one character. With nothing after the trigger, or a stopping character
    // directly behind it, no mark is inserted.
    QTest::newRow("trigger ends the text") << "callback?token="
                                           << "callback?token=";
    QTest::newRow("trigger followed by ampersand") << "a?token=&b=1"
                                                   << "a?token=&b=1";
    QTest::newRow("trigger followed by space") << "token= abc"
                                               << "token= abc";
    QTest::newRow("trigger followed by comma") << "token=,x"
                                               << "token=,x";
    QTest::newRow("trigger followed by brace") << "{token=}"
                                               << "{token=}";
    // The match is case-sensitive, so both spellings keep their values.
    QTest::newRow("capitalised Token=") << "Token=abc&TOKEN=def"
                                        << "Token=abc&TOKEN=def";
    QTest::newRow("colon form, JSON") << R"({"token":"abc"})"
                                      << R"({"token":"abc"})";
    QTest::newRow("colon form, header") << "token: abc"
                                        << "token: abc";
    // U+200B is a format character and not whitespace in Unicode, so the run goes on through it:
    // "a", the zero-width space and "b" all disappear.
    QTest::newRow("zero-width space is not whitespace") << QStringLiteral("token=a\u200Bb c") << "token=[masked] c";
    // "[masked]" holds none of the stopping characters, so a second pass takes it as a run and
    // replaces it with itself.
    QTest::newRow("already masked") << "token=[masked]&token=[masked]"
                                    << "token=[masked]&token=[masked]";
}

void TestLogMessage::maskTokens()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);

    const QString once = LogMessage::maskTokens(input);
    QCOMPARE(once, expected);
    // Masking twice must equal masking once for each row, since a text may pass through the filter
    // again on its way to the log.
    QCOMPARE(LogMessage::maskTokens(once), once);
}

void TestLogMessage::maskingAppliesToRenderedText_data()
{
    QTest::addColumn<LogMessage>("message");
    QTest::addColumn<QString>("maskedFull");
    QTest::addColumn<QString>("maskedRedacted");

    const QString callback = QStringLiteral("wendelbrook://auth?code=1&token=s3cret");
    // Full text still needs masking, because it shows the private URL. In the redacted text the
    // whole URL has gone already and no trigger is left to find.
    QTest::newRow("private value") << LogMessage{"Opened ", priv(callback)}
                                   << "Opened wendelbrook://auth?code=1&token=[masked]"
                                   << "Opened <private>";
    QTest::newRow("public value") << LogMessage{"Opened ", pub(callback)}
                                  << "Opened wendelbrook://auth?code=1&token=[masked]"
                                  << "Opened wendelbrook://auth?code=1&token=[masked]";
    QTest::newRow("literal") << LogMessage("Opened ?token=s3cret") << "Opened ?token=[masked]"
                             << "Opened ?token=[masked]";
    // Two segments that only together spell the trigger are masked too.
    QTest::newRow("trigger across segments")
        << LogMessage{"refresh_tok", pub("en=s3cret"), " done"} << "refresh_token=[masked] done"
        << "refresh_token=[masked] done";
}

void TestLogMessage::maskingAppliesToRenderedText()
{
    QFETCH(LogMessage, message);
    QFETCH(QString, maskedFull);
    QFETCH(QString, maskedRedacted);

    // Masking works on the rendered text and not on single segments; otherwise "refresh_tok"
    // followed by "en=s3cret" would not be recognised.
    QCOMPARE(LogMessage::maskTokens(message.full()), maskedFull);
    QCOMPARE(LogMessage::maskTokens(message.redacted()), maskedRedacted);
}

QTEST_GUILESS_MAIN(TestLogMessage)
#include "tst_LogMessage.moc"
