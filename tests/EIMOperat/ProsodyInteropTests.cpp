// The engine against a standard XMPP server (Prosody): the stream opens, STARTTLS validates
// the server's certificate against the test CA, and the login in the engine's own dialect
// ends in a failure event instead of a hang.
#include <gtest/gtest.h>

#include <memory>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CTcpNet.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "PubArith/KArith.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/imserver/ProsodyServer.h"

using enginetest::EngineTest;
using enginetest::pumpUntil;

namespace {

// Bound of every wait: the engine's longest own limit for a login step is 20 s.
constexpr double kProsodyWait = 30.0;

class ProsodyInteropTest : public EngineTest {
protected:
    void TearDown() override
    {
        EngineTest::TearDown();
        CEIMProcess::setTrustedCAFile({});
    }
    void start(const kvtest::ProsodyServer& server)
    {
        auto r = std::make_shared<CEIMLoginInfo>();
        r->setLoginName(server.options().user);
        r->setPswd(server.options().password);
        r->setPswd_Hash(KArith::ComputeSHA(server.options().password));
        r->setResource("pip");
        r->setTcp_ServerHost(server.host());
        r->setTcp_ServerPort(server.port());
        ASSERT_EQ(process_.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(r, kConnectTypeTcp, 1, "", 0), 0);
        ASSERT_EQ(process_.StartLogin(0), 0);
    }
    // The login ended in a failure: event 1 not done, or the connection lost (142).
    bool loginFailed() const
    {
        for (const auto& e : delegate_->events()) {
            if (e.event == kEventDisconnect) return true;
            if (e.event == kEventTcpLogin && e.status != kEventStatusDone) return true;
        }
        return false;
    }
    CEIMProcess process_;
};

}  // namespace

TEST_F(ProsodyInteropTest, SecuresTheStreamThenFailsTheForeignLoginWithoutHanging)
{
    kvtest::ProsodyServer server;
    if (!server.available()) GTEST_SKIP() << server.unavailableReason();
    CEIMProcess::setTrustedCAFile(server.certificates().caFile().string());
    start(server);
    ASSERT_TRUE(pumpUntil(
        [] {
            auto tcp = CGlbParam::instance().TcpNet();
            return tcp && tcp->tslStarted();
        },
        kProsodyWait))
        << "STARTTLS with the certificate validated against the test CA";
    ASSERT_TRUE(pumpUntil([&] { return loginFailed(); }, kProsodyWait));
    for (const auto& e : delegate_->events()) {
        EXPECT_NE(e.event == kEventTcpLogin && e.status == kEventStatusDone, true) << "no login in a foreign dialect";
    }
    EXPECT_NE(process_.GetEIMStatus(), kEIMStatusLoggedIn);
    // However the server ends the stream (an error, its close, the socket's end), the loss is
    // reported at most once.
    EXPECT_FALSE(pumpUntil([&] { return delegate_->count(kEventDisconnect) > 1; }, 0.5));
}

TEST_F(ProsodyInteropTest, RefusesTheCertificateWhenOnlyAnotherCaIsTrusted)
{
    kvtest::ProsodyServer server;
    if (!server.available()) GTEST_SKIP() << server.unavailableReason();
    CEIMProcess::setTrustedCAFile(server.certificates().otherCaFile().string());
    start(server);
    const auto heard = delegate_->waitFor(kEventDisconnect, kProsodyWait);
    EXPECT_EQ(heard.event, kEventDisconnect);
    EXPECT_EQ(heard.errorCode, kEventErrorPaused);
    EXPECT_EQ(delegate_->count(kEventTcpLogin), 0u);
    EXPECT_FALSE(pumpUntil([&] { return delegate_->count(kEventDisconnect) > 1; }, 0.5)) << "one loss, one report";
}
