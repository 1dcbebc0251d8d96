// SPDX-License-Identifier: MIT
// The Table Settings dialog with 50 custom columns: from the TABLE press to
// the dialog shown and painted, and one step of a reorder drag (a mouse move
// over the list and the repaint it causes).

#include <QApplication>

#include "bench_main.h"

#include <ai/column_store.h>
#include <ui/controls/confirm_dialog.h>
#include <ui/controls/themed_button.h>
#include <ui/table/table_settings_dialog.h>

#include <QMouseEvent>
#include <QWindow>

#include <memory>
#include <vector>

using namespace folvia;

namespace {

std::vector<ai::ColumnPtr> fiftyColumns()
{
    std::vector<ai::ColumnPtr> columns;
    for (int i = 0; i < 50; ++i) {
        auto column = std::make_shared<ai::CustomColumn>();
        column->displayName = QStringLiteral("Column number %1").arg(i);
        column->name = ai::deriveColumnName(column->displayName);
        columns.push_back(column);
    }
    return columns;
}

// A window with the dialog opened over it on request.
struct SettingsWindow {
    SettingsWindow()
    {
        window.resize(1200, 800);
        window.show();
        while (!window.windowHandle() || !window.windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // Opens the dialog and paints it once: the moment it can be used.
    ui::ConfirmDialog *open()
    {
        task = std::make_unique<QCoro::Task<>>(ui::showTableSettingsDialog(&window, columns, {}, 300.0));
        ui::ConfirmDialog *dialog = nullptr;
        for (ui::ConfirmDialog *d : window.findChildren<ui::ConfirmDialog *>()) {
            if (!d->isFinished())
                dialog = d;
        }
        // Laid out and painted: the moment it can be used.
        QCoreApplication::processEvents();
        dialog->repaint();
        return dialog;
    }

    void close(ui::ConfirmDialog *dialog)
    {
        dialog->cancelButton()->click();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        task.reset();
    }

    QWidget window;
    const std::vector<ai::ColumnPtr> columns = fiftyColumns();
    std::unique_ptr<QCoro::Task<>> task;
};

void BM_TableSettingsOpen(benchmark::State &state)
{
    SettingsWindow settings;
    for (auto _ : state) {
        ui::ConfirmDialog *dialog = settings.open();
        state.PauseTiming();
        settings.close(dialog);
        state.ResumeTiming();
    }
}

void BM_TableSettingsDragStep(benchmark::State &state)
{
    SettingsWindow settings;
    ui::ConfirmDialog *dialog = settings.open();
    auto *list = dialog->findChild<ui::ColumnOrderList *>();
    const QPoint start = list->handleRect(3).center();
    QMouseEvent press(QEvent::MouseButtonPress, start, list->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(list, &press);
    int step = 0;
    for (auto _ : state) {
        const QPoint at(start.x(), start.y() + (step++ % 200) * 3);
        QMouseEvent move(QEvent::MouseMove, at, list->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list, &move);
        list->repaint();
    }
    QMouseEvent release(QEvent::MouseButtonRelease, start, list->mapToGlobal(start), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(list, &release);
    settings.close(dialog);
}

} // namespace

BENCHMARK(BM_TableSettingsOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TableSettingsDragStep)->Unit(benchmark::kMicrosecond)->UseRealTime();

FOLVIA_GUI_BENCHMARK_MAIN();
