/*
 * Gives each test an engine that has already logged in, so its body can send at once through
 * process_ and read the result from server_ and delegate_. SetUp starts the server first, because
 * its port and CA file go into the login, then opens the engine, starts the login and waits for
 * the login event. A failed step is fatal.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "PubArith/KArith.h"
#include "tests/EIMOperat/EngineTestSupport.h"
#include "tests/support/imserver/ImServer.h"

namespace chattest {

inline constexpr double kWait = 15.0;

// An engine logged in as alice@company1/pip on the loopback IM server over STARTTLS.
class LoggedInChatTest : public enginetest::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        kvtest::ImServer::Options options;
        options.accounts.push_back({"alice", "secret", "alice@company1", "A1", "pip"});
        server_ = std::make_unique<kvtest::ImServer>(std::move(options));
        server_->start();
        CEIMProcess::setTrustedCAFile(server_->caFile().string());
        auto r = std::make_shared<CEIMLoginInfo>();
        r->setLoginName("alice");
        r->setPswd("secret");
        r->setPswd_Hash(KArith::ComputeSHA("secret"));
        r->setResource("pip");
        r->setTcp_ServerHost(server_->host());
        r->setTcp_ServerPort(server_->port());
        ASSERT_EQ(process_.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(r, kConnectTypeTcp, 1, "", 0), 0);
        ASSERT_EQ(process_.StartLogin(0), 0);
        const auto heard = delegate_->waitFor(kEventTcpLogin, kWait);
        ASSERT_EQ(heard.event, kEventTcpLogin);
        ASSERT_EQ(heard.status, kEventStatusDone);
        ASSERT_EQ(process_.GetEIMStatus(), kEIMStatusLoggedIn);
    }
    void TearDown() override
    {
        // The base goes first, while the server still exists. The CA file is a static setting of
        // CEIMProcess and would outlive this test if it were not cleared.
        EngineTest::TearDown();
        server_.reset();
        CEIMProcess::setTrustedCAFile({});
    }
    CEIMProcess process_;
    std::unique_ptr<kvtest::ImServer> server_;
};

}  // namespace chattest
