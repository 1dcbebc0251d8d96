// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace folvia::platform {

class CancellationSource;

// What a piece of work watches to learn that it is no longer wanted. A token
// made with the default constructor is never cancelled. Tokens are cheap
// copies of one shared state; use them on one thread (the event loop's).
class CancellationToken {
public:
    // Keeps a callback registered; destroying it takes the callback back.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription &&other) noexcept;
        Subscription &operator=(Subscription &&other) noexcept;
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription() { reset(); }
        void reset();

    private:
        friend class CancellationToken;
        Subscription(std::weak_ptr<void> state, std::uint64_t id) : m_state(std::move(state)), m_id(id) {}
        std::weak_ptr<void> m_state;
        std::uint64_t m_id = 0;
    };

    CancellationToken() = default;

    bool isCancelled() const;

    // Calls the callback once, when the source cancels; at once when it has
    // already. The callback may destroy its own subscription.
    [[nodiscard]] Subscription onCancelled(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    struct State {
        bool cancelled = false;
        std::uint64_t nextId = 1;
        std::map<std::uint64_t, std::function<void()>> callbacks;
    };
    explicit CancellationToken(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    static void unsubscribe(const std::shared_ptr<void> &state, std::uint64_t id);

    std::shared_ptr<State> m_state;
};

// Hands out tokens and cancels them all at once.
class CancellationSource {
public:
    CancellationSource();

    CancellationToken token() const { return CancellationToken(m_state); }
    bool isCancelled() const { return m_state->cancelled; }
    // Marks every token cancelled and runs their callbacks; later calls do
    // nothing.
    void cancel();

private:
    std::shared_ptr<CancellationToken::State> m_state;
};

} // namespace folvia::platform
