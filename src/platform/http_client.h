// SPDX-License-Identifier: MIT
#pragma once

#include "async.h"
#include "http_errors.h"
#include "http_headers.h"
#include "http_request.h"
#include "http_response.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class QNetworkAccessManager;
class QNetworkReply;

namespace folvia::platform {

// Takes a streamed answer as it arrives instead of collecting its body:
// `head` once with the status and headers (and an empty body), before any
// piece; then `piece` with each piece of the body, in order. Returning false
// from either stops the exchange at once; the request then fails with
// HttpTransportError of kind Stopped. Callbacks run on the client's thread.
struct BodyReceiver {
    std::function<bool(const HttpResponse &head)> head;
    std::function<bool(QByteArrayView piece)> piece;
};

// HTTP over one QNetworkAccessManager. Use it on the thread that made it.
//
// An answer that carries an HTTP status is a response, whatever the status;
// callers decide which statuses they accept (ensureSuccess()). Only a request
// without a complete answer fails, with HttpTransportError: refused, dropped
// or cut off mid-body, timed out, TLS, name lookup. TLS certificates are
// always verified.
//
// Time-outs are our own timers, not Qt's transfer time-out, so that a
// time-out is told apart from other aborts: TimeoutMode::Total limits the
// whole exchange, TimeoutMode::Inactivity restarts on every byte sent or
// received, and a request's totalTimeout limits the whole exchange besides.
//
// A request whose cancellation token is cancelled, or every request at once
// through close(), is aborted at once and fails in transport with the kind
// Cancelled; a request sent with a token already cancelled never leaves.
//
// A cross-origin redirect under RedirectPolicy::SameOrigin is not followed
// and fails the request in transport (its final answer never came).
//
// Qt opens at most six connections per host; further requests wait inside
// Qt and count as in flight here.
//
// Destroying the client aborts the requests in flight; their awaiters resume
// on a later event-loop turn with HttpTransportError of kind Cancelled and
// never touch the destroyed client.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // The request is on its way when this returns (the task is eager).
    QCoro::Task<HttpResponse> send(HttpRequest request);

    QCoro::Task<HttpResponse> get(const QUrl &url, const HttpHeaders &headers = {},
                                  std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // POSTs the body as compact UTF-8 JSON (jsonBytes) with Content-Type
    // application/json, unless the headers already name a Content-Type.
    QCoro::Task<HttpResponse> postJson(const QUrl &url, const nlohmann::ordered_json &body,
                                       const HttpHeaders &headers = {},
                                       std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Sends the request and hands its body to the receiver piece by piece,
    // so a large download never sits in memory; at most kStreamBufferBytes
    // wait inside Qt at any time. The response has no body.
    QCoro::Task<HttpResponse> stream(HttpRequest request, BodyReceiver receiver);
    static constexpr qint64 kStreamBufferBytes = 256 * 1024;

    // Requests sent and not yet answered.
    int inFlight() const { return static_cast<int>(m_pending.size()); }

    // The program's shutdown: aborts every request in flight and fails every
    // later one at once, as Cancelled. Awaiters resume on a later event-loop
    // turn.
    void close();
    bool isClosed() const { return m_closed; }
    // Cancelled by close(): waits between requests (a retry's pause, a
    // server's request to back off) watch it, so a shutdown never waits them
    // out.
    CancellationToken closing() const { return m_closing.token(); }

private:
    struct Pending;

    Completer<HttpResponse> start(const HttpRequest &request, std::shared_ptr<BodyReceiver> receiver = nullptr);
    void receive(QNetworkReply *reply);
    void finish(QNetworkReply *reply);
    void timeOut(QNetworkReply *reply, std::chrono::milliseconds limit);
    void abort(QNetworkReply *reply);

    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::unordered_map<QNetworkReply *, std::shared_ptr<Pending>> m_pending;
    bool m_closed = false;
    CancellationSource m_closing;
};

} // namespace folvia::platform
