#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/GUIEventInfo.h"
#include "EIMOperat/IqProcess.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "PubArith/KArith.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/imserver/ImServer.h"

namespace chattest {

inline constexpr double kWait = 15.0;

// `text` with every "{id}" replaced by `id`.
inline std::string withId(std::string text, const std::string& id)
{
    for (std::size_t at = text.find("{id}"); at != std::string::npos; at = text.find("{id}", at + id.size())) {
        text.replace(at, 4, id);
    }
    return text;
}

// Whether `heard` is the event `event` with `status` and `errorCode`; says what it was otherwise.
inline ::testing::AssertionResult isEvent(const enginetest::HeardEvent& heard, std::int16_t event, int status,
                                          int errorCode)
{
    if (heard.event == event && heard.status == status && heard.errorCode == errorCode) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "heard event " << heard.event << " status " << heard.status << " error "
                                         << heard.errorCode << ", expected event " << event << " status " << status
                                         << " error " << errorCode;
}

// A stanza the server pushes and the events it must cause, each as the test describes it.
struct PushCase {
    const char* name;
    std::string stanza;
    std::vector<std::string> heard;
};

// A started loopback IM server with the account alice@company1/pip (password "secret"), whose
// CA the engine now trusts; put the trust back with CEIMProcess::setTrustedCAFile({}).
inline std::unique_ptr<kvtest::ImServer> startAliceServer()
{
    kvtest::ImServer::Options options;
    options.accounts.push_back({"alice", "secret", "alice@company1", "A1", "pip"});
    auto server = std::make_unique<kvtest::ImServer>(std::move(options));
    server->start();
    CEIMProcess::setTrustedCAFile(server->caFile().string());
    return server;
}

// The login record of alice/pip for `server` over TCP.
inline std::shared_ptr<CEIMLoginInfo> aliceLoginInfo(const kvtest::ImServer& server)
{
    auto r = std::make_shared<CEIMLoginInfo>();
    r->setLoginName("alice");
    r->setPswd("secret");
    r->setPswd_Hash(KArith::ComputeSHA("secret"));
    r->setResource("pip");
    r->setTcp_ServerHost(server.host());
    r->setTcp_ServerPort(server.port());
    return r;
}

// An engine and the loopback IM server with the account alice@company1/pip, not yet logged in.
class ChatServerTest : public enginetest::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        server_ = startAliceServer();
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        server_.reset();
        CEIMProcess::setTrustedCAFile({});
    }

    // Opens a TCP connection to the server and starts logging in as alice/pip (both must be
    // accepted).
    void startLogin()
    {
        const auto r = aliceLoginInfo(*server_);
        ASSERT_EQ(process_.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(r, kConnectTypeTcp, 1, "", 0), 0);
        ASSERT_EQ(process_.StartLogin(0), 0);
    }

    // Logs in over STARTTLS and waits until the login has been reported done.
    void logIn()
    {
        startLogin();
        if (HasFatalFailure()) return;
        const auto heard = delegate_->waitFor(kEventTcpLogin, kWait);
        ASSERT_EQ(heard.event, kEventTcpLogin);
        ASSERT_EQ(heard.status, kEventStatusDone);
        ASSERT_EQ(process_.GetEIMStatus(), kEIMStatusLoggedIn);
    }

    // Gives the engine a fresh recording delegate, so that what is heard next is only what
    // comes after this call.
    void listenAfresh()
    {
        delegate_ = std::make_shared<enginetest::RecordingDelegate>();
        process_.setDelegate(delegate_);
    }

    // Sends one request on a fresh delegate (it must be accepted) and returns the event `event`
    // heard (event 0 when the request was refused or no such event came in time).
    enginetest::HeardEvent hear(std::int16_t event, const std::function<int()>& request)
    {
        listenAfresh();
        const int code = request();
        EXPECT_EQ(code, kEIMAccepted);
        if (code != kEIMAccepted) return {};
        return delegate_->waitFor(event, kWait);
    }

    // Checks that the request stanza `sent` came over TLS with an iq id "pip_<n>" and that it
    // left the event `event` pending (nothing pending when `event` is 0). Returns the pending
    // event when it is there as expected, nullopt otherwise.
    static std::optional<GUIEventInfo> expectPending(const kvtest::ImStanza& sent, std::int16_t event)
    {
        EXPECT_TRUE(sent.secure);
        const int n = IqProcess::IqIdNumber(sent.attribute("id"), "pip_");
        if (n < 1) {
            ADD_FAILURE() << "iq id " << sent.attribute("id");
            return std::nullopt;
        }
        auto pending = CGlbParam::instance().EventProcess()->GetEventByID(n);
        if (event == 0) {
            EXPECT_FALSE(pending.has_value());
            return std::nullopt;
        }
        if (!pending) {
            ADD_FAILURE() << "nothing pending for " << sent.attribute("id");
            return std::nullopt;
        }
        EXPECT_EQ(pending->sys_EventType, event);
        return pending;
    }

    // On a fresh delegate pushes `stanza`, then `sentinel` (a push that is always reported),
    // and waits until an event heard is the sentinel's by `isSentinel`. Returns the events heard
    // before it: all that `stanza` caused, since the engine handles pushes in order (a dropped
    // push leaves the list empty). nullopt when a push failed or the sentinel's event did not
    // come in time.
    std::optional<std::vector<enginetest::HeardEvent>> pushBeforeSentinel(
        const std::string& stanza, const std::string& sentinel,
        const std::function<bool(const enginetest::HeardEvent&)>& isSentinel)
    {
        listenAfresh();
        if (!server_->push(stanza) || !server_->push(sentinel)) return std::nullopt;
        std::vector<enginetest::HeardEvent> before;
        const bool arrived = enginetest::pumpUntil(
            [&] {
                before.clear();
                for (const enginetest::HeardEvent& e : delegate_->events()) {
                    if (isSentinel(e)) return true;
                    before.push_back(e);
                }
                return false;
            },
            kWait);
        if (!arrived) return std::nullopt;
        return before;
    }

    // As pushBeforeSentinel, with the sentinel reported as event `sentinelEvent`; a failed push
    // or a missing sentinel fails the test.
    std::vector<enginetest::HeardEvent> pushAndCollect(const std::string& stanza, const std::string& sentinel,
                                                       std::int16_t sentinelEvent)
    {
        auto before = pushBeforeSentinel(stanza, sentinel,
                                         [&](const enginetest::HeardEvent& e) { return e.event == sentinelEvent; });
        EXPECT_TRUE(before.has_value()) << "sentinel event " << sentinelEvent;
        return before.value_or(std::vector<enginetest::HeardEvent>{});
    }

    // As pushBeforeSentinel, each event written by `describe` and the sentinel's known by the
    // text `sentinelText` in its description; {"no sentinel"} when a push failed or it did not
    // come in time.
    std::vector<std::string> describedBeforeSentinel(
        const std::string& stanza, const std::string& sentinel,
        const std::function<std::string(const enginetest::HeardEvent&)>& describe, const std::string& sentinelText)
    {
        const auto before = pushBeforeSentinel(stanza, sentinel, [&](const enginetest::HeardEvent& e) {
            return describe(e).find(sentinelText) != std::string::npos;
        });
        if (!before) return {"no sentinel"};
        std::vector<std::string> described;
        for (const enginetest::HeardEvent& e : *before) described.push_back(describe(e));
        return described;
    }

    // For each case pushes its stanza and then `sentinel`, and checks the events heard before
    // the sentinel's (known by `sentinelText` in its description) as `describe` writes them.
    void expectPushes(std::span<const PushCase> cases, const std::string& sentinel,
                      const std::function<std::string(const enginetest::HeardEvent&)>& describe,
                      const std::string& sentinelText)
    {
        for (const PushCase& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(describedBeforeSentinel(c.stanza, sentinel, describe, sentinelText), c.heard);
        }
    }

    // From now on the server answers every `name` stanza that contains `marker` with `answer`,
    // "{id}" replaced by the stanza's id.
    void answerEvery(std::string name, std::string marker, std::string answer)
    {
        server_->setScript([name = std::move(name), marker = std::move(marker),
                            answer = std::move(answer)](const kvtest::ImStanza& s) {
            kvtest::ImServer::Reply reply;
            if (s.name == name && s.contains(marker)) {
                reply.action = kvtest::ImServer::Reply::Action::Answer;
                reply.text = withId(answer, s.attribute("id"));
            }
            return reply;
        });
    }

    CEIMProcess process_;
    std::unique_ptr<kvtest::ImServer> server_;
};

// An engine logged in as alice@company1/pip on the loopback IM server over STARTTLS.
class LoggedInChatTest : public ChatServerTest {
protected:
    void SetUp() override
    {
        ChatServerTest::SetUp();
        if (HasFatalFailure()) return;
        logIn();
    }
};

}  // namespace chattest
