// SPDX-License-Identifier: MIT
#pragma once

#include "errors.h"
#include "http_response.h"

#include <QNetworkReply>

#include <chrono>
#include <optional>

namespace folvia::platform {

enum class TransportErrorKind {
    Timeout,           // our time-out ran out, or the socket timed out
    ConnectionRefused, // nobody listens at that address
    Closed,            // the peer closed or dropped the connection, also mid-body
    HostNotFound,      // the name did not resolve
    Tls,               // the TLS handshake or certificate check failed
    Cancelled,         // the client went away while the request was in flight
    Stopped,           // the receiver of a streamed answer stopped it
    Other,
};

// A request that got no complete answer. The message names only the kind and
// Qt's error code: never the address (its query may hold a key) nor headers.
class HttpTransportError : public AppError {
public:
    explicit HttpTransportError(TransportErrorKind kind, QNetworkReply::NetworkError code = QNetworkReply::NoError,
                                std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    TransportErrorKind kind() const { return m_kind; }
    QNetworkReply::NetworkError networkError() const { return m_code; }

private:
    TransportErrorKind m_kind;
    QNetworkReply::NetworkError m_code;
};

// A response whose status the caller did not accept. It carries the whole
// response; its message holds the status, the reason and at most
// kBodyExcerptLimit bytes of the body, with secrets masked.
class HttpStatusError : public AppError {
public:
    static constexpr qsizetype kBodyExcerptLimit = 2048;

    explicit HttpStatusError(HttpResponse response);
    // A caller's own message; it is masked like the default one.
    HttpStatusError(HttpResponse response, const QString &message);

    int status() const { return m_response.status; }
    const QByteArray &reason() const { return m_response.reason; }
    const HttpResponse &response() const { return m_response; }
    // The start of the body as text with secrets masked, "…" added when it
    // was cut.
    QString bodyExcerpt() const;

private:
    HttpResponse m_response;
};

TransportErrorKind transportErrorKind(QNetworkReply::NetworkError code);

} // namespace folvia::platform
