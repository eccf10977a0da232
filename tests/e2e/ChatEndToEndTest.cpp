// Chat between two whole clients through the sandbox: each client is a kv_e2e_client process
// with a data root of its own (the messaging service is one per process), logged in as a demo
// user through the control lookup; the sandbox runs as a child process on free ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/SandboxProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/demo/ClientProcess.h"
#include "tests/support/demo/DemoCompany.h"

namespace {

constexpr double kWait = 60;

class ChatThroughTheSandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        sandbox_ = std::make_unique<kvtest::SandboxProcess>(
            kvtest::SandboxProcess::Options{{"--quiet", "--users", "60"}, std::nullopt, std::chrono::milliseconds(60000)});
        ASSERT_TRUE(sandbox_->start()) << sandbox_->describe();
    }

    std::unique_ptr<kvdemo::ClientProcess> start(const std::string& name)
    {
        const auto dir = root_.path() / name;
        std::filesystem::create_directories(dir);
        return std::make_unique<kvdemo::ClientProcess>(
            KV_E2E_CLIENT, std::vector<std::string>{"--data-dir", dir.string(), "--control", sandbox_->value("control"),
                                                    "--ca", sandbox_->caFile().string(), "--templates",
                                                    KV_DB_TEMPLATE_DIR});
    }
    // A client logged in as `login`: it holds the company when this returns.
    std::unique_ptr<kvdemo::ClientProcess> loggedIn(const std::string& name, const std::string& login)
    {
        auto c = start(name);
        EXPECT_TRUE(c->waitForLine("ready", kWait));
        c->command("login " + login + " " + kvdemo::kDemoPassword);
        EXPECT_TRUE(c->waitForPrefix("company 0 ", kWait)) << ::testing::PrintToString(c->lines());
        return c;
    }
    // The lines a client answered to `command` (up to its "end ..." line), without the prefix.
    static std::vector<std::string> listing(kvdemo::ClientProcess& c, const std::string& command)
    {
        const std::string kind = command.substr(0, command.find(' '));
        c.skipRead();
        const std::size_t start = c.lines().size();
        c.command(command);
        std::vector<std::string> out;
        if (!c.waitForLine("end " + kind, kWait)) return out;
        for (std::size_t i = start; i < c.lines().size() && c.lines()[i] != "end " + kind; ++i) {
            if (c.lines()[i].rfind(kind + " ", 0) == 0) out.push_back(c.lines()[i].substr(kind.size() + 1));
        }
        return out;
    }
    // A stored chat row: "<sub type> <status> <text>".
    struct Row {
        std::string subType, status, text;
    };
    static std::vector<Row> rows(kvdemo::ClientProcess& c, const std::string& command)
    {
        std::vector<Row> out;
        for (const std::string& line : listing(c, command)) {
            const auto a = line.find(' ');
            const auto b = line.find(' ', a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            out.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
        }
        return out;
    }

    // The demo company of the sandbox (the same seed and size).
    const kvdemo::DemoCompany company_ = kvdemo::DemoCompany::make(60);
    const std::string alice_ = company_.jidOf(company_.users[0]);   // "demo"
    const std::string bob_ = company_.jidOf(company_.users[2]);     // "user00003"
    kvtest::TempDir root_;
    std::unique_ptr<kvtest::SandboxProcess> sandbox_;
};

TEST_F(ChatThroughTheSandbox, TextsAndARoomMessageArriveOnceInOrderAndSurviveARestartOfTheReceiver)
{
    auto alice = loggedIn("alice", "demo");
    auto bob = loggedIn("bob", company_.users[2].login);
    const std::string room = company_.rooms[0].jid;   // both are members

    for (const char* text : {"one", "two", "three"}) alice->command("send " + bob_ + " " + text);
    // A room message goes out once the room list has come.
    ASSERT_TRUE(alice->waitForPrefix("rooms 0 ", kWait)) << ::testing::PrintToString(alice->lines());
    alice->command("room " + room + " to the room");
    ASSERT_TRUE(bob->waitForLine("roomreceived " + room + " " + company_.users[0].uid + " to the room", kWait))
        << ::testing::PrintToString(bob->lines());
    ASSERT_TRUE(bob->waitForLine("received " + alice_ + " three", kWait)) << ::testing::PrintToString(bob->lines());
    std::vector<std::string> live;
    for (const std::string& line : bob->lines()) {
        if (line.rfind("received " + alice_ + " ", 0) == 0) live.push_back(line.substr(10 + alice_.size()));
    }
    EXPECT_EQ(live, (std::vector<std::string>{"one", "two", "three"}));

    // A later start of the receiving client reads them back from its database, each once.
    bob->stop();
    bob = loggedIn("bob", company_.users[2].login);
    std::vector<std::string> stored;
    for (const Row& row : rows(*bob, "history " + alice_)) stored.push_back(row.subType + " " + row.text);
    EXPECT_EQ(stored, (std::vector<std::string>{"2 one", "2 two", "2 three"}));
    const auto roomRows = listing(*bob, "roomhistory " + room);
    EXPECT_EQ(std::count(roomRows.begin(), roomRows.end(), company_.users[0].uid + " to the room"), 1);
}

TEST_F(ChatThroughTheSandbox, AfterADroppedConnectionBothClientsComeBackAndNothingSentIsLost)
{
    auto alice = loggedIn("alice", "demo");
    auto bob = loggedIn("bob", company_.users[2].login);
    std::vector<std::string> sent;
    const auto send = [&](int i) {
        sent.push_back("m" + std::to_string(i));
        alice->command("send " + bob_ + " " + sent.back());
    };
    for (int i = 1; i <= 5; ++i) send(i);
    ASSERT_TRUE(bob->waitForLine("received " + alice_ + " m5", kWait)) << ::testing::PrintToString(bob->lines());
    // The sandbox closes every session; what the sender writes while it is away goes out once it
    // is back. (A message written in the instant the connection breaks can read sent without the
    // server having read it: the service confirms no chat; see the README.)
    sandbox_->signal(SIGUSR1);
    ASSERT_TRUE(alice->waitForLine("disconnect YES", kWait)) << ::testing::PrintToString(alice->lines());
    for (int i = 6; i <= 10; ++i) send(i);
    // Both clients come back by themselves: a new authentication after the drop.
    for (kvdemo::ClientProcess* c : {alice.get(), bob.get()}) {
        const auto back = c->waitFor(
            [&](const std::string&) {
                const auto& lines = c->lines();
                const auto drop = std::find(lines.begin(), lines.end(), "disconnect YES");
                return drop != lines.end() && std::find(drop, lines.end(), "phase 0 YES") != lines.end();
            },
            kWait);
        ASSERT_TRUE(back) << ::testing::PrintToString(c->lines());
    }
    // The sender's rows say what it holds as sent (status 6; one the drop cut off reads failed,
    // 5): each of those reaches the receiver's database, live or held for its next login.
    std::vector<std::string> confirmed;
    for (int attempt = 0; attempt < 30; ++attempt) {
        confirmed.clear();
        bool settled = true;
        for (const Row& row : rows(*alice, "history " + bob_)) {
            if (row.status == "6") confirmed.push_back(row.text);
            settled = settled && (row.status == "6" || row.status == "5");
        }
        if (settled) break;
        (void)alice->waitFor([](const std::string&) { return false; }, 1.0);   // a bounded pause
    }
    EXPECT_FALSE(confirmed.empty());
    std::vector<std::string> arrived;
    for (int attempt = 0; attempt < 30; ++attempt) {
        arrived.clear();
        for (const Row& row : rows(*bob, "history " + alice_)) arrived.push_back(row.text);
        const bool all = std::all_of(confirmed.begin(), confirmed.end(), [&](const std::string& text) {
            return std::find(arrived.begin(), arrived.end(), text) != arrived.end();
        });
        if (all) break;
        (void)bob->waitFor([](const std::string&) { return false; }, 1.0);
    }
    for (const std::string& text : confirmed) {
        EXPECT_NE(std::find(arrived.begin(), arrived.end(), text), arrived.end()) << text << " was lost";
    }
    for (const std::string& text : arrived) {
        EXPECT_NE(std::find(sent.begin(), sent.end(), text), sent.end()) << text << " was never sent";
        EXPECT_EQ(std::count(arrived.begin(), arrived.end(), text), 1) << text << " arrived more than once";
    }
}

}  // namespace
