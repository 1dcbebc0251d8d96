// SPDX-License-Identifier: MIT
#include "cancellation.h"

#include <utility>

namespace folvia::platform {

// Carries a cancellation from a source to its tokens through one shared state, which holds a flag
// and the callbacks by id. Subscriptions refer to that state weakly, so they don't keep it alive,
// and resetting one after the state is gone does nothing.
CancellationToken::Subscription::Subscription(Subscription &&other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0))
{
}

CancellationToken::Subscription &CancellationToken::Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        // Unregisters the callback held so far; otherwise it would stay registered with no
        // subscription left to remove it.
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void CancellationToken::Subscription::reset()
{
    if (const std::shared_ptr<void> state = m_state.lock())
        CancellationToken::unsubscribe(state, m_id);
    m_state.reset();
    m_id = 0;
}

void CancellationToken::unsubscribe(const std::shared_ptr<void> &state, std::uint64_t id)
{
    static_cast<State *>(state.get())->callbacks.erase(id);
}

bool CancellationToken::isCancelled() const
{
    return m_state && m_state->cancelled;
}

CancellationToken::Subscription CancellationToken::onCancelled(std::function<void()> callback) const
{
    if (!m_state)
        return {};
    if (m_state->cancelled) {
        callback();
        return {};
    }
    const std::uint64_t id = m_state->nextId++;
    m_state->callbacks.emplace(id, std::move(callback));
    return Subscription(std::static_pointer_cast<void>(m_state), id);
}

CancellationSource::CancellationSource() : m_state(std::make_shared<CancellationToken::State>())
{
}

void CancellationSource::cancel()
{
    if (m_state->cancelled)
        return;
    // Set before the callbacks run, so a nested cancel() returns at once and a callback registered
    // meanwhile runs immediately.
    m_state->cancelled = true;
    // Taken out first: a callback may drop its own or another subscription.
    auto callbacks = std::exchange(m_state->callbacks, {});
    for (auto &[id, callback] : callbacks)
        callback();
}

} // namespace folvia::platform
