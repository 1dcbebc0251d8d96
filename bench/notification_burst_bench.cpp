// SPDX-License-Identifier: MIT
// A failing AI run can raise one error per item: 1,000 error notifications
// within one second must keep the window responsive (no event-loop turn
// longer than 50 ms) with at most five cards on screen.

#include <QApplication>

#include "bench_main.h"

#include <support/service_doubles.h>

#include <storage/error_log.h>
#include <storage/notification_manager.h>
#include <ui/notifications/notification_card.h>
#include <ui/notifications/notification_overlay.h>

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QWidget>

#include <algorithm>
#include <string>

namespace {

using folvia::storage::NotificationManager;
using folvia::storage::NotificationType;

using folvia::test::NullErrorLog;

// One show per millisecond for a second, the window painting as it goes.
// distinct: every message differs (the list turns over); otherwise all merge.
void runBurst(benchmark::State &state, bool distinct)
{
    // Four debug lines per call would measure the terminal, not the interface.
    QLoggingCategory::setFilterRules(QStringLiteral("folvia.debug.debug=false"));
    NullErrorLog log;
    double worstTurnMs = 0;
    qsizetype mostCards = 0;
    for (auto _ : state) {
        NotificationManager manager(log);
        QWidget window;
        window.resize(1280, 800);
        window.show();
        auto *overlay = folvia::ui::NotificationOverlay::install(&window, manager);
        // A running program has drawn cards before: fonts and glyphs are
        // loaded once per process, not per burst.
        manager.show(QStringLiteral("Warm-up"), NotificationType::error);
        QApplication::processEvents();
        QApplication::processEvents();
        window.repaint();
        for (const auto &n : manager.notifications())
            manager.remove(n);
        QApplication::processEvents();

        int shown = 0;
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer turn;
        while (shown < 1000 || clock.elapsed() < 1100) {
            const qint64 due = std::min<qint64>(1000, clock.elapsed() + 1);
            while (shown < due) {
                manager.show(distinct ? QStringLiteral("Failed to process item %1: provider error").arg(shown)
                                      : QStringLiteral("Failed to get embeddings: provider error"),
                             NotificationType::error);
                ++shown;
            }
            turn.start();
            QApplication::processEvents();
            window.repaint();
            worstTurnMs = std::max(worstTurnMs, turn.nsecsElapsed() / 1e6);
            mostCards = std::max(mostCards, overlay->cards().size());
        }
    }
    state.counters["worst_turn_ms"] = worstTurnMs;
    state.counters["most_cards"] = static_cast<double>(mostCards);
    if (worstTurnMs > 50 || mostCards > 5) {
        static std::string message;
        message = QStringLiteral("worst turn %1 ms, %2 cards: over 50 ms or more than five cards")
                      .arg(worstTurnMs)
                      .arg(mostCards)
                      .toStdString();
        state.SkipWithError(message.c_str());
    }
}

void BM_NotificationBurstDistinct(benchmark::State &state)
{
    runBurst(state, true);
}

void BM_NotificationBurstRepeated(benchmark::State &state)
{
    runBurst(state, false);
}

} // namespace

BENCHMARK(BM_NotificationBurstDistinct)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotificationBurstRepeated)->Iterations(1)->Unit(benchmark::kMillisecond);

FOLVIA_GUI_BENCHMARK_MAIN();
