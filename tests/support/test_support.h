// SPDX-License-Identifier: MIT
#pragma once

#include <platform/async.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

namespace folvia::test {

namespace detail {
void runUntil(const bool &done);
}

// Runs a task to its end on the event loop and gives its result or rethrows
// its failure (tests only: it nests a loop).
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
    detail::runUntil(done);
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// Spins the event loop for a while (tests only).
void processEvents(std::chrono::milliseconds duration = std::chrono::milliseconds(0));

// Spins the event loop until the condition holds; false when it still does
// not after the timeout.
bool waitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(10'000));

// Runs the events posted so far and those they post in turn, for a few
// rounds, each ended by a marker event of its own: a check that something
// did not happen then sees every reply the code posted, with no fixed wait.
void settle(int rounds = 4);

// Records every wait and returns after the current event instead of waiting.
class RecordingSleeper final : public platform::Sleeper {
public:
    QCoro::Task<> sleepFor(std::chrono::milliseconds duration) override;
    std::vector<std::chrono::milliseconds> waits;
};

// A clock that stands still until moved.
class ManualClock final : public platform::Clock {
public:
    std::chrono::system_clock::time_point now() const override { return m_now; }
    void set(std::chrono::system_clock::time_point t) { m_now = t; }
    void advance(std::chrono::milliseconds d) { m_now += d; }

private:
    std::chrono::system_clock::time_point m_now =
        std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
};

// A fresh folder removed at the end of the test.
class TempFolder {
public:
    TempFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

private:
    QTemporaryDir m_dir;
};

} // namespace folvia::test
