// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace folvia::platform {
class HttpClient;
}

namespace folvia::update {

struct DownloadLimits {
    // The largest installer accepted, announced or received.
    qint64 maxBytes = qint64(1) << 30;
    // The download fails when no byte arrives for this long.
    std::chrono::milliseconds inactivity = std::chrono::seconds(120);
};

// Streams the answer to a GET of the address into the file at `path`,
// replacing what is there, without holding the body in memory. Only a 200
// answer is written. It fails (UpdateError or HttpTransportError) on any
// other status, a transport failure or stall, a body over the limit, a body
// shorter than its Content-Length, or a write error; the file is then removed,
// so a failed download leaves nothing behind. Gives the number of bytes
// written.
QCoro::Task<qint64> downloadToFile(platform::HttpClient &http, QUrl url, QString path, DownloadLimits limits = {});

} // namespace folvia::update
