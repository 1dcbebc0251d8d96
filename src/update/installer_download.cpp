// SPDX-License-Identifier: MIT
#include "installer_download.h"

#include "update_error.h"

#include <platform/http_client.h>

#include <QFile>

#include <memory>
#include <optional>

namespace folvia::update {
namespace {

// Streams an installer to disk and enforces size bounds as the bytes arrive. The head callback
// decides whether the file is opened, the piece callback counts and writes, and the coroutine
// compares the total once the exchange has ended. They share one Download, where a callback that
// stops the exchange leaves its reason; the coroutine removes the file and raises that reason as
// an UpdateError.
struct Download {
    QFile file;
    qint64 received = 0;
    std::optional<qint64> announced;
    std::optional<QString> failure; // why the receiver stopped the exchange
};

// The header's value when it is a plain non-negative number.
std::optional<qint64> contentLength(const platform::HttpResponse &head)
{
    const auto value = head.header("Content-Length");
    if (!value)
        return std::nullopt;
    bool ok = false;
    // Text that is no number, or one too large for 64 bits, leaves ok false and counts as
    // unannounced; maxBytes still bounds such a body.
    const qint64 length = value->trimmed().toLongLong(&ok);
    if (!ok || length < 0)
        return std::nullopt;
    return length;
}

} // namespace

QCoro::Task<qint64> downloadToFile(platform::HttpClient &http, QUrl url, QString path, DownloadLimits limits)
{
    // Shared ownership, because the callbacks are moved into the client while this coroutine goes
    // on using the same state.
    auto download = std::make_shared<Download>();
    download->file.setFileName(path);

    platform::BodyReceiver receiver;
    receiver.head = [download, limits](const platform::HttpResponse &head) {
        if (head.status != 200) {
            download->failure = QStringLiteral("the installer download was answered with status %1").arg(head.status);
            return false;
        }
        download->announced = contentLength(head);
        if (download->announced && *download->announced > limits.maxBytes) {
            download->failure = QStringLiteral("the installer is announced with %1 bytes, more than the %2 allowed")
                                    .arg(*download->announced)
                                    .arg(limits.maxBytes);
            return false;
        }
        if (!download->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            download->failure = QStringLiteral("the installer file cannot be written: ") + download->file.errorString();
            return false;
        }
        return true;
    };
    receiver.piece = [download, limits](QByteArrayView piece) {
        // Counted before the checks, so a piece that crosses a bound is refused whole: with a
        // limit of 10 and 8 bytes received, a piece of 4 makes 12 and none of it is written.
        download->received += piece.size();
        if (download->received > limits.maxBytes) {
            download->failure =
                QStringLiteral("the installer is larger than the %1 bytes allowed").arg(limits.maxBytes);
            return false;
        }
        if (download->announced && download->received > *download->announced) {
            download->failure = QStringLiteral("the installer is larger than announced");
            return false;
        }
        if (download->file.write(piece.data(), piece.size()) != piece.size()) {
            download->failure = QStringLiteral("the installer file cannot be written: ") + download->file.errorString();
            return false;
        }
        return true;
    };

    platform::HttpRequest request;
    request.url = std::move(url);
    request.timeout = limits.inactivity;
    request.timeoutMode = platform::TimeoutMode::Inactivity;

    // The file is closed first because Windows does not delete a file that is still open this way.
    auto discard = [download] {
        download->file.close();
        QFile::remove(download->file.fileName());
    };
    auto streaming = http.stream(std::move(request), std::move(receiver));
    try {
        co_await std::move(streaming);
    } catch (const platform::HttpTransportError &) {
        discard();
        // A recorded failure means a callback ended the exchange, so its reason replaces the
        // transport error.
        if (download->failure)
            throw UpdateError(*download->failure);
        throw;
    }
    if (!download->file.isOpen()) {
        // A 200 answer whose head never reached the receiver cannot happen;
        // be safe and refuse it.
        discard();
        throw UpdateError(QStringLiteral("the installer download gave no body"));
    }
    // Surplus bytes were already refused on arrival, so a difference here means a short body.
    if (download->announced && download->received != *download->announced) {
        discard();
        throw UpdateError(QStringLiteral("the installer download ended after %1 of %2 bytes")
                              .arg(download->received)
                              .arg(*download->announced));
    }
    // QFile buffers writes, so a full disk may show only here, after write() accepted every byte.
    if (!download->file.flush()) {
        discard();
        throw UpdateError(QStringLiteral("the installer file cannot be written: ") + download->file.errorString());
    }
    download->file.close();
    co_return download->received;
}

} // namespace folvia::update
