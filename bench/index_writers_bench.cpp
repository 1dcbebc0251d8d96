// SPDX-License-Identifier: MIT
// Storing one Zotero API page in the index: 100 items, 100 notes, 300
// annotations and 50 PDF texts of 50 KB, written with the index writers.
//
//   StorePage/seeded:0          page after page into a database that starts empty
//   StorePage/seeded:1          into a database that already holds a large
//                               library (10,000 notes and 80,000 annotations)
//   StorePageStaticWriters      as seeded:1 through the static writers, which
//                               prepare every statement per call
//   StorePageWithoutKeyIndexes  as seeded:1 without the indexes on the note and
//                               annotation keys, for comparison
//   CommitOneItem               a batch of one small write (the commit alone)
//   StorePageEachWriter         as seeded:0, one retried call per writer
//                               instead of one batch
//
// cpu_ms is the processor time of the whole process (both threads) per page,
// which a loaded machine inflates less than the wall time.

#include "bench_main.h"

#include <storage/index_database.h>
#include <storage/index_schema.h>

#include <platform/async.h>
#include <platform/key_value_store.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <memory>
#include <vector>

using namespace folvia;
using namespace folvia::storage;
using platform::sqlite::Connection;

namespace {

struct Page {
    std::vector<ItemRecord> items;
    std::vector<NoteRecord> notes;
    std::vector<HighlightRecord> highlights;
    std::vector<PdfContentRecord> pdfs;
};

QString key(const char *prefix, int page, int n)
{
    return QStringLiteral("%1%2_%3").arg(QLatin1String(prefix)).arg(page).arg(n);
}

// Page `page` of a synthetic library; every page has keys of its own.
Page makePage(int page, int pdfTextChars = 50 * 1024)
{
    static const QString pdfText = [] {
        QString text;
        const QString words = QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit sed do ");
        while (text.size() < 50 * 1024)
            text += words;
        return text;
    }();
    static const QString noteHtml =
        QStringLiteral("<div><p>") + QString(1500, QLatin1Char('n')) + QStringLiteral(" &amp; more</p></div>");
    const QString empty = QString(QLatin1String(""));
    Page p;
    for (int n = 0; n < 100; ++n) {
        ItemRecord item;
        item.itemKey = key("I", page, n);
        item.lastModifiedVersion = page;
        item.collections = QStringLiteral("[\"COLL%1\"]").arg(n % 20);
        item.groupId = empty;
        item.title = QStringLiteral("A title for item %1 of page %2").arg(n).arg(page);
        item.author = QStringLiteral("Author, A.; Other, B.");
        item.year = QStringLiteral("2021");
        item.itemType = QStringLiteral("journalArticle");
        item.contentType = empty;
        item.abstract = QString(800, QLatin1Char('a'));
        item.parentItemKey = empty;
        item.lastModified = QStringLiteral("2024-01-02T03:04:05Z");
        p.items.push_back(item);
        p.notes.push_back({key("N", page, n), item.itemKey, noteHtml});
    }
    for (int n = 0; n < 300; ++n) {
        p.highlights.push_back({key("A", page, n), key("P", page, n % 50), QStringLiteral("highlight"),
                                QString(200, QLatin1Char('h')), QStringLiteral("a comment"), QStringLiteral("#ffd400"),
                                QString::number(n % 40), QStringLiteral("[{\"tag\":\"x\"}]")});
    }
    for (int n = 0; n < 50; ++n)
        p.pdfs.push_back({key("P", page, n), QStringLiteral("file.pdf"), pdfText.left(pdfTextChars)});
    return p;
}

void storePage(Connection &c, const Page &page)
{
    IndexWriters writers(c);
    for (const auto &item : page.items)
        writers.upsertItem(item);
    for (const auto &note : page.notes)
        writers.upsertNote(note);
    for (const auto &highlight : page.highlights)
        writers.upsertHighlight(highlight);
    for (const auto &pdf : page.pdfs)
        writers.upsertPdfContent(pdf);
}

// The same with the static writers, which prepare their statements per call.
void storePageUnprepared(Connection &c, const Page &page)
{
    for (const auto &item : page.items)
        IndexWriters::upsertItem(c, item);
    for (const auto &note : page.notes)
        IndexWriters::upsertNote(c, note);
    for (const auto &highlight : page.highlights)
        IndexWriters::upsertHighlight(c, highlight);
    for (const auto &pdf : page.pdfs)
        IndexWriters::upsertPdfContent(c, pdf);
}

// 10,000 items with one note each and 80,000 annotations, stored with plain
// inserts to be quick. PDF texts are left out to keep the file small: what
// the writers' cost depends on is the size of the tables their deletes and
// index updates go through.
void seedLibrary(Connection &c)
{
    auto insertNote = c.prepare(sql::kInsertNote);
    auto insertHighlight = c.prepare(sql::kInsertHighlight);
    for (int page = 0; page < 267; ++page) {
        const Page p = makePage(-1 - page, 0);
        if (page < 100) {
            for (const auto &item : p.items)
                IndexWriters::upsertItem(c, item);
            for (const auto &n : p.notes) {
                insertNote.bindAll(n.noteKey, n.parentItemKey, n.noteContent);
                insertNote.run();
                insertNote.reset();
            }
        }
        for (const auto &h : p.highlights) {
            insertHighlight.bindAll(h.annotationKey, h.parentItemKey, h.annotationType, h.annotationText,
                                    h.annotationComment, h.annotationColor, h.annotationPageLabel, h.tags);
            insertHighlight.run();
            insertHighlight.reset();
        }
    }
}

// One index database in a temporary folder, for one benchmark.
struct Library {
    explicit Library(bool seeded, bool keyIndexes = true)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("workspace")));
        keyValues.setString(QString::fromLatin1(kDatabaseDirectoryKey), dir.filePath(QStringLiteral("workspace")));
        // Opened here, so the binding's process-wide state outlives this
        // static and its connection is closed before that state goes away.
        bench::run(db.getDatabase());
        if (seeded)
            bench::run(db.batch([](Connection &c) { seedLibrary(c); }));
        if (!keyIndexes) {
            // Lasts while this connection is open; the next open adds them again.
            bench::run(db.withRetry([](Connection &c) {
                c.execute("DROP INDEX idx_notes_note_key");
                c.execute("DROP INDEX idx_notes_parent_key");
                c.execute("DROP INDEX idx_highlights_annotation_key");
            }));
        }
    }

    QTemporaryDir dir;
    platform::SettingsKeyValueStore keyValues{dir.filePath(QStringLiteral("settings.ini"))};
    WorkspacePaths paths{keyValues, platform::StandardFolders::under(dir.filePath(QStringLiteral("system")))};
    platform::TimerSleeper sleeper;
    IndexDatabase db{paths, sleeper};
    int nextPage = 0;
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

void reportPages(benchmark::State &state, double cpuMs)
{
    state.counters["cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["writers/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 550, benchmark::Counter::kIsRate);
}

void runBatches(benchmark::State &state, Library &library, void (*store)(Connection &, const Page &) = storePage)
{
    double cpuMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_shared<const Page>(makePage(library.nextPage++));
        const double before = processCpuMs();
        state.ResumeTiming();
        bench::run(library.db.batch([page, store](Connection &c) { store(c, *page); }));
        cpuMs += processCpuMs() - before;
    }
    reportPages(state, cpuMs);
}

void StorePage(benchmark::State &state)
{
    static Library empty(false);
    static std::unique_ptr<Library> seeded;
    if (state.range(0) == 0) {
        runBatches(state, empty);
        return;
    }
    if (!seeded)
        seeded = std::make_unique<Library>(true);
    runBatches(state, *seeded);
}
BENCHMARK(StorePage)->ArgName("seeded")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void StorePageStaticWriters(benchmark::State &state)
{
    static Library library(true);
    runBatches(state, library, storePageUnprepared);
}
BENCHMARK(StorePageStaticWriters)->UseRealTime()->Unit(benchmark::kMillisecond);

void StorePageWithoutKeyIndexes(benchmark::State &state)
{
    static Library library(true, false);
    runBatches(state, library);
}
BENCHMARK(StorePageWithoutKeyIndexes)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// One small write per transaction: what a commit costs on this disk, the
// part of a page's time that does not depend on its contents.
void CommitOneItem(benchmark::State &state)
{
    static Library library(false);
    const Page page = makePage(1'000'000, 0);
    auto item = std::make_shared<const ItemRecord>(page.items.front());
    for (auto _ : state)
        bench::run(library.db.batch([item](Connection &c) { IndexWriters::upsertItem(c, *item); }));
}
BENCHMARK(CommitOneItem)->UseRealTime()->Unit(benchmark::kMillisecond);

QCoro::Task<> storeEachWriter(IndexDatabase &db, std::shared_ptr<const Page> page)
{
    for (const auto &item : page->items) {
        auto writing = db.upsertItem(item);
        co_await std::move(writing);
    }
    for (const auto &note : page->notes) {
        auto writing = db.upsertNote(note);
        co_await std::move(writing);
    }
    for (const auto &highlight : page->highlights) {
        auto writing = db.upsertHighlight(highlight);
        co_await std::move(writing);
    }
    for (const auto &pdf : page->pdfs) {
        auto writing = db.upsertPdfContent(pdf);
        co_await std::move(writing);
    }
}

void StorePageEachWriter(benchmark::State &state)
{
    static Library library(false);
    double cpuMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_shared<const Page>(makePage(library.nextPage++));
        const double before = processCpuMs();
        state.ResumeTiming();
        bench::run(storeEachWriter(library.db, page));
        cpuMs += processCpuMs() - before;
    }
    reportPages(state, cpuMs);
}
BENCHMARK(StorePageEachWriter)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

FOLVIA_BENCHMARK_MAIN();
