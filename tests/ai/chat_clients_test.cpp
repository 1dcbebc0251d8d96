// SPDX-License-Identifier: MIT
#include "chat_test_harness.h"

#include <ai/chat_client_claude.h>
#include <ai/chat_client_gemini.h>
#include <ai/chat_client_groq.h>
#include <ai/chat_client_local.h>
#include <ai/chat_client_openai.h>
#include <ai/chat_request.h>

#include <platform/http_errors.h>
#include <platform/http_request.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace folvia;
using namespace folvia::ai;
using namespace std::chrono_literals;
using test::ChatFault;
using test::ChatHarness;
using test::ChatProvider;
using test::FakeChatServer;
using test::FakeResponse;
using test::providerError;
using test::Shown;

namespace {

const QString kSystemText = QStringLiteral("Be brief.");
const QString kPrompt = QString::fromUtf8("Summarise: naïve café");

// expectedBody repeats these names literally, so both must change together. The names also keep
// the clients on their ordinary path: a name such as "o1-mini" would give a different OpenAI body.
QString modelFor(ChatProvider provider)
{
    switch (provider) {
    case ChatProvider::OpenAI:
        return QStringLiteral("gpt-4o");
    case ChatProvider::Claude:
        return QStringLiteral("claude-3-5-haiku-latest");
    case ChatProvider::Gemini:
        return QStringLiteral("gemini-2.0-flash");
    case ChatProvider::Groq:
        return QStringLiteral("llama-3.3-70b-versatile");
    case ChatProvider::Local:
        return QStringLiteral("llama3.2:3b");
    }
    // The switch has no default label, so compilers that check enum switches can report a provider
    // without a case. This return covers values that match no case.
    return {};
}

// GoogleTest appends the result to the test name, so it must be unique within the suite and
// consist of letters, digits or underscores.
std::string providerLabel(const ::testing::TestParamInfo<ChatProvider> &info)
{
    return test::chatProviderName(info.param).toStdString();
}

// The request bodies byte for byte: key order and 0.7 against 1 are what the
// providers see.
QByteArray expectedBody(ChatProvider provider)
{
    // The providers differ in where the instruction goes. OpenAI and Groq send it as a system
    // message, Claude as a field after the messages, Gemini joins it to the prompt with a blank
    // line between them, and Local leaves it out. OpenAI and Claude also send a token limit.
    switch (provider) {
    case ChatProvider::OpenAI:
        return R"({"model":"gpt-4o","messages":[{"role":"system","content":"Be brief."},)"
               R"({"role":"user","content":"Summarise: naïve café"}],"temperature":0.7,"max_tokens":4096})";
    case ChatProvider::Claude:
        return R"({"model":"claude-3-5-haiku-latest","messages":[{"role":"user","content":"Summarise: naïve café"}],)"
               R"("temperature":0.7,"max_tokens":4096,"system":"Be brief."})";
    case ChatProvider::Gemini:
        // Inside the raw literal, \n stays a backslash and a letter, which is how JSON writes the
        // two line breaks between instruction and prompt.
        return R"({"contents":[{"parts":[{"text":"Be brief.\n\nSummarise: naïve café"}]}],)"
               R"("generationConfig":{"temperature":0.7}})";
    case ChatProvider::Groq:
        return R"({"model":"llama-3.3-70b-versatile","messages":[{"role":"system","content":"Be brief."},)"
               R"({"role":"user","content":"Summarise: naïve café"}],"temperature":0.7})";
    case ChatProvider::Local:
        return R"({"model":"llama3.2:3b","messages":[{"role":"user","content":"Summarise: naïve café"}],)"
               R"("temperature":0.7})";
    }
    return {};
}

// Counts the headers with this name, ignoring case as HTTP does. A count reveals a header that was
// sent twice, which looking up one value by name need not show.
int headerCount(const test::RecordedRequest &request, QByteArrayView name)
{
    int count = 0;
    for (const auto &[header, value] : request.headers)
        count += header.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return count;
}

// ---- The contract every provider keeps against its fake ----

class ChatContract : public ::testing::TestWithParam<ChatProvider> {};

TEST_P(ChatContract, SendsTheDocumentedRequestAndGivesTheAnswerUnchanged)
{
    const ChatProvider provider = GetParam();
    ChatHarness h;
    h.set(storage::prefs::kAiSystemInstructions.key(), kSystemText);
    // The leading spaces, the closing line break and the non-ASCII characters would expose
    // trimming or wrong decoding of the answer.
    const QString reply = QString::fromUtf8("  Réponse — ✓\n");
    h.server(provider).setReply(reply);

    EXPECT_EQ(h.send(provider, modelFor(provider), kPrompt), reply);

    // Counts on all the fakes show that the prompt went to the chosen provider once and to no
    // other.
    for (ChatProvider other : ChatHarness::kProviders)
        EXPECT_EQ(h.server(other).requestCount(), other == provider ? 1 : 0)
            << test::chatProviderName(other).toStdString();
    const test::RecordedRequest request = *h.server(provider).lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, h.server(provider).chatPath(modelFor(provider)));
    EXPECT_TRUE(request.rawQuery.isEmpty()) << "nothing travels in the address";
    EXPECT_EQ(request.body, expectedBody(provider));
    EXPECT_EQ(headerCount(request, "Content-Type"), 1);
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));

    // The key travels in a header whose name depends on the provider. The checks for an absent
    // Authorization header make sure that it is not sent in a second form as well.
    const QByteArray key = h.server(provider).apiKey().toUtf8();
    switch (provider) {
    case ChatProvider::OpenAI:
    case ChatProvider::Groq:
        EXPECT_EQ(request.header("Authorization"), "Bearer " + key);
        break;
    case ChatProvider::Claude:
        EXPECT_EQ(request.header("x-api-key"), key);
        EXPECT_EQ(request.header("anthropic-version"), QByteArray("2023-06-01"));
        EXPECT_FALSE(request.header("Authorization"));
        break;
    case ChatProvider::Gemini:
        EXPECT_EQ(request.header("x-goog-api-key"), key);
        EXPECT_FALSE(request.header("Authorization"));
        break;
    case ChatProvider::Local:
        // For Local the stored "key" is the server's address, so it must not go out as a
        // credential.
        EXPECT_FALSE(request.header("Authorization"));
        EXPECT_FALSE(request.header("x-api-key"));
        break;
    }
    EXPECT_TRUE(h.shown().empty());
}

TEST_P(ChatContract, CloudProvidersSendTheDefaultInstructionWhenNoneIsStored)
{
    const ChatProvider provider = GetParam();
    ChatHarness h;
    h.send(provider, modelFor(provider), kPrompt);

    const QByteArray body = h.server(provider).lastRequest()->body;
    // The search compares the raw text with JSON, so it works as long as the default instruction
    // holds no character that JSON escapes, such as a quote or a line break.
    const QByteArray instruction = QString::fromUtf16(kDefaultSystemInstructions).toUtf8();
    EXPECT_EQ(body.contains(instruction), provider != ChatProvider::Local) << body.toStdString();
}

TEST_P(ChatContract, PromptsInFlightAtOnceEachGetTheirOwnAnswer)
{
    const ChatProvider provider = GetParam();
    const QString name = test::chatProviderName(provider);
    ChatHarness h;
    FakeChatServer &server = h.server(provider);
    // The gates are taken in order of arrival: the first request waits at first and the next one
    // at second.
    const auto first = server.holdNext();
    const auto second = server.holdNext();

    // The fake picks each answer when its request arrives.
    server.setReply(QStringLiteral("first answer"));
    auto one = h.service->sendPrompt(modelFor(provider), QStringLiteral("one"), name);
    // Without this wait the reply could be changed before request "one" arrives, and "one" would
    // then be given "second answer".
    ASSERT_TRUE(first->waitUntilWaiting(1));
    server.setReply(QStringLiteral("second answer"));
    auto two = h.service->sendPrompt(modelFor(provider), QStringLiteral("two"), name);
    ASSERT_TRUE(second->waitUntilWaiting(1));
    EXPECT_EQ(h.http.inFlight(), 2);

    // The answers are released in reverse order. If they were matched to prompts by order of
    // sending and not by request, the two texts would be swapped.
    second->open();
    EXPECT_EQ(test::run(std::move(two)), QStringLiteral("second answer"));
    first->open();
    EXPECT_EQ(test::run(std::move(one)), QStringLiteral("first answer"));
}

INSTANTIATE_TEST_SUITE_P(Providers, ChatContract, ::testing::ValuesIn(ChatHarness::kProviders), providerLabel);

// ---- Each provider's failure table, against scripted answers of its fake ----

struct FailureCase {
    // A row says which fault the provider's fake returns, what the user is shown and what the
    // caller gets. The last two often differ: for an OpenAI 401 the user sees a hint to check the
    // settings, while the caller gets a text that starts with "Exception: HTTP 401 Unauthorized".
    ChatProvider provider;
    ChatFault fault;
    std::vector<Shown> shown;     // exact, in order
    QString failure;              // the start of what the caller of sendPrompt sees
    bool shownPrefixOnly = false; // transport texts end in Qt's error name
};

// The names end up in the generated test names, so they must be distinct and made of characters
// that GoogleTest accepts there.
const char *faultName(ChatFault fault)
{
    switch (fault) {
    case ChatFault::BadRequest:
        return "BadRequest";
    case ChatFault::Unauthorized:
        return "Unauthorized";
    case ChatFault::Forbidden:
        return "Forbidden";
    case ChatFault::NotFound:
        return "NotFound";
    case ChatFault::RateLimited:
        return "RateLimited";
    case ChatFault::RateLimitedRetry:
        return "RateLimitedRetry";
    case ChatFault::ServerError:
        return "ServerError";
    case ChatFault::Unavailable:
        return "Unavailable";
    case ChatFault::GatewayPage:
        return "GatewayPage";
    case ChatFault::Accepted:
        return "Accepted";
    case ChatFault::NotJson:
        return "NotJson";
    case ChatFault::NoAnswer:
        return "NoAnswer";
    case ChatFault::Dropped:
        return "Dropped";
    case ChatFault::DroppedMidBody:
        return "DroppedMidBody";
    }
    return "Fault";
}

// GoogleTest finds this operator through the argument's namespace and uses it to print the row of
// a failed test. Without it the row would appear as a dump of bytes.
std::ostream &operator<<(std::ostream &out, const FailureCase &c)
{
    return out << test::chatProviderName(c.provider).toStdString() << ' ' << faultName(c.fault);
}

// Joins provider and fault, as in "GroqNotJson". The label stays unique as long as the table has
// one row for a pair of provider and fault.
std::string failureLabel(const ::testing::TestParamInfo<FailureCase> &info)
{
    return test::chatProviderName(info.param.provider).toStdString() + faultName(info.param.fault);
}

// Rebuilds the success body that the fake returns, because the texts for an unexpected 202 quote
// the whole body. It matches since ProviderFailures sends its prompts with the same modelFor name
// and leaves the default reply in place.
QString bodyOf(ChatProvider provider)
{
    return QString::fromUtf8(
        platform::jsonBytes(FakeChatServer::answerBody(provider, modelFor(provider), FakeChatServer::kDefaultReply)));
}

QString messageOf(ChatProvider provider, ChatFault fault)
{
    return FakeChatServer::errorMessageOf(provider, fault);
}

// The code that is shown when a failure has no HTTP status of its own, such as a dropped
// connection or an answer that cannot be read.
const QString kUnknown = QStringLiteral("Unknown");
// The start of the transport text. Qt's error name follows it, so a row that uses it must be
// compared by prefix.
const QString kDropped = QStringLiteral("Network request failed: connection closed");
// The Claude, Gemini and Groq rows expect this page in full although their texts are cut at the
// first full stop. The page must therefore contain no full stop.
const QString kGateway = QString::fromUtf8(FakeChatServer::gatewayPage());

// Gemini reports a notification for each attempt, so a fault that persists shows the same text
// three times. The number is written out here and must follow ChatClientGemini::kAttempts.
std::vector<Shown> three(const QString &message, const QString &code)
{
    return {providerError(message, code), providerError(message, code), providerError(message, code)};
}

std::vector<FailureCase> failureCases()
{
    using P = ChatProvider;
    using F = ChatFault;
    // These prefixes introduce a text taken from the failure or the provider. The cloud rows for
    // 401, 429 and 503 leave them out, because those statuses have a fixed text.
    const QString o = QStringLiteral("OpenAI API Error: ");
    const QString c = QStringLiteral("Claude API Error: ");
    const QString g = QStringLiteral("Gemini API Error: ");
    const QString q = QStringLiteral("Groq API Error: ");
    // "Exception: " occurs twice because the local client wraps the inner failure in a text of its
    // own, and the caller sees both layers.
    const QString local = QStringLiteral("Exception: Error connecting to local API: Exception: ");
    // An Accepted row expects two notifications from OpenAI, Claude and Groq: the first carries
    // code 202, and the second repeats the resulting exception with the code "Unknown". Claude and
    // Groq word the first as "API error: 202", and the second puts the "API Error: " prefix in
    // front of it. Gemini gives one notification per attempt, with code 202. The failure column is
    // compared as a prefix, so "Exception: HTTP 403" is enough there, whereas the shown texts are
    // compared whole unless the row ends in true.
    std::vector<FailureCase> cases{
        // OpenAI: the body's own error message, trimmed, for statuses without a text of ours.
        {P::OpenAI,
         F::BadRequest,
         {providerError(messageOf(P::OpenAI, F::BadRequest), "400")},
         "Exception: HTTP 400 Bad Request: {"},
        {P::OpenAI,
         F::Unauthorized,
         {providerError("Invalid OpenAI API key. Please check your settings.", "401")},
         "Exception: HTTP 401 Unauthorized"},
        {P::OpenAI, F::Forbidden, {providerError(messageOf(P::OpenAI, F::Forbidden), "403")}, "Exception: HTTP 403"},
        {P::OpenAI, F::NotFound, {providerError(messageOf(P::OpenAI, F::NotFound), "404")}, "Exception: HTTP 404"},
        {P::OpenAI,
         F::RateLimited,
         {providerError("OpenAI rate limit exceeded. Please wait a moment and try again.", "429")},
         "Exception: HTTP 429"},
        {P::OpenAI,
         F::RateLimitedRetry,
         {providerError("OpenAI rate limit exceeded. Please wait a moment and try again.", "429")},
         "Exception: HTTP 429"},
        {P::OpenAI,
         F::ServerError,
         {providerError(messageOf(P::OpenAI, F::ServerError), "500")},
         "Exception: HTTP 500"},
        {P::OpenAI,
         F::Unavailable,
         {providerError("OpenAI service is temporarily unavailable. Please try again later.", "503")},
         "Exception: HTTP 503"},
        {P::OpenAI,
         F::GatewayPage,
         {providerError("OpenAI API error (code 502)", "502")},
         "Exception: HTTP 502 Bad Gateway: <html>"},
        {P::OpenAI,
         F::Accepted,
         {providerError(o + "202\nResponse: " + bodyOf(P::OpenAI), "202"),
          providerError(o + "Exception: 202\nResponse: " + bodyOf(P::OpenAI), kUnknown)},
         "Exception: 202\nResponse: {"},
        {P::OpenAI,
         F::NotJson,
         {providerError(o + "Exception: Invalid response: the body is not JSON", kUnknown)},
         "Exception: Invalid response: the body is not JSON"},
        {P::OpenAI,
         F::NoAnswer,
         {providerError(o + "Exception: Invalid response: no text at /choices/0/message/content", kUnknown)},
         "Exception: Invalid response: no text at /choices/0/message/content"},
        {P::OpenAI, F::Dropped, {providerError("OpenAI API error", kUnknown)}, "Exception: " + kDropped},
        {P::OpenAI, F::DroppedMidBody, {providerError("OpenAI API error", kUnknown)}, "Exception: " + kDropped},

        // Claude: the body's message (or the HTTP error's own) cut before its first full stop.
        {P::Claude, F::BadRequest, {providerError(c + "max_tokens: Field required", "400")}, "Exception: HTTP 400"},
        {P::Claude,
         F::Unauthorized,
         {providerError("Invalid Claude API key. Please check your settings.", "401")},
         "Exception: HTTP 401"},
        {P::Claude,
         F::Forbidden,
         {providerError(c + "Your API key does not have permission to use the specified resource", "403")},
         "Exception: HTTP 403"},
        {P::Claude,
         F::NotFound,
         {providerError(c + "The requested resource could not be found", "404")},
         "Exception: HTTP 404"},
        {P::Claude,
         F::RateLimited,
         {providerError("Claude rate limit exceeded. Please wait a moment and try again.", "429")},
         "Exception: HTTP 429"},
        {P::Claude,
         F::RateLimitedRetry,
         {providerError("Claude rate limit exceeded. Please wait a moment and try again.", "429")},
         "Exception: HTTP 429"},
        {P::Claude, F::ServerError, {providerError(c + "Internal server error", "500")}, "Exception: HTTP 500"},
        {P::Claude,
         F::Unavailable,
         {providerError("Claude service is temporarily unavailable. Please try again later.", "503")},
         "Exception: HTTP 503"},
        {P::Claude,
         F::GatewayPage,
         {providerError(c + "HTTP 502 Bad Gateway: " + kGateway, "502")},
         "Exception: HTTP 502"},
        {P::Claude,
         F::Accepted,
         {providerError("Claude API error: 202\nResponse: " + bodyOf(P::Claude), "202"),
          providerError(c + "Exception: Claude API error: 202\nResponse: " + bodyOf(P::Claude), kUnknown)},
         "Exception: Claude API error: 202\nResponse: {"},
        {P::Claude,
         F::NotJson,
         {providerError(c + "Exception: Invalid response: the body is not JSON", kUnknown)},
         "Exception: Invalid response"},
        {P::Claude,
         F::NoAnswer,
         {providerError(c + "Exception: Invalid response: no text at /content/0/text", kUnknown)},
         "Exception: Invalid response"},
        {P::Claude, F::Dropped, {providerError(c + kDropped, kUnknown)}, "Exception: " + kDropped, true},

        // Gemini: three attempts, each reported; the text of any failure cut before its first full stop.
        {P::Gemini, F::BadRequest,
         three(g + R"(Exception: HTTP 400 Bad Request: {"error":{"code":400,"message":"Invalid JSON payload received)",
               "400"),
         "Exception: HTTP 400"},
        {P::Gemini, F::Unauthorized, three("Invalid Gemini API key. Please check your settings.", "401"),
         "Exception: HTTP 401"},
        {P::Gemini, F::Forbidden,
         three(
             g + R"(Exception: HTTP 403 Forbidden: {"error":{"code":403,"message":"Method doesn't allow unregistered callers (callers without established identity))",
             "403"),
         "Exception: HTTP 403"},
        {P::Gemini, F::NotFound,
         three(
             g + R"(Exception: HTTP 404 Not Found: {"error":{"code":404,"message":"models/unknown-model is not found for API version v1, or is not supported for generateContent)",
             "404"),
         "Exception: HTTP 404"},
        {P::Gemini, F::RateLimited, three("Gemini rate limit exceeded. Please wait a moment and try again.", "429"),
         "Exception: HTTP 429"},
        {P::Gemini, F::RateLimitedRetry,
         three("Gemini rate limit exceeded. Please wait a moment and try again.", "429"), "Exception: HTTP 429"},
        {P::Gemini, F::ServerError,
         three(
             g + R"(Exception: HTTP 500 Internal Server Error: {"error":{"code":500,"message":"An internal error has occurred)",
             "500"),
         "Exception: HTTP 500"},
        {P::Gemini,
         F::Unavailable,
         {providerError("Gemini service is temporarily unavailable (Attempt 1/3)", "503"),
          providerError("Gemini service is temporarily unavailable (Attempt 2/3)", "503"),
          providerError("Gemini service is temporarily unavailable (Attempt 3/3)", "503")},
         "Exception: HTTP 503"},
        {P::Gemini, F::GatewayPage, three(g + "Exception: HTTP 502 Bad Gateway: " + kGateway, "502"),
         "Exception: HTTP 502"},
        {P::Gemini, F::Accepted, three(g + "Exception: Unexpected status code: 202", "202"),
         "Exception: Unexpected status code: 202"},
        {P::Gemini, F::NotJson, three(g + "Exception: Invalid response: the body is not JSON", kUnknown),
         "Exception: Invalid response"},
        {P::Gemini, F::NoAnswer,
         three(g + "Exception: Invalid response: no text at /candidates/0/content/parts/0/text", kUnknown),
         "Exception: Invalid response"},
        {P::Gemini, F::Dropped, three(g + "Exception: " + kDropped, kUnknown), "Exception: " + kDropped, true},

        // Groq: as Claude, but its own rate-limit texts, with the retry-after header when there is one.
        {P::Groq,
         F::BadRequest,
         {providerError(q + "'messages' : property 'messages' is missing", "400")},
         "Exception: HTTP 400"},
        {P::Groq,
         F::Unauthorized,
         {providerError("Invalid Groq API key. Please check your settings.", "401")},
         "Exception: HTTP 401"},
        {P::Groq, F::Forbidden, {providerError(q + "Access denied", "403")}, "Exception: HTTP 403"},
        {P::Groq,
         F::NotFound,
         {providerError(q + "The model does not exist or you do not have access to it", "404")},
         "Exception: HTTP 404"},
        {P::Groq,
         F::RateLimited,
         {providerError("Rate limit alert. Please wait a few seconds and try again.", "429")},
         "Exception: HTTP 429"},
        {P::Groq,
         F::RateLimitedRetry,
         {providerError("Groq: Too Many Requests. Please wait 20 seconds and try again.", "429")},
         "Exception: HTTP 429"},
        {P::Groq, F::ServerError, {providerError(q + "Internal Server Error", "500")}, "Exception: HTTP 500"},
        {P::Groq,
         F::Unavailable,
         {providerError("Groq service is temporarily unavailable. Please try again later.", "503")},
         "Exception: HTTP 503"},
        {P::Groq,
         F::GatewayPage,
         {providerError(q + "HTTP 502 Bad Gateway: " + kGateway, "502")},
         "Exception: HTTP 502"},
        {P::Groq,
         F::Accepted,
         {providerError("Groq API error: 202\nResponse: " + bodyOf(P::Groq), "202"),
          providerError(q + "Exception: Groq API error: 202\nResponse: " + bodyOf(P::Groq), kUnknown)},
         "Exception: Groq API error: 202"},
        {P::Groq,
         F::NotJson,
         {providerError(q + "Exception: Invalid response: the body is not JSON", kUnknown)},
         "Exception: Invalid response"},
        {P::Groq,
         F::NoAnswer,
         {providerError(q + "Exception: Invalid response: no text at /choices/0/message/content", kUnknown)},
         "Exception: Invalid response"},
        {P::Groq, F::Dropped, {providerError(q + kDropped, kUnknown)}, "Exception: " + kDropped, true},
    };
    // The local server shows nothing; every failure reaches the caller wrapped.
    for (ChatFault fault : {F::BadRequest, F::Unauthorized, F::Forbidden, F::NotFound, F::RateLimited, F::ServerError,
                            F::Unavailable, F::GatewayPage, F::Accepted})
        cases.push_back({P::Local,
                         fault,
                         {},
                         local + "Failed to get response: " + QString::number(FakeChatServer::statusOf(fault))});
    // These two texts say what could not be read in the body and carry no status number, unlike
    // the rows added by the loop above.
    cases.push_back({P::Local, F::NotJson, {}, local + "Invalid response: the body is not JSON"});
    cases.push_back({P::Local, F::NoAnswer, {}, local + "Invalid response: no text at /choices/0/message/content"});
    // kDropped is enough for both rows, since the caller's text is compared by its start and the
    // error name after it is ignored. Nothing is shown, so shownPrefixOnly can stay false.
    cases.push_back({P::Local, F::Dropped, {}, local + kDropped});
    cases.push_back({P::Local, F::DroppedMidBody, {}, local + kDropped});
    return cases;
}

class ProviderFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ProviderFailures, ShowTheProviderTextAndCodeThenReachTheCaller)
{
    const FailureCase &c = GetParam();
    // The rows for 400 expect the status or the body of the answer, which cannot appear if the
    // client does not hand that answer over. They are skipped before a harness is built.
    if (FakeChatServer::statusOf(c.fault) == 400 && !test::httpClientKeepsBadRequestAnswers())
        GTEST_SKIP() << "the HTTP client reports a 400 answer as a transport failure";
    ChatHarness h;
    FakeChatServer &server = h.server(c.provider);
    // The fake needs a scripted fault for each attempt. With fewer, a Gemini retry would get the
    // normal answer and the prompt would succeed.
    const int attempts = c.provider == ChatProvider::Gemini ? ChatClientGemini::kAttempts : 1;
    // Qt sends a request once more when the connection closes before any
    // byte of the answer, so a dropped exchange is dropped every time.
    server.failNext(c.fault, c.fault == ChatFault::Dropped ? 4 * attempts : attempts);

    const QString failure = h.sendFailure(c.provider, modelFor(c.provider), kPrompt);

    EXPECT_TRUE(failure.startsWith(c.failure)) << failure.toStdString();
    // The log must hold the caller's complete text, not just the part listed in the row.
    EXPECT_TRUE(h.log.contains(QStringLiteral("AI Response Error: ") + failure));
    // Because Qt may resend, one attempt can use up more than one scripted drop: 12 are queued for
    // Gemini's three attempts and 4 for the other providers. The number of requests is therefore
    // not fixed for this fault.
    if (c.fault != ChatFault::Dropped) {
        EXPECT_EQ(server.requestCount(), attempts);
    }
    const std::vector<Shown> shown = h.shown();
    // Only the message is compared by its start; the code and the duration must still match
    // exactly.
    if (c.shownPrefixOnly) {
        // The loop indexes c.shown by the size of shown, so a difference in size has to stop the
        // test here.
        ASSERT_EQ(shown.size(), c.shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_TRUE(shown[i].message.startsWith(c.shown[i].message)) << shown[i];
            EXPECT_EQ(shown[i].code, c.shown[i].code);
            EXPECT_EQ(shown[i].duration, c.shown[i].duration);
        }
    } else {
        EXPECT_EQ(shown, c.shown);
    }
    // The local client shows no notification, so its own log line is checked instead.
    if (c.provider == ChatProvider::Local) {
        EXPECT_TRUE(h.log.contains(QStringLiteral("Local API Error: Exception: ")));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ProviderFailures, ::testing::ValuesIn(failureCases()), failureLabel);

// ---- Provider specifics ----

TEST(OpenAIChat, ReasoningModelsTakeTheInstructionAsAssistantWithIntegerTemperature)
{
    struct Case {
        QString model;
        // Compared byte for byte, so a temperature written as 1.0 instead of 1 would fail.
        QByteArray body;
    };
    // The rows show that a reasoning model is recognised anywhere in the name and with regard to
    // case: "my-o1-tuned" counts as one and "O1-mini" does not. For such a model the role becomes
    // assistant, the temperature is the integer 1, and the limit is called max_completion_tokens
    // instead of max_tokens.
    const std::vector<Case> cases{
        {"o1-mini",
         R"({"model":"o1-mini","messages":[{"role":"assistant","content":"S"},{"role":"user","content":"P"}],)"
         R"("temperature":1,"max_completion_tokens":4096})"},
        {"my-o1-tuned",
         R"({"model":"my-o1-tuned","messages":[{"role":"assistant","content":"S"},{"role":"user","content":"P"}],)"
         R"("temperature":1,"max_completion_tokens":4096})"},
        {"gpt-4o", R"({"model":"gpt-4o","messages":[{"role":"system","content":"S"},{"role":"user","content":"P"}],)"
                   R"("temperature":0.7,"max_tokens":4096})"},
        {"O1-mini", R"({"model":"O1-mini","messages":[{"role":"system","content":"S"},{"role":"user","content":"P"}],)"
                    R"("temperature":0.7,"max_tokens":4096})"},
    };
    // One harness can serve all the rows because lastRequest() is read right after the prompt of
    // its row.
    ChatHarness h;
    h.set(storage::prefs::kAiSystemInstructions.key(), QStringLiteral("S"));
    for (const Case &c : cases) {
        h.send(ChatProvider::OpenAI, c.model, QStringLiteral("P"));
        EXPECT_EQ(h.server(ChatProvider::OpenAI).lastRequest()->body, c.body) << c.model.toStdString();
    }
}

TEST(OpenAIChat, AnEmptyStoredKeyIsSentAsABareBearer)
{
    for (ChatProvider provider : {ChatProvider::OpenAI, ChatProvider::Groq}) {
        ChatHarness h;
        // A stored empty key counts as present, so the prompt passes the key check and a request
        // is sent. A removed key would stop it before that.
        h.set(storage::providerApiKeyName(test::chatProviderName(provider)), QStringLiteral(""));

        h.sendFailure(provider, modelFor(provider), kPrompt);

        // The fake reads header values without their trailing space.
        EXPECT_EQ(h.server(provider).lastRequest()->header("Authorization"), QByteArray("Bearer"));
        // No fault was scripted, so this 401 comes from the fake's own refusal of the empty key.
        EXPECT_EQ(h.shown().at(0).code, QStringLiteral("401"));
    }
}

TEST(OpenAIChat, HttpErrorsWriteTheErrorBlockAndOwnFailuresTheMarkedLine)
{
    ChatHarness h;
    FakeChatServer &server = h.server(ChatProvider::OpenAI);
    server.failNext(ChatFault::Unauthorized);
    h.sendFailure(ChatProvider::OpenAI, "gpt-4o", kPrompt);
    const QStringList lines = h.log.lines();
    const qsizetype start = lines.indexOf(QStringLiteral("\n=== API Error ==="));
    // indexOf returns -1 when the line is absent, and start + 1 would then point at an unrelated
    // first line. The assertion stops the test before that.
    ASSERT_GE(start, 0);
    // The three parts of the block are separate log entries that follow each other directly, and
    // the line breaks in the first and last belong to the entries.
    EXPECT_TRUE(lines.at(start + 1).startsWith(QStringLiteral("Error Message: HTTP 401 Unauthorized: {")));
    EXPECT_EQ(lines.at(start + 2), QStringLiteral("=== End OpenAI Error ===\n"));

    // A 202 takes the other path through the client: it is logged as a marked line with the status
    // and the full body.
    server.failNext(ChatFault::Accepted);
    h.sendFailure(ChatProvider::OpenAI, "gpt-4o", kPrompt);
    EXPECT_TRUE(h.log.contains(QStringLiteral("&&&&& error: 202\nResponse: ") + bodyOf(ChatProvider::OpenAI)));
}

TEST(OpenAIChat, ASilentServerTimesOutAsAFailureWithoutResponse)
{
    // The client gives up after 200 ms and the fake answers after 1500 ms, so the limit is reached
    // before the first byte.
    ChatHarness h(200ms);
    h.server(ChatProvider::OpenAI).delayNext(1500ms);

    const QString failure = h.sendFailure(ChatProvider::OpenAI, "gpt-4o", kPrompt);

    EXPECT_TRUE(failure.startsWith(QStringLiteral("Exception: Network request failed: timed out")))
        << failure.toStdString();
    // The caller learns that the request timed out, but the user sees the generic text with the
    // code "Unknown", because there is no response to take a message or status from.
    EXPECT_EQ(h.shown(), std::vector<Shown>{providerError("OpenAI API error", "Unknown")});
}

// ---- Time limits and cancellation ----

// A success body that arrives a byte every 30 ms: seconds of answer from a
// server that is never silent for long.
FakeResponse trickledAnswer(ChatProvider provider)
{
    // The 400 letters alone take 400 × 30 ms = 12 seconds to arrive, far beyond the 300 ms limit
    // of the test that uses this body.
    return FakeResponse::json(200, FakeChatServer::answerBody(provider, modelFor(provider), QString(400, u'x')))
        .trickledEvery(30ms);
}

class CloudChatLimits : public ::testing::TestWithParam<ChatProvider> {};

TEST_P(CloudChatLimits, AnAnswerThatTricklesInEndsAtTheTotalLimit)
{
    const ChatProvider provider = GetParam();
    // The first limit is 30 s and cannot end the exchange, as a byte arrives every 30 ms. The
    // second limits the whole answer to 300 ms, when about ten bytes have come in.
    ChatHarness h(30s, 300ms);
    const int attempts = provider == ChatProvider::Gemini ? ChatClientGemini::kAttempts : 1;
    // Each attempt needs a slow answer of its own, because a retry without one would get the
    // normal quick reply and succeed.
    for (int i = 0; i < attempts; ++i)
        h.server(provider).answerNext(trickledAnswer(provider));

    const QString failure = h.sendFailure(provider, modelFor(provider), kPrompt);

    EXPECT_TRUE(failure.contains(QStringLiteral("timed out after 300 ms"))) << failure.toStdString();
    // An attempt that runs out of time is retried like other Gemini failures, so Gemini makes
    // three requests and the other providers one.
    EXPECT_EQ(h.server(provider).requestCount(), attempts);
}

// Local is left out because it has no total limit, which LocalChat.KeepsNoTotalLimit checks.
INSTANTIATE_TEST_SUITE_P(Providers, CloudChatLimits,
                         ::testing::Values(ChatProvider::OpenAI, ChatProvider::Claude, ChatProvider::Gemini,
                                           ChatProvider::Groq),
                         providerLabel);

class ChatCancellation : public ::testing::TestWithParam<ChatProvider> {};

TEST_P(ChatCancellation, AbortsTheRequestInFlightAtOnceAndShowsNothing)
{
    const ChatProvider provider = GetParam();
    ChatHarness h;
    // The gate holds the answer back, so the request is sure to be in flight when it is cancelled.
    const std::shared_ptr<test::FakeGate> held = h.server(provider).holdNext();
    platform::CancellationSource run;
    auto sending = h.service->sendPrompt(modelFor(provider), kPrompt, test::chatProviderName(provider), run.token());
    // Cancelling before the request has reached the fake could leave the count at 0, and the check
    // for exactly one request below would fail.
    ASSERT_TRUE(held->waitUntilWaiting(1));

    run.cancel();
    // Read straight after cancel(), with no event loop run in between, so the abort has to happen
    // inside that call.
    EXPECT_EQ(h.http.inFlight(), 0);
    const QString failure = ChatHarness::failureOf(std::move(sending));

    EXPECT_TRUE(failure.contains(QStringLiteral("cancelled"))) << failure.toStdString();
    // For Gemini this also shows that a cancellation ends the attempts, where another failure
    // would lead to two more.
    EXPECT_EQ(h.server(provider).requestCount(), 1) << "no retry after a cancellation";
    EXPECT_TRUE(h.shown().empty());
    // Releases the answer that the fake still holds before the harness is torn down.
    held->open();
}

INSTANTIATE_TEST_SUITE_P(Providers, ChatCancellation, ::testing::ValuesIn(ChatHarness::kProviders), providerLabel);

TEST(LocalChat, KeepsNoTotalLimit)
{
    // The cloud limit is tiny; the local answer trickles in for far longer
    // and still arrives whole.
    ChatHarness h(30s, 100ms);
    // At 5 ms a byte, 20 bytes use up the 100 ms. The JSON around "slow", with its choices,
    // message and content keys, is longer than that, so a total limit would cut the answer off.
    h.server(ChatProvider::Local)
        .answerNext(
            FakeResponse::json(200, FakeChatServer::answerBody(ChatProvider::Local, modelFor(ChatProvider::Local),
                                                               QStringLiteral("slow")))
                .trickledEvery(5ms));
    EXPECT_EQ(h.send(ChatProvider::Local, modelFor(ChatProvider::Local), kPrompt), QStringLiteral("slow"));
}

TEST(ChatSecrets, AKeyEchoedByTheProviderNeverReachesLogsOrNotifications)
{
    // Local is not in the list, since its stored "key" is an address and not a secret sent to the
    // provider.
    for (ChatProvider provider :
         {ChatProvider::OpenAI, ChatProvider::Claude, ChatProvider::Gemini, ChatProvider::Groq}) {
        ChatHarness h;
        const QString key = h.server(provider).apiKey();
        // The key is placed in the JSON without escaping, so the fake's keys must hold no quote or
        // backslash.
        const QByteArray echo = "{\"error\":{\"message\":\"Incorrect API key provided: " + key.toUtf8() + "\"}}";
        // Gemini uses up all three answers and the other providers just one. Status 422 matters: a
        // 401 has a fixed text, so the provider's message with the echoed key would not be shown
        // and the test would prove nothing.
        for (int i = 0; i < 3; ++i)
            h.server(provider).answerNext(test::FakeResponse::text(422, echo, "application/json"));

        h.sendFailure(provider, modelFor(provider), kPrompt);

        // Without a notification the loop below would pass with nothing to check.
        ASSERT_FALSE(h.shown().empty());
        for (const Shown &shown : h.shown())
            EXPECT_FALSE(shown.message.contains(key)) << shown;
        for (const auto &[message, code] : h.errorLog.entries)
            EXPECT_FALSE(message.contains(key));
        for (const QString &line : h.log.lines())
            EXPECT_FALSE(line.contains(key)) << line.toStdString();
        // The request target is included because addresses are easily logged; the key must travel
        // in a header and not in the path or query.
        for (const auto &request : h.server(provider).requests())
            EXPECT_FALSE(QString::fromUtf8(request.target).contains(key));
    }
}

TEST(GroqChat, StripsALeadingThinkBlockOnly)
{
    struct Case {
        QString text;
        QString expected;
    };
    // A block is removed only if the text starts with the tag, so even one leading space keeps it.
    // It ends at the first closing tag, which is why the second row keeps the later "</think>".
    // After a removal the rest is trimmed at both ends, as the lost tab in that row shows. A block
    // that is not closed leaves the text as it is.
    const std::vector<Case> cases{
        {"<think>Let me see.\nStep two.</think>\n\nThe answer.", "The answer."},
        {"<think>a</think>  one </think> two\t", "one </think> two"},
        {"<think></think>", ""},
        {"Intro <think>x</think> rest", "Intro <think>x</think> rest"},
        {"<think>never closed", "<think>never closed"},
        {" <think>x</think>y", " <think>x</think>y"},
        {"plain", "plain"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stripThinkTags(c.text), c.expected) << c.text.toStdString();

    // The rows above call the function directly; this part shows that the client applies it to an
    // answer it has fetched.
    ChatHarness h;
    h.server(ChatProvider::Groq).setReply(QStringLiteral("<think>\nreasoning\n</think>\n\nOnly this."));
    EXPECT_EQ(h.send(ChatProvider::Groq, "Deepseek-r1-distill-llama-70b", kPrompt), QStringLiteral("Only this."));
}

TEST(GeminiChat, RetriesAtOnceAndReadsTheInstructionOnEveryAttempt)
{
    ChatHarness h;
    h.set(storage::prefs::kAiSystemInstructions.key(), QStringLiteral("First"));
    FakeChatServer &server = h.server(ChatProvider::Gemini);
    // The first attempt is refused only after the instruction changed.
    const auto gate = std::make_shared<test::FakeGate>();
    server.answerNext(test::FakeResponse::json(
                          401, {{"error", {{"code", 401}, {"message", "bad key"}, {"status", "UNAUTHENTICATED"}}}})
                          .heldBy(gate));
    // Queued behind the held 401, so it answers the second attempt. The third finds nothing
    // scripted and gets the default reply.
    server.failNext(ChatFault::Unavailable);

    auto answer = h.service->sendPrompt("gemini-2.0-flash", QStringLiteral("P"), QStringLiteral("Gemini"));
    // The first request must have arrived with "First" in its body before the preference is
    // changed.
    ASSERT_TRUE(gate->waitUntilWaiting(1));
    h.set(storage::prefs::kAiSystemInstructions.key(), QStringLiteral("Second"));
    gate->open();

    EXPECT_EQ(test::run(std::move(answer)), FakeChatServer::kDefaultReply);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The doubled backslashes search for the escaped line breaks as they stand in the JSON.
    // "Second" in the next two bodies shows that the stored instruction is read again for a retry
    // and not kept from the first attempt.
    EXPECT_TRUE(requests[0].body.contains("First\\n\\nP"));
    EXPECT_TRUE(requests[1].body.contains("Second\\n\\nP"));
    EXPECT_TRUE(requests[2].body.contains("Second\\n\\nP"));
    // The sleeper records requested waits, so an empty list means that no pause was asked for
    // between attempts.
    EXPECT_TRUE(h.sleeper.waits.empty());
    // The number in "Attempt 2/3" counts attempts, not 503 answers: this is the first 503, but the
    // second attempt. Both notifications remain although the prompt succeeds in the end.
    EXPECT_EQ(h.shown(),
              (std::vector<Shown>{providerError("Invalid Gemini API key. Please check your settings.", "401"),
                                  providerError("Gemini service is temporarily unavailable (Attempt 2/3)", "503")}));
}

TEST(GeminiChat, TheModelIsOnePercentEncodedPathSegment)
{
    ChatHarness h;
    FakeChatServer &server = h.server(ChatProvider::Gemini);
    // Left unencoded, this name would add path segments, a query and a fragment to the address.
    EXPECT_EQ(h.send(ChatProvider::Gemini, "tuned/../x?key=1#f", kPrompt), FakeChatServer::kDefaultReply);

    const auto request = *server.lastRequest();
    // Here "/" becomes %2F, "?" becomes %3F, "=" becomes %3D and "#" becomes %23, while the dots
    // stay. The colon before generateContent is not part of the model and stays as it is.
    EXPECT_EQ(request.path, QStringLiteral("/v1/models/tuned%2F..%2Fx%3Fkey%3D1%23f:generateContent"));
    EXPECT_TRUE(request.rawQuery.isEmpty());
}

TEST(LocalChat, CallsTheStoredAddressWithoutOneTrailingSlash)
{
    ChatHarness h;
    const QString base = h.server(ChatProvider::Local).baseUrl().toString();
    // Both spellings must lead to the same target. If the slash were kept, the second would give
    // "//v1/chat/completions".
    for (const QString &stored : {base, base + "/"}) {
        h.set(storage::prefs::kLocalApiKey.key(), stored);
        EXPECT_EQ(h.send(ChatProvider::Local, "llama3.2:3b", kPrompt), FakeChatServer::kDefaultReply);
        EXPECT_EQ(h.server(ChatProvider::Local).lastRequest()->target, QByteArray("/v1/chat/completions"));
    }
    // Just one slash is removed: "1234//" becomes "1234/", and adding "/v1/chat/completions" gives
    // the double slash expected here.
    EXPECT_EQ(ChatClientLocal::chatCompletionsUrl("http://127.0.0.1:1234//").toString(),
              QStringLiteral("http://127.0.0.1:1234//v1/chat/completions"));
}

TEST(LocalChat, AnEmptyAddressFailsBeforeAnyRequestAndShowsNothing)
{
    ChatHarness h;
    // An empty value still counts as stored, so the service passes the prompt on and the client
    // itself refuses it.
    h.set(storage::prefs::kLocalApiKey.key(), QStringLiteral(""));

    EXPECT_EQ(h.sendFailure(ChatProvider::Local, "llama3.2:3b", kPrompt),
              QStringLiteral("Exception: Error connecting to local API: Exception: Local API URL not configured"));
    EXPECT_EQ(h.server(ChatProvider::Local).requestCount(), 0);
    EXPECT_TRUE(h.shown().empty());
    // The log line holds the inner failure, without the "Error connecting to local API" layer that
    // the caller gets.
    EXPECT_TRUE(h.log.contains(QStringLiteral("Local API Error: Exception: Local API URL not configured")));
}

TEST(LocalChat, AnswersAreUtf8UnlessAnotherCharsetIsDeclared)
{
    struct Case {
        QByteArray contentType;
        QString reply;
    };
    // The last reply leaves out the dash and the check mark because ISO-8859-1 has no codes for
    // them. The accented letters it keeps have different bytes in ISO-8859-1 and UTF-8, so reading
    // it with the wrong charset would change the text.
    const std::vector<Case> cases{
        {"application/json", QString::fromUtf8("Résumé — naïve ✓")},
        {"application/json; charset=iso-8859-1", QString::fromUtf8("Résumé — naïve ✓")}, // JSON is UTF-8 anyway
        {"text/plain", QString::fromUtf8("Résumé — naïve ✓")},
        {"text/plain; charset=iso-8859-1", QString::fromUtf8("Résumé naïve")},
    };
    ChatHarness h;
    FakeChatServer &server = h.server(ChatProvider::Local);
    for (const Case &c : cases) {
        // The fake writes the body in the declared charset except for JSON.
        server.setReplyContentType(c.contentType);
        server.setReply(c.reply);
        // For JSON types the body is scripted as UTF-8 bytes under the declared type. In the
        // second row the header therefore says iso-8859-1 while the bytes are UTF-8, and the reply
        // must still be read correctly. The text/plain rows use the standing reply set above.
        if (c.contentType.startsWith("application/json"))
            server.answerNext(test::FakeResponse::text(
                200, platform::jsonBytes(FakeChatServer::answerBody(ChatProvider::Local, "m", c.reply)),
                c.contentType));
        EXPECT_EQ(h.send(ChatProvider::Local, "m", kPrompt), c.reply) << c.contentType.toStdString();
    }
}

// ---- providerErrorMessage without a server: a failure that carries no response ----

TEST(ProviderErrorMessages, WithoutAResponseFallBackToTheGenericTexts)
{
    // A transport error built by hand has no status and no body, so the functions can be checked
    // without a server or a real connection.
    const platform::HttpTransportError refused(platform::TransportErrorKind::ConnectionRefused,
                                               QNetworkReply::ConnectionRefusedError);
    EXPECT_EQ(ChatClientOpenAI::providerErrorMessage(refused), QStringLiteral("OpenAI API error"));
    EXPECT_EQ(ChatClientClaude::providerErrorMessage(refused),
              QStringLiteral("Claude API Error: Network request failed: connection refused (ConnectionRefusedError)"));
    EXPECT_EQ(ChatClientGroq::providerErrorMessage(refused),
              QStringLiteral("Groq API Error: Network request failed: connection refused (ConnectionRefusedError)"));
    // The second argument is the attempt number, which appears in the 503 text and not in this
    // one. Gemini puts "Exception: " before the failure's text, while Claude and Groq do not.
    EXPECT_EQ(ChatClientGemini::providerErrorMessage(refused, 1),
              QStringLiteral(
                  "Gemini API Error: Exception: Network request failed: connection refused (ConnectionRefusedError)"));
    EXPECT_EQ(failureCodeOf(refused), QStringLiteral("Unknown"));

    // Status 418 has no fixed text here, and the message is the number 42 where a string is
    // expected. The providers fall back differently: Groq says "Unknown error", OpenAI names the
    // code, and Claude uses the HTTP error's own text.
    platform::HttpResponse odd;
    odd.status = 418;
    odd.body = R"({"error":{"message":42}})";
    const platform::HttpStatusError numeric(odd);
    EXPECT_EQ(ChatClientGroq::providerErrorMessage(numeric), QStringLiteral("Groq API Error: Unknown error"));
    EXPECT_EQ(ChatClientOpenAI::providerErrorMessage(numeric), QStringLiteral("OpenAI API error (code 418)"));
    EXPECT_TRUE(
        ChatClientClaude::providerErrorMessage(numeric).startsWith(QStringLiteral("Claude API Error: HTTP 418")));
    EXPECT_EQ(failureCodeOf(numeric), QStringLiteral("418"));

    // The escaped \n becomes a line break when the JSON is parsed, and OpenAI's text is then
    // trimmed at both ends. The full stop stays, because OpenAI does not cut the message there as
    // Claude does.
    odd.body = "{\"error\":{\"message\":\"  Spaced out.\\n\"}}";
    EXPECT_EQ(ChatClientOpenAI::providerErrorMessage(platform::HttpStatusError(odd)), QStringLiteral("Spaced out."));
}

} // namespace
