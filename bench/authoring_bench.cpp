// SPDX-License-Identifier: MIT
// The authoring screens on the items page of a generated collection of 3,000
// items with 10 custom columns of 500-character answers, against a local chat
// server on 127.0.0.1 that answers at once, offscreen at 1280 x 800.
// Targets:
//   - a new column's run: at most 50 ms from Run in the column editor to the
//     first chat request reaching the server, and at most 3 table refreshes
//     (model changes and changes of the cells being filled) before it;
//   - a new column's whole run: bytes written to the columns database at most
//     20 times the final list's size, and no event-loop turn over 16 ms;
//   - the prompt palette of a cell: at most 50 ms from the secondary press to
//     the palette shown with its rows.
#include <QApplication>

#include "bench_main.h"
#include "turn_watch.h"

#include <fakes/fake_chat_servers.h>
#include <support/service_doubles.h>

#include <ui/authoring/column_editor_dialog.h>
#include <ui/authoring/items_page_authoring.h>
#include <ui/authoring/prompt_palette.h>
#include <ui/controls/switch_button.h>
#include <ui/main/authoring_items_page.h>
#include <ui/table/items_table.h>
#include <ui/table/items_table_model.h>

#include <ai/ai_column_run.h>
#include <ai/ai_service.h>
#include <ai/ai_service_run_backend.h>
#include <ai/column_store.h>
#include <ai/prompts_provider.h>
#include <ai/similarity_service.h>
#include <ai/table_cells.h>
#include <ai/vector_store_ops.h>

#include <zotero/ai_engine_hooks.h>
#include <zotero/zotero_api_client.h>
#include <zotero/zotero_library_state.h>

#include <storage/index_database.h>
#include <storage/index_writers.h>
#include <storage/notification_manager.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>
#include <storage/vector_store.h>
#include <storage/workspace_paths.h>

#include <platform/deployment_settings.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/connection.h>
#include <platform/standard_folders.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <memory>

using namespace folvia;

namespace {

constexpr int kItems = 3'000;
constexpr int kColumns = 10;
const QString kCollection = QStringLiteral("BENCHCOL");
const QString kModel = QStringLiteral("bench-local-model");

QString key(int i)
{
    return QStringLiteral("I%1").arg(i, 7, 10, QLatin1Char('0'));
}

QString answer(int column, int item)
{
    QString text = QStringLiteral("Column %1, item %2: ").arg(column).arg(item);
    while (text.size() < 500)
        text += QStringLiteral("the study reports a significant effect on recall; ");
    return text.left(500);
}

void fillIndex(storage::IndexDatabase &db)
{
    bench::run(db.batch([](platform::sqlite::Connection &c) {
        for (int i = 0; i < kItems; ++i) {
            storage::ItemRecord item;
            item.itemKey = key(i);
            item.lastModifiedVersion = 1;
            item.collections = QStringLiteral("[\"BENCHCOL\"]");
            item.groupId = QString(QLatin1String(""));
            item.title = QStringLiteral("Paper %1").arg(i);
            item.author = QStringLiteral("Author %1").arg(i % 101);
            item.year = QString::number(1990 + i % 35);
            item.itemType = QStringLiteral("journalArticle");
            item.abstract = QStringLiteral("A short abstract of paper %1.").arg(i);
            item.lastModified = QStringLiteral("2024-01-01T00:00:00Z");
            storage::IndexWriters::upsertItem(c, item);
        }
    }));
}

// What the page tells its views between two points: every change of the
// model and every change of the cells marked as being filled.
struct RefreshCount {
    explicit RefreshCount(ui::ItemsTable &page)
    {
        auto count = [this] { ++refreshes; };
        ui::ItemsTableModel *model = &page.model();
        connections = {
            QObject::connect(model, &QAbstractItemModel::dataChanged, count),
            QObject::connect(model, &QAbstractItemModel::modelReset, count),
            QObject::connect(model, &QAbstractItemModel::columnsInserted, count),
            QObject::connect(model, &QAbstractItemModel::columnsRemoved, count),
            QObject::connect(model, &QAbstractItemModel::layoutChanged, count),
            QObject::connect(model, &QAbstractItemModel::headerDataChanged, count),
            QObject::connect(&page.state(), &ui::ItemsTableState::processingMarksChanged, count),
        };
    }
    ~RefreshCount()
    {
        for (const auto &connection : connections)
            QObject::disconnect(connection);
    }
    int refreshes = 0;
    std::vector<QMetaObject::Connection> connections;
};

// The program's services over a filled index and columns database, the
// local chat server, and the items page with its authoring screens shown.
struct Rig {
    Rig()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("folvia.debug.debug=false"));
        bench::run(preferences.setBool(storage::prefs::kTextFullySynced.key(), true));
        bench::run(preferences.setString(storage::prefs::kLocalApiKey.key(), server.baseUrl().toString()));
        bench::run(preferences.setString(storage::prefs::kDefaultModel.key(), kModel));
        server.setReply(QStringLiteral("An answer from the local model."));
        service.setItemSources(db, ops);
        fillIndex(db);
        library.setCollections({zotero::CollectionEntry{kCollection, QStringLiteral("Bench"), std::nullopt, 0, false}});
        bench::run(library.selectCollection(kCollection));
        ai::ColumnSet *set = bench::run(columns.load(kCollection));
        for (int c = 0; c < kColumns; ++c) {
            ai::CustomColumn column;
            column.displayName = QStringLiteral("Answer %1").arg(c);
            column.name = ai::deriveColumnName(column.displayName);
            column.aiConfig = ai::disabledAiConfig();
            for (int i = 0; i < kItems; ++i)
                column.values.set(key(i), answer(c, i));
            set->addColumn(std::move(column));
        }
        bench::run(set->save());
        ui::AuthoringServices authoring{service, backend, prompts, columns, cells, runner, library, db, notifications};
        page.reset(ui::createAuthoringItemsTable(ui::ItemsTableServices{library, preferences, notifications, &columns},
                                                 authoring, {}, {}, nullptr, &authoringScreens));
        page->resize(1280, 800);
        page->show();
        waitFor([this] { return page->state().columnsEditable() && page->model().columnCount() == 3 + kColumns; });
        bench::run(service.initialize());
        settle();
    }

    ~Rig()
    {
        page.reset();
        settle();
        bench::run(columns.flushAll());
    }

    template <typename Pred> static void waitFor(Pred done)
    {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    ui::ItemsPageAuthoring &screens() const { return *authoringScreens; }

    // The column editor of a new AI column, filled in and ready to run.
    ui::ColumnEditorDialog *readyEditor(const QString &name)
    {
        screens().showColumnEditor(QString(), true);
        ui::ColumnEditorDialog *dialog = nullptr;
        waitFor([&] {
            for (auto *d : page->findChildren<ui::ColumnEditorDialog *>())
                if (d->isVisible() && d->aiSwitch()->isEnabled())
                    dialog = d;
            return dialog != nullptr;
        });
        dialog->nameField()->setText(name);
        dialog->aiSwitch()->setChecked(true);
        dialog->instructionField()->setPlainText(QStringLiteral("Summarise the paper in one sentence."));
        settle();
        return dialog;
    }

    // Stops a run and takes its column away again.
    void dropColumn(const QString &name)
    {
        runner.cancelAiBatches();
        waitFor([this] { return page->state().processingMarks().isEmpty() && cells.processingRegistry().isEmpty(); });
        settle();
        page->state().deleteColumn(name);
        bench::run(columns.flushAll());
        settle();
    }

    QTemporaryDir dir;
    platform::SettingsKeyValueStore keyValues{dir.filePath(QStringLiteral("settings.ini"))};
    storage::WorkspacePaths paths{keyValues, platform::StandardFolders::under(dir.path())};
    test::PlainProtector protector;
    platform::Sleeper &sleeper = platform::defaultSleeper();
    storage::PreferencesStore preferences{paths, protector, sleeper};
    storage::IndexDatabase db{paths, sleeper};
    storage::VectorStore vectors{paths, sleeper, platform::defaultClock()};
    test::NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    platform::HttpClient http;
    const platform::DeploymentSettings settings;
    zotero::ZoteroApiClient client{http, settings, sleeper, preferences, notifications};
    zotero::AiEngineHooks hooks;
    zotero::ZoteroLibraryState library{client, db, preferences, notifications, hooks, sleeper};
    test::FakeChatServer server{test::ChatProvider::Local};
    ai::SimilarityService similarity{http, settings, preferences, notifications};
    ai::AIService service{http, settings, preferences, keyValues, notifications, similarity};
    ai::VectorStoreOps ops{vectors, db, notifications};
    ai::AIServiceRunBackend backend{service};
    ai::PromptsProvider prompts{preferences, errorLog};
    ai::ColumnStore columns{db, platform::defaultClock(), sleeper};
    ai::TableCells cells;
    ai::AiColumnRunner runner{backend, columns, cells, notifications, sleeper};
    std::unique_ptr<ui::ItemsTable> page;
    ui::ItemsPageAuthoring *authoringScreens = nullptr;
};

Rig &rig()
{
    return bench::sharedRig<Rig>();
}

// Run pressed in the editor of a new column until its first request reaches
// the server, with the refreshes the table got meanwhile.
void BM_NewColumnRunToFirstRequest(benchmark::State &state)
{
    Rig &r = rig();
    int worstRefreshes = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString name = QStringLiteral("Bench run %1").arg(++round);
        ui::ColumnEditorDialog *dialog = r.readyEditor(name);
        const int asked = r.server.requestCount();
        RefreshCount count(*r.page);
        state.ResumeTiming();
        dialog->handleSubmit(true);
        while (r.server.requestCount() == asked)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        state.PauseTiming();
        worstRefreshes = std::max(worstRefreshes, count.refreshes);
        r.dropColumn(ai::deriveColumnName(name));
        state.ResumeTiming();
    }
    state.counters["refreshes_before_first_request"] = worstRefreshes;
    state.counters["load_avg"] = bench::loadAverage();
}
BENCHMARK(BM_NewColumnRunToFirstRequest)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// A new column filled for all 3,000 items: what the columns database was
// given to write against the final list's size, and the longest turn of
// the event loop while the run went on.
void BM_NewColumnFullRun(benchmark::State &state)
{
    Rig &r = rig();
    for (auto _ : state) {
        const QString name = QStringLiteral("Bench full run");
        ui::ColumnEditorDialog *dialog = r.readyEditor(name);
        const quint64 writtenBefore = r.columns.bytesWritten();
        const int askedBefore = r.server.requestCount();
        bench::TurnWatch turns([] { return true; });
        QElapsedTimer timer;
        timer.start();
        dialog->handleSubmit(true);
        Rig::waitFor([&] {
            ai::ColumnSet *set = r.page->state().columnSet();
            const ai::ColumnPtr column = set ? set->find(ai::deriveColumnName(name)) : nullptr;
            return column && column->values.size() == kItems && r.page->state().processingMarks().isEmpty();
        });
        bench::run(r.columns.flushAll());
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        std::vector<ai::CustomColumn> list;
        for (const auto &column : r.page->state().columnSet()->columns())
            list.push_back(*column);
        const double finalBytes = double(ai::encodeColumns(list).size());
        state.counters["requests"] = r.server.requestCount() - askedBefore;
        state.counters["run_s"] = seconds;
        state.counters["final_list_mb"] = finalBytes / 1e6;
        state.counters["written_over_final"] = double(r.columns.bytesWritten() - writtenBefore) / finalBytes;
        state.counters["longest_turn_ms"] = turns.longestMs();
        state.counters["longest_turn_cpu_ms"] = turns.longestCpuMs();
        state.counters["load_avg"] = bench::loadAverage();
        r.dropColumn(ai::deriveColumnName(name));
    }
}
BENCHMARK(BM_NewColumnFullRun)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A secondary press on a cell until its palette is on screen with its rows.
void BM_PaletteOpenToVisible(benchmark::State &state)
{
    Rig &r = rig();
    const QString column = ai::deriveColumnName(QStringLiteral("Answer 3"));
    int item = 0;
    for (auto _ : state) {
        r.screens().openPromptPalette(key(item++ % kItems), column, QPoint(400, 200));
        ui::PromptPalette *palette = r.screens().palette();
        Rig::waitFor([palette] { return palette->isLoaded(); });
        palette->repaint();
        state.PauseTiming();
        palette->state().onClose();
        Rig::settle();
        state.ResumeTiming();
    }
    state.counters["load_avg"] = bench::loadAverage();
}
BENCHMARK(BM_PaletteOpenToVisible)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

FOLVIA_GUI_BENCHMARK_MAIN();
