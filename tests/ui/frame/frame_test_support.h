// SPDX-License-Identifier: MIT
#pragma once

#include <ui/frame/start_checks.h>

#include <platform/async.h>
#include <platform/errors.h>

#include <algorithm>
#include <vector>

#include <optional>

namespace folvia::test {

// Start checks with scripted answers. The online answers are taken in turn
// (the last one repeats); while holdOnline is set the check waits until the
// test releases it, so the spinner can be seen.
class FakeStartChecks final : public ui::StartChecks {
public:
    std::vector<bool> onlineAnswers{false};
    bool failOnline = false;
    bool databaseExists = true;
    bool loggedIn = false;
    bool embeddingConfigured = false;
    bool upgradeNeeded = false;
    std::optional<platform::Completer<>> holdOnline;
    int onlineChecks = 0;
    int loginReads = 0;
    int embeddingReads = 0;

    QCoro::Task<bool> checkInternetConnection() override
    {
        const std::size_t at = static_cast<std::size_t>(onlineChecks++);
        const bool answer = onlineAnswers.at(std::min(at, onlineAnswers.size() - 1));
        if (holdOnline) {
            auto waiting = holdOnline->wait();
            co_await std::move(waiting);
        }
        if (failOnline)
            throw platform::AppError(QStringLiteral("resolver broke"));
        co_return answer;
    }
    QCoro::Task<bool> preferencesDatabaseExists() override { co_return databaseExists; }
    QCoro::Task<bool> isEmbeddingConfigured() override
    {
        ++embeddingReads;
        co_return embeddingConfigured;
    }
    QCoro::Task<bool> isLoggedIn() override
    {
        ++loginReads;
        co_return loggedIn;
    }
    QCoro::Task<bool> needsDatabaseUpgrade() override { co_return upgradeNeeded; }
    QCoro::Task<bool> isWizardUnfinished() override { co_return wizardUnfinished; }
    bool wizardUnfinished = false;
};

} // namespace folvia::test
