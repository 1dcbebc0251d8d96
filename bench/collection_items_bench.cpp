// SPDX-License-Identifier: MIT
// Selecting a collection: getCollectionItems for a 2,000-item collection in an
// index of 100,000 item rows and 80,000 annotations, timed until the rows are
// returned (the PDF status walk it leaves running is not part of it).
//
//   CollectionItems          the listing as the program runs it (cpu_ms: the
//                            processor time of the whole process per listing)
//   JoinedDefinition         the same rows computed with left joins on the
//                            three whole-library sets, for comparison
//   PdfContentStatusWalk     the background walk over the listed rows (about
//                            1,500 of the 2,000 are "loading")

#include "bench_main.h"

#include <storage/index_database.h>
#include <storage/index_schema.h>

#include <platform/async.h>
#include <platform/key_value_store.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

using namespace folvia;
using namespace folvia::storage;
using platform::sqlite::Connection;

namespace {

constexpr int kTopLevel = 40'000;
constexpr int kCollections = 200;
constexpr int kTargetSize = 2'000;
const QString kTarget = QStringLiteral("TARGET01");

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

QString collectionKey(int n)
{
    return QStringLiteral("COL%1").arg(n, 5, 10, QLatin1Char('0'));
}

// 40,000 top-level items (2,000 of them in the target collection, the rest in
// one to three of 200 others), 30,000 PDF attachments with a short text,
// 15,000 child notes and 15,000 other attachments: 100,000 rows in items.
// 80,000 annotations on the PDFs.
void storeLibrary(Connection &c)
{
    const QString empty = QString(QLatin1String(""));
    const QString pdf = QStringLiteral("application/pdf");
    const QString abstract = QString(800, QLatin1Char('a'));
    const QString children = QStringLiteral("[]");
    auto top = [](int n) { return QStringLiteral("T%1").arg(n, 7, 10, QLatin1Char('0')); };
    for (int n = 0; n < kTopLevel; ++n) {
        ItemRecord item;
        item.itemKey = top(n);
        item.lastModifiedVersion = 1;
        // Every 20th item is in the target collection.
        item.collections = n % 20 == 0
                               ? QStringLiteral("[\"%1\",\"%2\"]").arg(collectionKey(n % kCollections), kTarget)
                               : QStringLiteral("[\"%1\",\"%2\"]")
                                     .arg(collectionKey(n % kCollections), collectionKey((n / 7) % kCollections));
        item.groupId = empty;
        item.title = QStringLiteral("Title %1 about something").arg((n * 7919) % kTopLevel);
        item.author = QStringLiteral("Author, A.");
        item.year = QStringLiteral("2020");
        item.itemType = QStringLiteral("journalArticle");
        item.contentType = empty;
        item.abstract = n % 3 == 0 ? empty : abstract;
        item.parentItemKey = empty;
        IndexWriters::upsertItem(c, item);
    }
    for (int n = 0; n < 60'000; ++n) {
        ItemRecord child;
        child.itemKey = QStringLiteral("C%1").arg(n, 7, 10, QLatin1Char('0'));
        child.lastModifiedVersion = 1;
        child.collections = children;
        child.groupId = empty;
        child.parentItemKey = top(n % kTopLevel);
        if (n < 30'000) {
            child.itemType = QStringLiteral("attachment");
            child.contentType = pdf;
            child.title = QStringLiteral("file.pdf");
            IndexWriters::upsertPdfContent(c, {child.itemKey, child.title, QString(500, QLatin1Char('p'))});
        } else if (n < 45'000) {
            child.itemType = QStringLiteral("note");
        } else {
            child.itemType = QStringLiteral("attachment");
            child.contentType = QStringLiteral("text/html");
        }
        IndexWriters::upsertItem(c, child);
    }
    // Plain inserts: the writer's delete by annotation key looks through the
    // whole table (it has no index on that column), which would make building
    // the fixture quadratic.
    auto insert = c.prepare(sql::kInsertHighlight);
    for (int n = 0; n < 80'000; ++n) {
        insert.bindAll(QStringLiteral("A%1").arg(n),
                       QStringLiteral("C%1").arg((n * 13) % 30'000, 7, 10, QLatin1Char('0')),
                       QStringLiteral("highlight"), QString(150, QLatin1Char('h')), empty, QStringLiteral("#ffd400"),
                       QString::number(n % 300), QStringLiteral("[]"));
        insert.run();
        insert.reset();
    }
}

struct Library {
    Library()
    {
        QDir().mkpath(dir.filePath(QStringLiteral("workspace")));
        keyValues.setString(QString::fromLatin1(kDatabaseDirectoryKey), dir.filePath(QStringLiteral("workspace")));
        // Opened here, so the binding's process-wide state outlives this
        // static and its connection is closed before that state goes away.
        bench::run(db.getDatabase());
        bench::run(db.batch([](Connection &c) { storeLibrary(c); }));
        auto plan = bench::run(db.withRetry([](Connection &c) {
            QString text;
            auto statement = c.prepare("EXPLAIN QUERY PLAN " + std::string(sql::kSelectCollectionItems));
            statement.bind(1, QStringLiteral("%x%"));
            statement.bind(2, QString(QLatin1String("")));
            while (statement.step())
                text += QStringLiteral("  %1 %2\n").arg(statement.int64(0)).arg(statement.text(3));
            return text;
        }));
        std::fprintf(stderr, "EXPLAIN QUERY PLAN of the collection query:\n%s", qPrintable(plan));
    }

    static Library &instance()
    {
        static Library library;
        return library;
    }

    QTemporaryDir dir;
    platform::SettingsKeyValueStore keyValues{dir.filePath(QStringLiteral("settings.ini"))};
    WorkspacePaths paths{keyValues, platform::StandardFolders::under(dir.filePath(QStringLiteral("system")))};
    platform::TimerSleeper sleeper;
    IndexDatabase db{paths, sleeper};
};

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void CollectionItems(benchmark::State &state)
{
    Library &library = Library::instance();
    int rows = 0;
    const double before = processCpuMs();
    for (auto _ : state) {
        auto list = bench::run(library.db.getCollectionItems(kTarget, QString(QLatin1String(""))));
        rows = list->size();
        // Dropping the list ends its PDF status walk at the next row.
    }
    state.counters["rows"] = rows;
    // Processor time of the whole process per selection (the query runs on
    // the database's worker thread).
    state.counters["cpu_ms"] = (processCpuMs() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(CollectionItems)->UseRealTime()->Unit(benchmark::kMillisecond);

void JoinedDefinition(benchmark::State &state)
{
    Library &library = Library::instance();
    size_t rows = 0;
    const QString pattern = QStringLiteral("%\"") + kTarget + QStringLiteral("\"%");
    for (auto _ : state) {
        rows = bench::run(library.db.withRetry([pattern](Connection &c) {
                   return c.query(kJoinedCollectionQuery, pattern, QString(QLatin1String("")));
               })).size();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(JoinedDefinition)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void PdfContentStatusWalk(benchmark::State &state)
{
    Library &library = Library::instance();
    for (auto _ : state) {
        state.PauseTiming();
        auto listing = bench::run(library.db.getCollectionItems(kTarget, QString(QLatin1String(""))));
        // Fresh rows for the timed walk; the one getCollectionItems started
        // stops when its list is dropped.
        auto rows = std::make_shared<ItemRowList>(listing->rows());
        listing.reset();
        state.ResumeTiming();
        bench::run(library.db.fillPdfContentStatus(rows));
    }
}
BENCHMARK(PdfContentStatusWalk)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

FOLVIA_BENCHMARK_MAIN();
