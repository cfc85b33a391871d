// The network transport against a loopback HTTP server: every status comes back as an
// answer, redirects are never followed, and failures below HTTP are HttpTransportErrors.

#include "Networking/Transport/HttpTransportError.h"
#include "Networking/Transport/NetworkHttpTransport.h"
#include "support/HttpTestServer.h"
#include "support/TaskProbe.h"
#include "support/WaitUntil.h"

#include <QNetworkAccessManager>
#include <QTest>

using namespace std::chrono_literals;
using Response = HttpTestServer::Response;
using TransportCode = HttpTransportError::Code;

namespace {

HttpRequest get(const QUrl &url, std::chrono::milliseconds timeout = 5s)
{
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = timeout;
    return request;
}

// Runs the exchange to its end.
TaskProbe<HttpResponse> exchange(const HttpTransport &transport, HttpRequest request)
{
    auto probe = TaskProbe<HttpResponse>::start(transport(std::move(request)));
    waitUntil([&] { return probe.isDone(); }, 10s);
    return probe;
}

} // namespace

class NetworkHttpTransportTest : public QObject {
    Q_OBJECT

private slots:
    void everyStatusIsAnAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        for (int status : {200, 201, 400, 401, 403, 404, 407, 410, 418, 428, 429, 500, 502, 503})
            QTest::addRow("%d", status) << status << QByteArray("{\"n\":") + QByteArray::number(status) + '}';
        QTest::newRow("204 has no body") << 204 << QByteArray();
    }

    void everyStatusIsAnAnswer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        HttpTestServer server;
        server.setResponse("GET", "/thing", Response::json(status, body));

        const auto probe = exchange(NetworkHttpTransport::make(), get(server.url("/thing")));
        QVERIFY(probe.succeeded());
        QCOMPARE(probe.value()->statusCode, status);
        QCOMPARE(probe.value()->body, body);
        QCOMPARE(probe.value()->headers.value("content-type"), QByteArray("application/json"));
    }

    void requestGoesOutAsGiven()
    {
        HttpTestServer server;
        server.setResponse("POST", "/api/thing", Response::reply(201));
        server.setResponse("DELETE", "/api/thing", Response::reply(204));
        const HttpTransport transport = NetworkHttpTransport::make();

        HttpRequest post = get(server.url("/api/thing"));
        post.method = "POST";
        post.headers.append("Accept", "application/json");
        post.headers.append("x-app-build", "42");
        post.headers.append("Content-Type", "application/json");
        post.body = "{\"a\":\"b\"}";
        QVERIFY(exchange(transport, post).succeeded());

        HttpRequest remove = get(server.url("/api/thing"));
        remove.method = "DELETE";
        remove.headers.append("Authorization", "Bearer abc");
        QVERIFY(exchange(transport, remove).succeeded());

        QCOMPARE(server.requestCount(), 2);
        const HttpTestServer::Request sent = server.requests().at(0);
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, QStringLiteral("/api/thing"));
        QCOMPARE(sent.header("accept"), QByteArray("application/json"));
        QCOMPARE(sent.header("x-app-build"), QByteArray("42"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        QCOMPARE(sent.headerCount("content-type"), 1);
        QCOMPARE(sent.body, QByteArray("{\"a\":\"b\"}"));

        const HttpTestServer::Request deleted = server.requests().at(1);
        QCOMPARE(deleted.method, QByteArray("DELETE"));
        QCOMPARE(deleted.header("authorization"), QByteArray("Bearer abc"));
        QCOMPARE(deleted.body, QByteArray());
        QVERIFY(!deleted.header("content-type"));
    }

    void redirectsAreHandedBack_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sameOrigin");
        for (int status : {301, 302, 303, 307, 308}) {
            QTest::addRow("%d to another origin", status) << status << false;
            QTest::addRow("%d to the same origin", status) << status << true;
        }
    }

    void redirectsAreHandedBack()
    {
        QFETCH(int, status);
        QFETCH(bool, sameOrigin);
        HttpTestServer server;
        HttpTestServer elsewhere;
        const QUrl target = sameOrigin ? server.url("/moved") : elsewhere.url("/moved");
        server.setResponse("DELETE", "/api/mac/session", Response::redirect(status, target.toString()));
        server.setResponse("DELETE", "/moved", Response::reply(204));
        elsewhere.setResponse("DELETE", "/moved", Response::reply(204));

        HttpRequest request = get(server.url("/api/mac/session"));
        request.method = "DELETE";
        request.headers.append("Authorization", "Bearer redirect-canary");
        const auto probe = exchange(NetworkHttpTransport::make(), request);
        QVERIFY(probe.succeeded());
        QCOMPARE(probe.value()->statusCode, status);
        QCOMPARE(probe.value()->headers.value("location"), target.toString().toUtf8());
        QTest::qWait(20); // a follow-up request would have arrived by now
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(elsewhere.requestCount(), 0);
    }

    void slowAnswersTimeOut_data()
    {
        QTest::addColumn<Response>("response");
        QTest::newRow("silent") << Response::silent();
        QTest::newRow("late") << Response::reply(200, "late").after(400ms);
    }

    void slowAnswersTimeOut()
    {
        QFETCH(Response, response);
        HttpTestServer server;
        server.setResponse("GET", "/slow", response);
        const auto probe = exchange(NetworkHttpTransport::make(), get(server.url("/slow"), 60ms));
        QVERIFY(probe.isDone());
        QCOMPARE(probe.errorAs<HttpTransportError>()->transportCode(), TransportCode::TimedOut);
    }

    void answerWithinTheTimeOutArrives()
    {
        HttpTestServer server;
        server.setResponse("GET", "/slow", Response::reply(200, "on time").after(30ms));
        const auto probe = exchange(NetworkHttpTransport::make(), get(server.url("/slow"), 5s));
        QVERIFY(probe.succeeded());
        QCOMPARE(probe.value()->body, QByteArray("on time"));
    }

    void brokenAnswersAreTransportFailures_data()
    {
        QTest::addColumn<Response>("response");
        QTest::newRow("closed without answer") << Response::close();
        QTest::newRow("not HTTP") << Response::raw("SSH-2.0-OpenSSH_9.2\r\n\r\n");
        QTest::newRow("body cut short") << Response::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
    }

    void brokenAnswersAreTransportFailures()
    {
        QFETCH(Response, response);
        HttpTestServer server;
        server.setResponse("GET", "/broken", response);
        const auto probe = exchange(NetworkHttpTransport::make(), get(server.url("/broken")));
        QVERIFY(probe.failed());
        QCOMPARE(probe.errorAs<HttpTransportError>()->transportCode(), TransportCode::Failed);
    }

    void refusedConnectionIsATransportFailure()
    {
        QUrl url;
        {
            HttpTestServer gone;
            url = gone.url("/nobody");
        }
        const auto probe = exchange(NetworkHttpTransport::make(), get(url));
        QCOMPARE(probe.errorAs<HttpTransportError>()->transportCode(), TransportCode::Failed);
        QCOMPARE(probe.errorAs<HttpTransportError>()->networkError(), int(QNetworkReply::ConnectionRefusedError));
    }

    void oversizedBodyIsRefused()
    {
        HttpTestServer server;
        server.setResponse("GET", "/big", Response::reply(200, QByteArray(2048, 'x')));
        server.setResponse("GET", "/fits", Response::reply(200, QByteArray(1024, 'x')));
        const HttpTransport transport = NetworkHttpTransport::make(nullptr, 1024);

        QCOMPARE(exchange(transport, get(server.url("/big"))).errorAs<HttpTransportError>()->transportCode(),
                 TransportCode::BodyTooLarge);
        QCOMPARE(exchange(transport, get(server.url("/fits"))).value()->body.size(), 1024);
    }

    void unsafeRequestsNeverLeave_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("file URL") << QUrl("file:///etc/passwd") << QByteArray() << QByteArray();
        QTest::newRow("no scheme") << QUrl("api/mac/session") << QByteArray() << QByteArray();
        QTest::newRow("line break in value") << QUrl() << QByteArray("Authorization") << QByteArray("Bearer a\r\nX-Evil: 1");
        QTest::newRow("NUL in value") << QUrl() << QByteArray("Authorization") << QByteArray("Bearer a\0b", 10);
        QTest::newRow("space in name") << QUrl() << QByteArray("Bad Name") << QByteArray("v");
        QTest::newRow("colon in name") << QUrl() << QByteArray("Host:") << QByteArray("v");
    }

    void unsafeRequestsNeverLeave()
    {
        QFETCH(QUrl, url);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        HttpTestServer server;
        HttpRequest request = get(url.isEmpty() ? server.url("/x") : url);
        if (!name.isEmpty())
            request.headers.append(name, value);
        const auto probe = exchange(NetworkHttpTransport::make(), request);
        QCOMPARE(probe.errorAs<HttpTransportError>()->transportCode(), TransportCode::InvalidRequest);
        QTest::qWait(10);
        QCOMPARE(server.requestCount(), 0);
    }

    void destroyedManagerFailsRequests()
    {
        HttpTestServer server;
        auto *manager = new QNetworkAccessManager;
        const HttpTransport transport = NetworkHttpTransport::make(manager);
        delete manager;
        QCOMPARE(exchange(transport, get(server.url("/x"))).errorAs<HttpTransportError>()->transportCode(),
                 TransportCode::Failed);
    }

    // --- The test server itself, as later tests rely on it

    void serverAnswersOnceThenPersistently()
    {
        HttpTestServer server;
        server.setResponse("POST", "/p", Response::reply(200, "always"));
        server.setResponseOnce("POST", "/p", Response::reply(201, "first"));
        server.setResponseOnce("POST", "/p", Response::reply(202, "second"));
        server.setHandler("POST", "/echo", [](const HttpTestServer::Request &request) {
            return Response::reply(200, request.body);
        });
        const HttpTransport transport = NetworkHttpTransport::make();
        HttpRequest post = get(server.url("/p"));
        post.method = "POST";
        post.body = "b";

        QCOMPARE(exchange(transport, post).value()->body, QByteArray("first"));
        QCOMPARE(exchange(transport, post).value()->body, QByteArray("second"));
        QCOMPARE(exchange(transport, post).value()->body, QByteArray("always"));
        post.url = server.url("/echo");
        post.body = "echoed";
        QCOMPARE(exchange(transport, post).value()->body, QByteArray("echoed"));
        QCOMPARE(exchange(transport, get(server.url("/unscripted"))).value()->statusCode, 404);
        QCOMPARE(server.requestCount("/p"), 3);
        QCOMPARE(server.lastRequest()->path, QStringLiteral("/unscripted"));
        QVERIFY(server.requests().at(0).receivedAt <= server.requests().at(1).receivedAt);
    }
};

QTEST_GUILESS_MAIN(NetworkHttpTransportTest)
#include "tst_NetworkHttpTransport.moc"
