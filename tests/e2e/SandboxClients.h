#pragma once

// A sandbox on free ports and whole clients (kv_e2e_client processes, each on a data root of its
// own) logged in through it, for the end-to-end tests of rooms and groups.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/SandboxProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/demo/ClientProcess.h"
#include "tests/support/demo/DemoCompany.h"

namespace kvtest {

class SandboxClients : public ::testing::Test {
public:
    static constexpr double kWait = 60;

protected:
    // Starts the sandbox with `arguments` besides a small quiet company.
    void startSandbox(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(), {"--quiet", "--users", "60"});
        sandbox_ = std::make_unique<SandboxProcess>(
            SandboxProcess::Options{arguments, std::nullopt, std::chrono::milliseconds(60000)});
        ASSERT_TRUE(sandbox_->start()) << sandbox_->describe();
    }

    // A client on the data root `name` with `extra` options (the headless client's).
    std::unique_ptr<kvdemo::ClientProcess> start(const std::string& name, std::vector<std::string> extra = {})
    {
        const auto dir = root_.path() / name;
        std::filesystem::create_directories(dir);
        std::vector<std::string> args{"--data-dir", dir.string(), "--control", sandbox_->value("control"),
                                      "--ca", sandbox_->caFile().string(), "--templates", KV_DB_TEMPLATE_DIR};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<kvdemo::ClientProcess>(KV_E2E_CLIENT, args);
    }

    // The same, logged in as `login`: it holds the company when this returns.
    std::unique_ptr<kvdemo::ClientProcess> loggedIn(const std::string& name, const std::string& login,
                                                    std::vector<std::string> extra = {})
    {
        auto c = start(name, std::move(extra));
        EXPECT_TRUE(c->waitForLine("ready", kWait)) << name << " " << c->ended();
        c->command("login " + login + " " + kvdemo::kDemoPassword);
        EXPECT_TRUE(c->waitForPrefix("company 0 ", kWait)) << name << " " << c->ended() << " " << said(*c);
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

    // Every line the client wrote so far, one a line, how it ended and the end of its log (its
    // standard error): what waits unread in its pipe is read first (a client nobody waited on, as
    // the inviter while the test waits on the invitee, has lines there).
    static std::string said(kvdemo::ClientProcess& c)
    {
        (void)c.waitFor([](const std::string&) { return false; }, 0.3);
        std::string out = "(" + c.ended() + ", " + std::to_string(c.lines().size()) + " lines)\n";
        for (const std::string& line : c.lines()) out += "  " + line + "\n";
        const std::string log = c.errors();
        std::size_t from = log.size();
        for (int n = 0; n <= kLogLinesShown && from != std::string::npos && from > 0; ++n) {
            from = log.rfind('\n', from - 1);
        }
        out += "its log, the end:\n" + log.substr(from == std::string::npos ? 0 : from + 1);
        return out;
    }
    static constexpr int kLogLinesShown = 150;

    // The demo company of the sandbox (the same seed and size).
    const kvdemo::DemoCompany company_ = kvdemo::DemoCompany::make(60);
    TempDir root_;
    std::unique_ptr<SandboxProcess> sandbox_;
};

}  // namespace kvtest
