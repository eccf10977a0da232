#include <gtest/gtest.h>

#include <functional>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMList.h"
#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "tests/KovaltService/serviceimpl/Module/Login/LoginFixture.h"
#include "tests/support/imserver/ProsodyServer.h"

using kvtest::ControlReply;
using kvtest::ImServer;
using logintest::LoginTest;

namespace {

const std::vector<std::string> kStarted = {"step 1 NO", "network 2", "step 1 YES", "step 2 NO"};

std::vector<std::string> started(std::vector<std::string> rest)
{
    std::vector<std::string> all = kStarted;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

}  // namespace

// Every way a TCP login can end, from the first report to the outcome: the reports in order,
// how often the control servers were asked, and what the history keeps.
TEST_F(LoginTest, EveryTcpOutcomeReachesTheDelegateWithItsCode)
{
    struct Case {
        const char* name;
        std::function<void(LoginTest&)> script;
        bool knownAddresses;
        std::vector<std::string> reports;  // after step 2 began
        std::size_t lookups;
        int storedResult;  // LastLoginResult of the stored row; 0: no row
    };
    const auto refuse = [](int code) {
        return [code](LoginTest& t) {
            t.tcp_->setLoginAnswer(ImServer::LoginAnswer::IqError);
            t.tcp_->setIqErrorCode(code);
        };
    };
    const Case cases[] = {
        {"addresses from the control server", {}, false, {"step 2 YES", "result 0"}, 1, 1},
        {"known addresses skip the lookup", {}, true, {"step 2 YES", "result 0"}, 0, 1},
        {"control code 3", [](LoginTest& t) { t.control_->setDefaultLocationReply(ControlReply::info(3, "x")); },
         false, {"step 2 YES", "result 9"}, 1, 0},
        {"control code 6", [](LoginTest& t) { t.control_->setDefaultLocationReply(ControlReply::info(6, "x")); },
         false, {"step 2 YES", "result 12"}, 1, 0},
        {"control code outside 0 to 6 is a failed lookup",
         [](LoginTest& t) { t.control_->setDefaultLocationReply(ControlReply::info(42, "x")); }, false,
         {"step 2 YES", "result 7"}, 1, 0},
        {"no control server answers, no maintenance",
         [](LoginTest& t) { t.control_->setDefaultLocationReply(ControlReply::httpError(500)); }, false,
         {"step 2 YES", "result 7"}, 1, 0},
        {"no control server answers, maintenance",
         [](LoginTest& t) {
             t.control_->setDefaultLocationReply(ControlReply::httpError(500));
             t.control_->setQueryServiceReply(
                 ControlReply::serviceStatus(0, 1, "20261214T20:00:00", "20261214T22:00:00", "https://notice.example/"));
         },
         false, {"step 2 YES", "result 5"}, 1, 0},
        {"not authorized: at once", refuse(3), false, {"step 2 YES", "result 14"}, 1, 0},
        {"unavailable: after asking again", refuse(4), false, {"step 2 YES", "result 16"}, 2, 0},
        {"busy: after asking again", refuse(5), false, {"step 2 YES", "result 15"}, 2, 0},
        {"service error: after asking again", refuse(6), false, {"step 2 YES", "result 13"}, 2, 0},
        {"another error code", refuse(409), false, {"step 2 YES", "result 13"}, 2, 0},
        {"redirect to the address in use",
         [](LoginTest& t) {
             t.tcp_->setLoginAnswer(ImServer::LoginAnswer::Redirect);
             t.tcp_->setRedirect({{"tcp", t.tcp_->host(), t.tcp_->port()}});
         },
         false, {"step 2 YES", "result 13"}, 2, 0},
        {"redirect without addresses",
         [](LoginTest& t) {
             t.tcp_->setLoginAnswer(ImServer::LoginAnswer::Redirect);
             t.tcp_->setRedirect({});
         },
         false, {"step 2 YES", "result 13"}, 2, 0},
        {"a certificate from another CA: the lost connection ends the login once",
         [](LoginTest& t) {
             ImServer::Options options;
             options.certificateFromOtherCa = true;
             options.accounts.push_back({"alice", "secret", "alice@company1", "A1", "pip"});
             auto untrusted = std::make_unique<ImServer>(options);
             untrusted->start();
             t.control_->setDefaultLocationReply(t.serversReply(untrusted->port()));
             t.tcp_ = std::move(untrusted);
         },
         false, {"step 2 YES", "result 13"}, 1, 0},
        // The attempt has ended when the delegate hears of the other session: the user's
        // answer to its question may start the next login at once.
        {"session elsewhere",
         [](LoginTest& t) { t.tcp_->setLoginAnswer(ImServer::LoginAnswer::ExistingSession); }, false,
         {"step 2 YES", "result 20", "session 4/6"}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) nextCase();
        if (c.script) c.script(*this);
        if (c.knownAddresses) storeKnownAlice();
        const std::size_t rowsBefore = storedRows().size();

        ASSERT_EQ(login_->startLogin(typed()), 0);
        const std::string outcome = reports_.waitForOutcome();
        ASSERT_FALSE(outcome.empty());
        // Nothing more comes after the outcome (no second report, no loop).
        EXPECT_FALSE(enginetest::pumpUntil([&] { return reports_.events().size() > kStarted.size() + c.reports.size(); },
                                           0.5));
        EXPECT_EQ(reports_.events(), started(c.reports));
        EXPECT_EQ(locationRequests(), c.lookups);
        const auto rows = storedRows();
        if (c.storedResult != 0) {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0]->LastLoginResult(), c.storedResult);
            EXPECT_EQ(rows[0]->Tcp_ServerPort(), tcp_->port());
            EXPECT_EQ(rows[0]->JID(), "alice@company1");
            EXPECT_EQ(rows[0]->Pswd_Hash(), KArith::ComputeSHA("secret"));
            EXPECT_EQ(login_->loginList()->objectAtIndexAs<CEIMLoginInfo>(0)->LoginName(), "alice");
        } else {
            EXPECT_EQ(rows.size(), rowsBefore);
        }
        if (outcome == "result 14") {
            const auto stored = core_->callsOf("updateLoginInfoOptionValue");
            EXPECT_EQ(stored.size(), 1u) << "the failed login's record is stored with result 2";
            EXPECT_EQ(login_->loginInfo()->LastLoginResult(), 2);
        }
        if (outcome == "result 5") {
            auto notice = std::dynamic_pointer_cast<KSServerMaintainInfo>(reports_.lastError());
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->url(), std::optional<std::string>("https://notice.example/"));
            EXPECT_TRUE(notice->startTime().has_value());
        } else {
            EXPECT_FALSE(reports_.lastError());
        }
    }
}

// Over HTTPS the result comes before the end of step 2, and an unlisted refusal gives 17.
TEST_F(LoginTest, HttpsOutcomesFollowTheirOwnOrderAndCodes)
{
    struct Case {
        const char* name;
        kvtest::ImHttpServer::SignInAnswer answer;
        std::string condition;
        std::vector<std::string> reports;
        std::size_t lookups;
    };
    const Case cases[] = {
        {"logged in", kvtest::ImHttpServer::SignInAnswer::Check, "", {"result 0", "step 2 YES"}, 0},
        {"busy twice", kvtest::ImHttpServer::SignInAnswer::Refuse, "service-busy", {"step 2 YES", "result 15"}, 1},
        {"unlisted refusal: at once", kvtest::ImHttpServer::SignInAnswer::Refuse, "bad-request",
         {"step 2 YES", "result 17"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) nextCase();
        kvtest::ImHttpServer::Options options;
        options.tls = true;
        options.accounts.push_back({"alice", "secret", "alice@company1", "A1", "pip"});
        options.signIn = c.answer;
        options.refusalCondition = c.condition;
        // The same CA as before: replace the server with one that answers this way.
        auto server = std::make_unique<kvtest::ImHttpServer>(options);
        server->start();
        const auto bundle = dir_ / ("ca-bundle-https-" + std::string(c.name) + ".pem");
        {
            std::ofstream out(bundle);
            out << std::ifstream(tcp_->caFile()).rdbuf() << "\n" << std::ifstream(server->caFile()).rdbuf();
        }
        CEIMProcess::setTrustedCAFile(bundle.string());
        https_ = std::move(server);
        control_->setDefaultLocationReply(serversReply(tcp_->port()));
        storeKnownAlice();
        login_->setConnectType("HTTPS");

        ASSERT_EQ(login_->startLogin(typed()), 0);
        ASSERT_FALSE(reports_.waitForOutcome().empty());
        EXPECT_FALSE(enginetest::pumpUntil([&] { return reports_.events().size() > kStarted.size() + c.reports.size(); },
                                           0.5));
        EXPECT_EQ(reports_.events(), started(c.reports));
        EXPECT_EQ(locationRequests(), c.lookups);
        if (c.reports.front() == "result 0") {
            const auto modes = transfers_->callsOf("setFileTransferConnectModeuid");
            ASSERT_EQ(modes.size(), 1u);
            EXPECT_EQ(modes[0].args, (std::vector<std::string>{"0", "alice"}));
        }
    }
}

TEST_F(LoginTest, ARedirectToAnotherServerLogsInThereAndStoresItsAddress)
{
    auto otherServer = startAnotherServer();
    ImServer& other = *otherServer;
    tcp_->setLoginAnswer(ImServer::LoginAnswer::Redirect);
    tcp_->setRedirect({{"tcp", other.host(), other.port()}, {"https", "127.0.0.1", https_->port()}});

    ASSERT_EQ(login_->startLogin(typed()), 0);
    EXPECT_EQ(reports_.waitForOutcome(), "result 0");
    EXPECT_EQ(locationRequests(), 1u);
    const auto rows = storedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->Tcp_ServerPort(), other.port());
    EXPECT_EQ(login_->loginInfo()->Tcp_ServerPort(), other.port());
    // The version record goes to the new server after the login.
    EXPECT_TRUE(other.waitForStanza([](const kvtest::ImStanza& s) { return s.contains("2.1.1"); }).has_value());
}

// The IM server moved to another address (a restart took a new port) while the control server
// stayed: an account that logged in before asks the control servers again when its known
// address cannot be connected to, and logs in where they say. It asks once: a new address that
// cannot be connected to either ends the login refused. A refused certificate is no reason to
// ask: it is reported as before.
TEST_F(LoginTest, AnUnreachableKnownServerIsLookedUpAgainOnce)
{
    ImServer* moved = nullptr;
    {
        SCOPED_TRACE("moved");
        moved = startAnotherServer();
        control_->setDefaultLocationReply(serversReply(moved->port()));
        storeKnownAlice();
        tcp_->stop();
        ASSERT_EQ(login_->startLogin(typed("")), 0);
        EXPECT_EQ(reports_.waitForOutcome(), "result 0");
        EXPECT_EQ(locationRequests(), 1u);
        EXPECT_EQ(moved->connectionCount(), 1);
        EXPECT_EQ(login_->loginInfo()->Tcp_ServerPort(), moved->port());
        const auto rows = storedRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->Tcp_ServerPort(), moved->port()) << "the next login goes there directly";
    }
    nextCase();
    {
        SCOPED_TRACE("the control servers answer an address that is gone as well");
        const int gone = kvtest::ImServer::closedLoopbackPort();
        control_->setDefaultLocationReply(serversReply(gone));
        storeKnownAlice(kvtest::ImServer::closedLoopbackPort());
        ASSERT_EQ(login_->startLogin(typed("")), 0);
        EXPECT_EQ(reports_.waitForOutcome(), "result 13");
        EXPECT_EQ(locationRequests(), 1u);
    }
    nextCase();
    {
        SCOPED_TRACE("a certificate the client refuses");
        kvtest::ImServer::Options options;
        options.certificateFromOtherCa = true;
        options.accounts.push_back({"alice", "secret", "alice@company1", "A1", "pip"});
        kvtest::ImServer untrusted(std::move(options));
        untrusted.start();
        storeKnownAlice(untrusted.port());
        ASSERT_EQ(login_->startLogin(typed("")), 0);
        EXPECT_EQ(reports_.waitForOutcome(), "result 13");
        EXPECT_EQ(locationRequests(), 0u);
    }
}

// A stream open that never completes times out with code 100: in the foreground the control
// servers are asked where the IM server is now; when they name the same address the login
// moves to HTTPS for good, when they name another it logs in there over TCP. In the background
// the control servers are asked again, and a second time-out after that is reported as 18.
TEST_F(LoginTest, StreamOpenTimeOutsMoveToHttpsOrAskTheControlServersAgain)
{
    auto clock = std::make_shared<dispatch::ManualClock>(3000.0);
    dispatch::ScopedClock scoped(clock);
    const auto waitForStreamHead = [&](int connections) {
        return enginetest::pumpUntil(
            [&] {
                int heads = 0;
                for (const auto& s : tcp_->stanzas()) heads += s.kind == kvtest::ImStanza::Kind::StreamHead ? 1 : 0;
                return heads >= connections;
            },
            logintest::kWait);
    };
    // Starts a login whose stream opens never complete and lets the first one time out.
    const auto startAndTimeOut = [&](bool background) {
        tcp_->setStreamHeadMode(ImServer::StreamHeadMode::None);
        storeKnownAlice();
        ASSERT_EQ(login_->startLogin(typed()), 0);
        ASSERT_TRUE(waitForStreamHead(1));
        login_->setEnterBackgroundFlag(background);
        clock->advance(kMaxDelayStreamHead);
    };
    {
        SCOPED_TRACE("foreground");
        startAndTimeOut(false);
        EXPECT_EQ(reports_.waitForOutcome(), "result 0");
        EXPECT_EQ(reports_.events(), started({"result 0", "step 2 YES"})) << "logged in over HTTPS";
        EXPECT_EQ(login_->connectType(), Login::kConnectHttps);
        EXPECT_EQ(locationRequests(), 1u);
    }
    nextCase();
    clock->advance(100);
    ImServer* moved = nullptr;
    {
        SCOPED_TRACE("foreground, the IM server moved");
        moved = startAnotherServer();
        control_->setDefaultLocationReply(serversReply(moved->port()));
        startAndTimeOut(false);
        EXPECT_EQ(reports_.waitForOutcome(), "result 0");
        EXPECT_EQ(reports_.events(), started({"step 2 YES", "result 0"})) << "logged in over TCP";
        EXPECT_EQ(login_->connectType(), Login::kConnectTcp);
        EXPECT_EQ(locationRequests(), 1u);
        EXPECT_EQ(moved->connectionCount(), 1);
        EXPECT_EQ(login_->loginInfo()->Tcp_ServerPort(), moved->port());
    }
    nextCase();
    clock->advance(100);
    {
        SCOPED_TRACE("background");
        startAndTimeOut(true);
        ASSERT_TRUE(waitForStreamHead(2)) << "the control servers were asked and the TCP login tried again";
        EXPECT_EQ(locationRequests(), 1u);
        EXPECT_EQ(login_->connectControlTimes(), 1);
        login_->setEnterBackgroundFlag(true);
        clock->advance(kMaxDelayStreamHead);
        EXPECT_EQ(reports_.waitForOutcome(), "result 18");
        EXPECT_EQ(reports_.events(), started({"step 2 YES", "result 18"}));
        EXPECT_EQ(login_->connectType(), Login::kConnectTcp);
    }
}

TEST_F(LoginTest, WithoutNetworkTheLoginEndsAtOnceWithResult1)
{
    source_->setStatus(net::NotReachable);
    EXPECT_EQ(login_->startLogin(typed()), 1);
    EXPECT_EQ(reports_.events(), (std::vector<std::string>{"step 1 NO", "step 1 YES", "result 1"}));
    EXPECT_EQ(tcp_->connectionCount(), 0);
    EXPECT_EQ(locationRequests(), 0u);
    EXPECT_TRUE(login_->reachability()) << "the watch is armed for the network's return";
}

// A stop of the service ends the session; a reset order (flag 5) moves the stored account to
// the servers it names, so that its next login skips the lookup and goes there.
TEST_F(LoginTest, AStopOfTheServiceEndsTheSessionAndAResetMovesTheAccount)
{
    auto movedServer = startAnotherServer();
    ImServer& moved = *movedServer;
    const std::string reset = fmt::format(
        "<iq type='set' from='es' to='alice@company1/pip' id='stop1'><query xmlns='tavor:stop_service'>"
        "<action>reset</action><orig-reset-info><eim-server><item proto='tcp' host='127.0.0.1' port='{}'/>"
        "<item proto='https' host='127.0.0.1' port='{}'/><item proto='http' host='127.0.0.1' port='{}'/>"
        "</eim-server></orig-reset-info></query></iq>",
        moved.port(), https_->port(), https_->port());
    logIn();
    ASSERT_TRUE(tcp_->push(reset));
    ASSERT_TRUE(reports_.waitFor("stop 5"));
    EXPECT_FALSE(login_->loginInfo());
    EXPECT_EQ(core_->callsOf("setOfflineStatusForiPad").size(), 1u);
    const auto rows = storedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->Tcp_ServerPort(), moved.port());
    EXPECT_EQ(rows[0]->LastLoginResult(), 2);

    // After a restart the history carries the new address and the login goes there directly.
    login_->loadLoginInfo();
    reports_.clear();
    ASSERT_EQ(login_->startLogin(typed()), 0);
    EXPECT_EQ(reports_.waitForOutcome(), "result 0");
    EXPECT_EQ(locationRequests(), 0u);
    EXPECT_GE(moved.connectionCount(), 1);
}

TEST_F(LoginTest, LogoutAndSwitchingAccountsEndTheSessionAndStartTheNext)
{
    logIn();
    login_->startLogout(true);
    ASSERT_TRUE(reports_.waitFor("logout"));
    EXPECT_FALSE(login_->loginInfo());
    EXPECT_EQ(core_->callNames().back(), "resetUserData");
    const auto failed = core_->callsOf("updateLoginInfoOptionValue");
    EXPECT_EQ(failed.size(), 1u) << "a logout stores the record with result 2";
    // The server heard the logout: the push record, then the end of the stream.
    EXPECT_TRUE(tcp_->waitForStanza([](const kvtest::ImStanza& s) { return s.contains("tavor:mobile_push"); }));
    EXPECT_TRUE(tcp_->waitForStanza([](const kvtest::ImStanza& s) { return s.kind == kvtest::ImStanza::Kind::StreamEnd; }));

    reports_.clear();
    core_->clearCalls();
    login_->switchAccount(typed());
    EXPECT_EQ(reports_.waitForOutcome(), "result 0");
    const auto names = core_->callNames();
    const std::vector<std::string> expected = {"stopStep", "dataManagement", "resetUserData",
                                               "loadDataFromDatabaseForSwitchAccount"};
    ASSERT_GE(names.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4), expected);
}

// The history: newest first, the stored hash used when no password is typed and the SHA-1 of a
// typed one otherwise, removal by account, the automatic-login mark read back.
TEST_F(LoginTest, TheHistoryKeepsAccountsNewestFirstWithTheirHashes)
{
    const auto record = [](const std::string& name, const std::string& account, const std::string& hash) {
        auto r = std::make_shared<CEIMLoginInfo>();
        r->setLoginName(name);
        r->setAccount(account);
        r->setJID(account + "@company1");
        r->setPswd_Hash(hash);
        r->setLastLoginResult(1);
        r->setSavePswd(true);
        return r;
    };
    login_->appendLoginInfo(record("bob", "B1", "hb"));
    login_->appendLoginInfo(record("bob.mobile", "B1", "hb"));
    login_->appendLoginInfo(record("carol", "C1", ""));
    auto list = login_->loginList();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->objectAtIndexAs<CEIMLoginInfo>(0)->LoginName(), "carol");
    EXPECT_EQ(list->objectAtIndexAs<CEIMLoginInfo>(2)->LoginName(), "bob");
    EXPECT_FALSE(login_->loadAutoLoginInfo()) << "the newest entry has no stored hash";
    login_->appendLoginInfo(list->searchAs<CEIMLoginInfo>("bob"));
    EXPECT_EQ(login_->loadAutoLoginInfo()->LoginName(), "bob");

    login_->loadLoginInfo();
    EXPECT_EQ(login_->loginList()->count(), 3);
    auto bob = login_->loginList()->searchAs<CEIMLoginInfo>("bob");
    setautoLoginEIMServer(*bob, true);
    login_->updateAutoLoginEIMServerFlagForLoginInfo(bob);
    login_->loadLoginInfo();
    EXPECT_TRUE(autoLoginEIMServer(*login_->loginList()->searchAs<CEIMLoginInfo>("bob"))) << "bit 4 read back";
    EXPECT_FALSE(autoLoginEIMServer(*login_->loginList()->searchAs<CEIMLoginInfo>("carol")));
    // A record the list does not hold (a copy under another name) writes its own bits: the saved
    // password and the last result stay.
    auto copy = record("bob-copy", "B1", "hb");
    setautoLoginEIMServer(*copy, false);
    login_->updateAutoLoginEIMServerFlagForLoginInfo(copy);
    login_->loadLoginInfo();
    bob = login_->loginList()->searchAs<CEIMLoginInfo>("bob");
    EXPECT_FALSE(autoLoginEIMServer(*bob));
    EXPECT_TRUE(bob->SavePswd()) << "the saved-password bit survives";
    EXPECT_EQ(bob->LastLoginResult(), 1);

    login_->removeloginInfoWithAccount(record("x", "B1", ""));
    EXPECT_EQ(login_->loginList()->count(), 1);
    login_->loadLoginInfo();
    EXPECT_EQ(login_->loginList()->count(), 1) << "every login name of the account left the store";

    // A login of a stored name without a password uses the stored hash; a typed one replaces it.
    source_->setStatus(net::NotReachable);
    login_->appendLoginInfo(record("dave", "D1", "stored-hash"));
    (void)login_->startLogin([] {
        auto r = std::make_shared<CEIMLoginInfo>();
        r->setLoginName("dave");
        return r;
    }());
    EXPECT_EQ(login_->loginInfo()->Pswd_Hash(), "stored-hash");
    (void)login_->startLogin([] {
        auto r = std::make_shared<CEIMLoginInfo>();
        r->setLoginName("dave");
        r->setPswd("Neu");
        return r;
    }());
    EXPECT_EQ(login_->loginInfo()->Pswd_Hash(), ImServer::sha1Hex("Neu"));
    EXPECT_EQ(login_->loginInfo()->Pswd_Hash().size(), 40u);
    EXPECT_EQ(login_->loginInfo()->Pswd_Hash().find_first_of("ABCDEF"), std::string::npos);
}

// Prosody does not speak this login dialect: whatever the engine makes of it, the login ends
// once with a code, without a reconnection loop and without hanging.
TEST_F(LoginTest, AStandardXmppServerEndsTheLoginWithOneOutcome)
{
    kvtest::ProsodyServer prosody;
    if (!prosody.available()) GTEST_SKIP() << prosody.unavailableReason();
    CEIMProcess::setTrustedCAFile(prosody.certificates().caFile().string());
    control_->setDefaultLocationReply(ControlReply::servers(
        0, {{"tcp", "127.0.0.1", std::to_string(prosody.port())}, {"https", "127.0.0.1", "1"}, {"http", "127.0.0.1", "1"}},
        "https://127.0.0.1/mgt/"));

    ASSERT_EQ(login_->startLogin(typed()), 0);
    const std::string outcome = reports_.waitForOutcome(60);
    ASSERT_FALSE(outcome.empty()) << "no outcome";
    EXPECT_NE(outcome, "result 0");
    EXPECT_FALSE(enginetest::pumpUntil([&] { return reports_.events().size() > kStarted.size() + 2; }, 1.0))
        << "reports after the outcome";
    EXPECT_EQ(login_->relogin(), 0);
}
