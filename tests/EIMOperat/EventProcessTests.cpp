// Pending-request table, event index, IQ registry and send queue, driven directly with a
// manual clock (no threads of their own running).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/EIMNetDelegate.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CPing.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/CTcpNet.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMEventIndex.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "EIMOperat/IqProcess.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "tests/support/EngineTestSupport.h"

using enginetest::EngineTest;
using enginetest::withNode;

namespace {

// Drives the pending-request table, the event index, the iq registry, the send queue and the
// keep-alive ping by hand, then closes a running engine from its own callback. Most tests record a
// request under an id, answer it or let the manual clock run, and then tick or pause the table,
// which turns the entry into a report that delegate_ has collected. The parts find one another
// through the CGlbParam singleton, so a test that installs its own queue, transport or ping there
// takes it out again before it ends.
class PendingTableTest : public EngineTest {
protected:
    // The scoped clock goes in before the table is created, so the times the table takes are
    // manual ones starting at 1000.0 and move only when a test advances them.
    void SetUp() override
    {
        EngineTest::SetUp();
        clock_ = std::make_shared<dispatch::ManualClock>(1000.0);
        scoped_ = std::make_unique<dispatch::ScopedClock>(clock_);
        // Open restarts the id counter. The registry test relies on this when it expects 1 from
        // its first NewIqId, and the ping test when it answers id 1.
        IqProcess::Open();
        events_ = std::make_shared<CEventProcess>();  // not opened: the test ticks it
        CGlbParam::instance().setEventProcess(events_);
        CGlbParam::instance().setEIMStatus(kEIMStatusLoggedIn);
    }
    // Undoes SetUp in reverse: the singleton lets go of the table first, then the fixture does,
    // and the clock is removed after the table that was using it.
    void TearDown() override
    {
        CGlbParam::instance().setEventProcess(nullptr);
        events_.reset();
        scoped_.reset();
        EngineTest::TearDown();
    }
    std::shared_ptr<dispatch::ManualClock> clock_;
    std::unique_ptr<dispatch::ScopedClock> scoped_;
    std::shared_ptr<CEventProcess> events_;
};

}  // namespace

// Checks the index from both sides. The walk over the entries shows that they rise strictly and
// hold no number from the never list; the lookups from 1 to 142 then show that the 26 listed
// numbers are missing and the other 116 are found.
TEST(EIMEventIndexTest, CoversEveryReportedNumberOnceAndNoOther)
{
    const std::set<int> never = {28, 40, 41, 42, 53, 55, 64, 67, 68, 74, 85, 86, 88, 93, 94,
                                 100, 101, 102, 103, 107, 113, 114, 115, 116, 117, 118};
    // Starting from 0 makes the first comparison demand a positive number as well.
    int previous = 0;
    for (const EIMEventIndexEntry& e : EIMEventIndex()) {
        EXPECT_GT(e.number, previous) << "sorted and unique";
        previous = e.number;
        EXPECT_EQ(never.count(e.number), 0u) << e.number;
    }
    for (int n = 1; n <= 142; ++n) {
        EXPECT_EQ(EIMEventIndexFind(static_cast<std::int16_t>(n)) != nullptr, never.count(n) == 0) << n;
    }
    EXPECT_EQ(EIMEventIndexFind(0), nullptr);
    EXPECT_EQ(EIMEventIndexFind(143), nullptr);
    struct Case {
        std::int16_t event;
        int delay;
        std::string_view record;
    };
    // With 20 and 30 passed in, event 7 comes back with 20 and event 8 with 30. Events 29, 98, 26
    // and 142 give 5, 10, 0 and 0, so their delays come from neither argument.
    for (const Case& c : {Case{8, 30, "EIM_Org_GetAllOrgOutInfo"}, Case{29, 5, ""}, Case{98, 10, "string"},
                          Case{7, 20, "EIM_Org_Version"}, Case{26, 0, "EIM_SUC_Message"}, Case{142, 0, ""}}) {
        SCOPED_TRACE(c.event);
        EXPECT_EQ(EIMEventMaxDelay(c.event, 20, 30), c.delay);
        EXPECT_EQ(EIMEventIndexFind(c.event)->resultRecord, c.record);
    }
}

// Fifty requests share event 7 and a delay of 20, and the even ids are answered. The first tick
// must clear exactly those 25 and leave the odd ones to age.
TEST_F(PendingTableTest, DeliversEveryAnsweredEntryInOneTickAndTimesOutOthers)
{
    // Many pending requests: every answered one is reported in the same tick, none as timed out.
    for (int id = 1; id <= 50; ++id) events_->AddEventInfoEventTypeInParamMaxDelayTime(id, 7, nullptr, 20);
    for (int id = 2; id <= 50; id += 2) {
        events_->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(id, true, kEventStatusDone, 0, nullptr);
    }
    // The tick returns how many entries it reported, and reported entries leave the table: 50 less
    // 25 leaves 25.
    EXPECT_EQ(events_->ProcessDueEvents(), 25u);
    EXPECT_EQ(events_->count(), 25u);
    clock_->advance(19.9);
    EXPECT_EQ(events_->ProcessDueEvents(), 0u);
    // 19.9 and 0.1 make exactly 20, so an entry falls due when its age reaches the delay, not only
    // once it has passed it.
    clock_->advance(0.1);
    EXPECT_EQ(events_->ProcessDueEvents(), 25u);
    const auto heard = delegate_->events();
    ASSERT_EQ(heard.size(), 50u);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].event, 7);
        // Reports arrive in the order of the ticks: indexes 0 to 24 are the answered requests, 25
        // to 49 the time-outs.
        EXPECT_EQ(heard[i].status, i < 25 ? kEventStatusDone : kEventStatusTimedOut);
    }
    // A late answer changes nothing.
    events_->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(1, true, kEventStatusDone, 0, nullptr);
    EXPECT_EQ(events_->ProcessDueEvents(), 0u);
}

// Both entries have the same event and the same delay. What tells them apart is the id stored as
// the stream-open id: entry 4 matches it and gets the stream-head error, entry 5 does not and
// times out with 0.
TEST_F(PendingTableTest, StreamHeadTimeOutCarriesError100AndOtherLoginStepsZero)
{
    CGlbParam::instance().setOpenEIMStreamIqId(4);
    events_->AddEventInfoEventTypeInParamMaxDelayTime(4, kEventTcpLogin, nullptr, kMaxDelayStreamHead);
    events_->AddEventInfoEventTypeInParamMaxDelayTime(5, kEventTcpLogin, nullptr, kMaxDelayStreamHead);
    clock_->advance(10);
    EXPECT_EQ(events_->ProcessDueEvents(), 2u);
    const auto heard = delegate_->events();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].errorCode, kEventErrorNoStreamHead);
    EXPECT_EQ(heard[0].status, kEventStatusTimedOut);
    EXPECT_EQ(heard[1].errorCode, 0);
}

TEST_F(PendingTableTest, PauseFailsAllButLoginStepsAndResumeRestartsDelays)
{
    events_->AddEventInfoEventType(1, kEventTcpLogin);
    events_->AddEventInfoEventType(2, 8);
    events_->Pause();
    auto heard = delegate_->events();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].event, 8);
    EXPECT_EQ(heard[0].status, kEventStatusFailed);
    EXPECT_EQ(heard[0].errorCode, kEventErrorPaused);
    // Two entries went in and one report came out, yet the table is empty: an unanswered login
    // step is removed by the pause without being reported.
    EXPECT_EQ(events_->count(), 0u);

    // A login step already answered when the pause comes keeps its answer.
    events_->AddEventInfoEventType(9, kEventTcpLogin);
    events_->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(9, true, kEventStatusDone, 0, nullptr);
    events_->Pause();
    // heard is a copy of the list, so it has to be fetched again. It still holds the report of the
    // first pause at index 0.
    heard = delegate_->events();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].event, kEventTcpLogin);
    EXPECT_EQ(heard[1].status, kEventStatusDone);

    // The table is still paused at this point; a request recorded meanwhile is kept and waits for
    // the resume.
    events_->AddEventInfoEventTypeInParamMaxDelayTime(3, 7, nullptr, 20);
    clock_->advance(15);
    events_->Resume();
    // The entry is now 30 old, beyond its delay of 20, but only 15 have passed since Resume, so it
    // is not due. Five more bring it to 20 and it times out.
    clock_->advance(15);
    EXPECT_EQ(events_->ProcessDueEvents(), 0u) << "full delay from the resume";
    clock_->advance(5);
    EXPECT_EQ(events_->ProcessDueEvents(), 1u);
}

TEST_F(PendingTableTest, DelegateMayCallBackIntoTheTableWhileBeingPausedOrTicked)
{
    // The table's lock is not held while reporting: a delegate that records a new request
    // from inside its callback must not deadlock.
    struct Reentrant : EIMNetDelegate {
        std::shared_ptr<CEventProcess> table;
        int calls = 0;
        void handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(std::int16_t, std::shared_ptr<ns::Object>, int,
                                                                   int, std::shared_ptr<ns::Object>) override
        {
            ++calls;
            // The id depends on the call count, so the first callback records 101 and the second
            // 102. Neither clashes with request 1, and 101 is the one answered below.
            table->AddEventInfoEventType(100 + calls, 7);
        }
    };
    auto reentrant = std::make_shared<Reentrant>();
    reentrant->table = events_;
    CGlbParam::instance().setEIMNetDataDelegate(reentrant);
    events_->AddEventInfoEventType(1, 7);
    // Pausing fails request 1, and that report is the first callback. The request 101 it records
    // must outlive the pause that is still running, or the answer below would find nothing.
    events_->Pause();
    events_->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(101, true, 0, 0, nullptr);
    events_->ProcessDueEvents();
    // The second call is the report of 101. It records 102, which nobody answers, so the count
    // stops at 2.
    EXPECT_EQ(reentrant->calls, 2);
}

// Each row feeds one error stanza to the iq error handler for request 1 and checks the code on the
// report. A numeric code is passed on, a missing one becomes -1, and the item-not-found condition
// with a server list becomes 7.
TEST_F(PendingTableTest, IqErrorAnswersCompleteWithTheirCodes)
{
    // The redirect's addresses are believed only from a validated connection (HTTPS here).
    CGlbParam::instance().setConnectType(kConnectTypeHttps);
    struct Case {
        const char* xml;
        int code;
        bool address;
    };
    // In the last row the protocol names are matched whatever their case (TCP and https), and the
    // item without a protocol is skipped.
    const Case cases[] = {
        {"<iq type='error' id='pip_1'><error code='503'/></iq>", 503, false},
        {"<iq type='error' id='pip_1'/>", -1, false},
        {"<iq type='error' id='pip_1'><error/></iq>", -1, false},
        {"<iq type='error' id='pip_1'><error condition='item-not-found'><eimserver>"
         "<item proto='TCP' host='t.example' port='5222'/><item proto='https' host='s.example' port='443'/>"
         "<item host='x'/></eimserver></error></iq>",
         7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        events_->AddEventInfoEventType(1, 7);
        withNode(c.xml, [](tagXmlNode* node) { IqProcess::IqErrorProiqNodeuserdataoutParam(1, node, nullptr, nullptr); });
        // The handler only marks the entry; the report comes with this tick. The tick also removes
        // the entry, which lets the next row use id 1 again.
        ASSERT_EQ(events_->ProcessDueEvents(), 1u);
        const auto heard = delegate_->events().back();
        EXPECT_EQ(heard.status, kEventStatusFailed);
        EXPECT_EQ(heard.errorCode, c.code);
        auto address = std::dynamic_pointer_cast<EIM_EIMServer_Address>(heard.outParam);
        // Compares presence in both directions, so an address in a row that should have none fails
        // too.
        ASSERT_EQ(address != nullptr, c.address);
        if (address) {
            EXPECT_EQ(address->tcp_host(), "t.example");
            EXPECT_EQ(address->tcp_port(), 5222);
            EXPECT_EQ(address->https_host(), "s.example");
            EXPECT_EQ(address->https_port(), 443);
            // No item named plain HTTP, and a port that was not given reads as -1.
            EXPECT_EQ(address->http_port(), -1);
        }
    }

    // Over plain TCP without STARTTLS the move is still a failure, but nobody can follow it.
    CGlbParam::instance().setConnectType(kConnectTypeTcp);
    events_->AddEventInfoEventType(1, 7);
    withNode(cases[3].xml, [](tagXmlNode* node) { IqProcess::IqErrorProiqNodeuserdataoutParam(1, node, nullptr, nullptr); });
    ASSERT_EQ(events_->ProcessDueEvents(), 1u);
    EXPECT_EQ(delegate_->events().back().errorCode, 7);
    EXPECT_EQ(delegate_->events().back().outParam, nullptr);
}

TEST_F(PendingTableTest, IqRegistryNumbersDispatchesAndKeepsRegistrationsWhileOpenOrPaused)
{
    EXPECT_EQ(IqProcess::NewIqId(), 1);
    EXPECT_EQ(IqProcess::NewIqId(), 2);
    IqProcess::Open();
    EXPECT_EQ(IqProcess::NewIqId(), 1) << "counter restarts with Open";

    struct Case {
        const char* id;
        const char* prefix;
        int number;
    };
    // The digits are read right after the prefix and end at the first other character, so pip_12ab
    // gives 12. No digits give 0, the prefix need not be at the start, and a missing or empty
    // prefix gives -1.
    for (const Case& c : {Case{"pip_12ab", "pip_", 12}, Case{"pip_", "pip_", 0}, Case{"x-pip_7", "pip_", 7},
                          Case{"srv42", "pip_", -1}, Case{"pip_3", "", -1}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(IqProcess::IqIdNumber(c.id, c.prefix), c.number);
    }

    struct Counter : EIMIQDelegate {
        int calls = 0;
        void IQCallbackIqNodeUserData(int, tagXmlNode*, CEIMLoginInfo*) override { ++calls; }
    };
    auto handler = std::make_shared<Counter>();
    IqProcess::IqAddIQCallback(12, handler);
    IqProcess::IqAddIqTypeIQCallback(13, IqProcess::kIqTypeBroadcast, handler);
    const std::string id = IqProcess::IqIdText(12);
    // Only the first two stanzas may reach the handler: a typed iq with the full id, and one with
    // text in front of it. The others lack a type, carry just pip_12 without the rest of the id,
    // have extra characters after it, or have another id.
    for (const std::string& xml : {"<iq type='result' id='" + id + "'/>", "<iq type='error' id='x-" + id + "'/>",
                                   "<iq id='" + id + "'/>", std::string("<iq type='result' id='pip_12'/>"),
                                   "<iq type='result' id='" + id + "ab'/>", std::string("<iq type='result' id='srv12'/>")}) {
        withNode(xml, [](tagXmlNode* node) { IqProcess::ProcessIqUserData(node, nullptr); });
    }
    EXPECT_EQ(handler->calls, 2) << "typed iqs carrying the whole id reach their handler, twice if answered twice";

    CGlbParam::instance().setEIMStatus(kEIMStatusOpen);
    IqProcess::IqDelete(12);
    // The count of 2 also shows that an answer does not remove its handler: 12 was called twice
    // and is still registered.
    EXPECT_EQ(IqProcess::RegistrationCount(), 2u) << "no deletion in state 1";
    CGlbParam::instance().setEIMStatus(kEIMStatusLoggedIn);
    IqProcess::Pause();
    EXPECT_EQ(IqProcess::RegistrationCount(), 1u) << "pause outside states 0 and 2 keeps broadcasts only";

    // The engine's pause must reach the registry before it marks the state paused, or the
    // ordinary handlers of the ended connection would pile up.
    IqProcess::IqAddIQCallback(14, handler);
    CGlbParam::instance().PauseEIM();
    EXPECT_EQ(IqProcess::IqFetchFunc(14), nullptr) << "the engine's pause drops ordinary handlers";
    EXPECT_NE(IqProcess::IqFetchFunc(13), nullptr) << "and keeps the broadcasts";
    IqProcess::Close();
    // After Close a new registration is ignored, so the lookup finds nothing until Open is called
    // again.
    IqProcess::IqAddIQCallback(20, handler);
    EXPECT_EQ(IqProcess::IqFetchFunc(20), nullptr);
}

// Four stanzas wait when the pause comes. The chat message leaves the queue and its event is
// reported as failed, the broadcast stays with its event, the plain iq goes together with event 3
// and without a report, and the presence is dropped.
TEST_F(PendingTableTest, SendQueuePauseFailsChatsKeepsBroadcastsDropsTheRest)
{
    auto queue = std::make_shared<CQueue>();  // not opened: the test ticks it
    CGlbParam::instance().setSendQueue(queue);
    events_->AddEventInfoEventTypeInParamMaxDelayTime(1, kEventSUCSendMsg, nullptr, kMaxDelayChatMessage);
    events_->AddEventInfoEventType(2, 22);
    events_->AddEventInfoEventType(3, 7);
    ASSERT_EQ(queue->AddDataToQueueIqIddataType("<message id='pip_1'/>", 1, kBufferTypeSUCMsg), kEIMAccepted);
    ASSERT_EQ(queue->AddDataToQueueIqIddataType("<iq id='pip_2'/>", 2, kBufferTypeBroadcast), kEIMAccepted);
    ASSERT_EQ(queue->AddDataToQueueIqId("<iq id='pip_3'/>", 3), kEIMAccepted);
    ASSERT_EQ(queue->AddDataToQueueIqId("<presence/>", 0), kEIMAccepted);
    ASSERT_EQ(queue->AddDataToQueueIqId("", 4), kEIMAccepted);
    EXPECT_EQ(queue->count(), 4u) << "empty text is not queued";
    queue->ProcessMsgWhenPause();
    EXPECT_EQ(queue->count(), 1u);
    // No tick of the table was needed: the queue's pause reports the failed chat message itself.
    auto heard = delegate_->events();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].event, kEventSUCSendMsg);
    EXPECT_EQ(heard[0].errorCode, kEventErrorNotWritten);
    EXPECT_TRUE(events_->GetEventByID(2).has_value());
    EXPECT_FALSE(events_->GetEventByID(3).has_value()) << "dropped with its stanza, without a report";
    CGlbParam::instance().setSendQueue(nullptr);
}

TEST_F(PendingTableTest, SendQueueLeavesAnUnwrittenChatPendingAndFailsRefusedWrites)
{
    auto queue = std::make_shared<CQueue>();
    CGlbParam::instance().setSendQueue(queue);
    auto tcp = CTcpNet::create();
    CGlbParam::instance().setTcpNet(tcp);
    // A transport without a connection takes the write but never writes it: the message is not
    // sent, and stays pending (a pause or its delay fails it).
    events_->AddEventInfoEventTypeInParamMaxDelayTime(1, kEventSUCSendMsg, nullptr, kMaxDelayChatMessage);
    ASSERT_EQ(queue->AddDataToQueueIqIddataType("<message id='pip_1'/>", 1, kBufferTypeSUCMsg), kEIMAccepted);
    // True means that the tick took an item from the queue, not that the text was sent.
    EXPECT_TRUE(queue->ProcessOneTick());
    // A paused transport has no socket: the write is refused and the request fails with 10.
    tcp->Pause();
    events_->AddEventInfoEventType(2, 7);
    ASSERT_EQ(queue->AddDataToQueueIqId("<iq id='pip_2'/>", 2), kEIMAccepted);
    EXPECT_TRUE(queue->ProcessOneTick());
    // False tells that nothing is left to take, so neither write was put back for another try.
    EXPECT_FALSE(queue->ProcessOneTick());
    EXPECT_EQ(events_->ProcessDueEvents(), 1u);
    const auto heard = delegate_->events();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].event, 7);
    EXPECT_EQ(heard[0].status, kEventStatusFailed);
    EXPECT_EQ(heard[0].errorCode, kEventErrorNotWritten);
    EXPECT_TRUE(events_->GetEventByID(1).has_value()) << "the unwritten chat message is still pending";
    // The singleton outlives the test, so a queue left installed here would be seen by the next
    // one.
    CGlbParam::instance().setSendQueue(nullptr);
    CGlbParam::instance().setTcpNet(nullptr);
}

TEST_F(PendingTableTest, KeepAlivePingsOnlyWhenEnabledAndIdleForSixtySeconds)
{
    auto queue = std::make_shared<CQueue>();
    auto ping = std::make_shared<CPing>();
    CGlbParam& glb = CGlbParam::instance();
    glb.setSendQueue(queue);
    glb.setPing(ping);
    glb.setIqidStr("pip_");
    glb.setDataComunicationTime(clock_->now());
    clock_->advance(120);
    queue->ProcessOneTick();
    EXPECT_EQ(ping->resendCount(), 0) << "disabled: no ping however long the silence";

    ping->setEnabled(true);
    // 120 units of silence have already passed, so without a new starting point the first tick
    // after enabling would ping at once.
    glb.setDataComunicationTime(clock_->now());
    clock_->advance(59.9);
    EXPECT_FALSE(queue->ProcessOneTick());
    // 59.9 and 0.1 make 60, so the ping goes out when the idle time reaches the limit, not after
    // it.
    clock_->advance(0.1);
    EXPECT_TRUE(queue->ProcessOneTick()) << "the ping is queued and written in the same tick";
    EXPECT_EQ(ping->resendCount(), 1);
    EXPECT_EQ(ping->status(), 1);
    // An answer of type error counts as an answer.
    withNode("<iq type='error' id='" + IqProcess::IqIdText(1) + "'/>",
             [](tagXmlNode* node) { IqProcess::ProcessIqUserData(node, nullptr); });
    EXPECT_EQ(ping->resendCount(), 0);
    EXPECT_TRUE(ping->pingBack());
    EXPECT_EQ(CPing::limitForConnectType(kConnectTypeTcp), 2);
    EXPECT_EQ(CPing::limitForConnectType(kConnectTypeHttps), 3);
    // A connect type that is not known gets a limit of 0.
    EXPECT_EQ(CPing::limitForConnectType(7), 0);
    glb.setSendQueue(nullptr);
    glb.setPing(nullptr);
}

// Uses a running engine instead of the hand-ticked table. The report of request 1 arrives on the
// event thread, and the delegate closes the engine from inside it; the close then has to fail
// request 2 without waiting for the thread it runs on.
TEST_F(EngineTest, DelegateMayCloseTheEngineFromTheEventThread)
{
    struct Closer : EIMNetDelegate {
        // Atomic because the callback runs on the engine's thread while the test reads the count.
        std::atomic<int> calls{0};
        void handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(std::int16_t, std::shared_ptr<ns::Object>, int, int,
                                                                   std::shared_ptr<ns::Object>) override
        {
            // Only the first report closes; the close causes a second report, which must not start
            // another one. A temporary CEIMProcess is enough, because the engine's state is shared
            // and the test's own object sees it closed.
            if (calls.fetch_add(1) == 0) (void)CEIMProcess().Close();
        }
    };
    auto closer = std::make_shared<Closer>();
    CEIMProcess process;
    process.setDelegate(closer);
    auto record = std::make_shared<CEIMLoginInfo>();
    ASSERT_EQ(process.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(record, kConnectTypeTcp, 1, "", 0), 0);
    auto events = CGlbParam::instance().EventProcess();
    events->AddEventInfoEventType(1, 7);
    events->AddEventInfoEventType(2, 8);
    events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(1, true, kEventStatusDone, 0, nullptr);
    // The local reference is given up before the wait, so the test does not keep the table alive
    // through the close.
    events.reset();
    ASSERT_TRUE(enginetest::pumpUntil([&] { return process.GetEIMStatus() == kEIMStatusClosed; }, 10));
    // The closed status and the second report are waited for separately, because the status alone
    // does not prove that the report has arrived.
    EXPECT_TRUE(enginetest::pumpUntil([&] { return closer->calls.load() == 2; }, 10))
        << "the answer, then the other request failed by the close";
    EXPECT_EQ(CGlbParam::instance().EventProcess(), nullptr);
}
