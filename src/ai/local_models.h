// SPDX-License-Identifier: MIT
#pragma once

#include <platform/http_client.h>
#include <platform/http_response.h>

#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace folvia::ai {

// The model list of a local OpenAI-compatible server.

inline constexpr std::chrono::milliseconds kLocalModelsTimeout = std::chrono::seconds(15);

// The address of the server's model list: the address with one trailing
// "/" removed, followed by "/v1/models". None unless the address is a plain
// http or https address with a host and without a user name or password, so
// that nothing but a web server the user named is ever asked.
std::optional<QUrl> localModelsUrl(const QString &address);

// The usable chat model ids of a /v1/models answer, in order: text ids as
// they are, integral numbers in decimal, other ids (null, missing, objects)
// and empty ones skipped, and every id whose lower-cased form contains
// "embedding" dropped.
// Throws AppError when the status is not 200, the body is not JSON or its
// "data" is not a list.
QStringList localModelIds(const platform::HttpResponse &response);

// GETs the model list, without any header of ours, and gives localModelIds
// of the answer. Throws AppError for an address localModelsUrl refuses, and
// what the client throws when no answer came.
QCoro::Task<QStringList> fetchLocalModels(platform::HttpClient &http, QString address);

} // namespace folvia::ai
