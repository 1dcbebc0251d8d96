// SPDX-License-Identifier: MIT
#pragma once

#include <platform/sqlite/database.h>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace folvia::storage {

// The retry loop both database services run their operations through. Runs
// op on the database that open() gives, up to maxAttempts times. After every
// failed attempt failed(n, error) is called (n counts the failures so far);
// after one that is not the last, retry(n, error) is awaited before the next.
// The last failure is passed on. Each service keeps its own policy in the
// two callables, because they differ (see IndexDatabase::withRetry and
// VectorStore::withRetry).
template <typename F, typename Open, typename Failed, typename Retry>
auto runWithRetry(F op, int maxAttempts, Open open, Failed failed, Retry retry)
    -> QCoro::Task<std::invoke_result_t<F &, platform::sqlite::Connection &>>
{
    using R = std::invoke_result_t<F &, platform::sqlite::Connection &>;
    // One copy of the operation serves every attempt.
    auto shared = std::make_shared<F>(std::move(op));
    auto attempt = [shared](platform::sqlite::Connection &connection) -> R { return (*shared)(connection); };
    for (int failedAttempts = 0;;) {
        std::exception_ptr error;
        try {
            auto opening = open();
            auto database = co_await std::move(opening);
            auto running = database->run(attempt);
            if constexpr (std::is_void_v<R>) {
                co_await std::move(running);
                co_return;
            } else {
                auto value = co_await std::move(running);
                co_return value;
            }
        } catch (...) {
            error = std::current_exception();
        }
        ++failedAttempts;
        failed(failedAttempts, error);
        if (failedAttempts >= maxAttempts)
            std::rethrow_exception(error);
        auto waiting = retry(failedAttempts, error);
        co_await std::move(waiting);
    }
}

} // namespace folvia::storage
