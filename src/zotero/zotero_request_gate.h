// SPDX-License-Identifier: MIT
#pragma once

#include <platform/async.h>
#include <platform/http_client.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>

namespace folvia::zotero {

// The one door through which every Web API request goes, so the whole
// program stays within the service's rules: at most kMaxInFlight requests
// at once (the rest wait in arrival order), a 429 or 503 answer waited out
// (Retry-After seconds, else 1 s and then 2 s) and tried again up to
// kMaxAttempts times in all, and a Backoff header honoured by pausing the
// next request by that many seconds. All waits go through the sleeper and
// end early when the HTTP client closes (the program's shutdown); the
// request then fails at once, as the closed client fails every request.
// Zotero's answers that mean it is busy for now: 429 and 503.
bool isRateLimited(int status);

class ZoteroRequestGate {
public:
    static constexpr int kMaxInFlight = 4;
    static constexpr int kMaxAttempts = 3;

    ZoteroRequestGate(platform::HttpClient &http, platform::Sleeper &sleeper) : m_http(&http), m_sleeper(&sleeper) {}
    ZoteroRequestGate(const ZoteroRequestGate &) = delete;
    ZoteroRequestGate &operator=(const ZoteroRequestGate &) = delete;

    // Sends the request when a slot is free and gives the last answer (a 429
    // or 503 too, once the attempts are used up). Transport failures pass
    // through at once; retrying them is the caller's choice.
    QCoro::Task<platform::HttpResponse> send(platform::HttpRequest request);

    int inFlight() const { return m_inFlight; }
    bool isClosed() const { return m_http->isClosed(); }
    // Cancelled when the HTTP client closes: what waits between requests
    // watches it.
    platform::CancellationToken closing() const { return m_http->closing(); }
    int queued() const { return static_cast<int>(m_waiting.size()); }

private:
    class Slot;
    QCoro::Task<> acquire();
    void release();
    void dispatch();

    platform::HttpClient *m_http;
    platform::Sleeper *m_sleeper;
    int m_inFlight = 0;
    std::deque<platform::Completer<void>> m_waiting;
    std::chrono::seconds m_pendingBackoff{0};
    bool m_pausing = false;
};

} // namespace folvia::zotero
