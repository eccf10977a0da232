// What the TCP transport confirms while the main queue is held (the screens' thread busy), and
// how a lost connection's late report, or a close, leaves the session that follows alone:
// against the loopback IM server, with the text's time limit run by a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "EIMObject/CEIMSUCMsg.h"
#include "EIMOperat/CEIMLogin.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/CTcpNet.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "tests/support/ChatTestFixture.h"
#include "tests/support/GlobalQueueGate.h"

using chattest::kWait;
using enginetest::HeardEvent;
using enginetest::pumpUntil;

namespace {

// Longer than a text's 5-second limit.
constexpr double kHeldSeconds = 6.0;

// Holds the transport's queue (its socket callbacks and the work posted to it), its one worker:
// once held(), what was queued before has run, and what is queued after waits until the end of
// the scope.
kvtest::QueueGate holdTransportQueue(CTcpNet& tcp)
{
    return kvtest::QueueGate([&tcp](std::function<void()> task) { tcp.post(std::move(task)); }, 1, chattest::kWait);
}

class TcpDeliveryTest : public chattest::ChatServerTest {
protected:
    void SetUp() override
    {
        ChatServerTest::SetUp();
        clock_ = std::make_shared<dispatch::ManualClock>(dispatch::clock()->now());
        scopedClock_ = std::make_unique<dispatch::ScopedClock>(clock_);
    }
    void TearDown() override
    {
        ChatServerTest::TearDown();
        scopedClock_.reset();
    }

    // Waits, without pumping the main queue, until `predicate` holds or `seconds` have passed.
    static bool waitHeld(const std::function<bool()>& predicate, double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!predicate()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // The events `event` heard so far.
    std::vector<HeardEvent> heard(std::int16_t event) const
    {
        std::vector<HeardEvent> out;
        for (const HeardEvent& e : delegate_->events()) {
            if (e.event == event) out.push_back(e);
        }
        return out;
    }
    // Sends a single-chat text to bob; its request number.
    int sendText(const std::string& text)
    {
        auto msg = std::make_shared<CEIMSUCMsg>();
        msg->setFromJID("bob@company1");
        msg->setMsg(text);
        return process_.SUC_SendMsglocation(msg, nullptr);
    }
    // How many messages with the id of request `n` the server received.
    int receivedTimes(int n) const
    {
        const std::string id = "id='pip_" + std::to_string(n) + "'";
        int times = 0;
        for (const kvtest::ImStanza& s : server_->stanzas()) {
            if (s.name == "message" && s.contains(id)) ++times;
        }
        return times;
    }
    // The server closes the connection; returns once the client's transport has seen the end and
    // handed its loss on (to the global queue, where a gate may hold it).
    void dropAndLetTheClientSee()
    {
        auto tcp = CGlbParam::instance().TcpNet();
        ASSERT_TRUE(tcp);
        server_->dropConnections();
        ASSERT_TRUE(server_->waitForOpenConnections(0));
        ASSERT_TRUE(waitHeld([&] { return tcp->LossReported(); }, kWait)) << "the client never saw the close";
    }

    std::shared_ptr<dispatch::ManualClock> clock_;
    std::unique_ptr<dispatch::ScopedClock> scopedClock_;
};

// A text reads sent once its bytes are written, however long the main queue is held; one that
// the connection dropped before it was written reads failed. Nothing pumps the main queue from
// the send until the outcome is checked.
TEST_F(TcpDeliveryTest, TextsReadAsWrittenWhileTheMainQueueIsHeld)
{
    logIn();
    if (HasFatalFailure()) return;
    listenAfresh();

    // Written while the main queue is held: sent (status 6 for the screens), and the peer has it once.
    const int n = sendText("written");
    ASSERT_GE(n, 1);
    ASSERT_TRUE(waitHeld([&] { return receivedTimes(n) == 1; }, kWait)) << "the server never got the text";
    (void)waitHeld([&] { return !heard(kEventSUCSendMsg).empty(); }, 5.0);
    clock_->advance(kHeldSeconds);
    ASSERT_TRUE(waitHeld([&] { return !heard(kEventSUCSendMsg).empty(); }, kWait));
    auto events = heard(kEventSUCSendMsg);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(chattest::isEvent(events[0], kEventSUCSendMsg, kEventStatusDone, kEventErrorNone));
    // The hold ends: the text is neither reported again nor sent again.
    (void)pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(heard(kEventSUCSendMsg).size(), 1u);
    EXPECT_EQ(receivedTimes(n), 1);

    // Handed to a connection the server has closed: never written, so it reads failed once the
    // engine has taken the loss in (which waits here behind a busy global queue).
    listenAfresh();
    {
        kvtest::GlobalQueueGate gate;
        ASSERT_TRUE(gate.held());
        dropAndLetTheClientSee();
        if (HasFatalFailure()) return;
        const int lost = sendText("never written");
        ASSERT_GE(lost, 1);
        ASSERT_TRUE(waitHeld([] { return CGlbParam::instance().SendQueue()->count() == 0; }, kWait))
            << "the text never left the send queue";
    }
    (void)waitHeld([&] { return !heard(kEventDisconnect).empty(); }, 5.0);
    clock_->advance(kHeldSeconds);
    ASSERT_TRUE(waitHeld([&] { return !heard(kEventSUCSendMsg).empty(); }, kWait));
    events = heard(kEventSUCSendMsg);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status, kEventStatusFailed);
    EXPECT_EQ(heard(kEventDisconnect).size(), 1u);
}

// Connection A is lost and its loss waits behind a busy global queue while the engine pauses and
// logs in again on connection B. A's loss, handled then, leaves B logged in and its request
// pending: no disconnect, no failure.
TEST_F(TcpDeliveryTest, LateLossOfAnEarlierConnectionLeavesTheNewSessionAlone)
{
    logIn();
    if (HasFatalFailure()) return;
    {
        kvtest::GlobalQueueGate gate;
        ASSERT_TRUE(gate.held());
        dropAndLetTheClientSee();
        if (HasFatalFailure()) return;
        ASSERT_EQ(process_.Pause(), kEIMAccepted);
        ASSERT_EQ(process_.ResumeNetTypeWapProxyIPWapProxyPort(kConnectTypeTcp, 1, "", 0), kEIMAccepted);
        listenAfresh();
        ASSERT_EQ(process_.StartLogin(0), kEIMAccepted);
        ASSERT_EQ(delegate_->waitFor(kEventTcpLogin, kWait).status, kEventStatusDone);
        ASSERT_EQ(process_.GetEIMStatus(), kEIMStatusLoggedIn);
        // A request of B that the server leaves unanswered for now.
        server_->stall();
        listenAfresh();
        ASSERT_EQ(process_.GetUserPerm(), kEIMAccepted);
        ASSERT_TRUE(waitHeld([] { return CGlbParam::instance().SendQueue()->count() == 0; }, kWait));
    }
    (void)pumpUntil([] { return false; }, 0.5);
    EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusLoggedIn);
    EXPECT_TRUE(delegate_->events().empty()) << "first event heard: " << delegate_->events().front().event;
    EXPECT_EQ(server_->openConnectionCount(), 1);

    // B still works.
    server_->stall(false);
    listenAfresh();
    const int n = sendText("on B");
    ASSERT_GE(n, 1);
    EXPECT_TRUE(chattest::isEvent(delegate_->waitFor(kEventSUCSendMsg, kWait), kEventSUCSendMsg, kEventStatusDone,
                                  kEventErrorNone));
}

// A SASL success posts the reopen of the stream to the transport's queue. Held there while the
// engine pauses, resumes and logs in again on the same transport, that reopen is for a
// connection that has ended: run after the next connect has started, or before it, it must
// leave the next connection alone. That one writes what the first login wrote (one stream head,
// then the rest in the same order over TLS), and stays logged in past the stream head's time
// limit.
TEST_F(TcpDeliveryTest, LateReopenOfAnEndedConnectionLeavesTheNextOneAlone)
{
    // What each connection's login wrote, in order: kind, name, and whether over TLS.
    const auto written = [&](int connection) {
        std::vector<std::string> out;
        for (const kvtest::ImStanza& s : server_->stanzas()) {
            if (s.connection == connection)
                out.push_back(std::to_string(static_cast<int>(s.kind)) + " " + s.name + (s.secure ? " (TLS)" : ""));
        }
        return out;
    };
    logIn();
    if (HasFatalFailure()) return;
    for (const bool connectFirst : {true, false}) {
        SCOPED_TRACE(connectFirst ? "the next connect starts before the reopen runs" : "the reopen runs before the next connect");
        auto tcp = CGlbParam::instance().TcpNet();
        ASSERT_TRUE(tcp);
        {
            const kvtest::QueueGate hold = holdTransportQueue(*tcp);
            ASSERT_TRUE(hold.held());
            // The success element of the connection running now: its reopen waits behind the hold.
            ASSERT_EQ(CGlbParam::instance().EIMLogin()->processFirstResponseUserData(nullptr, nullptr), 0);
            ASSERT_EQ(process_.Pause(), kEIMAccepted);
            ASSERT_EQ(process_.ResumeNetTypeWapProxyIPWapProxyPort(kConnectTypeTcp, 1, "", 0), kEIMAccepted);
            listenAfresh();
            if (connectFirst) {
                ASSERT_EQ(process_.StartLogin(0), kEIMAccepted);
            }
        }
        if (!connectFirst) {
            {
                const kvtest::QueueGate ran = holdTransportQueue(*tcp);  // the reopen has run once this holds
                ASSERT_TRUE(ran.held());
            }
            ASSERT_EQ(process_.StartLogin(0), kEIMAccepted);
        }
        const HeardEvent login = delegate_->waitFor(kEventTcpLogin, kWait);
        ASSERT_TRUE(chattest::isEvent(login, kEventTcpLogin, kEventStatusDone, kEventErrorNone));
        EXPECT_EQ(written(server_->connectionCount()), written(1));
        clock_->advance(kMaxDelayStreamHead + 1);
        (void)pumpUntil([] { return false; }, 0.3);
        const HeardEvent last = delegate_->events().back();
        EXPECT_EQ(delegate_->events().size(), 1u)
            << "last event heard: " << last.event << " status " << last.status << " error " << last.errorCode;
        ASSERT_EQ(process_.GetEIMStatus(), kEIMStatusLoggedIn);
    }
}

// A SASL success handled just after the engine paused (its read was under way as the pause came)
// finds the transport paused: the stream is not reopened on it. And whatever login state an
// ended connection left on the transport, the next connect starts without it, so that the next
// login runs its own steps in order and completes.
TEST_F(TcpDeliveryTest, ANewConnectionStartsWithNoneOfTheEndedOnesLoginState)
{
    logIn();
    if (HasFatalFailure()) return;
    auto tcp = CGlbParam::instance().TcpNet();
    ASSERT_TRUE(tcp);
    ASSERT_EQ(process_.Pause(), kEIMAccepted);

    ASSERT_EQ(CGlbParam::instance().EIMLogin()->processFirstResponseUserData(nullptr, nullptr), 0);
    {
        const kvtest::QueueGate ran = holdTransportQueue(*tcp);  // the reopen, had it been posted, has run
        ASSERT_TRUE(ran.held());
    }
    EXPECT_FALSE(tcp->secondResetStream()) << "the stream was reopened on the paused transport";
    ASSERT_EQ(process_.ResumeNetTypeWapProxyIPWapProxyPort(kConnectTypeTcp, 1, "", 0), kEIMAccepted);
    ASSERT_EQ(CGlbParam::instance().TcpNet(), tcp);

    // What an ended connection may have left, however it came to: the next connect clears it.
    tcp->setSecondResetStream(true);
    listenAfresh();
    {
        // Held, the transport reads nothing of the new connection: what is seen is the connect's.
        const kvtest::QueueGate hold = holdTransportQueue(*tcp);
        ASSERT_TRUE(hold.held());
        const std::uint64_t before = tcp->ConnectionNumber();
        ASSERT_EQ(process_.StartLogin(0), kEIMAccepted);
        ASSERT_TRUE(waitHeld([&] { return tcp->ConnectionNumber() != before; }, kWait)) << "no connect started";
        EXPECT_FALSE(tcp->secondResetStream());
        EXPECT_FALSE(tcp->tslStarted());
    }
    const HeardEvent login = delegate_->waitFor(kEventTcpLogin, kWait);
    EXPECT_TRUE(chattest::isEvent(login, kEventTcpLogin, kEventStatusDone, kEventErrorNone));
    EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusLoggedIn);
}

}  // namespace

// Going offline and closing while texts are being sent (the server no longer answers, the main
// queue held) ends the engine there: the server's close in answer to the stream's end is no lost
// connection (which would have the service log in again), nothing is reported after the close
// has returned, and no new connection is made, not even once the main queue runs again.
TEST_F(TcpDeliveryTest, OfflineAndCloseDuringASendEndTheEngineAndNothingReconnects)
{
    logIn();
    if (HasFatalFailure()) return;
    const int connections = server_->connectionCount();
    server_->stall();
    listenAfresh();
    for (int i = 0; i < 5; ++i) ASSERT_GE(sendText("cut short " + std::to_string(i)), 1);
    ASSERT_EQ(process_.GetUserPerm(), kEIMAccepted);
    server_->stall(false);  // so that it closes in answer to the stream's end
    ASSERT_EQ(process_.SetUserStatusStatusDisplay(0, ""), kEIMAccepted);
    ASSERT_TRUE(server_->waitForOpenConnections(0));
    EXPECT_FALSE(waitHeld([&] { return !heard(kEventDisconnect).empty(); }, 0.5)) << "going offline read as a loss";
    ASSERT_EQ(process_.Close(), kEIMAccepted);
    EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusClosed);
    EXPECT_TRUE(server_->waitForOpenConnections(0));
    const std::size_t reportedByClose = delegate_->events().size();
    clock_->advance(kHeldSeconds);
    (void)pumpUntil([] { return false; }, 0.5);
    EXPECT_EQ(delegate_->events().size(), reportedByClose);
    EXPECT_EQ(server_->connectionCount(), connections);
    EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusClosed);
}
