// SPDX-License-Identifier: MIT
#include <ai/embedding_model_catalogue.h>
#include <ai/query_vector_cache.h>
#include <ai/similarity_service.h>

#include <fakes/fake_embedding_servers.h>

#include <platform/credential_protector.h>
#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/http_errors.h>
#include <platform/key_value_store.h>
#include <platform/redaction.h>
#include <platform/standard_folders.h>
#include <storage/notification_manager.h>
#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <support/service_doubles.h>
#include <support/temp_workspace.h>
#include <support/test_support.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace folvia::test {
// Names the provider in the test list instead of its bytes.
void PrintTo(EmbeddingProvider provider, std::ostream *out)
{
    *out << providerName(provider).toStdString();
}
} // namespace folvia::test

using namespace folvia;
using namespace folvia::ai;
using namespace std::chrono_literals;
using test::EmbeddingFault;
using test::EmbeddingProvider;
using test::FakeEmbeddingServer;

namespace {

using folvia::test::RecordingErrorLog;

// One notification reduced to what the tests compare. An absent code differs from the text "null",
// which some failures carry as their code.
struct Shown {
    QString message;
    std::optional<QString> code;
    bool operator==(const Shown &) const = default;
};

// Lets a failed comparison print readable text; "-" marks a notification without a code.
std::ostream &operator<<(std::ostream &out, const Shown &shown)
{
    return out << shown.message.toStdString() << " [" << shown.code.value_or(QStringLiteral("-")).toStdString() << "]";
}

// The three models have different vector lengths, 1536, 768 and 512, so an expectation taken from
// the wrong provider does not match by accident.
QString modelFor(EmbeddingProvider provider)
{
    switch (provider) {
    case EmbeddingProvider::OpenAI:
        return QStringLiteral("text-embedding-3-small");
    case EmbeddingProvider::Google:
        return QStringLiteral("text-embedding-004");
    case EmbeddingProvider::Voyage:
        return QStringLiteral("voyage-3-lite");
    }
    return {};
}

// A service with real preferences and notifications, pointed at one fake
// provider and configured for it.
class Harness : public test::TempWorkspace {
public:
    // The initialisers run in the order in which the members are declared. makeService asks the
    // server for its address, so the server must exist before it. The preferences are written
    // afterwards, before a test makes its first call.
    explicit Harness(EmbeddingProvider provider, std::optional<std::chrono::milliseconds> timeout = 30s)
        : server(provider), model(modelFor(provider)), service(makeService(timeout))
    {
        configure(test::providerName(provider), server.apiKey(), model);
    }

    // A missing value removes the row instead of storing an empty text. Without a new model the
    // member keeps its old value, so expectedVector still works with the last model that was set.
    void configure(const std::optional<QString> &provider, const std::optional<QString> &key,
                   const std::optional<QString> &newModel)
    {
        set(storage::prefs::kEmbeddingProvider.key(), provider);
        set(storage::prefs::kEmbeddingApiKey.key(), key);
        set(storage::prefs::kEmbeddingModel.key(), newModel);
        if (newModel)
            model = *newModel;
    }

    Embeddings embed(const QStringList &texts) { return test::run(service->getEmbeddings(texts)); }

    // The notifications shown so far with their error codes, oldest first.
    std::vector<Shown> shown()
    {
        // Pending events are delivered first, so that a notification still on its way is counted
        // as well.
        test::processEvents();
        std::vector<Shown> list;
        for (const auto &n : notifications.notifications())
            list.push_back({n->message(), n->errorCode()});
        return list;
    }

    // The length follows the current model, so after configure the expected vectors change along
    // with the requests.
    Embedding expectedVector(const QString &text) const
    {
        return FakeEmbeddingServer::vectorFor(text, FakeEmbeddingServer::dimensionOf(model));
    }

    // Declared before the preferences, which are constructed from it.
    std::unique_ptr<platform::CredentialProtector> protector = platform::makePlatformCredentialProtector(root.path());
    test::RecordingSleeper sleeper;
    storage::PreferencesStore preferences{paths, *protector, sleeper};
    RecordingErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    platform::HttpClient http;
    platform::DeploymentSettings settings;
    FakeEmbeddingServer server;
    QString model;
    // Stays last: it is built from the members above, and as the last one it is destroyed first,
    // while they still exist.
    std::unique_ptr<SimilarityService> service;

private:
    std::unique_ptr<SimilarityService> makeService(std::optional<std::chrono::milliseconds> timeout)
    {
        const QString base = server.baseUrl().toString();
        // All three addresses lead to the one fake, so a request arrives there whichever provider
        // is chosen. They are filled in before the service is constructed from the settings.
        settings.openAiBase = base;
        settings.googleEmbeddingBase = base;
        settings.voyageBase = base;
        return std::make_unique<SimilarityService>(http, settings, preferences, notifications, timeout);
    }

    void set(const QString &key, const std::optional<QString> &value)
    {
        if (value)
            test::run(preferences.setString(key, *value));
        else
            test::run(preferences.remove(key));
    }
};

// The failure text of a task, or "" when it succeeded.
template <typename T> QString failureOf(QCoro::Task<T> &&task)
{
    // The value of a successful task is dropped. Anything derived from std::exception becomes
    // text, so a test can compare the exact wording instead of just the type.
    try {
        test::run(std::move(task));
    } catch (const std::exception &error) {
        return platform::printable(error);
    }
    return QString();
}

// ---- The contract every provider's client keeps against its fake ----

class EmbeddingContract : public ::testing::TestWithParam<EmbeddingProvider> {};

TEST_P(EmbeddingContract, FirstBatchTestsTheKeyThenSendsTheDocumentedRequests)
{
    Harness h(GetParam());
    // The third text has letters outside ASCII, which shows in the bodies below that the texts are
    // sent as UTF-8 and not as escapes.
    const QStringList texts{QStringLiteral("alpha"), QStringLiteral("beta"), QString::fromUtf16(u"gr\u00FC\u00DFe")};
    // Nothing has initialised the service yet, so this one call makes the key test and then the
    // batch.
    const Embeddings vectors = h.embed(texts);

    ASSERT_EQ(vectors.size(), 3u);
    // The vectors must come in the order of the texts, also where each text has its own request.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(vectors[i], h.expectedVector(texts[i])) << i;
    EXPECT_TRUE(h.service->isInitialized());
    EXPECT_TRUE(h.shown().empty());

    const auto requests = h.server.requests();
    const QByteArray key = h.server.apiKey().toUtf8();
    std::vector<QByteArray> bodies;
    for (const auto &request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_TRUE(request.rawQuery.isEmpty()) << "nothing travels in the address";
        EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
        bodies.push_back(request.body);
    }
    // OpenAI takes the three texts in one request, which with the key test makes 2. Google and
    // Voyage get one text per request, so 1 + 3 = 4.
    switch (GetParam()) {
    case EmbeddingProvider::OpenAI:
        // Stops on a wrong count, because the bodies are read by index below.
        ASSERT_EQ(requests.size(), 2u);
        for (const auto &request : requests) {
            EXPECT_EQ(request.path, QStringLiteral("/v1/embeddings"));
            EXPECT_EQ(request.header("Authorization"), "Bearer " + key);
        }
        // The first body is the key test, which embeds the single text "test" through the same
        // address as real texts.
        EXPECT_EQ(bodies[0], R"({"model":"text-embedding-3-small","input":["test"]})");
        EXPECT_EQ(bodies[1], QByteArray(R"({"model":"text-embedding-3-small","input":["alpha","beta","grüße"]})"));
        break;
    case EmbeddingProvider::Google:
        ASSERT_EQ(requests.size(), 4u);
        for (const auto &request : requests) {
            EXPECT_EQ(request.path, QStringLiteral("/v1beta/models/text-embedding-004:embedContent"));
            EXPECT_EQ(request.header("x-goog-api-key"), key);
            // Google's key travels in a header of its own, so the bearer header must be absent.
            EXPECT_FALSE(request.header("Authorization"));
        }
        EXPECT_EQ(bodies[0], R"({"model":"models/text-embedding-004","content":{"parts":[{"text":"test"}]}})");
        // Index 0 is the key test, so index 3 is the third text.
        EXPECT_EQ(bodies[3],
                  QByteArray(R"({"model":"models/text-embedding-004","content":{"parts":[{"text":"grüße"}]}})"));
        break;
    case EmbeddingProvider::Voyage:
        ASSERT_EQ(requests.size(), 4u);
        for (const auto &request : requests) {
            EXPECT_EQ(request.path, QStringLiteral("/v1/embeddings"));
            EXPECT_EQ(request.header("Authorization"), "Bearer " + key);
        }
        EXPECT_EQ(bodies[0], R"({"model":"voyage-3-lite","input":["test"],"input_type":"document"})");
        // Index 2 is the second text after the key test. The whole body is compared, so the input
        // type has to be there too.
        EXPECT_EQ(bodies[2], R"({"model":"voyage-3-lite","input":["beta"],"input_type":"document"})");
        break;
    }
}

// One way for a request to go wrong. The script prepares the fake for the next request alone, so a
// test runs it again before each call that should fail.
struct FailureCase {
    const char *name;
    std::function<void(FakeEmbeddingServer &)> script;
    // The failure text for the provider and model.
    std::function<QString(EmbeddingProvider, const QString &model, int dimension)> failure;
    QString code; // of "Authentication error: "
};

// Ends after the colon and the space, where the provider's own body follows. The result is
// therefore a beginning to compare with and not the complete message.
QString statusText(int status, const QByteArray &reason)
{
    return QStringLiteral("Exception: HTTP %1 %2: ").arg(status).arg(QString::fromLatin1(reason));
}

const std::vector<FailureCase> &failureCases()
{
    // Built on first use and then shared by the two contract tests, which go through the same list
    // for each provider.
    static const std::vector<FailureCase> cases{
        {"401", [](FakeEmbeddingServer &s) { s.failNext(EmbeddingFault::Unauthorized); },
         [](EmbeddingProvider, const QString &, int) { return statusText(401, "Unauthorized"); },
         QStringLiteral("401")},
        {"429", [](FakeEmbeddingServer &s) { s.failNext(EmbeddingFault::RateLimited); },
         [](EmbeddingProvider, const QString &, int) { return statusText(429, "Too Many Requests"); },
         QStringLiteral("429")},
        {"500", [](FakeEmbeddingServer &s) { s.failNext(EmbeddingFault::ServerError); },
         [](EmbeddingProvider, const QString &, int) { return statusText(500, "Internal Server Error"); },
         QStringLiteral("500")},
        {"short answer", [](FakeEmbeddingServer &s) { s.failNext(EmbeddingFault::ShortAnswer); },
         [](EmbeddingProvider p, const QString &, int) {
             // The providers notice a missing vector in different ways: the OpenAI client counts
             // the vectors, while the other two quote the answer.
             switch (p) {
             case EmbeddingProvider::OpenAI:
                 return QStringLiteral("Exception: Invalid embedding count: 0, expected: 1");
             case EmbeddingProvider::Google:
                 return QStringLiteral("Exception: Invalid embeddings response: {\"embedding\":{}}");
             case EmbeddingProvider::Voyage:
                 break;
             }
             // Reached for Voyage through the break above. The quoted JSON stops before its last
             // brace, which is enough because the comparison looks at the start of the text.
             return QStringLiteral("Exception: No embeddings found in the response: {\"object\":\"list\",\"data\":[]");
         },
         QStringLiteral("Unknown")},
        {"wrong dimension", [](FakeEmbeddingServer &s) { s.failNext(EmbeddingFault::WrongDimension, 7); },
         [](EmbeddingProvider, const QString &model, int dimension) {
             // The 7 is the length given to the fake in the script. For Google the text reads "7,
             // expected: 768 for model: text-embedding-004".
             return QStringLiteral("Exception: Invalid embedding dimension: 7, expected: %1 for model: %2")
                 .arg(dimension)
                 .arg(model);
         },
         QStringLiteral("Unknown")},
        {"not json", [](FakeEmbeddingServer &s) { s.failNext(EmbeddingFault::NotJson); },
         [](EmbeddingProvider, const QString &, int) {
             // The body that could not be parsed is quoted in the message, the same for the three
             // providers.
             return QStringLiteral("Exception: Invalid embeddings response: <html><body>502 Bad Gateway</body></html>");
         },
         QStringLiteral("Unknown")},
        {"malformed", [](FakeEmbeddingServer &s) { s.failNext(EmbeddingFault::Malformed); },
         [](EmbeddingProvider, const QString &, int) {
             // The answer holds an entry without a vector in "data" and an empty "embedding"
             // object, so one body is malformed for each provider and the expected text needs no
             // switch.
             return QStringLiteral("Exception: Invalid embeddings response: {\"data\":[{\"object\":\"embedding\","
                                   "\"index\":0}],\"embedding\":{}}");
         },
         QStringLiteral("Unknown")},
        {"time-out", [](FakeEmbeddingServer &s) { s.holdNext(); },
         [](EmbeddingProvider, const QString &, int) {
             // The 300 ms come from the timeout that both contract tests give to the harness.
             // Change the two together.
             return QStringLiteral("Exception: Network request failed: timed out after 300 ms");
         },
         QStringLiteral("null")},
        // Never silent for long, never done: the limit is on the whole exchange.
        {"trickled answer",
         [](FakeEmbeddingServer &s) {
             // The pieces are 20 ms apart, far below 300 ms, so a timer restarted by each piece
             // would not run out.
             s.answerNext(test::FakeResponse::json(200, {{"padding", std::string(300, 'x')}}).trickledEvery(20ms));
         },
         [](EmbeddingProvider, const QString &, int) {
             return QStringLiteral("Exception: Network request failed: timed out after 300 ms");
         },
         QStringLiteral("null")},
    };
    return cases;
}

// Whether `text` starts with the expected failure (a status failure goes on
// with the provider's body).
void expectFailure(const QString &text, const QString &expected, const char *where, const char *name)
{
    // A mismatch is recorded and the loop goes on, so the output names the step and the case of
    // each one.
    EXPECT_TRUE(text.startsWith(expected))
        << where << " / " << name << ": " << text.toStdString() << "\n  expected start: " << expected.toStdString();
}

TEST_P(EmbeddingContract, KeyTestFailureIsShownWithItsCodeAndNeverStopsTheCaller)
{
    for (const FailureCase &c : failureCases()) {
        // A new harness for each case keeps notifications, log entries and the initialised state
        // from leaking into the next.
        Harness h(GetParam(), 300ms);
        const int dimension = FakeEmbeddingServer::dimensionOf(h.model);
        const QString failure = c.failure(GetParam(), h.model, dimension);
        platform::DebugLogCapture log;

        // Prepared before the first call, so it is the key test that meets the fault.
        c.script(h.server);
        // The failure must not come out of this call as an exception; it would end the test here.
        test::run(h.service->initialize());
        EXPECT_FALSE(h.service->isInitialized()) << c.name;
        const auto shown = h.shown();
        ASSERT_EQ(shown.size(), 1u) << c.name;
        expectFailure(shown[0].message, QStringLiteral("Authentication error: ") + failure, "initialize", c.name);
        EXPECT_EQ(shown[0].code, c.code) << c.name;
        EXPECT_FALSE(shown[0].message.contains(h.server.apiKey())) << c.name;
        ASSERT_EQ(h.errorLog.entries.size(), 1u) << c.name;
        // The error log holds pairs of text and code, and its code has to agree with the one
        // shown.
        EXPECT_EQ(h.errorLog.entries[0].second, c.code) << c.name;

        // The next call tests again, now with success, and goes on.
        EXPECT_EQ(h.embed({QStringLiteral("x")}).size(), 1u) << c.name;
        EXPECT_TRUE(h.service->isInitialized()) << c.name;

        // Checked at the end, so the lines written during the failure and during the later success
        // are both covered.
        for (const auto &entry : h.errorLog.entries)
            EXPECT_FALSE(entry.first.contains(h.server.apiKey())) << c.name;
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(h.server.apiKey())) << c.name;
    }
}

TEST_P(EmbeddingContract, BatchFailureIsShownAndGivesNoVectors)
{
    for (const FailureCase &c : failureCases()) {
        Harness h(GetParam(), 300ms);
        const QString failure = c.failure(GetParam(), h.model, FakeEmbeddingServer::dimensionOf(h.model));
        // The key test has to pass first; otherwise it would meet the fault instead of the batch.
        test::run(h.service->initialize());
        ASSERT_TRUE(h.service->isInitialized());

        // The failure reaches a direct caller of embedTexts as it is.
        c.script(h.server);
        // embedTexts throws to its caller and shows nothing. The single notification counted
        // further down therefore comes from getEmbeddings.
        const QString direct = failureOf(
            h.service->embedTexts(h.server.apiKey(), h.model, test::providerName(GetParam()), {QStringLiteral("x")}));
        expectFailure(direct, failure, "embedTexts", c.name);
        EXPECT_FALSE(direct.contains(h.server.apiKey())) << c.name;

        platform::DebugLogCapture log;
        // The direct call has used up the fault, so it is prepared again for the batch.
        c.script(h.server);
        // getEmbeddings turns the failure into an empty result, so callers have to check the size
        // instead of catching an exception.
        EXPECT_TRUE(h.embed({QStringLiteral("x")}).empty()) << c.name;
        const auto shown = h.shown();
        ASSERT_EQ(shown.size(), 1u) << c.name;
        expectFailure(shown[0].message, QStringLiteral("Error getting text embeddings: ") + failure, "batch", c.name);
        // Unlike the key test, a failed batch is shown without a code.
        EXPECT_FALSE(shown[0].code) << c.name;
        EXPECT_FALSE(shown[0].message.contains(h.server.apiKey())) << c.name;
        // The log line has other words in front than the notification but carries the same
        // failure.
        EXPECT_TRUE(log.contains(QStringLiteral("Error getting embeddings batch: ") + failure)) << c.name;
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(h.server.apiKey())) << c.name;

        c.script(h.server);
        // embedQuery wants the first vector of a result that is empty after the failure. Its
        // caller therefore gets this general text and not the cause, which is shown and logged
        // separately.
        EXPECT_EQ(failureOf(h.service->embedQuery(QStringLiteral("x"))), QStringLiteral("Bad state: No element"))
            << c.name;
        EXPECT_TRUE(h.service->isInitialized()) << "a later failure keeps the service initialised";
    }
}

// The last argument puts the provider's name into the test name. GoogleTest allows letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(Providers, EmbeddingContract,
                         ::testing::Values(EmbeddingProvider::OpenAI, EmbeddingProvider::Google,
                                           EmbeddingProvider::Voyage),
                         [](const auto &info) { return test::providerName(info.param).toStdString(); });

// ---- Provider selection, batching and answers outside the contract ----

TEST(EmbeddingClient, NoTextsNoRequestWhateverTheProvider)
{
    Harness h(EmbeddingProvider::OpenAI);
    // The unknown and the empty provider name pass here, so with no texts the method returns
    // before it looks at the name.
    for (const QString &provider : {QStringLiteral("OpenAI"), QStringLiteral("nonsense"), QString()})
        EXPECT_TRUE(test::run(h.service->embedTexts(h.server.apiKey(), h.model, provider, {})).empty());
    EXPECT_EQ(h.server.requestCount(), 0);
}

TEST(EmbeddingClient, ProviderIsMatchedWithoutRegardToCase)
{
    Harness h(EmbeddingProvider::OpenAI);
    // embedTexts is called directly and makes no key test, so three spellings give exactly three
    // requests.
    for (const QString &provider : {QStringLiteral("OpenAI"), QStringLiteral("openai"), QStringLiteral("OPENAI")})
        EXPECT_EQ(test::run(h.service->embedTexts(h.server.apiKey(), h.model, provider, {QStringLiteral("a")})).size(),
                  1u);
    EXPECT_EQ(h.server.requestCount(), 3);
    // The name comes back in the message as it was given. The count below stays at 3, so the
    // refusal comes before anything is sent.
    EXPECT_EQ(
        failureOf(h.service->embedTexts(h.server.apiKey(), h.model, QStringLiteral("Foo"), {QStringLiteral("a")})),
        QStringLiteral("Exception: Unsupported provider: Foo"));
    EXPECT_EQ(h.server.requestCount(), 3);
}

TEST(SimilarityService, AbsentSettingsFailAsAnUnsupportedProviderWithoutARequest)
{
    Harness h(EmbeddingProvider::OpenAI);
    // Removes the three rows that the harness has just written. The provider then reads as empty,
    // and nothing follows the colon in the messages below.
    h.configure(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(h.embed({QStringLiteral("a")}).empty());
    // The notices in their order: the failed key test with a code, the general hint, then the
    // batch, which is still attempted and fails for the same reason.
    EXPECT_EQ(
        h.shown(),
        (std::vector<Shown>{
            {QStringLiteral("Authentication error: Exception: Unsupported provider: "), QStringLiteral("Unknown")},
            {QStringLiteral("OpenAI Error. Make sure you have a working API key."), std::nullopt},
            {QStringLiteral("Error getting text embeddings: Exception: Unsupported provider: "), std::nullopt},
        }));
    EXPECT_EQ(h.server.requestCount(), 0);
}

// At start the service's own set-up and the first collection's indexing
// both ask for the key test: one request, and a failure is shown once.
TEST(SimilarityService, CallsWhileTheKeyTestIsInFlightShareIt)
{
    for (const bool good : {true, false}) {
        Harness h(EmbeddingProvider::OpenAI);
        // With the server stopped the connection is refused, so the key test fails without an
        // answer.
        if (!good)
            h.server.http().stop();
        // Both calls are started before either is awaited, so the second finds the first one's key
        // test still running.
        auto first = h.service->initialize();
        auto second = h.service->ensureReady();
        test::run(std::move(first));
        test::run(std::move(second));
        EXPECT_EQ(h.service->isInitialized(), good);
        const auto shown = h.shown();
        if (good) {
            // A key test for each call would make this 2.
            EXPECT_EQ(h.server.requestCount(), 1);
            EXPECT_TRUE(shown.empty());
        } else {
            // The first notice belongs to the shared test and the general hint to ensureReady, as
            // initialize alone shows one notice. Separate tests would show the first one twice.
            ASSERT_EQ(shown.size(), 2u);
            EXPECT_TRUE(shown[0].message.startsWith(QStringLiteral("Authentication error: ")));
            EXPECT_EQ(shown[1].message, QStringLiteral("OpenAI Error. Make sure you have a working API key."));
            EXPECT_EQ(h.errorLog.entries.size(), 2u) << "the two notices, each logged once";
        }
    }
}

TEST(SimilarityService, RefusedConnectionHasTheCodeNull)
{
    Harness h(EmbeddingProvider::Voyage);
    h.server.http().stop();
    test::run(h.service->initialize());
    const auto shown = h.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message,
              QStringLiteral("Authentication error: Exception: Network request failed: connection refused "
                             "(ConnectionRefusedError)"));
    // The code is the text "null" and not an absent code: without an answer there is no status to
    // show.
    EXPECT_EQ(shown[0].code, QStringLiteral("null"));
}

TEST(SimilarityService, OpenAiSendsSlicesOf2048TextsInOrder)
{
    Harness h(EmbeddingProvider::OpenAI);
    // The shortest vectors the table allows keep the 4097 answers small.
    h.configure(QStringLiteral("OpenAI"), h.server.apiKey(), QStringLiteral("text-embedding-001"));
    // The key test is done in advance and its request cleared, so the requests below are the
    // slices alone.
    test::run(h.service->initialize());
    h.server.clearRequests();
    h.server.setSparseVectors(true);
    QStringList texts;
    // 4097 is 2 * 2048 + 1, the smallest number that needs two full slices and a third one.
    for (int i = 0; i < 4097; ++i)
        texts.push_back(QStringLiteral("text %1").arg(i));

    const Embeddings vectors = h.embed(texts);

    ASSERT_EQ(vectors.size(), 4097u);
    for (int i = 0; i < 4097; ++i) {
        // ASSERT ends the test at the first wrong vector instead of reporting thousands.
        ASSERT_EQ(vectors[i].size(), 768u);
        // The first number is enough to tell whether the vector belongs to its text. The flag asks
        // for the sparse form that the server was switched to above.
        ASSERT_EQ(vectors[i][0], FakeEmbeddingServer::vectorFor(texts[i], 768, true)[0]) << i;
    }
    const auto requests = h.server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(h.server.inputsOf(requests[0]), texts.mid(0, 2048));
    EXPECT_EQ(h.server.inputsOf(requests[1]), texts.mid(2048, 2048));
    // From position 4096 on there is one text left, so the last request carries a single input.
    EXPECT_EQ(h.server.inputsOf(requests[2]), texts.mid(4096));
}

TEST(SimilarityService, AnswersOtherThan200AndUnknownModelsFailAfterTheAnswer)
{
    Harness h(EmbeddingProvider::OpenAI);
    const QByteArray body = R"({"status":"accepted"})";
    // 202 is a success status in HTTP, but the client accepts nothing except 200 and quotes the
    // body in its message.
    h.server.answerNext(test::FakeResponse::text(202, body, "application/json"));
    EXPECT_EQ(
        failureOf(h.service->embedTexts(h.server.apiKey(), h.model, QStringLiteral("OpenAI"), {QStringLiteral("a")})),
        QStringLiteral("Exception: Failed to get embeddings: ") + QString::fromUtf8(body));

    // The fake answers any model; the table decides after the answer came.
    h.server.clearRequests();
    EXPECT_EQ(failureOf(h.service->embedTexts(h.server.apiKey(), QStringLiteral("my-model"), QStringLiteral("openai"),
                                              {QStringLiteral("a")})),
              QStringLiteral("Exception: Unknown model dimension for model: my-model"));
    // The request was sent although the model is unknown, so a mistyped model name still costs a
    // call to the provider.
    EXPECT_EQ(h.server.requestCount(), 1);
}

TEST(SimilarityService, GoogleModelIsOnePercentEncodedPathSegment)
{
    Harness h(EmbeddingProvider::Google);
    // The slash, question mark, hash and space would each change or break the address if they went
    // in unencoded.
    const QString model = QStringLiteral("a/b?c#d e");
    // The result is ignored: a model without a known length fails after the answer, and the test
    // needs the request alone.
    failureOf(h.service->embedTexts(h.server.apiKey(), model, QStringLiteral("google"), {QStringLiteral("a")}));
    const auto request = h.server.http().lastRequest();
    ASSERT_TRUE(request);
    // In the path the slash becomes %2F, the question mark %3F, the hash %23 and the space %20. An
    // unencoded question mark would have started a query, which the next check rules out.
    EXPECT_EQ(request->path, QStringLiteral("/v1beta/models/a%2Fb%3Fc%23d%20e:embedContent"));
    EXPECT_TRUE(request->rawQuery.isEmpty());
    EXPECT_EQ(h.server.modelOf(*request), model);
    // The body is JSON and needs no such encoding, so the model name stands there unchanged behind
    // its prefix.
    EXPECT_EQ(request->json()->at("model"), "models/a/b?c#d e");
}

TEST(SimilarityService, KeyTestAcceptsTheDisplayNameAndPassesHttpFailuresOn)
{
    Harness h(EmbeddingProvider::Voyage);
    // Success has no result to check: the call passes by returning without an exception.
    test::run(h.service->testEmbeddingApiKey(h.server.apiKey(), QStringLiteral("voyage-3"), QStringLiteral("Voyage")));
    // Caught by hand because the status and the message are examined too. An exception of another
    // type leaves the block and fails the test.
    try {
        test::run(h.service->testEmbeddingApiKey(QStringLiteral("wrong-key-456789"), QStringLiteral("voyage-3"),
                                                 QStringLiteral("Voyage")));
        FAIL() << "a wrong key must fail";
    } catch (const platform::HttpStatusError &error) {
        EXPECT_EQ(error.status(), 401);
        // The refused key must not be repeated in the message, which may be shown or logged.
        EXPECT_FALSE(error.message().contains(QStringLiteral("wrong-key-456789")));
    }
    EXPECT_FALSE(h.service->isInitialized()) << "the stateless test leaves the service alone";
}

// ---- Catalogue ----

TEST(EmbeddingModelCatalogue, TablesAndLookups)
{
    // The order is part of the comparison, here and for the models below.
    EXPECT_EQ(EmbeddingModelCatalogue::providers(),
              (QStringList{QStringLiteral("OpenAI"), QStringLiteral("Google"), QStringLiteral("Voyage")}));
    EXPECT_EQ(
        EmbeddingModelCatalogue::modelsOf(QStringLiteral("Voyage")),
        (QStringList{QStringLiteral("voyage-3-lite"), QStringLiteral("voyage-3"), QStringLiteral("voyage-3-large")}));
    // The lookup takes the exact spelling, unlike embedTexts, which ignores case. An unknown name
    // gives an empty list and no exception.
    EXPECT_TRUE(EmbeddingModelCatalogue::modelsOf(QStringLiteral("voyage")).isEmpty());

    struct Case {
        const char *model;
        int dimension;
        const char *provider; // nullptr: no provider offers it
    };
    // Two models have a length but no provider: vectors made with them can still be checked, while
    // asking for their provider throws.
    const std::vector<Case> cases{
        {"text-embedding-3-small", 1536, "OpenAI"}, {"text-embedding-3-large", 3072, "OpenAI"},
        {"text-embedding-ada-002", 1536, "OpenAI"}, {"text-embedding-001", 768, nullptr},
        {"text-embedding-002", 768, nullptr},       {"text-embedding-004", 768, "Google"},
        {"voyage-3-lite", 512, "Voyage"},           {"voyage-3", 1024, "Voyage"},
        {"voyage-3-large", 1024, "Voyage"},
    };
    for (const Case &c : cases) {
        const QString model = QString::fromLatin1(c.model);
        EXPECT_EQ(embeddingDimensionOf(model), c.dimension) << c.model;
        if (c.provider)
            EXPECT_EQ(embeddingProviderOfModel(model), QString::fromLatin1(c.provider)) << c.model;
        else
            EXPECT_THROW(embeddingProviderOfModel(model), platform::AppError) << c.model;
    }
    // embeddingDimensionOf is an ordinary function, but failureOf takes a task. The co_return
    // makes the lambda a coroutine, so the exception is kept in the task and thrown again when it
    // is awaited.
    EXPECT_EQ(failureOf([]() -> QCoro::Task<> {
                  embeddingDimensionOf(QStringLiteral("Voyage-3"));
                  co_return;
              }()),
              QStringLiteral("Exception: Unknown model dimension for model: Voyage-3"));
    // With no vectors there is nothing to compare, yet the model is still looked up: a known one
    // passes and an unknown one throws.
    EXPECT_NO_THROW(validateEmbeddingDimensions({}, QStringLiteral("voyage-3")));
    EXPECT_THROW(validateEmbeddingDimensions({}, QStringLiteral("unknown")), platform::AppError);
}

// ---- Query-vector cache ----

TEST(QueryVectorCache, RepeatedQueryIsEmbeddedOnce)
{
    Harness h(EmbeddingProvider::OpenAI);
    // The key test runs first and its request is cleared, so the count below consists of queries
    // alone.
    test::run(h.service->initialize());
    h.server.clearRequests();
    QueryVectorCache cache(*h.service);
    platform::DebugLogCapture log;

    const Embedding first = test::run(cache.embedQueryCached(QStringLiteral("What is new?")));
    const Embedding second = test::run(cache.embedQueryCached(QStringLiteral("What is new?")));
    test::run(cache.embedQueryCached(QStringLiteral("what is new?"))); // exact text, case included

    EXPECT_EQ(first, h.expectedVector(QStringLiteral("What is new?")));
    EXPECT_EQ(second, first);
    // Three calls and two requests: the second call was answered from the cache, and the third has
    // a different first letter.
    EXPECT_EQ(h.server.requestCount(), 2);
    EXPECT_EQ(log.count(QStringLiteral("Query cache hit")), 1);
}

TEST(QueryVectorCache, KeepsTheNewestHundredFirstInFirstOut)
{
    Harness h(EmbeddingProvider::OpenAI);
    test::run(h.service->initialize());
    QueryVectorCache cache(*h.service);
    const auto query = [](int i) { return QStringLiteral("query %1").arg(i); };

    // Fills the cache to its limit with the queries 0 to 99.
    for (int i = 0; i < 100; ++i)
        test::run(cache.embedQueryCached(query(i)));
    test::run(cache.embedQueryCached(query(0))); // a hit does not make it younger
    EXPECT_EQ(cache.size(), 100u);

    // The 101st text pushes out query 0, which was stored first. A cache ordered by last use would
    // have kept it after the hit above and dropped query 1.
    test::run(cache.embedQueryCached(query(100)));
    EXPECT_EQ(cache.size(), 100u);
    EXPECT_FALSE(cache.contains(query(0)));
    EXPECT_TRUE(cache.contains(query(1)));
    EXPECT_TRUE(cache.contains(query(100)));

    // The next one out is query 1, so entries leave in the order in which they came, one for each
    // new text.
    test::run(cache.embedQueryCached(query(101)));
    EXPECT_FALSE(cache.contains(query(1)));
    EXPECT_EQ(cache.size(), 100u);
}

TEST(QueryVectorCache, FailedEmbeddingIsPassedOnAndNotCached)
{
    Harness h(EmbeddingProvider::OpenAI);
    test::run(h.service->initialize());
    QueryVectorCache cache(*h.service);
    // Set after the key test, so the fault meets the query itself.
    h.server.failNext(EmbeddingFault::ServerError);
    EXPECT_EQ(failureOf(cache.embedQueryCached(QStringLiteral("q"))), QStringLiteral("Bad state: No element"));
    // A failed query leaves no entry behind, so asking again would send a new request instead of
    // returning an empty vector.
    EXPECT_FALSE(cache.contains(QStringLiteral("q")));
    EXPECT_EQ(cache.size(), 0u);
}

} // namespace
