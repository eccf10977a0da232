/*
 * Drives the HTTP service against small web sites on the loopback address, one plain and one with
 * TLS, and checks the code and the decoded object that reach the caller's block. Blocks run on the
 * main thread, so a test has to pump the main loop after it queues a request, or nothing arrives.
 * The trusted CA file belongs to the shared HTTP client and the download queue is shared as well,
 * so the fixture sets and clears the first, and one test watches the second. Other tests look at
 * what the site received: order, headers, cookies and redirect targets.
 */
#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "NetDriver/FileTask.h"
#include "NetDriver/HttpRequestQueue.h"
#include "NetDriver/HttpService.h"
#include "NetDriver/HttpTransportCode.h"
#include "platform/dispatch/Dispatch.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestSupport.h"
#include "tests/support/mgtsite/ManagementSite.h"

using kvtest::ManagementSite;
using kvtest::MgtSiteReply;

namespace {

// What one block call delivered. The code starts at -1, which none of the tests expect, so a
// request whose block did not run in time fails the code check as well.
struct Outcome {
    int code = -1;
    std::optional<ns::Value> object;
    bool onMainThread = false;
};

// Converts UTF-8 text to GBK with ICU. The returned length leaves out the terminator, so resizing
// to it gives just the converted bytes: the 14-byte JSON text used below gets a 36-byte buffer and
// ends up 12 bytes long, because two characters shrink from three bytes to two.
std::string toGbk(const std::string& utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    std::string out(utf8.size() * 2 + 8, '\0');
    const int32_t length = ucnv_convert("GBK", "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                        static_cast<int32_t>(utf8.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// A loopback port with nothing listening on it.
int closedPort()
{
    // The port field stays zero in the bind, which lets the system pick a free port; getsockname
    // then tells which one. The socket is closed without a call to listen, so a connection to that
    // port finds nobody there.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

const std::string kName = "\xe5\xbc\xa0\xe4\xb8\x89";  // a name in Chinese characters

// Holds the certificates, the two sites and the service for a test, and gives it request() to
// build a request and send() to run it to the end.
class HttpServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file is set on the shared client, not on service_, and has to be in place before the
        // first https request, or the site's certificate would not be accepted.
        net::HttpClient::shared().setDefaultCaFile(certs_.caFile().string());
        // Long enough for the replies delayed by 0.3 seconds, and short enough to keep the stalled
        // case quick.
        service_.setTimeoutSeconds(1.5);
    }
    void TearDown() override { net::HttpClient::shared().setDefaultCaFile({}); }

    // The body is the same for each request, so that a test can compare it with what the site
    // received. A client left out stays unset rather than becoming an empty string.
    static std::shared_ptr<HttpRequest> request(const std::string& url, std::optional<std::string> client = {},
                                                HttpRequest::Headers headers = {})
    {
        return HttpRequest::objectWithRequestIDurlheadDictbodydatacerDataclient(
            std::nullopt, url, std::move(headers), std::string(R"({"app_ids":["118"]})"), nullptr, std::nullopt,
            std::move(client));
    }

    // Sends and pumps the main loop until the block has run.
    Outcome send(const std::shared_ptr<HttpRequest>& r)
    {
        // The block shares ownership of the result. If the wait below gives up, send() returns,
        // and a block that runs later still writes to live memory, which a reference to a local
        // would not allow.
        auto outcome = std::make_shared<std::optional<Outcome>>();
        service_.excuteusingBlock(r, [outcome](int code, std::optional<ns::Value> object) {
            *outcome = Outcome{code, std::move(object), dispatch::isMainThread()};
        });
        EXPECT_TRUE(dispatch::runMainUntil([&] { return outcome->has_value(); }, 20));
        return outcome->value_or(Outcome{});
    }

    // Must stay above secure_: members are built in the order they are declared, and secure_ reads
    // its certificate and key from here.
    kvtest::TestCertificates certs_{"127.0.0.1"};
    ManagementSite plain_;
    ManagementSite secure_{ManagementSite::Options{true, certs_.server().certificate, certs_.server().key, {}}};
    HttpService service_;
};

}  // namespace

// Runs each reply over both sites, since TLS must not change the result. Code 0 does not promise
// an object: the empty reply gives 0 and nothing. Status 500 is not a failure by itself either, as
// its JSON is still decoded and the code stays 0.
TEST_F(HttpServiceTest, EachReplyBecomesACodeAndAnObject)
{
    struct Case {
        const char* name;
        MgtSiteReply reply;
        int code;
        std::optional<std::string> field;  // "a" of the decoded object
        // Whether an object is expected at all. The empty object needs this, as it has no field to
        // compare.
        bool object;
    };
    const Case cases[] = {
        {"an empty reply", MgtSiteReply::json(""), 0, std::nullopt, false},
        {"an empty object", MgtSiteReply::json("{}"), 0, std::nullopt, true},
        {"an HTML page", MgtSiteReply::json("<html><body>busy</body></html>", "text/html"), 12, std::nullopt, false},
        {"gzip-compressed JSON", MgtSiteReply::gzipped(R"({"a":"zipped"})"), 0, "zipped", true},
        {"JSON with status 500", [] { auto r = MgtSiteReply::json(R"({"a":"err"})"); r.status = 500; return r; }(), 0,
         "err", true},
        {"non-ASCII without a charset is UTF-8", MgtSiteReply::json(R"({"a":")" + kName + "\"}", "application/json"), 0,
         kName, true},
        {"GBK with its charset", MgtSiteReply::json(toGbk(R"({"a":")" + kName + "\"}"), "application/json; charset=GBK"),
         0, kName, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (ManagementSite* site : {&plain_, &secure_}) {
            // The reply is registered without the query string that the request carries, so the
            // site matches on the path alone.
            site->setReply("/common/GetAppInfo.json", c.reply);
            const Outcome outcome = send(request(site->url("/common/GetAppInfo.json?client=pip")));
            EXPECT_EQ(outcome.code, c.code);
            EXPECT_TRUE(outcome.onMainThread);
            // An ASSERT, because the lines below dereference the object.
            ASSERT_EQ(outcome.object.has_value(), c.object);
            if (c.object) {
                EXPECT_TRUE(outcome.object->isDictionary());
                if (c.field) {
                    EXPECT_EQ(outcome.object->dictionary()["a"], ns::Value(*c.field));
                }
            }
        }
    }
}

TEST_F(HttpServiceTest, RequestsGoOutOneAtATimeWithTheirHeaders)
{
    MgtSiteReply slow = MgtSiteReply::json("{}");
    // With both requests in flight together, the fast one would finish first. The delay is what
    // makes the order below prove something.
    slow.delaySeconds = 0.3;
    slow.headers.emplace_back("Set-Cookie", "sid=abc; Path=/");
    plain_.setReply("/slow", slow);
    plain_.setDefaultReply(MgtSiteReply::json("{}"));

    std::vector<std::string> order;
    service_.excuteusingBlock(request(plain_.url("/slow")), [&](int code, std::optional<ns::Value>) {
        order.push_back("slow " + std::to_string(code));
    });
    service_.excuteusingBlock(request(plain_.url("/fast"), std::string("pip"), {{"X-One", "1"}, {"X-Two", "2"}}),
                              [&](int code, std::optional<ns::Value>) { order.push_back("fast " + std::to_string(code)); });
    // Both still count, as the main loop has not been pumped since they were queued.
    EXPECT_EQ(service_.requestsCount(), 2u);
    ASSERT_TRUE(dispatch::runMainUntil([&] { return order.size() == 2; }, 10));
    EXPECT_EQ(order, (std::vector<std::string>{"slow 0", "fast 0"}));

    const auto seen = plain_.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_GE(seen[1].arrived, seen[0].answered);  // the second only after the first was answered
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, R"({"app_ids":["118"]})");
    EXPECT_EQ(seen[0].header("User-Agent"), "KovaltiPhoneMGT");  // client never set: the phone
    EXPECT_EQ(seen[1].header("User-Agent"), "KovaltiPadMGT");
    EXPECT_EQ(seen[0].headers.count("accept-encoding"), 1u);
    // A search rather than a comparison, since the header may list other encodings too.
    EXPECT_NE(seen[0].header("Accept-Encoding").find("gzip"), std::string::npos);
    EXPECT_EQ(seen[1].header("X-One"), "1");
    EXPECT_EQ(seen[1].header("X-Two"), "2");
    EXPECT_EQ(seen[1].header("Cookie"), "sid=abc");  // kept from the first reply
}

// Both redirects to plain http lead to a target that would answer well, so following one by
// mistake would show as an object here and as a request for /target in the last loop. A refused
// redirect from https is a connection failure, while over plain http the redirect reply itself
// counts as the answer, without an object.
TEST_F(HttpServiceTest, FailuresGiveTheirTransportCodes)
{
    ManagementSite strange{ManagementSite::Options{true, certs_.otherServer().certificate, certs_.otherServer().key, {}}};
    plain_.setReply("/stall", MgtSiteReply::stall());
    secure_.setReply("/loop", MgtSiteReply::redirect(secure_.url("/loop")));
    secure_.setReply("/to-http", MgtSiteReply::redirect(plain_.url("/target")));
    plain_.setReply("/moved", MgtSiteReply::redirect(plain_.url("/target")));
    plain_.setReply("/target", MgtSiteReply::json("{}"));
    strange.setDefaultReply(MgtSiteReply::json("{}"));

    struct Case { const char* name; std::string url; int code; };
    const Case cases[] = {
        {"no answer within the time-out", plain_.url("/stall"), kHttpTimedOut},
        {"nothing listening", "http://127.0.0.1:" + std::to_string(closedPort()) + "/x", kHttpConnectionFailure},
        {"a certificate from another CA", strange.url("/x"), kHttpConnectionFailure},
        {"a URL that cannot be made", "http://[::1", kHttpUnableToCreateRequest},
        {"a redirect loop over https", secure_.url("/loop"), kHttpTooManyRedirects},
        {"a redirect from https to http is refused", secure_.url("/to-http"), kHttpConnectionFailure},
        {"a redirect over plain http is not followed", plain_.url("/moved"), kHttpReplyRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = send(request(c.url));
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_FALSE(outcome.object.has_value());
    }
    for (const auto& seen : plain_.requests()) EXPECT_NE(seen.path, "/target");
}

TEST_F(HttpServiceTest, CancellingEndsTheRequestInFlightAndTheWaitingOnes)
{
    plain_.setReply("/stall", MgtSiteReply::stall());
    // Far longer than the 10-second wait below, so the codes can only come from the cancelling and
    // not from a time-out.
    service_.setTimeoutSeconds(30);
    std::vector<int> codes;
    for (int i = 0; i < 2; ++i) {
        service_.excuteusingBlock(request(plain_.url("/stall")),
                                  [&](int code, std::optional<ns::Value>) { codes.push_back(code); });
    }
    // The site's threads do not wake the main loop: look every few milliseconds.
    for (int i = 0; i < 1000 && plain_.requests().empty(); ++i) dispatch::runMainFor(0.01);
    // Two requests were queued but one has reached the site, which shows that the second is still
    // waiting when the cancel comes.
    ASSERT_EQ(plain_.requests().size(), 1u);
    HttpService::cancelAllRequests();
    ASSERT_TRUE(dispatch::runMainUntil([&] { return codes.size() == 2; }, 10));
    EXPECT_EQ(codes, (std::vector<int>{kHttpCancelled, kHttpCancelled}));
    EXPECT_TRUE(HttpService::isReachable());
}

// A file service that goes away while one of its downloads waits for its block: the reply that
// comes back later is dropped, and reaches neither the gone service nor the task's blocks.
TEST_F(HttpServiceTest, ABlockAnsweredAfterItsServiceIsGoneIsDropped)
{
    MgtSiteReply slow = MgtSiteReply::json("0123456789", "application/octet-stream");
    slow.delaySeconds = 0.3;
    plain_.setReply("/file", slow);
    kvtest::TempDir dir;
    int blocksRun = 0;
    // Given as both the completion and the failure block, so a call to either one is counted.
    const auto count = [&](std::optional<NetDriverError>, std::optional<ns::Value>) { ++blocksRun; };
    auto gone = std::make_shared<HttpService>();
    gone->startDownloadWithTask(
        FileTask::objectWithURLdestinationPathtemporaryFileDownloadPathtransOffsettotalcerDataclientincrementedBlockreceivedBlocksentBlockcompletionBlockfailedBlock(
            plain_.url("/file"), (dir.path() / "file").string(), (dir.path() / "file.part").string(), 0, 0,
            std::nullopt, std::nullopt, nullptr, nullptr, nullptr, count, count));
    gone.reset();
    for (int i = 0; i < 1000 && plain_.requests().empty(); ++i) dispatch::runMainFor(0.01);
    ASSERT_EQ(plain_.requests().size(), 1u);
    // No block is expected, so the end of the download is seen from the shared queue running
    // empty.
    ASSERT_TRUE(dispatch::runMainUntil(
        [] { return HttpRequestQueue::sharedHttpQueue().downloadQueue().operationCount() == 0; }, 20));
    // A block posted just before the queue emptied would still be pending; this gives it time to
    // run and be counted.
    dispatch::runMainFor(0.1);
    EXPECT_EQ(blocksRun, 0);
}

TEST_F(HttpServiceTest, PresentsAClientCertificateWhenTheSiteAsksForOne)
{
    // The CA file as fourth option makes this site ask for a client certificate; the other sites
    // leave it empty.
    ManagementSite guarded{
        ManagementSite::Options{true, certs_.server().certificate, certs_.server().key, certs_.caFile()}};
    guarded.setDefaultReply(MgtSiteReply::json(R"({"a":"in"})"));

    // A missing certificate and one from the wrong issuer give the same code, so a caller cannot
    // tell the two apart by it.
    EXPECT_EQ(send(request(guarded.url("/x"))).code, kHttpConnectionFailure);

    auto withCertificate = request(guarded.url("/x"));
    withCertificate->setCerData(certs_.clientPkcs12());
    const Outcome outcome = send(withCertificate);
    EXPECT_EQ(outcome.code, kHttpReplyRead);
    ASSERT_TRUE(outcome.object.has_value());
    EXPECT_EQ(outcome.object->dictionary()["a"], ns::Value("in"));

    auto wrongCertificate = request(guarded.url("/x"));
    wrongCertificate->setCerData(certs_.otherClientPkcs12());
    EXPECT_EQ(send(wrongCertificate).code, kHttpConnectionFailure);
}

TEST(HttpRequestRecord, AnUnsetClientIsThePhone)
{
    HttpRequest request;
    EXPECT_FALSE(request.isPad());
    // The default shows through the getter, so client() and isPad() agree even before setClient()
    // is called.
    EXPECT_EQ(request.client(), "mip");
    request.setClient(std::string("pip"));
    EXPECT_TRUE(request.isPad());
}
