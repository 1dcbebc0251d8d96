// SPDX-License-Identifier: MIT
#include <ai/ai_engine_hooks_impl.h>
#include <ai/collection_vector_indexer.h>
#include <ai/column_store.h>
#include <ai/similarity_service.h>
#include <ai/text_service.h>
#include <ai/vector_store_ops.h>

#include <fakes/fake_embedding_servers.h>

#include <zotero/zotero_api_client.h>
#include <zotero/zotero_library_state.h>

#include <storage/error_log.h>
#include <storage/index_database.h>
#include <storage/index_writers.h>
#include <storage/notification_manager.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>
#include <storage/vector_store.h>
#include <storage/workspace_paths.h>

#include <platform/credential_protector.h>
#include <platform/debug_log.h>
#include <platform/deployment_settings.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/connection.h>
#include <platform/standard_folders.h>

#include <support/service_doubles.h>
#include <support/temp_workspace.h>
#include <support/test_support.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <functional>
#include <memory>

using namespace folvia;
using namespace folvia::ai;
using namespace std::chrono_literals;
using platform::sqlite::Connection;
using test::EmbeddingFault;
using test::EmbeddingProvider;
using test::FakeEmbeddingServer;

namespace {

// Runs the vector indexer end to end over temporary databases and a fake embedding server, and
// checks the stored rows, the requests sent and the log. The indexing tests write items, notes and
// PDF texts straight into the index database, then select the collection on the library state,
// which reaches the indexer through the hooks. A run asks the server for embeddings and puts them
// into the vector store, from where the tests read them back. Tests that need a run stopped midway
// queue held or failing answers before they select; as these are used up in request order, the key
// test must be out of the way first.
const QString kPersonal = QString(QLatin1StringView(""));
const QString kCollection = QStringLiteral("COLL0001");
const QString kModel = QStringLiteral("text-embedding-3-small");

using folvia::test::NullErrorLog;

// Indexing runs take their time on a loaded machine.
bool waitUntil(const std::function<bool()> &done)
{
    return test::waitUntil(done, 20s);
}

// Only the OpenAI base address is changed, so that embedding requests end at the local server; the
// other settings keep their defaults.
platform::DeploymentSettings settingsFor(const FakeEmbeddingServer &server)
{
    platform::DeploymentSettings settings;
    settings.openAiBase = server.baseUrl().toString();
    return settings;
}

// The whole engine over fresh databases, a library state and a fake OpenAI.
class IndexerTest : public ::testing::Test, public test::TempWorkspace {
protected:
    // The services are already built when this body runs, so they have to read these preferences
    // later, when work starts. The failing key test relies on the same thing when it replaces the
    // key after construction.
    IndexerTest()
    {
        setPreference(storage::prefs::kEmbeddingProvider.key(), QStringLiteral("OpenAI"));
        setPreference(storage::prefs::kEmbeddingApiKey.key(), server.apiKey());
        setPreference(storage::prefs::kEmbeddingModel.key(), kModel);
        test::run(preferences.setBool(storage::prefs::kTextFullySynced.key(), true));
    }

    ~IndexerTest() override
    {
        // Runs and the PDF status walk of the listing must end before the services go.
        waitUntil([this] { return !state.isProcessingVectors() && !pdfStatusLoading(); });
        // The members are destroyed only after this body, so whatever is still queued runs here
        // while the services it refers to exist.
        test::processEvents(20ms);
    }

    // Returns once the write is done, so a test may start a run on the next line and have it see
    // the new value.
    void setPreference(const QString &key, const QString &value) { test::run(preferences.setString(key, value)); }

    // True while at least one listed row still carries the loading flag. Without a list there is
    // nothing to wait for, so the destructor also works for tests that never selected a
    // collection.
    bool pdfStatusLoading() const
    {
        if (!state.items())
            return false;
        for (const auto &row : state.items()->rows()) {
            if (row.hasPdfContent == QLatin1StringView(storage::flag::kLoading))
                return true;
        }
        return false;
    }

    // With the defaults this makes a book at the top of the test collection. Giving a parent makes
    // a child item instead, which names no collection of its own and is reached through that
    // parent.
    void addItem(const QString &key, const QString &abstract = QString(),
                 const QString &itemType = QStringLiteral("book"), const QString &parent = QString(),
                 const QString &contentType = QString(), const QString &collection = kCollection)
    {
        storage::ItemRecord item;
        item.itemKey = key;
        // The column holds a JSON array, for example ["COLL0001"]; a child leaves it null.
        item.collections = parent.isEmpty() ? QStringLiteral("[\"%1\"]").arg(collection) : QString();
        item.groupId = kPersonal;
        item.title = key;
        item.itemType = itemType;
        item.contentType = contentType;
        item.abstract = abstract;
        item.parentItemKey = parent;
        test::run(index.upsertItem(item));
    }

    // A note is two rows under one key: the item row, which ties it to its parent, and the note
    // row with the HTML. Changing the text later takes only the second, as the sync part of the
    // long test does.
    void addNote(const QString &key, const QString &parent, const QString &html)
    {
        addItem(key, QString(), QStringLiteral("note"), parent);
        test::run(index.upsertNote({key, parent, html}));
    }

    // Like a note, a PDF is an item row plus a content row under the same key. The item row also
    // needs the PDF content type, and the content row gets the key with ".pdf" as its file name.
    void addPdf(const QString &key, const QString &parent, const QString &text)
    {
        addItem(key, QString(), QStringLiteral("attachment"), parent, QString::fromLatin1(storage::kPdfContentType));
        test::run(index.upsertPdfContent({key, key + QStringLiteral(".pdf"), text}));
    }

    // Selects the collection, as the sidebar does, and waits for its vector run.
    void indexCollection(const QString &collection = kCollection)
    {
        test::run(state.selectCollection(collection));
        // The selection returns while its run may still be going, hence the wait. It relies on the
        // processing flag being up by then, or it would end at once. A failed ASSERT leaves only
        // this helper: the test is marked failed, but the caller goes on.
        ASSERT_TRUE(waitUntil([this] { return !state.isProcessingVectors(); }));
    }

    // Every vector row: "table key [group] parent".
    QStringList allRows()
    {
        // Rows come table by table in the order of kVectorTables and by key within a table, so
        // expected lists must be joined in that order: PDF content, highlights, notes, abstracts.
        return test::run(store.withRetryLocked([](Connection &c) {
            QStringList rows;
            for (const storage::VectorTableSql &table : storage::kVectorTables) {
                // The last branch takes whatever is not one of the three named tables, so a table
                // added to kVectorTables needs its own branch here or the abstracts are listed
                // twice.
                const std::string_view sql =
                    table.name == storage::kPdfContentVectorsTable
                        ? "SELECT key, group_id, parent_key FROM vectors_pdf_content ORDER BY key"
                    : table.name == storage::kHighlightsVectorsTable
                        ? "SELECT key, group_id, parent_key FROM vectors_highlights ORDER BY key"
                    : table.name == storage::kNotesVectorsTable
                        ? "SELECT key, group_id, parent_key FROM vectors_notes ORDER BY key"
                        : "SELECT key, group_id, parent_key FROM vectors_abstract ORDER BY key";
                for (const auto &row : c.query(sql)) {
                    rows.append(QString::fromLatin1(table.name.data(), qsizetype(table.name.size())) + u' ' +
                                row.text(QStringLiteral("key")) + QStringLiteral(" [") +
                                row.text(QStringLiteral("group_id")) + QStringLiteral("] ") +
                                row.text(QStringLiteral("parent_key")));
                }
            }
            return rows;
        }));
    }

    // The rows a source of the item gives: one per chunk of the texts, by key.
    QStringList expectedRows(const char *table, const QString &itemKey, const QString &contentType,
                             const QStringList &texts)
    {
        // A row reads like "vectors_notes AAAA0001_notes_<hash> [] AAAA0001": the key is made of
        // item, content type and chunk hash, and the parent is the top-level item, even for texts
        // that come from its children.
        QStringList rows;
        // The chunks come from the same TextService object the indexer uses. The comparison
        // therefore covers what is stored for each chunk, not where the splitter cuts.
        for (const TextChunk &chunk : test::run(texts_.splitIntoChunks(contentType, texts))) {
            rows.append(QString::fromLatin1(table) + u' ' + itemKey + u'_' + contentType + u'_' +
                        QString::fromStdString(chunk.metadata.at("chunk_hash").get<std::string>()) +
                        QStringLiteral(" [] ") + itemKey);
        }
        // The splitter gives chunks in text order while allRows sorts by key, and the keys of one
        // call differ only in their hash.
        rows.sort();
        return rows;
    }

    // The texts every embedding request asked for, the key test's included.
    std::vector<QStringList> embeddingRequests() const
    {
        std::vector<QStringList> inputs;
        for (const auto &request : server.requests())
            inputs.push_back(server.inputsOf(request));
        return inputs;
    }

    // Events are processed first so that notifications still on their way are counted. Each entry
    // ends in the card's count, so a message reported twice appears once, with " x2".
    QStringList shown()
    {
        test::processEvents();
        QStringList all;
        for (const auto &n : notifications.notifications())
            all.append(n->message() + QStringLiteral(" x") + QString::number(n->count()));
        return all;
    }

    bool indexed(const QString &key) { return test::run(state.isItemIndexed(key)); }

    // The order of these members matters. Each is built from references to earlier ones and they
    // are destroyed in reverse, so the library state goes first and the databases outlive
    // everything that writes to them.
    std::unique_ptr<platform::CredentialProtector> protector = platform::makePlatformCredentialProtector(root.path());
    test::RecordingSleeper sleeper;
    test::ManualClock clock;
    storage::PreferencesStore preferences{paths, *protector, sleeper};
    storage::IndexDatabase index{paths, sleeper};
    storage::VectorStore store{paths, sleeper, clock};
    NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    FakeEmbeddingServer server{EmbeddingProvider::OpenAI};
    platform::HttpClient http;
    // Has to stay below the server, whose address it reads while it is being initialised.
    platform::DeploymentSettings settings = settingsFor(server);
    SimilarityService similarity{http, settings, preferences, notifications};
    TextService texts_;
    VectorStoreOps ops{store, index, notifications};
    CollectionVectorIndexer indexer{ops, texts_, similarity};
    // The library state knows the indexer only through these hooks, so selecting a collection in a
    // test takes the same path as in the program.
    AiEngineHooksImpl hooks{indexer, ops};
    zotero::ZoteroApiClient api{http, settings, sleeper, preferences, notifications};
    zotero::ZoteroLibraryState state{api, index, preferences, notifications, hooks, sleeper};
};

// The selection's check of the stored list goes through the column store the
// screens share: a damaged row is reported there and leaves that set failed.
TEST_F(IndexerTest, ADamagedColumnListIsReportedThroughTheColumnStore)
{
    ColumnStore columns{index, clock, sleeper};
    hooks.setColumnStore(&columns);
    // Writes the row directly, past the column store, which is how text that is not a list gets
    // in. The second call replaces the row of the first because both use the id C1.
    auto storeRow = [this](const QString &text) {
        auto db = test::run(index.getColumnsDatabase());
        test::run(db->run([text](Connection &c) {
            c.execute("INSERT OR REPLACE INTO custom_columns (collection_id, column_config) VALUES ('C1', ?)", text);
        }));
    };
    storeRow(QStringLiteral("not json"));
    platform::DebugLogCapture log;
    EXPECT_FALSE(test::run(state.loadCollectionColumns(QStringLiteral("C1"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Error decoding custom columns")));
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Unable to load custom columns. x1")});
    EXPECT_EQ(notifications.notifications().front()->errorCode(), QStringLiteral("103"));
    ASSERT_TRUE(columns.findSet(QStringLiteral("C1")));
    EXPECT_EQ(columns.findSet(QStringLiteral("C1"))->loadState(), ColumnLoadState::failed);

    storeRow(QStringLiteral(R"([{"name":"a","displayName":"A"}])"));
    // The set that failed is read again rather than answered from memory, so a repaired row loads
    // without a new store.
    EXPECT_TRUE(test::run(state.loadCollectionColumns(QStringLiteral("C1"))));
    EXPECT_EQ(columns.findSet(QStringLiteral("C1"))->size(), 1);
    // The column store is a local and dies before the fixture's hooks, which would otherwise keep
    // a pointer to it.
    hooks.setColumnStore(nullptr);
}

// Pins the exact text that is embedded for a highlight. The page label is left unset and comes out
// as null, whereas a field that was set comes out with its own text.
TEST(HighlightText, WritesEveryColumnInOrderWithNullForMissing)
{
    storage::HighlightRow row;
    row.annotationKey = QStringLiteral("ANN1");
    row.parentItemKey = QStringLiteral("PDF1");
    row.annotationType = QStringLiteral("highlight");
    row.annotationText = QStringLiteral("Marked words");
    row.annotationComment = QString(QLatin1StringView(""));
    row.annotationColor = QStringLiteral("#ffd400");
    row.tags = QStringLiteral("[]");
    EXPECT_EQ(CollectionVectorIndexer::highlightText(row),
              QStringLiteral("{annotation_key: ANN1, parent_item_key: PDF1, annotation_type: highlight, "
                             "annotation_text: Marked words, annotation_comment: , annotation_color: #ffd400, "
                             "annotation_page_label: null, tags: []}"));
}

// Selects the collection three times: the first run embeds everything, the second finds nothing
// new, and the third embeds only the note changed in between. AAAA0001 has all four kinds of
// source, BBBB0001 just an abstract, CCCC0001 none, and DDDD0001 an abstract made of tags alone.
TEST_F(IndexerTest, IndexesEachSourceOnceAndFollowsSyncChangesAndDeletions)
{
    const QString abstractA = QStringLiteral("Alpha abstract about glaciers.");
    addItem(QStringLiteral("AAAA0001"), abstractA);
    addNote(QStringLiteral("NOTEA001"), QStringLiteral("AAAA0001"), QStringLiteral("<p>First note</p>"));
    addNote(QStringLiteral("NOTEA002"), QStringLiteral("AAAA0001"), QString(QLatin1StringView("")));
    QString pdfText;
    // The number keeps the sentences different, so no two chunks hold the same text.
    for (int i = 0; i < 100; ++i)
        pdfText += QStringLiteral("Sentence %1 tells how glaciers retreat as the climate warms. ").arg(i);
    addPdf(QStringLiteral("PDFA0001"), QStringLiteral("AAAA0001"), pdfText);
    test::run(
        index.upsertHighlight({QStringLiteral("ANNA0001"), QStringLiteral("PDFA0001"), QStringLiteral("highlight"),
                               QStringLiteral("Marked words"), QString(QLatin1StringView("")),
                               QStringLiteral("#ffd400"), QStringLiteral("3"), QStringLiteral("[]")}));
    // The annotation hangs on the PDF, not on the book, yet its vector is expected under AAAA0001.
    // This covers the walk over two levels of parents.
    addItem(QStringLiteral("ANNA0001"), QString(), QStringLiteral("annotation"), QStringLiteral("PDFA0001"));
    const QString abstractB = QStringLiteral("Beta abstract.");
    addItem(QStringLiteral("BBBB0001"), abstractB);
    addItem(QStringLiteral("CCCC0001"));
    addItem(QStringLiteral("DDDD0001"), QStringLiteral("<b></b><i></i>"));

    const QString highlightA = QStringLiteral("{annotation_key: ANNA0001, parent_item_key: PDFA0001, annotation_type: "
                                              "highlight, annotation_text: Marked words, annotation_comment: , "
                                              "annotation_color: #ffd400, annotation_page_label: 3, tags: []}");
    platform::DebugLogCapture log;
    indexCollection();

    const QStringList pdfRows =
        expectedRows("vectors_pdf_content", QStringLiteral("AAAA0001"), QStringLiteral("pdf_content"), {pdfText});
    ASSERT_GT(pdfRows.size(), 1) << "a 5,000-character text makes several chunks";
    const QStringList firstRows =
        pdfRows +
        expectedRows("vectors_highlights", QStringLiteral("AAAA0001"), QStringLiteral("highlights"), {highlightA}) +
        expectedRows("vectors_notes", QStringLiteral("AAAA0001"), QStringLiteral("notes"),
                     {QStringLiteral("First note")}) +
        expectedRows("vectors_abstract", QStringLiteral("AAAA0001"), QStringLiteral("abstract"), {abstractA}) +
        expectedRows("vectors_abstract", QStringLiteral("BBBB0001"), QStringLiteral("abstract"), {abstractB});
    EXPECT_EQ(allRows(), firstRows);

    // Gives three rows, one highlight and the abstracts of AAAA0001 and BBBB0001. Row 0 is read as
    // the highlight because its SELECT stands first.
    const auto metadata = test::run(store.withRetryLocked([](Connection &c) {
        return c.query("SELECT metadata FROM vectors_highlights UNION ALL SELECT metadata FROM vectors_abstract");
    }));
    ASSERT_EQ(metadata.size(), 3u);
    const auto highlightMetadata =
        nlohmann::ordered_json::parse(metadata[0].text(QStringLiteral("metadata")).toStdString());
    // The ordered JSON type keeps members as they were stored, so this checks their order as well
    // as their names.
    std::vector<std::string> keys;
    for (const auto &[name, value] : highlightMetadata.items())
        keys.push_back(name);
    EXPECT_EQ(keys, (std::vector<std::string>{"content_type", "parent_key", "chunk_hash", "chunk_length", "source",
                                              "chunk_content"}));
    EXPECT_EQ(highlightMetadata.at("source"), "annotation");
    EXPECT_EQ(highlightMetadata.at("parent_key"), "AAAA0001");
    EXPECT_EQ(highlightMetadata.at("chunk_content"), highlightA.toStdString());
    EXPECT_FALSE(
        nlohmann::ordered_json::parse(metadata[1].text(QStringLiteral("metadata")).toStdString()).contains("source"));

    // The key test, then one request per source kind; the tags-only abstract
    // needs work but leaves no chunk to embed.
    const auto requests = embeddingRequests();
    // One for the key test, four for AAAA0001 and one for BBBB0001. Within an item the order is
    // abstract, notes, highlights, PDF, which is not the table order used for the rows above.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0], QStringList{QStringLiteral("test")});
    EXPECT_EQ(requests[1], QStringList{abstractA});
    EXPECT_EQ(requests[2], QStringList{QStringLiteral("First note")});
    EXPECT_EQ(requests[3], QStringList{highlightA});
    // All chunks of the PDF travel in a single request.
    EXPECT_EQ(requests[4].size(), pdfRows.size());
    EXPECT_EQ(requests[5], QStringList{abstractB});
    EXPECT_TRUE(log.contains(QStringLiteral("Finishing vector processing for collection: COLL0001")));
    EXPECT_TRUE(indexer.runState().itemsInVectorWork().isEmpty());
    EXPECT_FALSE(indexer.runState().vectorCollectionKey());

    EXPECT_TRUE(indexed(QStringLiteral("AAAA0001")));
    EXPECT_TRUE(indexed(QStringLiteral("BBBB0001")));
    // An item with nothing to embed counts as indexed, while DDDD0001 does not: it has an abstract
    // but no vector for it.
    EXPECT_TRUE(indexed(QStringLiteral("CCCC0001")));
    EXPECT_FALSE(indexed(QStringLiteral("DDDD0001")));
    EXPECT_TRUE(test::run(indexer.isItemIndexed(state, QStringLiteral("AAAA0001"))));

    // Selecting again embeds nothing twice.
    log.clear();
    indexCollection();
    // Still the six of the first run, so the key test is not repeated either.
    EXPECT_EQ(server.requestCount(), 6);
    EXPECT_EQ(allRows(), firstRows);
    // Only the tags-only abstract is tried again, and it still gives no chunk.
    EXPECT_EQ(log.count(QStringLiteral("Completed processing all content types for item ")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Completed processing all content types for item DDDD0001")));

    // The sync: a changed note drops the item's notes vectors; deleted items
    // take theirs with them; the next run embeds only what is missing.
    zotero::AiEngineHooks &engine = hooks;
    test::run(engine.deleteVectorsByKeyPrefix(QStringLiteral("AAAA0001"), QStringLiteral("notes"), kPersonal));
    test::run(
        index.upsertNote({QStringLiteral("NOTEA001"), QStringLiteral("AAAA0001"), QStringLiteral("<p>Edited</p>")}));
    test::run(engine.deleteItemVectors(QStringLiteral("ANNA0001"), kPersonal));
    test::run(engine.deleteItemVectors(QStringLiteral("BBBB0001"), kPersonal));
    EXPECT_FALSE(test::run(engine.processItemVectors(state, QStringLiteral("AAAA0001"))))
        << "no run in progress: the sync's call only logs";
    indexCollection();

    // Neither the highlight nor BBBB0001 comes back in this run, though the two delete calls are
    // all that was done to them here.
    EXPECT_EQ(allRows(), pdfRows +
                             expectedRows("vectors_notes", QStringLiteral("AAAA0001"), QStringLiteral("notes"),
                                          {QStringLiteral("Edited")}) +
                             expectedRows("vectors_abstract", QStringLiteral("AAAA0001"), QStringLiteral("abstract"),
                                          {abstractA}));
    ASSERT_EQ(server.requestCount(), 7);
    EXPECT_EQ(embeddingRequests()[6], QStringList{QStringLiteral("Edited")});
    EXPECT_TRUE(indexed(QStringLiteral("AAAA0001")));
}

TEST_F(IndexerTest, PdfTextsAreStoredOnlyWhenEveryOneWasEmbedded)
{
    addItem(QStringLiteral("XXXX0001"), QStringLiteral("An abstract."));
    addPdf(QStringLiteral("PDFX0001"), QStringLiteral("XXXX0001"), QStringLiteral("The first attachment's text."));
    addPdf(QStringLiteral("PDFX0002"), QStringLiteral("XXXX0001"), QStringLiteral("The second attachment's text."));
    // Sends the key test now. Otherwise it would take the first queued answer and each of the
    // following would hit the request before the one it is meant for.
    test::run(indexer.ensureSimilarityReady());
    // Abstract and first PDF are answered; the second PDF gets one vector too few.
    server.holdNext()->open();
    // A gate opened at once delays nothing; it only takes its turn in the queue, which puts the
    // fault on the third request.
    server.holdNext()->open();
    server.failNext(EmbeddingFault::ShortAnswer);

    platform::DebugLogCapture log;
    indexCollection();
    // The key test, the abstract and one request for each of the two attachments.
    EXPECT_EQ(server.requestCount(), 4);
    EXPECT_TRUE(log.contains(QStringLiteral("No embeddings found for PDF content")));
    // The first attachment was answered in full and is still not stored: PDF vectors of an item
    // are written together or not at all.
    EXPECT_EQ(allRows(), expectedRows("vectors_abstract", QStringLiteral("XXXX0001"), QStringLiteral("abstract"),
                                      {QStringLiteral("An abstract.")}));
    EXPECT_FALSE(indexed(QStringLiteral("XXXX0001")));

    indexCollection();
    // Four from the first run plus one for each attachment.
    EXPECT_EQ(server.requestCount(), 6) << "both PDF texts are embedded again, the abstract is not";
    EXPECT_EQ(allRows().size(), 3);
    EXPECT_TRUE(indexed(QStringLiteral("XXXX0001")));
}

TEST_F(IndexerTest, CancellingStopsAfterTheItemInWorkWithoutMarkingItIndexed)
{
    for (int i = 1; i <= 45; ++i) {
        const QString key = QStringLiteral("ITEM%1").arg(i, 4, 10, QLatin1Char('0'));
        addItem(key, QStringLiteral("Abstract of ") + key);
    }
    // Gives item 23 a second source. With its abstract alone it would be complete once the held
    // answer arrives, and the cancelled state could not be told from the finished one.
    addNote(QStringLiteral("NOTE0023"), QStringLiteral("ITEM0023"), QStringLiteral("<p>A note</p>"));
    test::run(indexer.ensureSimilarityReady());
    // These gates let the abstracts of items 1 to 22 pass, so the next one catches item 23. That
    // works because items are taken one at a time in key order.
    for (int i = 1; i <= 22; ++i)
        server.holdNext()->open();
    const auto gate = server.holdNext(); // the 23rd item's abstract

    platform::DebugLogCapture log;
    test::run(state.selectCollection(kCollection));
    // The cancel below must land while the request is in flight, so wait until it has reached the
    // server.
    ASSERT_TRUE(gate->waitUntilWaiting(1));
    EXPECT_TRUE(indexer.runState().itemsInVectorWork().contains(QStringLiteral("ITEM0023")));
    zotero::AiEngineHooks &engine = hooks;
    // Cancelling clears the state's flag at once, but the run notices only after its held answer
    // arrives. Waiting for the flag would therefore return too early, so the test waits for the
    // log line instead.
    test::run(engine.cancelVectorProcessing(state));
    EXPECT_FALSE(state.isProcessingVectors());
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("Vector processing interrupted")); }));

    // Item 23 is finished (its abstract), then the slice and the run stop.
    const QStringList lines = log.lines();
    const auto during = lines.indexOf(QStringLiteral("Vector processing cancelled during batch processing"));
    const auto previous = lines.indexOf(QStringLiteral("Vector processing cancelled for previous collection"));
    // A missing line has index -1, so this check together with the next proves that both lines are
    // there and in order.
    EXPECT_GE(during, 0);
    EXPECT_GT(previous, during);
    EXPECT_TRUE(log.contains(QStringLiteral("Vector processing interrupted - switched from COLL0001 to null")));
    EXPECT_EQ(server.requestCount(), 1 + 23);
    // Items 1 to 23 have one abstract row each; the abstract in flight at the cancel was still
    // written.
    EXPECT_EQ(allRows().size(), 23);
    EXPECT_TRUE(indexer.runState().itemsInVectorWork().isEmpty());
    EXPECT_TRUE(indexed(QStringLiteral("ITEM0022")));
    EXPECT_FALSE(indexed(QStringLiteral("ITEM0023"))) << "its note has no vectors yet";
    EXPECT_FALSE(indexed(QStringLiteral("ITEM0024")));

    indexCollection();
    // That is 47 in all; the 23 stored abstracts are not sent again.
    EXPECT_EQ(server.requestCount(), 1 + 23 + 1 + 22) << "the note of item 23 and the 22 items after it";
    // The first and last item and those on both sides of the cut.
    for (int i : {1, 22, 23, 24, 45})
        EXPECT_TRUE(indexed(QStringLiteral("ITEM%1").arg(i, 4, 10, QLatin1Char('0')))) << i;
}

TEST_F(IndexerTest, StoppingWaitsUntilTheRunHasWrittenItsLastVectors)
{
    for (int i = 1; i <= 3; ++i)
        addItem(QStringLiteral("ITEM%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("Abstract %1").arg(i));
    test::run(indexer.ensureSimilarityReady());
    server.holdNext()->open();
    const auto gate = server.holdNext(); // the second item's abstract
    test::run(state.selectCollection(kCollection));
    ASSERT_TRUE(gate->waitUntilWaiting(1));

    bool stopped = false;
    // State and flag are passed as parameters because a coroutine keeps those in its frame.
    // Captures would live in the lambda object, which is gone after this statement while the
    // coroutine is still waiting.
    auto stopping = [](zotero::ZoteroLibraryState &state, bool &done) -> QCoro::Task<> {
        auto waiting = ai::stopVectorRuns(state);
        co_await std::move(waiting);
        done = true;
    }(state, stopped);
    // Gives the stop a chance to finish too early, which the next check would catch.
    test::processEvents();
    EXPECT_FALSE(stopped) << "the item in work is still being embedded";
    EXPECT_EQ(indexer.runningRuns(), 1);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return stopped; }));
    // Nothing of the run is written after the stop returned.
    const auto written = allRows().size();
    // The first item and the one held at the gate; the third was never started.
    EXPECT_EQ(written, 2);
    EXPECT_EQ(indexer.runningRuns(), 0);
    // A write still queued after the stop would show up here as an extra row.
    test::processEvents();
    EXPECT_EQ(allRows().size(), written);
}

// Both runs carry the same collection key, so comparing keys could not tell the older one that it
// was replaced.
TEST_F(IndexerTest, AnOlderRunForTheSameCollectionStopsAtItsNextCheck)
{
    for (const char *key : {"ITEM0001", "ITEM0002", "ITEM0003"})
        addItem(QString::fromLatin1(key), QStringLiteral("Abstract of ") + QString::fromLatin1(key));
    test::run(indexer.ensureSimilarityReady());
    const auto first = server.holdNext();
    // Taken by the newer run. Nothing is stored while the first gate is closed, so that run starts
    // with ITEM0001 again.
    const auto second = server.holdNext();

    platform::DebugLogCapture log;
    test::run(state.selectCollection(kCollection));
    ASSERT_TRUE(first->waitUntilWaiting(1));
    test::run(state.selectCollection(kCollection));
    ASSERT_TRUE(second->waitUntilWaiting(1));
    first->open();
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("Vector processing interrupted")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("Vector processing interrupted - switched from COLL0001 to COLL0001")));
    EXPECT_TRUE(state.isProcessingVectors()) << "the newer run's fields are left alone";
    second->open();
    ASSERT_TRUE(waitUntil([this] { return !state.isProcessingVectors(); }));

    // The key test, one request from the older run and three from the newer.
    EXPECT_EQ(server.requestCount(), 1 + 1 + 3) << "the older run ended after its first item";
    EXPECT_EQ(log.count(QStringLiteral("Finishing vector processing for collection: COLL0001")), 1);
    // ITEM0001 was embedded by both runs but has one row, since the same chunk gives the same key.
    EXPECT_EQ(allRows().size(), 3);
}

TEST_F(IndexerTest, AFailingKeyTestTouchesNoItem)
{
    addItem(QStringLiteral("ITEM0001"), QStringLiteral("An abstract."));
    // Any key other than the server's own is refused, which makes the key test fail.
    setPreference(storage::prefs::kEmbeddingApiKey.key(), QStringLiteral("wrong-key-0000000000000000"));

    platform::DebugLogCapture log;
    indexCollection();
    EXPECT_EQ(server.requestCount(), 2) << "tested by the selection and by the run";
    const QStringList cards = shown();
    // Both failed tests share one card, counted twice; the second card says that the services
    // could not start.
    ASSERT_EQ(cards.size(), 2) << cards.join(u'|').toStdString();
    EXPECT_TRUE(cards[0].startsWith(QStringLiteral("Authentication error: "))) << cards[0].toStdString();
    EXPECT_TRUE(cards[0].endsWith(QStringLiteral(" x2"))) << cards[0].toStdString();
    EXPECT_EQ(cards[1], QStringLiteral("Could not initialize AI services - missing OpenAI API key x1"));
    EXPECT_TRUE(allRows().isEmpty());
    // The run ends before it reaches an item, so not even an item without work is logged as
    // completed.
    EXPECT_FALSE(log.contains(QStringLiteral("Completed processing")));
}

} // namespace
