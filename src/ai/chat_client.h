// SPDX-License-Identifier: MIT
#pragma once

#include <platform/cancellation.h>

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace folvia::ai {

// How long a cloud chat request may take in total: a provider that stalls,
// or sends a byte now and then, does not hold a run for ever.
inline constexpr std::chrono::milliseconds kCloudChatTotalTimeout{300'000};

// One prompt for a chat provider.
struct ChatCall {
    // The stored key; the local server reads its address itself and takes none.
    QString apiKey;
    QString model;
    QString prompt;
    // Cancelling it aborts the request in flight.
    platform::CancellationToken cancellation;
};

// One chat provider. Each reports its own failures to the user as its
// provider does, then passes them on.
class ChatClient {
public:
    virtual ~ChatClient() = default;
    // The model's answer.
    virtual QCoro::Task<QString> call(ChatCall call) = 0;
};

} // namespace folvia::ai
