// SPDX-License-Identifier: MIT
#pragma once

#include "http_headers.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace folvia::platform {

// An answer that carried an HTTP status, whatever the status.
struct HttpResponse {
    int status = 0;
    QByteArray reason;
    HttpHeaders headers;
    QByteArray body;

    // The first header of that name, compared without regard to case.
    std::optional<QByteArray> header(QByteArrayView name) const;

    bool isSuccess() const { return status >= 200 && status <= 299; }

    // Throws HttpStatusError unless the status is 200 to 299.
    const HttpResponse &ensureSuccess() const;

    // The body as UTF-8; malformed sequences become U+FFFD.
    QString text() const;

    // The body as strict UTF-8; no value when it is malformed.
    std::optional<QString> utf8Text() const;

    // The charset parameter of Content-Type in lower case; empty when none.
    QByteArray charset() const;

    // The body in the charset the answer declares: "utf-8" and "us-ascii"
    // strictly (no value when the bytes do not fit), Latin-1 for any other
    // charset and when none is declared.
    std::optional<QString> textByCharset() const;

    // The body parsed as UTF-8 JSON, repaired first (repairedJson: malformed
    // UTF-8 and unpaired surrogate escapes become U+FFFD). No value when it
    // is not JSON (empty or malformed) or nests deeper than kMaxJsonNesting;
    // never throws, so a caller can still put the raw body into its message.
    std::optional<nlohmann::ordered_json> json() const;
};

} // namespace folvia::platform
