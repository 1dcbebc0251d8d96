// SPDX-License-Identifier: MIT
#include "fake_chat_servers.h"

#include <platform/http_request.h>

#include <QStringEncoder>

#include <cstring>

namespace folvia::test {

using nlohmann::ordered_json;

namespace {

// Imitates the chat endpoints of OpenAI, Claude, Gemini, Groq and a local server, each with its
// own paths, key rules and JSON shapes. The constructor routes chat requests to answer, which
// parses the body, finds the model and takes at most one script from the front of a queue. A
// scripted response wins over everything, then a scripted fault, then a refusal of a malformed
// request, and last the normal reply. The setters and the queueing methods share m_mutex with the
// request handlers. The private builders that read the reply take no lock and rely on answer
// holding it.
constexpr qint64 kCreated = 1'700'000'000;
// The model's name stands between these two parts, as in "/v1/models/some-model:generateContent".
// chatPath joins them, and modelOf and refusal take the path apart by their lengths.
constexpr auto kGeminiModelsPrefix = "/v1/models/";
constexpr auto kGeminiMethod = ":generateContent";

// The JSON library holds strings as UTF-8 in std::string, so each QString is converted here before
// it goes into a body.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

// This holds for successful answers only. Groq's error bodies differ from those of the other two,
// so errorAnswer does not use it.
bool isOpenAiShaped(ChatProvider provider)
{
    return provider == ChatProvider::OpenAI || provider == ChatProvider::Groq || provider == ChatProvider::Local;
}

// The error "type" (OpenAI, Groq, Local, Claude) or "status" (Gemini) of a status.
const char *errorKind(ChatProvider provider, int status)
{
    if (provider == ChatProvider::Gemini) {
        switch (status) {
        case 400:
            return "INVALID_ARGUMENT";
        case 401:
            return "UNAUTHENTICATED";
        case 403:
            return "PERMISSION_DENIED";
        case 404:
            return "NOT_FOUND";
        case 429:
            return "RESOURCE_EXHAUSTED";
        case 503:
            return "UNAVAILABLE";
        default:
            return "INTERNAL";
        }
    }
    if (provider == ChatProvider::Claude) {
        switch (status) {
        case 400:
            return "invalid_request_error";
        case 401:
            return "authentication_error";
        case 403:
            return "permission_error";
        case 404:
            return "not_found_error";
        case 429:
            return "rate_limit_error";
        case 503:
            return "overloaded_error";
        default:
            return "api_error";
        }
    }
    // Gemini and Claude have returned by now for every status, so this table serves OpenAI, Groq
    // and Local.
    switch (status) {
    case 429:
        return "requests";
    case 500:
    case 503:
        return "server_error";
    default:
        return "invalid_request_error";
    }
}

} // namespace

QString chatProviderName(ChatProvider provider)
{
    switch (provider) {
    case ChatProvider::OpenAI:
        return QStringLiteral("OpenAI");
    case ChatProvider::Claude:
        return QStringLiteral("Claude");
    case ChatProvider::Gemini:
        return QStringLiteral("Gemini");
    case ChatProvider::Groq:
        return QStringLiteral("Groq");
    case ChatProvider::Local:
        return QStringLiteral("Local");
    }
    return {};
}

FakeChatServer::FakeChatServer(ChatProvider provider, QString apiKey)
    : m_provider(provider), m_apiKey(std::move(apiKey))
{
    // The handlers keep a pointer to this object, so it must stay at its address for as long as
    // m_http can call them.
    auto handler = [this](const RecordedRequest &request) { return answer(request); };
    // Gemini carries the model in the path, so a single fixed path cannot match. Everything under
    // the prefix is routed here, and refusal sorts out the paths that are not a generateContent
    // call.
    if (provider == ChatProvider::Gemini)
        m_http.on("POST", QString::fromLatin1(kGeminiModelsPrefix), handler, FakeHttpServer::Match::Prefix);
    else
        m_http.on("POST", chatPath(), handler);
    if (provider == ChatProvider::Local) {
        // Listing models checks no key and takes nothing from the script queue, so a queued fault
        // stays in place for the next chat request.
        m_http.on("GET", QStringLiteral("/v1/models"), [this](const RecordedRequest &) {
            ordered_json data = ordered_json::array();
            std::lock_guard lock(m_mutex);
            // Each id is copied as whatever JSON value it is, so the list can also hold ids that
            // are not strings.
            for (const ordered_json &id : m_localModels)
                data.push_back({{"id", id}, {"object", "model"}, {"owned_by", "local"}});
            return FakeResponse::json(200, {{"object", "list"}, {"data", data}});
        });
    }
}

QString FakeChatServer::chatPath(const QString &model) const
{
    switch (m_provider) {
    case ChatProvider::OpenAI:
    case ChatProvider::Local:
        return QStringLiteral("/v1/chat/completions");
    case ChatProvider::Groq:
        return QStringLiteral("/openai/v1/chat/completions");
    case ChatProvider::Claude:
        return QStringLiteral("/v1/messages");
    case ChatProvider::Gemini:
        // The model is percent-encoded so that it stays one path segment: "a/b" becomes "a%2Fb".
        // Only Gemini uses the argument, and modelOf reverses the encoding.
        return QString::fromLatin1(kGeminiModelsPrefix) + QString::fromLatin1(QUrl::toPercentEncoding(model)) +
               QString::fromLatin1(kGeminiMethod);
    }
    return {};
}

void FakeChatServer::setReply(QString text)
{
    // The text is read when a request is answered, so a change applies to requests not yet
    // answered, even if their scripts were queued earlier.
    std::lock_guard lock(m_mutex);
    m_reply = std::move(text);
}

// Only the Local provider uses this value. A charset named in it also decides how the bytes of the
// reply are encoded.
void FakeChatServer::setReplyContentType(QByteArray contentType)
{
    std::lock_guard lock(m_mutex);
    m_replyContentType = std::move(contentType);
}

void FakeChatServer::setLocalModels(ordered_json ids)
{
    std::lock_guard lock(m_mutex);
    m_localModels = std::move(ids);
}

void FakeChatServer::failNext(ChatFault fault, int times)
{
    // One lock covers the whole loop, so the repeated faults stay next to each other in the queue.
    // Each is used up by one request, and a count of zero or less queues nothing.
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < times; ++i)
        m_scripts.push_back(Script{fault, std::nullopt, nullptr, {}});
}

// The response is sent as given, without a look at the key or the body of the request that
// receives it.
void FakeChatServer::answerNext(FakeResponse response)
{
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(Script{std::nullopt, std::move(response), nullptr, {}});
}

// The script carries a gate and nothing else, so the request is still checked and answered in the
// usual way, with the gate attached to the result. Queue and caller share ownership of the gate.
std::shared_ptr<FakeGate> FakeChatServer::holdNext()
{
    auto gate = std::make_shared<FakeGate>();
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(Script{std::nullopt, std::nullopt, gate, {}});
    return gate;
}

// As with a gate, only the timing is scripted. The request can still be refused for a wrong key or
// body.
void FakeChatServer::delayNext(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(Script{std::nullopt, std::nullopt, nullptr, delay});
}

QByteArray FakeChatServer::gatewayPage()
{
    return QByteArrayLiteral("<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad "
                             "Gateway</h1></center><hr><center>nginx</center></body></html>");
}

int FakeChatServer::statusOf(ChatFault fault)
{
    switch (fault) {
    case ChatFault::BadRequest:
        return 400;
    case ChatFault::Unauthorized:
        return 401;
    case ChatFault::Forbidden:
        return 403;
    case ChatFault::NotFound:
        return 404;
    // Both faults have the same status and message. They differ only in the retry hints that
    // faultAnswer adds to the second.
    case ChatFault::RateLimited:
    case ChatFault::RateLimitedRetry:
        return 429;
    case ChatFault::ServerError:
        return 500;
    case ChatFault::Unavailable:
        return 503;
    case ChatFault::GatewayPage:
        return 502;
    case ChatFault::Accepted:
        return 202;
    // These faults keep a success status because the failure lies in the body or the connection,
    // so a client that looks at the status alone would not notice it.
    case ChatFault::NotJson:
    case ChatFault::NoAnswer:
    case ChatFault::Dropped:
    case ChatFault::DroppedMidBody:
        return 200;
    }
    return 200;
}

QString FakeChatServer::errorMessageOf(ChatProvider provider, ChatFault fault)
{
    // Messages are chosen by status, not by fault, so faults with the same status share a text.
    // Any status without a case of its own gets the provider's internal error message.
    const int status = statusOf(fault);
    switch (provider) {
    case ChatProvider::Claude:
        switch (status) {
        case 400:
            return QStringLiteral("max_tokens: Field required");
        case 401:
            return QStringLiteral("invalid x-api-key");
        case 403:
            return QStringLiteral("Your API key does not have permission to use the specified resource.");
        case 404:
            return QStringLiteral("The requested resource could not be found.");
        case 429:
            return QStringLiteral("Number of request tokens has exceeded your per-minute rate limit "
                                  "(https://docs.anthropic.com/en/api/rate-limits); see the response headers for "
                                  "current usage. Please reduce the prompt length or try again later.");
        case 503:
            return QStringLiteral("Overloaded");
        default:
            return QStringLiteral("Internal server error");
        }
    case ChatProvider::Gemini:
        switch (status) {
        case 400:
            return QStringLiteral("Invalid JSON payload received. Unknown name \"prompt\": Cannot find field.");
        case 401:
            return QStringLiteral("Request had invalid authentication credentials. Expected OAuth 2 access token, "
                                  "login cookie or other valid authentication credential.");
        case 403:
            return QStringLiteral("Method doesn't allow unregistered callers (callers without established "
                                  "identity). Please use API Key or other form of API consumer identity to call "
                                  "this API.");
        case 404:
            return QStringLiteral("models/unknown-model is not found for API version v1, or is not supported for "
                                  "generateContent. Call ListModels to see the list of available models and their "
                                  "supported methods.");
        case 429:
            return QStringLiteral("Resource has been exhausted (e.g. check quota).");
        case 503:
            return QStringLiteral("The model is overloaded. Please try again later.");
        default:
            return QStringLiteral("An internal error has occurred. Please retry or report in "
                                  "https://developers.generativeai.google/guide/troubleshooting");
        }
    case ChatProvider::Groq:
        switch (status) {
        case 400:
            return QStringLiteral("'messages' : property 'messages' is missing");
        case 401:
            return QStringLiteral("Invalid API Key");
        case 403:
            return QStringLiteral("Access denied. Please check your network settings.");
        case 404:
            return QStringLiteral("The model does not exist or you do not have access to it.");
        case 429:
            return QStringLiteral("Rate limit reached for model `llama-3.3-70b-versatile` on requests per minute "
                                  "(RPM): Limit 30, Used 30, Requested 1. Please try again in 20s.");
        case 503:
            return QStringLiteral("Service Unavailable");
        default:
            return QStringLiteral("Internal Server Error");
        }
    case ChatProvider::OpenAI:
    case ChatProvider::Local:
        switch (status) {
        case 400:
            return QStringLiteral("We could not parse the JSON body of your request. (HINT: This likely means "
                                  "you aren't using your HTTP library correctly.)");
        case 401:
            return QStringLiteral("Incorrect API key provided. You can find your API key at "
                                  "https://platform.openai.com/account/api-keys.");
        case 403:
            return QStringLiteral("Project does not have access to this model");
        case 404:
            return QStringLiteral("The model does not exist or you do not have access to it.");
        case 429:
            return QStringLiteral("Rate limit reached for requests per min (RPM): Limit 3, Used 3, Requested 1. "
                                  "Please try again in 20s.");
        case 503:
            return QStringLiteral("The engine is currently overloaded, please try again later.");
        default:
            return QStringLiteral("The server had an error while processing your request. Sorry about that!");
        }
    }
    return {};
}

ordered_json FakeChatServer::answerBody(ChatProvider provider, const QString &model, const QString &text)
{
    // The word count stands in for a token count. Splitting at single spaces makes "one two three"
    // 3, for a total of 15 where a total is given. An empty text counts as 1, because the split
    // returns one empty piece.
    const auto words = static_cast<int>(text.split(QLatin1Char(' ')).size());
    if (isOpenAiShaped(provider)) {
        // Arrays are built with ordered_json::array because the library reads a braced list as an
        // object when every element is a pair that starts with a string.
        return {
            {"id", "chatcmpl-fake"},
            {"object", "chat.completion"},
            {"created", kCreated},
            {"model", utf8(model)},
            {"choices", ordered_json::array({{{"index", 0},
                                              {"message", {{"role", "assistant"}, {"content", utf8(text)}}},
                                              {"finish_reason", "stop"}}})},
            {"usage", {{"prompt_tokens", 12}, {"completion_tokens", words}, {"total_tokens", 12 + words}}},
        };
    }
    if (provider == ChatProvider::Claude) {
        // Claude's answer holds a list of typed content blocks in place of choices, and its usage
        // has no total.
        return {
            {"id", "msg_fake"},
            {"type", "message"},
            {"role", "assistant"},
            {"model", utf8(model)},
            {"content", ordered_json::array({{{"type", "text"}, {"text", utf8(text)}}})},
            {"stop_reason", "end_turn"},
            {"stop_sequence", nullptr},
            {"usage", {{"input_tokens", 12}, {"output_tokens", words}}},
        };
    }
    // Gemini is the one provider left. Its text lies deepest, under candidates, content and parts.
    return {
        {"candidates", ordered_json::array(
                           {{{"content", {{"parts", ordered_json::array({{{"text", utf8(text)}}})}, {"role", "model"}}},
                             {"finishReason", "STOP"},
                             {"index", 0}}})},
        {"usageMetadata", {{"promptTokenCount", 12}, {"candidatesTokenCount", words}, {"totalTokenCount", 12 + words}}},
        {"modelVersion", utf8(model)},
    };
}

// Wraps a message in the provider's error body. The status also picks the error kind, so the HTTP
// status and the body agree.
FakeResponse FakeChatServer::errorAnswer(int status, const QString &message) const
{
    ordered_json body;
    switch (m_provider) {
    case ChatProvider::Claude:
        body = {{"type", "error"}, {"error", {{"type", errorKind(m_provider, status)}, {"message", utf8(message)}}}};
        break;
    case ChatProvider::Gemini:
        // Gemini repeats the HTTP status as a number inside the body and adds its name as text.
        body = {{"error", {{"code", status}, {"message", utf8(message)}, {"status", errorKind(m_provider, status)}}}};
        break;
    case ChatProvider::Groq:
        body = {{"error", {{"message", utf8(message)}, {"type", errorKind(m_provider, status)}}}};
        // Groq's body has a code only for these two statuses. For the others the member is absent,
        // not null.
        if (status == 401)
            body["error"]["code"] = "invalid_api_key";
        else if (status == 429)
            body["error"]["code"] = "rate_limit_exceeded";
        break;
    case ChatProvider::OpenAI:
    case ChatProvider::Local:
        body = {{"error",
                 {{"message", utf8(message)},
                  {"type", errorKind(m_provider, status)},
                  {"param", nullptr},
                  {"code", nullptr}}}};
        // Here the code member already exists as null, and the assignment replaces it without
        // changing the order of the members.
        if (status == 401)
            body["error"]["code"] = "invalid_api_key";
        else if (status == 429)
            body["error"]["code"] = "rate_limit_exceeded";
        break;
    }
    return FakeResponse::json(status, body);
}

// Builds the response for a scripted fault. It reads m_reply without locking, so m_mutex must
// already be held, as it is in answer.
FakeResponse FakeChatServer::faultAnswer(ChatFault fault, const QString &model) const
{
    const int status = statusOf(fault);
    switch (fault) {
    case ChatFault::GatewayPage:
        return FakeResponse::text(status, gatewayPage(), QByteArrayLiteral("text/html"));
    case ChatFault::Accepted: {
        // The body is the complete normal reply. Only the status changes, from 200 to 202, so a
        // client must judge the status to see a difference.
        FakeResponse response = replyAnswer(model);
        response.status = status;
        return response;
    }
    case ChatFault::NotJson:
        return FakeResponse::text(status, QByteArrayLiteral("<!DOCTYPE html><html><body>Welcome</body></html>"),
                                  QByteArrayLiteral("text/html"));
    case ChatFault::NoAnswer:
        // Each body here is valid JSON with a success status but holds no text: Gemini reports a
        // block reason, Claude an empty content list and the others an empty list of choices.
        if (m_provider == ChatProvider::Gemini)
            return FakeResponse::json(status, {{"promptFeedback", {{"blockReason", "SAFETY"}}}});
        if (m_provider == ChatProvider::Claude)
            return FakeResponse::json(
                status, {{"id", "msg_fake_empty"}, {"type", "message"}, {"content", ordered_json::array()}});
        return FakeResponse::json(status, {{"id", "chatcmpl-fake-empty"}, {"choices", ordered_json::array()}});
    case ChatFault::Dropped:
        return FakeResponse::dropped();
    case ChatFault::DroppedMidBody:
        // The body handed over is the full normal answer, so what breaks off is the start of a
        // valid reply.
        return FakeResponse::droppedMidBody(platform::jsonBytes(answerBody(m_provider, model, m_reply)));
    case ChatFault::RateLimitedRetry: {
        FakeResponse response = errorAnswer(status, errorMessageOf(m_provider, fault));
        if (m_provider == ChatProvider::Gemini) {
            // errorAnswer returns finished bytes, so the body is parsed again to add the retry
            // detail and then written back. Gemini's hint goes into the body, and it returns
            // before the headers below are set.
            auto body = nlohmann::ordered_json::parse(response.body.constBegin(), response.body.constEnd());
            body["error"]["details"] =
                ordered_json::array({{{"@type", "type.googleapis.com/google.rpc.RetryInfo"}, {"retryDelay", "20s"}}});
            response.body = platform::jsonBytes(body);
            return response;
        }
        // Local gets only this header. OpenAI and Groq add a reset time as a duration, and Claude
        // adds one as a point in time.
        response.withHeader(QByteArrayLiteral("retry-after"), kRetryAfter);
        if (m_provider == ChatProvider::OpenAI || m_provider == ChatProvider::Groq)
            response.withHeader(QByteArrayLiteral("x-ratelimit-reset-requests"), kRetryAfter + "s");
        else if (m_provider == ChatProvider::Claude)
            response.withHeader(QByteArrayLiteral("anthropic-ratelimit-requests-reset"),
                                QByteArrayLiteral("2025-01-01T00:00:20Z"));
        return response;
    }
    // The faults that are no more than an HTTP error end up here, among them RateLimited without
    // any hint of when to retry.
    default:
        return errorAnswer(status, errorMessageOf(m_provider, fault));
    }
}

FakeResponse FakeChatServer::replyAnswer(const QString &model) const
{
    const QByteArray json = platform::jsonBytes(answerBody(m_provider, model, m_reply));
    // The content type set by the test is ignored for the hosted providers, which get UTF-8 JSON
    // in every case.
    if (m_provider != ChatProvider::Local)
        return FakeResponse::text(200, json, QByteArrayLiteral("application/json"));
    // The local server may declare another charset; its bytes then follow it.
    const qsizetype at = m_replyContentType.toLower().indexOf("charset=");
    QByteArray body = json;
    if (at >= 0) {
        // The offset 8 is the length of "charset=". All that follows is taken as the name, so
        // "application/json; charset=iso-8859-1" gives "iso-8859-1", and the charset has to be the
        // last parameter.
        const QByteArray charset = m_replyContentType.mid(at + 8).trimmed();
        if (charset.toLower() != "utf-8") {
            QStringEncoder encoder(charset.constData());
            // A name that Qt cannot encode to leaves the body in UTF-8, while the header still
            // declares the name that was set.
            if (encoder.isValid())
                body = encoder.encode(QString::fromUtf8(json));
        }
    }
    return FakeResponse::text(200, body, m_replyContentType);
}

QString FakeChatServer::modelOf(const RecordedRequest &request, const ordered_json &body) const
{
    if (m_provider == ChatProvider::Gemini) {
        // From "/v1/models/some-model:generateContent" the first 11 characters are dropped and
        // then the last 16, which leaves "some-model". The ending is not checked here; refusal
        // does that afterwards.
        QString segment = request.path.mid(static_cast<qsizetype>(std::strlen(kGeminiModelsPrefix)));
        segment.chop(static_cast<qsizetype>(std::strlen(kGeminiMethod)));
        return QUrl::fromPercentEncoding(segment.toUtf8());
    }
    // The type is tested before get, which would throw on a model that is not a string. A body
    // that failed to parse is not an object and gives an empty name.
    if (body.is_object() && body.contains("model") && body.at("model").is_string())
        return QString::fromStdString(body.at("model").get<std::string>());
    return {};
}

// Returns the error a real service would give for a malformed request, or nothing when the request
// may be answered. Checks run in order and the first failure decides, so for OpenAI, Groq and
// Claude a wrong key gives 401 even when the body is bad as well.
std::optional<FakeResponse> FakeChatServer::refusal(const RecordedRequest &request, const ordered_json &body) const
{
    // The callers test that body is an object before they call this. At least one message is
    // needed, and each must have a role and a content that are strings, so content given as a list
    // of parts is refused.
    const auto messagesValid = [&] {
        if (!body.contains("messages") || !body.at("messages").is_array() || body.at("messages").empty())
            return false;
        for (const ordered_json &message : body.at("messages")) {
            if (!message.is_object() || !message.contains("role") || !message.at("role").is_string() ||
                !message.contains("content") || !message.at("content").is_string())
                return false;
        }
        return true;
    };
    const QByteArray key = m_apiKey.toUtf8();
    switch (m_provider) {
    case ChatProvider::OpenAI:
    case ChatProvider::Groq:
        if (request.header("Authorization") != QByteArray("Bearer " + key))
            return errorAnswer(401, errorMessageOf(m_provider, ChatFault::Unauthorized));
        // After the key check, OpenAI and Groq share the body check with Local. Local enters below
        // it, so its key is never looked at.
        [[fallthrough]];
    case ChatProvider::Local:
        if (!body.is_object() || !body.contains("model") || !body.at("model").is_string() || !messagesValid())
            return errorAnswer(400, errorMessageOf(m_provider, ChatFault::BadRequest));
        return std::nullopt;
    case ChatProvider::Claude:
        if (request.header("x-api-key") != key)
            return errorAnswer(401, errorMessageOf(m_provider, ChatFault::Unauthorized));
        if (!request.header("anthropic-version"))
            return errorAnswer(400, QStringLiteral("anthropic-version: header is required"));
        // Claude also requires max_tokens. It and the model only have to be present here; their
        // types are not checked.
        if (!body.is_object() || !body.contains("model") || !body.contains("max_tokens") || !messagesValid())
            return errorAnswer(400, errorMessageOf(m_provider, ChatFault::BadRequest));
        return std::nullopt;
    case ChatProvider::Gemini:
        // The route matches by prefix, so other paths under it arrive here too. One with another
        // ending, or with a further slash after the prefix, is answered with 404.
        if (!request.path.endsWith(QString::fromLatin1(kGeminiMethod)) ||
            request.path.mid(static_cast<qsizetype>(std::strlen(kGeminiModelsPrefix))).contains(QLatin1Char('/')))
            return errorAnswer(404, errorMessageOf(m_provider, ChatFault::NotFound));
        // A key in the query is refused even when the header is right, which shows up a client
        // that puts the key in the address.
        if (request.query(QStringLiteral("key")))
            return errorAnswer(400, QStringLiteral("This server takes the API key only in the x-goog-api-key header."));
        // Gemini treats the two key errors differently: a missing header gives 403, while a wrong
        // key gives 400 and not 401.
        if (!request.header("x-goog-api-key"))
            return errorAnswer(403, errorMessageOf(m_provider, ChatFault::Forbidden));
        if (request.header("x-goog-api-key") != key)
            return errorAnswer(400, QStringLiteral("API key not valid. Please pass a valid API key."));
        // Only a non-empty contents array is required. Its elements are not examined.
        if (!body.is_object() || !body.contains("contents") || !body.at("contents").is_array() ||
            body.at("contents").empty())
            return errorAnswer(400, errorMessageOf(m_provider, ChatFault::BadRequest));
        return std::nullopt;
    }
    return std::nullopt;
}

FakeResponse FakeChatServer::answer(const RecordedRequest &request)
{
    // With exceptions turned off, bytes that are not JSON give a discarded value. It is not an
    // object, so refusal answers it with 400 and nothing is thrown in the handler.
    const ordered_json body = ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
    const QString model = modelOf(request, body);

    // The lock is held until the return, so taking a script and reading the reply form one step.
    // Requests that arrive together each get a different script.
    std::lock_guard lock(m_mutex);
    // With an empty queue the script stays blank, and the request takes the ordinary path of
    // refusal or reply.
    Script script;
    if (!m_scripts.empty()) {
        script = std::move(m_scripts.front());
        m_scripts.pop_front();
    }
    if (script.response)
        return *script.response;
    FakeResponse response;
    // A fault is served before the request is checked, so a scripted 500 reaches even a request
    // whose key is wrong.
    if (script.fault)
        response = faultAnswer(*script.fault, model);
    else if (std::optional<FakeResponse> refused = refusal(request, body))
        response = std::move(*refused);
    else
        response = replyAnswer(model);
    // The gate and the delay are put on whatever was chosen above, so a refusal can be held back
    // just like a reply.
    if (script.gate)
        response.heldBy(script.gate);
    response.delayedBy(script.delay);
    return response;
}

} // namespace folvia::test
