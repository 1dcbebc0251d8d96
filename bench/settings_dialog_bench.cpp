// SPDX-License-Identifier: MIT
// The settings dialog over a workspace with N prompts (10, 50, 200).
// - Opening: from the menu's request until the dialog is interactive (shown,
//   the General tab's values, the chat models and the prompt list loaded,
//   laid out and painted). Target: at most 150 ms at 200 prompts, and no
//   preference write caused by opening it (counted once every model
//   drop-down has loaded). all_rows_ms: until every prompt row is shown.
// - Ticking a model in the Models tab with 200 prompts and 200 model
//   drop-downs shown: the interface thread's processor time from the tap
//   until the selection is stored, every drop-down shows it and the prompts
//   are stored. Target: at most 50 ms. wall_ms beside it.
#include <QApplication>

#include "bench_main.h"
#include "turn_watch.h"

#include <startup/app_services.h>
#include <ui/authoring/prompt_library_panel.h>
#include <ui/authoring/prompt_row.h>
#include <ui/authoring/prompt_row_list.h>
#include <ui/controls/model_selector.h>
#include <ui/controls/model_selector_model.h>
#include <ui/main/default_screen_factory.h>
#include <ui/settings/general_settings_tab.h>
#include <ui/settings/model_row.h>
#include <ui/settings/model_selection_panel.h>
#include <ui/settings/settings_dialog.h>
#include <ui/state/app_context.h>

#include <ai/ai_service.h>
#include <ai/custom_prompt.h>
#include <ai/prompts_provider.h>
#include <platform/key_value_store.h>
#include <platform/name_lookup.h>
#include <storage/preferences_store.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace folvia;
using bench::changeCounter;
using bench::processUntil;
using bench::run;

namespace {

const QString kClaudeKey = QStringLiteral("sk-ant-0123456789abcdefghij");

class OnlineResolver final : public platform::NameResolver {
public:
    QCoro::Task<platform::NameLookupResult> lookup(QString) override
    {
        platform::NameLookupResult result;
        result.failure = platform::NameLookupResult::Failure::None;
        result.addresses.append(QHostAddress(QStringLiteral("192.0.2.7")));
        co_return result;
    }
};

const QStringList &enabledModels()
{
    static const QStringList models{QStringLiteral("claude-3-7-sonnet-latest"),
                                    QStringLiteral("claude-3-5-haiku-latest"),
                                    QStringLiteral("claude-3-haiku-20240307")};
    return models;
}

// The program's services over one home folder; nothing leaves the machine.
struct Home {
    QTemporaryDir dir;
    OnlineResolver resolver;

    startup::AppServicesOptions options()
    {
        startup::AppServicesOptions options;
        options.folders = platform::StandardFolders::under(dir.path());
        QDir().mkpath(options.folders.appData);
        QDir().mkpath(options.folders.documents);
        options.keyValuesFile = dir.filePath(QStringLiteral("settings.ini"));
        const QString dead = QStringLiteral("http://127.0.0.1:9");
        for (QString *base :
             {&options.deployment.zoteroApiBase, &options.deployment.zoteroWebBase, &options.deployment.openAiBase,
              &options.deployment.anthropicBase, &options.deployment.geminiBase, &options.deployment.groqBase,
              &options.deployment.voyageBase, &options.deployment.googleEmbeddingBase})
            *base = dead;
        options.deployment.onlineProbeHost = QStringLiteral("probe.invalid");
        options.resolver = &resolver;
        return options;
    }

    QString workspace() const { return dir.filePath(QStringLiteral("workspace")); }

    std::unique_ptr<startup::AppServices> start()
    {
        auto services = std::make_unique<startup::AppServices>(options());
        run(services->start());
        return services;
    }

    void fill(int prompts)
    {
        QDir().mkpath(workspace());
        platform::SettingsKeyValueStore keyValues(dir.filePath(QStringLiteral("settings.ini")));
        keyValues.setString(QStringLiteral("database_directory"), workspace());
        QFile(QDir(workspace()).filePath(QStringLiteral("folvia_vectors.db"))).open(QIODevice::WriteOnly);
        auto services = start();
        ui::AppContext &context = services->context();
        QList<ai::CustomPrompt> list;
        for (int i = 0; i < prompts; ++i)
            list.push_back(ai::CustomPrompt(
                QStringLiteral("Prompt %1: summarise the key findings, the methods and the open questions").arg(i),
                QStringLiteral("Description %1").arg(i), enabledModels().at(i % enabledModels().size()), true));
        run(context.prompts.loadPrompts());
        run(context.prompts.savePrompts(list));
        run(context.preferences.setStringList(QStringLiteral("selected_models"), enabledModels()));
        run(context.preferences.setString(QStringLiteral("claude_api_key"), kClaudeKey));
        run(context.preferences.setString(QStringLiteral("default_model"), enabledModels().front()));
        quiet(*services);
    }

    // The start's own work (the AI service's start, the theme read) has ended.
    static void quiet(startup::AppServices &services)
    {
        ui::AppContext &context = services.context();
        while (!context.ai.isInitialized())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        run(context.preferences.getString(QStringLiteral("app_theme_mode")));
    }
};

bool interactive(ui::SettingsDialog *dialog)
{
    if (!dialog || !dialog->isVisible())
        return false;
    auto *general = dialog->findChild<ui::GeneralSettingsTab *>();
    auto *models = dialog->findChild<ui::ModelSelectionPanel *>();
    auto *prompts = dialog->findChild<ui::PromptLibraryPanel *>();
    return general && !general->defaultModel().isEmpty() && models && models->isLoaded() && prompts &&
           !prompts->state().isLoading() && prompts->currentPage() == prompts->listPage();
}

bool selectorsLoaded(QWidget *root, const QStringList &models)
{
    for (ui::ModelSelector *selector : root->findChildren<ui::ModelSelector *>()) {
        if (selector->model().isLoading() || selector->model().models() != models)
            return false;
    }
    return true;
}

void BM_OpenSettingsDialog(benchmark::State &state)
{
    const int prompts = static_cast<int>(state.range(0));
    Home home;
    home.fill(prompts);
    double writes = 0;
    double allRowsMs = 0;
    double cpu = 0;
    for (auto _ : state) {
        auto services = home.start();
        Home::quiet(*services);
        const QString file = QDir(home.workspace()).filePath(QStringLiteral("folvia_preferences"));
        ui::DefaultScreenFactory factory;
        QMainWindow window;
        window.resize(1280, 800);
        window.show();
        QCoreApplication::processEvents();
        const quint32 before = changeCounter(file);

        QElapsedTimer timer;
        timer.start();
        const double cpuStart = bench::cpuMs(CLOCK_THREAD_CPUTIME_ID);
        factory.openSettings(services->context(), &window, ui::kGeneralTab);
        ui::SettingsDialog *dialog = nullptr;
        processUntil([&] {
            dialog = window.findChild<ui::SettingsDialog *>();
            return interactive(dialog);
        });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.repaint();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        cpu += bench::cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart;

        auto *library = dialog->findChild<ui::PromptLibraryPanel *>();
        processUntil([&] { return library->rows()->hasAllRows(); });
        allRowsMs += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (library->rows()->rowCount() != prompts)
            state.SkipWithError("the prompts were not shown");
        // Every drop-down of the dialog has loaded once before writes count.
        dialog->selectTab(ui::kPromptsTab);
        for (qsizetype i = 0; i < library->rows()->rowCount(); ++i)
            library->rows()->row(i)->modelSelector()->show();
        processUntil([&] { return selectorsLoaded(dialog, enabledModels()); });
        run(services->preferences().getString(QStringLiteral("selected_models")));
        writes += changeCounter(file) - before;
        dialog->dismiss();
        // Deferred deletes wait for a top-level event loop; run them here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Home::quiet(*services);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["preference_writes_per_open"] = writes / n;
    state.counters["all_rows_ms"] = allRowsMs / n;
    state.counters["ui_cpu_ms"] = cpu / n;
    state.counters["load_average"] = bench::loadAverage();
}
BENCHMARK(BM_OpenSettingsDialog)
    ->Arg(10)
    ->Arg(50)
    ->Arg(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Turns the event loop until the condition holds, sleeping between events,
// so that waiting for the database worker costs the interface thread nothing.
template <typename Condition> void waitIdleUntil(const Condition &done)
{
    QTimer wake;
    wake.start(10);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void click(QWidget *target)
{
    const QPoint at(target->width() - 20, target->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton,
                        Qt::NoButton, {});
    QApplication::sendEvent(target, &release);
}

void BM_TickModelWith200PromptsAndSelectors(benchmark::State &state)
{
    constexpr int kCount = 200;
    Home home;
    home.fill(kCount);
    auto services = home.start();
    Home::quiet(*services);
    ui::AppContext &context = services->context();
    run(context.prompts.loadPrompts());

    QWidget window;
    window.resize(1200, 900);
    auto *panel = new ui::ModelSelectionPanel(context, &window);
    panel->setGeometry(0, 0, 600, 900);
    // The drop-downs of 200 prompt rows and other screens, each shown.
    for (int i = 0; i < kCount; ++i) {
        auto *selector = new ui::ModelSelector(
            context.ai, enabledModels().front(), [](const QString &) {}, {}, &window);
        selector->setGeometry(620, (i % 40) * 20, 300, 20);
    }
    window.show();
    processUntil([&] { return panel->isLoaded() && selectorsLoaded(&window, enabledModels()); });

    const QString model = QStringLiteral("claude-3-5-sonnet-latest");
    double wall = 0;
    for (auto _ : state) {
        bool saved = false;
        auto connection = QObject::connect(panel, &ui::ModelSelectionPanel::selectionSaved, [&saved] { saved = true; });
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = bench::cpuMs(CLOCK_THREAD_CPUTIME_ID);
        click(panel->row(model));
        // The tap changes the panel at once; the store and the broadcast follow.
        const QStringList expected = panel->tickedModels();
        waitIdleUntil([&] { return saved && selectorsLoaded(&window, expected); });
        window.repaint();
        state.SetIterationTime((bench::cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / 1e3);
        wall += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        QObject::disconnect(connection);
    }
    state.counters["wall_ms"] = wall / static_cast<double>(state.iterations());
    state.counters["load_average"] = bench::loadAverage();
}
BENCHMARK(BM_TickModelWith200PromptsAndSelectors)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

FOLVIA_GUI_BENCHMARK_MAIN();
