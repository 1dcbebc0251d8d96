// SPDX-License-Identifier: MIT
// The whole journey of a new user, from the empty home to the restart with
// everything kept, against fake servers that answer at once, on a library
// of 2,000 items: the program's own time (the time the user waits on the
// program, without the pauses and debounces it keeps on purpose) and the
// longest turn of the interface thread.

#include <QApplication>

#include "bench_main.h"
#include "turn_watch.h"

#include <ui/journey/journey_driver.h>

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

namespace folvia {
namespace {

// Time in which the whole process waited on a timer: the interface thread
// was blocked in its event loop and no other thread of the process worked
// (the fake servers included). With servers that answer at once that is the
// program's deliberate waits: batch pauses, debounces, quiet periods,
// minimum spin times.
class IdleMeter {
public:
    IdleMeter()
    {
        QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] {
            m_blockedAt = m_clock.nsecsElapsed();
            m_cpuAt = bench::cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] {
            if (m_blockedAt < 0)
                return;
            const double wallMs = double(m_clock.nsecsElapsed() - m_blockedAt) / 1e6;
            const double cpuMs = bench::cpuMs(CLOCK_PROCESS_CPUTIME_ID) - m_cpuAt;
            // Some other thread worked for most of it: that is the program's time.
            if (cpuMs < 0.25 * wallMs)
                m_idleMs += wallMs;
            m_blockedAt = -1;
        });
        m_clock.start();
    }
    double idleMs() const { return m_idleMs; }

private:
    QElapsedTimer m_clock;
    qint64 m_blockedAt = -1;
    double m_cpuAt = 0;
    double m_idleMs = 0;
};

// The turn watch of the journey being run.
bench::TurnWatch *watchedTurns = nullptr;

// Waits the way the program's own loop does: blocked until something
// happens (the turn watch's timer wakes the loop every millisecond). Once
// the state holds, the loop turns once more before the driver acts again:
// a user's next action comes after the program has drawn the last one, so
// two actions never count as one turn.
bool blockingWaitUntil(const std::function<bool()> &state, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!state()) {
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    const qint64 seen = watchedTurns ? watchedTurns->ticks() : 0;
    while (watchedTurns && watchedTurns->ticks() == seen)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return true;
}

void BM_WholeJourney(benchmark::State &state)
{
    const int items = static_cast<int>(state.range(0));
    double programMs = 0;
    double wallMs = 0;
    double idleMs = 0;
    double longestTurn = 0;
    double longestTurnCpu = 0;
    double cpu = 0;
    QString longestBefore;
    for (auto _ : state) {
        test::journey::JourneyOptions options;
        options.sharedPapers = 4;
        options.personalPapers = items - options.sharedPapers - 8; // and the eight loose papers
        options.waitUntil = blockingWaitUntil;
        auto driver = std::make_unique<test::journey::JourneyDriver>(options);
        const QString exports = driver->env.root.file(QStringLiteral("Exports"));
        QDir().mkpath(exports);
        driver->seedLibrary();

        bool watching = true;
        bench::TurnWatch turns([&watching] { return watching; });
        watchedTurns = &turns;
        // The step before which the longest turn so far happened.
        double worst = 0;
        driver->onPicture = [&](const QString &step) {
            if (turns.longestMs() > worst) {
                worst = turns.longestMs();
                longestBefore = step;
            }
        };
        // A click's press and release, and a menu choice, end turns of their
        // own, as they do when they come from the window system.
        driver->onInput = [&turns] { turns.endTurn(); };
        IdleMeter idle;
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = bench::cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        try {
            driver->firstSession(QDir(exports).filePath("shared.xlsx"), QDir(exports).filePath("shared.md"));
            driver->secondSession();
        } catch (const test::journey::JourneyFailure &failure) {
            watchedTurns = nullptr;
            state.SkipWithError(failure.what());
            break;
        }
        watching = false;
        watchedTurns = nullptr;
        const double total = double(wall.nsecsElapsed()) / 1e6;
        wallMs += total;
        idleMs += idle.idleMs();
        programMs += total - idle.idleMs();
        cpu += bench::cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        longestTurn = std::max(longestTurn, turns.longestMs());
        longestTurnCpu = std::max(longestTurnCpu, turns.longestCpuMs());
        state.SetIterationTime((total - idle.idleMs()) / 1e3);
        test::waitForQuietServices(*driver->env.services);
        driver.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const auto n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["program_ms"] = programMs / n;
    state.counters["wall_ms"] = wallMs / n;
    state.counters["deliberate_wait_ms"] = idleMs / n;
    state.counters["process_cpu_ms"] = cpu / n;
    state.counters["longest_turn_ms"] = longestTurn;
    state.counters["longest_turn_cpu_ms"] = longestTurnCpu;
    state.counters["load_average"] = bench::loadAverage();
    std::fprintf(stderr, "The longest turn came before the picture of: %s\n", qPrintable(longestBefore));
}
BENCHMARK(BM_WholeJourney)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace folvia

FOLVIA_GUI_BENCHMARK_MAIN();
