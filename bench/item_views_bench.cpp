// SPDX-License-Identifier: MIT
// The item views and the index markers of the items page.
//
//   ItemViewOpenToPainted/<tab>  from the tap on a Sources icon (the dialog's
//                                queries included) to the dialog painted with
//                                its tab's content, for an item with 500
//                                highlights on 300 pages, a 50 KB note and
//                                3 PDF files (target: 150 ms). cpu_ms is the
//                                interface thread's processor time.
//   BadgeRefreshPerNotification  one library change with 40 rows on screen
//                                whose items have 1 MB PDF texts: the checks
//                                it starts, run to their answers. ui_cpu_ms
//                                is the interface thread's processor time per
//                                notification (target: 2 ms); the database
//                                work runs on the databases' own threads.
//                                Every row's sources have vectors, so each
//                                check asks the vector store for all of them.
//   LongTextOpenToPainted/<tab>  the same for an item whose abstract, note and
//                                highlight are each one unbroken 1 MB line
//                                (target: under a second; the views lay out
//                                the first part). longest_turn_ms is the
//                                longest the window waited for a turn of its
//                                event loop; shown_chars what the view holds.
#include <QApplication>

#include "bench_main.h"
#include "turn_watch.h"

#include <support/service_doubles.h>

#include <ui/controls/bounded_text_browser.h>
#include <ui/item_views/index_status_cache.h>
#include <ui/item_views/item_content_views.h>
#include <ui/item_views/item_view_dialog.h>

#include <ai/vector_store_ops.h>

#include <storage/index_database.h>
#include <storage/index_writers.h>
#include <storage/notification_manager.h>
#include <storage/vector_store.h>
#include <storage/workspace_paths.h>

#include <platform/async.h>
#include <platform/key_value_store.h>
#include <platform/standard_folders.h>

#include <QTemporaryDir>
#include <QWindow>

#include <memory>

using namespace folvia;

namespace {

// Finishes at once whatever duration is asked for, so waits requested through the sleeper add no
// time to the figures.
class InstantSleeper final : public platform::Sleeper {
public:
    QCoro::Task<> sleepFor(std::chrono::milliseconds) override { co_return; }
};

// Members are built in the order they are declared and destroyed in reverse. The folder must come
// first, since the settings file lies in it, and the database last, since it takes the paths and
// the sleeper; on the way out the database therefore goes before the folder is removed.
struct Workspace {
    Workspace()
        : keyValues(dir.filePath(QStringLiteral("settings.ini"))),
          paths(keyValues, platform::StandardFolders::under(dir.filePath(QStringLiteral("system"))))
    {
    }
    QTemporaryDir dir;
    platform::SettingsKeyValueStore keyValues;
    storage::WorkspacePaths paths;
    InstantSleeper sleeper;
    storage::IndexDatabase db{paths, sleeper};
};

// Ties the stored rows to the dialog: the item, its note and its PDFs are written under this key,
// and the benchmark opens the dialog for the same one.
const QString kItem = QStringLiteral("BIGITEM1");

// Each bench::run waits for its write to finish, so the whole item is in place before a dialog
// asks for it.
void storeBigItem(storage::IndexDatabase &db)
{
    storage::ItemRecord item;
    item.itemKey = kItem;
    item.collections = QStringLiteral("[\"COLL0001\"]");
    item.groupId = QString(QLatin1String(""));
    item.title = QStringLiteral("A long monograph with everything");
    item.author = QStringLiteral("Writer, A.");
    item.year = QStringLiteral("2021");
    item.itemType = QStringLiteral("book");
    item.abstract = QString(1500, QLatin1Char('a'));
    bench::run(db.upsertItem(item));
    QString note = QStringLiteral("<div data-schema-version=\"8\">");
    // Stops at the first length of at least 51,200 characters, so the note overshoots by less than
    // one paragraph; the closing tag is added after that.
    while (note.size() < 50 * 1024)
        note += QStringLiteral("<p>A paragraph of the reading note with <strong>bold</strong> and <em>italic</em> "
                               "words, a <a href=\"https://example.org\">link</a> and more text to read.</p>");
    note += QStringLiteral("</div>");
    bench::run(db.upsertNote({QStringLiteral("NOTEBIG1"), kItem, note}));
    // Each PDF takes two rows under one key: an item row that names the big item as its parent,
    // and a row with the text. The keys run from PDFBIG00 to PDFBIG02, and the highlights below
    // all hang on the first of them, so they reach the item only through that PDF's parent key.
    for (int p = 0; p < 3; ++p) {
        storage::ItemRecord pdf;
        pdf.itemKey = QStringLiteral("PDFBIG0%1").arg(p);
        pdf.groupId = QString(QLatin1String(""));
        pdf.title = QStringLiteral("PDF %1").arg(p);
        pdf.itemType = QStringLiteral("attachment");
        pdf.contentType = QStringLiteral("application/pdf");
        pdf.parentItemKey = kItem;
        bench::run(db.upsertItem(pdf));
        bench::run(db.upsertPdfContent({pdf.itemKey, QStringLiteral("Part %1.pdf").arg(p), QString(200'000, 'x')}));
    }
    // One batch with one set of writers, so the 500 highlights do not each pay for a commit of
    // their own.
    bench::run(db.batch([](platform::sqlite::Connection &c) {
        storage::IndexWriters writers(c);
        // The page label is h % 300 + 1: h = 299 gives page 300 and h = 300 starts again at page
        // 1, so pages 1 to 200 hold two highlights and pages 201 to 300 hold one. Every third
        // highlight has a comment (167 of them) and every fourth has two tags (125), so the view
        // has to lay out entries of differing shape.
        for (int h = 0; h < 500; ++h) {
            writers.upsertHighlight(
                {QStringLiteral("ANN%1").arg(h, 5, 10, QLatin1Char('0')), QStringLiteral("PDFBIG00"),
                 QStringLiteral("highlight"),
                 QStringLiteral("Highlighted passage number %1 about p<0.05 and the method, "
                                "long enough to wrap over a second line of the dialog.")
                     .arg(h),
                 h % 3 == 0 ? QStringLiteral("A comment on it") : QString(), QStringLiteral("#ffd400"),
                 QString::number(h % 300 + 1),
                 h % 4 == 0 ? QStringLiteral("[{\"tag\":\"method\"},{\"tag\":\"result\"}]") : QString()});
        }
    }));
}

const QString kLongItem = QStringLiteral("LONGITEM");

// The abstract, the note and the highlight all take the same run of 1,048,576 letters. It has no
// space in it, so a view finds no word boundary at which to wrap.
void storeLongItem(storage::IndexDatabase &db)
{
    const QString line(1024 * 1024, QLatin1Char('x'));
    storage::ItemRecord item;
    item.itemKey = kLongItem;
    item.collections = QStringLiteral("[\"COLL0001\"]");
    item.groupId = QString(QLatin1String(""));
    item.title = QStringLiteral("One long line");
    item.itemType = QStringLiteral("journalArticle");
    item.abstract = line;
    bench::run(db.upsertItem(item));
    bench::run(
        db.upsertNote({QStringLiteral("LONGNOTE"), kLongItem,
                       QStringLiteral("<div data-schema-version=\"8\"><p>") + line + QStringLiteral("</p></div>")}));
    // This PDF is stored only to link the highlight to the item. It gets no text of its own, which
    // is why the long-text benchmark has no run for the PDF tab.
    storage::ItemRecord pdf;
    pdf.itemKey = QStringLiteral("LONGPDF1");
    pdf.groupId = QString(QLatin1String(""));
    pdf.itemType = QStringLiteral("attachment");
    pdf.contentType = QStringLiteral("application/pdf");
    pdf.parentItemKey = kLongItem;
    bench::run(db.upsertItem(pdf));
    bench::run(db.upsertHighlight({QStringLiteral("LONGANN1"),
                                   pdf.itemKey,
                                   QStringLiteral("highlight"),
                                   line,
                                   {},
                                   QStringLiteral("#ffd400"),
                                   QStringLiteral("1"),
                                   {}}));
}

// From the tap to the dialog painted with its tab's content, item's own store
// made first.
void openToPainted(benchmark::State &state, void (*store)(storage::IndexDatabase &), const QString &itemKey)
{
    // The argument is the number of an AnnotationType value, cast to int where the benchmarks are
    // registered below; it selects the tab the dialog opens with.
    const auto kind = static_cast<zotero::AnnotationType>(state.range(0));
    // Declared before the window so that it is destroyed after it: the database must outlive the
    // widgets that read from it.
    Workspace workspace;
    store(workspace.db);
    QWidget window;
    window.resize(1280, 800);
    window.show();
    // A widget has no window handle until its native window is made, and it is exposed only some
    // events later. Waiting here keeps the showing of the main window out of the first iteration's
    // time.
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ui::ItemViewServices services{workspace.db, [] { return std::optional<QString>(); }, {}};
    double cpu = 0;
    double shown = 0;
    // True only from the tap until the repaint is done. The watch reads it through a reference, so
    // it must be declared before the watch and outlive it.
    bool opening = false;
    bench::TurnWatch turns([&opening] { return opening; });
    for (auto _ : state) {
        // This clock counts the calling thread alone, so work on the databases' threads and time
        // spent blocked waiting for events stay out of cpu_ms.
        const double cpuStart = bench::cpuMs(CLOCK_THREAD_CPUTIME_ID);
        opening = true;
        bench::run(ui::showItemViewDialog(&window, services, itemKey, kind));
        // findChild searches the window's whole tree and returns one match, so only one dialog may
        // exist at this point. One left over from the previous iteration could be returned
        // instead, with its content already shown, and the wait below would end at once.
        ui::ItemViewDialog *dialog = window.findChild<ui::ItemViewDialog *>();
        ui::ItemContentView *view = dialog->tabs()[dialog->currentTab()].view;
        // Blocks between events: processEvents with a time limit drops
        // WaitForMoreEvents, and its spin would count as interface work.
        while (view->phase() != ui::ItemContentView::Phase::shown)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Handles what the change to the shown phase has queued, such as layout requests, before
        // the window is painted.
        QCoreApplication::processEvents();
        // repaint() paints before it returns, whereas update() would only queue a paint event and
        // leave the painting out of the measured time.
        window.repaint();
        // The repaint was called directly and not from the event loop, so the turn is ended by
        // hand, while the flag is still true.
        turns.endTurn();
        opening = false;
        cpu += bench::cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
        state.PauseTiming();
        // Keeps the largest count over the view's browsers and over the iterations; it stays 0 for
        // a view that has no such browser.
        for (const auto *browser : view->findChildren<ui::BoundedTextBrowser *>())
            shown = std::max(shown, double(browser->shownCharacters()));
        dialog->dismiss();
        // deleteLater() works through DeferredDelete events. Sending the pending ones now, for
        // every receiver, carries out such deletions before the next iteration searches for its
        // dialog, and while the timer is paused.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    // Only the processor time is a sum and needs dividing by the iterations; the longest turn and
    // the characters shown are maxima already.
    state.counters["cpu_ms"] = benchmark::Counter(cpu / double(state.iterations()));
    state.counters["longest_turn_ms"] = turns.longestMs();
    state.counters["shown_chars"] = shown;
    state.counters["load"] = bench::loadAverage();
}

void BM_ItemViewOpenToPainted(benchmark::State &state)
{
    openToPainted(state, storeBigItem, kItem);
}
// Wall time is used because the interface thread sleeps while the database answers. With a fixed
// iteration count no trial runs are made, so each tab's run fills its workspace once and then
// opens the dialog ten times.
BENCHMARK(BM_ItemViewOpenToPainted)
    ->Arg(static_cast<int>(zotero::AnnotationType::annotation))
    ->Arg(static_cast<int>(zotero::AnnotationType::note))
    ->Arg(static_cast<int>(zotero::AnnotationType::pdfContent))
    ->Arg(static_cast<int>(zotero::AnnotationType::abstract))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

void BM_LongTextOpenToPainted(benchmark::State &state)
{
    openToPainted(state, storeLongItem, kLongItem);
}
BENCHMARK(BM_LongTextOpenToPainted)
    ->Arg(static_cast<int>(zotero::AnnotationType::note))
    ->Arg(static_cast<int>(zotero::AnnotationType::abstract))
    ->Arg(static_cast<int>(zotero::AnnotationType::annotation))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_BadgeRefreshPerNotification(benchmark::State &state)
{
    Workspace workspace;
    platform::SystemClock clock;
    storage::VectorStore vectors{workspace.paths, workspace.sleeper, clock};
    test::NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    ai::VectorStoreOps ops{vectors, workspace.db, notifications};
    // Filled from inside the batch below through a reference; bench::run returns only when the
    // batch is done, so the rows are complete when they are read afterwards.
    QList<ui::IndexStatusCache::Row> rows;
    bench::run(workspace.db.batch([&rows](platform::sqlite::Connection &c) {
        storage::IndexWriters writers(c);
        const QString text(1024 * 1024, QLatin1Char('t'));
        for (int i = 0; i < 40; ++i) {
            storage::ItemRecord item;
            // The padding makes each key eight characters long, the length of a Zotero key:
            // ROW00007, PDF00007 and NOTE0007 for i = 7.
            item.itemKey = QStringLiteral("ROW%1").arg(i, 5, 10, QLatin1Char('0'));
            item.collections = QStringLiteral("[\"COLL0001\"]");
            item.groupId = QString(QLatin1String(""));
            item.title = QStringLiteral("Row %1").arg(i);
            item.abstract = QStringLiteral("An abstract");
            writers.upsertItem(item);
            storage::ItemRecord pdf;
            pdf.itemKey = QStringLiteral("PDF%1").arg(i, 5, 10, QLatin1Char('0'));
            pdf.groupId = item.groupId;
            pdf.contentType = QStringLiteral("application/pdf");
            pdf.parentItemKey = item.itemKey;
            writers.upsertItem(pdf);
            writers.upsertPdfContent({pdf.itemKey, QStringLiteral("Paper.pdf"), text});
            writers.upsertNote({QStringLiteral("NOTE%1").arg(i, 4, 10, QLatin1Char('0')), item.itemKey,
                                QStringLiteral("<p>note</p>")});
            rows.append({item.itemKey, true});
        }
    }));
    // Every source has its vectors, so each check runs its whole path.
    std::vector<ai::VectorEntry> entries;
    // Three entries per row, one for each source stored above, so 40 rows give 120. The ids look
    // like ROW00007_pdf_content_0, and parent_key links each entry to its row.
    for (const auto &row : rows)
        for (const char *type : {"abstract", "notes", "pdf_content"})
            entries.push_back({row.itemKey + QStringLiteral("_") + QLatin1String(type) + QStringLiteral("_0"),
                               QString::fromLatin1(type), ai::Embedding(8, 0.5),
                               nlohmann::ordered_json{{"parent_key", row.itemKey.toStdString()}}});
    bench::run(ops.saveVectorsBatch(std::move(entries), QString()));
    // Looks at the first row as a sample. SkipWithError does not leave the function: the set-up
    // below still runs, but the measuring loop is then not entered.
    if (!bench::run(ops.isItemIndexed(rows.front().itemKey, QString())))
        state.SkipWithError("the rows' vectors were not stored");
    ui::IndexStatusCache::Hooks hooks;
    ai::VectorStoreOps *vectorOps = &ops;
    // The lambda is a plain function that hands on the task, not a coroutine itself, so the task
    // does not depend on the lambda's captures staying alive.
    hooks.isItemIndexed = [vectorOps](QString key) { return vectorOps->isItemIndexed(std::move(key), QString()); };
    hooks.areItemsIndexed = [vectorOps](QStringList keys) {
        return vectorOps->areItemsIndexed(std::move(keys), QString());
    };
    hooks.visibleRows = [&rows] { return rows; };
    hooks.isBeingIndexed = [](const QString &) { return false; };
    ui::IndexStatusCache cache(std::move(hooks));
    // Blocks between events, as above.
    auto settle = [&cache] {
        // Both conditions are needed: a pass that is still pending has no check running yet, and
        // once it has begun its checks may still be waiting for answers.
        while (cache.hasPendingPass() || cache.checksRunning() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    };
    // Asks for each badge once and waits for the answers, so that the loop measures the refresh of
    // a filled cache and not its first filling.
    for (const auto &row : rows)
        cache.badgeOf(row.itemKey, true);
    settle();
    double cpu = 0;
    int checks = 0;
    for (auto _ : state) {
        // checksStarted() is a running total, so each iteration adds only the difference. It is
        // read again after the badges, so checks started by those reads count too.
        const int before = cache.checksStarted();
        const double cpuStart = bench::cpuMs(CLOCK_THREAD_CPUTIME_ID);
        cache.libraryChanged();
        settle();
        // Reads the badges again, as rows on screen would after a change, so the cost of these
        // reads is part of ui_cpu_ms.
        for (const auto &row : rows)
            cache.badgeOf(row.itemKey, true);
        cpu += bench::cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
        checks += cache.checksStarted() - before;
    }
    // An average per notification: 100 ms over the 50 iterations would be 2 ms, just at the
    // target.
    state.counters["ui_cpu_ms"] = benchmark::Counter(cpu / double(state.iterations()));
    state.counters["checks"] = benchmark::Counter(double(checks) / double(state.iterations()));
    state.counters["load"] = bench::loadAverage();
}
BENCHMARK(BM_BadgeRefreshPerNotification)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

} // namespace

FOLVIA_GUI_BENCHMARK_MAIN();
