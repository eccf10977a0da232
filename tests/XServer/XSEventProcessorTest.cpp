// The pending-request table, the process-wide event ids and the keep-alive pinger, driven by
// the manual clock.
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "XServer/XSEventInfo.h"
#include "XServer/XSEventProcessor.h"
#include "XServer/XSPing.h"
#include "XServer/XServer.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "tests/XServer/XServerTestSupport.h"

namespace {

using kvtest::FacadeRecorder;
using kvtest::pendingRecord;
using kvtest::settleTimers;

// Members are built from top to bottom, so the manual clock is installed before the facade is made
// and stays installed until the facade is gone. table_ refers into server_ and must stay declared
// after it.
class PendingEvents : public ::testing::Test {
protected:
    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(1000.0);
    dispatch::ScopedClock scopedClock_{clock_};
    std::shared_ptr<XServer> server_ = XServer::make();
    std::shared_ptr<FacadeRecorder> recorder_ = std::make_shared<FacadeRecorder>();
    XSEventProcessor& table_ = *server_->eventProcessor();

    void SetUp() override { server_->setDelegate(recorder_); }
    void TearDown() override { settleTimers(); }

    // Read under the recorder's lock, because time-outs are reported on the timer queue and not on
    // the test's thread.
    std::size_t reports() { return recorder_->read([&] { return recorder_->finished.size(); }); }
    std::size_t pending()
    {
        std::size_t n = 0;
        table_.fetchEventDict([&](XSEventProcessor::EventDict& dict) { n = dict.size(); });
        return n;
    }
};

TEST_F(PendingEvents, IdsStartAtOneAndAreHandedOutOnceAcrossThreads)
{
    // Ids are shared by the whole process, so earlier tests may have drawn some; without the reset
    // the exact numbers below would not hold.
    XSEventProcessor::resetEventIDMaker();
    EXPECT_EQ(XSEventProcessor::newEventID(), 1);
    std::vector<std::vector<int>> drawn(8);
    std::vector<std::thread> threads;
    for (auto& ids : drawn) {
        // Each thread fills only its own vector, and drawn has its full size beforehand, so the
        // references stay valid and only newEventID() is contended.
        threads.emplace_back([&ids] {
            for (int i = 0; i < 2000; ++i) ids.push_back(XSEventProcessor::newEventID());
        });
    }
    for (auto& t : threads) t.join();
    std::set<int> all;
    for (const auto& ids : drawn) all.insert(ids.begin(), ids.end());
    // 8 threads times 2000 draws is 16000. With 1 already drawn, a lowest of 2, a highest of 16001
    // and 16000 distinct values leave room for neither a duplicate nor a gap.
    EXPECT_EQ(all.size(), 16000u);
    EXPECT_EQ(*all.begin(), 2);
    EXPECT_EQ(*all.rbegin(), 16001);
}

TEST_F(PendingEvents, KeyIsTheDecimalTextOfTheId)
{
    table_.addEvent(pendingRecord(7));
    EXPECT_NE(table_.eventInfoWithID("7"), nullptr);
    // The lookup compares text, not numbers: "07" misses the record of id 7, and finishing under
    // that key reports nothing.
    EXPECT_EQ(table_.eventInfoWithID("07"), nullptr);
    table_.finishEventWithEventIDstatuserrorCodeoutParam("07", 0, 0, nullptr);
    EXPECT_EQ(reports(), 0u);
    table_.finishEventWithEventIDstatuserrorCodeoutParam("7", 1, 3, nullptr);
    ASSERT_EQ(reports(), 1u);
    EXPECT_EQ(recorder_->finished[0].status, 1);
    EXPECT_EQ(recorder_->finished[0].errorCode, 3);
    EXPECT_EQ(pending(), 0u);
}

TEST_F(PendingEvents, TimeOutRunsFromRegistrationAndALateAnswerReportsNothing)
{
    // Registered on a thread that runs no loop of its own: the time-out still fires.
    std::thread([&] { table_.addEvent(pendingRecord(8)); }).join();
    // The record has the usual 10 s limit, so 9.9 s stops just short of it and the further 0.1 s
    // reaches it.
    clock_->advance(9.9);
    // Moving the clock only makes timers due; they run on another queue. Without this wait the
    // zero below could merely mean that the task had not run yet.
    settleTimers();
    EXPECT_EQ(reports(), 0u);
    clock_->advance(0.1);
    settleTimers();
    ASSERT_EQ(reports(), 1u);
    EXPECT_EQ(recorder_->finished[0].status, 2);
    EXPECT_EQ(pending(), 0u);
    // The record left the table with the time-out, so neither a late answer nor a second time-out
    // finds it, and the count stays at one.
    table_.finishEventWithEventIDstatuserrorCodeoutParam("8", 0, 0, nullptr);
    table_.timeoutEventWithEventID("8");
    EXPECT_EQ(reports(), 1u);
}

TEST_F(PendingEvents, AnAnsweredRequestDoesNotTimeOutLater)
{
    table_.addEvent(pendingRecord(9));
    table_.finishEventWithEventIDstatuserrorCodeoutParam("9", 0, 0, nullptr);
    // Twice the 10 s limit, so a timer still tied to the answered record would have shown up as a
    // second report.
    clock_->advance(20);
    settleTimers();
    EXPECT_EQ(reports(), 1u);
}

TEST_F(PendingEvents, OneFinishByExtendIdFinishesOneOfTwoRecords)
{
    for (int id : {21, 22}) {
        auto info = pendingRecord(id, 16);
        info->setextendID("me@c/pad_5");
        table_.addEvent(info);
    }
    table_.addEvent(pendingRecord(23));  // no extendID: never matched, not even by ""
    table_.finishEventWithExtendIDstatuserrorCodeoutParam("", 0, 0, nullptr);
    EXPECT_EQ(reports(), 0u);
    // Records 21 and 22 share the extendID, and each call takes just one of them: three pending
    // become two, then one, which is record 23.
    table_.finishEventWithExtendIDstatuserrorCodeoutParam("me@c/pad_5", 0, 0, nullptr);
    EXPECT_EQ(reports(), 1u);
    EXPECT_EQ(pending(), 2u);
    table_.finishEventWithExtendIDstatuserrorCodeoutParam("me@c/pad_5", 0, 0, nullptr);
    EXPECT_EQ(reports(), 2u);
    EXPECT_EQ(pending(), 1u);
}

TEST_F(PendingEvents, APostedEventIsReportedButNeverStored)
{
    table_.postEventWithEventTypeoutParam(5, nullptr);
    ASSERT_EQ(reports(), 1u);
    EXPECT_EQ(recorder_->finished[0].type, 5);
    EXPECT_EQ(recorder_->finished[0].status, 0);
    EXPECT_EQ(pending(), 0u);
}

TEST_F(PendingEvents, AfterDisconnectATimerStillRemovesItsRecordSilently)
{
    server_->sendDatawithEventData("<iq/>", pendingRecord(31));
    server_->disconnect();
    // The limit passes only after the disconnect, so the timer has to clean up the table although
    // the facade no longer reports.
    clock_->advance(10);
    settleTimers();
    EXPECT_EQ(reports(), 0u);
    EXPECT_EQ(pending(), 0u);
}

TEST_F(PendingEvents, RemovedRecordsNeitherTimeOutNorFinish)
{
    auto a = pendingRecord(41);
    auto b = pendingRecord(42);
    table_.addEvent(a);
    table_.addEvent(b);
    // Both ways of finishing are then tried: the time-out for 41 and 42, and a late answer for 41.
    table_.removeEventFromArray({a, b});
    clock_->advance(10);
    settleTimers();
    table_.finishEventWithEventIDstatuserrorCodeoutParam("41", 0, 0, nullptr);
    EXPECT_EQ(reports(), 0u);
}

// A receiver may register and finish requests from inside a report, on the reporting thread,
// both for an answer (reported under the table's lock) and for a time-out (on the timer queue).
TEST_F(PendingEvents, AReceiverMayRegisterRequestsFromInsideAReport)
{
    // The bound of 100 ends the chain: 51 registers 151 and 52 registers 152, but a finished 151
    // would register nothing more.
    recorder_->onFinish = [&](const std::shared_ptr<XSEventInfo>& info) {
        if (info->sys_iqID() < 100) table_.addEvent(pendingRecord(info->sys_iqID() + 100));
    };
    table_.addEvent(pendingRecord(51));
    // Only this record has a 5 s limit. At 5 s the 10 s limit of 151 has not run out, so the
    // second report can only be the time-out of 52.
    table_.addEvent(pendingRecord(52, 2, 5));
    table_.finishEventWithEventIDstatuserrorCodeoutParam("51", 0, 0, nullptr);
    EXPECT_NE(table_.eventInfoWithID("151"), nullptr);
    clock_->advance(5);
    settleTimers();
    EXPECT_NE(table_.eventInfoWithID("152"), nullptr);
    EXPECT_EQ(table_.eventInfoWithID("52"), nullptr);
    EXPECT_EQ(reports(), 2u);
}

// ---- the pinger ---------------------------------------------------------------------------

class PingSource : public XSPingDataSourceDelegate {
public:
    // Called by the pinger on the timer queue, hence the atomic counter. last is a plain pointer
    // written after the count, so tests read it only once settleTimers() has returned.
    std::shared_ptr<XSEventInfo> xsPingEventData() override
    {
        ++made;
        auto info = pendingRecord(XSEventProcessor::newEventID(), 10001);
        info->setsendataBuf("<iq type='set'><query xmlns='tavor:ping'/></iq>");
        last = info;
        return info;
    }
    std::atomic<int> made{0};
    std::shared_ptr<XSEventInfo> last;
};

class Pinger : public PendingEvents {
protected:
    std::shared_ptr<PingSource> source_ = std::make_shared<PingSource>();
    XSPing& ping_ = *server_->ping();

    void SetUp() override
    {
        PendingEvents::SetUp();
        ping_.setInterval(45.0);
        ping_.setDelegate(source_);
    }
    void TearDown() override
    {
        // Cancelled before the base class settles the timers, so the pinger is stopped by the time
        // the fixture is taken down.
        ping_.cancel();
        PendingEvents::TearDown();
    }
    void advance(double seconds)
    {
        clock_->advance(seconds);
        settleTimers();
    }
};

TEST_F(Pinger, FirstPingGoesOutOneIntervalAfterStart)
{
    ping_.start();
    advance(44.9);
    EXPECT_EQ(source_->made, 0);
    advance(0.1);
    EXPECT_EQ(source_->made, 1);
    // A ping is registered in the pending table like any other request, which lets it be answered
    // or time out there.
    EXPECT_NE(table_.eventInfoWithID(std::to_string(source_->last->sys_iqID())), nullptr);
}

TEST_F(Pinger, AnAnsweredPingCountsUnlessRestartedWithinItsWatch)
{
    ping_.start();
    advance(45);
    table_.finishEventWithEventIDstatuserrorCodeoutParam(std::to_string(source_->last->sys_iqID()), 0, 0, nullptr);
    advance(5);
    // The ping was answered, yet the counter rises when its 5 s watch ends; only a restart within
    // the watch prevents that.
    EXPECT_EQ(ping_.counter(), 1u);

    advance(40);  // the second ping, answered and followed by a restart
    ASSERT_EQ(source_->made, 2);
    // The restart comes at 90 s, inside the second watch, so the counter is back at 0 at 95 s. The
    // next ping moves to 135 s, and the last check at 134.9 s still sees two.
    ping_.restart();
    advance(5);
    EXPECT_EQ(ping_.counter(), 0u);
    advance(39.9);  // the restart put the next ping one interval later
    EXPECT_EQ(source_->made, 2);
}

TEST_F(Pinger, ThreeTimeOutsInARowStopThePingerWithTheCounterAtZero)
{
    // Nothing answers here. Pings go out at 45, 90 and 135 s and their watches end at 50, 95 and
    // 140 s. The counter reads 1, then 2, and the third time-out sets it to 0 and stops the
    // pinger.
    ping_.start();
    for (int i = 1; i <= 3; ++i) {
        advance(45);
        ASSERT_EQ(source_->made, i);
        advance(5);
        EXPECT_EQ(ping_.counter(), i < 3 ? static_cast<unsigned>(i) : 0u);
    }
    EXPECT_FALSE(ping_.isRunning());
    // More than four intervals, so a pinger still running would have sent again.
    advance(200);
    EXPECT_EQ(source_->made, 3);
}

}  // namespace
