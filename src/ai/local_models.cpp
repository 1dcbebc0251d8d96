// SPDX-License-Identifier: MIT
#include "local_models.h"

#include <platform/errors.h>

#include <cmath>

namespace folvia::ai {

using nlohmann::ordered_json;
using platform::AppError;

namespace {

// Turns a user-entered server address into a list of chat model ids. fetchLocalModels has
// localModelsUrl check and extend the address, sends one request with the result, and passes the
// answer to localModelIds, which reads each entry through idText. No state is kept between calls.
// A refused address or a malformed answer ends in an AppError, while a single unusable entry is
// merely skipped.
bool isPlainWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

} // namespace

std::optional<QUrl> localModelsUrl(const QString &address)
{
    // The address as entered is checked too: "http://" less its "/" would
    // otherwise name a host "v1".
    if (!isPlainWebAddress(QUrl(address, QUrl::StrictMode)))
        return std::nullopt;
    QString base = address;
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The joined text is parsed afresh, so the check below applies to the very URL that is
    // requested.
    const QUrl url(base + QStringLiteral("/v1/models"), QUrl::StrictMode);
    if (!isPlainWebAddress(url))
        return std::nullopt;
    return url;
}

namespace {

std::optional<QString> idText(const ordered_json &element)
{
    if (!element.is_object())
        return std::nullopt;
    const auto found = element.find("id");
    if (found == element.end())
        return std::nullopt;
    const ordered_json &id = *found;
    if (id.is_string())
        return QString::fromStdString(id.get<std::string>());
    // Unsigned must be tested first: nlohmann's is_number_integer is also true for unsigned
    // values, and reading those above the int64 maximum as signed would change them.
    if (id.is_number_unsigned())
        return QString::number(id.get<std::uint64_t>());
    if (id.is_number_integer())
        return QString::number(id.get<std::int64_t>());
    if (id.is_number_float()) {
        const double value = id.get<double>();
        // 3.0 becomes "3" and 3.5 gives none. Below 9.0e15, which is under 2^53, a double holds
        // every integer exactly and the cast cannot overflow.
        if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e15)
            return QString::number(static_cast<std::int64_t>(value));
    }
    return std::nullopt;
}

} // namespace

QStringList localModelIds(const platform::HttpResponse &response)
{
    if (response.status != 200)
        throw AppError(QStringLiteral("HTTP %1").arg(response.status));
    const std::optional<ordered_json> body = response.json();
    if (!body)
        throw AppError(QStringLiteral("Invalid response: the body is not JSON"));
    if (!body->is_object())
        throw AppError(QStringLiteral("Invalid response: no model list"));
    const auto data = body->find("data");
    if (data == body->end() || !data->is_array())
        throw AppError(QStringLiteral("Invalid response: no model list"));
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(data->size()));
    for (const ordered_json &element : *data) {
        std::optional<QString> id = idText(element);
        // The id is lower-cased only for this test, so "Text-Embedding-3" is dropped while the ids
        // that stay keep their own case.
        if (!id || id->isEmpty() || id->toLower().contains(QLatin1String("embedding")))
            continue;
        ids.push_back(std::move(*id));
    }
    return ids;
}

QCoro::Task<QStringList> fetchLocalModels(platform::HttpClient &http, QString address)
{
    // The check comes before the request is built, so a refused address causes no network traffic.
    const std::optional<QUrl> url = localModelsUrl(address);
    if (!url)
        throw AppError(QStringLiteral("Invalid local server address"));
    platform::HttpRequest request;
    request.url = *url;
    request.timeout = kLocalModelsTimeout;
    auto sending = http.send(std::move(request));
    const platform::HttpResponse response = co_await std::move(sending);
    co_return localModelIds(response);
}

} // namespace folvia::ai
