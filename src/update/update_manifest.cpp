// SPDX-License-Identifier: MIT
#include "update_manifest.h"

#include "update_error.h"

#include <platform/http_client.h>
#include <platform/json_repair.h>

#include <memory>

namespace folvia::update {

// Fetches the update manifest into memory under a byte limit and gives access to its text members.
// The coroutine collects the body through two callbacks and parses it only after the exchange has
// ended. Parsing checks just that the result is a JSON object; a missing or non-text member raises
// an UpdateError later, when its accessor is called.
UpdateManifest UpdateManifest::parse(const QByteArray &bytes)
{
    UpdateManifest manifest;
    const QByteArray text = platform::repairedJson(bytes);
    // The last argument turns parse exceptions off, so bad input comes back as a discarded value,
    // tested next.
    manifest.m_json = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (manifest.m_json.is_discarded())
        throw UpdateError(QStringLiteral("the update manifest is not JSON"));
    if (!manifest.m_json.is_object())
        throw UpdateError(QStringLiteral("the update manifest is not a JSON object"));
    return manifest;
}

QString UpdateManifest::stringMember(const char *name) const
{
    const auto it = m_json.find(name);
    if (it == m_json.end() || !it->is_string())
        throw UpdateError(QStringLiteral("the update manifest has no text \"%1\"").arg(QLatin1String(name)));
    return QString::fromStdString(it->get<std::string>());
}

QString UpdateManifest::tagName() const
{
    return stringMember("tag_name");
}

QString UpdateManifest::changelog() const
{
    return stringMember("body");
}

QCoro::Task<UpdateManifest> fetchUpdateManifest(platform::HttpClient &http, QUrl url)
{
    // Shared by the callbacks and the coroutine; tooLarge tells the catch block below why the
    // exchange was stopped.
    struct Received {
        QByteArray body;
        bool tooLarge = false;
    };
    auto received = std::make_shared<Received>();
    platform::BodyReceiver receiver;
    receiver.head = [received](const platform::HttpResponse &head) {
        bool ok = false;
        // A missing or unreadable length leaves ok false and lets the exchange go on; the piece
        // callback then enforces the limit.
        const qint64 announced = head.header("Content-Length").value_or(QByteArray()).toLongLong(&ok);
        received->tooLarge = ok && announced > UpdateManifest::kByteLimit;
        return !received->tooLarge;
    };
    receiver.piece = [received](QByteArrayView piece) {
        // Tested before appending, so the body held in memory never exceeds the limit; a body of
        // exactly kByteLimit bytes is accepted.
        if (received->body.size() + piece.size() > UpdateManifest::kByteLimit) {
            received->tooLarge = true;
            return false;
        }
        received->body.append(piece);
        return true;
    };

    platform::HttpRequest request;
    request.url = std::move(url);
    request.timeout = UpdateManifest::kTimeout;
    auto streaming = http.stream(std::move(request), std::move(receiver));
    try {
        co_await std::move(streaming);
    } catch (const platform::HttpTransportError &) {
        // Only a stop for size becomes an UpdateError; other transport errors reach the caller as
        // they are.
        if (received->tooLarge)
            throw UpdateError(
                QStringLiteral("the update manifest is larger than %1 bytes").arg(UpdateManifest::kByteLimit));
        throw;
    }
    co_return UpdateManifest::parse(received->body);
}

} // namespace folvia::update
