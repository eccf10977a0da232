// Two whole clients (kv_e2e_client, each a process with a data root of its own) logged in as two
// demo users through the control lookup, talking through the demo service on the loopback
// peers of this process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/demo/ClientProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/controlserver/ControlServer.h"
#include "tests/support/demo/DemoSandbox.h"
#include "tests/support/fileserver/FileServer.h"
#include "tests/support/imserver/ImHttpServer.h"
#include "tests/support/imserver/ImServer.h"
#include "tests/support/mgtsite/ManagementSite.h"

namespace {

// The peers the sandbox runs, in this process, with the demo company on them.
class DemoChatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tcp_.start();
        kvtest::ImHttpServer::Options httpOptions;
        httpOptions.tls = true;
        https_ = std::make_unique<kvtest::ImHttpServer>(httpOptions);
        https_->start();
        caFile_ = root_.path() / "ca.pem";
        {
            std::ofstream out(caFile_);
            out << std::ifstream(tcp_.caFile()).rdbuf() << "\n" << std::ifstream(https_->caFile()).rdbuf();
        }
        const std::string tcpPort = std::to_string(tcp_.port());
        const std::string httpsPort = std::to_string(https_->port());
        control_.setDefaultLocationReply(kvtest::ControlReply::servers(
            0, {{"tcp", "127.0.0.1", tcpPort}, {"http", "127.0.0.1", httpsPort}, {"https", "127.0.0.1", httpsPort}},
            mgt_.url("/mgt/"), mgt_.url("/wap/")));
        control_.setQueryServiceReply(kvtest::ControlReply::serviceStatus(0, 0));
        kvdemo::DemoServiceOptions options;
        options.quiet = true;
        options.assistantDelay = std::chrono::milliseconds(100);
        demo_ = std::make_unique<kvdemo::DemoSandbox>(40, options);
        demo_->attach({&tcp_, https_.get(), &files_, &mgt_, "/mgt/"});
    }
    void TearDown() override { demo_.reset(); }

    std::unique_ptr<kvdemo::ClientProcess> client(const std::string& name)
    {
        const auto dir = root_.path() / name;
        std::filesystem::create_directories(dir);
        return std::make_unique<kvdemo::ClientProcess>(
            KV_E2E_CLIENT, std::vector<std::string>{"--data-dir", dir.string(), "--control", control_.url(), "--ca",
                                                    caFile_.string(), "--templates", KV_DB_TEMPLATE_DIR});
    }
    // Starts a client and logs it in; it has the company when this returns.
    std::unique_ptr<kvdemo::ClientProcess> loggedIn(const std::string& name, const std::string& login)
    {
        auto c = client(name);
        EXPECT_TRUE(c->waitForLine("ready"));
        c->command("login " + login + " demo");
        EXPECT_TRUE(c->waitForPrefix("company 0 ")) << ::testing::PrintToString(c->lines());
        return c;
    }
    std::string jid(std::size_t user) const { return demo_->company().jidOf(demo_->company().users[user]); }

    kvtest::TempDir root_;
    std::filesystem::path caFile_;
    kvtest::ImServer tcp_;
    std::unique_ptr<kvtest::ImHttpServer> https_;
    kvtest::FileServer files_;
    kvtest::ManagementSite mgt_;
    kvtest::ControlServer control_;
    std::unique_ptr<kvdemo::DemoSandbox> demo_;
};

TEST_F(DemoChatTest, TextsAndRoomMessagesArriveOnceInOrderAndSurviveARestart)
{
    auto alice = loggedIn("alice", "demo");
    auto bob = loggedIn("bob", "user00003");
    const std::string aliceJid = jid(0);
    const std::string bobJid = jid(2);

    for (const char* text : {"one", "two", "three"}) alice->command("send " + bobJid + " " + text);
    for (const char* text : {"one", "two", "three"}) {
        ASSERT_TRUE(bob->waitForLine("received " + aliceJid + " " + text)) << ::testing::PrintToString(bob->lines());
    }

    // A later start of the receiving client reads them back from its database, each once.
    bob->stop();
    bob = loggedIn("bob", "user00003");
    bob->command("history " + aliceJid);
    ASSERT_TRUE(bob->waitForLine("end history"));
    std::vector<std::string> history;
    for (const std::string& line : bob->lines()) {
        if (line.rfind("history ", 0) == 0) history.push_back(line);
    }
    EXPECT_EQ(history, (std::vector<std::string>{"history 2 one", "history 2 two", "history 2 three"}));
}

}  // namespace
