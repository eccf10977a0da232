// How a TCP connection ends, against the loopback IM server: Close from inside the delegate's
// callback on each engine thread returns, and a server that never opens its stream has its
// connection closed when the time-out is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "tests/support/ChatTestFixture.h"

using chattest::ChatServerTest;
using enginetest::ClosingDelegate;
using enginetest::pumpUntil;

namespace {

constexpr double kCloseBound = 5.0;  // Close joins threads that tick every 50 ms

class ConnectionEndTest : public ChatServerTest {
protected:
    // Installs a delegate that closes the engine when it hears `trigger`.
    std::shared_ptr<ClosingDelegate> closeOn(std::int16_t trigger)
    {
        auto closing = std::make_shared<ClosingDelegate>(trigger);
        delegate_ = closing;
        process_.setDelegate(closing);
        return closing;
    }
    void expectClosedInTime(const ClosingDelegate& closing)
    {
        ASSERT_TRUE(pumpUntil([&] { return closing.closed(); }, chattest::kWait)) << "Close never returned";
        EXPECT_LT(closing.closeSeconds(), kCloseBound);
        EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusClosed);
    }
};

// The login's success comes from the event thread, a received chat from the thread that parses
// the stream (under its parse lock before), a lost connection from a global-queue thread.
TEST_F(ConnectionEndTest, CloseFromTheCallbackOfEveryEngineThreadReturns)
{
    struct Case {
        const char* thread;
        std::int16_t trigger;
        std::function<void(kvtest::ImServer&)> cause;  // after the login
    };
    const std::string chat = "<message from='bob@company1/pad' to='alice@company1/pip' type='chat' id='c1'>"
                             "<body face='0'>hi</body></message>";
    const Case cases[] = {
        {"event thread", kEventTcpLogin, nullptr},
        {"parsing thread", kEventSUCRecvLive, [&](kvtest::ImServer& s) { ASSERT_TRUE(s.push(chat)); }},
        {"lost connection", kEventDisconnect, [](kvtest::ImServer& s) { s.dropConnections(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thread);
        auto closing = closeOn(c.trigger);
        if (c.cause) {
            logIn();
            if (HasFatalFailure()) return;
            c.cause(*server_);
        } else {
            startLogin();
        }
        expectClosedInTime(*closing);
    }
}

TEST_F(ConnectionEndTest, StreamHeadTimeOutClosesTheConnection)
{
    auto clock = std::make_shared<dispatch::ManualClock>(7000.0);
    dispatch::ScopedClock scoped(clock);
    server_->setStreamHeadMode(kvtest::ImServer::StreamHeadMode::None);
    startLogin();
    // The socket's callbacks run on the main queue: pump it while the client opens its stream.
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (const kvtest::ImStanza& s : server_->stanzas()) {
                if (s.kind == kvtest::ImStanza::Kind::StreamHead) return true;
            }
            return false;
        },
        chattest::kWait));
    clock->advance(kMaxDelayStreamHead);
    const auto heard = delegate_->waitFor(kEventTcpLogin, chattest::kWait);
    EXPECT_EQ(heard.status, kEventStatusTimedOut);
    EXPECT_EQ(heard.errorCode, kEventErrorNoStreamHead);
    EXPECT_TRUE(server_->waitForOpenConnections(0)) << "the silent connection stays open";
    EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusOpen);
    EXPECT_FALSE(pumpUntil([&] { return delegate_->count(kEventDisconnect) > 0; }, 0.3)) << "not a lost connection";

    // A new attempt connects again and logs in.
    server_->setStreamHeadMode(kvtest::ImServer::StreamHeadMode::WithId);
    listenAfresh();
    ASSERT_EQ(process_.StartLogin(0), kEIMAccepted);
    EXPECT_EQ(delegate_->waitFor(kEventTcpLogin, chattest::kWait).status, kEventStatusDone);
}

}  // namespace
