// SPDX-License-Identifier: MIT
#pragma once

#include <ai/ai_column_run.h>

#include <platform/async.h>
#include <platform/errors.h>

#include <QSet>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

namespace folvia::test {

// Answers "Answer for <key>" after the current event, or as scripted: a
// failure, a blank text, or an answer held until the test releases it.
class FakeRunBackend final : public ai::AiRunBackend {
public:
    int storedBatchSize() const override { return storedSize; }
    int batchSize() const override { return size; }
    void setBatchSize(int s) override
    {
        // Zero and negative sizes are ignored, so the previous size stays in force; storedSize is
        // never touched here.
        if (s > 0)
            size = s;
    }
    QCoro::Task<> initialize() override
    {
        ++initializeCalls;
        co_return;
    }
    QCoro::Task<> prepareSimilarity() override { co_return; }

    QCoro::Task<QString> generateItemResponse(ai::ItemAnswerRequest request) override
    {
        // Recorded before the hook and any wait, so askedKeys() also lists requests that are still
        // held or later fail. The hook may still script this key, because the lookups come after
        // it.
        requests.push_back(request);
        if (onRequest)
            onRequest(request);
        // A key in both holds and untilCancelled takes this branch, so cancellation does not end
        // its wait here.
        if (auto held = holds.find(request.itemKey); held != holds.end()) {
            auto waiting = held->second.wait();
            co_await std::move(waiting);
        } else if (untilCancelled.contains(request.itemKey)) {
            // A provider that never answers: only the run's cancellation ends it.
            platform::Completer<> aborted;
            // Held in a named local so that the subscription lives in the coroutine frame across
            // the wait below.
            const auto subscription = request.cancellation.onCancelled([aborted]() mutable {
                aborted.fail(std::make_exception_ptr(platform::AppError(QStringLiteral("aborted"))));
            });
            auto waiting = aborted.wait();
            co_await std::move(waiting);
        } else {
            auto later = platform::afterCurrentEvent();
            co_await std::move(later);
        }
        // Checked after the wait, so a test can change the outcome while a request is held.
        // Failure wins over a scripted answer.
        if (failing.contains(request.itemKey))
            throw platform::AppError(QStringLiteral("provider refused"));
        // Presence decides, not content: an entry with an empty string returns blank text instead
        // of the default.
        if (auto scripted = answers.find(request.itemKey); scripted != answers.end())
            co_return scripted->second;
        co_return QStringLiteral("Answer for ") + request.itemKey;
    }

    QStringList askedKeys() const
    {
        // Keeps request order and repeats: asking a, b, a gives three entries.
        QStringList keys;
        for (const auto &r : requests)
            keys.append(r.itemKey);
        return keys;
    }

    int storedSize = 5;
    int size = 3;
    int initializeCalls = 0;
    std::vector<ai::ItemAnswerRequest> requests;
    std::function<void(const ai::ItemAnswerRequest &)> onRequest;
    // Entries are not erased on use, so a repeated key waits on the same completer.
    std::map<QString, platform::Completer<>> holds;
    QSet<QString> untilCancelled;
    QSet<QString> failing;
    std::map<QString, QString> answers;
};

} // namespace folvia::test
