// SPDX-License-Identifier: MIT
#include "fake_http_server.h"

#include <platform/http_request.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace folvia::test {
namespace {

using namespace std::chrono_literals;

// How often blocked threads look at the stop flag.
constexpr int kPollMs = 20;
// Caps the bytes that may pile up while the end of a header block or line is still missing. It is
// checked before each read, so a buffer can pass it by up to one 16 KiB read. Bodies of known size
// are not bound by it.
constexpr qsizetype kMaxHeaderBytes = 1 << 20;

// A status outside the table gets the word "Status", so the status line has a phrase for every
// code. deliver() asks for it when the response sets no reason of its own.
QByteArray reasonPhrase(int status)
{
    static const std::map<int, const char *> phrases{
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {409, "Conflict"},
        {412, "Precondition Failed"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    const auto it = phrases.find(status);
    return it == phrases.end() ? QByteArray("Status") : QByteArray(it->second);
}

// Waits until the socket is ready; false when the server stops first.
bool waitFor(int fd, short events, const std::atomic<bool> &stopping)
{
    // Polling in short slices lets a blocked thread notice the stop flag within about 20 ms. A
    // timeout and an interrupted call both just start another slice.
    while (!stopping.load()) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, kPollMs);
        // Poll also counts a hang-up or socket error as ready. The caller's next send or recv then
        // reports it.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

// Succeeds once the kernel has taken all the bytes, which does not mean that the client has read
// them. Empty data succeeds without touching the socket.
bool sendAll(int fd, const QByteArray &data, const std::atomic<bool> &stopping)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        if (!waitFor(fd, POLLOUT, stopping))
            return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the whole test process. A send may take only part of the data, so the
        // loop goes on from `sent`.
        const ssize_t n = ::send(fd, data.constData() + sent, static_cast<size_t>(data.size() - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        sent += n;
    }
    return true;
}

// Reads more bytes into the buffer; false at end of stream, error or stop.
bool receiveMore(int fd, QByteArray &buffer, const std::atomic<bool> &stopping)
{
    if (!waitFor(fd, POLLIN, stopping))
        return false;
    char chunk[16384];
    for (;;) {
        // Zero means the client closed its side. It falls through to the same false as an error.
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer.append(chunk, n);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// `count` is the total the buffer must hold, not the number of bytes to add: with 10 bytes
// buffered and a count of 12, it reads until there are at least 12. Any surplus stays for the next
// reader.
bool readExactly(int fd, QByteArray &buffer, qsizetype count, const std::atomic<bool> &stopping)
{
    while (buffer.size() < count) {
        if (!receiveMore(fd, buffer, stopping))
            return false;
    }
    return true;
}

// Takes one CRLF-terminated line off the front of the buffer.
bool readLine(int fd, QByteArray &buffer, QByteArray &line, const std::atomic<bool> &stopping)
{
    qsizetype end;
    while ((end = buffer.indexOf("\r\n")) < 0) {
        if (buffer.size() > kMaxHeaderBytes || !receiveMore(fd, buffer, stopping))
            return false;
    }
    line = buffer.left(end);
    // Drops the line and its CRLF but keeps what follows, which may already be chunk data or the
    // next request.
    buffer.remove(0, end + 2);
    return true;
}

// Decodes chunked transfer coding into `body`. For "5\r\nhello\r\n0\r\n\r\n" it reads the size 5,
// waits for 7 bytes, appends "hello", removes all 7, then meets the zero chunk and the empty line
// that ends the trailers.
bool readChunkedBody(int fd, QByteArray &buffer, QByteArray &body, const std::atomic<bool> &stopping)
{
    for (;;) {
        QByteArray sizeLine;
        if (!readLine(fd, buffer, sizeLine, stopping))
            return false;
        // The size is hexadecimal ("1a" is 26) and may be followed by extensions after a
        // semicolon, which are ignored.
        const qsizetype semicolon = sizeLine.indexOf(';');
        bool ok = false;
        const qsizetype size = (semicolon < 0 ? sizeLine : sizeLine.left(semicolon)).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return false;
        if (size == 0) {
            // Trailer fields are discarded but must be consumed, or they would be parsed as the
            // start of the next request on this connection.
            QByteArray trailer;
            do {
                if (!readLine(fd, buffer, trailer, stopping))
                    return false;
            } while (!trailer.isEmpty());
            return true;
        }
        if (!readExactly(fd, buffer, size + 2, stopping))
            return false;
        body.append(buffer.left(size));
        buffer.remove(0, size + 2);
    }
}

// Takes one whole request off the front of the buffer. The buffer belongs to the connection, so
// bytes past this request are kept for the next call. End of stream, a malformed request and a
// stopping server all give nullopt, on which serve() closes the connection.
std::optional<RecordedRequest> readRequest(int fd, QByteArray &buffer, const std::atomic<bool> &stopping)
{
    qsizetype headerEnd;
    while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
        if (buffer.size() > kMaxHeaderBytes || !receiveMore(fd, buffer, stopping))
            return std::nullopt;
    }
    // Splitting at '\n' leaves a '\r' on lines other than the last. The request line loses it by
    // trimming, the header lines one by one below.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    buffer.remove(0, headerEnd + 4);

    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 3)
        return std::nullopt;
    RecordedRequest request;
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    const qsizetype question = request.target.indexOf('?');
    // The path is not percent-decoded, and resolve() compares it as it stands, so routes must be
    // registered in the encoded form the client sends.
    request.path = QString::fromUtf8(question < 0 ? request.target : request.target.left(question));
    if (question >= 0) {
        request.rawQuery = request.target.mid(question + 1);
        request.queryItems = QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItems(QUrl::FullyDecoded);
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon or an empty name are skipped without failing the request.
        if (colon <= 0)
            continue;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    // Chunked coding is looked at first, so a Content-Length sent along with it is ignored. A
    // request with neither header has an empty body.
    if (request.header("Transfer-Encoding").value_or(QByteArray()).toLower().contains("chunked")) {
        if (!readChunkedBody(fd, buffer, request.body, stopping))
            return std::nullopt;
    } else if (const auto length = request.header("Content-Length")) {
        bool ok = false;
        const qsizetype size = length->toLongLong(&ok);
        if (!ok || size < 0 || !readExactly(fd, buffer, size, stopping))
            return std::nullopt;
        request.body = buffer.left(size);
        buffer.remove(0, size);
    }
    return request;
}

// Runs the Qt event loop (the client side of a test) until the condition holds.
bool spinUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero timeout and without processing events.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout.count())
            return false;
        // The client under test needs its events processed to make progress. The short sleep after
        // it keeps the wait from using a full core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool wantsClose(const RecordedRequest &request)
{
    return request.header("Connection").value_or(QByteArray()).toLower().contains("close");
}

} // namespace

// With a repeated name the first value wins: for "?a=1&a=2", query("a") is "1". A name present
// without a value gives an empty string, an absent one nullopt.
std::optional<QString> RecordedRequest::query(const QString &name) const
{
    for (const auto &[key, value] : queryItems) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

std::optional<nlohmann::ordered_json> RecordedRequest::json() const
{
    // The last argument turns off exceptions: invalid or empty input comes back as a discarded
    // value and becomes nullopt. A body of literal null is valid JSON and is returned as such.
    auto parsed = nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

void FakeGate::open()
{
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    // Notifying after the lock is released spares the woken threads from blocking on it at once.
    m_changed.notify_all();
}

bool FakeGate::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

int FakeGate::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

bool FakeGate::waitUntilWaiting(int count, std::chrono::milliseconds timeout) const
{
    return spinUntil([&] { return waiting() >= count; }, timeout);
}

// Called by deliver() on a connection's thread. If the gate is already open, the counter goes up
// and down under one lock, so waiting() does not see that request.
bool FakeGate::pass(const std::atomic<bool> &stopping)
{
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    // stop() does not notify gates, so the wait has to wake up by itself to see the flag. While it
    // waits the mutex is free for open() and waiting().
    while (!m_open && !stopping.load())
        m_changed.wait_for(lock, std::chrono::milliseconds(kPollMs));
    --m_waiting;
    // A stopping server wins over an open gate, so the request is dropped even if both happen
    // together.
    return m_open && !stopping.load();
}

FakeResponse FakeResponse::json(int status, const nlohmann::ordered_json &body)
{
    return text(status, platform::jsonBytes(body), QByteArrayLiteral("application/json"));
}

FakeResponse FakeResponse::text(int status, QByteArray body, QByteArray contentType)
{
    FakeResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers.append({QByteArrayLiteral("Content-Type"), std::move(contentType)});
    return response;
}

FakeResponse FakeResponse::redirect(int status, const QByteArray &location)
{
    FakeResponse response;
    response.status = status;
    response.headers.append({QByteArrayLiteral("Location"), location});
    return response;
}

FakeResponse FakeResponse::dropped()
{
    FakeResponse response;
    response.delivery = FakeDelivery::Drop;
    return response;
}

// The full length is still announced, which lets the client tell that the body was cut.
FakeResponse FakeResponse::droppedMidBody(QByteArray body, qsizetype bytesBeforeDrop)
{
    FakeResponse response;
    response.body = std::move(body);
    response.delivery = FakeDelivery::DropMidBody;
    response.bodyBytesBeforeDrop = bytesBeforeDrop;
    return response;
}

FakeResponse FakeResponse::streamed(int status, GeneratedBody body, QByteArray contentType)
{
    FakeResponse response;
    response.status = status;
    response.generated = std::move(body);
    response.headers.append({QByteArrayLiteral("Content-Type"), std::move(contentType)});
    return response;
}

// Replaces every header of that name, whatever its case, so it can override the Content-Type that
// json(), text() and streamed() set.
FakeResponse &FakeResponse::withHeader(QByteArray name, QByteArray value)
{
    headers.removeIf([&](const auto &pair) { return pair.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({std::move(name), std::move(value)});
    return *this;
}

FakeResponse &FakeResponse::heldBy(std::shared_ptr<FakeGate> held)
{
    gate = std::move(held);
    return *this;
}

FakeResponse &FakeResponse::delayedBy(std::chrono::milliseconds wait)
{
    delay = wait;
    return *this;
}

FakeResponse &FakeResponse::trickledEvery(std::chrono::milliseconds pause)
{
    delivery = FakeDelivery::Trickle;
    trickleInterval = pause;
    return *this;
}

FakeHttpServer::FakeHttpServer()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("fake server: socket() failed");
    const int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname() below reads it back. Several
    // servers can so run at once without agreeing on ports.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 64) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(m_listenFd);
        // The destructor does not run when a constructor throws, so the socket is closed by hand
        // first.
        throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    // Started last, because the loop needs the listening socket. Clients may connect as soon as
    // the constructor returns: the kernel queues them until they are accepted.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

FakeHttpServer::~FakeHttpServer()
{
    stop();
}

void FakeHttpServer::stop()
{
    // Only the first call does the work; the destructor after an explicit stop() returns here.
    if (m_stopping.exchange(true))
        return;
    // The accept thread must end before its socket is closed and before the connections are taken,
    // so that none can be added afterwards.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    std::vector<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(m_mutex);
        // The threads are joined outside the lock, since a connection thread may need the same
        // mutex to finish its request. Joining while holding it would deadlock.
        connections = std::move(m_connections);
    }
    for (auto &connection : connections)
        connection->thread.join();
}

QUrl FakeHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QUrl FakeHttpServer::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl().toString() + pathAndQuery);
}

void FakeHttpServer::on(const QByteArray &method, const QString &path, Handler handler, Match match)
{
    std::lock_guard lock(m_mutex);
    // Replacing the handler leaves queued responses in place, and they are still served first. The
    // match kind is part of the key, so an exact and a prefix route on one path are separate.
    m_routes[RouteKey{method, path, match}].handler = std::move(handler);
}

void FakeHttpServer::on(const QByteArray &method, const QString &path, FakeResponse response, Match match)
{
    // The response is copied for each request, but the copies share one gate, so opening it
    // releases them all.
    on(
        method, path, [response = std::move(response)](const RecordedRequest &) { return response; }, match);
}

void FakeHttpServer::enqueue(const QByteArray &method, const QString &path, FakeResponse response, Match match)
{
    std::lock_guard lock(m_mutex);
    m_routes[RouteKey{method, path, match}].queue.push_back(std::move(response));
}

std::vector<RecordedRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::optional<RecordedRequest> FakeHttpServer::lastRequest() const
{
    std::lock_guard lock(m_mutex);
    if (m_requests.empty())
        return std::nullopt;
    return m_requests.back();
}

int FakeHttpServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_requests.size());
}

void FakeHttpServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

bool FakeHttpServer::waitForRequests(int count, std::chrono::milliseconds timeout)
{
    // Counts the recorded requests, so clearRequests() starts the total again from zero.
    return spinUntil([&] { return requestCount() >= count; }, timeout);
}

void FakeHttpServer::acceptLoop()
{
    while (waitFor(m_listenFd, POLLIN, m_stopping)) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Without this the kernel may hold back small writes to merge them, which would blur the
        // timing of trickled bytes.
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // Joins ended threads whenever a new connection arrives, so they don't pile up over a long
        // test. It takes m_mutex itself and so has to run before the lock below.
        reapFinished();
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        // The object is owned through a pointer, so its address stays valid for the thread when
        // the vector grows or is reordered.
        Connection *raw = connection.get();
        std::lock_guard lock(m_mutex);
        m_connections.push_back(std::move(connection));
        raw->thread = std::thread([this, raw] { serve(*raw); });
    }
}

void FakeHttpServer::reapFinished()
{
    std::vector<std::unique_ptr<Connection>> done;
    {
        std::lock_guard lock(m_mutex);
        // Moves the running connections to the front and the finished ones behind `split`, from
        // where they are taken out. They are joined after the lock is released.
        auto split = std::partition(m_connections.begin(), m_connections.end(),
                                    [](const auto &c) { return !c->finished.load(); });
        std::move(split, m_connections.end(), std::back_inserter(done));
        m_connections.erase(split, m_connections.end());
    }
    for (auto &connection : done)
        connection->thread.join();
}

void FakeHttpServer::serve(Connection &connection)
{
    // Outlives the single request: on a kept-alive connection it carries over bytes that arrived
    // early.
    QByteArray buffer;
    while (!m_stopping.load()) {
        std::optional<RecordedRequest> request = readRequest(connection.fd, buffer, m_stopping);
        if (!request)
            break;
        const int now = ++m_inFlight;
        int seen = m_maxConcurrent.load();
        // Raises the maximum without a lock. A failed exchange reloads `seen`: if this thread has
        // 3 and another has just stored 4, the loop ends and 4 stays.
        while (now > seen && !m_maxConcurrent.compare_exchange_weak(seen, now)) {
        }
        {
            std::lock_guard lock(m_mutex);
            // Recorded before it is answered, so a test can inspect a request that is still held
            // at a gate.
            m_requests.push_back(*request);
        }
        const FakeResponse response = resolve(*request);
        const bool keepOpen = deliver(connection.fd, *request, response);
        --m_inFlight;
        if (!keepOpen)
            break;
    }
    ::shutdown(connection.fd, SHUT_RDWR);
    ::close(connection.fd);
    // Must stay last: reapFinished() takes it as the sign that joining this thread will not block
    // for long.
    connection.finished.store(true);
}

FakeResponse FakeHttpServer::resolve(const RecordedRequest &request)
{
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        std::vector<RouteKey> candidates{{request.method, request.path, Match::Exact},
                                         {QByteArray(kAnyMethod), request.path, Match::Exact}};
        std::vector<RouteKey> prefixes;
        for (const auto &[key, route] : m_routes) {
            if (key.match == Match::Prefix && (key.method == request.method || key.method == kAnyMethod) &&
                request.path.startsWith(key.path))
                prefixes.push_back(key);
        }
        // Longest prefix first: for "/v1/models/x", the route "/v1/models/" is tried before
        // "/v1/". On the same path, a named method goes before kAnyMethod.
        std::stable_sort(prefixes.begin(), prefixes.end(), [](const RouteKey &a, const RouteKey &b) {
            if (a.path.size() != b.path.size())
                return a.path.size() > b.path.size();
            return a.method != kAnyMethod && b.method == kAnyMethod;
        });
        candidates.insert(candidates.end(), prefixes.begin(), prefixes.end());
        for (const RouteKey &key : candidates) {
            const auto it = m_routes.find(key);
            if (it == m_routes.end())
                continue;
            Route &route = it->second;
            if (!route.queue.empty()) {
                // Taken out under the lock, so two requests arriving together can't get the same
                // one-shot response.
                FakeResponse next = std::move(route.queue.front());
                route.queue.pop_front();
                return next;
            }
            if (route.handler) {
                // The handler is copied and called after the lock is released. It may therefore
                // call back into the server, and a slow one doesn't hold up other requests.
                handler = route.handler;
                break;
            }
        }
    }
    if (!handler)
        return FakeResponse::text(404, QByteArrayLiteral("Not Found"));
    // An exception leaving a thread's function would end the process; here it becomes a 500 whose
    // body carries the message.
    try {
        return handler(request);
    } catch (const std::exception &error) {
        return FakeResponse::text(500, QByteArray("fake handler failed: ") + error.what());
    }
}

// Returns whether the connection can carry another request; on false, serve() closes it.
bool FakeHttpServer::deliver(int fd, const RecordedRequest &request, const FakeResponse &response)
{
    if (response.gate && !response.gate->pass(m_stopping))
        return false;
    // Sleeps in slices to stay responsive to stop(): a delay of 50 ms becomes 20, 20 and 10.
    for (auto waited = 0ms; waited < response.delay; waited += std::chrono::milliseconds(kPollMs)) {
        if (m_stopping.load())
            return false;
        std::this_thread::sleep_for(std::min(std::chrono::milliseconds(kPollMs), response.delay - waited));
    }
    // Checked after the gate and the delay, so a response can be held first and then dropped.
    if (m_stopping.load() || response.delivery == FakeDelivery::Drop)
        return false;

    const bool close = wantsClose(request) || response.delivery == FakeDelivery::DropMidBody;
    // HTTP gives these answers no body. Bytes sent anyway would be read by the client as the start
    // of the next answer.
    const bool bodiless = request.method == "HEAD" || response.status == 204 || response.status == 304 ||
                          (response.status >= 100 && response.status < 200);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      (response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // A generated body is handled before the delivery kinds below, so trickling and DropMidBody do
    // not apply to it. Its connection closes afterwards in every case.
    if (response.generated) {
        const GeneratedBody &generated = *response.generated;
        if (generated.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else if (!platform::findHeader(response.headers, "Content-Length"))
            head += "Content-Length: " + QByteArray::number(generated.size) + "\r\n";
        head += "Connection: close\r\n\r\n";
        deliverGenerated(fd, std::move(head), generated, bodiless);
        return false;
    }
    // A Content-Length set by the test is kept as it is. Otherwise it is the size of the full
    // body, even for HEAD or a body about to be cut.
    if (!platform::findHeader(response.headers, "Content-Length") && response.status != 204 && response.status != 304)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (close)
        head += "Connection: close\r\n";
    head += "\r\n";

    QByteArray body = bodiless ? QByteArray() : response.body;
    if (response.delivery == FakeDelivery::DropMidBody) {
        // For a 10-byte body, -1 sends 5 bytes, 3 sends 3, and 20 is limited to 10.
        const qsizetype sent =
            response.bodyBytesBeforeDrop < 0 ? body.size() / 2 : std::min(response.bodyBytesBeforeDrop, body.size());
        body.truncate(sent);
    }
    if (response.delivery == FakeDelivery::Trickle) {
        if (!sendAll(fd, head, m_stopping))
            return false;
        for (qsizetype i = 0; i < body.size(); ++i) {
            for (auto waited = 0ms; waited < response.trickleInterval; waited += std::chrono::milliseconds(kPollMs)) {
                if (m_stopping.load())
                    return false;
                std::this_thread::sleep_for(
                    std::min(std::chrono::milliseconds(kPollMs), response.trickleInterval - waited));
            }
            // A client that gave up has closed the connection: the send fails.
            if (!sendAll(fd, body.mid(i, 1), m_stopping))
                return false;
        }
        return !close;
    }
    if (!sendAll(fd, head + body, m_stopping))
        return false;
    return !close;
}

bool FakeHttpServer::deliverGenerated(int fd, QByteArray head, const GeneratedBody &body, bool bodiless)
{
    if (!sendAll(fd, head, m_stopping))
        return false;
    if (bodiless)
        return true;
    constexpr qint64 kPiece = 64 * 1024;
    QByteArray piece(kPiece, Qt::Uninitialized);
    // Sending ends at the smallest of the limits: with a size of 100000 and stallAfter 70000,
    // pieces of 65536 and 4464 bytes go out.
    qint64 end = body.size;
    if (body.stallAfter >= 0)
        end = std::min(end, body.stallAfter);
    if (body.dropAfter >= 0)
        end = std::min(end, body.dropAfter);
    for (qint64 offset = 0; offset < end;) {
        const qint64 n = std::min(kPiece, end - offset);
        if (body.fill) {
            // Gets the absolute offset and must write all n bytes, as the piece still holds the
            // data of the round before.
            body.fill(offset, piece.data(), n);
        } else {
            for (qint64 i = 0; i < n; ++i)
                piece[i] = GeneratedBody::patternByte(offset + i);
        }
        // The unchunked form only points into `piece` without copying, which works because
        // sendAll() is done with it before the next round overwrites it.
        QByteArray out = body.chunked ? QByteArray::number(n, 16) + "\r\n" + piece.left(n) + "\r\n"
                                      : QByteArray::fromRawData(piece.constData(), n);
        if (!sendAll(fd, out, m_stopping))
            return false;
        offset += n;
    }
    // The stall is tested before the cut, so with both limits set below the size the connection is
    // held, not closed.
    if (body.stallAfter >= 0 && body.stallAfter < body.size) {
        while (!m_stopping.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        return false;
    }
    // Returning without the final zero chunk lets a chunked client, too, tell a cut body from a
    // complete one.
    if (end < body.size)
        return false;
    if (body.chunked)
        return sendAll(fd, QByteArrayLiteral("0\r\n\r\n"), m_stopping);
    return true;
}

} // namespace folvia::test
