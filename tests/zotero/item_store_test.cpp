// SPDX-License-Identifier: MIT
#include "library_test_env.h"

#include <zotero/item_store.h>

#include <platform/debug_log.h>
#include <platform/errors.h>

#include <gtest/gtest.h>

#include <functional>

using namespace folvia;
using namespace folvia::zotero;
using folvia::test::FakeGate;
using folvia::test::FakeResponse;
using folvia::test::FakeZoteroServer;
using folvia::test::library::LibraryEnv;
using Json = nlohmann::ordered_json;
using platform::sqlite::SqlRow;

namespace {

const QString kPersonal = QString::fromLatin1(FakeZoteroServer::kPersonal);

// Returns the inner data object of a seeded item, the part that the store takes. An unknown key
// throws from value(), so a mistake in the seeding fails the test at this point.
Json dataOf(LibraryEnv &env, const QString &library, const QString &key)
{
    return env.server.itemObject(library, key).value().at("data");
}

// Turns a row into strings in column order, so that a whole row can be compared at once. Numbers
// become their digits, and SQL NULL becomes "<null>" to keep it apart from an empty text.
QStringList texts(const SqlRow &row)
{
    QStringList all;
    for (const auto &value : row.values())
        all.append(platform::sqlite::isNull(value) ? QStringLiteral("<null>") : platform::sqlite::toText(value));
    return all;
}

// Feeds single items straight to the store, without a listing run, and reads the rows back. Where
// a PDF is involved its text arrives later through the full-text queue, so tests wait for
// whenIdle() before they read pdf_content.
class ItemStoreTest : public ::testing::Test {
protected:
    // By default the item is stored as in a full run of the personal library. The key matters for
    // StoreKind::Refresh, where it names the item that was asked for.
    void store(const Json &data, const QString &groupId = QString(), StoreKind kind = StoreKind::FullRun,
               const QString &key = QString())
    {
        test::run(env.state.storeZoteroItem(data, key, groupId, kind));
    }

    LibraryEnv env;
};

// Follows one item of each kind from the server's JSON to its rows. Each gets a row in items; the
// note, the annotation and the PDF each get one more in a table of their own.
TEST_F(ItemStoreTest, AFullRunStoresTheRowsOfEachKindOfItem)
{
    FakeZoteroServer::ParentSeed spec;
    spec.title = QStringLiteral("Über Café – 東京");
    spec.itemType = QStringLiteral("book");
    spec.date = QStringLiteral("ca. 1998");
    // Correctly decoded text is left as it is, untrimmed.
    spec.abstractNote = QStringLiteral("  Résumé  ");
    // The author column takes the last name of the first creator, trimmed to "Müller"; the second
    // creator is not stored there.
    spec.creators = Json::array({{{"creatorType", "author"}, {"firstName", "Jo"}, {"lastName", "  Müller "}},
                                 {{"creatorType", "author"}, {"lastName", "Second"}}});
    spec.collections = {QStringLiteral("COLL0001"), QStringLiteral("COLL0002")};
    const QString parent = env.server.addParent(kPersonal, spec);
    const QString note = env.server.addNote(kPersonal, parent, QStringLiteral("<p>Zürich &amp; more</p>"));
    const QString pdf = env.server.addPdf(kPersonal, parent, QStringLiteral("Paper ü.pdf"),
                                          QStringLiteral("Full text with ß and 東京"));
    FakeZoteroServer::AnnotationSeed annotationSpec;
    annotationSpec.text = QStringLiteral("highlighted ✓");
    annotationSpec.comment = QStringLiteral("my comment");
    annotationSpec.pageLabel = QStringLiteral("iv");
    annotationSpec.tags = Json::array({{{"tag", "Zürich"}, {"type", 1}}});
    const QString annotation = env.server.addAnnotation(kPersonal, pdf, annotationSpec);

    // The order matters: the query below sorts by rowid, so items[0] to items[3] are the parent,
    // the note, the PDF and the annotation.
    for (const QString &key : {parent, note, pdf, annotation})
        store(dataOf(env, kPersonal, key));
    test::run(env.state.fullTexts().whenIdle());

    const auto items = env.rows("SELECT item_key, last_modified_version, collections, group_id, title, author, year,"
                                " item_type, content_type, abstract, parent_item_key, last_modified FROM items"
                                " ORDER BY rowid");
    ASSERT_EQ(items.size(), 4u);
    const QString version = QString::number(env.server.itemObject(kPersonal, parent)->at("version").get<qint64>());
    // The year 1998 is taken out of "ca. 1998", and the collections are kept as a JSON array in
    // text form.
    EXPECT_EQ(texts(items[0]), (QStringList{parent, version, R"(["COLL0001","COLL0002"])", "",
                                            QStringLiteral("Über Café – 東京"), QStringLiteral("Müller"), "1998",
                                            "book", "", QStringLiteral("  Résumé  "), "", "2024-01-01T00:00:00Z"}));
    EXPECT_EQ(texts(items[1]).mid(0, 1), QStringList{note});
    // Skips column 1, the version, which is checked for the parent only.
    EXPECT_EQ(texts(items[1]).mid(2),
              (QStringList{"[]", "", "", "", "", "note", "", "", parent, "2024-01-01T00:00:00Z"}));
    // Starts at column 4, the title, which for this attachment is its file name.
    EXPECT_EQ(texts(items[2]).mid(4), (QStringList{QStringLiteral("Paper ü.pdf"), "", "", "attachment",
                                                   "application/pdf", "", parent, "2024-01-01T00:00:00Z"}));
    // Columns 7 and 10 are item_type and parent_item_key; the parent is the PDF and not the book.
    EXPECT_EQ(texts(items[3]).value(7), QStringLiteral("annotation"));
    EXPECT_EQ(texts(items[3]).value(10), pdf);

    const auto notes = env.rows("SELECT note_key, parent_item_key, note_content FROM notes_table");
    ASSERT_EQ(notes.size(), 1u);
    // The note keeps its HTML, entities included; &amp; is not turned into a plain ampersand.
    EXPECT_EQ(texts(notes[0]), (QStringList{note, parent, QStringLiteral("<p>Zürich &amp; more</p>")}));

    const auto highlights = env.rows("SELECT annotation_key, parent_item_key, annotation_type, annotation_text,"
                                     " annotation_comment, annotation_color, annotation_page_label, tags"
                                     " FROM highlights_table");
    ASSERT_EQ(highlights.size(), 1u);
    // The tags are stored as compact JSON, with "ü" written as itself and not as an escape.
    EXPECT_EQ(texts(highlights[0]),
              (QStringList{annotation, pdf, "highlight", QStringLiteral("highlighted ✓"), "my comment", "#ffd400", "iv",
                           QStringLiteral(R"([{"tag":"Zürich","type":1}])")}));

    const auto pdfs = env.rows("SELECT item_key, file_title, pdf_content FROM pdf_content");
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(texts(pdfs[0]),
              (QStringList{pdf, QStringLiteral("Paper ü.pdf"), QStringLiteral("Full text with ß and 東京")}));
    EXPECT_EQ(env.requestsTo(QStringLiteral("/fulltext")), 1);
}

// In UTF-8 "é" is C3 A9. Read as Latin-1 these are two characters, which become C3 83 C2 A9 when
// encoded again, as in the title below. The repair undoes this step, which is possible only if
// each character fits into one Latin-1 byte.
TEST_F(ItemStoreTest, TextsReadAsLatin1AreRepairedAndGroupRowsCarryTheGroup)
{
    // "Café" and "Zürich" as UTF-8 bytes read as Latin-1.
    const Json data{{"key", "ABCD1234"},
                    {"version", 12},
                    {"itemType", "annotation"},
                    {"parentItem", "PDF00001"},
                    {"title", "Caf\xC3\x83\xC2\xA9"},
                    {"annotationText", " Z\xC3\x83\xC2\xBC"
                                       "rich "},
                    {"annotationComment", "\xC5\x81\xC3\xB3"
                                          "d\xC5\xBA "}};
    store(data, QStringLiteral("777"));
    const auto items = env.rows("SELECT title, group_id, last_modified_version FROM items");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(texts(items[0]), (QStringList{QStringLiteral("Café"), "777", "12"}));
    const auto highlights = env.rows("SELECT annotation_text, annotation_comment, tags, annotation_color"
                                     " FROM highlights_table");
    ASSERT_EQ(highlights.size(), 1u);
    // A text with characters beyond Latin-1 is kept as it is, untrimmed.
    EXPECT_EQ(texts(highlights[0]), (QStringList{QStringLiteral("Zürich"), QStringLiteral("Łódź "), "[]", ""}));
}

// Checks the mapping alone, without the database. A full run takes the key from the data and
// applies each content test by itself, so one item can yield several extra rows. A refresh takes
// the key that was asked for and stops at the first test that applies.
TEST_F(ItemStoreTest, AbsentFieldsTakeTheirDefaultsAndTheKindChoosesTheRows)
{
    struct Case {
        const char *name;
        Json data;
        StoreKind kind;
        std::function<void(const ItemRows &)> check;
    };
    const std::vector<Case> cases = {
        {"bare item", Json::object(), StoreKind::FullRun,
         [](const ItemRows &rows) {
             EXPECT_EQ(rows.item.itemKey, QString(QLatin1String("")));
             // Qt treats a null and an empty QString as equal, so the comparison above would pass
             // for either; this check asks for the empty one.
             EXPECT_FALSE(rows.item.itemKey.isNull());
             EXPECT_EQ(rows.item.lastModifiedVersion, 0);
             EXPECT_EQ(rows.item.collections, QStringLiteral("[]"));
             EXPECT_EQ(rows.item.title, QString(QLatin1String("")));
             EXPECT_FALSE(rows.item.parentItemKey.isNull());
             EXPECT_FALSE(rows.note || rows.highlight || rows.fullText);
         }},
        {"nulls count as absent", Json{{"key", "K1"}, {"version", nullptr}, {"title", nullptr}, {"itemType", nullptr}},
         StoreKind::FullRun,
         [](const ItemRows &rows) {
             EXPECT_EQ(rows.item.lastModifiedVersion, 0);
             EXPECT_EQ(rows.item.title, QString(QLatin1String("")));
         }},
        {"empty note", Json{{"key", "N1"}, {"itemType", "note"}, {"note", ""}}, StoreKind::FullRun,
         [](const ItemRows &rows) { EXPECT_FALSE(rows.note); }},
        {"a refresh stores the requested key", Json{{"key", "OTHER"}, {"itemType", "book"}}, StoreKind::Refresh,
         [](const ItemRows &rows) { EXPECT_EQ(rows.item.itemKey, QStringLiteral("ASKED")); }},
        {"a full run makes every test",
         Json{{"key", "A1"}, {"itemType", "annotation"}, {"contentType", "application/pdf"}, {"filename", " a.pdf "}},
         StoreKind::FullRun,
         [](const ItemRows &rows) {
             EXPECT_TRUE(rows.highlight);
             // Ends the lambda before the dereference below if there is no full text.
             ASSERT_TRUE(rows.fullText);
             // The file name " a.pdf " is trimmed before it becomes the title.
             EXPECT_EQ(rows.fullText->title, QStringLiteral("a.pdf"));
         }},
        {"a refresh takes the first that applies",
         Json{{"key", "A1"}, {"itemType", "annotation"}, {"contentType", "application/pdf"}}, StoreKind::Refresh,
         [](const ItemRows &rows) { EXPECT_TRUE(rows.highlight && !rows.fullText); }},
        {"a refreshed PDF without a file name", Json{{"key", "P1"}, {"contentType", "application/pdf"}},
         StoreKind::Refresh,
         [](const ItemRows &rows) {
             ASSERT_TRUE(rows.fullText);
             EXPECT_EQ(rows.fullText->title, QStringLiteral("PDF file"));
             // The full text goes by the key in the data, P1, even though a refresh files the item
             // row under the requested key.
             EXPECT_EQ(rows.fullText->itemKey, QStringLiteral("P1"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // "ASKED" is passed in every case, so a full run that took its key from the argument would
        // fail the first case.
        c.check(mapZoteroItem(c.data, QStringLiteral("ASKED"), QString(), c.kind));
    }
}

// Wrong types are not converted: the version "5" and the version 1.5 are both refused. In the two
// annotation cases the bad field belongs to the highlight row, yet the items table must stay empty
// too, so an item is stored whole or not at all.
TEST_F(ItemStoreTest, AFieldOfTheWrongTypeFailsTheItemAndWritesNothing)
{
    const std::vector<Json> cases = {
        Json{{"key", "K1"}, {"version", "5"}},
        Json{{"key", 5}},
        Json{{"key", "K1"}, {"itemType", Json::array()}},
        Json{{"key", "K1"}, {"contentType", true}},
        Json{{"key", "K1"}, {"parentItem", Json::object()}},
        Json{{"key", "K1"}, {"dateModified", 20240101}},
        Json{{"key", "K1"}, {"itemType", "annotation"}, {"annotationColor", 16776960}},
        Json{{"key", "K1"}, {"itemType", "annotation"}, {"annotationPageLabel", 3}},
        Json{{"key", "K1"}, {"version", 1.5}},
    };
    for (const Json &data : cases) {
        SCOPED_TRACE(data.dump());
        EXPECT_THROW(store(data), platform::AppError);
    }
    EXPECT_TRUE(env.rows("SELECT * FROM items").empty());
    EXPECT_TRUE(env.rows("SELECT * FROM highlights_table").empty());
}

// A year is the first run of exactly four digits with no word character on either side. "20201"
// has five digits, and in "May_2019" the underscore counts as a word character, so both give
// nothing. "é2019é" gives 2019 because only ASCII letters count. In "12345 and 1066." the first
// number is passed over. A numeric date is read through its digits.
TEST(ItemStoreFields, YearAndAuthorFollowTheirRules)
{
    const std::vector<std::pair<Json, QString>> years = {
        {Json{{"date", "2019-05-01"}}, "2019"},
        {Json{{"date", "ca. 1998"}}, "1998"},
        {Json{{"date", "20201"}}, ""},
        {Json{{"date", ""}}, ""},
        {Json::object(), ""},
        {Json{{"date", "May_2019"}}, ""},
        {Json{{"date", "é2019é"}}, "2019"},
        {Json{{"date", 2021}}, "2021"},
        {Json{{"date", "12345 and 1066."}}, "1066"},
    };
    for (const auto &[data, year] : years) {
        SCOPED_TRACE(data.dump());
        EXPECT_EQ(extractYear(data), year);
    }
    // Only the first creator's lastName is used: a creator with just a name gives an empty author,
    // and so does a value that is not an array. A number is accepted as text, so 42 becomes "42",
    // and null counts as absent.
    const std::vector<std::pair<Json, QString>> authors = {
        {Json::array({{{"name", "WHO"}}}), ""},
        {Json::array(), ""},
        {Json("Doe"), ""},
        {Json::array({{{"lastName", "  Doe "}}, {{"lastName", "Roe"}}}), "Doe"},
        {Json::array({{{"lastName", 42}}}), "42"},
        {Json::array({{{"lastName", nullptr}}}), ""},
    };
    for (const auto &[creators, author] : authors) {
        SCOPED_TRACE(creators.dump());
        EXPECT_EQ(firstCreatorLastName(&creators), author);
    }
    // A null pointer stands for an item without creators.
    EXPECT_EQ(firstCreatorLastName(nullptr), QString(QLatin1String("")));
}

// The type name is part of the text, so a bare "note" would not match.
TEST(ItemStoreFields, ContentKindsHaveTheirTextForm)
{
    EXPECT_EQ(annotationTypeText(AnnotationType::note), QStringLiteral("AnnotationType.note"));
    EXPECT_EQ(annotationTypeText(AnnotationType::annotation), QStringLiteral("AnnotationType.annotation"));
    EXPECT_EQ(annotationTypeText(AnnotationType::pdfContent), QStringLiteral("AnnotationType.pdfContent"));
    EXPECT_EQ(annotationTypeText(AnnotationType::abstract), QStringLiteral("AnnotationType.abstract"));
}

// A slow or held text must not delay the item's own row. The server's real text is "text" and the
// held answer says "held text", so the final check also shows which answer was stored.
TEST_F(ItemStoreTest, TheStoreDoesNotWaitForTheFullText)
{
    const QString parent = env.server.addParent(kPersonal, QStringLiteral("P"));
    const QString pdf = env.server.addPdf(kPersonal, parent, QStringLiteral("a.pdf"), QStringLiteral("text"));
    auto gate = std::make_shared<FakeGate>();
    env.server.injectFault(FakeZoteroServer::pathStartsWith(QStringLiteral("/users/")),
                           FakeResponse::json(200, Json{{"content", "held text"}}).heldBy(gate));
    store(dataOf(env, kPersonal, pdf));
    EXPECT_EQ(env.rows("SELECT * FROM items").size(), 1u);
    ASSERT_TRUE(gate->waitUntilWaiting(1));
    // The request is waiting at the gate by now, so an empty table means that the row is written
    // only once the answer has come.
    EXPECT_TRUE(env.rows("SELECT * FROM pdf_content").empty());
    gate->open();
    test::run(env.state.fullTexts().whenIdle());
    const auto pdfs = env.rows("SELECT pdf_content FROM pdf_content");
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(pdfs[0].text(QStringLiteral("pdf_content")), QStringLiteral("held text"));
}

// Covers two ways to fail: a PDF without text, which the server answers with 404, and an answer
// whose content is a number. Both end in nullopt and a log line, not in an exception for the
// caller.
TEST_F(ItemStoreTest, AFullTextThatCannotBeHadWritesNoRowAndKeepsTheEarlierOne)
{
    const QString parent = env.server.addParent(kPersonal, QStringLiteral("P"));
    const QString missing = env.server.addPdf(kPersonal, parent, QStringLiteral("none.pdf"));
    const QString odd = env.server.addPdf(kPersonal, parent, QStringLiteral("odd.pdf"));
    // Stands for a text fetched earlier; the failed fetch must not delete or blank it.
    test::run(env.db.upsertPdfContent({missing, QStringLiteral("none.pdf"), QStringLiteral("earlier text")}));
    env.server.injectFault(
        FakeZoteroServer::pathIs(QStringLiteral("/users/4754/items/") + odd + QStringLiteral("/fulltext")),
        FakeResponse::json(200, Json{{"content", 12}}));

    platform::DebugLogCapture log;
    EXPECT_EQ(test::run(env.state.fetchFullText(missing, QStringLiteral("none.pdf"))), std::nullopt);
    EXPECT_EQ(test::run(env.state.fetchFullText(odd, QStringLiteral("odd.pdf"))), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("Error fetching fulltext: 404")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error in _fetchSingleFullText for odd.pdf: ")));

    const auto pdfs = env.rows("SELECT item_key, pdf_content FROM pdf_content");
    // One row in all: the seeded one survived, and the odd PDF did not get an empty row.
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(texts(pdfs[0]), (QStringList{missing, "earlier text"}));
}

// Ten texts against a limit of four leave six queued. The limit has to hold while the queue drains
// as well, so each finished fetch may let in only one more.
TEST_F(ItemStoreTest, FullTextsWaitInLineWithAtMostFourInFlight)
{
    const QString parent = env.server.addParent(kPersonal, QStringLiteral("P"));
    auto gate = std::make_shared<FakeGate>();
    QStringList pdfs;
    for (int i = 0; i < 10; ++i)
        pdfs.append(
            env.server.addPdf(kPersonal, parent, QStringLiteral("f%1.pdf").arg(i), QStringLiteral("t%1").arg(i)));
    // The fault applies to four requests, as many as may be in flight. The six that follow get the
    // server's own answers and are not held.
    env.server.injectFault(FakeZoteroServer::pathStartsWith(QStringLiteral("/users/")),
                           FakeResponse::json(200, Json{{"content", "held"}}).heldBy(gate), 4);
    for (const QString &key : pdfs)
        env.state.fullTexts().enqueue(key, key, QString());
    ASSERT_TRUE(gate->waitUntilWaiting(4));
    // Gives a fifth request the time to show up, if the limit let one through.
    test::settle();
    EXPECT_EQ(env.server.http().inFlight(), 4);
    EXPECT_EQ(env.state.fullTexts().inFlight(), 4);
    EXPECT_EQ(env.state.fullTexts().queued(), 6);
    gate->open();
    test::run(env.state.fullTexts().whenIdle());
    // The peak over the whole test, measured at the server; the next check compares the queue's
    // own count with it.
    EXPECT_EQ(env.server.http().maxConcurrent(), 4);
    EXPECT_EQ(env.state.fullTexts().maxInFlight(), 4);
    EXPECT_EQ(env.rows("SELECT * FROM pdf_content").size(), 10u);
}

} // namespace
