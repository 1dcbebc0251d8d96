// SPDX-License-Identifier: MIT
#include "http_response.h"

#include "http_errors.h"
#include "json_nesting.h"
#include "json_repair.h"

#include <QStringDecoder>

#include <algorithm>

namespace folvia::platform {

// Gives callers several readings of one stored answer, each worked out from the raw headers and
// body on every call and none changing them. Text can be read leniently, strictly or by the
// declared charset, and JSON goes through repair and a depth check before it is parsed. Unusable
// content gives no value; only ensureSuccess throws by design.
std::optional<QByteArray> HttpResponse::header(QByteArrayView name) const
{
    return findHeader(headers, name);
}

const HttpResponse &HttpResponse::ensureSuccess() const
{
    if (!isSuccess())
        throw HttpStatusError(*this);
    return *this;
}

QString HttpResponse::text() const
{
    return QString::fromUtf8(body);
}

std::optional<QString> HttpResponse::utf8Text() const
{
    // Stateless makes a sequence cut off at the end of the body count as an error instead of being
    // held back for a next call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QByteArray HttpResponse::charset() const
{
    const QByteArray contentType = header("Content-Type").value_or(QByteArray());
    const QList<QByteArray> parts = contentType.split(';');
    // Part 0 is the media type, so parameters start at 1. For text/html; Charset="UTF-8" the name
    // matches in any case, the quotes are stripped and the result is utf-8.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts.at(i).trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || param.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.toLower();
    }
    return QByteArray();
}

std::optional<QString> HttpResponse::textByCharset() const
{
    const QByteArray name = charset();
    if (name == "utf-8" || name == "utf8")
        return utf8Text();
    if (name == "us-ascii" || name == "ascii") {
        const bool ascii = std::all_of(body.cbegin(), body.cend(), [](char c) { return (c & 0x80) == 0; });
        if (!ascii)
            return std::nullopt;
    }
    // Checked ASCII also ends here, since Latin-1 decodes those bytes to the same characters.
    return QString::fromLatin1(body);
}

std::optional<nlohmann::ordered_json> HttpResponse::json() const
{
    const QByteArray text = repairedJson(body);
    // The depth check must precede the parse, so an over-deep document is never built as a value.
    if (jsonNestsDeeperThan(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))))
        return std::nullopt;
    // The last argument turns exceptions off; malformed input comes back as a discarded value.
    auto parsed = nlohmann::ordered_json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

} // namespace folvia::platform
