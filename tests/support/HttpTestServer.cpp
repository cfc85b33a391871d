/*
 * Runs a local HTTP server whose answers the test scripts by method and path. Qt parses the
 * requests; Backend passes each one to handle(), which records it, picks a response through
 * responseFor() and sends it at once, after a delay, or when releaseHeld() is called. Response
 * objects describe the answer, including raw bytes, silence or a closed connection, and send()
 * turns them into bytes on the socket. Those bytes are written here rather than by Qt, so a test
 * decides on the headers and can break the protocol on purpose.
 */
#include "support/HttpTestServer.h"

#include "support/WaitUntil.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Dynamic property on the socket that holds its connection number, so requests on a kept-alive
// connection carry the same one.
constexpr const char *kConnectionProperty = "httpTestServerConnection";

// The upper-case names must match the keys setHandler() and setResponseOnce() build with
// toUpper().
QByteArray methodText(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

// HTTP allows no body for 1xx, 204 and 304; serialize() leaves out the body and its computed
// length for them.
bool statusHasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

} // namespace

// Hands every parsed request to the owner; nothing is routed by Qt.
class HttpTestServer::Backend : public QAbstractHttpServer {
public:
    explicit Backend(HttpTestServer *owner)
        : m_owner(owner)
    {
    }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        m_owner->handle(request, socket);
        // Returning true claims the request, so Qt looks for no route and missingHandler() has
        // nothing to do.
        return true;
    }
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override { }

private:
    HttpTestServer *m_owner;
};

// --- Records and scripts

std::optional<QJsonObject> HttpTestServer::Request::jsonBody() const
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A body that is empty, malformed or a JSON array gives nothing; only an object counts.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

HttpTestServer::Response HttpTestServer::Response::reply(int status, QByteArray body, HttpHeaders headers)
{
    Response response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

// The text is sent unchecked, so a test can also serve malformed JSON under this content type.
HttpTestServer::Response HttpTestServer::Response::json(int status, QByteArray json)
{
    HttpHeaders headers;
    headers.append("Content-Type", "application/json");
    return reply(status, std::move(json), std::move(headers));
}

HttpTestServer::Response HttpTestServer::Response::json(int status, const QJsonObject &object)
{
    return json(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

HttpTestServer::Response HttpTestServer::Response::redirect(int status, const QString &location)
{
    HttpHeaders headers;
    headers.append("Location", location.toUtf8());
    return reply(status, {}, std::move(headers));
}

// The bytes go out exactly as given: no status line, headers or length are added, and a HEAD
// request makes no difference.
HttpTestServer::Response HttpTestServer::Response::raw(QByteArray bytes, bool keepOpen)
{
    Response response;
    response.kind = Kind::Raw;
    response.body = std::move(bytes);
    response.closeAfter = !keepOpen;
    return response;
}

HttpTestServer::Response HttpTestServer::Response::silent()
{
    Response response;
    response.kind = Kind::Silent;
    return response;
}

HttpTestServer::Response HttpTestServer::Response::close()
{
    Response response;
    response.kind = Kind::Close;
    return response;
}

// The modifiers change a copy, so they can be chained, as in reply(404).after(20ms).closing(), and
// a shared response stays as it was.
HttpTestServer::Response HttpTestServer::Response::after(std::chrono::milliseconds by) const
{
    Response response = *this;
    response.delay = by;
    return response;
}

HttpTestServer::Response HttpTestServer::Response::heldBack() const
{
    Response response = *this;
    response.held = true;
    return response;
}

HttpTestServer::Response HttpTestServer::Response::closing() const
{
    Response response = *this;
    response.closeAfter = true;
    return response;
}

QByteArray HttpTestServer::reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 410:
        return "Gone";
    case 426:
        return "Upgrade Required";
    case 428:
        return "Precondition Required";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        // An unlisted code still gets a phrase: 418 gives "HTTP/1.1 418 Status".
        return "Status";
    }
}

// A 200 with the body "hi" becomes the status line, its headers, "Content-Length: 2", an empty
// line and "hi". For HEAD the length stays 2 but the body is left out, as HTTP asks.
QByteArray HttpTestServer::serialize(const Response &response, bool headRequest)
{
    const bool noBody = statusHasNoBody(response.status);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers.fields)
        out += name + ": " + value + "\r\n";
    // A Content-Length set by the test is kept, so it can differ from the real size of the body.
    if (!response.headers.value("Content-Length") && !noBody)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (response.closeAfter)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!noBody && !headRequest)
        out += response.body;
    return out;
}

// --- Server

HttpTestServer::HttpTestServer(QObject *parent)
    : QObject(parent)
    , m_backend(std::make_unique<Backend>(this))
{
    // Port 0 lets the system pick a free port, so servers in parallel tests do not collide; url()
    // carries the port it chose.
    m_port = m_backend->listen(QHostAddress::LocalHost, 0);
}

// Defined here because destroying m_backend needs the complete Backend class.
HttpTestServer::~HttpTestServer() = default;

QUrl HttpTestServer::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    return url;
}

QUrl HttpTestServer::url(const QString &path) const
{
    QUrl withPath = url();
    // setPath() takes the path as decoded text: a '?' in it is encoded as part of the path and
    // starts no query.
    withPath.setPath(path);
    return withPath;
}

void HttpTestServer::setResponse(const QByteArray &method, const QString &path, Response response)
{
    setHandler(method, path, [response](const Request &) { return response; });
}

void HttpTestServer::setHandler(const QByteArray &method, const QString &path, Handler handler)
{
    // Replaces an earlier handler for the same method and path. It stays in force for further
    // requests, unlike the queued responses of setResponseOnce().
    m_handlers[{method.toUpper(), path}] = std::move(handler);
}

void HttpTestServer::setResponseOnce(const QByteArray &method, const QString &path, Response response)
{
    m_once[{method.toUpper(), path}].push_back(std::move(response));
}

// Unscripted requests get 404 again. Recorded requests and answers still held or delayed are left
// alone.
void HttpTestServer::clearResponses()
{
    m_handlers.clear();
    m_once.clear();
    m_fallback = Response::reply(404);
}

QList<HttpTestServer::Request> HttpTestServer::requests(const QString &path) const
{
    QList<Request> matching;
    for (const Request &request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

int HttpTestServer::requestCount(const QString &path) const
{
    return int(requests(path).size());
}

std::optional<HttpTestServer::Request> HttpTestServer::lastRequest() const
{
    if (m_requests.isEmpty())
        return std::nullopt;
    return m_requests.last();
}

bool HttpTestServer::waitForRequests(int count, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return requestCount() >= count; }, timeout);
}

void HttpTestServer::handle(const QHttpServerRequest &incoming, QTcpSocket *socket)
{
    // The first request on a socket gives it a number; later ones read it back, which shows a test
    // whether the client reused its connection.
    QVariant connection = socket->property(kConnectionProperty);
    if (!connection.isValid()) {
        connection = m_connectionCount++;
        socket->setProperty(kConnectionProperty, connection);
    }

    Request request;
    request.index = int(m_requests.size());
    request.connection = connection.toInt();
    request.method = methodText(incoming.method());
    // The path is stored without the query, so "/a?x=1" is answered by the script for "/a".
    request.path = incoming.url().path();
    request.query = incoming.url().query(QUrl::FullyEncoded);
    for (const auto &[name, value] : incoming.headers())
        request.headers.append(name, value);
    request.body = incoming.body();
    request.receivedAt = ContinuousClock::now();
    // Recorded before the response is chosen, so a handler that looks at the server's requests
    // finds the current one, and silent answers are recorded too.
    m_requests.append(request);

    const Response response = responseFor(request);
    const bool headRequest = request.method == "HEAD";
    // The client may hang up while an answer waits; QPointer then turns null and send() drops the
    // answer.
    QPointer<QTcpSocket> target(socket);
    // Held goes before delayed: a response with both waits for releaseHeld() and its delay is not
    // used.
    if (response.held) {
        ++m_pendingAnswers;
        m_held.append({target, response, headRequest});
        return;
    }
    if (response.delay <= std::chrono::milliseconds::zero()) {
        send(target, response, headRequest);
        return;
    }
    ++m_pendingAnswers;
    // With the server as the timer's context, a delayed answer is dropped if the server is
    // destroyed first.
    QTimer::singleShot(response.delay, this, [this, target, response, headRequest] {
        --m_pendingAnswers;
        send(target, response, headRequest);
    });
}

int HttpTestServer::releaseHeld()
{
    // Taken out before sending, so an answer held from here on waits for the next release. The
    // result counts the answers taken out, also those whose client has gone.
    const QList<HeldAnswer> held = std::exchange(m_held, {});
    for (const HeldAnswer &answer : held) {
        --m_pendingAnswers;
        send(answer.socket, answer.response, answer.headRequest);
    }
    return int(held.size());
}

// One-time responses come first, in the order they were queued, then the lasting handler, then the
// fallback. With one 503 queued over a lasting 200, the client sees 503, 200, 200.
HttpTestServer::Response HttpTestServer::responseFor(const Request &request)
{
    const Key key{request.method, request.path};
    // A used-up queue stays in the map, so it has to be tested for being empty as well.
    if (auto once = m_once.find(key); once != m_once.end() && !once->second.empty()) {
        Response response = std::move(once->second.front());
        once->second.pop_front();
        return response;
    }
    if (auto handler = m_handlers.find(key); handler != m_handlers.end())
        return handler->second(request);
    return m_fallback;
}

void HttpTestServer::send(QPointer<QTcpSocket> socket, const Response &response, bool headRequest)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    switch (response.kind) {
    case Response::Kind::Silent:
        // The connection stays open without a byte, which lets a test run into the client's
        // time-out.
        return;
    case Response::Kind::Close:
        socket->disconnectFromHost();
        return;
    case Response::Kind::Raw:
        socket->write(response.body);
        break;
    case Response::Kind::Reply:
        socket->write(serialize(response, headRequest));
        break;
    }
    // disconnectFromHost() waits until the written bytes are out, so the answer is not cut off.
    if (response.closeAfter)
        socket->disconnectFromHost();
}
