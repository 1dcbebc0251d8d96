// SPDX-License-Identifier: MIT
#pragma once

// Benchmarks drive coroutines on a Qt event loop: each program defines its
// own main through FOLVIA_BENCHMARK_MAIN() so that a QCoreApplication exists.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace folvia::bench {

// Runs a task to its end on the event loop and gives its result.
template <typename T> T run(QCoro::Task<T> &&task)
{
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
    std::exception_ptr error;
    auto wrapper = [](QCoro::Task<T> t, bool &d, auto &v, std::exception_ptr &e) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                v.emplace(0);
            } else {
                v.emplace(co_await std::move(t));
            }
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
    };
    auto running = wrapper(std::move(task), done, value, error);
    QTimer ticker;
    ticker.start(1);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// Work to do once the benchmarks have run, while the application object is
// still there: a rig of widgets made on first use goes before QApplication,
// not with the program's statics after it (which crashes).
inline std::vector<std::function<void()>> &beforeApplicationEnds()
{
    static std::vector<std::function<void()>> steps;
    return steps;
}

// The one instance of a benchmark's rig, made on first use and destroyed
// before the application object.
template <typename Rig> Rig &sharedRig()
{
    static std::unique_ptr<Rig> instance;
    if (!instance) {
        instance = std::make_unique<Rig>();
        beforeApplicationEnds().push_back([] { instance.reset(); });
    }
    return *instance;
}

inline void runBeforeApplicationEnds()
{
    auto &steps = beforeApplicationEnds();
    for (auto step = steps.rbegin(); step != steps.rend(); ++step)
        (*step)();
    steps.clear();
}

// SQLite's file change counter: it moves with every committed write.
inline quint32 changeCounter(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = f.read(28);
    if (header.size() < 28)
        return 0;
    const auto *b = reinterpret_cast<const unsigned char *>(header.constData() + 24);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

// Turns the event loop until the condition holds.
template <typename Condition> void processUntil(const Condition &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace folvia::bench

#define FOLVIA_BENCHMARK_MAIN()                                                                                        \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        ::benchmark::Initialize(&argc, argv);                                                                          \
        ::benchmark::RunSpecifiedBenchmarks();                                                                         \
        ::benchmark::Shutdown();                                                                                       \
        ::folvia::bench::runBeforeApplicationEnds();                                                                   \
        return 0;                                                                                                      \
    }

// The same for benchmarks of the interface: a widgets application on the
// offscreen platform.
#define FOLVIA_GUI_BENCHMARK_MAIN()                                                                                    \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                                       \
        QApplication app(argc, argv);                                                                                  \
        ::benchmark::Initialize(&argc, argv);                                                                          \
        ::benchmark::RunSpecifiedBenchmarks();                                                                         \
        ::benchmark::Shutdown();                                                                                       \
        ::folvia::bench::runBeforeApplicationEnds();                                                                   \
        return 0;                                                                                                      \
    }
