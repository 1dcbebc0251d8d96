// SPDX-License-Identifier: MIT
#include <storage/index_database.h>
#include <storage/index_schema.h>
#include <storage/item_row.h>

#include <platform/debug_log.h>
#include <platform/key_value_store.h>

#include <support/test_support.h>

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace folvia;
using namespace folvia::storage;
using namespace std::chrono_literals;
using platform::sqlite::Connection;

namespace {

// Stores one small library of papers, notes, PDFs, highlights and group items, then checks what
// each index query makes of it. Listings come in two stages: the query marks rows that have a PDF
// as "loading", and a background walk then replaces that with the final status and signals each
// change. Helpers capture the rows before the walk and wait for its end, so both stages can be
// compared. Other tests cover texts, highlights, notes and single fields. Null and empty strings
// are kept apart throughout, because they are stored and matched differently.
const QString kEmpty = QString(QLatin1String(""));
const QString kPdf = QStringLiteral("application/pdf");

QString s(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// The defaults choose between NULL and empty text: a null QString gives NULL, while the group
// defaults to an empty string so that an equality test on it can match. The parent may be either
// for a top-level item. A null collections pointer stores no collections at all.
ItemRecord item(const char *key, const char *type, std::optional<const char *> title, const char *collections,
                const QString &parent = QString(), const QString &contentType = QString(),
                const QString &groupId = kEmpty, const QString &abstract = QString())
{
    ItemRecord record;
    record.itemKey = s(key);
    record.lastModifiedVersion = 1;
    record.collections = collections ? s(collections) : QString();
    record.groupId = groupId;
    record.title = title ? s(*title) : QString();
    record.itemType = s(type);
    record.contentType = contentType;
    record.parentItemKey = parent;
    record.abstract = abstract;
    return record;
}

// The page label may be absent, empty or not a number, and sorting has to cope with each. The
// parent is either an item or one of its PDFs.
HighlightRecord highlight(const char *key, const char *parent, std::optional<const char *> pageLabel)
{
    return HighlightRecord{s(key),
                           s(parent),
                           s("highlight"),
                           s("text of ") + s(key),
                           kEmpty,
                           s("#ffd400"),
                           pageLabel ? s(*pageLabel) : QString(),
                           s("[]")};
}

// One library covering the kinds of rows the listing tells apart.
void storeLibrary(Connection &c)
{
    // Collections are stored as JSON text with quoted keys. The quotes matter: a search for the
    // quoted key can't match part of a longer one.
    const char *c1 = "[\"C1\"]";
    // A paper with a child note and a PDF that has text and one annotation.
    IndexWriters::upsertItem(c, item("PAPER", "journalArticle", "Paper", c1, kEmpty, QString(), kEmpty, s("Abs")));
    // The title "ignored" must never show up, as a listing replaces the title of a note with
    // "Note".
    IndexWriters::upsertItem(c, item("NOTE1", "note", "ignored", c1, s("PAPER")));
    IndexWriters::upsertNote(c, {s("NOTE1"), s("PAPER"), s("<p>Tom &amp; Jerry</p>  <p>Second</p>")});
    IndexWriters::upsertItem(c, item("PDF1", "attachment", "paper.pdf", c1, s("PAPER"), kPdf));
    IndexWriters::upsertPdfContent(c, {s("PDF1"), s("paper.pdf"), s("paper text")});
    IndexWriters::upsertItem(c, item("ANN1", "annotation", std::nullopt, c1, s("PDF1")));
    IndexWriters::upsertHighlight(c, highlight("ANN1", "PDF1", "10"));
    // A top-level PDF with text and a highlight on it.
    IndexWriters::upsertItem(c, item("TOPPDF", "attachment", "attachment.pdf", c1, QString(), kPdf));
    IndexWriters::upsertPdfContent(c, {s("TOPPDF"), QString(), s("top text")});
    // ANN2 has a highlight row but no item row, so highlights have to be found without going
    // through the items table.
    IndexWriters::upsertHighlight(c, highlight("ANN2", "TOPPDF", "2"));
    // A book whose only PDF has no stored text.
    IndexWriters::upsertItem(c, item("NOTEXT", "book", "Missing text", c1));
    // No text row follows for this PDF, which is what turns its parent's status into "unavailable"
    // instead of "true".
    IndexWriters::upsertItem(c, item("NOTEXTPDF", "attachment", "scan.pdf", c1, s("NOTEXT"), kPdf));
    // A book with two PDFs of the same file name; only the second has text.
    IndexWriters::upsertItem(c, item("TWOPDF", "book", "Two PDFs", c1, kEmpty));
    IndexWriters::upsertItem(c, item("TWOPDF_A", "attachment", "same.pdf", c1, s("TWOPDF"), kPdf));
    IndexWriters::upsertItem(c, item("TWOPDF_B", "attachment", "same.pdf", c1, s("TWOPDF"), kPdf));
    IndexWriters::upsertPdfContent(c, {s("TWOPDF_B"), s("same.pdf"), s("second text")});
    // Plain book without title, PDF, notes or abstract text; a standalone note.
    IndexWriters::upsertItem(c, item("PLAIN", "book", std::nullopt, c1, QString(), QString(), kEmpty, kEmpty));
    IndexWriters::upsertItem(c, item("STANDALONE", "note", "My note", c1));
    IndexWriters::upsertNote(c, {s("STANDALONE"), kEmpty, s("<p>standalone</p>")});
    // Elsewhere: another collection, a key with LIKE characters, a group library.
    IndexWriters::upsertItem(c, item("OTHER", "book", "Other", "[\"C2\"]"));
    // Keys that hold another key: only whole keys are members.
    IndexWriters::upsertItem(c, item("LONGER", "book", "Longer", "[\"C22\",\"XC2\",\"ABX\"]"));
    // Holds two keys, so a collection must be found at either position in the list.
    IndexWriters::upsertItem(c, item("MULTI", "book", "Multi", "[\"AB\",\"C2\"]"));
    IndexWriters::upsertItem(c, item("LIKEX", "book", "Like X", "[\"ABXD\"]"));
    IndexWriters::upsertItem(c, item("LIKE_", "book", "Like underscore", "[\"AB_D\"]"));
    IndexWriters::upsertItem(c, item("GROUP1", "book", "G one", "[\"G1\"]", QString(), QString(), s("12345")));
    IndexWriters::upsertItem(c, item("GROUP2", "book", "G two", "[\"G2\"]", QString(), QString(), s("12345")));
    // It belongs to the group but has no collections, and the group listing is expected to leave
    // it out.
    IndexWriters::upsertItem(c, item("GROUPNULL", "book", "G null", nullptr, QString(), QString(), s("12345")));
    // Has a parent, so it must not appear next to GROUP1 among the top-level items.
    IndexWriters::upsertItem(c, item("GROUPCHILD", "note", "G child", "[\"G1\"]", s("GROUP1"), QString(), s("12345")));
}

// A listing and whether its background walk has ended.
struct Listing {
    std::shared_ptr<ItemRowList> list;
    // Shared because the signal handler keeps its own reference: it may fire after the function
    // that made the listing has returned, and copies of the listing must see the same flag.
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
};

// The strings are taken by value because a coroutine can be suspended for longer than a caller's
// temporaries live.
QCoro::Task<Listing> listItems(IndexDatabase &db, QString collection, QString group)
{
    Listing listing;
    auto reading = db.getCollectionItems(collection, group);
    auto list = co_await std::move(reading);
    listing.list = std::move(list);
    // The handler can be attached only once the list exists, by which time the walk may already
    // have sent its signal. The check that follows covers that case, so waiting on the flag
    // doesn't hang.
    QObject::connect(listing.list.get(), &ItemRowList::pdfContentStatusFinished,
                     [finished = listing.finished] { *finished = true; });
    // The walk runs on by itself as long as its lookups answer at once; with
    // no "loading" left it has already ended.
    const auto &rows = listing.list->rows();
    // Also true for a list without any PDF rows, such as an empty one, where there is nothing to
    // wait for.
    if (std::none_of(rows.begin(), rows.end(),
                     [](const ItemRow &row) { return row.hasPdfContent == QLatin1String(flag::kLoading); }))
        *listing.finished = true;
    co_return listing;
}

// The rows of collection C1 as the collection query gives them, before any walk.
std::vector<ItemRow> queriedRows(IndexDatabase &db)
{
    return test::run(db.withRetry([](Connection &c) {
        std::vector<ItemRow> rows;
        for (const auto &row : c.query(sql::kSelectCollectionItems, s("%\"C1\"%"), kEmpty))
            rows.push_back(itemRowToMap(row));
        return rows;
    }));
}

// Takes the flag by reference because it changes during the wait; a copy would keep its first
// value. A timeout is reported as a failure but ends only this helper, not the test that called
// it.
void waitFor(const bool &flag)
{
    ASSERT_TRUE(test::waitUntil([&flag] { return flag; }));
}

std::vector<QString> keysOf(const std::vector<ItemRow> &rows)
{
    std::vector<QString> keys;
    for (const auto &row : rows)
        keys.push_back(row.itemKey);
    return keys;
}

class IndexQueriesTest : public ::testing::Test {
protected:
    IndexQueriesTest()
    {
        QDir().mkpath(root.file(QStringLiteral("workspace")));
        keyValues.setString(QString::fromLatin1(kDatabaseDirectoryKey), root.file(QStringLiteral("workspace")));
        // The whole library is written in one batch and waited for, so each test starts with
        // complete data.
        test::run(db.batch([](Connection &c) { storeLibrary(c); }));
    }

    test::TempFolder root;
    platform::SettingsKeyValueStore keyValues{root.file(QStringLiteral("settings.ini"))};
    WorkspacePaths paths{keyValues, platform::StandardFolders::under(root.file(QStringLiteral("system")))};
    test::RecordingSleeper sleeper;
    IndexDatabase db{paths, sleeper};
};

TEST_F(IndexQueriesTest, ACollectionListsItsTopLevelItemsWithTheirFlags)
{
    // Taken separately from the listing below, whose rows may already have been updated by the
    // time they can be looked at.
    const std::vector<ItemRow> queried = queriedRows(db);
    Listing listing = test::run(listItems(db, s("C1"), kEmpty));
    waitFor(*listing.finished);

    struct Expected {
        const char *key;
        std::optional<const char *> title;
        // The PDF status appears twice: as the query lists it and as the walk leaves it. "loading"
        // must end as "true" or "unavailable", while "false" stays as it is because such a row has
        // no PDF.
        const char *hasNotes, *listedPdf, *finalPdf, *hasHighlights, *hasAbstract;
    };
    // Binary title order (capitals first), NULL titles last, notes under "Note".
    const std::vector<Expected> expected = {
        {"NOTEXT", "Missing text", "false", "loading", "unavailable", "false", "false"},
        {"STANDALONE", "Note", "true", "false", "false", "false", "false"},
        {"PAPER", "Paper", "true", "loading", "true", "true", "true"},
        {"TWOPDF", "Two PDFs", "false", "loading", "true", "false", "false"},
        {"TOPPDF", "attachment.pdf", "false", "loading", "true", "true", "false"},
        {"PLAIN", std::nullopt, "false", "false", "false", "false", "false"},
    };
    // Both sizes are asserted first, since the loop uses one index for all three lists.
    ASSERT_EQ(listing.list->size(), static_cast<int>(expected.size()));
    ASSERT_EQ(queried.size(), expected.size());
    for (int i = 0; i < listing.list->size(); ++i) {
        const Expected &e = expected[static_cast<size_t>(i)];
        const ItemRow &row = listing.list->at(i);
        SCOPED_TRACE(e.key);
        EXPECT_EQ(row.itemKey, s(e.key));
        EXPECT_EQ(row.title, e.title ? std::optional<QString>(s(*e.title)) : std::nullopt);
        EXPECT_EQ(row.hasNotes, s(e.hasNotes));
        EXPECT_EQ(queried[static_cast<size_t>(i)].hasPdfContent, s(e.listedPdf));
        EXPECT_EQ(row.hasPdfContent, s(e.finalPdf));
        // PAPER counts as highlighted though its only highlight hangs on PDF1, so a flag also
        // covers the item's PDFs and not just the item itself.
        EXPECT_EQ(row.hasHighlights, s(e.hasHighlights));
        EXPECT_EQ(row.hasAbstract, s(e.hasAbstract));
    }

    const ItemRow &paper = listing.list->at(2);
    EXPECT_EQ(paper.value(u"item_type"), s("journalArticle"));
    // The content type was stored as NULL and must come back as no value, not as an empty string.
    EXPECT_EQ(paper.value(u"content_type"), std::nullopt);
    EXPECT_EQ(ItemRow::keys().join(QLatin1Char(',')),
              s("item_key,title,author,year,item_type,content_type,hasNotes,hasPdfContent,hasHighlights,hasAbstract"));
}

TEST_F(IndexQueriesTest, TheWalkWritesEachStatusInPlaceAndAnnouncesIt)
{
    struct Case {
        const char *name;
        bool growOnFirstChange;
        // Row numbers in the order they are announced. Rows 1 and 5, the standalone note and the
        // plain book, have no PDF, so the walk passes over them without a signal.
        std::vector<int> changed;
        std::vector<const char *> statuses;
    };
    for (const Case &c : std::vector<Case>{
             {"whole walk", false, {0, 2, 3, 4}, {"unavailable", "false", "true", "true", "true", "false"}},
             // A list that changes length stops the walk after the current row.
             {"list grows", true, {0}, {"unavailable", "false", "loading", "loading", "loading", "false", nullptr}},
         }) {
        SCOPED_TRACE(c.name);
        // Each case gets a new list, as the walk changes the rows and the second case needs the
        // "loading" marks back.
        auto list = std::make_shared<ItemRowList>(queriedRows(db));
        std::vector<int> changed;
        bool finished = false;
        // The handler refers to the list by reference and not by a shared pointer: a copy held by
        // the list's own connection would keep the list alive for good.
        QObject::connect(list.get(), &ItemRowList::rowChanged, [&, grow = c.growOnFirstChange](int row) {
            changed.push_back(row);
            // Appending once makes seven rows out of six. Row 0 has its status by then, and rows 2
            // to 4 stay at "loading"; the added row has no status, which is the null at the end of
            // the expected list.
            if (grow && changed.size() == 1)
                list->append(ItemRow{});
        });
        QObject::connect(list.get(), &ItemRowList::pdfContentStatusFinished, [&] { finished = true; });
        test::run(db.fillPdfContentStatus(list));
        // The end is announced even when the walk stops early, so whoever waits for it is always
        // released.
        EXPECT_TRUE(finished);
        EXPECT_EQ(changed, c.changed);
        std::vector<QString> statuses;
        for (const auto &row : list->rows())
            statuses.push_back(row.hasPdfContent);
        std::vector<QString> expected;
        for (const char *status : c.statuses)
            expected.push_back(status ? s(status) : QString());
        EXPECT_EQ(statuses, expected);
    }
}

// The listing's flags as the three left-joined sets define them; the
// production query computes them per row and must give the same rows.
constexpr std::string_view kJoinedCollectionQuery = R"sql(
SELECT DISTINCT i.item_key,
  CASE WHEN i.item_type = 'note' THEN 'Note' ELSE i.title END AS title,
  i.author, i.year, i.item_type, i.content_type,
  CASE WHEN n.has_notes = 1 OR i.item_type = 'note' THEN 'true' ELSE 'false' END AS hasNotes,
  CASE WHEN i.content_type = 'application/pdf' OR pdf.parent_item_key IS NOT NULL THEN 'loading' ELSE 'false' END
    AS hasPdfContent,
  CASE WHEN h.has_highlights = 1 THEN 'true' ELSE 'false' END AS hasHighlights,
  CASE WHEN i.abstract IS NOT NULL AND i.abstract != '' THEN 'true' ELSE 'false' END AS hasAbstract
FROM items i
LEFT JOIN (SELECT parent_item_key, 1 AS has_notes FROM items WHERE item_type = 'note' GROUP BY parent_item_key) n
  ON i.item_key = n.parent_item_key
LEFT JOIN (SELECT DISTINCT parent_item_key FROM items WHERE content_type = 'application/pdf') pdf
  ON i.item_key = pdf.parent_item_key
LEFT JOIN (SELECT parent_item_key, 1 AS has_highlights FROM highlights_table
           UNION
           SELECT p.parent_item_key, 1 FROM items p WHERE p.content_type = 'application/pdf'
             AND EXISTS (SELECT 1 FROM highlights_table x WHERE x.parent_item_key = p.item_key)) h
  ON i.item_key = h.parent_item_key
WHERE i.collections LIKE ? ESCAPE '\' AND i.group_id = ? AND (i.parent_item_key IS NULL OR i.parent_item_key = '')
ORDER BY title ASC NULLS LAST)sql";

TEST_F(IndexQueriesTest, TheListingMatchesTheJoinedDefinition)
{
    // The bare "%" pattern takes in every top-level row of a library, well beyond one collection,
    // and the group id brings in the group's rows as well.
    for (const auto &[pattern, group] : std::vector<std::pair<QString, QString>>{
             {s("%\"C1\"%"), kEmpty}, {s("%"), kEmpty}, {s("%"), s("12345")}, {s("%\"G1\"%"), s("12345")}}) {
        auto compare = db.withRetry([pattern, group](Connection &c) {
            // Both queries run in one operation on one connection, so no write can come between
            // them.
            return std::make_pair(c.query(kJoinedCollectionQuery, pattern, group),
                                  c.query(sql::kSelectCollectionItems, pattern, group));
        });
        const auto [joined, listed] = test::run(std::move(compare));
        ASSERT_EQ(joined.size(), listed.size()) << pattern.toStdString();
        // Whole rows are compared position by position, so a difference in order fails just like a
        // difference in a flag.
        for (size_t i = 0; i < joined.size(); ++i)
            EXPECT_EQ(joined[i].values(), listed[i].values()) << pattern.toStdString();
    }
}

TEST_F(IndexQueriesTest, CollectionKeysSelectExactlyTheirItems)
{
    // Expected keys are in title order, so MULTI ("Multi") comes before OTHER ("Other"). LONGER
    // must not turn up for "C2" or "AB": its keys C22, XC2 and ABX only contain them.
    const std::vector<std::pair<QString, std::vector<QString>>> cases = {
        {s("C2"), {s("MULTI"), s("OTHER")}},
        // Part of a longer key, or a longer key, is no match.
        {s("C"), {}},
        {s("AB"), {s("MULTI")}},
        {s("C22X"), {}},
        // LIKE characters in a key match only themselves.
        {s("AB_D"), {s("LIKE_")}},
        {s("ABXD"), {s("LIKEX")}},
        {s("%"), {}},
        // Digits only: a whole group library, items with any collections.
        {s("12345"), {s("GROUP1"), s("GROUP2")}},
    };
    for (const auto &[key, keys] : cases) {
        // The group argument is empty even for "12345"; the service itself recognises a key made
        // of digits as a group library.
        Listing listing = test::run(listItems(db, key, kEmpty));
        waitFor(*listing.finished);
        EXPECT_EQ(keysOf(listing.list->rows()), keys) << key.toStdString();
    }
}

TEST_F(IndexQueriesTest, PdfStatusAndTexts)
{
    // A PDF's own key works like its parent's: PAPER and PDF1 both give the text of PDF1. TWOPDF
    // is "true" although just one of its two PDFs has text. No texts can mean a PDF without text
    // or no PDF, and only the status tells these apart.
    const std::vector<std::tuple<const char *, const char *, std::vector<std::optional<QString>>>> cases = {
        {"PAPER", "true", {s("paper text")}}, {"PDF1", "true", {s("paper text")}},
        {"TOPPDF", "true", {s("top text")}},  {"TWOPDF", "true", {s("second text")}},
        {"NOTEXT", "unavailable", {}},        {"PLAIN", "false", {}},
    };
    for (const auto &[key, status, texts] : cases) {
        EXPECT_EQ(test::run(db.getPdfContentStatus(s(key))), s(status)) << key;
        EXPECT_EQ(test::run(db.getPdfTexts(s(key))), texts) << key;
    }
    test::run(db.upsertPdfContent({s("NOTEXTPDF"), s("scan.pdf"), QString()}));
    // A stored row without text still yields one entry, holding no value. The result therefore
    // counts stored rows, and its size doesn't prove that there is text to read.
    EXPECT_EQ(test::run(db.getPdfTexts(s("NOTEXT"))), (std::vector<std::optional<QString>>{std::nullopt}));
}

TEST_F(IndexQueriesTest, LoadPdfContentKeysFilesByName)
{
    const PdfFiles two = test::run(db.loadPdfContent(s("TWOPDF")));
    // Only the attachment with a stored row is returned, so the key must be that of TWOPDF_B.
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].itemKey, s("TWOPDF_B"));
    EXPECT_EQ(two[0].filename, s("same.pdf"));
    EXPECT_EQ(two[0].content, s("second text"));

    // Now both attachments have a row under the same file name, one of them without text, and the
    // result must still be a single file.
    test::run(db.upsertPdfContent({s("TWOPDF_A"), s("same.pdf"), QString()}));
    const PdfFiles both = test::run(db.loadPdfContent(s("TWOPDF")));
    ASSERT_EQ(both.size(), 1u);
    // The attachment read last wins; its text decides whether content is present.
    const auto texts = test::run(db.getPdfTexts(s("TWOPDF")));
    ASSERT_EQ(texts.size(), 2u);
    // Compared with the last of the texts read, and not with a fixed string, so the test doesn't
    // depend on which attachment is read last.
    EXPECT_EQ(both[0].content, texts[1]);

    const PdfFiles top = test::run(db.loadPdfContent(s("TOPPDF")));
    ASSERT_EQ(top.size(), 1u);
    // The row was stored without a file name, so a substitute name is filled in.
    EXPECT_EQ(top[0].filename, s("Untitled.pdf"));
    EXPECT_TRUE(test::run(db.loadPdfContent(s("NOTEXT"))).empty());
}

TEST_F(IndexQueriesTest, HighlightsComeSortedByPageNumber)
{
    // The labels test numeric order: as text "10" would sort before "2". "iv", the empty label and
    // the missing one have no number and count as page 0.
    test::run(db.batch([](Connection &c) {
        IndexWriters::upsertHighlight(c, highlight("H10", "PAPER", "10"));
        IndexWriters::upsertHighlight(c, highlight("H2", "PAPER", "2"));
        IndexWriters::upsertHighlight(c, highlight("HIV", "PDF1", "iv"));
        IndexWriters::upsertHighlight(c, highlight("HEMPTY", "PDF1", ""));
        IndexWriters::upsertHighlight(c, highlight("HNULL", "PDF1", std::nullopt));
    }));
    std::vector<QString> keys;
    for (const auto &h : test::run(db.getHighlights(s("PAPER"))))
        keys.push_back(*h.annotationKey);
    // Five highlights added here plus ANN1 from the library, which belongs to PDF1: asking for
    // PAPER also gathers those on its PDFs.
    ASSERT_EQ(keys.size(), 6u);
    // The three on page 0 are sorted by key before comparing, because their order among themselves
    // isn't promised.
    std::vector<QString> pageZero(keys.begin(), keys.begin() + 3);
    std::sort(pageZero.begin(), pageZero.end());
    EXPECT_EQ(pageZero, (std::vector<QString>{s("HEMPTY"), s("HIV"), s("HNULL")}));
    // H10 and ANN1 share page 10. The paper's own highlight is expected first, although ANN1 was
    // stored earlier.
    EXPECT_EQ(std::vector<QString>(keys.begin() + 3, keys.end()), (std::vector<QString>{s("H2"), s("H10"), s("ANN1")}));
}

TEST_F(IndexQueriesTest, NotesAsStoredAndAsPlainText)
{
    const auto stored = test::run(db.getNoteRows(s("PAPER")));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].noteContent, s("<p>Tom &amp; Jerry</p>  <p>Second</p>"));
    const auto plain = test::run(db.getNotes(s("PAPER")));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].noteKey, s("NOTE1"));
    // Dropping the tags leaves "Tom &amp; Jerry", two spaces and "Second"; the entity is then
    // decoded and the spaces are reduced to one.
    EXPECT_EQ(plain[0].noteContent, s("Tom & Jerry Second"));
    // A note's own key finds the note itself.
    EXPECT_EQ(test::run(db.getNotes(s("STANDALONE"))).at(0).noteContent, s("standalone"));
}

TEST(CleanNoteRow, TurnsNoteHtmlIntoPlainText)
{
    // A "<" with no closing ">" after it isn't a tag and stays, as in "x < y and <open". Wide,
    // thin and non-breaking spaces count as white space, so they are trimmed at the ends and
    // collapse to one space inside. A missing note and one made up of tags alone both become empty
    // text.
    const std::vector<std::pair<std::optional<QString>, QString>> cases = {
        {s("<p>Tom &amp; Jerry</p>  <p>Second</p>"), s("Tom & Jerry Second")},
        {s("a&nbsp;&nbsp;b &quot;q&quot; &gt; &amp;lt;"), s("a b \"q\" > <")},
        {s("<b>bold</b> x < y and <open"), s("bold x < y and <open")},
        {QString::fromUtf16(u"\u3000a\u00a0\u2009b\n\t"), s("a b")},
        {std::nullopt, kEmpty},
        {s("<br/>"), kEmpty},
    };
    for (const auto &[html, expected] : cases) {
        const NoteRow clean = cleanNoteRow(NoteRow{s("N"), s("P"), html});
        ASSERT_TRUE(clean.noteContent.has_value());
        // An empty result must not be a null string, as the two would be told apart if the text
        // were stored or compared later.
        EXPECT_FALSE(clean.noteContent->isNull());
        EXPECT_EQ(*clean.noteContent, expected) << html.value_or(s("NULL")).toStdString();
        EXPECT_EQ(clean.noteKey, s("N"));
    }

    // Notes can embed multi-megabyte images in a single tag.
    const QString image =
        s("<img src=\"data:image/png;base64,") + QString(5 * 1024 * 1024, QLatin1Char('A')) + s("\"/>");
    // The 5 MiB tag has to vanish like a short one. What remains is "start", a space and "end".
    EXPECT_EQ(*cleanNoteRow(NoteRow{s("N"), s("P"), s("<p>start</p>") + image + s(" <p>end</p>")}).noteContent,
              s("start end"));
}

TEST_F(IndexQueriesTest, ChecksAndSingleFields)
{
    struct Case {
        const char *key;
        // The pdf flag asks whether a PDF exists, not whether it has text: NOTEXT is true here,
        // while its text source below is false. PLAIN has an empty abstract, which counts as none.
        bool abstract, pdf, highlights, notes;
    };
    for (const Case &c : std::vector<Case>{{"PAPER", true, true, true, true},
                                           {"TOPPDF", false, true, true, false},
                                           {"NOTEXT", false, true, false, false},
                                           {"PLAIN", false, false, false, false},
                                           {"STANDALONE", false, false, false, true},
                                           {"MISSING", false, false, false, false}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(test::run(db.hasAbstract(s(c.key))), c.abstract);
        EXPECT_EQ(test::run(db.hasPdf(s(c.key))), c.pdf);
        EXPECT_EQ(test::run(db.hasHighlights(s(c.key))), c.highlights);
        EXPECT_EQ(test::run(db.hasNotes(s(c.key))), c.notes);
        // The existence form the index badge uses answers as the full reads do.
        const IndexDatabase::ItemSources sources = test::run(db.getItemSources(s(c.key)));
        EXPECT_EQ(sources.abstract, c.abstract);
        EXPECT_EQ(sources.highlights, c.highlights);
        EXPECT_EQ(sources.notes, c.notes);
        // Checked against the full read instead of a column in the table, so the short existence
        // query can't drift away from it.
        EXPECT_EQ(sources.pdfText, !test::run(db.getPdfTexts(s(c.key))).empty());
    }

    // Started after the loop, whose own calls would otherwise add to the count.
    platform::DebugLogCapture log;
    test::run(db.hasHighlights(s("TOPPDF")));
    EXPECT_EQ(log.count(s("###### Direct Highlights: ")), 1);
    EXPECT_TRUE(log.contains(s("\"annotation_key\":\"ANN2\"")));

    EXPECT_EQ(test::run(db.getAbstract(s("PAPER"))), s("Abs"));
    // An empty abstract comes back as empty text, whereas a NULL one and an unknown item both give
    // no value.
    EXPECT_EQ(test::run(db.getAbstract(s("PLAIN"))), kEmpty);
    EXPECT_EQ(test::run(db.getAbstract(s("NOTEXT"))), std::nullopt);
    EXPECT_EQ(test::run(db.getAbstract(s("MISSING"))), std::nullopt);

    EXPECT_EQ(test::run(db.getItemTitle(s("PAPER"))), s("Paper"));
    // A title is required: a NULL title is an error just like an unknown item, unlike the abstract
    // above.
    EXPECT_THROW(test::run(db.getItemTitle(s("PLAIN"))), platform::AppError);
    EXPECT_THROW(test::run(db.getItemTitle(s("MISSING"))), platform::AppError);

    const ItemMetadata metadata = test::run(db.getItemMetadata(s("PAPER")));
    EXPECT_EQ(metadata.title, s("Paper"));
    EXPECT_EQ(metadata.abstract, s("Abs"));
    // A missing author is no error here; the lookup fails only when the item itself isn't found.
    EXPECT_EQ(metadata.author, std::nullopt);
    EXPECT_THROW(test::run(db.getItemMetadata(s("MISSING"))), platform::AppError);
    // Three lookups above threw, yet no wait was recorded, so an unknown item or a missing title
    // isn't retried as a failing database would be.
    EXPECT_TRUE(sleeper.waits.empty());
}

} // namespace
