// The web window's hand-off against a loopback service (sign-in instead of a request when
// signed out or refused, the failures and their log lines, one extra code per hand-off,
// the bearer token of every request when the token is read on a later turn).

#include "Networking/AccountApi/WebSessionCodeClient.h"
#include "Networking/Transport/HttpTransportError.h"
#include "Platform/CancelledError.h"
#include "Platform/Completion.h"
#include "Platform/Scheduling.h"
#include "UI/WebShell/Protocol/WebShellHandoff.h"
#include "support/AwaitBlocking.h"
#include "support/HttpTestServer.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using Response = HttpTestServer::Response;
using Step = WebShellHandoff::Step;

namespace {

// The client is given only the server's base URL, so this must equal the path it posts to; the
// prepared answers and the recorded requests are both looked up by it.
const QString kCodesPath = QStringLiteral("/api/mac/web-session-codes");

// A hand-off whose token source gives the same answer at each read; std::nullopt stands for a
// signed-out user.
WebShellHandoff makeHandoff(const HttpTestServer &server, std::optional<QString> token)
{
    // The captured token lives in the lambda object, not in the coroutine's frame. That is enough
    // here because a QCoro task starts at once and this one never suspends, so the token is read
    // before the call returns.
    return WebShellHandoff(WebSessionCodeClient(server.url()),
                           [token]() -> QCoro::Task<std::optional<QString>> { co_return token; });
}

// The token as a keychain hands it over: on a later turn of the event loop.
QCoro::Task<std::optional<QString>> tokenOnALaterTurn(QString token)
{
    // The posted lambda holds a copy of the completion, and completing that copy ends the wait on
    // this one.
    Completion<> turn;
    Scheduling::post([turn] { turn.complete(); });
    // Suspends here, so the caller gets back a task that is not finished. The token is a by-value
    // parameter and therefore lives in the coroutine's frame; a reference would dangle, since the
    // caller passes a temporary.
    co_await turn.wait();
    co_return token;
}

// Flattens a step to one text, so that tables can hold it and a failed comparison prints it. A
// load shows its form body still percent-encoded, and the body is dereferenced unchecked: a load
// step must have one.
QString describe(const Step &step)
{
    switch (step.kind) {
    case Step::Kind::SignIn:
        return QStringLiteral("signIn");
    case Step::Kind::Load:
        return QStringLiteral("load ") + QString::fromUtf8(*step.request.body);
    case Step::Kind::Fail:
        switch (step.failure) {
        case WebShellFailure::Looped:
            return QStringLiteral("fail looped");
        case WebShellFailure::RateLimited:
            return QStringLiteral("fail rateLimited");
        case WebShellFailure::Unavailable:
            return QStringLiteral("fail unavailable");
        }
    }
    // Reached only with a kind or failure outside the cases above; the empty text equals none of
    // the expected ones, so the test fails.
    return {};
}

} // namespace

// Each test builds its own hand-off, runs begin() or reauthenticate() to the end with
// awaitBlocking() and compares the resulting step as text. Request counts and captured log lines
// then show how the step was reached, which the step alone does not tell.
class tst_WebShellHandoff : public QObject {
    Q_OBJECT

private slots:
    void signedOutAsksForSignInWithoutARequest()
    {
        HttpTestServer server;
        WebShellHandoff handoff = makeHandoff(server, std::nullopt);
        QCOMPARE(describe(awaitBlocking(handoff.begin(std::nullopt))), QStringLiteral("signIn"));
        // A sign-in step alone could also come from a refused request, as the 401 row below shows;
        // the count proves that nothing was sent.
        QCOMPARE(server.requestCount(), 0);
    }

    // The errorLines column tells expected answers from faults: a refused token and a rate limit
    // are ordinary outcomes and log no error, while a malformed or failed answer logs one.
    void codeAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("errorLines");

        // Both values are encoded for a form body: the space in "x y" becomes %20 and the slash of
        // the default path /dashboard becomes %2F.
        QTest::newRow("code") << 201 << QByteArray(R"({"code":"x y"})") << "load code=x%20y&return_to=%2Fdashboard"
                              << 0;
        QTest::newRow("token refused") << 401 << QByteArray() << "signIn" << 0;
        QTest::newRow("rate limited") << 429 << QByteArray() << "fail rateLimited" << 0;
        // The status alone is not enough: a 201 whose JSON is an array carries no code, so it ends
        // like a server error.
        QTest::newRow("malformed 201") << 201 << QByteArray("[]") << "fail unavailable" << 1;
        QTest::newRow("server error") << 500 << QByteArray() << "fail unavailable" << 1;
    }

    void codeAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, step);
        QFETCH(int, errorLines);
        HttpTestServer server;
        server.setResponse("POST", kCodesPath, Response::reply(status, body));
        // Must exist before begin() runs, or the lines logged during the exchange would be missed.
        LogCapture log;
        WebShellHandoff handoff = makeHandoff(server, QStringLiteral("token-1"));

        QCOMPARE(describe(awaitBlocking(handoff.begin(std::nullopt))), step);

        const QStringList errors = log.texts(QStringLiteral("web-shell"), Logger::LogLevel::Error);
        QCOMPARE(errors.size(), errorLines);
        // Runs zero times for the rows that expect no error line; the size check above covers
        // those.
        for (const QString &line : errors) {
            QVERIFY(line.startsWith(QStringLiteral("Web session code failed: ")));
            // The bearer token must not reach the log, even when the request that carried it
            // fails.
            QVERIFY(!line.contains(QStringLiteral("token-1")));
        }
    }

    // A connection that cannot be made ends like a server error: the same step and one error line.
    void noNetworkIsUnavailable()
    {
        quint16 closedPort = 0;
        {
            // The short-lived server is there to obtain a port number that was just free. Its
            // scope must end before the hand-off begins, so that nothing listens there any more.
            HttpTestServer gone;
            closedPort = gone.port();
        }
        LogCapture log;
        WebShellHandoff handoff(WebSessionCodeClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort))),
                                []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("t"); });
        QCOMPARE(describe(awaitBlocking(handoff.begin(std::nullopt))), QStringLiteral("fail unavailable"));
        QCOMPARE(log.texts(QStringLiteral("web-shell"), Logger::LogLevel::Error).size(), 1);
    }

    // The window closed before the code came: the program's exchange ends cancelled, which
    // is the window going, not a failure to report. A transport that fails is one.
    void aCancelledRequestIsNoError_data()
    {
        // Both rows end in the same step; what differs is the level of the one line that is
        // logged.
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<int>("errorLines");
        QTest::newRow("cancelled") << true << 0;
        QTest::newRow("transport failure") << false << 1;
    }

    void aCancelledRequestIsNoError()
    {
        QFETCH(bool, cancelled);
        QFETCH(int, errorLines);
        LogCapture log;
        // Stands in for the network: it ignores the request and ends the exchange with the
        // exception the row asks for.
        HttpTransport ending = [cancelled](HttpRequest) -> QCoro::Task<HttpResponse> {
            if (cancelled)
                throw CancelledError(QStringLiteral("the application is closing"));
            throw HttpTransportError(HttpTransportError::Code::Failed, QStringLiteral("connection closed"));
            // Never reached, but the co_return makes this lambda a coroutine. Without it the
            // exception would leave the call itself instead of being kept in the task and thrown
            // where the task is awaited.
            co_return HttpResponse{};
        };
        // Nothing connects to this address, because the transport passed along with it throws
        // first.
        WebShellHandoff handoff(WebSessionCodeClient(QUrl(QStringLiteral("http://127.0.0.1:1")), ending),
                                []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("token-1"); });

        QCOMPARE(describe(awaitBlocking(handoff.begin(std::nullopt))), QStringLiteral("fail unavailable"));
        QCOMPARE(log.texts(QStringLiteral("web-shell"), Logger::LogLevel::Error).size(), errorLines);
        // The cancelled row expects 0 error lines and 1 - 0 = 1 debug line, the transport failure
        // 1 error line and 1 - 1 = 0 debug lines, so neither outcome goes unlogged.
        QCOMPARE(log.texts(QStringLiteral("web-shell"), Logger::LogLevel::Debug).size(), 1 - errorLines);
    }

    void oneExtraCodePerHandoff()
    {
        HttpTestServer server;
        server.setResponse("POST", kCodesPath, Response::json(201, QByteArray(R"({"code":"c"})")));
        WebShellHandoff handoff = makeHandoff(server, QStringLiteral("t"));

        QCOMPARE(describe(awaitBlocking(handoff.begin(QStringLiteral("/settings")))),
                 QStringLiteral("load code=c&return_to=%2Fsettings"));
        // The landing path stays with the hand-off's extra code.
        QCOMPARE(describe(awaitBlocking(handoff.reauthenticate())),
                 QStringLiteral("load code=c&return_to=%2Fsettings"));
        // One request for begin() and one for the extra code.
        QCOMPARE(server.requestCount(), 2);
        QCOMPARE(describe(awaitBlocking(handoff.reauthenticate())), QStringLiteral("fail looped"));
        // Still two: the looped failure is decided before anything is sent.
        QCOMPARE(server.requestCount(), 2);

        // A new begin() grants another extra code and also replaces the landing path: with none
        // given it is /dashboard again, not the /settings of the hand-off before.
        QCOMPARE(describe(awaitBlocking(handoff.begin(std::nullopt))),
                 QStringLiteral("load code=c&return_to=%2Fdashboard"));
        QCOMPARE(describe(awaitBlocking(handoff.reauthenticate())),
                 QStringLiteral("load code=c&return_to=%2Fdashboard"));
        QCOMPARE(server.requestCount(), 4);
    }

    // Every code request, first or later, fresh or the extra one, carries exactly the
    // token the source gave for it.
    void eachRequestCarriesTheTokenReadForIt()
    {
        HttpTestServer server;
        server.setResponse("POST", kCodesPath, Response::json(201, QByteArray(R"({"code":"c"})")));
        // Shared, because the source is handed over to the hand-off while the count has to go on
        // across its calls.
        auto reads = std::make_shared<int>(0);
        WebShellHandoff handoff(WebSessionCodeClient(server.url()), [reads] {
            // The count rises before it is used, so the first read gives token-1, the second
            // token-2 and so on.
            return tokenOnALaterTurn(QStringLiteral("token-%1-of-a-length-beyond-short-strings").arg(++*reads));
        });

        const QString load = QStringLiteral("load code=c&return_to=%2Fdashboard");
        QCOMPARE(describe(awaitBlocking(handoff.begin(std::nullopt))), load);
        QCOMPARE(describe(awaitBlocking(handoff.begin(std::nullopt))), load);
        // The third read: the extra code must not reuse the token its begin() was given.
        QCOMPARE(describe(awaitBlocking(handoff.reauthenticate())), load);
        QCOMPARE(describe(awaitBlocking(handoff.begin(std::nullopt))), load);

        const QList<HttpTestServer::Request> requests = server.requests(kCodesPath);
        QCOMPARE(requests.size(), 4);
        // Request i must carry token i + 1, so the extra code at index 2 is expected with token-3.
        // A token kept from an earlier request, or read twice for one, would shift the numbers.
        for (int i = 0; i < requests.size(); ++i) {
            const QByteArray expected =
                "Bearer token-" + QByteArray::number(i + 1) + "-of-a-length-beyond-short-strings";
            // A request without the header compares as "(none)", so it fails with a readable text.
            QCOMPARE(requests.at(i).header("Authorization").value_or("(none)"), expected);
        }
    }
};

// The sockets and the posted turns need an event loop, but no window is ever shown.
QTEST_GUILESS_MAIN(tst_WebShellHandoff)
#include "tst_WebShellHandoff.moc"
