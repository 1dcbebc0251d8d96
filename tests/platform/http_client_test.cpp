// SPDX-License-Identifier: MIT
#include <platform/http_client.h>

#include <fakes/fake_http_server.h>
#include <support/test_support.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace folvia;
using namespace folvia::platform;
using folvia::test::FakeGate;
using folvia::test::FakeHttpServer;
using folvia::test::FakeResponse;
using namespace std::chrono_literals;

namespace {

// Runs a request that must fail in transport and gives the error.
HttpTransportError transportFailure(QCoro::Task<HttpResponse> &&task)
{
    // Only a transport error is caught here. Another exception type passes through and fails the
    // calling test by itself.
    try {
        test::run(std::move(task));
    } catch (const HttpTransportError &error) {
        return error;
    }
    // A function that returns a value cannot use FAIL, so the failure is recorded and a
    // placeholder error goes back. The caller's check of the kind then usually fails as well.
    ADD_FAILURE() << "the request did not fail in transport";
    return HttpTransportError(TransportErrorKind::Other);
}

// Each test gets a new server and client, so request counts start from zero. The client is
// declared last and is therefore destroyed first, while the server still exists.
class HttpClientTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    HttpClient client;
};

} // namespace

TEST_F(HttpClientTest, EveryStatusIsAResponseNotAFailure)
{
    struct Case {
        int status;
        bool success;
    };
    // 299 and 304 sit on either side of the success limit: the 2xx range counts as success, and a
    // 304 does not, though it is no error either.
    for (const Case &c : {Case{200, true}, Case{204, true}, Case{299, true}, Case{304, false}, Case{401, false},
                          Case{404, false}, Case{429, false}, Case{500, false}, Case{503, false}}) {
        SCOPED_TRACE(c.status);
        // Registering the same route again replaces the previous answer, which lets one path serve
        // all the statuses.
        server.on("GET", "/status", FakeResponse::text(c.status, "body").withHeader("Retry-After", "7"));
        const HttpResponse response = test::run(client.get(server.url("/status")));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.isSuccess(), c.success);
        EXPECT_FALSE(response.reason.isEmpty());
        // The header was set as "Retry-After" and is looked up in lower case, so header names must
        // match without regard to case.
        EXPECT_EQ(response.header("retry-after"), QByteArray("7"));
        // HTTP gives 204 and 304 answers no body, so the text handed to the server is not expected
        // back for them.
        if (c.status != 204 && c.status != 304) {
            EXPECT_EQ(response.body, "body");
        }
    }
    EXPECT_EQ(client.inFlight(), 0);
}

TEST_F(HttpClientTest, EnsureSuccessThrowsStatusErrorWithCappedMaskedBody)
{
    // The token stands near the start so that it falls inside the excerpt and has to be masked
    // there. The 5000 bytes of padding push the body past the excerpt limit.
    const QByteArray body =
        "{\"error\":\"Bearer abcdefghijkl1234 rejected\",\"pad\":\"" + QByteArray(5000, 'x') + "\"}";
    server.on("GET", "/fail", FakeResponse::text(500, body));
    const HttpResponse response = test::run(client.get(server.url("/fail")));
    try {
        response.ensureSuccess();
        FAIL() << "no HttpStatusError";
    } catch (const HttpStatusError &error) {
        EXPECT_EQ(error.status(), 500);
        EXPECT_EQ(error.reason(), "Internal Server Error");
        EXPECT_EQ(error.response().body, body); // the caller still has all of it
        EXPECT_TRUE(error.message().startsWith("HTTP 500 Internal Server Error: {\"error\":"));
        EXPECT_TRUE(error.message().endsWith(QStringLiteral("…")));
        // The 64 leaves room for what surrounds the excerpt: "HTTP 500 Internal Server Error: " is
        // 32 characters and the ellipsis one more.
        EXPECT_LT(error.message().size(), HttpStatusError::kBodyExcerptLimit + 64);
        EXPECT_FALSE(error.message().contains("abcdefghijkl1234"));
        EXPECT_FALSE(error.bodyExcerpt().contains("abcdefghijkl1234"));
        EXPECT_TRUE(printable(error).startsWith("Exception: HTTP 500"));
    }

    server.on("GET", "/ok", FakeResponse::text(200, "fine"));
    // On success ensureSuccess hands the response back, so calls can be chained on it.
    EXPECT_EQ(test::run(client.get(server.url("/ok"))).ensureSuccess().text(), "fine");
}

TEST_F(HttpClientTest, MissingOrIncompleteAnswersAreTransportFailuresWithoutUrlOrHeaders)
{
    // The inner server is used only to obtain a port number. It is destroyed at the closing brace,
    // so by the time of the request it no longer listens there.
    quint16 closedPort;
    {
        FakeHttpServer gone;
        closedPort = gone.port();
    }
    server.on("GET", "/drop", FakeResponse::dropped());
    server.on("POST", "/drop", FakeResponse::dropped());
    // Here the status line has arrived before the connection ends. The partial body must still be
    // reported as Closed and not returned as a short 200 response.
    server.on("GET", "/cut", FakeResponse::droppedMidBody(QByteArray(4000, 'a')));

    struct Case {
        const char *name;
        QUrl url;
        QByteArray method;
        TransportErrorKind kind;
    };
    // The marker strings in the query and headers occur nowhere else, so finding one in the error
    // text proves that it leaked from the request.
    const QString query = QStringLiteral("?key=SECRETQUERY1&format=json");
    const std::vector<Case> cases{
        {"refused", QUrl(QStringLiteral("http://127.0.0.1:%1/x%2").arg(closedPort).arg(query)), "GET",
         TransportErrorKind::ConnectionRefused},
        {"dropped GET", server.url("/drop" + query), "GET", TransportErrorKind::Closed},
        {"dropped POST", server.url("/drop" + query), "POST", TransportErrorKind::Closed},
        {"cut mid-body", server.url("/cut" + query), "GET", TransportErrorKind::Closed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.method = c.method;
        request.url = c.url;
        request.headers = {
            {"x-api-key", "SECRETHEADER2"}, {"Authorization", "Bearer SECRETTOKEN3"}, {"Content-Type", "text/plain"}};
        // Long enough not to interfere, yet it keeps a hanging request from blocking the test. It
        // would then show up as Timeout, which no case expects.
        request.timeout = 10s;
        const HttpTransportError error = transportFailure(client.send(request));
        EXPECT_EQ(error.kind(), c.kind);
        const QString text = printable(error);
        EXPECT_TRUE(text.startsWith("Exception: Network request failed: ")) << text.toStdString();
        // The host and the paths are searched for too: the message may say what went wrong but not
        // where the request was going.
        for (const char *secret : {"SECRETQUERY1", "SECRETHEADER2", "SECRETTOKEN3", "127.0.0.1", "/drop", "/cut"})
            EXPECT_FALSE(text.contains(QLatin1String(secret))) << text.toStdString();
    }
    EXPECT_EQ(client.inFlight(), 0);
}

TEST_F(HttpClientTest, TimeOutAbortsTheRequest)
{
    auto gate = std::make_shared<FakeGate>();
    server.on("GET", "/held", FakeResponse::text(200, "late").heldBy(gate));
    // Two seconds is ten times the limit set below. Neither route sends anything within 200 ms, so
    // the total and the inactivity limit must both expire.
    server.on("GET", "/trickle", FakeResponse::text(200, "late").delayedBy(2s));

    for (const TimeoutMode mode : {TimeoutMode::Total, TimeoutMode::Inactivity}) {
        for (const char *path : {"/held", "/trickle"}) {
            SCOPED_TRACE(path);
            HttpRequest request;
            request.url = server.url(path);
            request.timeout = 200ms;
            request.timeoutMode = mode;
            const HttpTransportError error = transportFailure(client.send(request));
            EXPECT_EQ(error.kind(), TransportErrorKind::Timeout);
            // The message names the configured limit, not the time measured, which is why it can
            // be compared exactly.
            EXPECT_EQ(error.message(), "Network request failed: timed out after 200 ms");
            // The count is back to zero as soon as the failure is delivered, so a timed-out
            // request leaves nothing behind for the next round.
            EXPECT_EQ(client.inFlight(), 0);
        }
    }
    // Lets the answers still held on the server go before the fixture is torn down.
    gate->open();
}

TEST_F(HttpClientTest, ATotalLimitEndsAnAnswerThatTricklesInWhateverTheSilenceLimit)
{
    // Four seconds of body, a byte every 40 ms: never silent for long.
    server.on("GET", "/trickle", FakeResponse::text(200, QByteArray(100, 'x')).trickledEvery(40ms));

    struct Case {
        const char *name;
        std::optional<std::chrono::milliseconds> timeout;
        TimeoutMode mode;
    };
    // A byte every 40 ms never trips the one-second silence limit, and the first case has no such
    // limit at all. In both, only the total limit can end the request.
    for (const Case &c : {Case{"no other limit", std::nullopt, TimeoutMode::Total},
                          Case{"a silence limit", 1s, TimeoutMode::Inactivity}}) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.url = server.url("/trickle");
        request.timeout = c.timeout;
        request.timeoutMode = c.mode;
        request.totalTimeout = 300ms;
        const HttpTransportError error = transportFailure(client.send(request));
        EXPECT_EQ(error.kind(), TransportErrorKind::Timeout);
        // 300 and not 1000 shows which limit fired: totalTimeout works beside timeout and does not
        // depend on timeoutMode.
        EXPECT_EQ(error.message(), "Network request failed: timed out after 300 ms");
        EXPECT_EQ(client.inFlight(), 0);
    }

    // A total limit the exchange stays within changes nothing.
    server.on("GET", "/quick", FakeResponse::text(200, "ok"));
    HttpRequest quick;
    quick.url = server.url("/quick");
    // No timeout is set here, so this also covers a total limit that stands alone and is not
    // reached.
    quick.totalTimeout = 10s;
    EXPECT_EQ(test::run(client.send(quick)).body, "ok");
}

TEST_F(HttpClientTest, CancellingATokenAbortsItsRequestsAtOnceAndOnlyThem)
{
    auto gate = std::make_shared<FakeGate>();
    server.on("GET", "/held", FakeResponse::text(200, "ok").heldBy(gate));
    CancellationSource source;
    HttpRequest watched;
    // Both requests reach the same route, since the query takes no part in matching. It only tells
    // the two apart.
    watched.url = server.url("/held?watched");
    watched.cancellation = source.token();
    HttpRequest other;
    other.url = server.url("/held?other");
    // The requests start when send is called, not when the task is run, so both are under way
    // before either is awaited.
    auto cancelled = client.send(watched);
    auto untouched = client.send(other);
    // Both requests must have reached the server before the cancel. Otherwise the test could pass
    // by cancelling one that had not yet been sent.
    ASSERT_TRUE(gate->waitUntilWaiting(2));

    source.cancel();
    // Checked before the cancelled task is run: cancel itself takes the request out of the count,
    // without waiting for anyone to collect the result.
    EXPECT_EQ(client.inFlight(), 1);
    EXPECT_EQ(transportFailure(std::move(cancelled)).kind(), TransportErrorKind::Cancelled);

    // A request with a token cancelled already never leaves.
    const int before = server.requestCount();
    EXPECT_EQ(transportFailure(client.send(watched)).kind(), TransportErrorKind::Cancelled);
    EXPECT_EQ(server.requestCount(), before);

    // The gate has to open before the other task is run, or its answer would stay held. Its 200
    // then shows that the cancel did not touch it.
    gate->open();
    EXPECT_EQ(test::run(std::move(untouched)).status, 200);
    EXPECT_EQ(client.inFlight(), 0);
}

TEST_F(HttpClientTest, CloseFailsEveryRequestInFlightAndEveryLaterOneAsCancelled)
{
    auto gate = std::make_shared<FakeGate>();
    server.on("GET", "/held", FakeResponse::text(200, "ok").heldBy(gate));
    std::vector<QCoro::Task<HttpResponse>> tasks;
    for (int i = 0; i < 3; ++i)
        tasks.push_back(client.get(server.url(QStringLiteral("/held?n=%1").arg(i))));
    // All three requests are held at the server, so close meets exchanges that are really open.
    ASSERT_TRUE(gate->waitUntilWaiting(3));
    client.close();
    // Close empties the count at once. The tasks still exist and deliver their failure when they
    // are run below.
    EXPECT_EQ(client.inFlight(), 0);
    for (auto &task : tasks)
        EXPECT_EQ(transportFailure(std::move(task)).kind(), TransportErrorKind::Cancelled);
    const int before = server.requestCount();
    // A closed client stays closed: a new request fails with the same kind as the aborted ones,
    // and the server does not see it.
    EXPECT_EQ(transportFailure(client.get(server.url("/held?late"))).kind(), TransportErrorKind::Cancelled);
    EXPECT_EQ(server.requestCount(), before);
    gate->open();
}

TEST_F(HttpClientTest, RequestsRunConcurrentlyAndAreCounted)
{
    auto gate = std::make_shared<FakeGate>();
    server.on("GET", "/held", FakeResponse::text(200, "ok").heldBy(gate));
    std::vector<QCoro::Task<HttpResponse>> tasks;
    for (int i = 0; i < 3; ++i)
        tasks.push_back(client.get(server.url(QStringLiteral("/held?n=%1").arg(i))));
    // Each request is counted by the time get returns, before the server has confirmed any of
    // them.
    EXPECT_EQ(client.inFlight(), 3);
    ASSERT_TRUE(gate->waitUntilWaiting(3));
    EXPECT_EQ(server.requestCount(), 3);
    // With the gate shut no request can finish, so a peak of three means they were open together
    // and not sent one after another.
    EXPECT_EQ(server.maxConcurrent(), 3);
    // Opened before the first task is run, since each run waits for an answer that the gate is
    // holding back.
    gate->open();
    for (auto &task : tasks)
        EXPECT_EQ(test::run(std::move(task)).status, 200);
    EXPECT_EQ(client.inFlight(), 0);
}

TEST_F(HttpClientTest, DestroyedClientFailsPendingAwaitersAsCancelled)
{
    auto gate = std::make_shared<FakeGate>();
    server.on("GET", "/held", FakeResponse::text(200, "ok").heldBy(gate));
    // A client of its own, so the test can destroy it while the fixture's server keeps running.
    auto doomed = std::make_unique<HttpClient>();
    auto task = doomed->get(server.url("/held"));
    ASSERT_TRUE(server.waitForRequests(1));
    // The task outlives its client here. It must still end, as Cancelled, instead of waiting for
    // an answer that nobody will deliver.
    doomed.reset();
    EXPECT_EQ(transportFailure(std::move(task)).kind(), TransportErrorKind::Cancelled);
    gate->open();
}

TEST_F(HttpClientTest, BodiesDecodeAsUtf8AndJsonNeverThrows)
{
    // The title mixes characters of two, three and four bytes in UTF-8, the last of which takes
    // two units in a QString.
    const QString title = QStringLiteral("Müller – 東京 😀");
    server.on("GET", "/json", FakeResponse::json(200, {{"title", title.toStdString()}, {"n", 2}}));
    server.on("GET", "/html", FakeResponse::text(502, "<html>Bad gateway</html>", "text/html"));
    // Neither 0xFF nor 0xFE can occur in UTF-8, so each counts as a separate bad byte, although
    // the header declares the charset as UTF-8.
    server.on("GET", "/broken", FakeResponse::text(200, "{\"t\":\"\xff\xfe\"}", "application/json; charset=UTF-8"));

    const HttpResponse json = test::run(client.get(server.url("/json")));
    const auto parsed = json.json();
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(QString::fromStdString(parsed->at("title").get<std::string>()), title);
    // The text is the body as it was sent, with the keys in the order given and the characters
    // unescaped.
    EXPECT_EQ(json.text(), QStringLiteral("{\"title\":\"%1\",\"n\":2}").arg(title));
    EXPECT_EQ(json.utf8Text(), json.text());
    // No charset declared: read as Latin-1, byte for byte.
    EXPECT_EQ(json.textByCharset(), QString::fromLatin1(json.body));

    const HttpResponse html = test::run(client.get(server.url("/html")));
    // A body that is not JSON gives an empty result and no exception, so callers can try json on
    // an error page.
    EXPECT_FALSE(html.json().has_value());
    EXPECT_EQ(html.text(), "<html>Bad gateway</html>");

    const HttpResponse broken = test::run(client.get(server.url("/broken")));
    // The header says "UTF-8" and the result is lower case, so callers can compare charset names
    // directly.
    EXPECT_EQ(broken.charset(), "utf-8");
    // Each byte that is not UTF-8 costs one character, not the answer.
    const auto repaired = broken.json();
    ASSERT_TRUE(repaired.has_value());
    EXPECT_EQ(QString::fromStdString(repaired->at("t").get<std::string>()), QStringLiteral("\uFFFD\uFFFD"));
    // The strict readers, utf8Text and textByCharset, give nothing when a byte is invalid. The
    // lenient text method puts replacement characters in and always has something to show.
    EXPECT_FALSE(broken.utf8Text().has_value());
    EXPECT_FALSE(broken.textByCharset().has_value());
    EXPECT_TRUE(broken.text().contains(QChar::ReplacementCharacter));
}

TEST_F(HttpClientTest, PostJsonKeepsKeyOrderNumberKindsAndReplacesInvalidUtf8)
{
    server.on("POST", "/echo", FakeResponse::text(200, "ok"));
    // An ordered_json keeps "b" ahead of "a", where a sorted object would swap them. The values 1
    // and 1.0 check that integers and floats stay distinct.
    nlohmann::ordered_json body = {{"b", 1}, {"a", 1.0}, {"z", "\xc3\xa9"}, {"bad", std::string("x\xff")}};
    const HttpResponse response =
        test::run(client.postJson(server.url("/echo"), body, {{"Authorization", "Bearer k"}}));
    EXPECT_EQ(response.status, 200);
    const auto request = server.lastRequest();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, "POST");
    // The valid two-byte character goes out raw and not as an escape. The lone 0xFF becomes EF BF
    // BD, the UTF-8 form of U+FFFD.
    EXPECT_EQ(request->body, "{\"b\":1,\"a\":1.0,\"z\":\"\xc3\xa9\",\"bad\":\"x\xef\xbf\xbd\"}");
    EXPECT_EQ(request->header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(request->header("authorization"), QByteArray("Bearer k"));

    // A caller's own Content-Type is not doubled.
    test::run(client.postJson(server.url("/echo"), {{"x", 1}}, {{"content-type", "application/json"}}));
    int contentTypes = 0;
    const auto second = server.lastRequest();
    ASSERT_TRUE(second.has_value());
    for (const auto &[name, value] : second->headers)
        contentTypes += name.compare("Content-Type", Qt::CaseInsensitive) == 0;
    EXPECT_EQ(contentTypes, 1);
}

TEST_F(HttpClientTest, HeadersAndQueryAreSentAsGiven)
{
    server.on("GET", "/users/1/items/", FakeResponse::text(200, "[]").withHeader("Total-Results", "12"));
    const HttpResponse response =
        test::run(client.get(server.url("/users/1/items/?format=json&start=100&limit=100"),
                             {{"Zotero-API-Version", "3"}, {"Zotero-API-Key", ""}}, kDefaultApiTimeout));
    EXPECT_EQ(response.header("total-results"), QByteArray("12"));
    const auto request = server.lastRequest();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->path, "/users/1/items/");
    // Comparing the raw query shows that order and separators survive. The parsed lookup below
    // would not notice a reordering.
    EXPECT_EQ(request->rawQuery, "format=json&start=100&limit=100");
    EXPECT_EQ(request->query("start"), QString("100"));
    EXPECT_EQ(request->header("zotero-api-version"), QByteArray("3"));
    EXPECT_EQ(request->header("ZOTERO-API-KEY"), QByteArray(""));
}

TEST_F(HttpClientTest, HeadersWithLineBreaksOrNulAreRefusedAndNothingIsSent)
{
    server.on("GET", "/items", FakeResponse::text(200, "[]"));
    // The values cover CR LF, each of the two alone, and NUL; the names cover CR LF and NUL. A
    // check for the pair only would let the single characters through.
    const std::vector<std::pair<QByteArray, QByteArray>> unsafe = {
        {"Zotero-API-Key", "key\r\nX-Injected: yes"},
        {"Zotero-API-Key", "key\nX-Injected: yes"},
        {"Zotero-API-Key", "key\rX-Injected: yes"},
        {"Zotero-API-Key", QByteArray("key\0rest", 8)},
        {"X-Name\r\nX-Injected", "yes"},
        {QByteArray("X-Name\0", 7), "yes"},
    };
    for (const auto &[name, value] : unsafe) {
        try {
            test::run(client.get(server.url("/items"), {{"Zotero-API-Version", "3"}, {name, value}}));
            ADD_FAILURE() << "sent with header " << name.toStdString();
        } catch (const AppError &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("line break or NUL"))) << error.message().toStdString();
            EXPECT_FALSE(error.message().contains(QStringLiteral("Injected")));
        }
    }
    // Also shows that the valid version header did not go out alone: one bad header stops the
    // whole request.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(client.inFlight(), 0);

    // Ordinary values, an empty one included, still go out.
    test::run(client.get(server.url("/items"), {{"Zotero-API-Key", ""}, {"Authorization", "Bearer a b\tc"}}));
    // Exactly one, as none of the refused requests was counted. The tab in the value is allowed.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWithinTheOrigin)
{
    // A second server listens on another port, and a different port already makes a different
    // origin.
    FakeHttpServer elsewhere;
    elsewhere.on("GET", "/final", FakeResponse::text(200, "elsewhere"));
    server.on("GET", "/final", FakeResponse::text(200, "final"));
    // This Location is only a path and resolves against the server itself, while the next one is
    // an absolute URL.
    server.on("GET", "/same", FakeResponse::redirect(302, "/final"));
    server.on("GET", "/cross", FakeResponse::redirect(302, elsewhere.url("/final").toEncoded()));

    EXPECT_EQ(test::run(client.get(server.url("/same"))).text(), "final");
    EXPECT_EQ(transportFailure(client.get(server.url("/cross"))).message(),
              "Network request failed: redirect to another origin refused (InsecureRedirectError)");
    // The redirect is refused before the other server is contacted, not after its answer has come
    // back.
    EXPECT_EQ(elsewhere.requestCount(), 0);

    HttpRequest manual;
    manual.url = server.url("/same");
    // With redirects off, the 302 comes back as an ordinary response and the caller can read its
    // Location.
    manual.redirects = RedirectPolicy::None;
    const HttpResponse response = test::run(client.send(manual));
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.header("location"), QByteArray("/final"));
}

TEST(FakeHttpServer, RoutesAnswerFromTheirQueueThenTheirHandlerElse404)
{
    FakeHttpServer server;
    HttpClient client;
    // Both this prefix route and the exact one below match "/api/items", so the fetches also show
    // which of them wins.
    server.on("GET", "/api/", FakeResponse::text(200, "prefix"), FakeHttpServer::Match::Prefix);
    server.on(FakeHttpServer::kAnyMethod, "/api/items", FakeResponse::text(200, "exact"));
    server.enqueue("GET", "/api/items", FakeResponse::text(429, "slow down").withHeader("Retry-After", "1"));

    auto fetch = [&](const QString &path) { return test::run(client.get(server.url(path))); };
    // The queued 429 is used up by the first fetch. The second gets the exact route's answer, and
    // only "/api/other" falls to the prefix.
    const HttpResponse first = fetch("/api/items");
    EXPECT_EQ(first.status, 429);
    EXPECT_EQ(first.header("Retry-After"), QByteArray("1"));
    EXPECT_EQ(fetch("/api/items").text(), "exact");
    EXPECT_EQ(fetch("/api/other?x=1").text(), "prefix");
    EXPECT_EQ(fetch("/nothing").status, 404);
    // The request answered with 404 is counted as well.
    EXPECT_EQ(server.requestCount(), 4);
}

TEST_F(HttpClientTest, StreamedBodiesArriveInPiecesAndTheReceiverCanStopThem)
{
    test::GeneratedBody generated;
    // The odd 3 bytes beyond 5 MiB keep the body from ending on a round block size, so a lost last
    // piece would show in the total.
    generated.size = 5 * 1024 * 1024 + 3;
    server.on("GET", "/big", FakeResponse::streamed(200, generated));

    int heads = 0;
    qint64 received = 0;
    // One flag for the whole body, so that a wrong byte gives one failure and not millions.
    bool inOrder = true;
    BodyReceiver receiver;
    receiver.head = [&](const HttpResponse &head) {
        ++heads;
        EXPECT_EQ(head.status, 200);
        EXPECT_TRUE(head.body.isEmpty());
        return true;
    };
    // Pieces may be of any size, so each byte is checked by its offset in the whole body. The
    // received total may grow only after the loop, since the offset is built on it.
    receiver.piece = [&](QByteArrayView piece) {
        EXPECT_EQ(heads, 1);
        for (qsizetype i = 0; i < piece.size(); ++i)
            inOrder = inOrder && piece[i] == test::GeneratedBody::patternByte(received + i);
        received += piece.size();
        return true;
    };
    HttpRequest request;
    request.url = server.url("/big");
    const HttpResponse response = test::run(client.stream(request, receiver));
    EXPECT_EQ(response.status, 200);
    // The bytes went to the receiver, so the final response carries the status but no body.
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_EQ(received, generated.size);
    EXPECT_TRUE(inOrder);

    // Stopped in the body, and at the head.
    qint64 stoppedAfter = 0;
    // The head callback may be left unset, and the body is then delivered without asking.
    receiver.head = nullptr;
    receiver.piece = [&](QByteArrayView piece) {
        stoppedAfter += piece.size();
        // Returns false once 1 MiB has come in, which ends the transfer as Stopped, a kind
        // distinct from Cancelled.
        return stoppedAfter < 1024 * 1024;
    };
    EXPECT_EQ(transportFailure(client.stream(request, receiver)).kind(), TransportErrorKind::Stopped);
    EXPECT_LT(stoppedAfter, generated.size);

    server.on("GET", "/missing", FakeResponse::text(404, "gone"));
    request.url = server.url("/missing");
    int pieces = 0;
    // Turning down the 404 at the head must keep its body from reaching the piece callback.
    receiver.head = [](const HttpResponse &head) { return head.status == 200; };
    // Always returns true while it counts, so the stop can only have come from the head.
    receiver.piece = [&](QByteArrayView) { return ++pieces > 0; };
    EXPECT_EQ(transportFailure(client.stream(request, receiver)).kind(), TransportErrorKind::Stopped);
    EXPECT_EQ(pieces, 0);
    EXPECT_EQ(client.inFlight(), 0);
}
