// SPDX-License-Identifier: MIT
#pragma once

#include <platform/http_headers.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace folvia::test {

using platform::HttpHeaders;

// One request as the fake received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;                         // the request target as sent: path and query
    QString path;                              // as sent, still percent-encoded, without the query
    QByteArray rawQuery;                       // as sent, without the "?"
    QList<QPair<QString, QString>> queryItems; // decoded, in order
    HttpHeaders headers;                       // in order
    QByteArray body;

    std::optional<QByteArray> header(QByteArrayView name) const { return platform::findHeader(headers, name); }
    std::optional<QString> query(const QString &name) const;
    std::optional<nlohmann::ordered_json> json() const;
};

// Holds the requests whose response names it until the test opens it. A
// server that stops while requests wait at a gate drops them unanswered.
// Make it with std::make_shared; one gate may serve several routes and servers.
class FakeGate {
public:
    // Lets every waiting request and every later one through.
    void open();
    bool isOpen() const;
    // Requests waiting at the gate now.
    int waiting() const;
    // Runs the Qt event loop until `count` requests wait at the gate.
    bool waitUntilWaiting(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    friend class FakeHttpServer;
    bool pass(const std::atomic<bool> &stopping); // false when the server stops first

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

enum class FakeDelivery {
    Normal,
    Drop,        // close the connection without answering
    DropMidBody, // send the headers and part of the body, then close
    Trickle,     // send the headers, then the body one byte per trickle interval
};

// A body made while it is sent, so a large answer never sits in memory.
struct GeneratedBody {
    // Writes the n bytes at that offset of the body.
    using Fill = std::function<void(qint64 offset, char *out, qint64 n)>;

    qint64 size = 0;
    Fill fill; // empty: a repeating byte pattern
    // Sent with chunked transfer coding, so no length is announced.
    bool chunked = false;
    // After this many body bytes, stop sending and hold the connection open
    // until the server stops (a stalled download). -1: never.
    qint64 stallAfter = -1;
    // After this many body bytes, close the connection (a cut download). -1: never.
    qint64 dropAfter = -1;

    // The pattern byte at an offset (what an empty fill sends).
    static char patternByte(qint64 offset) { return static_cast<char>((offset * 31 + 7) & 0xff); }
};

// A scripted answer. Steps in order: wait at the gate, wait the delay, deliver.
struct FakeResponse {
    int status = 200;
    QByteArray reason; // empty: the usual phrase of the status
    HttpHeaders headers;
    QByteArray body;
    std::chrono::milliseconds delay{0};
    std::shared_ptr<FakeGate> gate;
    FakeDelivery delivery = FakeDelivery::Normal;
    qsizetype bodyBytesBeforeDrop = -1;           // DropMidBody: bytes sent; -1 is half
    std::chrono::milliseconds trickleInterval{0}; // Trickle: the pause before each byte
    // When set, sent instead of `body`.
    std::optional<GeneratedBody> generated;

    static FakeResponse json(int status, const nlohmann::ordered_json &body);
    static FakeResponse text(int status, QByteArray body,
                             QByteArray contentType = QByteArrayLiteral("text/plain; charset=utf-8"));
    static FakeResponse redirect(int status, const QByteArray &location);
    static FakeResponse dropped();
    static FakeResponse droppedMidBody(QByteArray body, qsizetype bytesBeforeDrop = -1);
    static FakeResponse streamed(int status, GeneratedBody body,
                                 QByteArray contentType = QByteArrayLiteral("application/octet-stream"));

    FakeResponse &withHeader(QByteArray name, QByteArray value);
    FakeResponse &heldBy(std::shared_ptr<FakeGate> held);
    FakeResponse &delayedBy(std::chrono::milliseconds wait);
    // Delivered a byte at a time, each after the pause: a server that is
    // never silent for long and never done.
    FakeResponse &trickledEvery(std::chrono::milliseconds pause);
};

// An HTTP/1.1 server on 127.0.0.1 at an ephemeral port, on its own threads,
// so it answers while the test's event loop runs (or blocks). Started by the
// constructor (it throws std::runtime_error when it cannot listen), stopped
// by stop() or the destructor, which release held requests by dropping them.
//
// Routing: a request goes to the route of its method (or kAnyMethod) with the
// same path, else to the matching prefix route with the longest prefix. A
// route answers from its queue of one-shot responses first, then with its
// handler; a route with neither is skipped. No route: 404.
//
// Handlers run on the server's threads, several at once: they must only
// touch thread-safe state.
//
// Qt may re-send an idempotent request (GET, HEAD, PUT, DELETE) on a fresh
// connection when a kept-alive one closes before any byte of the answer. To
// be sure a dropped GET fails, drop every attempt (a route, not a single
// queued response).
class FakeHttpServer {
public:
    using Handler = std::function<FakeResponse(const RecordedRequest &)>;
    enum class Match { Exact, Prefix };
    static constexpr const char *kAnyMethod = "*";

    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    // Stops listening, drops held requests, closes connections and joins the
    // threads. Later requests are refused. Idempotent.
    void stop();

    quint16 port() const { return m_port; }
    QUrl baseUrl() const; // http://127.0.0.1:PORT
    // baseUrl() followed by a path that may carry a query, kept as written.
    QUrl url(const QString &pathAndQuery) const;

    // Sets (or replaces) the handler of a route.
    void on(const QByteArray &method, const QString &path, Handler handler, Match match = Match::Exact);
    void on(const QByteArray &method, const QString &path, FakeResponse response, Match match = Match::Exact);
    // Adds a one-shot response to a route's queue.
    void enqueue(const QByteArray &method, const QString &path, FakeResponse response, Match match = Match::Exact);

    std::vector<RecordedRequest> requests() const;
    std::optional<RecordedRequest> lastRequest() const;
    int requestCount() const;
    void clearRequests();

    // Requests received and not yet answered, and the most there were at once.
    int inFlight() const { return m_inFlight.load(); }
    int maxConcurrent() const { return m_maxConcurrent.load(); }
    void resetMaxConcurrent() { m_maxConcurrent.store(m_inFlight.load()); }

    // Runs the Qt event loop until `count` requests have arrived in total.
    bool waitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    struct RouteKey {
        QByteArray method;
        QString path;
        Match match;
        bool operator<(const RouteKey &other) const
        {
            return std::tie(method, path, match) < std::tie(other.method, other.path, other.match);
        }
    };
    struct Route {
        Handler handler;
        std::deque<FakeResponse> queue;
    };
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void acceptLoop();
    void serve(Connection &connection);
    FakeResponse resolve(const RecordedRequest &request);
    bool deliver(int fd, const RecordedRequest &request, const FakeResponse &response);
    bool deliverGenerated(int fd, QByteArray head, const GeneratedBody &body, bool bodiless);
    void reapFinished();

    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;

    mutable std::mutex m_mutex; // routes, requests, connections
    std::map<RouteKey, Route> m_routes;
    std::vector<RecordedRequest> m_requests;
    std::vector<std::unique_ptr<Connection>> m_connections;

    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_maxConcurrent{0};
};

} // namespace folvia::test
