// SPDX-License-Identifier: MIT
// The prompt library with 200 prompts and ten enabled models.
// - Opening: from making the library until it is interactive (the stored
//   prompts read, the first screen of rows laid out and painted), on fresh
//   services each time. Target: at most 100 ms, and no preference written by
//   opening it (every row's model drop-down loads the enabled models when
//   first shown). all_rows_ms: until every row is made and painted.
// - Dragging a row: one pointer move of a drag, with the drop line moved and
//   the window painted. Target: at most 16 ms per step; one store per drop.
#include <QApplication>

#include "bench_main.h"

#include <support/service_doubles.h>

#include <ui/authoring/prompt_library_panel.h>
#include <ui/authoring/prompt_row.h>
#include <ui/authoring/prompt_row_list.h>
#include <ui/controls/model_selector.h>

#include <ai/ai_service.h>
#include <ai/custom_prompt.h>
#include <ai/prompts_provider.h>
#include <ai/similarity_service.h>
#include <platform/async.h>
#include <platform/deployment_settings.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/standard_folders.h>
#include <storage/notification_manager.h>
#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace {

using namespace folvia;
using bench::changeCounter;
using bench::processUntil;
using bench::run;

constexpr int kPrompts = 200;

const QStringList &enabledModels()
{
    static const QStringList models{QStringLiteral("gpt-4o"),
                                    QStringLiteral("gpt-4o-mini"),
                                    QStringLiteral("o1-mini"),
                                    QStringLiteral("claude-3-7-sonnet-latest"),
                                    QStringLiteral("claude-3-5-haiku-latest"),
                                    QStringLiteral("gemini-2.0-flash"),
                                    QStringLiteral("gemini-1.5-pro"),
                                    QStringLiteral("llama-3.3-70b-versatile"),
                                    QStringLiteral("mixtral-8x7b-32768"),
                                    QStringLiteral("llama3.2:3b")};
    return models;
}

// The services of one run of the program over a workspace folder.
struct Services {
    explicit Services(const QString &root) : root(root) { run(preferences.init()); }
    ~Services() { run(preferences.getString(QStringLiteral("custom_prompts"))); }

    ui::PromptLibraryServices library() { return {prompts, ai, notifications, sleeper}; }

    QString root;
    platform::StandardFolders folders = platform::StandardFolders::under(root);
    platform::SettingsKeyValueStore keyValues{root + QStringLiteral("/settings.ini")};
    storage::WorkspacePaths paths{keyValues, folders};
    test::PlainProtector protector;
    platform::TimerSleeper sleeper;
    storage::PreferencesStore preferences{paths, protector, sleeper};
    test::NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    platform::HttpClient http;
    platform::DeploymentSettings settings;
    ai::SimilarityService similarity{http, settings, preferences, notifications};
    ai::AIService ai{http, settings, preferences, keyValues, notifications, similarity};
    ai::PromptsProvider prompts{preferences, errorLog};
};

// A workspace holding the prompts and the enabled models.
void fillWorkspace(const QString &root)
{
    Services services(root);
    QList<ai::CustomPrompt> prompts;
    for (int i = 0; i < kPrompts; ++i) {
        const QString &model = enabledModels().at(i % enabledModels().size());
        prompts.push_back(ai::CustomPrompt(
            QStringLiteral("Prompt %1: summarise the key findings, the methods and the open questions").arg(i),
            QStringLiteral("Description %1").arg(i), model, i % 2 == 0, i % 3 == 0, true, i % 5 == 0));
    }
    run(services.prompts.savePrompts(prompts));
    run(services.preferences.setStringList(QStringLiteral("selected_models"), enabledModels()));
}

bool allSelectorsLoaded(ui::PromptLibraryPanel &panel)
{
    for (qsizetype i = 0; i < panel.rows()->rowCount(); ++i) {
        ui::ModelSelector *selector = panel.rows()->row(i)->modelSelector();
        if (selector->isLoading() || selector->options().isEmpty())
            return false;
    }
    return true;
}

void BM_OpenLibrary200(benchmark::State &state)
{
    QTemporaryDir dir;
    fillWorkspace(dir.path());
    double writes = 0;
    double allRowsMs = 0;
    for (auto _ : state) {
        auto services = std::make_unique<Services>(dir.path());
        const QString file = *services->preferences.databasePath();
        const quint32 before = changeCounter(file);

        QElapsedTimer timer;
        timer.start();
        QWidget window;
        window.resize(1000, 700);
        auto *panel = new ui::PromptLibraryPanel(services->library(), {}, &window);
        panel->setGeometry(0, 0, 1000, 700);
        window.show();
        // Interactive: the prompts read, the first screen of rows made, laid
        // out and painted; the later rows follow a batch per turn.
        processUntil([&] { return !panel->state().isLoading() && panel->currentPage() == panel->listPage(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.repaint();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        processUntil([&] { return panel->rows()->hasAllRows(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.repaint();
        allRowsMs += static_cast<double>(timer.nsecsElapsed()) / 1e6;

        if (panel->rows()->rowCount() != kPrompts)
            state.SkipWithError("the rows were not shown");
        // Every drop-down's first load has ended before the writes are counted.
        processUntil([&] { return allSelectorsLoaded(*panel); });
        run(services->preferences.getString(QStringLiteral("custom_prompts")));
        writes += changeCounter(file) - before;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["preference_writes_per_open"] = writes / n;
    // Until all 200 rows are made, laid out and painted.
    state.counters["all_rows_ms"] = allRowsMs / n;
}
BENCHMARK(BM_OpenLibrary200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void sendMouse(QWidget *target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton, buttons, {});
    QApplication::sendEvent(target, &event);
}

void BM_DragStep200(benchmark::State &state)
{
    QTemporaryDir dir;
    fillWorkspace(dir.path());
    Services services(dir.path());
    QWidget window;
    window.resize(1000, 700);
    auto *panel = new ui::PromptLibraryPanel(services.library(), {}, &window);
    panel->setGeometry(0, 0, 1000, 700);
    window.show();
    processUntil([&] { return !panel->state().isLoading(); });
    panel->refreshNow();
    processUntil([&] { return allSelectorsLoaded(*panel); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    ui::PromptRowList *rows = panel->rows();
    QWidget *handle = rows->row(0)->handle();
    const QPoint start = handle->rect().center();
    sendMouse(handle, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(handle, QEvent::MouseMove, start + QPoint(0, 30), Qt::LeftButton);
    const int stores = panel->state().storeCount();
    int step = 0;
    for (auto _ : state) {
        // Down the whole list, a few pixels per move.
        const int y = (step * 7) % std::max(1, rows->height());
        ++step;
        const QPoint at = handle->mapFrom(rows, QPoint(20, y));
        QElapsedTimer timer;
        timer.start();
        sendMouse(handle, QEvent::MouseMove, at, Qt::LeftButton);
        window.repaint();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    const QPoint end = handle->mapFrom(rows, QPoint(20, rows->height() / 2));
    QElapsedTimer drop;
    drop.start();
    sendMouse(handle, QEvent::MouseButtonRelease, end, Qt::NoButton);
    processUntil([&] { return panel->state().storeCount() > stores; });
    panel->refreshNow();
    window.repaint();
    state.counters["drop_to_rows_ms"] = static_cast<double>(drop.nsecsElapsed()) / 1e6;
    run(services.preferences.getString(QStringLiteral("custom_prompts")));
    QCoreApplication::processEvents();
    state.counters["stores_per_drop"] = panel->state().storeCount() - stores;
}
BENCHMARK(BM_DragStep200)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

FOLVIA_GUI_BENCHMARK_MAIN();
