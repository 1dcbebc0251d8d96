// SPDX-License-Identifier: MIT
#include "chat_test_harness.h"

#include <ai/vector_store_ops.h>
#include <ai/writing_completion.h>

#include <storage/index_database.h>
#include <storage/index_writers.h>
#include <storage/vector_store.h>
#include <zotero/ai_engine_hooks.h>
#include <zotero/zotero_api_client.h>
#include <zotero/zotero_library_state.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace folvia;
using namespace folvia::ai;
using test::ChatFault;
using test::ChatHarness;
using test::ChatProvider;
using test::EmbeddingFault;
using test::FakeChatServer;
using test::FakeEmbeddingServer;
using test::withScore;

namespace {

// The constructor writes this key into the items' collections field and also selects it, so the
// three items fall inside the selection that completion searches.
const QString kCollection = QStringLiteral("COLL0001");
const QString kText = QStringLiteral("Soil microbes shape");

// The fixed tail of the expected prompts. The text being completed is spelled out twice here, in
// point 1 and after "Current text:", so a change to kText must be repeated in both places or the
// exact comparisons fail.
const QString kInstructions = QStringLiteral(
    "\n\nYou are an academic writing assistant helping to brainstorm ideas. Do not replace the existing text, "
    "instead:\n1. Continue the ideas or expand on concepts mentioned in: Soil microbes shape\n2. Use relevant "
    "information from the provided academic context\n3. Write a SINGLE short sentence (avoid long sentences or "
    "lists)\n4. Keep the response under 800 characters\n5. Focus on academic/research-oriented continuation\n\n"
    "Current text: Soil microbes shape");

// Writing completion over the items of a selected collection, their stored
// chunk vectors and the fake OpenAI chat and embedding servers.
class WritingCompletionTest : public ::testing::Test {
protected:
    WritingCompletionTest()
    {
        h.set(storage::prefs::kEmbeddingProvider.key(), QStringLiteral("OpenAI"));
        h.set(storage::prefs::kEmbeddingModel.key(), QStringLiteral("text-embedding-3-small"));
        h.set(storage::prefs::kEmbeddingApiKey.key(), h.embeddings.apiKey());
        h.set(storage::prefs::kDefaultModel.key(), QStringLiteral("gpt-4o-mini"));
        test::run(h.preferences.setBool(storage::prefs::kTextFullySynced.key(), true));
        for (const QString key : {"ITEMA001", "ITEMB001", "ITEMC001"}) {
            storage::ItemRecord item;
            item.itemKey = key;
            item.title = key;
            // The field holds a JSON array as text, here ["COLL0001"], not a bare key.
            item.collections = QStringLiteral("[\"%1\"]").arg(kCollection);
            item.groupId = QString(QLatin1StringView("")); // the personal library; NULL would be none
            item.itemType = QStringLiteral("book");
            test::run(index.upsertItem(item));
        }
        test::run(state.selectCollection(kCollection));
        test::run(h.service->initialize());
        // Clearing comes last so that request records and log lines left by the setup do not count
        // in the tests, which check exact request counts and numbers of log lines.
        h.embeddings.clearRequests();
        h.log.clear();
    }

    // The vector the fake embedding server gives for kText, at the 1536 dimensions of
    // text-embedding-3-small. Stored chunks are built from it, so the score asked for is the
    // similarity the search should find.
    Embedding query() const { return FakeEmbeddingServer::vectorFor(kText, 1536); }

    // Stores one chunk of the item with the given similarity to the text.
    void storeChunk(const QString &itemKey, const QString &type, const QString &content, double score,
                    nlohmann::ordered_json metadata = nlohmann::ordered_json::object())
    {
        // A caller that passes its own metadata gets no defaults: content is then unused, and
        // chunk_content is present only if the caller put it there.
        if (metadata.empty())
            metadata = {{"content_type", type.toStdString()}, {"chunk_content", content.toStdString()}};
        // Must follow the default above. Set earlier, it would make the metadata non-empty and the
        // default would be skipped.
        metadata["parent_key"] = itemKey.toStdString();
        // The counter goes up before use, so the first chunk is number 1 and two chunks of the
        // same item and type still get different keys. The same number is passed to withScore
        // below.
        const QString key = VectorStoreOps::vectorKey(itemKey, type, QString::number(++m_chunks));
        test::run(ops.saveVectorsBatch({{key, type, withScore(query(), score, m_chunks), metadata}}, QString()));
    }

    QString sentPrompt()
    {
        // The prompt is read from the second message, index 1. With no request sent the result is
        // a null string, so a prompt comparison fails instead of dereferencing an empty value.
        const auto request = h.server(ChatProvider::OpenAI).lastRequest();
        return request ? QString::fromStdString(request->json()->at("messages").at(1).at("content").get<std::string>())
                       : QString();
    }

    QStringList complete() { return test::run(completion.completeText(kText, QString())); }

    // Order matters from here down: members are constructed in declaration order and take
    // references to earlier ones, such as ops to store and index, and completion to ops, state and
    // clock. Destruction runs in reverse, so users go before what they use.
    ChatHarness h;
    // No test moves this clock, which is why the log lines can be expected to say exactly "0ms".
    test::ManualClock clock;
    storage::IndexDatabase index{h.paths, h.sleeper};
    storage::VectorStore store{h.paths, h.sleeper, clock};
    VectorStoreOps ops{store, index, h.notifications};
    zotero::ZoteroApiClient api{h.http, h.chatSettings, h.sleeper, h.preferences, h.notifications};
    zotero::AiEngineHooks hooks;
    zotero::ZoteroLibraryState state{api, index, h.preferences, h.notifications, hooks, h.sleeper};
    WritingCompletion completion{*h.service, ops, state, clock};
    std::size_t m_chunks = 0;
};

// Seven chunks compete for five places. Ranking runs across items, not within them: 0.95, 0.8,
// 0.7, 0.61 and 0.6 are kept, while 0.2 and 0.10 drop out although their items have other chunks
// in the prompt.
TEST_F(WritingCompletionTest, SendsTheFiveBestChunksAndGivesTheReplyLines)
{
    storeChunk("ITEMA001", "abstract", "A abstract", 0.61);
    storeChunk("ITEMA001", "notes", "A notes", 0.95);
    storeChunk("ITEMA001", "pdf_content", "A pdf low", 0.10);
    storeChunk("ITEMB001", "highlights", "B highlight", 0.8);
    storeChunk("ITEMB001", "pdf_content", "B pdf", 0.7);
    storeChunk("ITEMC001", "abstract", "C abstract", 0.2);
    storeChunk("ITEMC001", "notes", "C notes", 0.6);
    // Covers the clean-up of a reply: spaces around a line, a blank line between ideas and a CRLF
    // ending. Two trimmed suggestions must remain.
    h.server(ChatProvider::OpenAI).setReply(QStringLiteral("  First idea.  \n\n Second idea.\r\n"));

    EXPECT_EQ(complete(), QStringList({"First idea.", "Second idea."}));

    // Compared as a whole, so order, line breaks and the three-decimal scores (0.61 becomes 0.610)
    // are all fixed by this test.
    EXPECT_EQ(sentPrompt(), QStringLiteral("Based on the following academic context:\n"
                                           "Based on the following relevant academic content:\n"
                                           "\n[notes - relevance: 0.950]\nA notes\n"
                                           "\n[highlights - relevance: 0.800]\nB highlight\n"
                                           "\n[pdf_content - relevance: 0.700]\nB pdf\n"
                                           "\n[abstract - relevance: 0.610]\nA abstract\n"
                                           "\n[notes - relevance: 0.600]\nC notes\n") +
                                kInstructions);
    EXPECT_EQ(h.server(ChatProvider::OpenAI).lastRequest()->json()->at("model"), "gpt-4o-mini");
    // 19 is the character count of kText: 4 + 1 + 8 + 1 + 5.
    EXPECT_TRUE(h.log.contains(QStringLiteral("Starting text completion with context length: 19")));
    EXPECT_TRUE(h.log.contains(QStringLiteral("Found 5 relevant content pieces in 0ms")));
}

// Finding nothing is not a failure: the chat request still goes out, with both heading lines and
// no pieces between them and the instructions.
TEST_F(WritingCompletionTest, WithoutStoredChunksTheContextIsTheHeadingAlone)
{
    EXPECT_EQ(complete(), QStringList{FakeChatServer::kDefaultReply});
    EXPECT_EQ(sentPrompt(), QStringLiteral("Based on the following academic context:\n"
                                           "Based on the following relevant academic content:\n") +
                                kInstructions);
    EXPECT_TRUE(h.log.contains(QStringLiteral("Found 0 relevant content pieces in 0ms")));
}

TEST_F(WritingCompletionTest, AnUnreadableChunkEndsOnlyItsItem)
{
    storeChunk("ITEMA001", "abstract", "A abstract", 0.5);
    storeChunk("ITEMA001", "highlights", "A highlight", 0.4);
    // Passing metadata keeps storeChunk from adding chunk_content, which makes this the unreadable
    // chunk.
    storeChunk("ITEMA001", "notes", "", 0.3, {{"content_type", "notes"}});
    // Has the best score of all, so its absence from the prompt cannot come from ranking. It
    // follows the unreadable chunk both in storing order and in alphabetical order of type.
    storeChunk("ITEMA001", "pdf_content", "A pdf", 0.9);
    storeChunk("ITEMB001", "notes", "B notes", 0.2);

    complete();

    const QString prompt = sentPrompt();
    // Pieces read from the item before the error are kept, and the search goes on to the next
    // item.
    EXPECT_TRUE(prompt.contains(QStringLiteral("\nA abstract\n")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("\nA highlight\n")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("\nB notes\n")));
    EXPECT_FALSE(prompt.contains(QStringLiteral("A pdf")));
    EXPECT_TRUE(h.log.contains(QStringLiteral("Error searching vectors for item ITEMA001: ")));
}

TEST_F(WritingCompletionTest, FailuresGiveNoSuggestions)
{
    // The fault hits one request. Without a query vector there is nothing to search with, so the
    // chat server must not be reached.
    h.embeddings.failNext(EmbeddingFault::ServerError);
    EXPECT_EQ(complete(), QStringList());
    EXPECT_EQ(h.server(ChatProvider::OpenAI).requestCount(), 0);

    h.server(ChatProvider::OpenAI).failNext(ChatFault::Unavailable);
    EXPECT_EQ(complete(), QStringList());

    // A reply of blanks is a successful request whose lines all trim to nothing. It gives an empty
    // list without an error, which is why the log count below is 2 after three empty results.
    h.server(ChatProvider::OpenAI).setReply(QStringLiteral(" \n \n"));
    EXPECT_EQ(complete(), QStringList());
    EXPECT_EQ(h.log.count(QStringLiteral("Text completion error: ")), 2);
}

TEST_F(WritingCompletionTest, ChunksHeldInMemoryFollowWritesAndParentKeys)
{
    storeChunk("ITEMA001", "abstract", "A abstract", 0.5);
    // This first request loads the vectors into memory, so the write below has to reach a set that
    // is already held.
    complete();
    EXPECT_TRUE(completion.holdsVectors());

    // A chunk stored under another key but naming the item as its parent,
    // stored after the first request, reaches the next one.
    const nlohmann::ordered_json metadata = {{"chunk_content", "Attachment text"}, {"parent_key", "ITEMB001"}};
    // ATTACH01 is not an item of the collection, so this chunk can be found only through its
    // parent_key. Its metadata has no content_type, yet the prompt must still label it
    // pdf_content.
    test::run(ops.saveVectorsBatch({{QStringLiteral("ATTACH01_pdf_content_1"), QStringLiteral("pdf_content"),
                                     withScore(query(), 0.9, 7), metadata}},
                                   QString()));
    complete();
    EXPECT_TRUE(sentPrompt().contains(QStringLiteral("[pdf_content - relevance: 0.900]\nAttachment text\n")));

    completion.dropVectors();
    EXPECT_FALSE(completion.holdsVectors());
}

TEST_F(WritingCompletionTest, ACancelledRequestSendsNothing)
{
    storeChunk("ITEMA001", "abstract", "A abstract", 0.5);
    platform::CancellationSource cancel;
    // The cancel falls between the call and the wait for its result. The outcome must be an empty
    // list, not an exception, and no chat request.
    auto completing = completion.completeText(kText, QString(), cancel.token());
    cancel.cancel();
    EXPECT_EQ(test::run(std::move(completing)), QStringList());
    EXPECT_EQ(h.server(ChatProvider::OpenAI).requestCount(), 0);
}

} // namespace
