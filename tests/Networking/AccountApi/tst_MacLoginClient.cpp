// The sign-in service client against a loopback service: the wire of its three calls,
// every answer of their status tables, malformed answers, time-outs, redirects, and that
// neither token nor device code reaches a log line.

#include "Config/AppConfig.h"
#include "Networking/Transport/HttpTransportError.h"
#include "Networking/AccountApi/MacLoginClient.h"
#include "Networking/AccountApi/MacLoginError.h"
#include "support/HttpTestServer.h"
#include "support/LogCapture.h"
#include "support/TaskProbe.h"
#include "support/WaitUntil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace std::chrono_literals;
using Response = HttpTestServer::Response;
using Kind = MacLoginError::Kind;
using Poll = MacLoginPollResult;

namespace {

// Answers are registered under the method and the exact path, so these constants also pin the
// addresses that the client has to call.
const QString kCreatePath = QStringLiteral("/api/mac/login-requests");
const QString kPollPath = QStringLiteral("/api/mac/login-requests/poll");
const QString kSessionPath = QStringLiteral("/api/mac/session");

// Starts the task and runs the event loop until it ends. The result of the wait is not looked at,
// so the probe may come back unfinished; callers find out through succeeded(), isDone() or
// outcomeOf(). A temporary client in the argument lives until this call returns, and so through
// the whole request.
template <typename T>
TaskProbe<T> finish(QCoro::Task<T> task)
{
    auto probe = TaskProbe<T>::start(std::move(task));
    waitUntil([&] { return probe.isDone(); });
    return probe;
}

// What a call ended with, as text a table row can name: "ok", "malformed", "rateLimited",
// "unexpected <status>", "transport <code>" or "other".
template <typename T>
QString outcomeOf(const TaskProbe<T> &probe)
{
    // Asked first, so that a call which hangs shows up under a text of its own and is not taken
    // for "other".
    if (!probe.isDone())
        return QStringLiteral("still running");
    if (probe.succeeded())
        return QStringLiteral("ok");
    // The template keyword is needed because the type of the probe depends on T; without it the
    // "<" would be read as a comparison.
    if (const auto error = probe.template errorAs<MacLoginError>()) {
        // There is no default branch, so the compiler can warn when a kind is added that has no
        // text here. Until then such a kind would come out as "other".
        switch (error->kind()) {
        case Kind::MalformedResponse:
            return QStringLiteral("malformed");
        case Kind::RateLimited:
            return QStringLiteral("rateLimited");
        case Kind::UnexpectedStatus:
            // Only this kind is asked for its status and it has to carry one, which becomes for
            // example "unexpected 404".
            return QStringLiteral("unexpected %1").arg(*error->status());
        }
    }
    // The number is the enum's value; the tests build the expected text from the same enum, so
    // renumbering it does no harm.
    if (const auto error = probe.template errorAs<HttpTransportError>())
        return QStringLiteral("transport %1").arg(int(error->transportCode()));
    return QStringLiteral("other");
}

// A complete answer that the client accepts. The creation tests change one key at a time, so a
// different outcome can only come from that key. createAnswers() compares with these very values,
// so both must change together.
QJsonObject createdAnswer()
{
    return {{"device_code", "device-7Q"},
            {"user_code", "WXYZ-2345"},
            {"verification_url", "https://wendelbrook.example/device?code=WXYZ-2345"},
            {"expires_in", 900},
            {"interval", 5}};
}

// The created answer with one key changed; an undefined value removes the key.
QByteArray createdWith(const QString &key, const QJsonValue &value)
{
    QJsonObject answer = createdAnswer();
    answer.insert(key, value);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// The empty second argument leaves the client with its own HTTP transport, so requests really
// travel to the loopback server. Time-outs that are not given keep the client's defaults.
MacLoginClient clientFor(const HttpTestServer &server, MacLoginClient::Timeouts timeouts = {})
{
    return MacLoginClient(server.url(), {}, timeouts);
}

// A transport that records what it is handed and answers as told.
struct RecordingTransport {
    // Shared because transport() gives away a function with its own captures: the client's copy
    // and the test must look at the same list.
    std::shared_ptr<QList<HttpRequest>> requests = std::make_shared<QList<HttpRequest>>();
    // Left alone it carries no HTTP status, which answerThatIsNotHttpIsMalformed() makes use of.
    HttpResponse answer;

    HttpTransport transport() const
    {
        // The answer is copied when transport() is called, so a test has to set it before that.
        // The request is taken by value, which keeps it in the coroutine's own frame.
        return [requests = requests, answer = answer](HttpRequest request) -> QCoro::Task<HttpResponse> {
            requests->append(request);
            co_return answer;
        };
    }
};

} // namespace

// Each test makes its own server or recorder, so answers and request counts do not carry over from
// one to the next. The wire tests look at what was sent, and the tables look at how an answer is
// turned into a result or an error, named by outcomeOf().
class MacLoginClientTest : public QObject {
    Q_OBJECT

private slots:
    // --- The wire

    void createRequestOnTheWire()
    {
        HttpTestServer server;
        server.setResponse("POST", kCreatePath, Response::json(201, createdAnswer()));
        QVERIFY(finish(clientFor(server).createRequest()).succeeded());

        // One call makes exactly one request, with no retry and no probing first.
        QCOMPARE(server.requestCount(), 1);
        const HttpTestServer::Request sent = server.requests().at(0);
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, kCreatePath);
        QCOMPARE(sent.query, QString());
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        QCOMPARE(sent.header("x-app-build"), AppConfig::buildNumber().toUtf8());
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        // There is no token yet while signing in, so neither this call nor the poll may send the
        // header.
        QVERIFY(!sent.header("Authorization"));
        QCOMPARE(sent.jsonBody(), QJsonObject());
    }

    void pollOnTheWire()
    {
        HttpTestServer server;
        // 428 stands for "still pending" and counts as a successful poll, so the call succeeds
        // without a body in the answer.
        server.setResponse("POST", kPollPath, Response::reply(428));
        // The quotation marks need JSON escapes and U+00E9 needs two bytes in UTF-8, so a body put
        // together by joining strings would not read back as the same code.
        QVERIFY(finish(clientFor(server).poll(QStringLiteral("device \"7Q\" \u00e9"))).succeeded());

        const HttpTestServer::Request sent = server.requests().at(0);
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, kPollPath);
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        QCOMPARE(sent.header("x-app-build"), AppConfig::buildNumber().toUtf8());
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!sent.header("Authorization"));
        QCOMPARE(sent.jsonBody(), QJsonObject({{"device_code", QStringLiteral("device \"7Q\" \u00e9")}}));
    }

    void revokeOnTheWire()
    {
        HttpTestServer server;
        server.setResponse("DELETE", kSessionPath, Response::reply(204));
        QVERIFY(finish(clientFor(server).revokeSession(QStringLiteral("tok-abc.123"))).succeeded());

        const HttpTestServer::Request sent = server.requests().at(0);
        QCOMPARE(sent.method, QByteArray("DELETE"));
        QCOMPARE(sent.path, kSessionPath);
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        QCOMPARE(sent.header("x-app-build"), AppConfig::buildNumber().toUtf8());
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok-abc.123"));
        // Counted as well, so that a header sent twice does not go unnoticed behind a matching
        // value.
        QCOMPARE(sent.headerCount("Authorization"), 1);
        // There is no body, so no type may be declared for one.
        QVERIFY(!sent.header("Content-Type"));
        QCOMPARE(sent.body, QByteArray());
    }

    // Order of headers, time-outs and bodies as handed to the transport.
    void requestsAsHandedToTheTransport()
    {
        RecordingTransport recording;
        // 204 is success only for the revocation; the other two calls fail on it. Their results
        // are dropped because only the recorded requests matter here.
        recording.answer.statusCode = 204;
        const MacLoginClient client(QUrl("https://service.test"), recording.transport());
        // The order of these three calls gives the indexes 0, 1 and 2 used below.
        finish(client.createRequest());
        finish(client.poll(QStringLiteral("d")));
        finish(client.revokeSession(QStringLiteral("t")));
        QCOMPARE(recording.requests->size(), 3);

        const QByteArray build = AppConfig::buildNumber().toUtf8();
        const HttpRequest create = recording.requests->at(0);
        QCOMPARE(create.url, QUrl("https://service.test/api/mac/login-requests"));
        // The client was built without time-outs, so these are its defaults: 60 seconds for
        // creating and polling, 5 seconds for revoking.
        QCOMPARE(create.timeout, 60s);
        // Comparing the list of pairs checks order, spelling and duplicates at once. The extra
        // parentheses keep the commas of the type and the braces from splitting the macro's
        // arguments.
        QCOMPARE(create.headers.fields,
                 (QList<QPair<QByteArray, QByteArray>>{
                     {"Accept", "application/json"}, {"x-app-build", build}, {"Content-Type", "application/json"}}));
        QCOMPARE(create.body, QByteArray("{}"));

        const HttpRequest poll = recording.requests->at(1);
        QCOMPARE(poll.url, QUrl("https://service.test/api/mac/login-requests/poll"));
        QCOMPARE(poll.timeout, 60s);
        QCOMPARE(poll.headers, create.headers);

        const HttpRequest revoke = recording.requests->at(2);
        QCOMPARE(revoke.method, QByteArray("DELETE"));
        QCOMPARE(revoke.url, QUrl("https://service.test/api/mac/session"));
        QCOMPARE(revoke.timeout, 5s);
        QCOMPARE(revoke.headers.fields,
                 (QList<QPair<QByteArray, QByteArray>>{
                     {"Accept", "application/json"}, {"x-app-build", build}, {"Authorization", "Bearer t"}}));
        // No body at all, which is different from a body of zero bytes.
        QCOMPARE(revoke.body, std::nullopt);
    }

    void endpointAppendsPathComponents_data()
    {
        QTest::addColumn<QUrl>("base");
        QTest::addColumn<QUrl>("expected");
        QTest::newRow("origin") << QUrl("https://wendelbrook.example")
                                << QUrl("https://wendelbrook.example/api/mac/session");
        // The slash of the base and the one before "api" must become a single slash, not "//api".
        QTest::newRow("trailing slash") << QUrl("https://wendelbrook.example/")
                                        << QUrl("https://wendelbrook.example/api/mac/session");
        QTest::newRow("port") << QUrl("http://127.0.0.1:4000") << QUrl("http://127.0.0.1:4000/api/mac/session");
        QTest::newRow("base path") << QUrl("https://host.example/base")
                                   << QUrl("https://host.example/base/api/mac/session");
    }

    void endpointAppendsPathComponents()
    {
        QFETCH(QUrl, base);
        QFETCH(QUrl, expected);
        QCOMPARE(MacLoginClient::endpoint(base, QStringLiteral("api/mac/session")), expected);
    }

    // --- Creation answers

    void createAnswers_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("outcome");
        // Both numbers are compared only in rows whose outcome is "ok"; in the others 0.0 just
        // fills the column. The literals streamed into the outcome column are stored by QtTest as
        // QString.
        QTest::addColumn<double>("interval");
        QTest::addColumn<double>("expiresIn");

        // Keeps the 201 and changes one key of the accepted answer.
        const auto created = [](const QString &key, const QJsonValue &value) {
            return Response::json(201, createdWith(key, value));
        };
        QTest::newRow("created") << Response::json(201, createdAnswer()) << "ok" << 5.0 << 900.0;
        // An interval below 1 is raised to 1, so 0, 0.5 and -3 all give 1.0. Without that lower
        // limit a caller that waits for the interval between polls would poll without a pause.
        QTest::newRow("interval 0") << created("interval", 0) << "ok" << 1.0 << 900.0;
        QTest::newRow("interval 0.5") << created("interval", 0.5) << "ok" << 1.0 << 900.0;
        QTest::newRow("interval negative") << created("interval", -3) << "ok" << 1.0 << 900.0;
        QTest::newRow("interval 1") << created("interval", 1) << "ok" << 1.0 << 900.0;
        // Above the limit the value is kept with its fraction and not rounded to whole seconds.
        QTest::newRow("interval 2.5") << created("interval", 2.5) << "ok" << 2.5 << 900.0;
        QTest::newRow("fractional lifetime") << created("expires_in", 899.5) << "ok" << 5.0 << 899.5;
        // The lifetime has no such limit: -1 arrives as -1.0, and it is up to the caller to treat
        // it as over.
        QTest::newRow("negative lifetime kept") << created("expires_in", -1) << "ok" << 5.0 << -1.0;
        QTest::newRow("extra keys ignored") << created("extra", QJsonArray{1, 2}) << "ok" << 5.0 << 900.0;

        // An undefined value removes the key, so this makes one row for each of the five required
        // keys.
        for (const QString key : {"device_code", "user_code", "verification_url", "expires_in", "interval"})
            QTest::addRow("no %s", qPrintable(key)) << created(key, QJsonValue::Undefined) << "malformed" << 0.0 << 0.0;
        QTest::newRow("device_code a number") << created("device_code", 7) << "malformed" << 0.0 << 0.0;
        QTest::newRow("user_code null") << created("user_code", QJsonValue::Null) << "malformed" << 0.0 << 0.0;
        // Digits in a string are not converted: the JSON type itself has to be a number.
        QTest::newRow("expires_in digits in a string") << created("expires_in", "900") << "malformed" << 0.0 << 0.0;
        QTest::newRow("interval digits in a string") << created("interval", "5") << "malformed" << 0.0 << 0.0;
        // The same goes for true, which must not be read as the number 1.
        QTest::newRow("interval true") << created("interval", true) << "malformed" << 0.0 << 0.0;
        QTest::newRow("body not JSON") << Response::json(201, QByteArray("{\"device_code\":")) << "malformed" << 0.0
                                       << 0.0;
        // Valid JSON whose outermost value is not an object, so it passes the parser and has to be
        // refused after it.
        QTest::newRow("body a JSON array")
            << Response::json(201, QByteArray("[{\"device_code\":\"d\"}]")) << "malformed" << 0.0 << 0.0;
        QTest::newRow("body empty") << Response::reply(201) << "malformed" << 0.0 << 0.0;

        // The body is one that would be accepted with 201, which shows that the status alone
        // decides.
        QTest::newRow("429") << Response::json(429, createdAnswer()) << "rateLimited" << 0.0 << 0.0;
        QTest::newRow("429 without body") << Response::reply(429) << "rateLimited" << 0.0 << 0.0;
        // Again a body that is fine, so only the status can cause the error. Even 200 and 202 are
        // refused, and 410 and 428, which have a meaning in a poll, have none here.
        for (int status : {200, 202, 204, 400, 401, 404, 410, 428, 500, 503})
            QTest::addRow("%d", status) << Response::json(status, createdAnswer())
                                        << QStringLiteral("unexpected %1").arg(status) << 0.0 << 0.0;
        QTest::newRow("redirect") << Response::redirect(307, QStringLiteral("/elsewhere")) << "unexpected 307" << 0.0
                                  << 0.0;
    }

    void createAnswers()
    {
        QFETCH(Response, response);
        QFETCH(QString, outcome);
        QFETCH(double, interval);
        QFETCH(double, expiresIn);

        HttpTestServer server;
        server.setResponse("POST", kCreatePath, response);
        const auto probe = finish(clientFor(server).createRequest());
        QCOMPARE(outcomeOf(probe), outcome);
        if (outcome == QLatin1String("ok")) {
            // QCOMPARE has already left the function if the outcome was not "ok", so there is a
            // value to read.
            const MacLoginRequest request = *probe.value();
            QCOMPARE(request.deviceCode, QStringLiteral("device-7Q"));
            QCOMPARE(request.userCode, QStringLiteral("WXYZ-2345"));
            QCOMPARE(request.verificationURL, QUrl("https://wendelbrook.example/device?code=WXYZ-2345"));
            QCOMPARE(request.interval, interval);
            QCOMPARE(request.expiresIn, expiresIn);
        }
    }

    // The address goes to the browser: only https pages, or the service's own origin
    // (a local build's service speaks plain http).
    void verificationAddressMustBeSafeToOpen_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https elsewhere") << "https://login.example.org/device" << true;
        // The server's address is known only at run time, so "{origin}" holds its place until the
        // test fills it in.
        QTest::newRow("service's own origin over http") << "{origin}/device?code=1" << true;
        QTest::newRow("http elsewhere") << "http://wendelbrook.example/device" << false;
        // Scheme and host match the loopback service, but an origin includes the port.
        QTest::newRow("service host, other port") << "http://127.0.0.1:1/device" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("app link") << "wendelbrook://open?path=x" << false;
        QTest::newRow("data") << "data:text/html,<h1>hi</h1>" << false;
        // The host is what follows the "@"; the familiar name before it is only a user name. The
        // address is refused although its scheme is https.
        QTest::newRow("user info") << "https://wendelbrook.example@evil.example/device" << false;
        // It is not completed with the service's address: an address without a scheme is refused.
        QTest::newRow("relative") << "/device" << false;
        QTest::newRow("not a URL") << "https://exa mple.com/device" << false;
        QTest::newRow("empty") << "" << false;
    }

    void verificationAddressMustBeSafeToOpen()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        HttpTestServer server;
        // Changes the fetched copy, which the last comparison uses again. Rows without the
        // placeholder stay as they are.
        address.replace(QStringLiteral("{origin}"), server.url().toString());
        server.setResponse("POST", kCreatePath, Response::json(201, createdWith("verification_url", address)));

        const auto probe = finish(clientFor(server).createRequest());
        // A refused address makes the whole answer malformed; the caller does not get a request
        // with the address left out.
        QCOMPARE(outcomeOf(probe), accepted ? QStringLiteral("ok") : QStringLiteral("malformed"));
        if (accepted)
            QCOMPARE(probe.value()->verificationURL, QUrl(address));
    }

    // Calls the static check directly, which allows service addresses that the plain-http loopback
    // server cannot have, such as an https one.
    void openableVerificationURLs_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("openable");
        QTest::newRow("production, https page") << "https://wendelbrook.com"
                                                << "https://wendelbrook.com/device" << true;
        // The host is the same but the scheme is not, so this is another origin, and outside the
        // own origin only https will do.
        QTest::newRow("production, http page of its host") << "https://wendelbrook.com"
                                                           << "http://wendelbrook.com/device" << false;
        QTest::newRow("local, own origin") << "http://127.0.0.1:4000"
                                           << "http://127.0.0.1:4000/device" << true;
        QTest::newRow("local, other port") << "http://127.0.0.1:4000"
                                           << "http://127.0.0.1:4001/device" << false;
        // Port 80 is the default for http, so with and without it the origin is the same.
        // Comparing the ports as written would refuse this page.
        QTest::newRow("local, default port spelled out") << "http://localhost"
                                                         << "http://localhost:80/device" << true;
        // Scheme and empty host agree on both sides, so a bare comparison of origins would let a
        // file address through.
        QTest::newRow("no service (file root)") << "file:///"
                                                << "file:///device" << false;
    }

    void openableVerificationURLs()
    {
        QFETCH(QString, service);
        QFETCH(QString, address);
        QFETCH(bool, openable);
        // Strict parsing leaves a malformed address invalid, where Qt's tolerant mode would try to
        // repair it.
        QCOMPARE(MacLoginClient::isOpenableVerificationURL(QUrl(address, QUrl::StrictMode), QUrl(service)), openable);
    }

    // --- Poll answers

    void pollAnswers_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("outcome");
        // Compared only when the outcome is "ok"; a default result fills the column in the other
        // rows.
        QTest::addColumn<MacLoginPollResult>("result");

        const auto approved = [](QJsonObject answer) { return Response::json(200, answer); };
        QTest::newRow("approved with e-mail")
            << approved({{"token", "tok-1"}, {"email", "ada@example.org"}}) << "ok"
            << Poll::approved(QStringLiteral("tok-1"), QStringLiteral("ada@example.org"));
        // The e-mail address is optional. Missing, null or of the wrong type, it is left out and
        // the approval still counts.
        QTest::newRow("approved without e-mail")
            << approved({{"token", "tok-1"}}) << "ok" << Poll::approved(QStringLiteral("tok-1"));
        QTest::newRow("e-mail null") << approved({{"token", "tok-1"}, {"email", QJsonValue::Null}}) << "ok"
                                     << Poll::approved(QStringLiteral("tok-1"));
        QTest::newRow("e-mail a number") << approved({{"token", "tok-1"}, {"email", 5}}) << "ok"
                                         << Poll::approved(QStringLiteral("tok-1"));
        // The token, in contrast, is required and has to be a JSON string; 12345 is not turned
        // into text.
        QTest::newRow("no token") << approved({{"email", "ada@example.org"}}) << "malformed" << Poll();
        QTest::newRow("token a number") << approved({{"token", 12345}}) << "malformed" << Poll();
        QTest::newRow("token null") << approved({{"token", QJsonValue::Null}}) << "malformed" << Poll();
        // A token that no header can carry is no approval.
        QTest::newRow("token empty") << approved({{"token", ""}}) << "malformed" << Poll();
        // Control characters, from both the ASCII range and the one above it (U+0085). The token
        // later goes into an Authorization header, where a line break would begin another header
        // line.
        const std::pair<const char *, QString> unsendable[] = {
            {"token with CR LF", QStringLiteral("tok-1\r\nX-Injected: 1")},
            {"token ending in LF", QStringLiteral("tok-1\n")},
            {"token with a tab", QStringLiteral("tok\t1")},
            {"token with NUL", QStringLiteral("tok") + QChar(0) + QStringLiteral("1")},
            {"token with ESC", QStringLiteral("tok\x1b[0m")},
            {"token with DEL", QStringLiteral("tok\x7f")},
            {"token with C1 NEL", QStringLiteral("tok\u0085")},
        };
        for (const auto &[name, token] : unsendable)
            QTest::newRow(name) << approved({{"token", token}}) << "malformed" << Poll();
        // Nothing but spacing or invisible characters, or a token with them inside: no header
        // value the service would read as the token it sent.
        const std::pair<const char *, QString> blank[] = {
            {"token a space", QStringLiteral(" ")},
            {"token of spaces", QStringLiteral("   ")},
            {"token a zero-width space", QStringLiteral("\u200b")},
            {"token a line separator", QStringLiteral("\u2028")},
            {"token a paragraph separator", QStringLiteral("\u2029")},
            {"token a no-break space", QStringLiteral("\u00a0")},
            {"token an ideographic space", QStringLiteral("\u3000")},
            {"token a byte-order mark", QStringLiteral("\ufeff")},
            {"token with a space inside", QStringLiteral("tok 1")},
            {"token with a space around", QStringLiteral(" tok-1 ")},
            {"token with a zero-width joiner", QStringLiteral("tok\u200d1")},
            {"token with a soft hyphen", QStringLiteral("tok\u00ad1")},
            {"token with a word joiner", QStringLiteral("tok-1\u2060")},
        };
        for (const auto &[name, token] : blank)
            QTest::newRow(name) << approved({{"token", token}}) << "malformed" << Poll();
        // The counterpart of the two lists above: the check must not shut out everything beyond
        // ASCII. U+1F511 takes two UTF-16 units, so a check that looks at single units and refuses
        // surrogates would fail here.
        QTest::newRow("token of every other printable kind")
            << approved({{"token", "eyJhbGciOi.J9-_~+/=%.x\u00e9\u4e2d\U0001F511"}}) << "ok"
            << Poll::approved(QStringLiteral("eyJhbGciOi.J9-_~+/=%.x\u00e9\u4e2d\U0001F511"));
        QTest::newRow("200 body not JSON") << Response::reply(200, "token=tok-1") << "malformed" << Poll();
        QTest::newRow("200 body a JSON array")
            << Response::json(200, QByteArray("[\"tok-1\"]")) << "malformed" << Poll();

        // For 428, 410 and 429 the status says it all and the body is not needed: HTML, plain text
        // and even a token in it change nothing.
        QTest::newRow("428") << Response::reply(428) << "ok" << Poll::pending();
        QTest::newRow("428 body not JSON") << Response::reply(428, "<html>wait</html>") << "ok" << Poll::pending();
        QTest::newRow("428 with a token in the body")
            << Response::json(428, QJsonObject{{"token", "tok-1"}}) << "ok" << Poll::pending();
        QTest::newRow("410") << Response::json(410, QByteArray("{}")) << "ok" << Poll::expired();
        // In a poll 429 is a normal result that asks for slower polling, whereas createRequest()
        // reports the same status as the error RateLimited.
        QTest::newRow("429") << Response::reply(429, "slow down") << "ok" << Poll::slowDown();
        // The body holds a usable token, yet only 200 is an approval; 201 is refused like the
        // error statuses.
        for (int status : {201, 204, 400, 401, 403, 404, 500, 502})
            QTest::addRow("%d", status) << Response::json(status, QJsonObject{{"token", "tok-1"}})
                                        << QStringLiteral("unexpected %1").arg(status) << Poll();
        QTest::newRow("redirect") << Response::redirect(302, QStringLiteral("/login")) << "unexpected 302" << Poll();
    }

    void pollAnswers()
    {
        QFETCH(Response, response);
        QFETCH(QString, outcome);
        QFETCH(MacLoginPollResult, result);

        HttpTestServer server;
        server.setResponse("POST", kPollPath, response);
        // The client and its time-outs are the defaults here, so what varies between rows is the
        // server's answer alone.
        const auto probe = finish(clientFor(server).poll(QStringLiteral("device-7Q")));
        QCOMPARE(outcomeOf(probe), outcome);
        if (outcome == QLatin1String("ok"))
            QVERIFY(*probe.value() == result);
    }

    // --- Revocation answers

    void revokeAnswers_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("204") << Response::reply(204) << "ok";
        // Only 204 means revoked. The client does not read 401, 404 or 410 as "already gone"; it
        // passes the status on and leaves that decision to its caller.
        for (int status : {200, 201, 401, 403, 404, 410, 429, 500})
            QTest::addRow("%d", status) << Response::json(status, QByteArray("{}"))
                                        << QStringLiteral("unexpected %1").arg(status);
        // The status is still what gets reported, so an unreadable body must not turn this into
        // "malformed".
        QTest::newRow("200 with a body that is not JSON") << Response::reply(200, "\xff\xfe") << "unexpected 200";
    }

    void revokeAnswers()
    {
        QFETCH(Response, response);
        QFETCH(QString, outcome);
        HttpTestServer server;
        server.setResponse("DELETE", kSessionPath, response);
        QCOMPARE(outcomeOf(finish(clientFor(server).revokeSession(QStringLiteral("tok-1")))), outcome);
    }

    // --- Redirects: the token stays with the service

    void redirectsAreNeverFollowed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sameOrigin");
        // Five statuses with two targets each make ten rows. HTTP clients commonly treat these
        // statuses differently, for instance by turning a POST into a GET after 303, so each is
        // tried.
        for (int status : {301, 302, 303, 307, 308}) {
            QTest::addRow("%d to another origin", status) << status << false;
            QTest::addRow("%d within the origin", status) << status << true;
        }
    }

    void redirectsAreNeverFollowed()
    {
        QFETCH(int, status);
        QFETCH(bool, sameOrigin);
        HttpTestServer server;
        HttpTestServer elsewhere;
        // Both operands are lvalues of the same type, so this picks one of the two servers without
        // copying it.
        const QUrl target = (sameOrigin ? server : elsewhere).url(kSessionPath + QStringLiteral("/moved"));
        // Every path gets the redirect for both methods, so whichever call is made below meets it.
        for (const QString &path : {kSessionPath, kCreatePath, kPollPath}) {
            server.setResponse("DELETE", path, Response::redirect(status, target.toString()));
            server.setResponse("POST", path, Response::redirect(status, target.toString()));
        }
        // The targets would answer with 204. A followed revocation would therefore end as "ok",
        // and the other two calls as "unexpected 204".
        elsewhere.setFallbackResponse(Response::reply(204));
        server.setResponse("DELETE", target.path(), Response::reply(204));
        const MacLoginClient client = clientFor(server);

        const QString expected = QStringLiteral("unexpected %1").arg(status);
        QCOMPARE(outcomeOf(finish(client.revokeSession(QStringLiteral("redirect-canary")))), expected);
        QCOMPARE(outcomeOf(finish(client.createRequest())), expected);
        QCOMPARE(outcomeOf(finish(client.poll(QStringLiteral("device-7Q")))), expected);
        // Each outcome is the redirect's own status: nothing followed it.
        QCOMPARE(server.requestCount(), 3);
        // Within the origin, a followed redirect would raise the count above 3; to the other
        // origin it would show up here.
        QCOMPARE(elsewhere.requestCount(), 0);
    }

    // --- Time-outs and transport failures

    void slowAnswersTimeOut_data()
    {
        QTest::addColumn<Response>("response");
        QTest::newRow("silent") << Response::silent();
        // The delay of 500 ms is longer than both time-outs below, so a valid answer that comes
        // too late is treated like none.
        QTest::newRow("answer after the time-out") << Response::reply(204).after(500ms);
    }

    void slowAnswersTimeOut()
    {
        QFETCH(Response, response);
        HttpTestServer server;
        server.setFallbackResponse(response);
        // Two different values, both far below the defaults, so the rows end quickly and only if
        // the client applies the time-outs it was given.
        const MacLoginClient client = clientFor(server, {.request = 80ms, .revoke = 40ms});
        const QString timedOut = QStringLiteral("transport %1").arg(int(HttpTransportError::Code::TimedOut));

        QCOMPARE(outcomeOf(finish(client.createRequest())), timedOut);
        QCOMPARE(outcomeOf(finish(client.poll(QStringLiteral("d")))), timedOut);
        QCOMPARE(outcomeOf(finish(client.revokeSession(QStringLiteral("t")))), timedOut);
    }

    void answersWithinTheTimeOutCount()
    {
        HttpTestServer server;
        // A delay of 20 ms against a time-out of 5 seconds leaves a slow machine plenty of room.
        // The test shows that a late answer alone is no failure.
        server.setResponse("POST", kCreatePath, Response::json(201, createdAnswer()).after(20ms));
        server.setResponse("POST", kPollPath, Response::reply(410).after(20ms));
        server.setResponse("DELETE", kSessionPath, Response::reply(204).after(20ms));
        const MacLoginClient client = clientFor(server, {.request = 5s, .revoke = 5s});
        QCOMPARE(outcomeOf(finish(client.createRequest())), QStringLiteral("ok"));
        QVERIFY(*finish(client.poll(QStringLiteral("d"))).value() == Poll::expired());
        QCOMPARE(outcomeOf(finish(client.revokeSession(QStringLiteral("t")))), QStringLiteral("ok"));
    }

    void transportFailuresPassThrough()
    {
        HttpTestServer server;
        // The connection ends without an answer, which must come out as Failed and not as
        // TimedOut.
        server.setFallbackResponse(Response::close());
        const MacLoginClient client = clientFor(server);
        const QString failed = QStringLiteral("transport %1").arg(int(HttpTransportError::Code::Failed));
        QCOMPARE(outcomeOf(finish(client.createRequest())), failed);
        QCOMPARE(outcomeOf(finish(client.poll(QStringLiteral("d")))), failed);
        QCOMPARE(outcomeOf(finish(client.revokeSession(QStringLiteral("t")))), failed);

        // The application's fallback base when no service address could be formed.
        const MacLoginClient noService(QUrl::fromLocalFile(QStringLiteral("/")));
        const QString invalid = QStringLiteral("transport %1").arg(int(HttpTransportError::Code::InvalidRequest));
        QCOMPARE(outcomeOf(finish(noService.createRequest())), invalid);
        QCOMPARE(outcomeOf(finish(noService.revokeSession(QStringLiteral("t")))), invalid);
    }

    void answerThatIsNotHttpIsMalformed()
    {
        RecordingTransport recording; // answers with no HTTP status
        // The recorder's answer has no status to look up in the tables. All three calls have to
        // report this as a malformed response.
        const MacLoginClient client(QUrl("https://service.test"), recording.transport());
        QCOMPARE(outcomeOf(finish(client.createRequest())), QStringLiteral("malformed"));
        QCOMPARE(outcomeOf(finish(client.poll(QStringLiteral("d")))), QStringLiteral("malformed"));
        QCOMPARE(outcomeOf(finish(client.revokeSession(QStringLiteral("t")))), QStringLiteral("malformed"));
    }

    void tokenWithALineBreakNeverLeaves()
    {
        HttpTestServer server;
        // The server would accept the revocation, so a request that did get out would end as "ok".
        // The count of 0 then shows that the token was refused before anything was sent.
        server.setFallbackResponse(Response::reply(204));
        const auto probe = finish(clientFor(server).revokeSession(QStringLiteral("tok\r\nX-Injected: 1")));
        QCOMPARE(outcomeOf(probe), QStringLiteral("transport %1").arg(int(HttpTransportError::Code::InvalidRequest)));
        QCOMPARE(server.requestCount(), 0);
    }

    // --- Nothing secret in the logs

    void secretsNeverReachALogLine()
    {
        // A Qt message handler is a plain function pointer, so the lambda cannot capture; a static
        // list is how it hands its messages to the test.
        static QStringList qtMessages;
        qtMessages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { qtMessages.append(text); });
        // Debug lines are switched on so that the most talkative setting is searched, while values
        // stay hidden.
        LogCapture capture(/*debugEnabled*/ true, /*revealValues*/ false);

        const QString token = QStringLiteral("secret-token-5d1c");
        const QString deviceCode = QStringLiteral("secret-device-88af");
        HttpTestServer server;
        HttpTestServer elsewhere;
        QJsonObject created = createdAnswer();
        created.insert(QStringLiteral("device_code"), deviceCode);
        server.setResponse("POST", kCreatePath, Response::json(201, created));
        // Answers set for one time are used up first, in the order given, and the lasting one
        // follows. The first poll gets 428 and the second 200; the three revocations get 307, 401
        // and 204.
        server.setResponseOnce("POST", kPollPath, Response::reply(428));
        server.setResponse("POST", kPollPath, Response::json(200, QJsonObject{{"token", token}}));
        server.setResponseOnce("DELETE", kSessionPath, Response::redirect(307, elsewhere.url(kSessionPath).toString()));
        // The answer repeats the token in its body, so logging the body of a failed call would be
        // caught.
        server.setResponseOnce("DELETE", kSessionPath, Response::reply(401, token.toUtf8()));
        server.setResponse("DELETE", kSessionPath, Response::reply(204));
        // The time-outs are as long as the tests' own waiting limit, so a busy machine does not
        // cut one of these calls short and leave its branch untested.
        const MacLoginClient client = clientFor(server, {.request = kWaitLimit, .revoke = kWaitLimit});

        const MacLoginRequest request = *finish(client.createRequest()).value();
        QVERIFY(*finish(client.poll(request.deviceCode)).value() == Poll::pending());
        const MacLoginPollResult approved = *finish(client.poll(request.deviceCode)).value();
        QCOMPARE(approved.token, token);
        // The first two calls end in errors on purpose and their results are dropped. The count
        // below makes sure that all three requests arrived.
        for (int i = 0; i < 3; ++i)
            finish(client.revokeSession(approved.token));
        QCOMPARE(server.requestCount(kSessionPath), 3);
        // Last, and from a client of its own: its time-out, short so the test does not wait it
        // out, may end the revoke before the request even left on a busy machine.
        server.setResponse("DELETE", kSessionPath, Response::silent());
        QVERIFY(finish(clientFor(server, {.revoke = 60ms}).revokeSession(approved.token)).isDone());

        // Put back before the lines are searched, so a check that fails and returns early does not
        // leave the lambda installed.
        qInstallMessageHandler(previous);
        // Qt's own messages are searched together with the application's log lines, since the
        // network classes could mention a header as well.
        QStringList lines = qtMessages;
        for (const LogCapture::Line &line : capture.lines())
            lines.append(line.text);
        for (const QString &line : std::as_const(lines)) {
            // A failure prints the offending line, which leads to the place that logged it.
            QVERIFY2(!line.contains(token), qPrintable(line));
            QVERIFY2(!line.contains(deviceCode), qPrintable(line));
        }
    }
};

// Creates a QCoreApplication, which gives the sockets and the waiting helpers an event loop
// without needing a display.
QTEST_GUILESS_MAIN(MacLoginClientTest)
#include "tst_MacLoginClient.moc"
