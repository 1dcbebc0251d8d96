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

HttpResponse readResponse(QNetworkReply &reply)
{
    HttpResponse response;
    response.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    response.headers = reply.rawHeaderPairs();
    response.body = reply.readAll();
    return response;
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

Completer<HttpResponse> HttpClient::start(const HttpRequest &request)
{
    auto state = std::make_shared<Pending>();
    if (m_closed || request.cancellation.isCancelled()) {
        state->completer.fail(std::make_exception_ptr(HttpTransportError(TransportErrorKind::Cancelled)));
        return state->completer;
    }

    QNetworkReply *reply = dispatch(*m_manager, toQtRequest(request), request);
    m_pending.emplace(reply, state);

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
    if (!hasStatus || isTransportFailure(code)) {
        const QNetworkReply::NetworkError reported =
            code == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError : code;
        state->completer.fail(std::make_exception_ptr(HttpTransportError(transportErrorKind(reported), reported)));
        return;
    }
    state->completer.complete(readResponse(*reply));
}

} // namespace folvia::platform
