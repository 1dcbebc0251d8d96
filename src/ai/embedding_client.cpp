// SPDX-License-Identifier: MIT
#include "embedding_client.h"

#include "embedding_model_catalogue.h"
#include "embedding_response.h"

#include <platform/errors.h>
#include <platform/http_errors.h>
#include <platform/redaction.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

namespace folvia::ai {

using platform::AppError;
using platform::HttpHeaders;
using platform::HttpResponse;

namespace {

// Provider bodies can run to megabytes; a failure text carries only the start.
constexpr qsizetype kBodyTextLimit = 2048;

QString bodyText(const QByteArray &body)
{
    if (body.size() <= kBodyTextLimit)
        return QString::fromUtf8(body);
    qsizetype cut = kBodyTextLimit;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to the start of
    // the character it would split. If a three-byte character begins at byte 2047, byte 2048 is a
    // continuation, the cut becomes 2047 and the whole character is left out. The body is longer
    // than the limit here, so reading at the cut stays in range.
    while (cut > 0 && (static_cast<unsigned char>(body.at(cut)) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(body.left(cut)) + QStringLiteral("…");
}

AppError invalidResponse(const QByteArray &body)
{
    return AppError(QStringLiteral("Invalid embeddings response: ") + bodyText(body));
}

// Gives 0 instead of failing for a model outside the catalogue. The value only goes to the
// response parser as a hint; the size that vectors must have comes from embeddingDimensionOf.
std::size_t dimensionHint(const QString &model)
{
    for (const auto &entry : EmbeddingModelCatalogue::dimensions()) {
        if (QStringView(entry.model) == model)
            return static_cast<std::size_t>(entry.dimension);
    }
    return 0;
}

HttpHeaders bearer(const QString &apiKey)
{
    return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + apiKey.toUtf8()}};
}

// Starts from an explicit array, so an empty list is sent as [] and not as null. The order of the
// texts is kept, because the answers are matched to them by position.
nlohmann::ordered_json textList(const QStringList &texts)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString &text : texts)
        list.push_back(text.toStdString());
    return list;
}

// Moves each vector's buffer instead of copying its numbers. The source vectors must not be read
// afterwards.
void append(Embeddings &result, Embeddings &&vectors)
{
    result.insert(result.end(), std::make_move_iterator(vectors.begin()), std::make_move_iterator(vectors.end()));
}

} // namespace

// Stops at the first vector of the wrong size: 768 numbers where 1536 are expected fail the whole
// batch. An empty batch has nothing to compare and passes the loop, so this does not replace a
// check of the count.
void validateEmbeddingDimensions(const Embeddings &vectors, const QString &model)
{
    const int expected = embeddingDimensionOf(model);
    for (const Embedding &vector : vectors) {
        if (vector.size() != static_cast<std::size_t>(expected))
            throw AppError(QStringLiteral("Invalid embedding dimension: %1, expected: %2 for model: %3")
                               .arg(vector.size())
                               .arg(expected)
                               .arg(model));
    }
}

// Both references are kept as pointers, so the HTTP client and the settings must outlive this
// object and its running tasks. The base addresses are read from the settings when a call builds
// its URL, not here.
EmbeddingClient::EmbeddingClient(platform::HttpClient &http, const platform::DeploymentSettings &settings,
                                 std::optional<std::chrono::milliseconds> requestTimeout)
    : m_http(&http), m_settings(&settings), m_requestTimeout(requestTimeout)
{
}

// The parameters are taken by value because the coroutine frame must own them: a reference could
// dangle while a request is suspended. Failures reach the caller when it awaits the task.
QCoro::Task<Embeddings> EmbeddingClient::embedTexts(QString apiKey, QString model, QString provider, QStringList texts,
                                                    platform::CancellationToken cancellation)
{
    // Answered before the provider is looked at, so an empty list succeeds even with an unknown
    // provider name and sends nothing.
    if (texts.isEmpty())
        co_return Embeddings{};
    // The settings test keys before they are stored (and so before the store
    // registers them); a provider may echo the key in an error body.
    platform::registerSecret(apiKey);
    // The match ignores case, so "OpenAI" and "openai" take the same path. The failure text below
    // keeps the caller's spelling.
    const QString name = provider.toLower();
    if (name == QLatin1String("openai")) {
        auto embedding = embedWithOpenAI(apiKey, model, texts, cancellation);
        co_return co_await std::move(embedding);
    }
    if (name == QLatin1String("google")) {
        auto embedding = embedWithGoogle(apiKey, model, texts, cancellation);
        co_return co_await std::move(embedding);
    }
    if (name == QLatin1String("voyage")) {
        auto embedding = embedWithVoyage(apiKey, model, texts, cancellation);
        co_return co_await std::move(embedding);
    }
    throw AppError(QStringLiteral("Unsupported provider: ") + provider);
}

// Sends one real request through the normal path and discards the vector; finishing without an
// exception is the success. An unknown provider, a malformed answer or a vector of the wrong size
// therefore fails the test just as a refused key does.
QCoro::Task<> EmbeddingClient::testEmbeddingApiKey(QString apiKey, QString model, QString provider,
                                                   platform::CancellationToken cancellation)
{
    const QStringList probe{QStringLiteral("test")};
    auto embedding = embedTexts(apiKey, model, provider, probe, std::move(cancellation));
    co_await std::move(embedding);
}

// The single way out for all three providers. The time limit applies to each call, so a batch that
// needs five requests may take up to five times as long.
QCoro::Task<HttpResponse> EmbeddingClient::post(QUrl url, QByteArray body, HttpHeaders headers,
                                                platform::CancellationToken cancellation)
{
    platform::HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = std::move(url);
    request.headers = std::move(headers);
    // Added to the caller's headers, which therefore carry only the key.
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    request.body = std::move(body);
    // A limit on the whole exchange, not on silence: a server that sends a
    // byte now and then would otherwise hold the caller for ever.
    request.timeout = m_requestTimeout;
    request.timeoutMode = platform::TimeoutMode::Total;
    request.cancellation = std::move(cancellation);
    auto sending = m_http->send(std::move(request));
    HttpResponse response = co_await std::move(sending);
    response.ensureSuccess();
    // Stricter than success in general: another status that gets this far, such as 204, is refused
    // before a parser sees its body.
    if (response.status != 200)
        throw AppError(QStringLiteral("Failed to get embeddings: ") + bodyText(response.body));
    co_return response;
}

QCoro::Task<Embeddings> EmbeddingClient::embedWithOpenAI(QString apiKey, QString model, QStringList texts,
                                                         platform::CancellationToken cancellation)
{
    const QUrl url(m_settings->openAiBase + QStringLiteral("/v1/embeddings"));
    const std::size_t hint = dimensionHint(model);
    Embeddings result;
    result.reserve(static_cast<std::size_t>(texts.size()));
    // Slices go out one after another, which keeps the vectors in text order. With a slice size of
    // 100, 250 texts would make requests of 100, 100 and 50, as mid() stops at the end of the
    // list. The cancellation token is copied into each request because the next round needs it
    // again.
    for (qsizetype start = 0; start < texts.size(); start += kOpenAiSliceSize) {
        const QStringList slice = texts.mid(start, kOpenAiSliceSize);
        nlohmann::ordered_json body;
        body["model"] = model.toStdString();
        body["input"] = textList(slice);
        auto sending = post(url, platform::jsonBytes(body), bearer(apiKey), cancellation);
        const HttpResponse response = co_await std::move(sending);
        ParsedEmbeddings parsed = parseEmbeddingResponse(response.body, EmbeddingResponseShape::DataList, hint);
        if (!parsed.wellShaped)
            throw invalidResponse(response.body);
        validateEmbeddingDimensions(parsed.vectors, model);
        // Vectors are matched to texts by position, so a short answer must
        // not pass as a complete one.
        if (parsed.vectors.size() != static_cast<std::size_t>(slice.size()))
            throw AppError(QStringLiteral("Invalid embedding count: %1, expected: %2")
                               .arg(parsed.vectors.size())
                               .arg(slice.size()));
        // Reached only after shape, sizes and count have been checked. If a later slice fails, the
        // exception discards what was gathered, so callers get all vectors or none.
        append(result, std::move(parsed.vectors));
    }
    co_return result;
}

QCoro::Task<Embeddings> EmbeddingClient::embedWithGoogle(QString apiKey, QString model, QStringList texts,
                                                         platform::CancellationToken cancellation)
{
    // The model name is percent-encoded because it becomes one path segment: a slash in it turns
    // into %2F instead of starting a new segment. The body carries the name unencoded, behind
    // "models/".
    const QUrl url(m_settings->googleEmbeddingBase + QStringLiteral("/v1beta/models/") +
                   QString::fromLatin1(QUrl::toPercentEncoding(model)) + QStringLiteral(":embedContent"));
    const HttpHeaders headers{{QByteArrayLiteral("x-goog-api-key"), apiKey.toUtf8()}};
    const std::string modelPath = (QStringLiteral("models/") + model).toStdString();
    const std::size_t hint = dimensionHint(model);
    Embeddings result;
    result.reserve(static_cast<std::size_t>(texts.size()));
    // Each text takes its own request, sent only after the previous answer has been checked, so
    // the time grows with the number of texts.
    for (const QString &text : texts) {
        nlohmann::ordered_json part;
        part["text"] = text.toStdString();
        nlohmann::ordered_json body;
        body["model"] = modelPath;
        // The explicit array keeps "parts" a list although it has one entry:
        // {"content":{"parts":[{"text":"..."}]}}.
        body["content"]["parts"] = nlohmann::ordered_json::array({part});
        auto sending = post(url, platform::jsonBytes(body), headers, cancellation);
        const HttpResponse response = co_await std::move(sending);
        ParsedEmbeddings parsed = parseEmbeddingResponse(response.body, EmbeddingResponseShape::EmbeddingValues, hint);
        if (!parsed.wellShaped)
            throw invalidResponse(response.body);
        validateEmbeddingDimensions(parsed.vectors, model);
        append(result, std::move(parsed.vectors));
    }
    co_return result;
}

QCoro::Task<Embeddings> EmbeddingClient::embedWithVoyage(QString apiKey, QString model, QStringList texts,
                                                         platform::CancellationToken cancellation)
{
    const QUrl url(m_settings->voyageBase + QStringLiteral("/v1/embeddings"));
    const HttpHeaders headers = bearer(apiKey);
    const std::size_t hint = dimensionHint(model);
    Embeddings result;
    result.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString &text : texts) {
        nlohmann::ordered_json body;
        body["model"] = model.toStdString();
        // The input is a list even for a single text, and the answer is read as a data list, the
        // same shape as OpenAI's.
        body["input"] = textList(QStringList{text});
        body["input_type"] = "document";
        auto sending = post(url, platform::jsonBytes(body), headers, cancellation);
        const HttpResponse response = co_await std::move(sending);
        ParsedEmbeddings parsed = parseEmbeddingResponse(response.body, EmbeddingResponseShape::DataList, hint);
        // Tested before the general shape check so that valid JSON with a missing or empty data
        // list gets its own failure text. A body that is not JSON skips this and is left to the
        // next check.
        if (parsed.json && (!parsed.hasData || parsed.dataElements == 0))
            throw AppError(QStringLiteral("No embeddings found in the response: ") + bodyText(response.body));
        if (!parsed.wellShaped)
            throw invalidResponse(response.body);
        // Keeps one vector per text: an answer with two elements would otherwise shift every later
        // vector away from its text. The cut comes before the size check, so only the vector that
        // is kept has to have the right dimension.
        parsed.vectors.resize(1); // the first element is the text's vector
        validateEmbeddingDimensions(parsed.vectors, model);
        append(result, std::move(parsed.vectors));
    }
    co_return result;
}

} // namespace folvia::ai
