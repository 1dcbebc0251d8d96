// SPDX-License-Identifier: MIT
#include "chat_test_harness.h"

#include <ai/chat_request.h>

#include <gtest/gtest.h>

#include <QFile>

#include <vector>

using namespace folvia;
using namespace folvia::ai;
using namespace std::chrono_literals;
using test::ChatHarness;
using test::ChatProvider;
using test::setupError;
using test::Shown;

namespace {

// Adds the embedding server's request count to the counts of the chat servers in kProviders, so a
// result of zero shows that a prompt was stopped before it reached a fake server.
int totalRequests(ChatHarness &h)
{
    int count = h.embeddings.requestCount();
    for (ChatProvider provider : ChatHarness::kProviders)
        count += h.server(provider).requestCount();
    return count;
}

// ---- sendPrompt: the key check and the dispatch ----

TEST(SendPrompt, StopsBeforeAnyRequestWithoutAKeyOrForAnUnknownProvider)
{
    // removedKey names a preference to delete before the prompt is sent; nullopt leaves the
    // harness preferences as they are. shown is the text of the notification and failure is the
    // text the caller gets, so a case can tell the two apart.
    struct Case {
        QString provider;
        std::optional<QString> removedKey;
        QString shown;
        QString failure;
    };
    // When the key check fails, the notification names the provider but the caller's text does
    // not. When the dispatch fails, both carry the name. "Foo" has no stored key, so it stops at
    // the key check and does not reach the dispatch.
    const std::vector<Case> cases{
        {"Claude", "claude_api_key", "API key not found for Claude", "Exception: API key not found"},
        {"Local", "local_api_key", "API key not found for Local", "Exception: API key not found"},
        // The key slot of "openai" is OpenAI's, so the name passes the key check and fails the dispatch.
        {"openai", std::nullopt, "Unsupported provider: openai", "Exception: Unsupported provider: openai"},
        {"Foo", std::nullopt, "API key not found for Foo", "Exception: API key not found"},
    };
    for (const Case &c : cases) {
        // A fresh harness keeps the notifications, log lines and request counts of one case out of
        // the next.
        ChatHarness h;
        if (c.removedKey)
            h.set(*c.removedKey, std::nullopt);

        EXPECT_EQ(ChatHarness::failureOf(h.service->sendPrompt("gpt-4o", "P", c.provider)), c.failure);
        EXPECT_EQ(h.shown(), std::vector<Shown>{setupError(c.shown)}) << c.provider.toStdString();
        EXPECT_EQ(totalRequests(h), 0);
        EXPECT_TRUE(h.log.contains(QStringLiteral("AI Response Error: ") + c.failure));
    }
}

TEST(SendPrompt, AnUnsupportedNameWithAStoredSlotStillFails)
{
    ChatHarness h;
    // A value under foo_api_key gets "Foo" past the key check that stopped it in the table above,
    // so here it is the dispatch that refuses the name.
    h.set(QStringLiteral("foo_api_key"), QStringLiteral("anything"));

    EXPECT_EQ(ChatHarness::failureOf(h.service->sendPrompt("m", "P", "Foo")),
              QStringLiteral("Exception: Unsupported provider: Foo"));
    EXPECT_EQ(h.shown(), std::vector<Shown>{setupError("Unsupported provider: Foo")});
}

TEST(SendPrompt, TheLocalAddressOnlyHasToBePresentAsAKey)
{
    ChatHarness h;
    // The empty text passes the key check, then fails in the client.
    h.set(storage::prefs::kLocalApiKey.key(), QStringLiteral(""));
    EXPECT_EQ(ChatHarness::failureOf(h.service->sendPrompt("m", "P", "Local")),
              QStringLiteral("Exception: Error connecting to local API: Exception: Local API URL not configured"));
    // A failure inside the local client shows nothing, whereas a failed key check shows a setup
    // error.
    EXPECT_TRUE(h.shown().empty());
}

// ---- Settings the service reads ----

TEST(AIServiceSettings, BatchSizeComesFromTheKeyValueStore)
{
    ChatHarness h;
    const QString key = QString::fromLatin1(storage::kAiBatchSizeKey);
    // With nothing stored the result is 5. This value is separate from batchSize(), which starts
    // at 3 in the next test.
    EXPECT_EQ(h.service->storedBatchSize(), 5);
    h.keyValues.setInt(key, 2);
    EXPECT_EQ(h.service->storedBatchSize(), 2);
    // Stored text is parsed as an integer, and "0" is accepted here although setBatchSize(0) is
    // ignored.
    h.keyValues.setString(key, QStringLiteral("0"));
    EXPECT_EQ(h.service->storedBatchSize(), 0);
    // Text that is not a whole number throws instead of falling back to 5. Empty text counts as
    // bad text, not as an absent value.
    for (const QString &bad : {QStringLiteral("abc"), QStringLiteral("2.5"), QStringLiteral("")}) {
        h.keyValues.setString(key, bad);
        EXPECT_THROW(h.service->storedBatchSize(), platform::AppError) << bad.toStdString();
    }
}

TEST(AIServiceSettings, SetBatchSizeTakesOnlyPositiveSizes)
{
    ChatHarness h;
    EXPECT_EQ(h.service->batchSize(), 3);
    h.service->setBatchSize(0);
    h.service->setBatchSize(-4);
    EXPECT_EQ(h.service->batchSize(), 3);
    h.service->setBatchSize(8);
    EXPECT_EQ(h.service->batchSize(), 8);
}

TEST(AIServiceSettings, DefaultModelAndInstructionFallBackWhenAbsent)
{
    ChatHarness h;
    EXPECT_EQ(test::run(h.service->getDefaultModel()), QStringLiteral("gpt-4o"));
    EXPECT_EQ(test::run(h.service->getSystemInstructions()), QString::fromUtf16(kDefaultSystemInstructions));

    h.set(storage::prefs::kDefaultModel.key(), QStringLiteral("claude-3-5-haiku-latest"));
    h.set(storage::prefs::kAiSystemInstructions.key(), QStringLiteral(""));
    EXPECT_EQ(test::run(h.service->getDefaultModel()), QStringLiteral("claude-3-5-haiku-latest"));
    EXPECT_EQ(test::run(h.service->getSystemInstructions()), QString()) << "an empty instruction is one";
}

// ---- initialize ----

TEST(AIServiceInitialize, WithoutAnOpenAIKeyItIsDoneForTheProcessWithoutTheEmbeddingTest)
{
    ChatHarness h;
    h.set(storage::prefs::kOpenaiApiKey.key(), std::nullopt);

    test::run(h.service->initialize());
    EXPECT_TRUE(h.service->isInitialized());
    EXPECT_TRUE(h.log.contains(QStringLiteral("AIService: No OpenAI API key found")));

    // A key added later changes nothing: the first run already marked the service as initialised,
    // so the second call ends without an embedding request.
    h.set(storage::prefs::kOpenaiApiKey.key(), QStringLiteral("sk-later-0123456789abcdef"));
    test::run(h.service->initialize());
    EXPECT_EQ(h.embeddings.requestCount(), 0);
    EXPECT_FALSE(h.similarity->isInitialized());
}

TEST(AIServiceInitialize, WithAKeyItTestsTheEmbeddingSettingsOnce)
{
    ChatHarness h;
    h.set(storage::prefs::kEmbeddingProvider.key(), QStringLiteral("OpenAI"));
    h.set(storage::prefs::kEmbeddingModel.key(), QStringLiteral("text-embedding-3-small"));
    // The stored key is the fake embedding server's own, so the test request carries the key which
    // that server holds.
    h.set(storage::prefs::kEmbeddingApiKey.key(), h.embeddings.apiKey());

    h.service->startInitialize();
    test::run(h.service->initialize()); // runs alongside the started one
    ASSERT_TRUE(h.embeddings.http().waitForRequests(1));
    // The started run can still be going when the direct call returns, so the test polls both
    // flags and the log line before it counts requests.
    ASSERT_TRUE(test::waitUntil([&] {
        return h.service->isInitialized() && h.similarity->isInitialized() &&
               h.log.count(QStringLiteral("AIService: Successfully initialized SimilarityService")) >= 1;
    }));
    // Lets late requests of the overlapping runs arrive, so that the count taken next is a stable
    // baseline. The test does not fix that count; it checks that a further initialize() adds
    // nothing to it.
    test::settle();
    const int tested = h.embeddings.requestCount();
    test::run(h.service->initialize());
    EXPECT_EQ(h.embeddings.requestCount(), tested);
    EXPECT_EQ(h.embeddings.inputsOf(h.embeddings.requests().front()), QStringList{QStringLiteral("test")});
}

TEST(AIServiceInitialize, AFailedReadLeavesItUninitialisedAndOnlyLogsTheStartedRun)
{
    ChatHarness h;
    // Preferences in a folder that cannot exist: every read fails.
    test::TempFolder other;
    // A regular file takes the name "file", so the database directory "file/sub" set below cannot
    // be created under it.
    QFile blocker(other.file(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    platform::SettingsKeyValueStore keyValues{other.file(QStringLiteral("settings.ini"))};
    keyValues.setString(QString::fromLatin1(storage::kDatabaseDirectoryKey), other.file(QStringLiteral("file/sub")));
    storage::WorkspacePaths paths{keyValues, h.folders};
    storage::PreferencesStore broken{paths, *h.protector, h.sleeper};
    // Declared after the stores it is given, so it is destroyed before them.
    AIService service(h.http, h.chatSettings, broken, keyValues, h.notifications, *h.similarity);

    EXPECT_FALSE(ChatHarness::failureOf(service.initialize()).isEmpty());
    EXPECT_FALSE(service.isInitialized());
    EXPECT_TRUE(h.log.contains(QStringLiteral("Error in AIService initialization: ")));

    // Clearing the log ensures that the message found next comes from the started run. That run
    // has no caller to receive the failure, so the log is where it can be seen.
    h.log.clear();
    service.startInitialize();
    EXPECT_TRUE(test::waitUntil([&] { return h.log.contains(QStringLiteral("Errors initializing AIService: ")); }));
    EXPECT_FALSE(service.isInitialized());
}

// ---- Selected-model announcements ----

TEST(AIServiceAnnouncements, ListenersHearTheSelectionAfterTheCurrentEvent)
{
    ChatHarness h;
    std::vector<QStringList> heard;
    QObject::connect(h.service.get(), &AIService::selectedModelsAnnounced,
                     [&heard](const QStringList &models) { heard.push_back(models); });
    const QStringList models{QStringLiteral("gpt-4o"), QStringLiteral("o1-mini")};

    h.service->announceSelectedModels(models);
    // The announcement is queued: nothing is heard until the event loop runs.
    EXPECT_TRUE(heard.empty());
    test::processEvents();
    EXPECT_EQ(heard, std::vector<QStringList>{models});
}

} // namespace
