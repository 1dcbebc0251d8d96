// SPDX-License-Identifier: MIT
#include "zotero_request_gate.h"

#include <platform/number_text.h>

#include <algorithm>
#include <utility>

namespace folvia::zotero {

using platform::HttpRequest;
using platform::HttpResponse;

// Gives the slot back however the request ends.
class ZoteroRequestGate::Slot {
public:
    explicit Slot(ZoteroRequestGate *gate) : m_gate(gate) {}
    Slot(const Slot &) = delete;
    Slot &operator=(const Slot &) = delete;
    ~Slot() { release(); }
    void release()
    {
        // The exchange makes a second call do nothing. send releases the slot early and the
        // destructor runs later, yet the gate's count drops only once.
        if (auto *gate = std::exchange(m_gate, nullptr))
            gate->release();
    }

private:
    ZoteroRequestGate *m_gate;
};

namespace {

// Clears the pause flag when the pause ends, also by an exception.
class PauseFlag {
public:
    explicit PauseFlag(bool &flag) : m_flag(&flag) { *m_flag = true; }
    PauseFlag(const PauseFlag &) = delete;
    PauseFlag &operator=(const PauseFlag &) = delete;
    ~PauseFlag() { *m_flag = false; }

private:
    bool *m_flag;
};

// Gives none for a missing header, a value that does not parse as a number, or a negative one, so
// callers can apply their own default; zero is passed through.
std::optional<qint64> secondsHeader(const HttpResponse &response, QByteArrayView name)
{
    const auto value = response.header(name);
    if (!value)
        return std::nullopt;
    const auto seconds = platform::parseInt(QString::fromLatin1(*value));
    if (!seconds || *seconds < 0)
        return std::nullopt;
    return seconds;
}

} // namespace

QCoro::Task<> ZoteroRequestGate::acquire()
{
    // Waiting requests are checked too, so a newcomer cannot overtake the queue even when a slot
    // is free.
    if (!m_pausing && m_waiting.empty() && m_inFlight < kMaxInFlight) {
        ++m_inFlight;
    } else {
        platform::Completer<void> turn;
        m_waiting.push_back(turn);
        // release() counts the slot for us when it hands it over.
        auto waiting = turn.wait();
        co_await std::move(waiting);
    }
    if (m_pendingBackoff.count() > 0) {
        // Taking the pause and zeroing it in one step means one request sleeps it out. That
        // request keeps its slot meanwhile.
        const auto pause = std::exchange(m_pendingBackoff, std::chrono::seconds(0));
        // Nobody else starts while the service asked us to back off.
        PauseFlag flag(m_pausing);
        auto sleeping = m_sleeper->sleepUnlessCancelled(pause, m_http->closing());
        co_await std::move(sleeping);
    }
    // Requests that queued up during a pause were held back by the flag, so they are started from
    // here once it is cleared.
    dispatch();
}

void ZoteroRequestGate::release()
{
    --m_inFlight;
    dispatch();
}

void ZoteroRequestGate::dispatch()
{
    while (!m_pausing && !m_waiting.empty() && m_inFlight < kMaxInFlight) {
        ++m_inFlight;
        // Copied and removed from the queue before it is completed, so code resumed by the
        // completion finds the queue and the count already up to date.
        platform::Completer<void> next = m_waiting.front();
        m_waiting.pop_front();
        next.complete();
    }
}

bool isRateLimited(int status)
{
    return status == 429 || status == 503;
}

QCoro::Task<HttpResponse> ZoteroRequestGate::send(HttpRequest request)
{
    for (int attempt = 1;; ++attempt) {
        auto acquiring = acquire();
        co_await std::move(acquiring);
        Slot slot(this);
        // The request is not moved from, because a further attempt sends it again.
        auto sending = m_http->send(request);
        HttpResponse response = co_await std::move(sending);
        // Released before any retry wait, so other requests can use the slot during the sleep.
        slot.release();

        // Affects the next request to acquire a slot, even after a successful response. The
        // longest pending pause wins: 10 seconds followed by 4 stays 10.
        if (const auto backoff = secondsHeader(response, "Backoff"); backoff && *backoff > 0)
            m_pendingBackoff = std::max(m_pendingBackoff, std::chrono::seconds(*backoff));

        // When the attempts are used up, the 429 or 503 response itself is returned rather than
        // thrown, so callers must check the status.
        if (!isRateLimited(response.status) || attempt >= kMaxAttempts)
            co_return response;

        // Without a usable Retry-After the wait grows with the attempt: 1 second after the first,
        // 2 after the second.
        const std::chrono::milliseconds wait =
            std::chrono::seconds(secondsHeader(response, "Retry-After").value_or(attempt));
        auto sleeping = m_sleeper->sleepUnlessCancelled(wait, m_http->closing());
        co_await std::move(sleeping);
    }
}

} // namespace folvia::zotero
