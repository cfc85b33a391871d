// The network transport against a loopback HTTP server: every status comes back as an
// answer, redirects are never followed, and failures below HTTP are HttpTransportErrors.

#include "Networking/Transport/HttpTransportError.h"
#include "Networking/Transport/NetworkHttpTransport.h"
#include "support/HttpTestServer.h"
#include "support/TaskProbe.h"
#include "support/TestBuild.h"
#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QScopeGuard>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <semaphore>
#include <thread>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Exchanges one more request with the server and returns once it is answered: whatever the
// transport sent there before it has arrived by then.
void settle(const HttpTransport &transport, HttpTestServer &server)
{
    QVERIFY(exchange(transport, get(server.url("/settled"))).succeeded());
}

// A hand-written HTTP/1.1 answer from a raw socket: a head, a first body part, and then
// as many further bytes as the client takes, written only as the peer reads them, so the
// count of bytes written tells how much the client pulled in. With closeAtEnd the
// connection closes after the last byte, which ends a close-delimited answer.
class StreamingServer : public QObject {
public:
    StreamingServer(QByteArray head, QByteArray first, qint64 streamed, bool closeAtEnd = false)
        : m_head(std::move(head))
        , m_first(std::move(first))
        , m_left(streamed)
        , m_closeAtEnd(closeAtEnd)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                // Answer once the request is in, so the head goes out on a settled exchange.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n") || m_answered)
                        return;
                    m_answered = true;
                    socket->write(m_head + m_first);
                    m_written += m_first.size();
                    refill(socket);
                });
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { refill(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { m_closed = true; });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    bool isListening() const { return m_server.isListening(); }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/big").arg(m_server.serverPort())); }
    qint64 bodyBytesWritten() const { return m_written; }
    bool closed() const { return m_closed; }

private:
    void refill(QTcpSocket *socket)
    {
        static const QByteArray chunk(64 * 1024, 'x');
        while (m_left > 0 && socket->bytesToWrite() < chunk.size()) {
            const qint64 n = std::min<qint64>(m_left, chunk.size());
            socket->write(chunk.constData(), n);
            m_left -= n;
            m_written += n;
        }
        if (m_left == 0 && socket->bytesToWrite() == 0 && m_closeAtEnd)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_head;
    QByteArray m_first;
    qint64 m_left;
    bool m_closeAtEnd;
    qint64 m_written = 0;
    bool m_answered = false;
    bool m_closed = false;
};

// An endless close-delimited answer written from a thread of its own with blocking
// writes, as fast as loopback takes it, so it goes on while the test's main thread is busy.
// The answer starts once the request is in and the test releases it; it stops when the
// client hangs up or after `limit` bytes.
class ThreadedStreamer {
public:
    explicit ThreadedStreamer(qint64 limit)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, limit] {
            const int peer = ::accept(m_listener, nullptr, nullptr);
            if (peer < 0)
                return;
            m_peer = peer;
            char request[4096];
            (void)::recv(peer, request, sizeof request, 0);
            m_requestReceived = true;
            m_released.acquire();
            const char head[] = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
            (void)::send(peer, head, sizeof head - 1, MSG_NOSIGNAL);
            static const QByteArray chunk(64 * 1024, 'x');
            while (m_written < limit && !m_stopping) {
                const ssize_t n = ::send(peer, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                m_written += n;
            }
            m_peer.exchange(-1);
            ::close(peer);
        });
    }

    ~ThreadedStreamer()
    {
        m_stopping = true;
        m_released.release();
        // A client that never hung up must not keep a blocking write waiting for good.
        if (const int peer = m_peer.exchange(-1); peer >= 0)
            ::shutdown(peer, SHUT_RDWR);
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/big").arg(m_port)); }
    bool requestReceived() const { return m_requestReceived; }
    // Starts the answer.
    void release() { m_released.release(); }
    qint64 written() const { return m_written; }

    // How much of what was written still waits in the server's own send queue, that is, has
    // not reached the client's side at all; -1 once the connection is gone.
    qint64 unsent() const
    {
        int queued = 0;
        const int peer = m_peer;
        if (peer < 0 || ::ioctl(peer, SIOCOUTQ, &queued) != 0)
            return -1;
        return queued;
    }

private:
    int m_listener = -1;
    std::atomic<int> m_peer{-1};
    quint16 m_port = 0;
    std::atomic<bool> m_requestReceived{false};
    std::atomic<bool> m_stopping{false};
    std::binary_semaphore m_released{0};
    std::atomic<qint64> m_written{0};
    std::thread m_thread;
};

// An HTTP proxy on 127.0.0.1 that opens every tunnel asked of it and, at the tunnel's far
// end, answers the request itself with "proxied"; it records where each tunnel was to go.
class TunnelProxy : public QObject {
public:
    TunnelProxy()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                auto tunnelled = std::make_shared<bool>(false);
                auto received = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, tunnelled, received] {
                    *received += socket->readAll();
                    const qsizetype end = received->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = received->left(end);
                    received->remove(0, end + 4);
                    if (!*tunnelled) {
                        *tunnelled = true;
                        m_targets.append(head.split('\n').first().trimmed());
                        socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
                    } else {
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nproxied");
                    }
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    QNetworkProxy proxy() const { return QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", m_server.serverPort()); }
    // The request line of every tunnel asked for.
    QByteArrayList targets() const { return m_targets; }

private:
    QTcpServer m_server;
    QByteArrayList m_targets;
};

// Self-signed test identities, valid from 2000 to 2999: one for this machine's loopback
// address and name, one for another host.
const char kLoopbackCertificate[] = "-----BEGIN CERTIFICATE-----\n"
                                    "MIIBVTCB/KADAgECAhRgeJ+ZXvhU5lzwe+LA6vsqjhijVTAKBggqhkjOPQQDAjAT\n"
                                    "MREwDwYDVQQDDAhsb29wYmFjazAgFw0wMDAxMDEwMDAwMDBaGA8yOTk5MTIzMTAw\n"
                                    "MDAwMFowEzERMA8GA1UEAwwIbG9vcGJhY2swWTATBgcqhkjOPQIBBggqhkjOPQMB\n"
                                    "BwNCAAQy5MHXRFprD+e6ij7PhXMIn/xvGzG6aAlXR7emzFKi9eSEI4CveeVYrTv8\n"
                                    "pD6iHi3JjmwOHF3d29HuvO2KlitSoywwKjAaBgNVHREEEzARgglsb2NhbGhvc3SH\n"
                                    "BH8AAAEwDAYDVR0TAQH/BAIwADAKBggqhkjOPQQDAgNIADBFAiEA/AfuGLQGkoEL\n"
                                    "zCgFwF0AccJQIuZrJ12q3pc0ZM30qM8CIG4jalJVp1Vy8n8OpnsynVzHqkdTbaqk\n"
                                    "Kml1PpFJfzMd\n"
                                    "-----END CERTIFICATE-----\n";
const char kLoopbackKey[] = "-----BEGIN PRIVATE KEY-----\n"
                            "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgSY+40tmcHWB+zD5X\n"
                            "YJLjctMQssLj7TQKq7408Ab/sD2hRANCAAQy5MHXRFprD+e6ij7PhXMIn/xvGzG6\n"
                            "aAlXR7emzFKi9eSEI4CveeVYrTv8pD6iHi3JjmwOHF3d29HuvO2KlitS\n"
                            "-----END PRIVATE KEY-----\n";
const char kElsewhereCertificate[] = "-----BEGIN CERTIFICATE-----\n"
                                     "MIIBVzCB/aADAgECAhQYmgOfLZ94nSkPB6eK+EHOXx8I3jAKBggqhkjOPQQDAjAU\n"
                                     "MRIwEAYDVQQDDAllbHNld2hlcmUwIBcNMDAwMTAxMDAwMDAwWhgPMjk5OTEyMzEw\n"
                                     "MDAwMDBaMBQxEjAQBgNVBAMMCWVsc2V3aGVyZTBZMBMGByqGSM49AgEGCCqGSM49\n"
                                     "AwEHA0IABDijRBAGbXTIzpysuXbitW8JOYWx6XuZBE+9bCnLLfYS2CNzyyyUuP3k\n"
                                     "anhP71N+NQg84f0Pa4us5wbEDD2ojXSjKzApMBkGA1UdEQQSMBCCDmVsc2V3aGVy\n"
                                     "ZS50ZXN0MAwGA1UdEwEB/wQCMAAwCgYIKoZIzj0EAwIDSQAwRgIhAKjg0+qzNJB2\n"
                                     "Yme3ET/0csdu3OpTmVnIxA2INReW0Ob8AiEAymarz0TyX8Ne++GeFyqf3I9a13Um\n"
                                     "6N8Qcdv+DForQrU=\n"
                                     "-----END CERTIFICATE-----\n";
const char kElsewhereKey[] = "-----BEGIN PRIVATE KEY-----\n"
                             "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg+MOYlH9Uw3AQNrgy\n"
                             "XeqgEIRGwRWiJr+VVR/TUQuS3LmhRANCAAQ4o0QQBm10yM6crLl24rVvCTmFsel7\n"
                             "mQRPvWwpyy32Etgjc8sslLj95Gp4T+9TfjUIPOH9D2uLrOcGxAw9qI10\n"
                             "-----END PRIVATE KEY-----\n";

// An HTTPS server on 127.0.0.1 that answers every request with "ok".
class TlsServer : public QObject {
public:
    TlsServer(const QByteArray &certificate, const QByteArray &key)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(certificate));
        configuration.setPrivateKey(QSslKey(key, QSsl::Ec));
        m_server.setSslConfiguration(configuration);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    ++m_requests;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(m_server.serverPort())); }
    int requests() const { return m_requests; }

private:
    QSslServer m_server;
    int m_requests = 0;
};

// The process's peak resident memory in bytes, after resetting the peak where the
// kernel allows it; nothing where /proc tells nothing.
std::optional<qint64> peakResidentBytes(bool reset)
{
    if (reset) {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            return std::nullopt;
    }
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return std::nullopt;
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

    // An answer to HEAD declares the length of a body that does not come: the exchange ends
    // with the head.
    void answerToHeadEndsWithItsHead()
    {
        HttpTestServer server;
        server.setResponse("HEAD", "/x", Response::reply(200, QByteArray(1000, 'x')));
        HttpRequest head = get(server.url("/x"));
        head.method = "HEAD";
        const auto probe = exchange(NetworkHttpTransport::make(), head);
        QVERIFY(probe.succeeded());
        QCOMPARE(probe.value()->statusCode, 200);
        QCOMPARE(probe.value()->headers.value("content-length"), QByteArray("1000"));
        QCOMPARE(probe.value()->body, QByteArray());
    }

    void redirectsAreHandedBack_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sameOrigin");
        QTest::addColumn<QByteArray>("method");
        for (int status : {301, 302, 303, 307, 308}) {
            QTest::addRow("%d to another origin", status) << status << false << QByteArray("DELETE");
            QTest::addRow("%d to the same origin", status) << status << true << QByteArray("DELETE");
        }
        // A body that is sent only once is still no reason to lose the answer.
        for (int status : {307, 308})
            QTest::addRow("%d after a POST", status) << status << true << QByteArray("POST");
    }

    void redirectsAreHandedBack()
    {
        QFETCH(int, status);
        QFETCH(bool, sameOrigin);
        QFETCH(QByteArray, method);
        HttpTestServer server;
        HttpTestServer elsewhere;
        const QUrl target = sameOrigin ? server.url("/moved") : elsewhere.url("/moved");
        server.setResponse(method, "/api/mac/session", Response::redirect(status, target.toString()));
        server.setResponse(method, "/moved", Response::reply(204));
        elsewhere.setResponse(method, "/moved", Response::reply(204));

        HttpRequest request = get(server.url("/api/mac/session"));
        request.method = method;
        request.headers.append("Authorization", "Bearer redirect-canary");
        const HttpTransport transport = NetworkHttpTransport::make();
        const auto probe = exchange(transport, request);
        QVERIFY(probe.succeeded());
        QCOMPARE(probe.value()->statusCode, status);
        QCOMPARE(probe.value()->headers.value("location"), target.toString().toUtf8());
        settle(transport, server);
        settle(transport, elsewhere);
        QCOMPARE(server.requestCount("/api/mac/session"), 1);
        QCOMPARE(server.requestCount("/moved"), 0);
        QCOMPARE(elsewhere.requestCount("/moved"), 0);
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

    // Qt sends a request again on a new connection when the first closes without an
    // answer; a request that is not idempotent may already have been acted on, so it fails.
    void requestsThatMustNotRepeatGoOutOnce_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("hasBody");
        QTest::newRow("POST with a body") << QByteArray("POST") << true;
        QTest::newRow("POST without a body") << QByteArray("POST") << false;
        QTest::newRow("PATCH") << QByteArray("PATCH") << true;
    }

    void requestsThatMustNotRepeatGoOutOnce()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, hasBody);
        HttpTestServer server;
        server.setResponse(method, "/once", Response::close());
        HttpRequest request = get(server.url("/once"));
        request.method = method;
        if (hasBody)
            request.body = "{\"a\":1}";
        const auto probe = exchange(NetworkHttpTransport::make(), request);
        QVERIFY(probe.failed());
        QCOMPARE(probe.errorAs<HttpTransportError>()->transportCode(), TransportCode::Failed);
        QCOMPARE(server.requestCount("/once"), 1);
        QCOMPARE(server.lastRequest()->body, hasBody ? QByteArray("{\"a\":1}") : QByteArray());
    }

    // Over TLS an answer comes only from a peer whose certificate is trusted and names the
    // host asked for; from any other peer, not a byte of the request goes out.
    void tlsPeersAreVerified_data()
    {
        QTest::addColumn<QByteArray>("certificate");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("answered");
        QTest::newRow("trusted, names the host")
            << QByteArray(kLoopbackCertificate) << QByteArray(kLoopbackKey) << true << true;
        QTest::newRow("not trusted") << QByteArray(kLoopbackCertificate) << QByteArray(kLoopbackKey) << false << false;
        QTest::newRow("trusted, names another host")
            << QByteArray(kElsewhereCertificate) << QByteArray(kElsewhereKey) << true << false;
    }

    void tlsPeersAreVerified()
    {
        QFETCH(QByteArray, certificate);
        QFETCH(QByteArray, key);
        QFETCH(bool, trusted);
        QFETCH(bool, answered);
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        TlsServer server(certificate, key);
        const QSslConfiguration systemTrust = QSslConfiguration::defaultConfiguration();
        const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(systemTrust); });
        if (trusted) {
            QSslConfiguration withTestIdentity = systemTrust;
            withTestIdentity.addCaCertificate(QSslCertificate(certificate));
            QSslConfiguration::setDefaultConfiguration(withTestIdentity);
        }

        const auto probe = exchange(NetworkHttpTransport::make(), get(server.url()));
        QVERIFY(probe.isDone());
        if (answered) {
            QVERIFY(probe.succeeded());
            QCOMPARE(probe.value()->body, QByteArray("ok"));
            QCOMPARE(server.requests(), 1);
        } else {
            QCOMPARE(probe.errorAs<HttpTransportError>()->transportCode(), TransportCode::Failed);
            QCOMPARE(probe.errorAs<HttpTransportError>()->networkError(), int(QNetworkReply::SslHandshakeFailedError));
            QCOMPARE(server.requests(), 0);
        }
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

    // Answers at and just over the cap, with and without a declared length: the cap is a
    // bound on the body, not on what Qt happens to report. The application's own cap (1 MiB,
    // written out so that a cap changed by mistake fails) and one a caller sets.
    void bodyCapIsExact_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("cap"); // 0: the transport's default
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("fits");
        const qint64 cap = 64 * 1024;
        const qint64 defaultCap = 1024 * 1024;
        const QByteArray declared = "HTTP/1.1 200 OK\r\nContent-Length: %1\r\n\r\n";
        const QByteArray closeDelimited = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        QTest::newRow("declared, at the cap") << declared << cap << cap << true;
        QTest::newRow("declared, one over") << declared << cap << cap + 1 << false;
        QTest::newRow("undeclared, at the cap") << closeDelimited << cap << cap << true;
        QTest::newRow("undeclared, one over") << closeDelimited << cap << cap + 1 << false;
        QTest::newRow("default cap, declared, at it") << declared << qint64(0) << defaultCap << true;
        QTest::newRow("default cap, declared, one over") << declared << qint64(0) << defaultCap + 1 << false;
        QTest::newRow("default cap, undeclared, at it") << closeDelimited << qint64(0) << defaultCap << true;
        QTest::newRow("default cap, undeclared, one over") << closeDelimited << qint64(0) << defaultCap + 1 << false;
    }

    void bodyCapIsExact()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, cap);
        QFETCH(qint64, size);
        QFETCH(bool, fits);
        StreamingServer server(QByteArray(head).replace("%1", QByteArray::number(size)), {}, size, true);
        QVERIFY(server.isListening());

        const HttpTransport transport = cap ? NetworkHttpTransport::make(nullptr, cap) : NetworkHttpTransport::make();
        const auto probe = exchange(transport, get(server.url()));
        QVERIFY(probe.isDone());
        if (fits) {
            QVERIFY(probe.succeeded());
            QCOMPARE(probe.value()->body, QByteArray(size, 'x'));
        } else {
            QCOMPARE(probe.errorAs<HttpTransportError>()->transportCode(), TransportCode::BodyTooLarge);
        }
    }

    // A declared length over the cap is refused on the head alone, without waiting for a
    // body that may never come.
    void declaredOversizedBodyIsRefusedAtOnce()
    {
        StreamingServer server("HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n\r\n", QByteArray(1024, 'x'), 0);
        QVERIFY(server.isListening());
        const auto probe = exchange(NetworkHttpTransport::make(), get(server.url(), 3s));
        QVERIFY(probe.isDone());
        QCOMPARE(probe.errorAs<HttpTransportError>()->transportCode(), TransportCode::BodyTooLarge);
    }

    // A 512 MiB answer is cut off near the 1 MiB cap: the process holds a few times the
    // cap at most, and what the server got onto the wire is the cap plus what the two
    // sides' socket buffers hold.
    void streamedOversizedBodyStaysBounded_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("close-delimited") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        QTest::newRow("declared as huge") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n");
    }

    void streamedOversizedBodyStaysBounded()
    {
        QFETCH(QByteArray, head);
        const qint64 streamed = 512LL * 1024 * 1024;
        StreamingServer server(head, {}, streamed);
        QVERIFY(server.isListening());
        const std::optional<qint64> before = peakResidentBytes(true);

        const auto probe = exchange(NetworkHttpTransport::make(), get(server.url(), 20s));
        QVERIFY(probe.isDone());
        QCOMPARE(probe.errorAs<HttpTransportError>()->transportCode(), TransportCode::BodyTooLarge);
        QVERIFY(waitUntil([&] { return server.closed(); }));
        const qint64 sent = server.bodyBytesWritten();
        QVERIFY2(sent < 16 * 1024 * 1024, qPrintable(QString::number(sent)));
        const std::optional<qint64> after = peakResidentBytes(false);
        // AddressSanitizer keeps freed memory in quarantine and pads every allocation, so
        // resident memory says nothing there; the bytes the server got out still bound it.
        if (before && after && !TestBuild::sanitized())
            QVERIFY2(*after - *before < 8 * 1024 * 1024, qPrintable(QString::number(*after - *before)));
    }

    // While the main thread is busy and reads nothing, nothing else reads the answer either:
    // the server, as fast as loopback, gets no more onto the wire than the client's read
    // buffer and the two sides' socket buffers hold, whatever the method.
    void busyReaderHoldsTheServerBack_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<std::optional<QByteArray>>("body");
        QTest::newRow("GET") << QByteArray("GET") << std::optional<QByteArray>();
        QTest::newRow("POST") << QByteArray("POST") << std::optional<QByteArray>("{}");
        QTest::newRow("PUT") << QByteArray("PUT") << std::optional<QByteArray>("{}");
    }

    void busyReaderHoldsTheServerBack()
    {
        QFETCH(QByteArray, method);
        QFETCH(std::optional<QByteArray>, body);
        const qint64 limit = 1024LL * 1024 * 1024;
        ThreadedStreamer server(limit);
        HttpRequest request = get(server.url(), 20s);
        request.method = method;
        request.body = body;
        auto probe = TaskProbe<HttpResponse>::start(NetworkHttpTransport::make()(request));
        QVERIFY(waitUntil([&] { return server.requestReceived(); }));

        // From here the main thread stays busy, taking no events, from before the answer's
        // first byte until the server has sent nothing for a while.
        server.release();
        qint64 sentWhileBusy = 0;
        int quietSamples = 0;
        for (QDeadlineTimer deadline(10s); quietSamples < 3 && !deadline.hasExpired();) {
            QThread::msleep(100);
            const qint64 sent = server.written();
            quietSamples = sent > 0 && sent == sentWhileBusy ? quietSamples + 1 : 0;
            sentWhileBusy = sent;
        }
        // Tells a client that read past its buffer (most of it taken in) from bytes that only
        // sit in the server's send queue.
        const qint64 unsentWhileBusy = server.unsent();
        QVERIFY(waitUntil([&] { return probe.isDone(); }, 20s));
        QCOMPARE(probe.errorAs<HttpTransportError>()->transportCode(), TransportCode::BodyTooLarge);
        qInfo("%lld bytes sent while busy, %lld of them still in the server's send queue", sentWhileBusy,
              unsentWhileBusy);
        QVERIFY2(quietSamples == 3, qPrintable(QStringLiteral("still sending after %1 bytes").arg(sentWhileBusy)));
        QVERIFY2(sentWhileBusy < 16 * 1024 * 1024,
                 qPrintable(QStringLiteral("%1 bytes sent, %2 of them still in the server's send queue")
                                .arg(sentWhileBusy)
                                .arg(unsentWhileBusy)));
    }

    // A compressed answer is never inflated behind the cap's back: 16 MiB that deflate to
    // some 16 KiB come back as the bytes that were sent, as asked for.
    void compressedAnswersAreNotInflated()
    {
        const QByteArray deflated = qCompress(QByteArray(16 * 1024 * 1024, 'x'), 9).mid(4);
        StreamingServer server("HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: "
                                   + QByteArray::number(deflated.size()) + "\r\n\r\n",
                               deflated, 0);
        QVERIFY(server.isListening());
        HttpTestServer recording;
        recording.setResponse("GET", "/x", Response::reply(200));
        const HttpTransport transport = NetworkHttpTransport::make();

        const auto probe = exchange(transport, get(server.url()));
        QVERIFY(probe.succeeded());
        QCOMPARE(probe.value()->body, deflated);

        QVERIFY(exchange(transport, get(recording.url("/x"))).succeeded());
        QCOMPARE(recording.lastRequest()->header("accept-encoding"), QByteArray("identity"));
        HttpRequest chosen = get(recording.url("/x"));
        chosen.headers.append("Accept-Encoding", "gzip");
        QVERIFY(exchange(transport, chosen).succeeded());
        QCOMPARE(recording.lastRequest()->header("accept-encoding"), QByteArray("gzip"));
    }

    void unsafeRequestsNeverLeave_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("file URL") << QUrl("file:///etc/passwd") << QByteArray() << QByteArray();
        QTest::newRow("no scheme") << QUrl("api/mac/session") << QByteArray() << QByteArray();
        QTest::newRow("line break in value")
            << QUrl() << QByteArray("Authorization") << QByteArray("Bearer a\r\nX-Evil: 1");
        QTest::newRow("NUL in value") << QUrl() << QByteArray("Authorization") << QByteArray("Bearer a\0b", 10);
        QTest::newRow("space in name") << QUrl() << QByteArray("Bad Name") << QByteArray("v");
        QTest::newRow("colon in name") << QUrl() << QByteArray("Host:") << QByteArray("v");
        // Headers that frame the request are the transport's to write.
        QTest::newRow("Host") << QUrl() << QByteArray("host") << QByteArray("elsewhere.test");
        QTest::newRow("Content-Length") << QUrl() << QByteArray("Content-Length") << QByteArray("0");
        QTest::newRow("Transfer-Encoding") << QUrl() << QByteArray("Transfer-Encoding") << QByteArray("chunked");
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
        const HttpTransport transport = NetworkHttpTransport::make();
        const auto probe = exchange(transport, request);
        QCOMPARE(probe.errorAs<HttpTransportError>()->transportCode(), TransportCode::InvalidRequest);
        settle(transport, server);
        QCOMPARE(server.requestCount(), 1);
    }

    // Exchanges end with their manager, also one already waiting for its answer: long before
    // their time is up.
    void destroyedManagerFailsRequests_data()
    {
        QTest::addColumn<bool>("whileWaiting");
        QTest::newRow("before the request") << false;
        QTest::newRow("while the answer is awaited") << true;
    }

    void destroyedManagerFailsRequests()
    {
        QFETCH(bool, whileWaiting);
        HttpTestServer server;
        server.setResponse("GET", "/x", Response::silent());
        auto *manager = new QNetworkAccessManager;
        const HttpTransport transport = NetworkHttpTransport::make(manager);
        if (!whileWaiting)
            delete manager;
        auto probe = TaskProbe<HttpResponse>::start(transport(get(server.url("/x"), 60s)));
        if (whileWaiting) {
            QVERIFY(waitUntil([&] { return server.requestCount("/x") == 1; }, 10s));
            delete manager;
        }
        QVERIFY(waitUntil([&] { return probe.isDone(); }, 10s));
        QCOMPARE(probe.errorAs<HttpTransportError>()->transportCode(), TransportCode::Failed);
    }

    // The proxy setting that applies, the application's or the given manager's, carries every
    // exchange through a tunnel, to a host only the proxy would know.
    void proxiesAreUsed_data()
    {
        QTest::addColumn<bool>("managerProxy");
        QTest::newRow("the application's proxy") << false;
        QTest::newRow("the manager's proxy") << true;
    }

    void proxiesAreUsed()
    {
        QFETCH(bool, managerProxy);
        TunnelProxy proxy;
        QNetworkAccessManager manager;
        const QNetworkProxy applicationProxy = QNetworkProxy::applicationProxy();
        const auto restore = qScopeGuard([&] { QNetworkProxy::setApplicationProxy(applicationProxy); });
        if (managerProxy)
            manager.setProxy(proxy.proxy());
        else
            QNetworkProxy::setApplicationProxy(proxy.proxy());
        const HttpTransport transport =
            managerProxy ? NetworkHttpTransport::make(&manager) : NetworkHttpTransport::make();

        const auto probe = exchange(transport, get(QUrl(QStringLiteral("http://origin.test:8080/x"))));
        QVERIFY(probe.succeeded());
        QCOMPARE(probe.value()->body, QByteArray("proxied"));
        QCOMPARE(proxy.targets(), QByteArrayList{"CONNECT origin.test:8080 HTTP/1.1"});
    }

    // --- The test server itself, as later tests rely on it

    void serverAnswersOnceThenPersistently()
    {
        HttpTestServer server;
        server.setResponse("POST", "/p", Response::reply(200, "always"));
        server.setResponseOnce("POST", "/p", Response::reply(201, "first"));
        server.setResponseOnce("POST", "/p", Response::reply(202, "second"));
        server.setHandler("POST", "/echo",
                          [](const HttpTestServer::Request &request) { return Response::reply(200, request.body); });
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
