// SPDX-License-Identifier: MIT
#include "http_errors.h"

#include "redaction.h"

#include <QMetaEnum>

namespace folvia::platform {
namespace {

// Turns a failed exchange into an exception with a one-line message. transportErrorKind sorts a Qt
// error code into a coarse kind; the transport exception joins the words for its kind, a
// time-out's limit and Qt's name for the code. The status exception builds its line from the
// response's status, reason and shortened body and passes it through redactSecrets. Both make
// their message once, at construction.
QString kindText(TransportErrorKind kind)
{
    switch (kind) {
    case TransportErrorKind::Timeout:
        return QStringLiteral("timed out");
    case TransportErrorKind::ConnectionRefused:
        return QStringLiteral("connection refused");
    case TransportErrorKind::Closed:
        return QStringLiteral("connection closed before the answer was complete");
    case TransportErrorKind::HostNotFound:
        return QStringLiteral("host not found");
    case TransportErrorKind::Tls:
        return QStringLiteral("secure connection failed");
    case TransportErrorKind::Cancelled:
        return QStringLiteral("cancelled");
    case TransportErrorKind::Stopped:
        return QStringLiteral("stopped by the receiver");
    case TransportErrorKind::Other:
        break;
    }
    return QStringLiteral("network error");
}

QString otherText(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("redirect to another origin refused");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("too many redirects");
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("unsupported address");
    default:
        return kindText(TransportErrorKind::Other);
    }
}

QString transportMessage(TransportErrorKind kind, QNetworkReply::NetworkError code,
                         std::optional<std::chrono::milliseconds> timeout)
{
    QString text = QStringLiteral("Network request failed: ") +
                   (kind == TransportErrorKind::Other ? otherText(code) : kindText(kind));
    // With a limit of 30000 ms and no Qt code the text reads "Network request failed: timed out
    // after 30000 ms"; for other kinds the limit is ignored.
    if (kind == TransportErrorKind::Timeout && timeout)
        text += QStringLiteral(" after %1 ms").arg(timeout->count());
    if (code != QNetworkReply::NoError) {
        // valueToKey gives null for a value the enum does not name, so the bare number is shown
        // instead.
        const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
        text += QStringLiteral(" (%1)").arg(name ? QString::fromLatin1(name) : QString::number(int(code)));
    }
    return text;
}

QString excerptOf(const QByteArray &body)
{
    if (body.size() <= HttpStatusError::kBodyExcerptLimit)
        return QString::fromUtf8(body);
    // Cut before a UTF-8 continuation byte so no character is split.
    qsizetype cut = HttpStatusError::kBodyExcerptLimit;
    // The byte at the cut is the first one dropped. If a three-byte character starts at 2047, byte
    // 2048 is a continuation, so the cut moves back to 2047 and the whole character goes.
    while (cut > 0 && (static_cast<unsigned char>(body.at(cut)) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(body.left(cut)) + QStringLiteral("…");
}

QString statusMessage(const HttpResponse &response)
{
    QString text = QStringLiteral("HTTP %1").arg(response.status);
    if (!response.reason.isEmpty())
        text += QLatin1Char(' ') + QString::fromLatin1(response.reason);
    const QString excerpt = excerptOf(response.body);
    if (!excerpt.isEmpty())
        text += QStringLiteral(": ") + excerpt;
    // Masking comes last, over the joined text, so the server's reason phrase is covered as well
    // as the body.
    return redactSecrets(text);
}

} // namespace

// Proxy failures share the kind of their direct counterparts. An aborted reply reports
// OperationCanceledError whatever the cause of the abort, so a time-out enforced by aborting
// cannot be recognised from the code alone; the exception therefore takes its kind separately.
TransportErrorKind transportErrorKind(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return TransportErrorKind::Timeout;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return TransportErrorKind::ConnectionRefused;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return TransportErrorKind::Closed;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return TransportErrorKind::HostNotFound;
    case QNetworkReply::SslHandshakeFailedError:
        return TransportErrorKind::Tls;
    case QNetworkReply::OperationCanceledError:
        return TransportErrorKind::Cancelled;
    default:
        return TransportErrorKind::Other;
    }
}

HttpTransportError::HttpTransportError(TransportErrorKind kind, QNetworkReply::NetworkError code,
                                       std::optional<std::chrono::milliseconds> timeout)
    : AppError(transportMessage(kind, code, timeout)), m_kind(kind), m_code(code)
{
}

// The base class is initialised before the members, so the message is read from the response
// before the move empties it.
HttpStatusError::HttpStatusError(HttpResponse response)
    : AppError(statusMessage(response)), m_response(std::move(response))
{
}

// The given message replaces the default entirely: status and body excerpt are not added to it,
// but stay available through the accessors.
HttpStatusError::HttpStatusError(HttpResponse response, const QString &message)
    : AppError(redactSecrets(message)), m_response(std::move(response))
{
}

QString HttpStatusError::bodyExcerpt() const
{
    return redactSecrets(excerptOf(m_response.body));
}

} // namespace folvia::platform
