#pragma once

#include "Networking/Transport/HttpHeaders.h"
#include "Platform/ContinuousClock.h"
#include "support/WaitUntil.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QHttpServerRequest;
class QTcpSocket;

// An HTTP/1.1 server on 127.0.0.1 with a random port, for tests of HTTP clients. It
// records every request it receives (method, path, query, headers, body, connection) and
// answers each one as the test scripted it: any status with any headers and body, JSON,
// redirects, hand-written bytes, an answer after a delay, silence, or a closed connection.
//
// Requests are matched on method and path ("/api/mac/session"). For each request the
// first queued one-time answer for its method and path is used, else its persistent
// answer, else the fallback (404 with an empty body unless set).
//
// Connections are numbered from 0 in the order their first request arrived.
class HttpTestServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        int index = -1;
        int connection = -1;
        QByteArray method; // "GET", "POST", "DELETE", ...
        QString path;      // decoded, with its leading "/"
        QString query;     // without the '?', still percent-encoded
        HttpHeaders headers;
        QByteArray body;
        ContinuousInstant receivedAt;

        std::optional<QByteArray> header(QByteArrayView name) const { return headers.value(name); }
        int headerCount(QByteArrayView name) const { return headers.count(name); }
        // The body as a JSON object; nothing when it is not one.
        std::optional<QJsonObject> jsonBody() const;
    };

    struct Response {
        enum class Kind {
            // A well-formed HTTP/1.1 response from status, headers and body.
            Reply,
            // These bytes exactly (then the connection is closed, unless keepOpen).
            Raw,
            // No answer at all; the connection stays open.
            Silent,
            // The connection is closed without an answer.
            Close,
        };

        Kind kind = Kind::Reply;
        int status = 200;
        HttpHeaders headers; // Content-Length is added unless given
        QByteArray body;
        std::chrono::milliseconds delay{0};
        bool held = false;
        bool closeAfter = false;

        // Status with a body of any kind (no Content-Type unless given in headers).
        static Response reply(int status, QByteArray body = {}, HttpHeaders headers = {});
        // Status with a JSON body written as given (malformed JSON too) and
        // Content-Type application/json.
        static Response json(int status, QByteArray json);
        static Response json(int status, const QJsonObject &object);
        // A redirect to `location`, absolute or relative.
        static Response redirect(int status, const QString &location);
        static Response raw(QByteArray bytes, bool keepOpen = false);
        static Response silent();
        static Response close();

        // The same answer, sent `delay` after the request arrived.
        Response after(std::chrono::milliseconds delay) const;
        // The same answer, sent when the test calls releaseHeld(): whatever the client does
        // meanwhile happens before it, however slow the machine.
        Response heldBack() const;
        // The same answer, then the connection is closed.
        Response closing() const;
    };

    using Handler = std::function<Response(const Request &)>;

    explicit HttpTestServer(QObject *parent = nullptr);
    ~HttpTestServer() override;

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // http://127.0.0.1:<port>, no path.
    QUrl url() const;
    // http://127.0.0.1:<port><path>
    QUrl url(const QString &path) const;

    // --- Scripting
    void setResponse(const QByteArray &method, const QString &path, Response response);
    // Computes the persistent answer from each request.
    void setHandler(const QByteArray &method, const QString &path, Handler handler);
    // One-time answers, used in order ahead of the persistent one.
    void setResponseOnce(const QByteArray &method, const QString &path, Response response);
    void setFallbackResponse(Response response) { m_fallback = std::move(response); }
    void clearResponses();

    // --- Observation
    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QString &path) const;
    int requestCount() const { return int(m_requests.size()); }
    int requestCount(const QString &path) const;
    std::optional<Request> lastRequest() const;
    void clearRequests() { m_requests.clear(); }
    int connectionCount() const { return m_connectionCount; }
    // Answers scripted with a delay, or held back, that have not gone out yet.
    int pendingAnswerCount() const { return m_pendingAnswers; }
    // Sends the answers held back so far, in the order their requests came; answers how many.
    int releaseHeld();

    // Runs the event loop until `count` requests in all have arrived.
    bool waitForRequests(int count, std::chrono::milliseconds timeout = kWaitLimit);

    static QByteArray reasonPhrase(int status);
    // The bytes of a Reply answer as they go on the wire.
    static QByteArray serialize(const Response &response, bool headRequest = false);

private:
    class Backend;
    friend class Backend;
    using Key = std::pair<QByteArray, QString>;

    void handle(const QHttpServerRequest &request, QTcpSocket *socket);
    Response responseFor(const Request &request);
    void send(QPointer<QTcpSocket> socket, const Response &response, bool headRequest);

    std::unique_ptr<Backend> m_backend;
    quint16 m_port = 0;
    QList<Request> m_requests;
    std::map<Key, Handler> m_handlers;
    std::map<Key, std::deque<Response>> m_once;
    Response m_fallback = Response::reply(404);
    int m_connectionCount = 0;
    int m_pendingAnswers = 0;
    struct HeldAnswer {
        QPointer<QTcpSocket> socket;
        Response response;
        bool headRequest = false;
    };
    QList<HeldAnswer> m_held;
};
