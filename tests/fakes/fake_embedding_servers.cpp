// SPDX-License-Identifier: MIT
#include "fake_embedding_servers.h"

#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>

namespace folvia::test {
namespace {

// Answers embedding requests over HTTP in the body shapes of three providers, with vectors
// computed from the input text so that a test can work out the expected numbers itself. The HTTP
// server calls one handler, which takes at most one scripted behaviour from a queue, reads model
// and texts out of the request, and then returns a fault, a refusal or vectors. The queue and the
// sparse flag are shared between the test and the handler under one mutex. Scripts are used up in
// the order they were added, so a test adds them before it sends the request they are meant for.
const QString kGooglePrefix = QStringLiteral("/v1beta/models/");
const QString kGoogleSuffix = QStringLiteral(":embedContent");

// Equal texts give equal seeds on every run and platform, which is what makes the vectors
// predictable. QString's own hash would not do, as it can be seeded per process.
std::uint64_t seedOf(const QString &text)
{
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a over the UTF-8 bytes
    for (const char byte : text.toUtf8()) {
        // The cast matters where char is signed: a byte such as 0xC3 would otherwise be
        // sign-extended and flip the upper 56 bits of the hash too.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ull;
    }
    return hash;
}

// One SplitMix64 step. It advances the caller's state, so repeated calls with the same variable
// walk through one sequence.
std::uint64_t splitMix(std::uint64_t &state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The thousandths of each element, so the body can be written exactly.
std::vector<int> thousandthsFor(const QString &text, int dimension, bool sparse)
{
    // The dimension plays no part in the seed, so for one text a shorter vector is the start of a
    // longer one. The dimension must not be negative, because it is cast to an unsigned size
    // below.
    std::uint64_t state = seedOf(text);
    std::vector<int> values(static_cast<std::size_t>(dimension), 0);
    for (int i = 0; i < dimension; ++i) {
        if (sparse && i > 0)
            break;
        // The remainder is 0 to 2000, so k runs from -1000 to 1000, which stands for -1.000 to
        // 1.000. The generator is unsigned, so the subtraction has to come after the cast to int.
        int k = static_cast<int>(splitMix(state) % 2001) - 1000;
        if (i == 0 && k == 0)
            k = 1; // never a zero vector
        values[static_cast<std::size_t>(i)] = k;
    }
    return values;
}

// Writes k thousandths as a JSON number using integers only, so no float formatting or locale can
// change the digits. For example, -45 becomes "-0.045" and 1000 becomes "1.000".
void appendThousandths(QByteArray &out, int k)
{
    if (k == 0) {
        out.append('0');
        return;
    }
    // The sign is written first because -45 / 1000 is 0 in integer division and would lose it.
    if (k < 0) {
        out.append('-');
        k = -k;
    }
    out.append(QByteArray::number(k / 1000));
    out.append('.');
    // Padding keeps the place value: 45 thousandths must give "045", as ".45" would be ten times
    // as much.
    const QByteArray fraction = QByteArray::number(k % 1000).rightJustified(3, '0');
    out.append(fraction);
}

QByteArray vectorText(const QString &text, int dimension, bool sparse)
{
    QByteArray out;
    // The longest element, such as "-0.999", takes six characters and a comma, and the two
    // brackets make up the rest.
    out.reserve(dimension * 7 + 2);
    out.append('[');
    const std::vector<int> values = thousandthsFor(text, dimension, sparse);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out.append(',');
        appendThousandths(out, values[i]);
    }
    out.append(']');
    return out;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

QString providerName(EmbeddingProvider provider)
{
    switch (provider) {
    case EmbeddingProvider::OpenAI:
        return QStringLiteral("OpenAI");
    case EmbeddingProvider::Google:
        return QStringLiteral("Google");
    case EmbeddingProvider::Voyage:
        return QStringLiteral("Voyage");
    }
    return {};
}

FakeEmbeddingServer::FakeEmbeddingServer(EmbeddingProvider provider, QString apiKey)
    : m_provider(provider), m_apiKey(std::move(apiKey))
{
    // Google's path contains the model name, so only its start can be matched; the other two
    // providers have one fixed path.
    const auto match =
        provider == EmbeddingProvider::Google ? FakeHttpServer::Match::Prefix : FakeHttpServer::Match::Exact;
    // The handler captures this, so the object must stay at the same address for as long as m_http
    // can call it.
    m_http.on(
        "POST", path(), [this](const RecordedRequest &request) { return answer(request); }, match);
}

QString FakeEmbeddingServer::path() const
{
    return m_provider == EmbeddingProvider::Google ? kGooglePrefix : QStringLiteral("/v1/embeddings");
}

// wrongDimension is only read for EmbeddingFault::WrongDimension; the other faults ignore it.
void FakeEmbeddingServer::failNext(EmbeddingFault fault, int wrongDimension)
{
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(Script{fault, wrongDimension, nullptr});
}

// The script holds no fault, so the request goes through the usual checks and gets its normal
// answer, tied to this gate. The caller and the script share ownership of the gate.
std::shared_ptr<FakeGate> FakeEmbeddingServer::holdNext()
{
    auto gate = std::make_shared<FakeGate>();
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(Script{std::nullopt, 0, gate});
    return gate;
}

// Goes to the HTTP server's own queue and not to m_scripts, so it takes no place in the order set
// by failNext and holdNext. The match must be the one the constructor registered for this path.
void FakeEmbeddingServer::answerNext(FakeResponse response)
{
    const auto match =
        m_provider == EmbeddingProvider::Google ? FakeHttpServer::Match::Prefix : FakeHttpServer::Match::Exact;
    m_http.enqueue("POST", path(), std::move(response), match);
}

void FakeEmbeddingServer::setSparseVectors(bool sparse)
{
    std::lock_guard lock(m_mutex);
    m_sparse = sparse;
}

// An unknown or empty model gets 16 elements, so a test can use an invented model name and still
// receive short, valid vectors.
int FakeEmbeddingServer::dimensionOf(const QString &model)
{
    static const std::map<QString, int> dimensions{
        {QStringLiteral("text-embedding-3-small"), 1536}, {QStringLiteral("text-embedding-3-large"), 3072},
        {QStringLiteral("text-embedding-ada-002"), 1536}, {QStringLiteral("text-embedding-001"), 768},
        {QStringLiteral("text-embedding-002"), 768},      {QStringLiteral("text-embedding-004"), 768},
        {QStringLiteral("voyage-3-lite"), 512},           {QStringLiteral("voyage-3"), 1024},
        {QStringLiteral("voyage-3-large"), 1024},
    };
    const auto it = dimensions.find(model);
    return it == dimensions.end() ? 16 : it->second;
}

// The vector a test should expect for a text. It starts from the same integers as the response
// body, and k / 1000.0 is the double nearest to the three-digit decimal written there, so a
// correctly rounding JSON parser arrives at equal values.
std::vector<double> FakeEmbeddingServer::vectorFor(const QString &text, int dimension, bool sparse)
{
    std::vector<double> vector;
    vector.reserve(static_cast<std::size_t>(dimension));
    for (const int k : thousandthsFor(text, dimension, sparse))
        vector.push_back(k / 1000.0);
    return vector;
}

bool FakeEmbeddingServer::hasKey(const RecordedRequest &request) const
{
    if (m_provider == EmbeddingProvider::Google)
        return request.header("x-goog-api-key") == m_apiKey.toUtf8();
    return request.header("Authorization") == QByteArrayLiteral("Bearer ") + m_apiKey.toUtf8();
}

// Returns an empty string when no model can be read, which answer() turns into a 400 unless a
// fault or a missing key comes first.
QString FakeEmbeddingServer::modelOf(const RecordedRequest &request) const
{
    if (m_provider == EmbeddingProvider::Google) {
        // With Google the model sits between prefix and suffix:
        // "/v1beta/models/text-embedding-004:embedContent" gives "text-embedding-004".
        // Percent-decoding comes last, so that it applies to the model name alone.
        QString segment = request.path.mid(kGooglePrefix.size());
        if (!segment.endsWith(kGoogleSuffix))
            return {};
        segment.chop(kGoogleSuffix.size());
        return QUrl::fromPercentEncoding(segment.toUtf8());
    }
    const auto body = request.json();
    if (!body || !body->is_object() || !body->contains("model") || !(*body)["model"].is_string())
        return {};
    return QString::fromStdString((*body)["model"].get<std::string>());
}

// Collects the texts in request order, which later becomes the index of each vector. Elements that
// are not strings are skipped and so do not count as inputs.
QStringList FakeEmbeddingServer::inputsOf(const RecordedRequest &request) const
{
    QStringList texts;
    const auto body = request.json();
    if (!body || !body->is_object())
        return texts;
    if (m_provider == EmbeddingProvider::Google) {
        const auto content = body->find("content");
        if (content == body->end() || !content->is_object() || !content->contains("parts"))
            return texts;
        for (const auto &part : (*content)["parts"]) {
            if (part.is_object() && part.contains("text") && part["text"].is_string())
                texts.push_back(QString::fromStdString(part["text"].get<std::string>()));
        }
        return texts;
    }
    const auto input = body->find("input");
    if (input == body->end())
        return texts;
    // A single string is accepted as well as a list, and counts as one input.
    if (input->is_string())
        return {QString::fromStdString(input->get<std::string>())};
    for (const auto &text : *input) {
        if (text.is_string())
            texts.push_back(QString::fromStdString(text.get<std::string>()));
    }
    return texts;
}

// Only 401 and 429 have wording of their own; any other status gets the provider's server error
// text, while the HTTP status stays as passed.
FakeResponse FakeEmbeddingServer::errorAnswer(int status) const
{
    nlohmann::ordered_json body;
    switch (m_provider) {
    case EmbeddingProvider::OpenAI: {
        nlohmann::ordered_json error;
        if (status == 401) {
            // Echoes the key it was given, as some providers do: a test can see
            // that no text of ours shows it.
            error["message"] = "Incorrect API key provided. You passed " + utf8(m_apiKey) + ".";
            error["type"] = "invalid_request_error";
            error["param"] = nullptr;
            error["code"] = "invalid_api_key";
        } else if (status == 429) {
            error["message"] = "Rate limit reached for requests";
            error["type"] = "requests";
            error["param"] = nullptr;
            error["code"] = "rate_limit_exceeded";
        } else {
            error["message"] = "The server had an error while processing your request. Sorry about that!";
            error["type"] = "server_error";
            error["param"] = nullptr;
            error["code"] = nullptr;
        }
        body["error"] = error;
        break;
    }
    case EmbeddingProvider::Google: {
        nlohmann::ordered_json error;
        error["code"] = status;
        if (status == 401) {
            error["message"] = "API key not valid. Please pass a valid API key.";
            error["status"] = "UNAUTHENTICATED";
        } else if (status == 429) {
            error["message"] = "Resource has been exhausted (e.g. check quota).";
            error["status"] = "RESOURCE_EXHAUSTED";
        } else {
            error["message"] = "An internal error has occurred. Please retry or report.";
            error["status"] = "INTERNAL";
        }
        body["error"] = error;
        break;
    }
    case EmbeddingProvider::Voyage:
        if (status == 401)
            body["detail"] = "Provided API key is invalid.";
        else if (status == 429)
            body["detail"] = "You have exceeded the rate limit. Please try again later.";
        else
            body["detail"] = "Internal server error";
        break;
    }
    return FakeResponse::json(status, body);
}

// The body is put together as text so that the vector digits go out exactly as written. Count sets
// how many list elements and tokens are reported and may be lower than the number of texts;
// Google's shape has a single vector, so there count is ignored and only the first text is used.
FakeResponse FakeEmbeddingServer::vectorsAnswer(const QString &model, const QStringList &texts, int dimension,
                                                int count, bool sparse) const
{
    QByteArray body;
    if (m_provider == EmbeddingProvider::Google) {
        body = QByteArrayLiteral("{\"embedding\":{\"values\":");
        // value() returns an empty string when there is no such text, so a scripted WrongDimension
        // still gets a body for a request without inputs.
        body += vectorText(texts.value(0), dimension, sparse);
        body += QByteArrayLiteral("}}");
    } else {
        body = QByteArrayLiteral("{\"object\":\"list\",\"data\":[");
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                body += ',';
            body += QByteArrayLiteral("{\"object\":\"embedding\",\"index\":") + QByteArray::number(i) +
                    QByteArrayLiteral(",\"embedding\":") + vectorText(texts.value(i), dimension, sparse) + '}';
        }
        body += QByteArrayLiteral("],\"model\":\"") + model.toUtf8() + QByteArrayLiteral("\",\"usage\":{") +
                (m_provider == EmbeddingProvider::OpenAI
                     ? QByteArrayLiteral("\"prompt_tokens\":") + QByteArray::number(count) + ','
                     : QByteArray()) +
                QByteArrayLiteral("\"total_tokens\":") + QByteArray::number(count) + QByteArrayLiteral("}}");
    }
    return FakeResponse::text(200, body, QByteArrayLiteral("application/json"));
}

// A script is taken off the queue by whichever request comes next, even one that is then refused
// for its key or its fields.
FakeResponse FakeEmbeddingServer::answer(const RecordedRequest &request)
{
    std::optional<Script> script;
    bool sparse = false;
    {
        // The lock covers only the copying of shared state, so building a large body does not
        // block a test that is adding scripts.
        std::lock_guard lock(m_mutex);
        if (!m_scripts.empty()) {
            script = m_scripts.front();
            m_scripts.pop_front();
        }
        sparse = m_sparse;
    }
    const QString model = modelOf(request);
    const QStringList texts = inputsOf(request);
    const int dimension = dimensionOf(model);
    const int count = static_cast<int>(texts.size());

    // Faults come before the key and field checks, so a scripted fault is returned whatever the
    // request holds.
    if (script && script->fault) {
        switch (*script->fault) {
        case EmbeddingFault::Unauthorized:
            return errorAnswer(401);
        case EmbeddingFault::RateLimited:
            return errorAnswer(429);
        case EmbeddingFault::ServerError:
            return errorAnswer(500);
        case EmbeddingFault::ShortAnswer:
            if (m_provider == EmbeddingProvider::Google)
                return FakeResponse::json(200, {{"embedding", nlohmann::ordered_json::object()}});
            // OpenAI leaves out the last vector, so three inputs get indexes 0 and 1, whereas
            // Voyage sends an empty list. Both come with status 200, so a client only notices by
            // comparing counts.
            return vectorsAnswer(model, texts, dimension, m_provider == EmbeddingProvider::Voyage ? 0 : count - 1,
                                 sparse);
        case EmbeddingFault::WrongDimension:
            return vectorsAnswer(model, texts, script->dimension, count, sparse);
        // The status is 200 although the page speaks of a 502, so the client has to find out from
        // the body or the content type.
        case EmbeddingFault::NotJson:
            return FakeResponse::text(200, QByteArrayLiteral("<html><body>502 Bad Gateway</body></html>"),
                                      QByteArrayLiteral("text/html"));
        case EmbeddingFault::Malformed:
            // A list element without its vector, and an embedding without values.
            return FakeResponse::text(
                200, QByteArrayLiteral(R"({"data":[{"object":"embedding","index":0}],"embedding":{}})"),
                QByteArrayLiteral("application/json"));
        }
    }
    if (!hasKey(request))
        return errorAnswer(401);
    // Past this point there is at least one text and a model name, so the normal answer holds at
    // least one vector.
    if (model.isEmpty() || texts.isEmpty())
        return FakeResponse::json(400, {{"error", {{"message", "model and input are required"}}}});
    FakeResponse response = vectorsAnswer(model, texts, dimension, count, sparse);
    if (script && script->gate)
        response.heldBy(script->gate);
    return response;
}

} // namespace folvia::test
