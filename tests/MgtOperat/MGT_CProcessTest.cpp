// The older management client against the loopback management site: the addresses it builds,
// the form it posts, what it reports for every way a request can end, and the road of a version
// poll through the real net center.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/Mgt/WebNetDelegate.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "LoginCheck/CLoginCheckProcess.h"
#include "MgtOperat/MGTOBJECT.h"
#include "MgtOperat/MGT_CProcessImpl.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/mgtsite/ManagementSite.h"

using kvtest::ManagementSite;
using kvtest::MgtSiteReply;

namespace {

// The well-formed answer that several tests share. Its version, 3.2, is the value they look for in
// the record, so a change here must be made in those checks too.
constexpr const char* kPollReply =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><mobile-version><return>0</return><action>poll</action>"
    "<os>ipad</os><ver>3.2</ver><feature><item lang=\"en\">fixes</item></feature></mobile-version>";

// One call to the delegate. The -1 defaults differ from the statuses and events the tests expect,
// and `thread` is the thread on which the delegate was called.
struct ProcessReport {
    int event = -1;
    std::shared_ptr<ns::Object> in;
    int status = -1;
    std::shared_ptr<ns::Object> out;
    std::thread::id thread;
};

// Keeps the reports in the order they arrive. The lock is needed because
// TwoPollsAtOnceAreReportedOnceEach has two threads calling in on the same recorder. Tests that
// poll from a single thread read `reports` directly once the query has returned.
class ProcessRecorder : public WebNetDelegate {
public:
    void handleMGTNetDataInParamOutStatusOutErrorCodeOutParam(int type, const std::shared_ptr<ns::Object>& in,
                                                              int status, int errorCode,
                                                              const std::shared_ptr<ns::Object>& out) override
    {
        // The error code is 0 even for failed polls; the kind of failure shows in `status` alone.
        EXPECT_EQ(errorCode, 0);
        std::lock_guard lock(mutex);
        reports.push_back({type, in, status, out, std::this_thread::get_id()});
    }
    // Returns a copy taken under the lock, so the caller can walk it while further reports come
    // in.
    std::vector<ProcessReport> all()
    {
        std::lock_guard lock(mutex);
        return reports;
    }
    std::mutex mutex;
    std::vector<ProcessReport> reports;
};

// The text of a string record. A null pointer or an object of another class gives "(none)", so a
// wrong parameter shows up as a failed comparison and not as a crash.
std::string triggerOf(const std::shared_ptr<ns::Object>& in)
{
    const auto record = std::dynamic_pointer_cast<EIM_StringRecord>(in);
    return record ? record->Text() : std::string("(none)");
}

// Gives each test its own site, client and recorder. `site_` is declared first, so it is there
// before the client is set up with its address and is destroyed after the client.
class MGT_CProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Net type 1 without a proxy: requests go straight to the loopback site.
        client_.MGT_InitNetTypeWapProxyIPWapProxyPortMgtSite(0, 1, std::nullopt, 0, site_.url("/mgt/"));
        client_.setOs("ipad");
        // The "&" is there on purpose: the company id only comes back whole from the site's form
        // parser if the client has escaped it.
        client_.setCompanyID("c&1");
        client_.setDelegate(&delegate_);
        // A wait of 3 seconds in all and an idle limit of 1 second. The delays in
        // EveryEndingIsReportedOnce are chosen around these two numbers, so they must change
        // together.
        client_.setLimits(3, 1);
    }

    ManagementSite site_;
    MGT_CProcessImpl client_;
    ProcessRecorder delegate_;
};

}  // namespace

// Sites, proxies and net types: the form URL, the dynamic-channel URL and the X-Online-Host.
TEST(MGTClientAddresses, SitesAndProxiesGiveTheirUrls)
{
    // These two stand in where the arguments are silent: the proxy for a row with proxy port 0,
    // the form host for the row with an empty site.
    CLoginCheckProcess::setDefaultWapProxy("http://10.0.0.172:80");
    MGT_CProcessImpl::setDefaultFormHost("mgt.example");
    struct Case {
        const char* site;
        int netType;
        std::optional<std::string> proxyIp;
        int proxyPort;
        const char* form;
        const char* dync;
        const char* onlineHost;
    } cases[] = {
        {"http://m.example:8080/mgt/", 1, std::nullopt, 0, "http://m.example:8080/mgt/tavorimclient?",
         "http://m.example:8080/module/MobileChannel/", "m.example:8080"},
        {"https://m.example/mgt", 1, std::nullopt, 0, "https://m.example/mgt/tavorimclient?",
         "https://m.example/mgt/module/MobileChannel/", "m.example:80"},
        {"", 1, std::nullopt, 0, "http://mgt.example/mgt/tavorimclient?", "/module/MobileChannel/", "mgt.example:80"},
        {"http://m.example/mgt/", 2, std::string("10.1.1.1"), 3128, "http://10.1.1.1:3128/mgt/tavorimclient?",
         "http://m.example/module/MobileChannel/", "m.example:80"},
        {"http://m.example/mgt/", 2, std::string("http://10.1.1.1"), 3128, "http://10.1.1.1:3128/mgt/tavorimclient?",
         "http://m.example/module/MobileChannel/", "m.example:80"},
        {"http://m.example/mgt/", 2, std::string("10.1.1.1"), 0, "http://10.0.0.172:80/mgt/tavorimclient?",
         "http://m.example/module/MobileChannel/", "m.example:80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.site) + " net type " + std::to_string(c.netType));
        MGT_CProcessImpl client;
        EXPECT_EQ(client.MGT_InitNetTypeWapProxyIPWapProxyPortMgtSite(0, c.netType, c.proxyIp, c.proxyPort, c.site), 0);
        EXPECT_EQ(client.formMainURL(), c.form);
        EXPECT_EQ(client.dyncChnURL(), c.dync);
        EXPECT_EQ(client.wap_X_Online_Host(), c.onlineHost);
        // A new site replaces both URLs but keeps the proxy's X-Online-Host.
        client.setMGTAddress("http://other.example/mgt/");
        // For the rows with net type 2 this also means that the form no longer goes through the
        // proxy address: the host is now other.example itself.
        EXPECT_EQ(client.formMainURL(), "http://other.example/mgt/tavorimclient?");
        EXPECT_EQ(client.dyncChnURL(), "http://other.example/module/MobileChannel/");
        EXPECT_EQ(client.wap_X_Online_Host(), c.onlineHost);
    }
    // Both defaults are static and outlive this test, so they are set again here to keep the
    // example hosts away from later tests. The checks above are EXPECTs, which do not return
    // early, so these lines are reached even when one fails.
    CLoginCheckProcess::setDefaultWapProxy({});
    MGT_CProcessImpl::setDefaultFormHost("127.0.0.1");
}

// The poll's form as the site's own parser decodes it, its headers per platform, and the
// record reported with the caller's in-parameter on the calling thread.
TEST_F(MGT_CProcessTest, TheVersionPollPostsItsFormAndReportsTheRecord)
{
    // The poll goes to the dynamic-channel URL, which drops the "/mgt/" of the site address given
    // in SetUp; hence this path.
    site_.setReply("/module/MobileChannel/", MgtSiteReply::xml(kPollReply));
    const struct {
        const char* os;
        const char* userAgent;
    } platforms[] = {{"ipad", "KovaltiPadMGT"}, {"iphone", "KovaltiPhoneMGT"}, {"a&droid", ""}};
    for (const auto& p : platforms) {
        SCOPED_TRACE(p.os);
        // Cleared on each pass so that index 0 below is the report of this platform's poll.
        delegate_.reports.clear();
        client_.setOs(p.os);
        // The call returns after the report has been made, so the recorder can be read at once
        // without waiting.
        EXPECT_EQ(client_.MGT_QueryApplicationVersionInfo("kUserRequestAPPVer"), 0);
        ASSERT_EQ(delegate_.reports.size(), 1u);
        const ProcessReport& r = delegate_.reports[0];
        EXPECT_EQ(r.event, 17);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.thread, std::this_thread::get_id());
        EXPECT_EQ(triggerOf(r.in), "kUserRequestAPPVer");
        const auto info = std::dynamic_pointer_cast<MGT_Application_Version_Info>(r.out);
        // ASSERT and not EXPECT: the next line dereferences the record.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->version(), "3.2");

        const auto request = site_.requests().back();
        EXPECT_EQ(request.method, "POST");
        const std::multimap<std::string, std::string> form = {
            {"type", "mobile-version"}, {"action", "poll"}, {"os", p.os}};
        // Comparing the whole multimap also catches an extra or a repeated field, which looking up
        // single names would miss.
        EXPECT_EQ(request.query, form);
        EXPECT_EQ(request.header("User-Agent"), p.userAgent);
        // The header is sent without a proxy too, and carries the site's own host and port.
        EXPECT_EQ(request.header("X-Online-Host"), "127.0.0.1:" + std::to_string(site_.port()));
        EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded;charset=utf-8");
    }
    // No request is still counted as open once the polls have returned.
    EXPECT_EQ(client_.requestCount(), 0u);
}

// A reply is read as UTF-8 whatever encoding its declaration names: the site labels plain ASCII
// replies with other encodings, and those read as they are; bytes that are not UTF-8 fail as
// malformed, whatever the label.
TEST_F(MGT_CProcessTest, AReplyIsReadAsUtf8WhateverItsDeclarationNames)
{
    const std::string body = "<mobile-version><return>0</return><action>poll</action><os>ipad</os><ver>3.2</ver>"
                             "<feature><item lang=\"en\">fixes</item></feature></mobile-version>";
    // A null `version` marks a row that must fail. The last two rows write the same character in
    // two encodings. E4 B8 AD is valid UTF-8 and is read despite the GB2312 label. In D6 D0 the
    // first byte opens a two-byte sequence, but D0 lies outside the continuation range 80 to BF,
    // so the reply is malformed even though its label is true.
    const struct {
        const char* name;
        std::string reply;
        int status;
        const char* version;
    } cases[] = {
        {"ASCII labelled GB2312", "<?xml version=\"1.0\" encoding=\"GB2312\"?>" + body, 0, "3.2"},
        {"ASCII labelled ISO-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?>" + body, 0, "3.2"},
        {"UTF-8 text labelled GB2312",
         "<?xml version=\"1.0\" encoding=\"GB2312\"?>" + std::string(body).replace(body.find("3.2"), 3, "3.2 \xE4\xB8\xAD"),
         0, "3.2 \xE4\xB8\xAD"},
        {"GB2312 bytes labelled GB2312",
         "<?xml version=\"1.0\" encoding=\"GB2312\"?>" + std::string(body).replace(body.find("3.2"), 3, "3.2 \xD6\xD0"),
         1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_.reports.clear();
        site_.setReply("/module/MobileChannel/", MgtSiteReply::xml(c.reply));
        EXPECT_EQ(client_.MGT_QueryApplicationVersionInfo("kUserRequestAPPVer"), 0);
        ASSERT_EQ(delegate_.reports.size(), 1u);
        EXPECT_EQ(delegate_.reports[0].status, c.status);
        const auto info = std::dynamic_pointer_cast<MGT_Application_Version_Info>(delegate_.reports[0].out);
        // A failed reply brings no record, so there is no version to compare.
        if (!c.version) {
            EXPECT_EQ(info, nullptr);
            continue;
        }
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->version(), c.version);
    }
}

// Every way a poll can end is heard exactly once: 404 with an XML body, a reply trickling past
// the wait, a stall past the idle limit, a reply that is not XML, and a channel query.
TEST_F(MGT_CProcessTest, EveryEndingIsReportedOnce)
{
    MgtSiteReply trickle = MgtSiteReply::xml(kPollReply);
    // Six seconds is twice the 3 second wait. The bytes keep coming, so it is the wait that ends
    // the poll and not the idle limit, and the status is 2.
    trickle.trickleSeconds = 6;
    MgtSiteReply stall = MgtSiteReply::xml(kPollReply);
    // Between the two limits: 2.5 seconds is over the idle limit of 1 but under the wait of 3, so
    // this ends with status 1 and not 2.
    stall.delaySeconds = 2.5;
    // Status 2 is kept for the wait running out; the other failures give 1. The 404 row carries a
    // body that would parse well, so the HTTP status alone must be what fails it.
    const struct {
        const char* name;
        MgtSiteReply reply;
        int status;
    } cases[] = {
        {"404 with an XML body", MgtSiteReply::xml(kPollReply, 404), 1},
        {"a trickle past the wait", trickle, 2},
        {"a stall past the idle limit", stall, 1},
        {"malformed XML", MgtSiteReply::xml("<mobile-version><action>poll</action><ver>1</mobile-version>"), 1},
        {"a root that never closes", MgtSiteReply::xml("<mobile-version><action>poll</action>"), 1},
        {"no action", MgtSiteReply::xml("<mobile-version><ver>1</ver></mobile-version>"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_.reports.clear();
        site_.setReply("/module/MobileChannel/", c.reply);
        // The return value is 0 although the poll fails: it does not tell how the request ended,
        // which only the report does.
        EXPECT_EQ(client_.MGT_QueryApplicationVersionInfo("kKSRequestAPPVer"), 0);
        ASSERT_EQ(delegate_.reports.size(), 1u);
        EXPECT_EQ(delegate_.reports[0].event, 17);
        EXPECT_EQ(delegate_.reports[0].status, c.status);
        // The caller's parameter comes back on failure as well, so the receiver can tell which
        // trigger failed.
        EXPECT_EQ(triggerOf(delegate_.reports[0].in), "kKSRequestAPPVer");
        EXPECT_EQ(delegate_.reports[0].out, nullptr);
    }

    // The channel-information query hands over the raw reply; its form carries the defaults.
    delegate_.reports.clear();
    // This reply has no action and would fail as a poll. Here it succeeds, since the text is
    // passed on in a string record without being turned into a channel record.
    site_.setReply("/module/MobileChannel/", MgtSiteReply::xml("<raw/>"));
    EXPECT_EQ(client_.MGT_Query_DynamicChannel_InfochnIDs(std::nullopt, std::nullopt), 0);
    ASSERT_EQ(delegate_.reports.size(), 1u);
    EXPECT_EQ(delegate_.reports[0].event, 20);
    EXPECT_EQ(delegate_.reports[0].status, 0);
    EXPECT_EQ(triggerOf(delegate_.reports[0].out), "<raw/>");
    // A copy of the form, so the iterators found below stay valid whatever requests() returns.
    const auto form = site_.requests().back().query;
    // Both arguments were left out, and each is sent as "0" and not dropped from the form.
    EXPECT_EQ(form.find("ver")->second, "0");
    EXPECT_EQ(form.find("ids")->second, "0");
    EXPECT_EQ(form.find("cid")->second, "c&1");
}

// Two threads share one client, and each report must carry the parameter of its own call. That
// would break if the client kept the current parameter in a single member for all its requests.
TEST_F(MGT_CProcessTest, TwoPollsAtOnceAreReportedOnceEach)
{
    MgtSiteReply slow = MgtSiteReply::xml(kPollReply);
    // Long enough for the two requests to overlap, yet well under the idle limit of 1 second, so
    // both still succeed.
    slow.delaySeconds = 0.3;
    site_.setReply("/module/MobileChannel/", slow);
    std::thread a([this] { client_.MGT_QueryApplicationVersionInfo("a"); });
    std::thread b([this] { client_.MGT_QueryApplicationVersionInfo("b"); });
    // Both calls report before they return, so after the joins no further report is due.
    a.join();
    b.join();
    const auto reports = delegate_.all();
    ASSERT_EQ(reports.size(), 2u);
    std::set<std::string> triggers;
    for (const ProcessReport& r : reports) {
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(std::dynamic_pointer_cast<MGT_Application_Version_Info>(r.out), nullptr);
        triggers.insert(triggerOf(r.in));
    }
    // The set would merge two reports with the same trigger, so both names being present among
    // exactly two reports proves one report for each call.
    EXPECT_EQ(triggers, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(client_.requestCount(), 0u);
}

// "&" and "+" in the content reach the site escaped in both forms; the token is escaped in the
// URL; id -1 sends content type 3; bad arguments are refused without a request.
TEST_F(MGT_CProcessTest, WorkLogRequestsEscapeTheirContent)
{
    // This reply stays in place for the whole test, so the later add request is answered with it
    // too; for that request only what was sent is checked.
    site_.setReply("/mgt/tavorimclient",
                   MgtSiteReply::xml("<workLog><return>0</return><action>editSegment</action><id>5</id></workLog>"));
    EXPECT_EQ(client_.MGT_WorkLog_EditSegmentContentTypeWorkLogIDWorkLogContent(std::string("t&k"), 1, -1,
                                                                                 std::string("a&b+c")),
              0);
    auto request = site_.requests().back();
    // The raw body is searched because a parsed form would already have undone the escaping.
    // Content type 1 was passed, but the id of -1 turns it into 3. The value of timeZone is left
    // out of the comparison.
    EXPECT_NE(request.body.find("contentType=3&id=-1&content=a%26b%2Bc&timeZone="), std::string::npos) << request.body;
    EXPECT_NE(request.target.find("token=t%26k"), std::string::npos) << request.target;
    ASSERT_FALSE(delegate_.reports.empty());
    EXPECT_EQ(delegate_.reports.back().event, 4);  // the reply's own event

    EXPECT_EQ(client_.MGT_WorkLog_AddWorkLogContentAttachFilePath(std::string("k"), std::string("a&b+c"), std::nullopt), 0);
    request = site_.requests().back();
    EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY");
    ASSERT_EQ(request.form.count("newContent"), 1u);
    // The parts of a multipart form are not percent-decoded by the receiver, so the escapes the
    // client added are still there after parsing.
    EXPECT_EQ(request.form.find("newContent")->second, "a%26b%2Bc");
    EXPECT_EQ(request.form.find("type")->second, "workLog");
    EXPECT_NE(request.target.find("type=workLog&action=add&token=k"), std::string::npos);

    // The count before the refused calls: a missing token, an id of -2, an empty token and missing
    // content. Each returns 1, and the unchanged count shows that none of them reached the site.
    const std::size_t before = site_.requests().size();
    EXPECT_EQ(client_.MGT_WorkLog_ViewWorkLogID(std::nullopt, 1), 1);
    EXPECT_EQ(client_.MGT_WorkLog_ViewWorkLogID(std::string("k"), -2), 1);
    EXPECT_EQ(client_.MGT_WorkLog_EditSegmentContentTypeWorkLogIDWorkLogContent(std::string(""), 1, 1, std::string("x")), 1);
    EXPECT_EQ(client_.MGT_WorkLog_EditSegmentContentTypeWorkLogIDWorkLogContent(std::string("k"), 1, 1, std::nullopt), 1);
    EXPECT_EQ(site_.requests().size(), before);
}

// The poll as the service runs it: the net center creates the client from the installed
// factory, sends the poll on a pool thread, and posts the record as NCAppVersionNotification.
TEST(MGTClientNetCenter, APollReplyPostsTheVersionNotification)
{
    ManagementSite site;
    site.setReply("/module/MobileChannel/", MgtSiteReply::xml(kPollReply));
    // Must be in place before initConfig, after which the center is expected to hold a client made
    // by it.
    ScopedFactory<MGT_CProcess> factory([] { return std::make_shared<MGT_CProcessImpl>(); });

    const auto center = NetCenter::sharedNetCenter();
    // The center takes the management address from this config. With these settings the poll goes
    // out under the iPad User-Agent, which is checked near the end.
    auto config = std::make_shared<KSNetworkConfig>();
    config->setclientRes(1);
    config->setisReleaseVer(true);
    config->setmgtReleaseSite(site.url("/mgt/"));
    center->initConfig(config);
    ASSERT_NE(std::dynamic_pointer_cast<MGT_CProcessImpl>(center->mgtProcess()), nullptr);

    // The notification arrives on another thread, so `data` is written and awaited under this
    // mutex.
    std::mutex mutex;
    std::condition_variable heard;
    std::shared_ptr<NetCenterData> data;
    // Only the address of this variable matters: it is the key under which the observer is added
    // and later removed.
    int observer = 0;
    ns::NotificationCenter::defaultCenter().addObserver(
        &observer,
        [&](const ns::Notification& n) {
            std::lock_guard lock(mutex);
            data = std::dynamic_pointer_cast<NetCenterData>(n.object);
            heard.notify_all();
        },
        kNCAppVersionNotification);
    EXPECT_EQ(center->queryApplicationVersionInfo("kUserRequestAPPVer"), 0);
    {
        std::unique_lock lock(mutex);
        // The predicate covers a notification that comes before the wait begins, as well as
        // spurious wake-ups. After 20 seconds without data the wait gives up and returns false.
        EXPECT_TRUE(heard.wait_for(lock, std::chrono::seconds(20), [&] { return data != nullptr; }));
    }
    // The callback holds references to the locals of this test, so it is removed before the first
    // ASSERT that could leave the function.
    ns::NotificationCenter::defaultCenter().removeObserver(&observer);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->out_status(), 0);
    EXPECT_EQ(triggerOf(data->in_pParam()), "kUserRequestAPPVer");
    const auto info = std::dynamic_pointer_cast<MGT_Application_Version_Info>(data->out_pParam());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->version(), "3.2");
    EXPECT_EQ(site.requests().back().header("User-Agent"), "KovaltiPadMGT");
    // The center is shared and outlives this test, while `site` ends with it, so the center is
    // reset while the site is still up.
    center->reset();
}
