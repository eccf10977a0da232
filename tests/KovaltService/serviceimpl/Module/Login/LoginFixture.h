#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "KovaltService/serviceimpl/Module/Login/LoginDelegate.h"
#include "PubArith/KArith.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/Reachability.h"
#include "tests/KovaltService/serviceimpl/Module/NetCenter/NetCenterFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/controlserver/ControlServer.h"
#include "tests/support/fakes/FakeCoreData.h"
#include "tests/support/fakes/FakeNeighbours.h"
#include "tests/support/imserver/ImHttpServer.h"
#include "tests/support/imserver/ImServer.h"

namespace logintest {

inline constexpr double kWait = 20.0;

// Stands in for the service facade: records every report of the login module as a line of text
// ("step 2 YES", "result 14", "relogin-result 0", "network 2", "unreachable NO", "session 4/6",
// "stop 5", "logout") and answers queryServiceStatus with `state`.
class RecordingLoginDelegate : public LoginDelegate {
public:
    void loginloginStepisFinish(Login&, int step, bool finished) override
    {
        add(fmt::format("step {} {}", step, finished ? "YES" : "NO"));
    }
    void loginresulterror(Login&, int result, const std::shared_ptr<ns::Object>& error) override
    {
        setError(error);
        add(fmt::format("result {}", result));
        if (onResult) onResult(result);
    }
    void loginresultForReloginerror(Login&, int result, const std::shared_ptr<ns::Object>& error) override
    {
        setError(error);
        add(fmt::format("relogin-result {}", result));
    }
    void loginnetworkStatusChanged(Login&, unsigned status) override { add(fmt::format("network {}", status)); }
    void loginnetworkNotReachable(Login&, bool reconnecting) override
    {
        add(fmt::format("unreachable {}", reconnecting ? "YES" : "NO"));
    }
    void loginsessionExist(Login&, const std::shared_ptr<KSExistSessionInfo>& info) override
    {
        add(fmt::format("session {}/{}", info->sessionType(), info->mobileType()));
    }
    void loginstopService(Login&, int flag) override { add(fmt::format("stop {}", flag)); }
    void didLogout() override { add("logout"); }
    int queryServiceStatus() override { return state.load(); }

    std::vector<std::string> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t count(const std::string& event) const
    {
        const auto all = events();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), event));
    }
    // Pumps the main queue until `event` was heard `times` times.
    bool waitFor(const std::string& event, std::size_t times = 1, double seconds = kWait) const
    {
        return enginetest::pumpUntil([&] { return count(event) >= times; }, seconds);
    }
    // Pumps until any "result" or "relogin-result" was heard; returns it ("" on time-out).
    std::string waitForOutcome(double seconds = kWait) const
    {
        std::string found;
        enginetest::pumpUntil(
            [&] {
                for (const std::string& e : events()) {
                    if (e.rfind("result ", 0) == 0 || e.rfind("relogin-result ", 0) == 0) {
                        found = e;
                        return true;
                    }
                }
                return false;
            },
            seconds);
        return found;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        events_.clear();
        error_.reset();
    }
    std::shared_ptr<ns::Object> lastError() const
    {
        std::lock_guard lock(mutex_);
        return error_;
    }

    std::atomic<int> state{1};
    // Runs on the reporting thread after each "result", as the facade's own work would (set
    // before the login starts).
    std::function<void(int result)> onResult;

private:
    void add(std::string event)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    void setError(const std::shared_ptr<ns::Object>& error)
    {
        std::lock_guard lock(mutex_);
        error_ = error;
    }

    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::shared_ptr<ns::Object> error_;
};

// A fresh login module over the shared net center, with the loopback IM server over TCP
// (alice/secret), the loopback HTTPS long-poll server, a loopback control server that sends
// alice to them, the reachability test source (WiFi), a real system database and the data-store
// and transfer-centre stand-ins.
class LoginTest : public netcentertest::NetCenterTest {
protected:
    void SetUp() override
    {
        // The monitor reports on the run loop of the thread that starts the first login: this
        // thread, whose loop the waits pump.
        dispatch::setMainThread();
        NetCenterTest::SetUp();
        // A case table runs each case on a fresh set-up over the same stand-ins: empty them.
        for (const auto& row : storedRows()) (void)database_->database().MS_LoginInfo_DeleteData(row->LoginName());
        core_->clearCalls();
        transfers_->clearCalls();
        reports_.clear();
        reports_.state = 1;
        source_ = std::make_shared<net::TestReachabilitySource>();
        source_->setStatus(net::ReachableViaWiFi);
        net::Reachability::setSource(source_);

        tcp_ = chattest::startAliceServer();
        kvtest::ImHttpServer::Options httpOptions;
        httpOptions.tls = true;
        httpOptions.accounts.push_back({"alice", "secret", "alice@company1", "A1", "pip"});
        https_ = std::make_unique<kvtest::ImHttpServer>(std::move(httpOptions));
        https_->start();
        // One file that trusts both servers' test CAs.
        // A new name each time: the engine keeps what it read of a file it has seen.
        static int bundles = 0;
        const auto bundle = dir_ / ("ca-bundle-" + std::to_string(++bundles) + ".pem");
        {
            std::ofstream out(bundle);
            out << std::ifstream(tcp_->caFile()).rdbuf() << "\n" << std::ifstream(https_->caFile()).rdbuf();
        }
        CEIMProcess::setTrustedCAFile(bundle.string());

        control_ = std::make_unique<kvtest::ControlServer>();
        control_->setDefaultLocationReply(serversReply(tcp_->port()));
        control_->setQueryServiceReply(kvtest::ControlReply::serviceStatus(0, 0));
        config_->setcontrolList({control_->url()});
        config_->setqueryServiceURL(control_->url() + "/client/eim/service");
        center_->initConfig(config_);

        login_ = std::make_shared<Login>();
        login_->setDelegate(&reports_);
        login_->loadLoginInfo();
    }

    // Ends the current case and sets up the next one (for case tables).
    void nextCase()
    {
        TearDown();
        SetUp();
    }

    void TearDown() override
    {
        login_->reset();
        otherServers_.clear();
        EXPECT_TRUE(netcentertest::drainGlobalQueue());
        login_->setDelegate(nullptr);
        login_.reset();
        NetCenterTest::TearDown();
        tcp_.reset();
        https_.reset();
        control_.reset();
        net::Reachability::setSource(nullptr);
        ns::FileManager::defaultManager().setDataRoot({});
        net::Reachability::setServiceAddresses({});
        CEIMProcess::setTrustedCAFile({});
    }

public:
    // (Public: the case tables' scripts reach them through a reference to the fixture.)

    // The control server's answer for alice: the TCP server at `tcpPort`, the HTTPS server.
    kvtest::ControlReply serversReply(int tcpPort) const
    {
        return kvtest::ControlReply::servers(0,
                                             {{"tcp", "127.0.0.1", std::to_string(tcpPort)},
                                              {"http", "127.0.0.1", std::to_string(https_->port())},
                                              {"https", "127.0.0.1", std::to_string(https_->port())}},
                                             "https://127.0.0.1/mgt/", "https://127.0.0.1/wap/");
    }

    // A second IM server for alice with the first one's certificate (trusted already). It lives
    // until the case ends, after the login has been reset: a session on it is closed by the
    // client, not lost (which would start a reconnection during the tear-down).
    kvtest::ImServer* startAnotherServer()
    {
        kvtest::ImServer::Options options;
        options.certificate = tcp_->certificates()->server();
        options.accounts.push_back({"alice", "secret", "alice@company1", "A1", "pip"});
        auto& server = otherServers_.emplace_back(std::make_unique<kvtest::ImServer>(std::move(options)));
        server->start();
        return server.get();
    }

    // What the user types: alice and a password (none: the stored hash is used).
    static std::shared_ptr<CEIMLoginInfo> typed(const std::string& password = "secret")
    {
        auto info = std::make_shared<CEIMLoginInfo>();
        info->setLoginName("alice");
        info->setPswd(password);
        return info;
    }

    // Puts alice into the history with the hash of "secret" and every server address known
    // (the TCP server at `tcpPort`, else tcp_'s), so that her login skips the control lookup.
    void storeKnownAlice(int tcpPort = 0)
    {
        auto info = std::make_shared<CEIMLoginInfo>();
        info->setLoginName("alice");
        info->setJID("alice@company1");
        info->setAccount("A1");
        info->setPswd_Hash(KArith::ComputeSHA("secret"));
        info->setSavePswd(true);
        info->setLastLoginResult(1);
        info->setTcp_ServerHost(tcp_->host());
        info->setTcp_ServerPort(tcpPort != 0 ? tcpPort : tcp_->port());
        info->setHttp_ServerHost(https_->host());
        info->setHttp_ServerPort(https_->port());
        info->setHttps_ServerHost(https_->host());
        info->setHttps_ServerPort(https_->port());
        info->setMgtWebAddress("https://127.0.0.1/mgt/");
        login_->appendLoginInfo(info);
    }

    // Logs alice in with the stored addresses and plays the facade's part: state 3.
    void logIn()
    {
        storeKnownAlice();
        ASSERT_EQ(login_->startLogin(typed("")), 0);
        ASSERT_EQ(reports_.waitForOutcome(), "result 0");
        login_->setServiceStatus(3);
        reports_.state = 3;
        reports_.clear();
    }

    // The history rows of the system database.
    std::vector<std::shared_ptr<CEIMLoginInfo>> storedRows()
    {
        std::vector<std::shared_ptr<CEIMLoginInfo>> rows;
        EXPECT_TRUE(database_->database().MS_LoginInfo_QueryData(&rows));
        return rows;
    }

    std::size_t locationRequests() const
    {
        std::size_t n = 0;
        for (const auto& r : control_->requests()) n += r.kind == kvtest::ControlRequest::Kind::Location ? 1 : 0;
        return n;
    }

    kvtest::TempDir dir_;
    std::shared_ptr<kvfake::FakeCoreData> core_ = std::make_shared<kvfake::FakeCoreData>();
    ScopedSeam<CoreData> coreSeam_{core_};
    std::shared_ptr<kvfake::FakeDatabase> database_ = std::make_shared<kvfake::FakeDatabase>();
    ScopedSeam<Database> databaseSeam_{database_};
    std::shared_ptr<kvfake::FakeFileTransferCenter> transfers_ = std::make_shared<kvfake::FakeFileTransferCenter>();
    ScopedSeam<FileTransferCenter> transfersSeam_{transfers_};
    std::shared_ptr<net::TestReachabilitySource> source_;
    std::unique_ptr<kvtest::ImServer> tcp_;
    std::vector<std::unique_ptr<kvtest::ImServer>> otherServers_;  // startAnotherServer's
    std::unique_ptr<kvtest::ImHttpServer> https_;
    std::unique_ptr<kvtest::ControlServer> control_;
    RecordingLoginDelegate reports_;
    std::shared_ptr<Login> login_;
};

}  // namespace logintest
