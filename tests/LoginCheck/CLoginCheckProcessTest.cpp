// The control-server lookup against loopback control servers over HTTP and HTTPS.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LoginCheck/CLoginCheckProcess.h"
#include "platform/net/HttpClient.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/controlserver/ControlServer.h"

namespace {

using kvtest::ControlReply;
using kvtest::ControlServer;

struct Outcome {
    int kind = 0;
    int status = 0;
    std::shared_ptr<const LoginCheckResult> result;
};

class RecordingDelegate : public LoginCheckDelegate {
public:
    void handleLoginCheckNetDataInParamOutStatusOutErrorCodeOutParam(int kind, const void* inParam, int status,
                                                                     int errorCode,
                                                                     std::shared_ptr<const LoginCheckResult> outParam) override
    {
        EXPECT_EQ(inParam, nullptr);
        EXPECT_EQ(errorCode, 0);
        outcomes.push_back({kind, status, std::move(outParam)});
    }
    std::vector<Outcome> outcomes;
};

const ControlResultInfo* controlOf(const Outcome& outcome)
{
    return outcome.result ? std::get_if<ControlResultInfo>(outcome.result.get()) : nullptr;
}

constexpr unsigned kSeed = 7;

class LoginCheckTest : public ::testing::Test {
protected:
    LoginCheckTest()
    {
        client_.setDefaultCaFile(certs_.caFile().string());
        lookup_.delegate = &delegate_;
        lookup_.setShuffleSeed(kSeed);
        lookup_.setLimits({2.0, 4.0, 2.0});
    }

    // The servers in the order the lookup asks them under kSeed.
    std::vector<ControlServer*> askOrder(std::vector<ControlServer*> servers)
    {
        std::vector<std::string> urls;
        for (ControlServer* server : servers) urls.push_back(server->url());
        CLoginCheckProcess::ScrambleControlList(urls, kSeed);
        std::vector<ControlServer*> order;
        for (const std::string& url : urls)
            order.push_back(*std::find_if(servers.begin(), servers.end(),
                                          [&](ControlServer* s) { return s->url() == url; }));
        return order;
    }

    // A shuffle seed under which the lookup asks urls[0] first.
    static unsigned seedAskingFirst(const std::vector<std::string>& urls)
    {
        for (unsigned seed = 1;; ++seed) {
            std::vector<std::string> list = urls;
            CLoginCheckProcess::ScrambleControlList(list, seed);
            if (list[0] == urls[0]) return seed;
        }
    }

    static std::vector<std::string> urlsOf(const std::vector<ControlServer*>& servers)
    {
        std::vector<std::string> urls;
        for (ControlServer* server : servers) urls.push_back(server->url());
        return urls;
    }

    kvtest::TestCertificates certs_{"127.0.0.1"};
    net::HttpClient client_;
    RecordingDelegate delegate_;
    CLoginCheckProcess lookup_{&client_};
    ControlServer a_, b_, c_;
};

TEST_F(LoginCheckTest, ShuffleKeepsEveryServerAndDependsOnlyOnTheSeed)
{
    const std::vector<std::string> original = {"u1", "u2", "u3", "u4", "u5"};
    std::vector<std::string> first = original;
    std::vector<std::string> again = original;
    CLoginCheckProcess::ScrambleControlList(first, 42);
    CLoginCheckProcess::ScrambleControlList(again, 42);
    EXPECT_EQ(first, again);
    std::vector<std::string> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, original);

    bool someSeedMoves = false;
    for (unsigned seed = 1; seed < 20 && !someSeedMoves; ++seed) {
        std::vector<std::string> list = original;
        CLoginCheckProcess::ScrambleControlList(list, seed);
        someSeedMoves = list != original;
    }
    EXPECT_TRUE(someSeedMoves);

    std::vector<std::string> one = {"only"};
    CLoginCheckProcess::ScrambleControlList(one, 3);
    EXPECT_EQ(one, std::vector<std::string>{"only"});
}

// Scripts for the servers in the order they are asked, and what the lookup reports.
TEST_F(LoginCheckTest, LookupMovesOnOrStopsAsTheAnswerSays)
{
    struct Case {
        const char* name;
        std::vector<std::optional<ControlReply>> replies;   // by ask position; nullopt: unscripted (404)
        int status;                                         // reported status (kind 1)
        std::size_t asked;                                  // how many servers were asked
        std::optional<int> code;                            // result code when a result is expected
        std::optional<std::string> tcpHost, httpHost;
    };
    const std::vector<Case> cases = {
        {"500, then location with a tcp item without host",
         {ControlReply::httpError(500),
          ControlReply::servers(0, {{"tcp", "", "5223"}, {"HTTP", "im.example", "8080"}}, "http://mgt", "http://wap"),
          ControlReply::result(0)},
         kLoginCheckDone, 2, 0, "im.example", "im.example"},
        {"info reply", {ControlReply::info(5, "account disabled")}, kLoginCheckDone, 1, 5, std::nullopt,
         "account disabled"},
        {"codes 1 and 2 move on", {ControlReply::result(1), ControlReply::result(2), ControlReply::result(3, "no")},
         kLoginCheckDone, 3, 3, std::nullopt, "no"},
        {"code 2 from every server", {ControlReply::result(2), ControlReply::result(2), ControlReply::result(1)},
         kLoginCheckFailed, 3, std::nullopt, std::nullopt, std::nullopt},
        {"malformed and unknown roots move on",
         {ControlReply::malformed(), ControlReply{200, "<other/>", 0},
          ControlReply::servers(0, {{"tcp", "t.example", "5222"}, {"udp", "u.example", "1"}})},
         kLoginCheckDone, 3, 0, "t.example", std::nullopt},
        // A declaration naming another encoding than UTF-8 does not stop an answer in ASCII.
        {"answer labelled GB2312",
         {ControlReply{200, "<?xml version='1.0' encoding='GB2312'?>" +
                                ControlReply::servers(0, {{"tcp", "t.example", "5222"}}).body,
                       0}},
         kLoginCheckDone, 1, 0, "t.example", std::nullopt},
        {"location without eim-server moves on",
         {ControlReply{200, "<location><code>0</code></location>", 0}, std::nullopt, std::nullopt},
         kLoginCheckFailed, 3, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlServer a, b, cc;
        const std::vector<ControlServer*> order = askOrder({&a, &b, &cc});
        for (std::size_t i = 0; i < c.replies.size(); ++i)
            if (c.replies[i]) order[i]->setLocationReply("alice", *c.replies[i]);
        delegate_.outcomes.clear();

        EXPECT_EQ(lookup_.ConnectControlLoginNameNetTypeWapProxyIPWapProxyPort(urlsOf({&a, &b, &cc}), "alice", 1, "", 80),
                  1);

        ASSERT_EQ(delegate_.outcomes.size(), 1u);
        const Outcome& outcome = delegate_.outcomes[0];
        EXPECT_EQ(outcome.kind, kLoginCheckControl);
        EXPECT_EQ(outcome.status, c.status);
        const ControlResultInfo* result = controlOf(outcome);
        ASSERT_EQ(result != nullptr, c.code.has_value());
        if (result != nullptr) {
            EXPECT_EQ(result->code, *c.code);
            EXPECT_EQ(result->Tcp_EimServerHost, c.tcpHost);
            EXPECT_EQ(result->Http_EimServerHost, c.httpHost);
        }
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i]->requests().size(), i < c.asked ? 1u : 0u) << "server asked " << i;
    }
}

TEST_F(LoginCheckTest, LocationRecordAndRequestAreAsTheServerExpects)
{
    a_.setLocationReply("alice", ControlReply::servers(0, {{"tcp", "", "5223"}, {"http", "h.example", "81"},
                                                           {"https", "s.example", "443"}},
                                                       "https://mgt.example/web", "http://wap.example"));
    ASSERT_EQ(lookup_.ConnectControlLoginNameNetTypeWapProxyIPWapProxyPort({a_.url()}, "alice", 1, "", 80), 1);
    ASSERT_EQ(delegate_.outcomes.size(), 1u);
    const ControlResultInfo* result = controlOf(delegate_.outcomes[0]);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->Http_EimServerHost, "h.example");
    EXPECT_EQ(result->Http_EimServerPort, 81);
    EXPECT_EQ(result->Https_EimServerHost, "s.example");
    EXPECT_EQ(result->Https_EimServerPort, 443);
    EXPECT_EQ(result->Tcp_EimServerHost, "h.example");
    EXPECT_EQ(result->Tcp_EimServerPort, 5223);
    EXPECT_EQ(result->mgt_web_site, "https://mgt.example/web");
    EXPECT_EQ(result->mgt_wap_site, "http://wap.example");

    const auto requests = a_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const kvtest::ControlRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/client/eim/login");
    EXPECT_EQ(request.body, "action=location&client=mobile&type=user&name=alice");
    EXPECT_EQ(request.headers.at("user-agent"), "KovaltiPhoneControl");
    EXPECT_EQ(request.headers.at("x-online-host"), a_.url().substr(7));
    EXPECT_EQ(request.headers.at("content-type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(request.headers.at("accept-language"), "zh-cn");
}

TEST_F(LoginCheckTest, ManagementSiteKeepsItsScheme)
{
    const std::vector<std::string> sites = {"https://mgt.example/x", "http://mgt.example", "abc", ""};
    for (const std::string& site : sites) {
        SCOPED_TRACE(site);
        a_.setLocationReply("alice", ControlReply{200, "<location><code>0</code><info>i</info><mgt-site>" + site +
                                                          "</mgt-site></location>", 0});
        delegate_.outcomes.clear();
        lookup_.ConnectControlLoginNameNetTypeWapProxyIPWapProxyPort({a_.url()}, "alice", 1, "", 80);
        ASSERT_EQ(delegate_.outcomes.size(), 1u);
        const ControlResultInfo* result = controlOf(delegate_.outcomes[0]);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->mgt_web_site.value_or(""), site);
    }
}

TEST_F(LoginCheckTest, HostileLoginNamesReachTheServerExactly)
{
    a_.setDefaultLocationReply(ControlReply::result(0));
    const std::vector<std::string> names = {"a&b=c", "100%", "+", "say \"hi\" 'x'", "名字 ü", "a b", "x%26y"};
    for (const std::string& name : names) lookup_.ConnectControlLoginNameNetTypeWapProxyIPWapProxyPort({a_.url()}, name, 1, "", 80);
    const auto requests = a_.requests();
    ASSERT_EQ(requests.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(requests[i].form.at("name"), names[i]);
        EXPECT_EQ(requests[i].form.size(), 4u) << requests[i].body;
    }
}

TEST_F(LoginCheckTest, FailuresAndTimeOutsAreReportedWithoutAskingAnotherServer)
{
    struct Case {
        const char* name;
        std::vector<std::string> urls;
        ControlReply reply;
        CLoginCheckProcess::Limits limits;
        int status;
    };
    const std::string closed = "http://127.0.0.1:1";
    const std::vector<Case> cases = {
        {"transport failure", {closed, b_.url()}, ControlReply::result(0), {2, 4, 2}, kLoginCheckFailed},
        {"stall ends at the request time-out", {a_.url(), b_.url()}, ControlReply::stall(), {0.5, 4, 2},
         kLoginCheckFailed},
        {"late answer ends at the wait", {a_.url(), b_.url()}, ControlReply::late(3, ControlReply::result(0)),
         {5, 0.5, 2}, kLoginCheckTimedOut},
    };
    b_.setDefaultLocationReply(ControlReply::result(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a_.setDefaultLocationReply(c.reply);
        lookup_.setShuffleSeed(seedAskingFirst(c.urls));
        lookup_.setLimits(c.limits);
        delegate_.outcomes.clear();
        lookup_.ConnectControlLoginNameNetTypeWapProxyIPWapProxyPort(c.urls, "alice", 1, "", 80);
        ASSERT_EQ(delegate_.outcomes.size(), 1u);
        EXPECT_EQ(delegate_.outcomes[0].kind, kLoginCheckControl);
        EXPECT_EQ(delegate_.outcomes[0].status, c.status);
        EXPECT_EQ(delegate_.outcomes[0].result, nullptr);
    }
    EXPECT_TRUE(b_.requests().empty());
}

TEST_F(LoginCheckTest, EmptyListReportsAFailureAtOnce)
{
    EXPECT_EQ(lookup_.ConnectControlLoginNameNetTypeWapProxyIPWapProxyPort({}, "alice", 1, "", 80), 0);
    ASSERT_EQ(delegate_.outcomes.size(), 1u);
    EXPECT_EQ(delegate_.outcomes[0].status, kLoginCheckFailed);
    EXPECT_EQ(lookup_.VersionUpdateVersionNetTypeWapProxyIPWapProxyPort({}, "8.0", 1, "", 80), 0);
    EXPECT_EQ(delegate_.outcomes.size(), 1u);
}

TEST_F(LoginCheckTest, HttpsServerIsTrustedOnlyWithTheConfiguredCa)
{
    kvtest::TestCertificates other{"127.0.0.1"};
    ControlServer good({true, certs_.server().certificate, certs_.server().key});
    ControlServer foreign({true, certs_.otherServer().certificate, certs_.otherServer().key});
    good.setDefaultLocationReply(ControlReply::result(0));
    foreign.setDefaultLocationReply(ControlReply::result(0));

    lookup_.ConnectControlLoginNameNetTypeWapProxyIPWapProxyPort({good.url()}, "alice", 1, "", 80);
    lookup_.ConnectControlLoginNameNetTypeWapProxyIPWapProxyPort({foreign.url()}, "alice", 1, "", 80);
    ASSERT_EQ(delegate_.outcomes.size(), 2u);
    EXPECT_EQ(delegate_.outcomes[0].status, kLoginCheckDone);
    EXPECT_EQ(delegate_.outcomes[1].status, kLoginCheckFailed);
    EXPECT_EQ(good.requests().size(), 1u);
    EXPECT_TRUE(foreign.requests().empty());
}

TEST_F(LoginCheckTest, ServiceStatusQuery)
{
    struct Case {
        const char* name;
        std::optional<ControlReply> reply;
        int status;
    };
    const std::vector<Case> cases = {
        {"status record", ControlReply::serviceStatus(0, 1, "20261214T08:00:00", "2026-12-14", "http://notice"),
         kLoginCheckDone},
        {"no eim root", ControlReply::result(0), kLoginCheckFailed},
        {"HTTP error", ControlReply::httpError(500), kLoginCheckFailed},
        {"stall", ControlReply::stall(), kLoginCheckFailed},
    };
    lookup_.setLimits({2, 1, 0.5});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a_.setQueryServiceReply(*c.reply);
        delegate_.outcomes.clear();
        EXPECT_EQ(lookup_.QueryServiceNetTypeWapProxyIPWapProxyPort(a_.url() + "/client/eim/service", 1, "", 80), 1);
        ASSERT_EQ(delegate_.outcomes.size(), 1u);
        EXPECT_EQ(delegate_.outcomes[0].kind, kLoginCheckQueryService);
        EXPECT_EQ(delegate_.outcomes[0].status, c.status);
        if (c.status == kLoginCheckDone) {
            const auto* record = std::get_if<QueryServiceResultInfo>(delegate_.outcomes[0].result.get());
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->status, 1);
            EXPECT_TRUE(record->StartTime.has_value());
            EXPECT_FALSE(record->EndTime.has_value());
            EXPECT_EQ(record->URL, "http://notice");
        }
    }
    EXPECT_EQ(a_.requests().back().body, "action=eim");
}

TEST_F(LoginCheckTest, VersionCheckReadsUpdateAndChannels)
{
    a_.setVersionReply(ControlReply::httpError(404));
    b_.setVersionReply(ControlReply::version(
        "ios", "2.1", "http://dl",
        "<item id='c1' auth='1' name='Mail' url='http://m' imgv='7' moduleid='258' viewmode='2'/>"
        "<item name='no id'/><item id='c2' auth='yes'/>"));
    ASSERT_EQ(lookup_.VersionUpdateVersionNetTypeWapProxyIPWapProxyPort({a_.url(), b_.url()}, "8.0", 1, "", 80), 1);
    ASSERT_EQ(delegate_.outcomes.size(), 1u);
    EXPECT_EQ(delegate_.outcomes[0].kind, kLoginCheckVersion);
    EXPECT_EQ(delegate_.outcomes[0].status, kLoginCheckDone);
    const auto* record = std::get_if<VerUpdateResultInfo>(delegate_.outcomes[0].result.get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ClientVersion, "2.1");
    EXPECT_EQ(record->DownloadUrl, "http://dl");
    ASSERT_EQ(record->wapChannelList.size(), 2u);
    EXPECT_TRUE(record->wapChannelList[0].Auth);
    EXPECT_EQ(record->wapChannelList[0].moduleid, 2);
    EXPECT_EQ(record->wapChannelList[0].viewmode, 2);
    EXPECT_EQ(record->wapChannelList[0].Stamp, "7");
    EXPECT_FALSE(record->wapChannelList[1].Auth);
    EXPECT_EQ(record->wapChannelList[1].viewmode, 1);
    EXPECT_EQ(b_.requests().at(0).body, "action=mobile-client-update&os=8.0");
    EXPECT_EQ(b_.requests().at(0).headers.at("user-agent"), "KovaltControl");
}

// An answer is read as the answer to the question asked: a document of another kind (a status
// record answering the version check, a version record answering the lookup, ...) neither
// reports an outcome of a question nobody asked nor replaces the answer kept from another
// question, and the question reports its own outcome once.
TEST_F(LoginCheckTest, AnswersOfAnotherKindAreNotReadAsTheirOwnQuestion)
{
    const std::string status = "<eim><code>0</code><status>1</status></eim>";
    const std::string version = "<mobile-client-update><update><ver>9</ver></update></mobile-client-update>";
    const std::string location =
        "<location><code>0</code><eim-server><item proto='tcp' host='t.example' port='1'/></eim-server></location>";
    const std::string error = "<result><code>3</code><info>no</info></result>";
    struct Case {
        const char* name;
        int kind;  // the question: kLoginCheck...
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"status record to the version check", kLoginCheckVersion, status},
        {"lookup error to the version check", kLoginCheckVersion, error},
        {"status record to the lookup", kLoginCheckControl, status},
        {"version record to the lookup", kLoginCheckControl, version},
        {"location to the status query", kLoginCheckQueryService, location},
        {"version record to the status query", kLoginCheckQueryService, version},
    };
    lookup_.setLimits({2, 2, 2});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What the lookup and the version check learnt before.
        a_.setLocationReply("alice", ControlReply{200, location, 0});
        a_.setVersionReply(ControlReply{200, version, 0});
        ASSERT_EQ(lookup_.ConnectControlLoginNameNetTypeWapProxyIPWapProxyPort({a_.url()}, "alice", 1, "", 80), 1);
        ASSERT_EQ(lookup_.VersionUpdateVersionNetTypeWapProxyIPWapProxyPort({a_.url()}, "8.0", 1, "", 80), 1);
        const auto lookupAnswer = lookup_.controlResult();
        const auto versionAnswer = lookup_.verupdateResult();
        ASSERT_NE(lookupAnswer, nullptr);
        ASSERT_NE(versionAnswer, nullptr);
        delegate_.outcomes.clear();

        ControlServer wrong, alsoWrong;
        for (ControlServer* server : {&wrong, &alsoWrong}) {
            server->setLocationReply("alice", ControlReply{200, c.answer, 0});
            server->setVersionReply(ControlReply{200, c.answer, 0});
            server->setQueryServiceReply(ControlReply{200, c.answer, 0});
        }
        const std::vector<std::string> servers = urlsOf({&wrong, &alsoWrong});
        if (c.kind == kLoginCheckControl)
            (void)lookup_.ConnectControlLoginNameNetTypeWapProxyIPWapProxyPort(servers, "alice", 1, "", 80);
        else if (c.kind == kLoginCheckVersion)
            (void)lookup_.VersionUpdateVersionNetTypeWapProxyIPWapProxyPort(servers, "8.0", 1, "", 80);
        else
            (void)lookup_.QueryServiceNetTypeWapProxyIPWapProxyPort(wrong.url() + "/client/eim/service", 1, "", 80);

        ASSERT_EQ(delegate_.outcomes.size(), 1u);
        EXPECT_EQ(delegate_.outcomes[0].kind, c.kind);
        EXPECT_EQ(delegate_.outcomes[0].status, kLoginCheckFailed);
        if (c.kind != kLoginCheckControl) {
            EXPECT_EQ(lookup_.controlResult(), lookupAnswer);
        }
        if (c.kind != kLoginCheckVersion) {
            EXPECT_EQ(lookup_.verupdateResult(), versionAnswer);
        }
    }
}

}  // namespace
