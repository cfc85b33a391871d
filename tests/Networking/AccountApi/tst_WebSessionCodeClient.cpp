// The web-session code client against a loopback service: the code request on the wire,
// every answer of its status table, redirects never followed, and the redeem form post
// with its landing-path rule and form encoding.

#include "Config/AppConfig.h"
#include "Networking/Transport/HttpTransportError.h"
#include "Networking/AccountApi/WebSessionCodeClient.h"
#include "Networking/AccountApi/WebSessionCodeError.h"
#include "support/HttpTestServer.h"
#include "support/TaskProbe.h"
#include "support/WaitUntil.h"

#include <QTest>

using namespace std::chrono_literals;
using Response = HttpTestServer::Response;
using Kind = WebSessionCodeError::Kind;

// Lets std::optional<QString> be a QTest data column: addColumn and QFETCH in the landingPath pair
// carry values through QVariant, which needs the type known to Qt's meta-type system. The macro
// has to stay at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString kCodesPath = QStringLiteral("/api/mac/web-session-codes");

// "ok <code>", "malformed", "rateLimited", "unauthorised", "unexpected <status>",
// "transport" or "other".
QString outcomeOf(const TaskProbe<QString> &probe)
{
    // Checked first because neither a value nor an error can be expected before the task ends. A
    // wait that timed out in mint() therefore surfaces as a readable mismatch in the calling
    // QCOMPARE.
    if (!probe.isDone())
        return QStringLiteral("still running");
    if (probe.succeeded())
        return QStringLiteral("ok ") + *probe.value();
    // Only the client's own verdicts on an answer are looked up here. A kind without a case would
    // drop out of the switch and end as "other", so a new kind needs its own case to be told
    // apart.
    if (const auto error = probe.errorAs<WebSessionCodeError>()) {
        switch (error->kind()) {
        case Kind::MalformedResponse:
            return QStringLiteral("malformed");
        case Kind::RateLimited:
            return QStringLiteral("rateLimited");
        case Kind::Unauthorised:
            return QStringLiteral("unauthorised");
        case Kind::UnexpectedStatus:
            // The dereference relies on every UnexpectedStatus error carrying its status.
            return QStringLiteral("unexpected %1").arg(*error->status());
        }
    }
    // Transport failures are expected under their own type, not wrapped in a WebSessionCodeError,
    // so they need this separate lookup.
    if (probe.errorAs<HttpTransportError>())
        return QStringLiteral("transport");
    return QStringLiteral("other");
}

// Starts the request and waits up to ten seconds for it to finish, then hands the probe back
// whether or not it did; outcomeOf() tells the cases apart. Callers may pass a temporary client,
// since it lives until the end of the full expression, which covers the wait.
TaskProbe<QString> mint(const WebSessionCodeClient &client, const QString &token)
{
    auto probe = TaskProbe<QString>::start(client.mint(token));
    waitUntil([&] { return probe.isDone(); }, 10s);
    return probe;
}

} // namespace

// QTest runs each private slot as a test and feeds it the rows of the slot with the same name plus
// "_data". Each networked test builds its own server, so request counts start from zero and the
// tests do not depend on their order.
class tst_WebSessionCodeClient : public QObject {
    Q_OBJECT

private slots:
    void codeRequestCarriesTheTokenAndNoBody()
    {
        HttpTestServer server;
        server.setResponse("POST", kCodesPath, Response::json(201, QByteArray(R"({"code":"c-1"})")));
        const WebSessionCodeClient client(server.url());

        // The token holds a space, "+", "/" and "=" to show that it reaches the Authorization
        // header byte for byte, with no percent-encoding.
        QCOMPARE(outcomeOf(mint(client, QStringLiteral("tok en+/="))), QStringLiteral("ok c-1"));

        // QCOMPARE returns from the test on a mismatch, so lastRequest() is dereferenced only when
        // a request did arrive.
        QCOMPARE(server.requestCount(), 1);
        const HttpTestServer::Request request = *server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, kCodesPath);
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok en+/="));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("x-app-build"), AppConfig::buildNumber().toUtf8());
        QVERIFY(!request.header("Content-Type"));
        QVERIFY(request.body.isEmpty());
        // An empty POST may either omit the length or state zero, and both are accepted.
        const auto length = request.header("Content-Length");
        QVERIFY(!length || *length == "0");
    }

    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");

        // The code comes back untrimmed: "ok " followed by " a+b " gives two spaces after "ok" and
        // one at the end.
        QTest::newRow("201 with a code") << 201 << QByteArray(R"({"code":" a+b "})") << "ok  a+b ";
        // Only 201 counts as success, even when another status brings a well-formed code.
        QTest::newRow("200 with a code is not success") << 200 << QByteArray(R"({"code":"c"})") << "unexpected 200";
        QTest::newRow("204") << 204 << QByteArray() << "unexpected 204";
        QTest::newRow("201 empty code") << 201 << QByteArray(R"({"code":""})") << "malformed";
        QTest::newRow("201 numeric code") << 201 << QByteArray(R"({"code":42})") << "malformed";
        QTest::newRow("201 no code") << 201 << QByteArray(R"({"other":"c"})") << "malformed";
        QTest::newRow("201 array") << 201 << QByteArray(R"([{"code":"c"}])") << "malformed";
        QTest::newRow("201 not JSON") << 201 << QByteArray("code=c") << "malformed";
        // A valid code in the body shows that the status alone decides this answer and the 429
        // below.
        QTest::newRow("401 whatever the body") << 401 << QByteArray(R"({"code":"c"})") << "unauthorised";
        QTest::newRow("429 whatever the body") << 429 << QByteArray(R"({"code":"c"})") << "rateLimited";
        QTest::newRow("500") << 500 << QByteArray("oops") << "unexpected 500";
    }

    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        HttpTestServer server;
        server.setResponse("POST", kCodesPath, Response::reply(status, body));

        QCOMPARE(outcomeOf(mint(WebSessionCodeClient(server.url()), QStringLiteral("t"))), outcome);
    }

    void aRedirectIsAnErrorAndTheTokenStaysHome()
    {
        HttpTestServer server;
        HttpTestServer elsewhere;
        // The second server would answer any path with a usable code, so a followed redirect would
        // show up twice: as "ok stolen" and as a request counted there. Status 307 keeps the
        // method, so a following client would repeat the POST.
        elsewhere.setFallbackResponse(Response::json(201, QByteArray(R"({"code":"stolen"})")));
        server.setResponse("POST", kCodesPath, Response::redirect(307, elsewhere.url(kCodesPath).toString()));

        QCOMPARE(outcomeOf(mint(WebSessionCodeClient(server.url()), QStringLiteral("secret"))),
                 QStringLiteral("unexpected 307"));
        QCOMPARE(elsewhere.requestCount(), 0);
    }

    void aTransportFailureComesThroughUnchanged()
    {
        HttpTestServer server;
        server.setResponse("POST", kCodesPath, Response::close());
        QCOMPARE(outcomeOf(mint(WebSessionCodeClient(server.url()), QStringLiteral("t"))), QStringLiteral("transport"));
        // Asked once: a second request could make the service mint a second code.
        QCOMPARE(server.requestCount(kCodesPath), 1);
    }

    void redeemRequestIsTheFormPost()
    {
        // No server is needed, because redeemRequest() only builds the request and the test
        // inspects it without sending it.
        const WebSessionCodeClient client(QUrl(QStringLiteral("https://service.example")));
        const HttpRequest request = client.redeemRequest(QStringLiteral("a+b=c&d e"), QStringLiteral("/dashboard"));

        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.url, QUrl(QStringLiteral("https://service.example/mac/web-session")));
        QCOMPARE(request.url.path(), QStringLiteral("/mac/web-session"));
        // Each delimiter inside the code must be escaped: a bare "&" would end the field early and
        // a bare "+" would be decoded as a space. So "a+b=c&d e" becomes "a%2Bb%3Dc%26d%20e", with
        // the space as %20.
        QCOMPARE(request.body, QByteArray("code=a%2Bb%3Dc%26d%20e&return_to=%2Fdashboard"));
        QCOMPARE(request.headers.value("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(request.headers.value("x-wendelbrook-shell"), QByteArray("1"));
        // The one-time code is the post's only credential.
        QCOMPARE(request.headers.fields.size(), 2);
    }

    void landingPath_data()
    {
        QTest::addColumn<std::optional<QString>>("returnTo");
        QTest::addColumn<QByteArray>("field");

        QTest::newRow("absent") << std::optional<QString>() << QByteArray("return_to=%2Fdashboard");
        QTest::newRow("plain path") << std::optional<QString>("/settings") << QByteArray("return_to=%2Fsettings");
        // The path and its query travel as one field value, so "?" becomes %3F, "=" becomes %3D
        // and the space %20.
        QTest::newRow("query kept, encoded")
            << std::optional<QString>("/history?d=1 2") << QByteArray("return_to=%2Fhistory%3Fd%3D1%202");
        QTest::newRow("no leading slash")
            << std::optional<QString>("dashboard") << QByteArray("return_to=%2Fdashboard");
        // A present but empty string is a different input from an absent one, yet falls back to
        // the same default.
        QTest::newRow("empty") << std::optional<QString>("") << QByteArray("return_to=%2Fdashboard");
        // Browsers resolve a leading "//" as the start of a host name, so such a value would leave
        // the service's own site; the default replaces it.
        QTest::newRow("two slashes") << std::optional<QString>("//evil.example/x")
                                     << QByteArray("return_to=%2Fdashboard");
        // Browsers treat a backslash in a web address like a slash, so one at any position makes
        // the value fall back, and "/\" counts like "//".
        QTest::newRow("backslash anywhere") << std::optional<QString>("/a\\b") << QByteArray("return_to=%2Fdashboard");
        QTest::newRow("slash backslash") << std::optional<QString>("/\\evil.example")
                                         << QByteArray("return_to=%2Fdashboard");
        QTest::newRow("absolute URL") << std::optional<QString>("https://evil.example/")
                                      << QByteArray("return_to=%2Fdashboard");
    }

    void landingPath()
    {
        QFETCH(std::optional<QString>, returnTo);
        QFETCH(QByteArray, field);
        const WebSessionCodeClient client(QUrl(QStringLiteral("https://service.example")));
        const QByteArray body = *client.redeemRequest(QStringLiteral("c~-._9Z"), returnTo).body;
        // Code first, left as it is where the form allows; exactly two fields.
        QCOMPARE(body, QByteArray("code=c~-._9Z&") + field);
    }

    void formEncodingLeavesOnlyTheUnreservedCharacters()
    {
        // Escaping works on UTF-8 bytes with upper-case hex digits, so "é" yields two escapes,
        // %C3%A9. Characters such as "!", "'", "(", ")" and "*", which some URL encoders leave
        // alone, are escaped too.
        QCOMPARE(WebSessionCodeClient::formEncoded(QStringLiteral("é /?#[]@!$'()*,;:")),
                 QByteArray("%C3%A9%20%2F%3F%23%5B%5D%40%21%24%27%28%29%2A%2C%3B%3A"));
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display. The .moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_WebSessionCodeClient)
#include "tst_WebSessionCodeClient.moc"
