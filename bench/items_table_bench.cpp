// SPDX-License-Identifier: MIT
// The items page over a collection of 20,000 rows with 10 custom columns of
// 1 KB Markdown answers, offscreen at 1280 x 800. Targets: the model reset
// after a load at most 50 ms and at most 1.2 times the bare anchor's (a
// stock model and sort proxy over the same rows, BM_BareModelResetAnchor,
// run beside it); the first painted table at most 100 ms after
// the rows arrive; one scroll step repainted in at most 16 ms (compact) and
// 33 ms (expanded), warm cache; a 3-letter search at most 30 ms; a sort at
// most 20 ms; the PDF-status fill of all rows with no event-loop turn over
// 16 ms; one AI answer repainting only its cell in at most 2 ms.
#include <QApplication>

#include "bench_main.h"

#include <support/service_doubles.h>

#include <ui/table/items_proxy_model.h>
#include <ui/table/items_table.h>
#include <ui/table/items_table_model.h>

#include <ai/column_store.h>
#include <ai/table_cells.h>

#include <zotero/ai_engine_hooks.h>
#include <zotero/zotero_api_client.h>
#include <zotero/zotero_library_state.h>

#include <storage/index_database.h>
#include <storage/index_writers.h>
#include <storage/notification_manager.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <platform/deployment_settings.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/connection.h>
#include <platform/standard_folders.h>

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace folvia;

namespace {

constexpr int kRows = 20'000;
constexpr int kColumns = 10;
const QString kCollection = QStringLiteral("BENCHCOL");

QString key(int i)
{
    return QStringLiteral("I%1").arg(i, 7, 10, QLatin1Char('0'));
}

// About 1 KB of inline Markdown, a few dozen variants per column.
QString answer(int column, int variant)
{
    QString text = QStringLiteral("**Column %1, answer %2.** ").arg(column).arg(variant);
    while (text.size() < 1000)
        text += QStringLiteral("The study reports a `significant` effect on _recall_ and a [link](http://x.org) "
                               "to the data; ");
    return text;
}

void fillIndex(storage::IndexDatabase &db)
{
    bench::run(db.batch([](platform::sqlite::Connection &c) {
        for (int i = 0; i < kRows; ++i) {
            storage::ItemRecord item;
            item.itemKey = key(i);
            item.lastModifiedVersion = 1;
            item.collections = QStringLiteral("[\"BENCHCOL\"]");
            item.groupId = QString(QLatin1String(""));
            item.title = QStringLiteral("Paper %1 on topic %2").arg(i).arg(i % 97);
            item.author = QStringLiteral("Author %1").arg(i % 501);
            item.year = QString::number(1990 + i % 35);
            item.itemType = QStringLiteral("journalArticle");
            item.abstract = QStringLiteral("An abstract.");
            item.lastModified = QStringLiteral("2024-01-01T00:00:00Z");
            storage::IndexWriters::upsertItem(c, item);
            storage::ItemRecord pdf = item;
            pdf.itemKey = QStringLiteral("F%1").arg(i, 7, 10, QLatin1Char('0'));
            pdf.collections = QStringLiteral("[]");
            pdf.parentItemKey = item.itemKey;
            pdf.itemType = QStringLiteral("attachment");
            pdf.contentType = QStringLiteral("application/pdf");
            storage::IndexWriters::upsertItem(c, pdf);
            if (i % 2 == 0)
                storage::IndexWriters::upsertPdfContent(c,
                                                        {pdf.itemKey, QStringLiteral("f.pdf"), QStringLiteral("text")});
        }
    }));
}

// One program-like setting: the library state over a filled index, the
// column store with the collection's ten columns, and the page on screen.
struct Rig {
    Rig()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("folvia.debug.debug=false"));
        bench::run(preferences.setBool(storage::prefs::kTextFullySynced.key(), true));
        fillIndex(db);
        library.setCollections({zotero::CollectionEntry{kCollection, QStringLiteral("Bench"), std::nullopt, 0, false}});
        bench::run(library.selectCollection(kCollection));
        waitForPdfStatuses(library.items());
        ai::ColumnSet *set = bench::run(columns.load(kCollection));
        for (int c = 0; c < kColumns; ++c) {
            ai::CustomColumn column;
            column.displayName = QStringLiteral("Answer %1").arg(c);
            column.name = ai::deriveColumnName(column.displayName);
            column.width = 220;
            QList<QString> texts;
            for (int v = 0; v < 40; ++v)
                texts << answer(c, v);
            for (int i = 0; i < kRows; ++i)
                column.values.set(key(i), texts[i % texts.size()]);
            set->addColumn(std::move(column));
        }
        page = std::make_unique<ui::ItemsTable>(ui::ItemsTableServices{library, preferences, notifications, &columns},
                                                &cells, nullptr);
        page->resize(1280, 800);
        page->show();
        while (!page->state().columnsEditable() || page->model().columnCount() != 3 + kColumns)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        settle();
    }

    ~Rig()
    {
        page.reset();
        bench::run(columns.flushAll());
    }

    static void waitForPdfStatuses(const std::shared_ptr<storage::ItemRowList> &rows)
    {
        auto loading = [&rows] {
            for (const auto &row : rows->rows()) {
                if (row.hasPdfContent == QLatin1String(storage::flag::kLoading))
                    return true;
            }
            return false;
        };
        while (loading())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QTableView &view() const { return *page->mainView(); }

    QTemporaryDir dir;
    platform::SettingsKeyValueStore keyValues{dir.filePath(QStringLiteral("settings.ini"))};
    storage::WorkspacePaths paths{keyValues, platform::StandardFolders::under(dir.path())};
    test::PlainProtector protector;
    platform::Sleeper &sleeper = platform::defaultSleeper();
    storage::PreferencesStore preferences{paths, protector, sleeper};
    storage::IndexDatabase db{paths, sleeper};
    test::NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    platform::HttpClient http;
    const platform::DeploymentSettings settings;
    zotero::ZoteroApiClient client{http, settings, sleeper, preferences, notifications};
    zotero::AiEngineHooks hooks;
    zotero::ZoteroLibraryState library{client, db, preferences, notifications, hooks, sleeper};
    ai::ColumnStore columns{db, platform::defaultClock(), sleeper};
    ai::TableCells cells;
    std::unique_ptr<ui::ItemsTable> page;
};

Rig &rig()
{
    return bench::sharedRig<Rig>();
}

std::shared_ptr<storage::ItemRowList> copyOfRows()
{
    return std::make_shared<storage::ItemRowList>(rig().library.items()->rows());
}

// A new row list reaches the model: the reset, the search and sort texts of
// every row and the sort.
void BM_ModelResetAfterLoad(benchmark::State &state)
{
    Rig &r = rig();
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = copyOfRows();
        state.ResumeTiming();
        r.page->model().setRows(rows);
        benchmark::DoNotOptimize(r.page->proxy().index(0, 0));
    }
    r.page->model().setRows(r.library.items());
    Rig::settle();
}
BENCHMARK(BM_ModelResetAfterLoad)->Unit(benchmark::kMillisecond)->Iterations(20);

// The anchor of the reset: a bare table model over the same rows (the
// title, the author and year, and the ten answers), a stock sort proxy over
// it sorted by title, and the same reset, after which the proxy has mapped
// and sorted every row (by the title's text, as the proxy compares display
// texts). With argument 1 a shown stock table view sits on the proxy, as the
// page's views sit on its own.
class BareItemsModel final : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows ? m_rows->size() : 0);
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 3 + kColumns;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const storage::ItemRow &row = m_rows->at(index.row());
        switch (index.column()) {
        case 0:
            return row.title.value_or(QString());
        case 1:
            return row.author.value_or(QString()) + QLatin1Char(' ') + row.year.value_or(QString());
        case 2:
            return QString();
        default:
            return m_answers->at(static_cast<size_t>(index.column() - 3)).value(row.itemKey);
        }
    }
    void setRows(std::shared_ptr<storage::ItemRowList> rows, const std::vector<ai::ColumnValues> *answers)
    {
        beginResetModel();
        m_rows = std::move(rows);
        m_answers = answers;
        endResetModel();
    }

private:
    std::shared_ptr<storage::ItemRowList> m_rows;
    const std::vector<ai::ColumnValues> *m_answers = nullptr;
};

void BM_BareModelResetAnchor(benchmark::State &state)
{
    Rig &r = rig();
    std::vector<ai::ColumnValues> answers;
    for (const ai::ColumnPtr &column : r.page->state().columnSet()->columns())
        answers.push_back(column->values);
    BareItemsModel model;
    QSortFilterProxyModel proxy;
    // Sorted once per reset, as the page's proxy is (a dynamic one sorts
    // the new rows a second time).
    proxy.setDynamicSortFilter(false);
    proxy.setSourceModel(&model);
    proxy.sort(0);
    std::unique_ptr<QTableView> view;
    if (state.range(0) == 1) {
        view = std::make_unique<QTableView>();
        view->setModel(&proxy);
        view->resize(1280, 800);
        view->show();
    }
    model.setRows(copyOfRows(), &answers);
    Rig::settle();
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = copyOfRows();
        state.ResumeTiming();
        model.setRows(rows, &answers);
        benchmark::DoNotOptimize(proxy.index(0, 0));
    }
    state.counters["rows_mapped"] = proxy.rowCount();
}
BENCHMARK(BM_BareModelResetAnchor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

// From the new rows to the table painted on screen.
void BM_FirstPaintAfterRowsArrive(benchmark::State &state)
{
    Rig &r = rig();
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = copyOfRows();
        r.page->mainView()->viewport()->update();
        Rig::settle();
        r.page->state().setViewMode(ui::ViewMode::comfortable);
        state.ResumeTiming();
        r.page->model().setRows(rows);
        QCoreApplication::processEvents();
        r.view().viewport()->repaint();
    }
    r.page->model().setRows(r.library.items());
    Rig::settle();
}
BENCHMARK(BM_FirstPaintAfterRowsArrive)->Unit(benchmark::kMillisecond)->Iterations(20);

// One step of the wheel (three lines) down, repainted, in each mode.
void scrollStep(benchmark::State &state, ui::ViewMode mode)
{
    Rig &r = rig();
    r.page->state().setViewMode(mode);
    QScrollBar *bar = r.view().verticalScrollBar();
    bar->setValue(0);
    Rig::settle();
    const int step = 3 * bar->singleStep();
    // Warm the layout cache over the range the steps cover.
    for (int i = 0; i < 60; ++i) {
        bar->setValue((i % 30) * step);
        r.view().viewport()->repaint();
    }
    int i = 0;
    for (auto _ : state) {
        bar->setValue((i++ % 30) * step);
        r.view().viewport()->repaint();
    }
    state.counters["step_px"] = step;
}
void BM_ScrollStepCompact(benchmark::State &state)
{
    scrollStep(state, ui::ViewMode::compact);
}
void BM_ScrollStepExpanded(benchmark::State &state)
{
    scrollStep(state, ui::ViewMode::expanded);
}
BENCHMARK(BM_ScrollStepCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollStepExpanded)->Unit(benchmark::kMillisecond);

void BM_SearchThreeLetters(benchmark::State &state)
{
    Rig &r = rig();
    const QStringList needles{QStringLiteral("pic"), QStringLiteral("r 4"), QStringLiteral("zzz")};
    int i = 0;
    qint64 shown = 0;
    for (auto _ : state) {
        r.page->proxy().setSearchText(needles[i++ % needles.size()]);
        shown = r.page->proxy().rowCount();
        state.PauseTiming();
        r.page->proxy().setSearchText(QString());
        state.ResumeTiming();
    }
    state.counters["rows_shown_last"] = static_cast<double>(shown);
}
BENCHMARK(BM_SearchThreeLetters)->Unit(benchmark::kMillisecond);

void BM_Sort(benchmark::State &state)
{
    Rig &r = rig();
    const QStringList keys{QStringLiteral("author"), QStringLiteral("title"), QStringLiteral("year")};
    int i = 0;
    for (auto _ : state) {
        r.page->proxy().setSortKey(keys[i % keys.size()], i % 2 == 0);
        ++i;
    }
    r.page->proxy().setSortKey(QStringLiteral("title"), true);
}
BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond);

// The PDF status walk over 20,000 rows with the page shown: the longest
// event-loop turn while it runs.
void BM_PdfStatusFill(benchmark::State &state)
{
    Rig &r = rig();
    double worstTurnMs = 0;
    for (auto _ : state) {
        bench::run(r.library.selectCollection(kCollection));
        auto rows = r.library.items();
        QElapsedTimer turn;
        turn.start();
        double worst = 0;
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            worst = std::max(worst, turn.nsecsElapsed() / 1e6);
            turn.restart();
        });
        probe.start();
        Rig::waitForPdfStatuses(rows);
        Rig::settle();
        probe.stop();
        worstTurnMs = std::max(worstTurnMs, worst);
    }
    state.counters["worst_turn_ms"] = worstTurnMs;
    std::fprintf(stderr, "PDF status fill: worst event-loop turn %.1f ms\n", worstTurnMs);
}
BENCHMARK(BM_PdfStatusFill)->Unit(benchmark::kMillisecond)->Iterations(3);

// An answer for one visible cell: from the answer to that cell painted, and
// the area repainted compared with the cell's.
class PaintWatch : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
    QRegion region;
};

void BM_OneAnswerRepaintsOneCell(benchmark::State &state)
{
    Rig &r = rig();
    r.page->state().setViewMode(ui::ViewMode::comfortable);
    r.view().verticalScrollBar()->setValue(0);
    r.view().horizontalScrollBar()->setValue(0);
    Rig::settle();
    ai::ColumnSet *set = r.page->state().columnSet();
    const ai::ColumnPtr column = set->at(0);
    const QModelIndex first = r.page->proxy().index(2, 3);
    const QString itemKey = first.data(ui::ItemsTableModel::ItemKeyRole).toString();
    const QRect cell = r.view().visualRect(first);
    PaintWatch watch;
    r.view().viewport()->installEventFilter(&watch);
    bool onlyCell = true;
    int i = 0;
    for (auto _ : state) {
        watch.region = QRegion();
        set->setCellValue(column, itemKey, QStringLiteral("New answer %1 with **bold** text").arg(i++));
        while (watch.region.isEmpty())
            QCoreApplication::processEvents();
        onlyCell = onlyCell && watch.region.boundingRect() == cell;
    }
    r.view().viewport()->removeEventFilter(&watch);
    state.counters["only_that_cell"] = onlyCell ? 1 : 0;
    bench::run(set->flush());
}
BENCHMARK(BM_OneAnswerRepaintsOneCell)->Unit(benchmark::kMicrosecond);

} // namespace

FOLVIA_GUI_BENCHMARK_MAIN();
