// SPDX-License-Identifier: MIT
#include "chat_test_harness.h"

#include <ai/rag_prompt.h>
#include <ai/similarity.h>
#include <ai/text_service.h>
#include <ai/vector_store_ops.h>

#include <storage/index_database.h>
#include <storage/index_writers.h>
#include <storage/vector_store.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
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
using test::providerError;
using test::setupError;
using test::Shown;
using test::withScore;

namespace {

const QString kItem = QStringLiteral("ITEM0001");
const QString kPdf = QStringLiteral("PDF00001");
const QString kGroup = QStringLiteral("4711");
const QString kEmbeddingModel = QStringLiteral("text-embedding-3-small");
const QString kNoContent = QStringLiteral(
    "No content meets your request criteria. This means your AI prompt was limited to specific type of source "
    "content (like highlights, notes, abstract, or pdf) while this item has none of the selected content.");

QString spaces(int n)
{
    return QString(n, u' ');
}

// Text of about `length` units in sentences that differ, so its chunks differ.
QString sentences(const QString &topic, qsizetype length)
{
    QString text;
    for (int i = 0; text.size() < length; ++i)
        text += QStringLiteral("Sentence %1 is about %2 and nothing else. ").arg(i).arg(topic);
    return text.left(length);
}

struct Flags {
    bool abstract = false;
    bool highlights = false;
    bool notes = false;
    bool pdf = false;
};
constexpr Flags kAll{true, true, true, true};

// The AI service over fresh index and vectors databases, the fake chat
// providers and a fake OpenAI embedding server whose key test has passed.
class ItemAnswerTest : public ::testing::Test {
protected:
    ItemAnswerTest()
    {
        h.set(storage::prefs::kEmbeddingProvider.key(), QStringLiteral("OpenAI"));
        h.set(storage::prefs::kEmbeddingModel.key(), kEmbeddingModel);
        h.set(storage::prefs::kEmbeddingApiKey.key(), h.embeddings.apiKey());
        test::run(h.similarity->initialize());
        h.service->setItemSources(index, ops);
        h.embeddings.clearRequests();
        h.clearShown();
    }

    void addItem(const QString &key, const QString &title, const QString &abstract = QString(),
                 const QString &parent = QString(), const QString &itemType = QStringLiteral("book"),
                 const QString &contentType = QString())
    {
        storage::ItemRecord item;
        item.itemKey = key;
        item.title = title;
        item.itemType = itemType;
        item.contentType = contentType;
        item.abstract = abstract;
        item.parentItemKey = parent;
        test::run(index.upsertItem(item));
    }
    void addPdf(const QString &key, const QString &text)
    {
        addItem(key, key, QString(), kItem, QStringLiteral("attachment"),
                QString::fromLatin1(storage::kPdfContentType));
        test::run(index.upsertPdfContent({key, key + QStringLiteral(".pdf"), text}));
    }
    void addNote(const QString &key, const QString &html)
    {
        addItem(key, key, QString(), kItem, QStringLiteral("note"));
        test::run(index.upsertNote({key, kItem, html}));
    }
    void addHighlight(const QString &key, const QString &text, const QString &page)
    {
        test::run(index.upsertHighlight({key, kPdf, QStringLiteral("highlight"), text, QStringLiteral("Check it"),
                                         QStringLiteral("#ffd400"), page, QStringLiteral("[]")}));
    }

    static ai::ItemAnswerRequest request(Flags flags, const QString &prompt, bool contextInPrompt = false,
                                         const QString &groupId = QString())
    {
        ai::ItemAnswerRequest asked;
        asked.sources.abstract = flags.abstract;
        asked.sources.highlights = flags.highlights;
        asked.sources.notes = flags.notes;
        asked.sources.pdfContent = flags.pdf;
        asked.itemKey = kItem;
        asked.model = QStringLiteral("gpt-4o");
        asked.prompt = prompt;
        asked.provider = QStringLiteral("OpenAI");
        asked.groupId = groupId;
        asked.contextInPrompt = contextInPrompt;
        return asked;
    }
    QString ask(Flags flags, const QString &prompt, bool contextInPrompt = false, const QString &groupId = QString())
    {
        return test::run(h.service->generateItemResponse(request(flags, prompt, contextInPrompt, groupId)));
    }
    QString askFailure(Flags flags, const QString &prompt)
    {
        return ChatHarness::failureOf(h.service->generateItemResponse(request(flags, prompt)));
    }

    // The user message of every chat request, in order.
    QStringList sentPrompts()
    {
        QStringList prompts;
        for (const auto &request : h.server(ChatProvider::OpenAI).requests())
            prompts.append(
                QString::fromStdString(request.json()->at("messages").at(1).at("content").get<std::string>()));
        return prompts;
    }

    std::vector<TextChunk> chunksOf(const QString &type, const QString &text)
    {
        return test::run(texts.splitIntoChunks(type, {text}, nlohmann::ordered_json::object(), kItem));
    }
    static QString keyOf(const TextChunk &chunk)
    {
        return VectorStoreOps::vectorKey(kItem, QString::fromStdString(chunk.metadata.at("content_type")),
                                         QString::fromStdString(chunk.metadata.at("chunk_hash")));
    }
    qsizetype storedRows(const QString &type, const QString &groupId = QString())
    {
        const auto rows = test::run(ops.getItemVectors(kItem, type, groupId));
        return rows ? qsizetype(rows->size()) : 0;
    }

    ChatHarness h;
    test::ManualClock clock;
    storage::IndexDatabase index{h.paths, h.sleeper};
    storage::VectorStore store{h.paths, h.sleeper, clock};
    VectorStoreOps ops{store, index, h.notifications};
    TextService texts;
};

// ---- The direct prompt ----

TEST_F(ItemAnswerTest, SmallContextSendsThePromptWithEverySourceInOrder)
{
    addItem(kItem, QStringLiteral("Paper"), QStringLiteral("The abstract."));
    addPdf(kPdf, QStringLiteral("Full text of the paper."));
    addNote(QStringLiteral("NOTE0001"), QStringLiteral("<p>Hello&nbsp;&amp; <b>world</b>&#39;s\n  end</p>"));
    addHighlight(QStringLiteral("HIGH0002"), QStringLiteral("Second"), QStringLiteral("5"));
    addHighlight(QStringLiteral("HIGH0001"), QStringLiteral("First"), QStringLiteral("2"));
    h.server(ChatProvider::OpenAI).setReply(QStringLiteral("  The answer  "));

    const QString pdf = QStringLiteral("Full text of the paper.");
    const QString notes = QStringLiteral("Note 1: {note_key: NOTE0001, parent_item_key: ITEM0001, note_content: "
                                         "Hello & world's end}");
    const QString highlights =
        QStringLiteral("{annotation_key: HIGH0001, parent_item_key: PDF00001, annotation_type: highlight, "
                       "annotation_text: First, annotation_comment: Check it, annotation_color: #ffd400, "
                       "annotation_page_label: 2, tags: []}\n"
                       "{annotation_key: HIGH0002, parent_item_key: PDF00001, annotation_type: highlight, "
                       "annotation_text: Second, annotation_comment: Check it, annotation_color: #ffd400, "
                       "annotation_page_label: 5, tags: []}");
    auto framed = [](const QString &type, const QString &content) {
        return spaces(12) + QStringLiteral("Type: ") + type + u'\n' + spaces(12) + content + u'\n' + spaces(12);
    };

    struct Case {
        Flags flags;
        QString context;
    };
    const std::vector<Case> cases{
        {kAll, framed("pdf_content", pdf) + "\n\n" + framed("notes", notes) + "\n\n" +
                   framed("abstract", "The abstract.") + "\n\n" + framed("highlights", highlights)},
        {{.abstract = true}, framed("abstract", "The abstract.")},
        {{.highlights = true, .notes = true}, framed("notes", notes) + "\n\n" + framed("highlights", highlights)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ask(c.flags, QStringLiteral("Summarise.")), QStringLiteral("  The answer  "));

    const QStringList prompts = sentPrompts();
    ASSERT_EQ(prompts.size(), qsizetype(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(prompts[qsizetype(i)], QStringLiteral("Summarise.\n\nContext: \n") + cases[i].context);
    // The small context needs no embeddings.
    EXPECT_EQ(h.embeddings.requestCount(), 0);
}

TEST_F(ItemAnswerTest, AnEstimateOf4000IsSentWholeAnd4001IsRetrieved)
{
    // "Why?" counts 1; an abstract of n units counts n / 4.
    for (const auto &[length, retrieved] :
         std::vector<std::pair<qsizetype, bool>>{{15'996, false}, {15'999, false}, {16'000, true}}) {
        addItem(kItem, QStringLiteral("Paper"), sentences(QStringLiteral("size"), length));
        ask({.abstract = true}, QStringLiteral("Why?"));
        const QString sent = sentPrompts().constLast();
        EXPECT_EQ(sent.startsWith(QStringLiteral("Why?\n\nContext: \n")), !retrieved) << length;
        EXPECT_EQ(sent.contains(QStringLiteral("\nQuestion: Why?\n")), retrieved) << length;
    }
}

TEST_F(ItemAnswerTest, ContextInPromptSendsThePromptAloneAndNeedsNoSource)
{
    addItem(kItem, QStringLiteral("Paper"), sentences(QStringLiteral("long"), 30'000));
    EXPECT_EQ(ask({}, QStringLiteral("My own text"), true), FakeChatServer::kDefaultReply);
    EXPECT_EQ(ask({.abstract = true}, QStringLiteral("My own text"), true), FakeChatServer::kDefaultReply);
    EXPECT_EQ(sentPrompts(), QStringList({"My own text\n\n", "My own text\n\n"}));
    EXPECT_EQ(h.embeddings.requestCount(), 0);
    EXPECT_TRUE(h.shown().empty());
}

// ---- No selected source ----

TEST_F(ItemAnswerTest, WithoutASelectedSourceShowsTheTitleAndGivesTheFixedAnswer)
{
    const QString longTitle = sentences(QStringLiteral("titles"), 120);
    struct Case {
        QString title;
        QString abstract;
        Flags flags;
        QString shown;
    };
    const std::vector<Case> cases{
        {"A short title", "An abstract", {}, "A short title"},
        {"Empty abstract", "[]", {.abstract = true}, "Empty abstract"},
        {longTitle.left(80),
         "",
         {.abstract = true, .highlights = true, .notes = true, .pdf = true},
         longTitle.left(80) + "..."},
        {longTitle, "", {.pdf = true}, longTitle.left(80) + "..."},
        {longTitle.left(79), "", {.notes = true}, longTitle.left(79)},
    };
    for (const Case &c : cases) {
        addItem(kItem, c.title, c.abstract);
        h.clearShown();
        EXPECT_EQ(ask(c.flags, QStringLiteral("Summarise.")), kNoContent);
        EXPECT_EQ(h.shown(),
                  std::vector<Shown>{setupError(QStringLiteral("No content selected for processing: ") + c.shown)});
    }
    EXPECT_EQ(h.server(ChatProvider::OpenAI).requestCount(), 0);
}

TEST_F(ItemAnswerTest, AMissingItemFailsTheCall)
{
    EXPECT_EQ(askFailure({.abstract = true}, QStringLiteral("Summarise.")).left(11), QStringLiteral("Exception: "));
    EXPECT_TRUE(h.log.contains(QStringLiteral("RAG Response Error: ")));
    EXPECT_EQ(h.server(ChatProvider::OpenAI).requestCount(), 0);
}

// ---- Retrieval ----

TEST_F(ItemAnswerTest, LargeContextEmbedsMissingChunksInOneRequestAndReusesThemAfterwards)
{
    const QString pdfText = sentences(QStringLiteral("retrieval"), 24'000);
    addItem(kItem, QStringLiteral("Paper"));
    addPdf(kPdf, pdfText);
    const std::vector<TextChunk> chunks = chunksOf(QStringLiteral("pdf_content"), pdfText);
    ASSERT_GT(chunks.size(), 5u);

    ask({.pdf = true}, QStringLiteral("What is it about?"), false, kGroup);

    // The question, then all chunks in one request; the chunks are stored.
    const auto requests = h.embeddings.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(h.embeddings.inputsOf(requests[0]), QStringList{QStringLiteral("What is it about?")});
    QStringList chunkTexts;
    for (const TextChunk &chunk : chunks)
        chunkTexts.append(chunk.text);
    EXPECT_EQ(h.embeddings.inputsOf(requests[1]), chunkTexts);
    const auto rows = test::run(ops.getItemVectors(kItem, QStringLiteral("pdf_content"), kGroup));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), chunks.size());
    for (const VectorRow &row : *rows) {
        EXPECT_EQ(row.parentKey, kItem);
        EXPECT_EQ(row.groupId, kGroup);
        const auto metadata = nlohmann::ordered_json::parse(row.metadata.toStdString());
        EXPECT_EQ(metadata.at("description"), "Full text content from the PDF document");
        EXPECT_TRUE(chunkTexts.contains(QString::fromStdString(metadata.at("chunk_content"))));
    }
    EXPECT_EQ(storedRows(QStringLiteral("pdf_content")), 0); // not in the personal library

    // Five chunks of the PDF go with the question.
    const QString first = sentPrompts().constLast();
    ASSERT_TRUE(first.startsWith(QStringLiteral("\n### pdf_content:\n- ")));
    EXPECT_EQ(first.count(QStringLiteral("\n- ")), 5);
    EXPECT_TRUE(first.endsWith(QStringLiteral("\nQuestion: What is it about?\n\nPlease provide a clear and concise "
                                              "response that:\n1. Directly addresses the question\n2. Uses the most "
                                              "relevant information from the context\n3. Maintains accuracy and "
                                              "relevance to the source material\n4. Clearly indicates if any "
                                              "important information is missing\n\n")));

    // Asked again: the question's vector is cached and every chunk is stored.
    h.embeddings.clearRequests();
    ask({.pdf = true}, QStringLiteral("What is it about?"), false, kGroup);
    EXPECT_EQ(h.embeddings.requestCount(), 0);
    EXPECT_EQ(sentPrompts().constLast(), first);
    EXPECT_TRUE(h.log.contains(QStringLiteral("Using existing vector for chunk: ") + keyOf(chunks.front())));
    EXPECT_TRUE(h.log.contains(QStringLiteral("Query cache hit")));
}

TEST_F(ItemAnswerTest, RetrievalKeepsTheFiveMostSimilarChunksGroupedByKind)
{
    const QString abstract = QStringLiteral("A short abstract.");
    const QString pdfText = sentences(QStringLiteral("ranking"), 17'000);
    addItem(kItem, QStringLiteral("Paper"), abstract);
    addPdf(kPdf, pdfText);
    addNote(QStringLiteral("NOTE0001"), QStringLiteral("<p>A note</p>"));
    addHighlight(QStringLiteral("HIGH0001"), QStringLiteral("Marked"), QStringLiteral("1"));

    // Every chunk is stored already, with a chosen similarity to the question.
    const QString question = QStringLiteral("Rank these");
    const Embedding query = FakeEmbeddingServer::vectorFor(question, FakeEmbeddingServer::dimensionOf(kEmbeddingModel));
    const TextChunk abstractChunk = chunksOf("abstract", abstract).at(0);
    const TextChunk noteChunk =
        chunksOf("notes", "Note 1: {note_key: NOTE0001, parent_item_key: ITEM0001, note_content: A note}").at(0);
    const TextChunk highlightChunk =
        chunksOf("highlights", "{annotation_key: HIGH0001, parent_item_key: PDF00001, annotation_type: highlight, "
                               "annotation_text: Marked, annotation_comment: Check it, annotation_color: #ffd400, "
                               "annotation_page_label: 1, tags: []}")
            .at(0);
    const std::vector<TextChunk> pdfChunks = chunksOf("pdf_content", pdfText);
    ASSERT_GE(pdfChunks.size(), 4u);
    std::vector<std::pair<TextChunk, double>> stored{
        {pdfChunks[2], 0.9}, {abstractChunk, 0.8}, {noteChunk, 0.7}, {pdfChunks[0], 0.6}, {highlightChunk, 0.5}};
    for (std::size_t i = 0; i < pdfChunks.size(); ++i) {
        if (i != 0 && i != 2)
            stored.emplace_back(pdfChunks[i], 0.1);
    }
    std::vector<VectorEntry> entries;
    std::size_t axis = 0;
    for (const auto &[chunk, score] : stored) {
        nlohmann::ordered_json metadata = chunk.metadata;
        metadata["chunk_content"] = chunk.text.toStdString();
        entries.push_back({keyOf(chunk), QString::fromStdString(chunk.metadata.at("content_type")),
                           withScore(query, score, axis++), metadata});
    }
    test::run(ops.saveVectorsBatch(entries, QString()));

    ask(kAll, question);

    EXPECT_EQ(sentPrompts().constLast(), QStringLiteral("\n### abstract:\n- ") + abstractChunk.text +
                                             "\n\n### highlights:\n- " + highlightChunk.text + "\n\n### notes:\n- " +
                                             noteChunk.text + "\n\n### pdf_content:\n- " + pdfChunks[2].text + "\n- " +
                                             pdfChunks[0].text + "\n" + buildRagPrompt(question, {}));
    // Only the question was embedded; nothing new was stored.
    EXPECT_EQ(h.embeddings.requestCount(), 1);
    EXPECT_EQ(storedRows("pdf_content"), qsizetype(pdfChunks.size()));
}

TEST_F(ItemAnswerTest, ChunksWithoutVectorsAreLeftOut)
{
    addItem(kItem, QStringLiteral("Paper"), sentences(QStringLiteral("unembedded"), 20'000));
    // The question's vector comes; the chunks' request fails.
    h.embeddings.holdNext()->open();
    h.embeddings.failNext(EmbeddingFault::ServerError);

    EXPECT_EQ(ask({.abstract = true}, QStringLiteral("Anything?")), FakeChatServer::kDefaultReply);
    EXPECT_EQ(sentPrompts().constLast(), buildRagPrompt(QStringLiteral("Anything?"), {}));
    EXPECT_TRUE(sentPrompts().constLast().startsWith(QStringLiteral("\nQuestion: ")));
    EXPECT_EQ(h.embeddings.requestCount(), 2);
    EXPECT_EQ(storedRows("abstract"), 0);
    EXPECT_TRUE(h.log.contains(QStringLiteral("Error generating vector for chunk: ")));
}

TEST_F(ItemAnswerTest, AFailedRetrievalFallsBackToTheTruncatedSources)
{
    const QString pdfText = sentences(QStringLiteral("fallback"), 1200);
    const QString abstract = sentences(QStringLiteral("abstracts"), 16'500);
    addItem(kItem, QStringLiteral("Paper"), abstract);
    addPdf(kPdf, pdfText);
    h.embeddings.failNext(EmbeddingFault::ServerError);

    EXPECT_EQ(ask({.abstract = true, .pdf = true}, QStringLiteral("Explain.")), FakeChatServer::kDefaultReply);

    const QString fallback = QStringLiteral("Explain.\n\nContext (truncated):\n") + spaces(18) + "Type: pdf_content\n" +
                             spaces(18) + pdfText.left(500) + "...\n" + spaces(18) + "\n\n" + spaces(18) +
                             "Type: abstract\n" + spaces(18) + abstract.left(500) + "...\n" + spaces(18);
    EXPECT_EQ(sentPrompts(), QStringList{fallback});
    EXPECT_TRUE(h.log.contains(QStringLiteral("Error processing large context: Bad state: No element")));
}

// Cancelling an answer also ends the embedding requests its retrieval makes,
// for the question's vector and for the chunks not stored yet: nobody waits
// for them out to their time limit, nothing is shown and the model is not
// asked in another form.
TEST_F(ItemAnswerTest, CancellingEndsTheRetrievalsEmbeddingRequestsAtOnce)
{
    addItem(kItem, QStringLiteral("Paper"));
    addPdf(kPdf, sentences(QStringLiteral("cancelled"), 24'000));
    struct Case {
        const char *held;
        QString prompt;
        bool questionCached;
    };
    const Case cases[] = {{"the question's vector", QStringLiteral("What is it about?"), false},
                          {"the chunks' vectors", QStringLiteral("What does it find?"), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.held);
        if (c.questionCached)
            test::run(h.service->embedQueryCached(c.prompt));
        h.embeddings.clearRequests();
        h.clearShown();
        const auto held = h.embeddings.holdNext();
        platform::CancellationSource run;
        ai::ItemAnswerRequest asked = request({.pdf = true}, c.prompt);
        asked.cancellation = run.token();
        auto answering = h.service->generateItemResponse(std::move(asked));
        ASSERT_TRUE(held->waitUntilWaiting(1));

        run.cancel();
        EXPECT_EQ(h.http.inFlight(), 0);
        const QString failure = ChatHarness::failureOf(std::move(answering));
        EXPECT_TRUE(failure.contains(QStringLiteral("cancelled"))) << failure.toStdString();
        EXPECT_EQ(h.embeddings.requestCount(), 1);
        EXPECT_EQ(h.server(ChatProvider::OpenAI).requestCount(), 0);
        EXPECT_TRUE(h.shown().empty());
        held->open();
    }
}

TEST_F(ItemAnswerTest, AProviderFailingTwiceFailsWithTheRetrievalFailure)
{
    addItem(kItem, QStringLiteral("Paper"), sentences(QStringLiteral("twice"), 17'000));
    h.server(ChatProvider::OpenAI).failNext(ChatFault::Unavailable, 2);

    const QString failure = askFailure({.abstract = true}, QStringLiteral("Explain."));

    const QStringList prompts = sentPrompts();
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_TRUE(prompts[0].contains(QStringLiteral("\nQuestion: Explain.\n")));
    EXPECT_TRUE(prompts[1].startsWith(QStringLiteral("Explain.\n\nContext (truncated):\n")));
    const Shown unavailable =
        providerError(QStringLiteral("OpenAI service is temporarily unavailable. Please try again later."), "503");
    EXPECT_EQ(h.shown(), (std::vector<Shown>{unavailable, unavailable}));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Exception: Failed to process content: ")));
    EXPECT_GT(failure.size(), QStringLiteral("Exception: Failed to process content: ").size());
    EXPECT_TRUE(h.log.contains(QStringLiteral("Fallback processing failed: ")));
    EXPECT_TRUE(h.log.contains(QStringLiteral("RAG Response Error: ") + failure));
}

TEST_F(ItemAnswerTest, NoKeyReachesAnAddressALogLineOrANotification)
{
    addItem(kItem, QStringLiteral("Paper"), sentences(QStringLiteral("secrets"), 20'000));
    ask({.abstract = true}, QStringLiteral("First"));
    h.server(ChatProvider::OpenAI).failNext(ChatFault::Unauthorized, 2);
    h.embeddings.failNext(EmbeddingFault::Unauthorized);
    askFailure({.abstract = true}, QStringLiteral("Second"));

    const QString chatKey = h.server(ChatProvider::OpenAI).apiKey();
    const QString embeddingKey = h.embeddings.apiKey();
    for (const QString &line : h.log.lines()) {
        EXPECT_FALSE(line.contains(chatKey)) << line.toStdString();
        EXPECT_FALSE(line.contains(embeddingKey)) << line.toStdString();
    }
    for (const auto &[message, code] : h.errorLog.entries) {
        EXPECT_FALSE(message.contains(chatKey) || message.contains(embeddingKey)) << message.toStdString();
    }
    ASSERT_FALSE(h.errorLog.entries.empty());
    for (const auto &request : h.server(ChatProvider::OpenAI).requests())
        EXPECT_FALSE(QString::fromUtf8(request.target).contains(chatKey));
    for (const auto &request : h.embeddings.requests())
        EXPECT_FALSE(QString::fromUtf8(request.target).contains(embeddingKey));
}

// ---- The text helpers ----

TEST(RagPromptText, HtmlToPlainText)
{
    const std::vector<std::pair<QString, QString>> cases{
        {"<p>Hello <b>world</b></p>", "Hello world"},
        {"a&nbsp;&amp;&lt;b&gt;&quot;c&quot;&#39;d", "a &<b>\"c\"'d"},
        {"&amp;lt;", "<"}, // decoded one entity after another
        {"x <a\nhref='y'>link</a> z", "x link z"},
        {"  several \t\n  spaces\u00a0here  ", "several spaces here"},
        {"no closing <tag", "no closing <tag"},
        {"", ""},
    };
    for (const auto &[html, plain] : cases)
        EXPECT_EQ(htmlToPlainText(html), plain) << html.toStdString();
}

TEST(RagPromptText, TruncateForLogAndRowTextForm)
{
    EXPECT_EQ(truncateForLog(QString()), QString());
    EXPECT_EQ(truncateForLog(QString(79, u'a')), QString(79, u'a'));
    EXPECT_EQ(truncateForLog(QString(81, u'a')), QString(80, u'a'));

    storage::NoteRow row{QStringLiteral("N1"), std::nullopt, QStringLiteral("<p>x</p>")};
    EXPECT_EQ(noteRowText(row), QStringLiteral("{note_key: N1, parent_item_key: null, note_content: <p>x</p>}"));
}

TEST(RagPromptText, SortContextByTypeIsStableAndBuildRagPromptGroupsByFirstOccurrence)
{
    auto chunk = [](const char *type, const char *text) {
        TextChunk c{QString::fromLatin1(text), nlohmann::ordered_json::object()};
        if (type)
            c.metadata["content_type"] = type;
        return ScoredChunk{c, 0.5};
    };
    const std::vector<ScoredChunk> sorted = sortContextByType(
        {chunk("pdf_content", "p1"), chunk(nullptr, "o1"), chunk("abstract", "a1"), chunk("notes", "n1"),
         chunk("pdf_content", "p2"), chunk("highlights", "h1"), chunk("custom", "c1")});
    QStringList order;
    for (const ScoredChunk &c : sorted)
        order.append(c.doc.text);
    EXPECT_EQ(order, QStringList({"a1", "h1", "n1", "p1", "p2", "o1", "c1"}));

    EXPECT_EQ(buildRagPrompt("Q?", {chunk("notes", "n1"), chunk(nullptr, "o1"), chunk("notes", "n2")}),
              QStringLiteral("\n### notes:\n- n1\n- n2\n\n### Other:\n- o1\n\nQuestion: Q?\n") +
                  "\nPlease provide a clear and concise response that:\n1. Directly addresses the question\n"
                  "2. Uses the most relevant information from the context\n3. Maintains accuracy and relevance to "
                  "the source material\n4. Clearly indicates if any important information is missing\n\n");
}

} // namespace
