#include "CrashReporting/CrashReportScrubber.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

namespace {

// The rewrites as regular expressions, applied one after another: the reference the
// hand-written scanners must agree with on every input.
QString referenceScrub(const QString &text)
{
    using RE = QRegularExpression;
    const auto options = RE::UseUnicodePropertiesOption;
    static const RE quoted(QStringLiteral(R"re((?s)"(?:[^"\\]|\\.)*")re"), options);
    static const RE machineReason(QStringLiteral(R"(^[a-z][a-z0-9]*(?:_[a-z0-9]+)+$)"));
    static const RE curly(QStringLiteral("\u201C[^\u201D]*\u201D"), options);
    static const RE url(QStringLiteral(R"((?<scheme>[A-Za-z][A-Za-z0-9+.\-]*)://)"
                                       R"((?:[^\s?\x23@/"]*@)?)"
                                       R"((?<host>[^\s?\x23:@/"'<>,)}\]]*))"
                                       R"((?:\[masked\]|[^\s"'<>,)}\]])*)"),
                        options);
    static const RE email(QStringLiteral(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})"), options);
    static const RE home(QStringLiteral(R"(/(Users|home)/[^/\s"']+)"), options);
    static const RE root(QStringLiteral(R"(/root(?![A-Za-z0-9._\-]))"), options);
    static const RE bearer(QStringLiteral(R"(\b[Bb]earer\s+\S+)"), options);
    static const RE keyValue(QStringLiteral(R"((?:\b|(?<=_))(?<key>access_token|refresh_token|device_code|user_code)"
                                            R"(|token|code|password|secret)(?<sep>\s*[:=]\s*)[^\s&,;}"')\[\]]+)"),
                             options);
    static const RE longToken(
        QStringLiteral(R"(\b(?=[A-Za-z0-9_\-]*[0-9])(?=[A-Za-z0-9_\-]*[A-Za-z])[A-Za-z0-9_\-]{24,})"), options);
    static const RE longNumber(QStringLiteral(R"(\d{7,})"), options);

    QString out;
    qsizetype copied = 0;
    for (auto it = quoted.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        out += text.mid(copied, match.capturedStart() - copied);
        const QString content = match.captured().mid(1, match.capturedLength() - 2);
        out += machineReason.match(content).hasMatch() ? match.captured() : QStringLiteral("\"[text]\"");
        copied = match.capturedEnd();
    }
    out += text.mid(copied);
    out.replace(curly, QStringLiteral("\u201C[text]\u201D"));
    out.replace(url, QStringLiteral("\\1://\\2"));
    out.replace(email, QStringLiteral("[email]"));
    out.replace(home, QStringLiteral("/\\1/[user]"));
    out.replace(root, QStringLiteral("/[user]"));
    out.replace(bearer, QStringLiteral("Bearer [masked]"));
    out.replace(keyValue, QStringLiteral("\\1\\2[masked]"));
    out.replace(longToken, QStringLiteral("[masked]"));
    out.replace(longNumber, QStringLiteral("[number]"));
    return out;
}

} // namespace

class TestCrashReportScrubber : public QObject {
    Q_OBJECT

private slots:
    void scrub_data();
    void scrub();
    void machineReason_data();
    void machineReason();
    void agreesWithRegularExpressionsOnRandomText();
    void hugeHostileLinesStayLinearAndLeakNothing_data();
    void hugeHostileLinesStayLinearAndLeakNothing();
    void breadcrumbLosesDataAndKeepsScrubbedMessage();
    void eventLosesPersonalFieldsAndKeepsTheRest();
};

void TestCrashReportScrubber::scrub_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // Quoted text
    QTest::newRow("server reason stays") << R"(Join failed: "not_joinable")"
                                         << R"(Join failed: "not_joinable")";
    QTest::newRow("objective of several words") << R"(Saved "Write the quarterly report" now)"
                                                << R"(Saved "[text]" now)";
    QTest::newRow("single word without underscore") << R"(Label "draft")"
                                                    << R"(Label "[text]")";
    QTest::newRow("empty quotes") << R"(Empty "")"
                                  << R"(Empty "[text]")";
    QTest::newRow("upper-case reason is not a reason") << R"(Got "Not_Found")"
                                                       << R"(Got "[text]")";
    QTest::newRow("escaped quotes stay inside") << R"(Saved "say \"hi\" to Ann" ok)"
                                                << R"(Saved "[text]" ok)";
    QTest::newRow("escaped quote outside opens nothing") << R"(a \"b" c)"
                                                         << R"(a \"[text]" c)";
    QTest::newRow("unpaired quote") << R"(one " two)"
                                    << R"(one " two)";
    QTest::newRow("quote spans lines") << "x \"line one\nline two\" y"
                                       << R"(x "[text]" y)";
    QTest::newRow("json keys and values") << R"({"email":"ann@example.com","reason":"rate_limited"})"
                                          << R"({"[text]":"[text]","[text]":"rate_limited"})";
    QTest::newRow("curly quotes") << "Renamed \u201CSecret plan\u201D"
                                  << "Renamed \u201C[text]\u201D";
    QTest::newRow("curly with reason") << "\u201Cnot_found\u201D"
                                       << "\u201C[text]\u201D";
    QTest::newRow("unicode inside quotes") << "Objective \"\u5199\u5831\u544A \U0001F680\" saved"
                                           << R"(Objective "[text]" saved)";

    // URLs
    QTest::newRow("url with everything") << "GET https://ann:pw@api.example.com:8443/v1/users/42?token=abc#frag failed"
                                         << "GET https://api.example.com failed";
    QTest::newRow("url in straight quotes") << R"(Open "https://example.com/a")"
                                            << R"(Open "[text]")";
    QTest::newRow("logger-masked token in url") << "https://x.com/cb?token=[masked]&a=b done"
                                                << "https://x.com done";
    QTest::newRow("websocket url") << "wss://ws.example.com/socket/websocket?vsn=2.0.0&token=eyJabc"
                                   << "wss://ws.example.com";
    QTest::newRow("scheme with plus and user info") << "git+ssh://deploy:t0k3n@github.com:22/org/repo.git"
                                                    << "git+ssh://github.com";
    QTest::newRow("scheme starts at first letter") << "9+http://h/x"
                                                   << "9+http://h";
    QTest::newRow("url ends at bracket") << "(see https://h.example/p?q=1)"
                                         << "(see https://h.example)";
    QTest::newRow("user info is a token") << "https://eyJhbGciOiJIUzI1NiJ9.e30.sig@h.example/x"
                                          << "https://h.example";
    QTest::newRow("no scheme") << "://nothing"
                               << "://nothing";

    // E-mail addresses
    QTest::newRow("email") << "Invite to ann.smith+tag@mail.example.co.uk failed"
                           << "Invite to [email] failed";
    QTest::newRow("email in angle brackets") << "<ann@example.com>"
                                             << "<[email]>";
    QTest::newRow("mailto") << "mailto:ann@example.com"
                            << "mailto:[email]";
    QTest::newRow("email then dot") << "write ann@example.com."
                                    << "write [email].";
    QTest::newRow("password in host form") << "admin:hunter2@db.internal.example"
                                           << "admin:[email]";
    QTest::newRow("second at sign") << "a@b@c.example"
                                    << "a@[email]";
    QTest::newRow("no top-level domain") << "ann@localhost"
                                         << "ann@localhost";

    // Home folders
    QTest::newRow("macOS home") << "/Users/ann/Library/Logs/app.log"
                                << "/Users/[user]/Library/Logs/app.log";
    QTest::newRow("linux home") << "open /home/ann.smith/.config/x failed"
                                << "open /home/[user]/.config/x failed";
    QTest::newRow("home inside another folder") << "/var/home/bob/x"
                                                << "/var/home/[user]/x";
    QTest::newRow("superuser home") << "/root/.cache/w and /root"
                                    << "/[user]/.cache/w and /[user]";
    QTest::newRow("root-like folder") << "/rootfs/x /srv/roots"
                                      << "/rootfs/x /srv/roots";
    QTest::newRow("home without a name") << "/home/ and /Users/"
                                         << "/home/ and /Users/";

    // Bearer tokens and key-and-value secrets
    QTest::newRow("bearer header") << "Authorization: Bearer abc.def-ghi"
                                   << "Authorization: Bearer [masked]";
    QTest::newRow("lower-case bearer") << "authorization: bearer xyz"
                                       << "authorization: Bearer [masked]";
    QTest::newRow("bearer inside a word") << "unbearer x"
                                          << "unbearer x";
    QTest::newRow("password with equals") << "password=hunter2&x=1"
                                          << "password=[masked]&x=1";
    QTest::newRow("device code with colon and spaces") << "device_code : ABCD-1234"
                                                       << "device_code : [masked]";
    QTest::newRow("status code") << "status code=404"
                                 << "status code=[masked]";
    QTest::newRow("error summary untouched") << "HttpTransportError code 7"
                                             << "HttpTransportError code 7";
    QTest::newRow("capitalised name") << "Password=abc"
                                      << "Password=abc";
    QTest::newRow("compound secret name") << "client_secret=s3 db_password: pw"
                                          << "client_secret=[masked] db_password: [masked]";
    QTest::newRow("value already masked") << "token: [masked]"
                                          << "token: [masked]";
    QTest::newRow("access token in json-ish") << "access_token:abc,refresh_token=def}"
                                              << "access_token:[masked],refresh_token=[masked]}";
    QTest::newRow("unicode value") << "password=\u041F\u0430\u0440\u043E\u043B\u044C1"
                                   << "password=[masked]";

    // Long tokens and numbers
    QTest::newRow("uuid") << "pomo 123e4567-e89b-12d3-a456-426614174000 gone"
                          << "pomo [masked] gone";
    QTest::newRow("letters only stay") << "abcdefghijklmnopqrstuvwxyzabc"
                                       << "abcdefghijklmnopqrstuvwxyzabc";
    QTest::newRow("twelve digits") << "Order 123456789012 failed"
                                   << "Order [number] failed";
    QTest::newRow("six digits stay") << "id 123456"
                                     << "id 123456";
    QTest::newRow("digits inside a word") << "user4412345678"
                                          << "user[number]";
    QTest::newRow("other decimal digits")
        << "\u0663\u0664\u0665\u0666\u0667\u0668\u0669 \uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17"
        << "[number] [number]";
    QTest::newRow("long token with a dash") << "x-1234567890abcdefghijklmnop"
                                            << "[masked]";

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("already scrubbed stays")
        << R"("[text]" https://h [email] /Users/[user] Bearer [masked] token=[masked] [number])"
        << R"("[text]" https://h [email] /Users/[user] Bearer [masked] token=[masked] [number])";
}

void TestCrashReportScrubber::scrub()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    const QString once = CrashReportScrubber::scrub(input);
    QCOMPARE(once, expected);
    QCOMPARE(once, referenceScrub(input));
    // Error texts are scrubbed twice on their way out.
    QCOMPARE(CrashReportScrubber::scrub(once), once);
}

void TestCrashReportScrubber::machineReason_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("reason");
    QTest::newRow("two words") << "rate_limited" << true;
    QTest::newRow("three words") << "invalid_task_label" << true;
    QTest::newRow("digits") << "v2_not_found" << true;
    QTest::newRow("one word") << "draft" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("leading digit") << "2_fast" << false;
    QTest::newRow("leading underscore") << "_private" << false;
    QTest::newRow("trailing underscore") << "not_" << false;
    QTest::newRow("double underscore") << "a__b" << false;
    QTest::newRow("capital") << "Not_found" << false;
    QTest::newRow("space") << "not found_x" << false;
}

void TestCrashReportScrubber::machineReason()
{
    QFETCH(QString, content);
    QFETCH(bool, reason);
    QCOMPARE(CrashReportScrubber::isMachineReason(content), reason);
}

// Texts made of fragments that sit on the edges of every rewrite, in random order and
// random numbers: the scanners must give what the regular expressions give.
void TestCrashReportScrubber::agreesWithRegularExpressionsOnRandomText()
{
    const QStringList fragments{
        "\"",         "\\",         "\\\"",      "\u201C",      "\u201D",     "://",
        "http",       "ws+s",       "9",         "@",           ":",          "/",
        "?",          "#",          ".",         "-",           "_",          " ",
        "\n",         "\t",         ",",         ")",           "]",          "[masked]",
        "[",          "'",          "<",         "}",           ";",          "&",
        "=",          "ann",        "Ann",       "example",     "com",        "co",
        "x",          "a1",         "Users",     "home",        "root",       "/Users/",
        "/home/",     "/root",      "Bearer",    "bearer",      "token",      "access_token",
        "code",       "password",   "secret",    "device_code", "user_code",  "refresh_token",
        "1234",       "567",        "\u00E9",    "\u0663",      "\U0001F680", "\U0001D400",
        "abcdefghij", "0123456789", "not_found", "%",           "+",
    };
    QRandomGenerator random(20261214);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        const int count = int(random.bounded(1, 24));
        for (int i = 0; i < count; ++i)
            text += fragments.at(int(random.bounded(qsizetype(fragments.size()))));
        const QString actual = CrashReportScrubber::scrub(text);
        const QString expected = referenceScrub(text);
        if (actual != expected)
            QFAIL(qPrintable(QStringLiteral("input %1\n   got %2\nwanted %3").arg(text, actual, expected)));
    }
}

void TestCrashReportScrubber::hugeHostileLinesStayLinearAndLeakNothing_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("secrets");
    constexpr int kSize = 1024 * 1024;
    // Whole pieces only, so that no secret is cut in two at the end.
    const auto repeated = [](const QString &piece) { return piece.repeated(kSize / piece.size() + 1); };

    QTest::newRow("unclosed escaped quotes") << "\"" + repeated("\\\"x") << QStringList();
    QTest::newRow("opening curly quotes") << repeated("\u201Cx") << QStringList();
    QTest::newRow("schemes without hosts") << repeated("a://") << QStringList();
    QTest::newRow("at signs without domains") << repeated("ann@x") << QStringList();
    QTest::newRow("dots without top-level domain") << "a@" + repeated("b.") << QStringList();
    QTest::newRow("bearer without value") << repeated("Bearer ") << QStringList();
    QTest::newRow("names without values") << repeated("token= ") << QStringList();
    QTest::newRow("dash-separated letters") << repeated("a-") + "1" << QStringList();
    QTest::newRow("one huge token") << repeated("aB3_") << QStringList{"aB3_aB3_aB3_"};
    QTest::newRow("digits") << repeated("9") << QStringList{"9999999"};
    QTest::newRow("secrets everywhere") << repeated(
        "https://u:pw1@h.example/x?token=t0ken \"Ann's plan\" ann@example.com /home/ann/x "
        "Bearer b3arer password=hunter2 5551234567 ")
                                        << QStringList{"pw1",       "t0ken",  "Ann's plan", "ann@",
                                                       "/home/ann", "b3arer", "hunter2",    "5551234567"};
}

void TestCrashReportScrubber::hugeHostileLinesStayLinearAndLeakNothing()
{
    QFETCH(QString, line);
    QFETCH(QStringList, secrets);
    const QString scrubbed = CrashReportScrubber::scrub(line);
    QVERIFY(!scrubbed.isEmpty());
    for (const QString &secret : secrets)
        QVERIFY2(!scrubbed.contains(secret), qPrintable(secret));
}

void TestCrashReportScrubber::breadcrumbLosesDataAndKeepsScrubbedMessage()
{
    ReportBreadcrumb breadcrumb;
    breadcrumb.category = QStringLiteral("websocket");
    breadcrumb.message = QStringLiteral("Join of \"Ann's room\" failed for ann@example.com");
    breadcrumb.data = QJsonObject{{QStringLiteral("url"), QStringLiteral("https://h/x?token=abc")}};
    const ReportBreadcrumb scrubbed = CrashReportScrubber::scrub(breadcrumb);
    QCOMPARE(scrubbed.message, QStringLiteral("Join of \"[text]\" failed for [email]"));
    QVERIFY(scrubbed.data.isEmpty());
    QCOMPARE(scrubbed.category, breadcrumb.category);
    QCOMPARE(scrubbed.level, breadcrumb.level);

    breadcrumb.message.reset();
    QCOMPARE(CrashReportScrubber::scrub(breadcrumb).message, std::nullopt);
}

void TestCrashReportScrubber::eventLosesPersonalFieldsAndKeepsTheRest()
{
    const ReportEvent::StackTrace trace{{
        {QStringLiteral("main"), QStringLiteral("/home/ann/bin/wendelbrook"), QStringLiteral("/Users/ann/src/main.cpp"),
         QStringLiteral("0x1")},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    }};
    const ReportEvent::StackTrace masked{{
        {QStringLiteral("main"), QStringLiteral("/home/[user]/bin/wendelbrook"),
         QStringLiteral("/Users/[user]/src/main.cpp"), QStringLiteral("0x1")},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    }};

    ReportEvent event;
    event.eventId = QStringLiteral("0123");
    event.level = QStringLiteral("fatal");
    event.message = ReportEvent::Message{QStringLiteral("Sign-in for ann@example.com failed"),
                                         QStringLiteral("Sign-in for %s failed"),
                                         {QStringLiteral("ann@example.com")}};
    event.exceptions = {{QStringLiteral("SIGSEGV"), QStringLiteral("at /root/x with password=pw"), trace,
                         QStringLiteral("signal"), 11, false}};
    event.threads = {{7, QStringLiteral("main"), true, true, true, trace}};
    event.stackTrace = trace;
    event.debugImages = {{QStringLiteral("elf"), QStringLiteral("/home/ann/lib/libx.so"), QStringLiteral("0x7f"),
                          0x2000, QStringLiteral("8f2a61c0d4e5")}};
    ReportBreadcrumb breadcrumb;
    breadcrumb.message = QStringLiteral("code=42");
    breadcrumb.data = QJsonObject{{QStringLiteral("k"), 1}};
    event.breadcrumbs = std::vector<ReportBreadcrumb>{breadcrumb, breadcrumb};
    event.tags = {{QStringLiteral("component"), QStringLiteral("app")}};
    event.release = QStringLiteral("1.0.0+1");
    event.environment = QStringLiteral("beta");
    event.user = QJsonObject{{QStringLiteral("email"), QStringLiteral("ann@example.com")}};
    event.serverName = QStringLiteral("anns-laptop");
    event.request = QJsonObject{{QStringLiteral("url"), QStringLiteral("https://h")}};
    event.extra = QJsonObject{{QStringLiteral("k"), QStringLiteral("v")}};
    event.contexts = QJsonObject{
        {QStringLiteral("device"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Ann's laptop")},
                     {QStringLiteral("model"), QStringLiteral("X1")}}},
        {QStringLiteral("os"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Linux")}}},
    };

    ReportEvent expected = event;
    expected.message = ReportEvent::Message{QStringLiteral("Sign-in for [email] failed"), std::nullopt, {}};
    expected.exceptions[0].value = QStringLiteral("at /[user]/x with password=[masked]");
    expected.exceptions[0].stackTrace = masked;
    expected.threads[0].stackTrace = masked;
    expected.stackTrace = masked;
    expected.debugImages[0].codeFile = QStringLiteral("/home/[user]/lib/libx.so");
    breadcrumb.message = QStringLiteral("code=[masked]");
    breadcrumb.data = QJsonObject();
    expected.breadcrumbs = std::vector<ReportBreadcrumb>{breadcrumb, breadcrumb};
    expected.user.reset();
    expected.serverName.reset();
    expected.request.reset();
    expected.extra.reset();
    expected.contexts = QJsonObject{
        {QStringLiteral("device"), QJsonObject{{QStringLiteral("model"), QStringLiteral("X1")}}},
        {QStringLiteral("os"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Linux")}}},
    };

    const ReportEvent scrubbed = CrashReportScrubber::scrub(event);
    QCOMPARE(scrubbed.message, expected.message);
    QCOMPARE(scrubbed.exceptions, expected.exceptions);
    QCOMPARE(scrubbed.threads, expected.threads);
    QCOMPARE(scrubbed.debugImages, expected.debugImages);
    QCOMPARE(scrubbed.contexts, expected.contexts);
    QVERIFY(scrubbed == expected);

    // A context without a device stays as it is.
    event.contexts =
        QJsonObject{{QStringLiteral("os"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Linux")}}}};
    QCOMPARE(CrashReportScrubber::scrub(event).contexts, event.contexts);
}

QTEST_GUILESS_MAIN(TestCrashReportScrubber)
#include "tst_CrashReportScrubber.moc"
