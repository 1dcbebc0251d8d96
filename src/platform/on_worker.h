// SPDX-License-Identifier: MIT
#pragma once

#include "async.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace folvia::platform {

namespace detail {
template <typename T> struct WorkerResult {
    std::optional<T> value;
    std::exception_ptr error;
};
} // namespace detail

// Runs fn on the background pool and gives its result, or rethrows its
// failure as it was thrown, on the awaiting coroutine's thread. (A future
// would turn any exception that is not a QException into
// QUnhandledException, losing its text.)
template <typename Fn> QCoro::Task<std::invoke_result_t<Fn>> onWorker(Fn fn)
{
    using T = std::invoke_result_t<Fn>;
    auto running = QtConcurrent::run(backgroundPool(), [fn = std::move(fn)]() mutable {
        detail::WorkerResult<T> result;
        try {
            result.value.emplace(fn());
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
    detail::WorkerResult<T> result = co_await std::move(running);
    if (result.error)
        std::rethrow_exception(result.error);
    co_return std::move(*result.value);
}

// Lets go of `held` on the background pool, for a job whose closure holds
// something large: the pool destroys a job's closure before it hands over
// the job's result, so freeing it there would keep the awaiting coroutine
// waiting. Where another owner still holds it, it is only let go of.
template <typename T> void releaseOnWorker(std::shared_ptr<T> held)
{
    if (!held || held.use_count() > 1)
        return;
    backgroundPool()->start([held = std::move(held)]() mutable { held.reset(); });
}

} // namespace folvia::platform
