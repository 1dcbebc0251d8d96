// SPDX-License-Identifier: MIT
#include "http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <vector>

namespace folvia::platform {

struct HttpClient::Pending {
    Completer<HttpResponse> completer;
    QTimer *timer = nullptr;      // child of the reply
    QTimer *totalTimer = nullptr; // child of the reply
    // The limit that ran out, once one has.
    std::optional<std::chrono::milliseconds> expired;
    bool cancelled = false;
    CancellationToken::Subscription cancellation;
    // Streamed answers only.
    std::shared_ptr<BodyReceiver> receiver;
    bool headDelivered = false;
    bool stopped = false;
};

namespace {

// Errors of the connection or the protocol mean the answer is missing or
// incomplete even when a status line already arrived (a body cut off after
// the headers). Content and server errors are just statuses Qt names.
bool isTransportFailure(QNetworkReply::NetworkError code)
{
    // Qt reports some answers that carry a status (400, 418, 407) with these
    // codes; with a status they are responses like any other.
    if (code == QNetworkReply::ProtocolInvalidOperationError || code == QNetworkReply::ProxyAuthenticationRequiredError)
        return false;
    const int value = int(code);
    return (value >= 1 && value <= 199) || (value >= 301 && value <= 399);
}

QNetworkRequest toQtRequest(const HttpRequest &request)
{
    QNetworkRequest qt(request.url);
    for (const auto &[name, value] : request.headers) {
        // A null value would make Qt drop the header; an empty one is sent.
        qt.setRawHeader(name, value.isNull() ? QByteArray("") : value);
    }
    qt.setAttribute(QNetworkRequest::RedirectPolicyAttribute, request.redirects == RedirectPolicy::SameOrigin
                                                                  ? QNetworkRequest::SameOriginRedirectPolicy
                                                                  : QNetworkRequest::ManualRedirectPolicy);
    return qt;
}

QNetworkReply *dispatch(QNetworkAccessManager &manager, const QNetworkRequest &qt, const HttpRequest &request)
{
    const QByteArray method = request.method.toUpper();
    if (method == "GET" && request.body.isEmpty())
        return manager.get(qt);
    if (method == "HEAD" && request.body.isEmpty())
        return manager.head(qt);
    if (method == "POST")
        return manager.post(qt, request.body);
    if (method == "PUT")
        return manager.put(qt, request.body);
    if (method == "DELETE" && request.body.isEmpty())
        return manager.deleteResource(qt);
    return manager.sendCustomRequest(qt, method, request.body);
}

HttpResponse readHead(QNetworkReply &reply)
{
    HttpResponse response;
    response.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    response.headers = reply.rawHeaderPairs();
    return response;
}

HttpResponse readResponse(QNetworkReply &reply)
{
    HttpResponse response = readHead(reply);
    response.body = reply.readAll();
    return response;
}

// Hands what has arrived of a streamed answer to its receiver; false when the
// receiver refused it. Before the end, a redirect's head is not the answer:
// Qt may still follow it.
bool pump(QNetworkReply &reply, BodyReceiver &receiver, bool &headDelivered, bool atEnd)
{
    if (!headDelivered) {
        const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status <= 0 || (!atEnd && status >= 300 && status <= 399))
            return true;
        headDelivered = true;
        if (receiver.head && !receiver.head(readHead(reply)))
            return false;
    }
    constexpr qint64 kPiece = 64 * 1024;
    char buffer[kPiece];
    while (reply.bytesAvailable() > 0) {
        const qint64 n = reply.read(buffer, kPiece);
        if (n <= 0)
            break;
        if (receiver.piece && !receiver.piece(QByteArrayView(buffer, n)))
            return false;
    }
    return true;
}

} // namespace

HttpClient::HttpClient() : m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

HttpClient::~HttpClient()
{
    auto pending = std::exchange(m_pending, {});
    for (auto &[reply, state] : pending) {
        reply->disconnect();
        reply->abort();
        // Deleting the reply also deletes its timer, so nothing fires into
        // this client once it is gone.
        delete reply;
        state->completer.fail(std::make_exception_ptr(HttpTransportError(TransportErrorKind::Cancelled)));
    }
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    // The completer resumes us through the event loop, after the reply has
    // been read and released, so nothing here depends on `this` afterwards.
    ensureHeadersAreSafe(request.headers);
    Completer<HttpResponse> completer = start(request);
    co_return co_await completer.wait();
}

QCoro::Task<HttpResponse> HttpClient::get(const QUrl &url, const HttpHeaders &headers,
                                          std::optional<std::chrono::milliseconds> timeout)
{
    HttpRequest request;
    request.url = url;
    request.headers = headers;
    request.timeout = timeout;
    return send(std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::postJson(const QUrl &url, const nlohmann::ordered_json &body,
                                               const HttpHeaders &headers,
                                               std::optional<std::chrono::milliseconds> timeout)
{
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = url;
    request.headers = headers;
    if (!findHeader(headers, "Content-Type"))
        request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    request.body = jsonBytes(body);
    request.timeout = timeout;
    return send(std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::stream(HttpRequest request, BodyReceiver receiver)
{
    Completer<HttpResponse> completer = start(request, std::make_shared<BodyReceiver>(std::move(receiver)));
    co_return co_await completer.wait();
}

Completer<HttpResponse> HttpClient::start(const HttpRequest &request, std::shared_ptr<BodyReceiver> receiver)
{
    auto state = std::make_shared<Pending>();
    if (m_closed || request.cancellation.isCancelled()) {
        state->completer.fail(std::make_exception_ptr(HttpTransportError(TransportErrorKind::Cancelled)));
        return state->completer;
    }
    state->receiver = std::move(receiver);

    QNetworkReply *reply = dispatch(*m_manager, toQtRequest(request), request);
    m_pending.emplace(reply, state);

    if (state->receiver) {
        reply->setReadBufferSize(kStreamBufferBytes);
        // The head alone can settle it (a refused status or length), before any body.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply] { receive(reply); });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply] { receive(reply); });
    }
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] { finish(reply); });
    const auto limitTimer = [this, reply](std::chrono::milliseconds limit) {
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        timer->setInterval(limit);
        QObject::connect(timer, &QTimer::timeout, reply, [this, reply, limit] { timeOut(reply, limit); });
        return timer;
    };
    if (request.timeout) {
        state->timer = limitTimer(*request.timeout);
        if (request.timeoutMode == TimeoutMode::Inactivity) {
            QTimer *timer = state->timer;
            auto restart = [timer] { timer->start(); };
            QObject::connect(reply, &QNetworkReply::downloadProgress, timer, restart);
            QObject::connect(reply, &QNetworkReply::uploadProgress, timer, restart);
        }
        state->timer->start();
    }
    if (request.totalTimeout) {
        state->totalTimer = limitTimer(*request.totalTimeout);
        state->totalTimer->start();
    }
    state->cancellation = request.cancellation.onCancelled([this, reply] { abort(reply); });
    if (reply->isFinished())
        finish(reply);
    return state->completer;
}

void HttpClient::receive(QNetworkReply *reply)
{
    const auto it = m_pending.find(reply);
    if (it == m_pending.end())
        return;
    const std::shared_ptr<Pending> state = it->second;
    if (state->stopped || pump(*reply, *state->receiver, state->headDelivered, false))
        return;
    state->stopped = true;
    reply->abort();
    finish(reply);
}

void HttpClient::timeOut(QNetworkReply *reply, std::chrono::milliseconds limit)
{
    const auto it = m_pending.find(reply);
    if (it == m_pending.end())
        return;
    it->second->expired = limit;
    reply->abort();
    // abort() normally finishes the reply at once; make sure either way.
    finish(reply);
}

void HttpClient::abort(QNetworkReply *reply)
{
    const auto it = m_pending.find(reply);
    if (it == m_pending.end())
        return;
    it->second->cancelled = true;
    reply->abort();
    finish(reply);
}

void HttpClient::close()
{
    m_closed = true;
    std::vector<QNetworkReply *> replies;
    replies.reserve(m_pending.size());
    for (const auto &[reply, state] : m_pending)
        replies.push_back(reply);
    for (QNetworkReply *reply : replies)
        abort(reply);
    m_closing.cancel();
}

void HttpClient::finish(QNetworkReply *reply)
{
    const auto it = m_pending.find(reply);
    if (it == m_pending.end())
        return;
    const std::shared_ptr<Pending> state = it->second;
    m_pending.erase(it);
    if (state->timer)
        state->timer->stop();
    if (state->totalTimer)
        state->totalTimer->stop();
    state->cancellation.reset();
    reply->disconnect();
    reply->deleteLater();

    if (state->cancelled) {
        state->completer.fail(std::make_exception_ptr(HttpTransportError(TransportErrorKind::Cancelled)));
        return;
    }
    if (state->expired) {
        state->completer.fail(std::make_exception_ptr(
            HttpTransportError(TransportErrorKind::Timeout, QNetworkReply::NoError, state->expired)));
        return;
    }
    const QNetworkReply::NetworkError code = reply->error();
    const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() > 0;
    // The last piece of a streamed body can arrive together with the end.
    if (state->receiver && !state->stopped && hasStatus && !isTransportFailure(code) &&
        !pump(*reply, *state->receiver, state->headDelivered, true))
        state->stopped = true;
    if (state->stopped) {
        state->completer.fail(std::make_exception_ptr(HttpTransportError(TransportErrorKind::Stopped)));
        return;
    }
    if (!hasStatus || isTransportFailure(code)) {
        const QNetworkReply::NetworkError reported =
            code == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError : code;
        state->completer.fail(std::make_exception_ptr(HttpTransportError(transportErrorKind(reported), reported)));
        return;
    }
    state->completer.complete(state->receiver ? readHead(*reply) : readResponse(*reply));
}

} // namespace folvia::platform
