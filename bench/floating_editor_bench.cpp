// SPDX-License-Identifier: MIT
// The floating cell editor over a 1280 x 800 window, offscreen, with the
// program's preferences store on disk.
// Targets:
//   - moving the editor by its header and resizing it by a corner: at most 2
//     preference writes per drag (the geometry stays in memory while the
//     pointer moves and is stored when it is let go), and each drag step at
//     most 16 ms (the step's event handling and the repaint it causes);
//   - memory after 5,000 scripted keystrokes into a 50 KB text: at most 50 MB
//     more resident memory than right after opening (the undo history is
//     bounded);
//   - a 1 MB cell, of Markdown sections (/0) or one unbroken line (/1):
//     opened in the text field, three letters typed at its end, shown in
//     the preview and painted each time, the whole under a second
//     (open_ms, typing_ms for all three letters, preview_ms;
//     longest_turn_ms is the longest the window waited for its event loop).
#include <QApplication>

#include "bench_main.h"
#include "turn_watch.h"

#include <support/service_doubles.h>

#include <ui/authoring/cell_overlay.h>
#include <ui/authoring/floating_cell_editor.h>
#include <ui/authoring/markdown_preview.h>

#include <ai/ai_service.h>
#include <ai/similarity_service.h>

#include <zotero/ai_engine_hooks.h>
#include <zotero/zotero_api_client.h>
#include <zotero/zotero_library_state.h>

#include <storage/index_database.h>
#include <storage/notification_manager.h>
#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <platform/deployment_settings.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/standard_folders.h>

#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <ctime>
#include <functional>
#include <memory>

using namespace folvia;

namespace {

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return 0;
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

struct Rig {
    Rig()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("folvia.debug.debug=false"));
        bench::run(preferences.init());
        window.resize(1280, 800);
        window.show();
        settle();
    }

    ui::FloatingCellEditor *open(const QString &text)
    {
        ui::FloatingCellEditorInputs inputs;
        inputs.initialText = text;
        inputs.itemKey = QStringLiteral("I0000001");
        inputs.itemTitle = QStringLiteral("A paper");
        inputs.authorYear = QStringLiteral("Author 2020");
        inputs.columnDisplayName = QStringLiteral("Summary");
        inputs.startPosition = QPointF(100, 100);
        overlay = ui::CellOverlay::open(&window, std::move(inputs), ui::EditorAiServices{service, db, library});
        ui::FloatingCellEditor *editor = overlay->editor();
        while (editor->textSize() != 14)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        settle();
        return editor;
    }

    void close()
    {
        if (overlay)
            overlay->close();
        settle();
        bench::run(preferences.getString(QStringLiteral("editor_width")));
        settle();
    }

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
    ai::SimilarityService similarity{http, settings, preferences, notifications};
    ai::AIService service{http, settings, preferences, keyValues, notifications, similarity};
    QWidget window;
    QPointer<ui::CellOverlay> overlay;
};

// The pointer is placed in global coordinates: the grip moves with the
// editor, so a position taken relative to it would add each step's movement
// to the next.
void send(QWidget *widget, QEvent::Type type, QPointF global, Qt::MouseButtons buttons)
{
    const QPointF local = widget->mapFromGlobal(global);
    QMouseEvent event(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// One drag of 60 steps there and back, measuring the slowest step (its
// event and the repaint of the window it causes) and the CPU time of all.
void dragOnce(QWidget *grip, QPointF step, double &slowestMs, double &cpuMs)
{
    QPointF at = grip->mapToGlobal(QPointF(grip->width() / 2.0, grip->height() / 2.0));
    send(grip, QEvent::MouseButtonPress, at, Qt::LeftButton);
    const std::clock_t cpuStart = std::clock();
    for (int i = 0; i < 60; ++i) {
        // Back by a little less, so every drag ends somewhere new to store.
        const QPointF delta = i < 30 ? step : -step * 0.9;
        QElapsedTimer timer;
        timer.start();
        at += delta;
        send(grip, QEvent::MouseMove, at, Qt::LeftButton);
        grip->window()->repaint();
        QCoreApplication::processEvents();
        slowestMs = std::max(slowestMs, timer.nsecsElapsed() / 1e6);
    }
    cpuMs += double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
    send(grip, QEvent::MouseButtonRelease, at, Qt::NoButton);
    QCoreApplication::processEvents();
}

// Drags the grip the pick chooses, 60 steps a drag, and reports the slowest
// step, the CPU per drag and the preference writes per drag.
void measureDrags(benchmark::State &state, const std::function<QWidget *(Rig &, ui::FloatingCellEditor *)> &grip,
                  QPointF step)
{
    Rig rig;
    ui::FloatingCellEditor *editor = rig.open(QStringLiteral("Some cell text"));
    QWidget *handle = grip(rig, editor);
    double slowest = 0;
    double cpuMs = 0;
    int drags = 0;
    const int writesBefore = editor->preferenceWrites();
    for (auto _ : state) {
        dragOnce(handle, step, slowest, cpuMs);
        ++drags;
    }
    state.counters["writes_per_drag"] = double(editor->preferenceWrites() - writesBefore) / drags;
    state.counters["slowest_step_ms"] = slowest;
    state.counters["cpu_ms_per_drag"] = cpuMs / drags;
    state.counters["editor_height"] = editor->height();
    rig.close();
}

void BM_EditorMoveDrag(benchmark::State &state)
{
    measureDrags(
        state, [](Rig &, ui::FloatingCellEditor *editor) -> QWidget * { return editor->header(); }, QPointF(7, 3));
}
BENCHMARK(BM_EditorMoveDrag)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_EditorResizeDrag(benchmark::State &state)
{
    measureDrags(
        state,
        [](Rig &rig, ui::FloatingCellEditor *) -> QWidget * {
            return rig.overlay->handle(ui::ResizeCorner::bottomRight);
        },
        QPointF(4, 3));
}
BENCHMARK(BM_EditorResizeDrag)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_EditorTypingMemory(benchmark::State &state)
{
    Rig rig;
    QString text;
    while (text.size() < 50'000)
        text += QStringLiteral("A sentence of a long cell that the user keeps editing. ");
    text.truncate(50'000);
    for (auto _ : state) {
        ui::FloatingCellEditor *editor = rig.open(text);
        editor->setEditing(true);
        QPlainTextEdit *field = editor->textField();
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        settle();
        const qint64 before = residentKb();
        for (int i = 0; i < 5'000; ++i) {
            const bool erase = i % 50 == 49;
            const int key = erase ? Qt::Key_Backspace : Qt::Key_A;
            const QString typed = erase ? QString() : QStringLiteral("a");
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
            QApplication::sendEvent(field, &release);
        }
        settle();
        const qint64 after = residentKb();
        state.counters["rss_growth_mb"] = double(after - before) / 1024.0;
        state.counters["history_entries"] = editor->history().size();
        rig.close();
    }
}
BENCHMARK(BM_EditorTypingMemory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_EditorMegabyteCell(benchmark::State &state)
{
    QString text;
    if (state.range(0) == 0) {
        while (text.size() < (1 << 20))
            text += QStringLiteral("## Section\nSome **bold** words and `code` in a long line of text.\n\n");
    } else {
        text = QString(1 << 20, u'x');
    }
    Rig rig;
    bench::run(rig.preferences.setBool(QStringLiteral("editor_editing_mode"), true));
    bool watching = false;
    bench::TurnWatch turns([&watching] { return watching; });
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        watching = true;
        ui::FloatingCellEditor *editor = rig.open(text);
        rig.window.repaint();
        const double opened = clock.nsecsElapsed() / 1e6;
        QPlainTextEdit *field = editor->textField();
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        clock.restart();
        for (const char *letter : {"E", "N", "D"}) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, QString::fromLatin1(letter));
            QApplication::sendEvent(field, &press);
            rig.window.repaint();
        }
        const double typed = clock.nsecsElapsed() / 1e6;
        clock.restart();
        editor->setEditing(false);
        rig.window.repaint();
        settle();
        const double previewed = clock.nsecsElapsed() / 1e6;
        turns.endTurn();
        watching = false;
        state.counters["open_ms"] = opened;
        state.counters["typing_ms"] = typed;
        state.counters["preview_ms"] = previewed;
        state.counters["preview_chars"] = editor->preview()->shownCharacters();
        if (!editor->text().endsWith(QStringLiteral("END")))
            state.SkipWithError("the typed letters are not in the text");
        state.PauseTiming();
        bench::run(rig.preferences.setBool(QStringLiteral("editor_editing_mode"), true));
        rig.close();
        state.ResumeTiming();
    }
    state.counters["longest_turn_ms"] = turns.longestMs();
    state.counters["load"] = bench::loadAverage();
}
BENCHMARK(BM_EditorMegabyteCell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

FOLVIA_GUI_BENCHMARK_MAIN();
