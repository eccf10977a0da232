// The HTTP client against real loopback servers (cpp-httplib), over HTTP and HTTPS.

#include "tests/support/Httplib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/HttpSession.h"
#include "tests/platform/dispatch/DispatchTestSupport.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestSupport.h"

namespace {

using net::HttpClient;
using net::HttpError;
using net::HttpRequest;
using net::HttpResponse;
using net::HttpSession;

constexpr double kWait = 10.0;   // bound of every wait for an answer

// An httplib server on a free loopback port, served from its own thread until destroyed.
class LoopbackServer {
public:
    // The server is passed in so that a test can hand over an httplib::SSLServer, which derives
    // from Server. A handler that blocks, as /hold does, occupies one pool thread for as long as
    // it waits, so `threads` has to exceed the number of such handlers.
    explicit LoopbackServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>(),
                            size_t threads = 8)
        : server_(std::move(server))
    {
        // httplib calls this factory when it starts listening and deletes the pool itself when the
        // loop ends, hence the plain new.
        server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    }

    ~LoopbackServer()
    {
        // stop() must come before join(), because it makes listen_after_bind() return and so ends
        // the thread. The loop shuts its pool down first, so a handler that still blocks holds up
        // the join. If start() never ran or its bind failed, there is no thread and joining would
        // throw.
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }

    // Register routes before start(): the serving thread reads the handler tables without a lock.
    httplib::Server& routes() { return *server_; }

    // Binds and starts serving; requests wait in the listen backlog until the loop runs.
    void start()
    {
        // The bind happens on the caller's thread, so port_ is set before the server thread exists
        // and url() works as soon as start() returns. A failed bind gives -1, and the assertion
        // then leaves this function before the thread is made; it does not stop the caller.
        port_ = server_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_->listen_after_bind(); });
    }

    std::string url(const std::string& path, const std::string& scheme = "http") const
    {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }

    int port() const { return port_; }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// Starts `request` with its completion on the main queue, pumps the main loop until it
// arrives and returns it; checks it really ran on the main thread.
HttpResponse runOnMain(HttpClient& client, HttpRequest request)
{
    // The completion holds its own references to both slots, so one that comes after the wait has
    // run out still writes into live memory.
    auto result = std::make_shared<std::optional<HttpResponse>>();
    auto onMain = std::make_shared<bool>(false);
    (void)client.start(
        std::move(request),
        [result, onMain](HttpResponse response) {
            *onMain = dispatch::isMainThread();
            *result = std::move(response);
        },
        dispatch::mainQueue());
    // The completion is queued on the main queue, which this thread has to pump; simply blocking
    // here would never see it arrive. The helper must therefore be called from the main thread.
    EXPECT_TRUE(dispatch::runMainUntil([&] { return result->has_value(); }, kWait));
    EXPECT_TRUE(*onMain);
    // Reading the empty optional would be undefined, so after a time-out the caller gets a made-up
    // response with error Other instead.
    if (!result->has_value()) {
        HttpResponse none;
        none.error = HttpError::Other;
        none.errorMessage = "no completion";
        return none;
    }
    return std::move(**result);
}

// A loopback port that was free a moment ago and has nothing listening on it.
int freeClosedPort()
{
    // Binding to port 0 lets the kernel pick a free port, which getsockname() reads back in
    // network order. The socket never listens and is closed again, so connecting to the port is
    // refused unless another process takes it in the meantime. The result is 0 if either call
    // fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// Byte i is (7i + i/256) mod 256; byte 37, for example, is 259 mod 256 = 3. As 7 is odd, the first
// 256 bytes take each value once, NUL included. The i/256 term raises each following block of 256
// by one, so a lost or repeated block changes the result.
std::string patternBytes(size_t n)
{
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

// One HTTP server with every route the plain-HTTP tests use.
class HttpClientTest : public ::testing::Test {
protected:
    // All routes are registered before server_.start() at the end. The handlers run on httplib's
    // pool threads, so what they touch in the fixture is a Flag, an atomic, a const string or a
    // container guarded by mutex_.
    HttpClientTest()
    {
        httplib::Server& s = server_.routes();
        const auto echo = [](const httplib::Request& req, httplib::Response& res) {
            // The answer repeats what the server received. Without an X-Kovalt header
            // get_header_value() gives an empty string, so X-Got is then empty, which is how the
            // session test notices a header left over from an earlier request.
            res.set_header("X-Method", req.method);
            res.set_header("X-Got", req.get_header_value("X-Kovalt"));
            res.set_content(req.body, "application/octet-stream");
        };
        s.Get("/echo", echo);
        s.Post("/echo", echo);
        s.Put("/echo", echo);
        s.Delete("/echo", echo);
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        // arrived_ tells the test that the request is in flight; the handler then holds its answer
        // until release_ is set or kWait passes.
        s.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
            arrived_.set();
            release_.waitFor(kWait);
            res.set_content("late", "text/plain");
        });
        s.Get("/stream", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](size_t, httplib::DataSink& sink) {
                                                 // One provider call writes both chunks and ends the
                                                 // body with done(). "second" is sent even when the
                                                 // wait runs out, so the body alone would not show a
                                                 // client that buffers; streamedInTime_ does.
                                                 sink.write("first-", 6);
                                                 // The rest only once the client has seen the
                                                 // first chunk: a client that buffers to the end
                                                 // would make this wait run out.
                                                 streamedInTime_ = clientSawFirst_.waitFor(kWait);
                                                 sink.write("second", 6);
                                                 sink.done();
                                                 return true;
                                             });
        });
        s.Get("/text", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(text_, "text/plain");
        });
        s.Get("/bytes", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(bytes_, "application/octet-stream");
        });
        s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/echo", 302);
        });
        s.Post("/upload", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            uploaded_ = req.files;
            res.set_content("stored", "text/plain");
        });
        s.Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            formParams_ = req.params;
            res.set_content("ok", "text/plain");
        });
        // Which connection carried each request, by the client's port.
        s.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
            // While a connection is open, no other one from this address to the server can have
            // its client port, so equal values on successive answers mean a reused connection. The
            // handler runs for error statuses as well.
            res.set_header("X-Client-Port", std::to_string(req.remote_port));
        });
        server_.start();
    }

    // Frees a /hold handler that is still waiting. The server's destructor, which runs after this
    // body, joins the server thread and would otherwise stand still until the handler's own wait
    // ended.
    ~HttpClientTest() override { release_.set(); }

    // The route handlers use the members from here to formParams_, so these are declared before
    // server_. Members are destroyed in reverse order, which means the server thread is joined
    // before the flags, texts and maps go.
    kvtest::Flag arrived_;
    kvtest::Flag release_;
    kvtest::Flag clientSawFirst_;
    std::atomic<bool> streamedInTime_{false};
    // 38,820 bytes of lines that repeat every 17, so that gzip has something to shrink.
    const std::string text_ = [] {
        std::string t;
        for (int i = 0; i < 2000; ++i) t += "line " + std::to_string(i % 17) + " of the text\n";
        return t;
    }();
    // Offsets 0 to 999. The range tests derive their expected positions from this size.
    const std::string bytes_ = patternBytes(1000);
    // Guards uploaded_ and formParams_, which server threads write and the test bodies read.
    std::mutex mutex_;
    httplib::MultipartFormDataMap uploaded_;
    std::multimap<std::string, std::string> formParams_;
    // Enough threads for every connection of the concurrency test at once.
    LoopbackServer server_{std::make_unique<httplib::Server>(), 64};
    HttpClient client_;   // destroyed before the server, cancelling what is left
};

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReadsTheAnswer)
{
    struct Case { const char* method; std::string body; };
    // The POST body is built with its length, 6 + 1 + 4 + 2 = 13 bytes. Without it the string
    // would end at the NUL and hold just "binary", and the row would no longer check that a body
    // travels by size.
    const Case cases[] = {
        {"GET", ""},
        {"POST", std::string("binary\0body\r\n", 13)},
        {"PUT", patternBytes(8000)},   // past the size where a client would wait for 100-continue
        {"DELETE", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        HttpRequest request;
        request.method = c.method;
        request.url = server_.url("/echo");
        request.body = c.body;
        request.headers.add("X-Kovalt", "value with spaces");
        // The request is passed as a copy, so its url is still there for the comparison below.
        const HttpResponse response = runOnMain(client_, request);
        EXPECT_EQ(response.error, HttpError::None) << response.errorMessage;
        EXPECT_EQ(response.status, 200);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing thousands of binary bytes;
        // the size is reported instead.
        EXPECT_TRUE(response.body == c.body) << response.body.size() << " bytes back";
        // Looked up in another case than the server wrote.
        EXPECT_EQ(response.headers.value("x-method").value_or(""), c.method);
        EXPECT_EQ(response.headers.value("X-GOT").value_or(""), "value with spaces");
        EXPECT_EQ(response.effectiveUrl, request.url);
    }
}

TEST_F(HttpClientTest, ReportsEachFailureKind)
{
    const int closedPort = freeClosedPort();
    struct Case { const char* name; HttpRequest request; HttpError error; int status; };
    HttpRequest timeout = HttpRequest::get(server_.url("/hold"));
    // Nothing in this test sets release_, so /hold stays silent far longer than 0.3 s and the
    // request's own limit has to end it.
    timeout.timeoutSeconds = 0.3;
    HttpRequest injected = HttpRequest::get(server_.url("/echo"));
    // CR LF inside a value would end the header and turn the rest into a header of its own. The
    // client must refuse this instead of sending it.
    injected.headers.add("X-Kovalt", "a\r\nX-Injected: 1");
    HttpRequest badMethod = HttpRequest::get(server_.url("/echo"));
    badMethod.method = "GET /x";
    HttpRequest badTimeout = HttpRequest::get(server_.url("/echo"));
    badTimeout.timeoutSeconds = -1;
    HttpRequest badRange = HttpRequest::get(server_.url("/bytes"));
    // The range runs from 9 back to 3. The error is looked for in the response, not at this call.
    badRange.setRange(net::HttpRange::between(9, 3));
    HttpRequest missingFile = HttpRequest::post(server_.url("/upload"), {});
    // multipart is empty until emplace() creates it, and the next line dereferences it.
    missingFile.multipart.emplace();
    missingFile.multipart->addFileFromPath("file", "/nonexistent/kovalt-upload.bin");

    const Case cases[] = {
        {"HTTP error status is an answer", HttpRequest::get(server_.url("/missing")), HttpError::None, 404},
        {"total time-out", timeout, HttpError::Timeout, 0},
        {"nothing listening", HttpRequest::get("http://127.0.0.1:" + std::to_string(closedPort) + "/"),
         HttpError::CouldNotConnect, 0},
        {"header injection", injected, HttpError::InvalidRequest, 0},
        {"method with a space", badMethod, HttpError::InvalidRequest, 0},
        {"negative time-out", badTimeout, HttpError::InvalidRequest, 0},
        {"range ending before it starts", badRange, HttpError::InvalidRequest, 0},
        {"multipart file that does not exist", missingFile, HttpError::InvalidRequest, 0},
        {"scheme other than http", HttpRequest::get("file:///etc/passwd"), HttpError::InvalidRequest, 0},
        {"malformed URL", HttpRequest::get("http://[::1"), HttpError::InvalidRequest, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse response = runOnMain(client_, c.request);
        EXPECT_EQ(response.error, c.error) << net::toString(response.error) << ": " << response.errorMessage;
        EXPECT_EQ(response.status, c.status);
        // A message is expected exactly when there is an error. The 404 row has error None and
        // must come with an empty message, although its status is no success.
        EXPECT_EQ(response.errorMessage.empty(), c.error == HttpError::None);
    }
}

TEST_F(HttpClientTest, CancelFromAnotherThreadReportsCancelledOnce)
{
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto result = std::make_shared<std::optional<HttpResponse>>();
    HttpRequest request = HttpRequest::get(server_.url("/hold"));
    request.timeoutSeconds = 60;   // only the cancel can end it within the test's bounds
    const HttpClient::RequestId id = client_.start(
        request,
        [calls, result](HttpResponse response) {
            ++*calls;
            *result = std::move(response);
        },
        dispatch::mainQueue());
    // The handler is running by now, so the cancel meets a transfer in progress and not one that
    // is still waiting to start.
    ASSERT_TRUE(arrived_.waitFor(kWait));

    bool accepted = false;
    // join() orders the write to `accepted` before the read below, so a plain bool is enough.
    std::thread canceller([&] { accepted = client_.cancel(id); });
    canceller.join();
    EXPECT_TRUE(accepted);
    ASSERT_TRUE(dispatch::runMainUntil([&] { return calls->load() > 0; }, kWait));
    EXPECT_EQ((*result)->error, HttpError::Cancelled);

    // Let the server answer the abandoned request, then make sure a later request has gone
    // all the way through the worker: no second completion may have been posted meanwhile.
    release_.set();
    EXPECT_EQ(runOnMain(client_, HttpRequest::get(server_.url("/echo"))).status, 200);
    // Runs what is still queued on the main queue, so that a second completion would be counted
    // before the check. The last line then shows that the id of a finished request is no longer
    // accepted.
    dispatch::drainMain();
    EXPECT_EQ(calls->load(), 1);
    EXPECT_FALSE(client_.cancel(id));
}

TEST_F(HttpClientTest, StreamsBodyChunksAsTheyArrive)
{
    auto received = std::make_shared<std::string>();   // written on the worker thread only
    HttpRequest request = HttpRequest::get(server_.url("/stream"));
    // The chunk is only a view, so its bytes are copied into `received`. The search covers all
    // text gathered so far because "first-" may be split over two calls. Setting the flag lets the
    // server go on to "second".
    request.onData = [this, received](std::string_view chunk) {
        received->append(chunk);
        if (received->find("first-") != std::string::npos) clientSawFirst_.set();
        return true;
    };
    const HttpResponse response = runOnMain(client_, request);
    EXPECT_EQ(response.error, HttpError::None) << response.errorMessage;
    EXPECT_TRUE(streamedInTime_.load());
    EXPECT_EQ(*received, "first-second");
    // With onData set, the bytes go to the handler and are not gathered in the body as well.
    EXPECT_TRUE(response.body.empty());
}

TEST_F(HttpClientTest, StopsWhenTheDataHandlerSaysSo)
{
    HttpRequest request = HttpRequest::get(server_.url("/bytes"));
    // Returning false ends the transfer, and the response reports the same kind of error as an
    // explicit cancel().
    request.onData = [](std::string_view) { return false; };
    EXPECT_EQ(runOnMain(client_, request).error, HttpError::Cancelled);
}

TEST_F(HttpClientTest, DecodesGzipAndAsksForItOnlyWhenAllowed)
{
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "compressed" : "identity");
        HttpRequest request = HttpRequest::get(server_.url("/text"));
        request.acceptCompressed = accept;
        const HttpResponse response = runOnMain(client_, request);
        EXPECT_EQ(response.error, HttpError::None) << response.errorMessage;
        // httplib compresses text/plain when the request offers gzip, and says so in this header;
        // a missing header reads as "identity". The body must equal text_ in both rounds, so the
        // client decodes it while leaving the header visible.
        EXPECT_EQ(response.headers.value("Content-Encoding").value_or("identity"),
                  accept ? "gzip" : "identity");
        EXPECT_EQ(response.body, text_);
    }
}

TEST_F(HttpClientTest, RangeRequestReturnsPartialContent)
{
    struct Case { const char* name; net::HttpRange range; uint64_t first, last; };
    const Case cases[] = {
        {"closed", net::HttpRange::between(10, 19), 10, 19},
        {"open end", net::HttpRange::from(990), 990, 999},
        {"suffix", net::HttpRange::lastBytes(5), 995, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request = HttpRequest::get(server_.url("/bytes"));
        request.setRange(c.range);
        const HttpResponse response = runOnMain(client_, request);
        // The /bytes route does nothing about ranges itself: httplib cuts the content and sets the
        // 206.
        EXPECT_EQ(response.status, 206);
        // Both ends are inclusive, hence the + 1: 10 to 19 is 10 bytes. Of 1000 bytes, the last 5
        // start at 995.
        EXPECT_EQ(response.body, bytes_.substr(c.first, c.last - c.first + 1));
        const auto range = response.contentRange();
        ASSERT_TRUE(range.has_value());
        EXPECT_EQ(range->first, c.first);
        EXPECT_EQ(range->last, c.last);
        EXPECT_EQ(range->total, std::optional<uint64_t>(bytes_.size()));
    }
}

// A connection's events reach the run loop of the thread that started it, in order; an idle
// transfer fails once the idle limit passes; after a cancel nothing more is heard.
TEST_F(HttpClientTest, ConnectionDeliversItsEventsOnTheStartingThreadsLoop)
{
    struct Heard {
        std::vector<std::string> events;
        std::string body;
        bool otherThread = false;
    };
    // Runs one connection on a fresh thread with that thread's own loop and returns what it heard.
    // The thread is joined before `heard` is returned, and otherThread records a handler called
    // anywhere but on the starting thread.
    const auto run = [this](const std::string& path, double idle, bool cancelAtHead) {
        Heard heard;
        std::thread worker([&] {
            const auto self = std::this_thread::get_id();
            const auto note = [&](std::string event) {
                if (std::this_thread::get_id() != self) heard.otherThread = true;
                heard.events.push_back(std::move(event));
            };
            HttpRequest request = HttpRequest::get(server_.url(path));
            request.idleSeconds = idle;
            // The handlers capture this variable by reference before it is set. That works because
            // they run from the loop below, after start() has returned and the assignment is done.
            std::shared_ptr<net::HttpConnection> connection;
            net::HttpConnection::Handlers handlers;
            handlers.onResponse = [&](int status, const net::HttpHeaders&) {
                note("response " + std::to_string(status));
                if (cancelAtHead) connection->cancel();
            };
            handlers.onData = [&](const std::string& data) {
                // A body may come in any number of pieces. Consecutive ones are noted as a single
                // "data", so the expected list does not depend on how the transfer was split.
                if (heard.events.empty() || heard.events.back() != "data") note("data");
                heard.body += data;
            };
            handlers.onFailure = [&](HttpError error, const std::string&) { note(std::string("failure ") + net::toString(error)); };
            handlers.onFinish = [&] { note("finish"); };
            const auto loop = dispatch::RunLoop::current();
            connection = net::HttpConnection::start(client_, std::move(request), std::move(handlers), loop);
            // Without a cancel the loop ends once the connection is done. With cancelAtHead the
            // condition stays false, so the loop runs its full second and would record an event
            // that came after the cancel.
            loop->runUntil([&] { return connection->isDone() && !cancelAtHead; }, cancelAtHead ? 1.0 : kWait);
        });
        worker.join();
        return heard;
    };

    Heard text = run("/text", 0, false);
    EXPECT_FALSE(text.otherThread);
    EXPECT_EQ(text.events, (std::vector<std::string>{"response 200", "data", "finish"}));
    EXPECT_EQ(text.body, text_);

    const auto start = std::chrono::steady_clock::now();
    // /hold sends nothing, so the idle limit of 1 s has to end the transfer. The bound of 5 s lies
    // below the 10 s the handler would wait, which rules out that the server's late answer ended
    // it.
    Heard idle = run("/hold", 1, false);
    EXPECT_EQ(idle.events, (std::vector<std::string>{"failure Timeout"}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    release_.set();

    // The handler cancels on the response head, so neither "data" nor "finish" may follow, though
    // /text has a body.
    Heard cancelled = run("/text", 0, true);
    EXPECT_EQ(cancelled.events, (std::vector<std::string>{"response 200"}));
}

TEST(HttpContentRange, AcceptsOnlyWellFormedRanges)
{
    struct Case { const char* value; bool valid; };
    // Ends are inclusive, so the last offset must be below the total: 0-10 of 10 is refused, while
    // 5-5 of 6 is the final byte and accepted. The total may be an unknown "*", but the range
    // itself may not. Spaces around the value are allowed, trailing text is not.
    const Case cases[] = {
        {"bytes 0-9/10", true},  {"bytes 0-9/*", true},    {" bytes 5-5/6 ", true},
        {"bytes 0-10/10", false}, {"bytes 5-4/10", false}, {"bytes */10", false},
        {"items 0-1/2", false},  {"bytes 0-1/2x", false},  {"bytes -1-2/3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(net::HttpContentRange::parse(c.value).has_value(), c.valid);
    }
}

TEST_F(HttpClientTest, MultipartUploadReachesTheServerIntact)
{
    kvtest::TempDir dir;
    const std::string fileBytes = patternBytes(5000);   // NULs and high bytes included
    {
        // The enclosing block closes the stream, which flushes the file before the client reads
        // it.
        std::ofstream out(dir / "photo.jpg", std::ios::binary);
        out.write(fileBytes.data(), static_cast<std::streamsize>(fileBytes.size()));
    }
    HttpRequest request = HttpRequest::post(server_.url("/upload"), {});
    request.multipart.emplace();
    request.multipart->addField("note", "text with \"quotes\" and 中文");
    request.multipart->addFile("memo", "memo.txt", "in memory", "text/plain");
    // With the third argument left empty, the part is expected to arrive as photo.jpg, the last
    // component of the path.
    request.multipart->addFileFromPath("photo", dir / "photo.jpg", {}, "image/jpeg");
    const HttpResponse response = runOnMain(client_, request);
    ASSERT_EQ(response.error, HttpError::None) << response.errorMessage;
    EXPECT_EQ(response.body, "stored");

    std::lock_guard lock(mutex_);
    struct Expect { const char* name; std::string content, filename, contentType; };
    const Expect expected[] = {
        {"note", "text with \"quotes\" and 中文", "", ""},
        {"memo", "in memory", "memo.txt", "text/plain"},
        {"photo", fileBytes, "photo.jpg", "image/jpeg"},
    };
    // Checking the count as well makes an unexpected extra part fail; the loop alone would miss
    // it.
    ASSERT_EQ(uploaded_.size(), std::size(expected));
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        const auto it = uploaded_.find(e.name);
        // Must be an ASSERT, as the lines below dereference the iterator.
        ASSERT_NE(it, uploaded_.end());
        EXPECT_EQ(it->second.content, e.content);
        EXPECT_EQ(it->second.filename, e.filename);
        EXPECT_EQ(it->second.content_type, e.contentType);
    }
}

TEST_F(HttpClientTest, FormBodyCarriesAwkwardTextUnchanged)
{
    // The values hold characters with a meaning of their own in a form body: & and = separate
    // fields, + stands for a space and % starts an escape. The last field has an empty value, and
    // its key must arrive all the same.
    const net::HttpForm::Fields fields = {
        {"plain", "abc"},
        {"separators", "a b&c=d+e%f"},
        {"unicode", "中文 ünï"},
        {"marks", "~*'()!?#/;"},
        {"key with space&", ""},
    };
    HttpRequest request = HttpRequest::post(server_.url("/form"), {});
    request.setFormBody(fields);
    ASSERT_EQ(runOnMain(client_, request).status, 200);
    std::lock_guard lock(mutex_);
    // A multimap sorts by key, so the comparison does not depend on the order in which the fields
    // were sent.
    const std::multimap<std::string, std::string> expected(fields.begin(), fields.end());
    EXPECT_EQ(formParams_, expected);

    // The two escapings differ: a form writes a space as + and keeps *, but escapes ~; a URL
    // component writes %20, keeps ~ and escapes *.
    EXPECT_EQ(net::HttpForm::escapeFormComponent("a b&=+%~*"), "a+b%26%3D%2B%25%7E*");
    EXPECT_EQ(net::HttpForm::escapeUrlComponent("a b/?~*"), "a%20b%2F%3F~%2A");
}

TEST_F(HttpClientTest, FollowsRedirectsOnlyWhenAsked)
{
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "follow" : "do not follow");
        HttpRequest request = HttpRequest::get(server_.url("/redirect"));
        request.followRedirects = follow;
        const HttpResponse response = runOnMain(client_, request);
        EXPECT_EQ(response.error, HttpError::None) << response.errorMessage;
        EXPECT_EQ(response.status, follow ? 200 : 302);
        EXPECT_EQ(response.effectiveUrl, server_.url(follow ? "/echo" : "/redirect"));
        // Location belongs to the 302. After following, the response must hold the headers of the
        // final answer only, so it may not appear there.
        EXPECT_EQ(response.headers.contains("Location"), !follow);
    }
}

TEST_F(HttpClientTest, SendsThroughTheNamedProxy)
{
    // A proxy sees the absolute URL of the target; the target name does not resolve, so an
    // answer proves the proxy carried it.
    LoopbackServer proxy;
    proxy.routes().set_keep_alive_max_count(1);   // no idle connection to wait for at the end
    // These two are declared after `proxy` and destroyed before it, while its threads may still
    // run. The route therefore holds references of its own.
    auto targets = std::make_shared<std::vector<std::string>>();
    auto proxyMutex = std::make_shared<std::mutex>();
    proxy.routes().Get(".*", [targets, proxyMutex](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(*proxyMutex);
        // target is the request target as sent, query included, which the comparison at the end
        // relies on.
        targets->push_back(req.target);
        res.set_content("via proxy", "text/plain");
    });
    proxy.start();

    HttpRequest perRequest = HttpRequest::get("http://kovalt.invalid/resource?x=1");
    perRequest.proxy = proxy.url("");
    EXPECT_EQ(runOnMain(client_, perRequest).body, "via proxy");

    // The next request names no proxy, so it has to take the client's default.
    client_.setDefaultProxy(proxy.url(""));
    EXPECT_EQ(runOnMain(client_, HttpRequest::get("http://kovalt.invalid/other")).body, "via proxy");

    std::lock_guard lock(*proxyMutex);
    EXPECT_EQ(*targets, (std::vector<std::string>{"http://kovalt.invalid/resource?x=1",
                                                  "http://kovalt.invalid/other"}));
}

TEST_F(HttpClientTest, ManyConcurrentRequestsShareOneWorkerThread)
{
    constexpr int kCount = 50;
    auto queue = dispatch::Queue::makeSerial("http-test");
    struct Shared {
        std::mutex mutex;
        std::map<int, std::string> bodies;      // index -> body the completion saw
        std::set<std::thread::id> dataThreads;
        bool allOnQueue = true;
        kvtest::Flag done;
    };
    auto shared = std::make_shared<Shared>();
    for (int i = 0; i < kCount; ++i) {
        HttpRequest request = HttpRequest::post(server_.url("/echo"), "request " + std::to_string(i));
        // One string per request, filled chunk by chunk. The completion reads it after the
        // transfer has ended, so it is not covered by the mutex.
        auto body = std::make_shared<std::string>();
        request.onData = [shared, body](std::string_view chunk) {
            {
                std::lock_guard lock(shared->mutex);
                shared->dataThreads.insert(std::this_thread::get_id());
            }
            body->append(chunk);
            return true;
        };
        (void)client_.start(
            std::move(request),
            [shared, body, i, q = queue.get()](HttpResponse response) {
                std::lock_guard lock(shared->mutex);
                shared->allOnQueue = shared->allOnQueue && q->isCurrent();
                shared->bodies[i] = response.ok() ? *body : "failed: " + response.errorMessage;
                // Each index adds one entry, so a size of 50 means that every request has
                // completed, in whatever order. The flag is set with the mutex held, and the test
                // takes that mutex after its wait, so the last completion has let go of the map by
                // then.
                if (shared->bodies.size() == kCount) shared->done.set();
            },
            *queue);
    }
    ASSERT_TRUE(shared->done.waitFor(30));
    std::lock_guard lock(shared->mutex);
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(shared->bodies[i], "request " + std::to_string(i));
    // One id left in the set means that the chunks of all 50 transfers arrived on the same thread.
    EXPECT_EQ(shared->dataThreads.size(), 1u);
    EXPECT_TRUE(shared->allOnQueue);
}

TEST_F(HttpClientTest, PerformSyncBlocksTheCallerOnly)
{
    const HttpResponse ok = client_.performSync(HttpRequest::post(server_.url("/echo"), "sync"), kWait);
    EXPECT_EQ(ok.error, HttpError::None) << ok.errorMessage;
    EXPECT_EQ(ok.body, "sync");

    // The second argument limits the call: /hold would stay silent for longer, so the caller gets
    // Timeout after 0.3 s.
    EXPECT_EQ(client_.performSync(HttpRequest::get(server_.url("/hold")), 0.3).error, HttpError::Timeout);

    // From the worker thread itself it must refuse rather than wait for itself forever.
    auto nested = std::make_shared<std::optional<HttpResponse>>();
    HttpRequest outer = HttpRequest::get(server_.url("/bytes"));
    outer.onData = [this, nested](std::string_view) {
        // onData may run more than once, so the check limits the attempt to the first chunk. The
        // outer request must still end without error, which shows that the refusal leaves the
        // running transfer alone.
        if (!nested->has_value()) *nested = client_.performSync(HttpRequest::get(server_.url("/echo")), 1);
        return true;
    };
    EXPECT_EQ(runOnMain(client_, outer).error, HttpError::None);
    ASSERT_TRUE(nested->has_value());
    EXPECT_EQ((*nested)->error, HttpError::Other);
}

// Runs `request` in `session` on another thread and waits for it, so that a perform that never
// returns fails the test instead of hanging it.
HttpResponse performBounded(HttpSession& session, HttpRequest request)
{
    auto done = std::make_shared<kvtest::Flag>();
    auto result = std::make_shared<HttpResponse>();
    // The session is captured by reference, which holds because both paths below join before
    // returning. `result` is written by this thread and read only after the join.
    std::thread worker([&session, request = std::move(request), done, result]() mutable {
        *result = session.perform(std::move(request));
        done->set();
    });
    // A std::thread has to be joined before it is destroyed, so the session is cancelled first to
    // make perform() return. The caller then gets a default response.
    if (!done->waitFor(kWait)) {
        session.cancel();   // lets the thread end before the test fails
        worker.join();
        ADD_FAILURE() << "the session did not answer in time";
        return {};
    }
    worker.join();
    return *result;
}

TEST_F(HttpClientTest, SessionReusesOneConnectionAndCarriesNothingOverBetweenRequests)
{
    HttpSession session(client_);
    HttpRequest post = HttpRequest::post(server_.url("/echo"), "first");
    post.headers.add("X-Kovalt", "one");
    // Placed between two good requests: the refused one may leave neither its header nor its
    // failure behind.
    HttpRequest injected = HttpRequest::get(server_.url("/echo"));
    injected.headers.add("X-Kovalt", "a\r\nX-Injected: 1");
    HttpRequest range = HttpRequest::get(server_.url("/bytes"));
    range.setRange(net::HttpRange::between(10, 19));
    std::thread::id headThread;
    // Returning true lets the transfer go on. The id is written without a lock, as the handler is
    // expected on the thread that calls perform().
    range.onHead = [&headThread](int, const net::HttpHeaders&) {
        headThread = std::this_thread::get_id();
        return true;
    };

    // A method, body or header of one request must not reach the next, which reuses the handle.
    struct Case { const char* name; HttpRequest request; HttpError error; int status; std::string body, method, got; };
    // In the plain GET row, "one" or "first" would show up if the POST's header or body were still
    // set. Routes other than /echo send no X-Method or X-Got, so their rows expect empty strings.
    const Case cases[] = {
        {"POST with a body and a header", post, HttpError::None, 200, "first", "POST", "one"},
        {"header injection refused", injected, HttpError::InvalidRequest, 0, "", "", ""},
        {"plain GET after them", HttpRequest::get(server_.url("/echo")), HttpError::None, 200, "", "GET", ""},
        {"range", range, HttpError::None, 206, bytes_.substr(10, 10), "", ""},
        {"error status", HttpRequest::get(server_.url("/missing")), HttpError::None, 404, "", "", ""},
    };
    std::set<std::string> ports;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse response = session.perform(c.request);
        EXPECT_EQ(response.error, c.error) << response.errorMessage;
        EXPECT_EQ(response.status, c.status);
        EXPECT_TRUE(response.body == c.body) << response.body.size() << " bytes back";
        EXPECT_EQ(response.headers.value("X-Method").value_or(""), c.method);
        EXPECT_EQ(response.headers.value("X-Got").value_or(""), c.got);
        EXPECT_EQ(response.effectiveUrl, c.request.url);
        // The refused request gets no answer and adds no port. The other four each report theirs,
        // and a set keeps equal values once, so a size of 1 means a single connection.
        if (const auto port = response.headers.value("X-Client-Port")) ports.insert(*port);
    }
    EXPECT_EQ(ports.size(), 1u) << "every request should ride the first one's connection";
    EXPECT_EQ(headThread, std::this_thread::get_id()) << "handlers run on the thread that performs";
}

TEST_F(HttpClientTest, SessionCancelStopsTheRequestInFlightAndEveryLaterOne)
{
    HttpSession session(client_);
    HttpRequest hold = HttpRequest::get(server_.url("/hold"));
    hold.timeoutSeconds = 60;   // only the cancel can end it within the test's bounds
    auto held = std::make_shared<HttpResponse>();
    auto done = std::make_shared<kvtest::Flag>();
    std::thread performer([&session, hold, held, done] {
        *held = session.perform(hold);
        done->set();
    });
    ASSERT_TRUE(arrived_.waitFor(kWait));
    std::thread([&session] { session.cancel(); }).join();
    // The outcome is kept and asserted only after the join, since returning with a joinable
    // std::thread would terminate the program. Setting release_ lets the server answer, so the
    // performer ends even if the cancel had no effect.
    const bool ended = done->waitFor(kWait);
    release_.set();
    performer.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(held->error, HttpError::Cancelled);
    EXPECT_TRUE(session.isCancelled());

    // A new request in the same session must fail too: the cancel applies to the session, not just
    // to the request it interrupted.
    const HttpResponse later = performBounded(session, HttpRequest::get(server_.url("/echo")));
    EXPECT_EQ(later.error, HttpError::Cancelled);
    EXPECT_EQ(later.status, 0) << "a cancelled session sends nothing";
}

// HTTPS servers made from the test certificates: a good one, one whose certificate names
// another host, one whose certificate comes from a CA nobody trusts, and one that redirects
// to plain HTTP.
class HttpClientTlsTest : public ::testing::Test {
protected:
    HttpClientTlsTest()
    {
        const auto hello = [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello over tls", "text/plain");
        };
        good_.routes().Get("/hello", hello);
        // The URL is built when a request arrives, by which time all four servers have started.
        // Built here, it would contain port 0, because plain_ is started last.
        good_.routes().Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(plain_.url("/hello"), 302);
        });
        good_.routes().Get("/to-https", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(good_.url("/hello", "https"), 302);
        });
        wrongHost_.routes().Get("/hello", hello);
        unknownCa_.routes().Get("/hello", hello);
        plain_.routes().Get("/hello", hello);
        good_.start();
        wrongHost_.start();
        unknownCa_.start();
        plain_.start();
    }

    static std::unique_ptr<httplib::Server> tlsServer(const kvtest::CertificateFiles& files)
    {
        // SSLServer loads the certificate and key in its constructor, and is_valid() is false if
        // that failed.
        auto server = std::make_unique<httplib::SSLServer>(files.certificate.c_str(), files.key.c_str());
        EXPECT_TRUE(server->is_valid());
        return server;
    }

    // Both certificate sets are declared before the servers, whose initialisers use their files:
    // members are constructed in order of declaration.
    kvtest::TestCertificates certs_{"127.0.0.1"};
    kvtest::TestCertificates elsewhere_{"elsewhere.example"};
    LoopbackServer good_{tlsServer(certs_.server())};
    LoopbackServer wrongHost_{tlsServer(elsewhere_.server())};
    LoopbackServer unknownCa_{tlsServer(certs_.otherServer())};
    LoopbackServer plain_;
    // Declared last and so destroyed first, while the servers are still running.
    HttpClient client_;
};

TEST_F(HttpClientTlsTest, TrustsOnlyAValidatedChainForTheRightHost)
{
    // System leaves caFile unset, RequestCa names the CA of certs_, and WrongHostCa names that of
    // elsewhere_. The last one makes the chain of wrongHost_ acceptable, so what is left to fail
    // is the name: elsewhere.example against 127.0.0.1.
    enum class Trust { System, RequestCa, WrongHostCa };
    struct Case { const char* name; const LoopbackServer& server; Trust trust; HttpError error; };
    // The rows alternate so that a connection validated with the test CA cannot be reused by a
    // request that does not trust it.
    const Case cases[] = {
        {"test CA named by the request", good_, Trust::RequestCa, HttpError::None},
        {"system store only", good_, Trust::System, HttpError::TlsFailed},
        {"test CA again", good_, Trust::RequestCa, HttpError::None},
        {"certificate for another host", wrongHost_, Trust::WrongHostCa, HttpError::TlsFailed},
        {"certificate from an unknown CA", unknownCa_, Trust::RequestCa, HttpError::TlsFailed},
    };
    // Through the client's worker, and through one session whose connections and TLS sessions
    // outlive each request: trust is judged per request all the same.
    HttpSession session(client_);
    for (const bool throughSession : {false, true}) {
        SCOPED_TRACE(throughSession ? "session" : "client");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            HttpRequest request = HttpRequest::get(c.server.url("/hello", "https"));
            if (c.trust == Trust::RequestCa) request.caFile = certs_.caFile().string();
            if (c.trust == Trust::WrongHostCa) request.caFile = elsewhere_.caFile().string();
            const HttpResponse response =
                throughSession ? performBounded(session, request) : runOnMain(client_, request);
            EXPECT_EQ(response.error, c.error) << net::toString(response.error) << ": " << response.errorMessage;
            EXPECT_EQ(response.body, c.error == HttpError::None ? "hello over tls" : "");
        }
    }

    // These requests name no CA, so they succeed only through the client's default. It must also
    // reach the session, which was made before the default was set.
    client_.setDefaultCaFile(certs_.caFile().string());
    EXPECT_EQ(runOnMain(client_, HttpRequest::get(good_.url("/hello", "https"))).body, "hello over tls");
    EXPECT_EQ(performBounded(session, HttpRequest::get(good_.url("/hello", "https"))).body, "hello over tls");
}

TEST_F(HttpClientTlsTest, NeverFollowsARedirectFromHttpsToHttp)
{
    struct Case { const char* path; HttpError error; const char* body; };
    // The first row shows that a redirect is followed when it stays on HTTPS, so the failure in
    // the second comes from the change of scheme. plain_ does serve /hello, so a client that
    // followed would return a body and fail the row.
    const Case cases[] = {
        {"/to-https", HttpError::None, "hello over tls"},
        {"/to-http", HttpError::Other, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest request = HttpRequest::get(good_.url(c.path, "https"));
        request.caFile = certs_.caFile().string();
        request.followRedirects = true;
        const HttpResponse response = runOnMain(client_, request);
        EXPECT_EQ(response.error, c.error) << response.errorMessage;
        EXPECT_EQ(response.body, c.body);
    }
}

}  // namespace
