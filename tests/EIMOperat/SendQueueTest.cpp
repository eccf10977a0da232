// The send queue under load, over the loopback IM server with a manual clock: a request waiting
// behind many others is not late (its delay starts when its stanza is written), a link lost with
// messages waiting fails each of them once, and a full queue refuses requests and recovers.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CQueue.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/RealClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "tests/support/ChatTestFixture.h"

using chattest::kWait;
using enginetest::HeardEvent;

namespace {

// Logged in as alice/pip on a manual clock, with a server that does not echo messages (a room
// message then never completes by itself).
class SendQueueTest : public chattest::ChatServerTest {
protected:
    void SetUp() override
    {
        scopedClock_.emplace(clock_);
        ChatServerTest::SetUp();
        if (HasFatalFailure()) return;
        server_->setMessageEcho(kvtest::ImServer::MessageEcho::None);
        logIn();
        if (HasFatalFailure()) return;
        listenAfresh();
    }
    void TearDown() override
    {
        ChatServerTest::TearDown();
        scopedClock_.reset();
    }

    std::shared_ptr<CEIMSUCMsg> chat(int i)
    {
        auto msg = std::make_shared<CEIMSUCMsg>();
        msg->setFromJID("bob@company1");
        msg->setMsg("m" + std::to_string(i));
        return msg;
    }
    std::shared_ptr<CEIMMUCMsg> roomMessage()
    {
        auto msg = std::make_shared<CEIMMUCMsg>();
        msg->setRoomID("room1@conference.company1");
        msg->setMsg("to the room");
        return msg;
    }

    // Writes everything queued on this thread (the queue's own thread keeps one stanza per tick).
    static void drainQueue()
    {
        auto queue = CGlbParam::instance().SendQueue();
        while (queue->ProcessOneTick()) {
        }
    }

    // The events `event` heard so far, by request record.
    std::map<ns::Object*, std::vector<HeardEvent>> heardByRecord(std::int16_t event) const
    {
        std::map<ns::Object*, std::vector<HeardEvent>> by;
        for (const HeardEvent& e : delegate_->events()) {
            if (e.event == event) by[e.inParam.get()].push_back(e);
        }
        return by;
    }

    bool messageArrived(const std::string& fragment) const
    {
        return server_->waitForStanza([&](const kvtest::ImStanza& s) { return s.name == "message" && s.contains(fragment); })
            .has_value();
    }

    bool waitForRecords(std::int16_t event, std::size_t count)
    {
        return enginetest::pumpUntil([&] { return heardByRecord(event).size() >= count; }, kWait);
    }

    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(5000.0);
    std::optional<dispatch::ScopedClock> scopedClock_;
};

constexpr int kBurst = 300;
constexpr double kChatDelay = kMaxDelayChatMessage;

}  // namespace

TEST_F(SendQueueTest, RequestsWaitingInTheQueueAreNotLateAndTimeOutFromTheirWrite)
{
    std::vector<std::shared_ptr<CEIMSUCMsg>> sent;
    for (int i = 0; i < kBurst; ++i) {
        sent.push_back(chat(i));
        ASSERT_GE(process_.SUC_SendMsglocation(sent.back(), nullptr), 1);
    }
    auto room = roomMessage();
    ASSERT_EQ(process_.MUC_SendMsglocation(room, nullptr), kEIMAccepted);
    auto events = CGlbParam::instance().EventProcess();

    // Far longer than a message's delay passes while nearly all of them still wait to be written.
    clock_->advance(kChatDelay + 1.0);
    events->ProcessDueEvents();
    const std::size_t waiting = CGlbParam::instance().SendQueue()->count();
    ASSERT_GT(waiting, static_cast<std::size_t>(kBurst / 2));
    drainQueue();

    ASSERT_TRUE(waitForRecords(kEventSUCSendMsg, kBurst));
    const auto heard = heardByRecord(kEventSUCSendMsg);
    // The queue's own thread may have written the first few (one per 50 ms tick) before the
    // clock moved on: whether their answers came back first depends on the machine's load, so
    // they may be done or timed out. Every one still waiting then (the room message waits
    // last) is done.
    const std::size_t writtenBefore = static_cast<std::size_t>(kBurst) + 1 - waiting;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto& msg = sent[i];
        const auto it = heard.find(msg.get());
        ASSERT_NE(it, heard.end()) << msg->Msg();
        ASSERT_EQ(it->second.size(), 1u) << msg->Msg();
        const HeardEvent& e = it->second.front();
        if (i < writtenBefore && chattest::isEvent(e, kEventSUCSendMsg, kEventStatusTimedOut, kEventErrorNone)) continue;
        EXPECT_TRUE(chattest::isEvent(e, kEventSUCSendMsg, kEventStatusDone, kEventErrorNone)) << msg->Msg();
    }
    EXPECT_TRUE(messageArrived(">m" + std::to_string(kBurst - 1) + "<"));

    // The room message was written just now: its echo is awaited for five seconds from here.
    ASSERT_TRUE(messageArrived("to the room"));
    clock_->advance(kChatDelay - 0.1);
    events->ProcessDueEvents();
    enginetest::pumpUntil([] { return false; }, 0.1);
    EXPECT_TRUE(heardByRecord(kEventMUCSendMsg).empty());
    clock_->advance(0.2);
    const HeardEvent late = delegate_->waitFor(kEventMUCSendMsg, kWait);
    EXPECT_TRUE(chattest::isEvent(late, kEventMUCSendMsg, kEventStatusTimedOut, kEventErrorNone));
    EXPECT_EQ(late.inParam, room);
}

TEST_F(SendQueueTest, LostLinkFailsEachWaitingMessageOnce)
{
    std::vector<std::shared_ptr<ns::Object>> sent;
    for (int i = 0; i < kBurst; ++i) {
        auto msg = i % 10 == 0 ? std::shared_ptr<ns::Object>(roomMessage()) : std::shared_ptr<ns::Object>(chat(i));
        sent.push_back(msg);
        if (auto single = std::dynamic_pointer_cast<CEIMSUCMsg>(msg)) {
            ASSERT_GE(process_.SUC_SendMsglocation(single, nullptr), 1);
        } else {
            ASSERT_EQ(process_.MUC_SendMsglocation(std::dynamic_pointer_cast<CEIMMUCMsg>(msg), nullptr), kEIMAccepted);
        }
    }
    server_->dropConnections();
    ASSERT_EQ(delegate_->waitFor(kEventDisconnect, kWait).event, kEventDisconnect);
    ASSERT_TRUE(enginetest::pumpUntil(
        [&] { return heardByRecord(kEventSUCSendMsg).size() + heardByRecord(kEventMUCSendMsg).size() >= sent.size(); },
        kWait));
    // Late reports would come on the next ticks.
    clock_->advance(kChatDelay + 1.0);
    enginetest::pumpUntil([] { return false; }, 0.3);

    std::set<std::string> received;
    for (const kvtest::ImStanza& s : server_->stanzas()) {
        if (s.name == "message" && s.attribute("type") == "chat") received.insert(s.text);
    }
    auto heard = heardByRecord(kEventSUCSendMsg);
    heard.merge(heardByRecord(kEventMUCSendMsg));
    int failed = 0;
    for (const auto& msg : sent) {
        const auto it = heard.find(msg.get());
        ASSERT_NE(it, heard.end());
        ASSERT_EQ(it->second.size(), 1u) << "reported more than once";
        const HeardEvent& e = it->second.front();
        if (e.status == kEventStatusFailed) {
            ++failed;
            EXPECT_TRUE(e.errorCode == kEventErrorNotWritten || e.errorCode == kEventErrorPaused) << e.errorCode;
        } else {
            // Only a single-chat message written before the loss completes.
            EXPECT_TRUE(chattest::isEvent(e, kEventSUCSendMsg, kEventStatusDone, kEventErrorNone));
        }
    }
    EXPECT_GT(failed, kBurst / 2);
    // Every chat message the server received was reported done.
    EXPECT_LE(received.size(), sent.size() - static_cast<std::size_t>(failed)) << "a delivered message failed";
}

TEST_F(SendQueueTest, FullQueueRefusesRequestsAndRecovers)
{
    CGlbParam& glb = CGlbParam::instance();
    auto queue = glb.SendQueue();
    auto events = glb.EventProcess();
    // Requests are still taken during the login exchange, but the queue does not move: it fills.
    glb.setEIMStatus(kEIMStatusLoggingIn);
    constexpr std::size_t kLimit = 20;
    glb.setSendQueueLimit(kLimit);
    while (queue->count() < kLimit) ASSERT_GE(process_.SUC_SendMsglocation(chat(0), nullptr), 1);
    const std::size_t pending = events->count();

    struct Refused {
        const char* name;
        std::function<int()> request;
    };
    const Refused refused[] = {
        {"chat message", [&] { return process_.SUC_SendMsglocation(chat(1), nullptr); }},
        {"room message", [&] { return process_.MUC_SendMsglocation(roomMessage(), nullptr); }},
        {"room query", [&] { return process_.MUC_QueryRoom("room1@conference.company1"); }},
        {"presence", [&] { return process_.SetUserStatusStatusDisplay(10, ""); }},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.request(), kEIMQueueFull);
        EXPECT_EQ(queue->count(), kLimit);
        EXPECT_EQ(events->count(), pending) << "a refused request left a pending entry";
    }

    glb.setEIMStatus(kEIMStatusLoggedIn);
    drainQueue();
    auto after = chat(2);
    ASSERT_GE(process_.SUC_SendMsglocation(after, nullptr), 1);
    drainQueue();
    ASSERT_TRUE(enginetest::pumpUntil([&] { return heardByRecord(kEventSUCSendMsg).contains(after.get()); }, kWait));
    EXPECT_TRUE(chattest::isEvent(heardByRecord(kEventSUCSendMsg).at(after.get()).front(), kEventSUCSendMsg,
                                  kEventStatusDone, kEventErrorNone));
    EXPECT_TRUE(messageArrived(">m2<"));
}

TEST_F(SendQueueTest, ServerClosingWhileChatsWaitInTheSocketReportsDoneOnlyWhatItRead)
{
    // The server shuts its sending side (reading on for a second) while the messages are still
    // being written: the socket drops what it has not written when it reads the end, and none
    // of those may read as sent.
    std::vector<std::shared_ptr<CEIMSUCMsg>> sent;
    for (int i = 0; i < kBurst; ++i) {
        sent.push_back(chat(i));
        ASSERT_GE(process_.SUC_SendMsglocation(sent.back(), nullptr), 1);
    }
    ASSERT_TRUE(server_->closeConnection(server_->connectionCount()));
    drainQueue();
    ASSERT_EQ(delegate_->waitFor(kEventDisconnect, kWait).event, kEventDisconnect);
    ASSERT_TRUE(waitForRecords(kEventSUCSendMsg, kBurst));

    std::set<std::string> received;
    for (const kvtest::ImStanza& s : server_->stanzas()) {
        if (s.name == "message") received.insert(s.childText("body"));
    }
    const auto heard = heardByRecord(kEventSUCSendMsg);
    std::vector<std::string> sentButLost;
    for (const auto& msg : sent) {
        const auto it = heard.find(msg.get());
        ASSERT_NE(it, heard.end()) << msg->Msg();
        ASSERT_EQ(it->second.size(), 1u) << msg->Msg();
        if (it->second.front().status == kEventStatusDone && !received.contains(msg->Msg()))
            sentButLost.push_back(msg->Msg());
    }
    EXPECT_TRUE(sentButLost.empty()) << "read sent, never reached the server: " << ::testing::PrintToString(sentButLost);
}

namespace {

// A clock at real speed that, once armed, runs a hook at each reading made on the arming thread
// until the hook says it is done: the hook then runs inside the code that reads the clock.
class HookedClock final : public dispatch::Clock {
public:
    double now() const override
    {
        if (armed_.load() && std::this_thread::get_id() == owner_ && !inHook_) {
            inHook_ = true;
            if (hook_()) armed_.store(false);
            inHook_ = false;
        }
        return real_.now();
    }
    void arm(std::function<bool()> hook)
    {
        owner_ = std::this_thread::get_id();
        hook_ = std::move(hook);
        armed_.store(true);
    }

private:
    dispatch::RealClock real_;
    mutable std::atomic<bool> armed_{false};
    std::thread::id owner_;
    std::function<bool()> hook_;
    mutable bool inHook_ = false;   // read and written on the owner's thread only
};

class PauseDuringAWriteTest : public chattest::ChatServerTest {
protected:
    void SetUp() override
    {
        scopedClock_.emplace(clock_);
        ChatServerTest::SetUp();
    }
    void TearDown() override
    {
        ChatServerTest::TearDown();
        scopedClock_.reset();
    }
    std::shared_ptr<HookedClock> clock_ = std::make_shared<HookedClock>();
    std::optional<dispatch::ScopedClock> scopedClock_;
};

}  // namespace

// A request the queue is writing when the connection is paused (a stop order read meanwhile on
// the network thread) has gone to the server: it is failed with the pause, as every request
// written and waiting for its answer is, and not dropped unheard with the unwritten ones.
TEST_F(PauseDuringAWriteTest, ARequestBeingWrittenIsFailedByThePause)
{
    logIn();
    if (HasFatalFailure()) return;
    listenAfresh();
    CGlbParam& glb = CGlbParam::instance();
    auto queue = glb.SendQueue();
    auto events = glb.EventProcess();
    queue->Close();   // its thread ends: the tick below is this thread's
    ASSERT_EQ(process_.FT_FR_PollFileBySids("being-written"), kEIMAccepted);
    const auto queued = queue->queued();
    ASSERT_EQ(queued.size(), 1u);
    const int iqId = queued.front()._IqId;
    // The pause comes once the request's delay has started, that is as it is being written.
    clock_->arm([&] {
        const auto entry = events->GetEventByID(iqId);
        if (!entry || entry->sys_bQueued) return false;
        glb.PauseEIM();
        return true;
    });
    ASSERT_TRUE(queue->ProcessOneTick());
    EXPECT_EQ(glb.EIMStatus(), kEIMStatusPaused);
    EXPECT_EQ(delegate_->count(kEventFTPoll), 1u);
    EXPECT_TRUE(chattest::isEvent(delegate_->waitFor(kEventFTPoll, 1.0), kEventFTPoll, kEventStatusFailed,
                                  kEventErrorPaused));
    EXPECT_EQ(queue->count(), 0u);
}
