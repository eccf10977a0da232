#include <gtest/gtest.h>

#include <functional>

#include "DatabaseMan/DBDriver/DBError.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMSysMsg.h"
#include "EIMObject/CEIMvCard.h"
#include "KovaltService/ServiceStruct.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "tests/KovaltService/serviceimpl/FacadeFixture.h"

using facadetest::FacadeTest;

namespace {

using Lines = std::vector<std::string>;

// The facade with a manual clock for its delayed reports, started at 1000 s.
class FacadeClockTest : public FacadeTest {
public:
    static constexpr double kStart = 1000.0;

    void SetUp() override
    {
        FacadeTest::SetUp();
        clock_ = std::make_shared<dispatch::ManualClock>(kStart);
        clockScope_ = std::make_unique<dispatch::ScopedClock>(clock_);
    }
    void TearDown() override
    {
        // Whatever delayed work is left runs now, while this test's stand-ins are installed.
        if (clock_) advance(60);
        clockScope_.reset();
        FacadeTest::TearDown();
    }
    void advance(double seconds)
    {
        clock_->advance(seconds);
        dispatch::drainMain();
    }
    // The application's lines that begin with `prefix`, each with its time since the start.
    Lines heardSince(const std::string& prefix = "") const
    {
        Lines out;
        for (const auto& line : app_.lines()) {
            if (line.text.rfind(prefix, 0) == 0) out.push_back(fmt::format("{} @{:g}", line.text, line.time - kStart));
        }
        return out;
    }

    std::shared_ptr<dispatch::ManualClock> clock_;
    std::unique_ptr<dispatch::ScopedClock> clockScope_;
};

}  // namespace

// The two login indicators, fed as the login module and the data store report: every step in
// order, the data phase finished exactly once and at the latest 5 s after it began.
TEST_F(FacadeClockTest, LoginProgressIsNumberedAndTheDataPhaseEndsOnce)
{
    struct Case {
        const char* name;
        std::function<void(FacadeClockTest&)> script;
        Lines heard;
    };
    const auto loginStep = [](FacadeClockTest& t, int step, bool done) {
        t.service().loginloginStepisFinish(*t.login_, step, done);
    };
    const auto dataStep = [](FacadeClockTest& t, int step, bool done) {
        t.service().coreDatastepisFinish(*t.store_, step, done);
    };
    const Case cases[] = {
        {"a whole login, the data phase ended by the store",
         [&](FacadeClockTest& t) {
             for (int step = 1; step <= 2; ++step) {
                 loginStep(t, step, false);
                 loginStep(t, step, true);
             }
             for (int step = 1; step <= 4; ++step) {
                 dataStep(t, step, false);
                 dataStep(t, step, true);
             }
             dataStep(t, 5, false);
             t.advance(2);
             dataStep(t, 5, true);
             loginStep(t, 7, false);  // a step the indicator does not know
             t.advance(10);
         },
         {"step 1 NO @0", "step 1 YES @0", "step 2 NO @0", "phase 0 NO @0", "step 2 YES @0", "phase 0 YES @0",
          "step 3 NO @0", "step 3 YES @0", "step 4 NO @0", "step 4 YES @0", "step 5 NO @0", "step 5 YES @0",
          "step 6 NO @0", "step 6 YES @0", "phase 1 NO @0", "phase 1 YES @2", "step 0 NO @2"}},
        {"step 5 never ends: finished 5 s after it began, a late end ignored",
         [&](FacadeClockTest& t) {
             dataStep(t, 5, false);
             t.advance(4.5);
             dataStep(t, 5, false);  // a second start changes nothing
             t.advance(0.5);
             t.advance(3);
             dataStep(t, 5, true);
         },
         {"phase 1 NO @0", "phase 1 YES @5"}},
        {"a new login inside the 5 s: the old limit does not end the new phase",
         [&](FacadeClockTest& t) {
             dataStep(t, 5, false);
             t.advance(3);
             loginStep(t, 2, false);  // authentication again: the progress starts afresh
             dataStep(t, 5, false);
             t.advance(3);  // the first phase's limit passes
             t.advance(2);  // the second one's
         },
         {"phase 1 NO @0", "step 2 NO @3", "phase 0 NO @3", "phase 1 NO @3", "phase 1 YES @8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) nextCase();
        c.script(*this);
        EXPECT_EQ(heardSince(), c.heard);
    }
}

// (errors in order, clears between them) -> the reports and when they come: the first error of
// a session, 3 s later on the main queue; database errors only for codes 13 and 14, as -998
// with the driver's description.
TEST_F(FacadeClockTest, OneServiceErrorIsReportedPerSession)
{
    struct Case {
        const char* name;
        std::function<void(FacadeClockTest&)> script;
        Lines reports;
    };
    const auto db = [](FacadeClockTest& t, int code, const char* text) {
        t.service().DatabaseServiceError(DBError{code, text});
    };
    const Case cases[] = {
        {"two full-disk errors: one report, 3 s after the first",
         [&](FacadeClockTest& t) {
             db(t, 13, "database or disk is full");
             t.advance(1);
             db(t, 13, "database or disk is full");
             t.advance(1.5);
             EXPECT_TRUE(t.heardSince("error").empty()) << "not before 3 s";
             t.advance(0.5);
             t.advance(10);
         },
         {"error KovaltServiceErrorDomain -998 database or disk is full @3"}},
        {"other database codes are not reported and do not use up the session's report",
         [&](FacadeClockTest& t) {
             db(t, 19, "constraint failed");
             db(t, 1, "SQL logic error");
             t.advance(1);
             db(t, 14, "unable to open database file");
             t.advance(3);
             t.advance(10);
         },
         {"error KovaltServiceErrorDomain -998 unable to open database file @4"}},
        {"a data-store error is passed as received, and blocks the database's",
         [&](FacadeClockTest& t) {
             t.service().coreDataError(KSError{"KovaltServiceErrorDomain", -999, "template missing"});
             db(t, 13, "database or disk is full");
             t.advance(3);
             t.advance(10);
         },
         {"error KovaltServiceErrorDomain -999 template missing @3"}},
        {"a logout clears the session: the next error is reported again",
         [&](FacadeClockTest& t) {
             db(t, 13, "full");
             t.advance(3);
             t.advance(2);
             t.service().disconnectToServer();
             db(t, 14, "cannot open");
             t.advance(3);
         },
         {"error KovaltServiceErrorDomain -998 full @3", "error KovaltServiceErrorDomain -998 cannot open @8"}},
        {"without a delegate nothing is scheduled and the session's report stays unused",
         [&](FacadeClockTest& t) {
             t.service().setDelegate(nullptr);
             db(t, 13, "lost");
             t.advance(5);
             t.service().setDelegate(&t.app_);
             db(t, 13, "full");
             t.advance(3);
         },
         {"error KovaltServiceErrorDomain -998 full @8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) nextCase();
        c.script(*this);
        EXPECT_EQ(heardSince("error"), c.reports);
    }
}

// (direction, end status) -> the message status stored for the task, then the application told.
TEST_F(FacadeTest, ATransfersEndIsStoredBeforeTheApplicationHearsIt)
{
    struct Case {
        std::int32_t taskType;
        std::int32_t status;
        const char* stored;
    };
    const Case cases[] = {
        {kFTTaskSend, kFTStatusFinished, "6"},       // sent
        {kFTTaskReceive, kFTStatusFinished, "1"},    // received, unread
        {kFTTaskSend, kFTStatusFailed, "5"},
        {kFTTaskReceive, kFTStatusFailed, "5"},
        {kFTTaskSend, kFTStatusPaused, "5"},         // any end that is not finished is a failure
        {kFTTaskReceive, kFTStatusTransferring, "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("type {} status {}", c.taskType, c.status));
        store_->clearCalls();
        app_.clear();
        auto task = std::make_shared<CEIMFTTask>();
        task->setTaskID("T7");
        task->setTaskType(c.taskType);
        task->setStatus(c.status);
        task->setFormType(kFTFormSingleChat);
        task->FileInfo()->setFileName("report.pdf");
        task->FileInfo()->setFileSize(2048);
        task->setTransOffset(1024);
        service().ftcenterprogressForFTTask(*transfers_, task);
        service().ftcenterresultForFTTaskresultCode(*transfers_, task, 3);
        const auto stored = store_->callsOf("updateFTResultWithTaskIDstatus");
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].args, (std::vector<std::string>{"T7", c.stored}));
        EXPECT_EQ(app_.texts(), (Lines{"progress T7 1024", "transfer T7 3"}));
    }
    // A report without a task changes nothing.
    store_->clearCalls();
    service().ftcenterresultForFTTaskresultCode(*transfers_, nullptr, 0);
    EXPECT_TRUE(store_->calls().empty());
}

// (login outcome, state before) -> the state after, what the data store and the transfer centre
// were asked and what the application heard.
TEST_F(FacadeTest, LoginOutcomesSwitchTheState)
{
    struct Case {
        const char* name;
        std::function<void(FacadeTest&)> report;
        int stateBefore;
        int stateAfter;
        Lines store;
        Lines transfers;
        Lines app;
    };
    const Case cases[] = {
        {"logged in: the download starts, the application hears only the progress",
         [](FacadeTest& t) { t.service().loginresulterror(*t.login_, 0, nullptr); }, 2, 3,
         {"startDownloadServiceDataloginInfo NO"}, {}, {}},
        {"no network: the transfers are suspended first",
         [](FacadeTest& t) { t.service().loginresulterror(*t.login_, 1, nullptr); }, 2, 1, {},
         {"processNetDisconnect"}, {"failure 1"}},
        {"wrong password", [](FacadeTest& t) { t.service().loginresulterror(*t.login_, 14, nullptr); }, 2, 1, {}, {},
         {"failure 14"}},
        {"reconnected: the download starts again and the application hears 0",
         [](FacadeTest& t) { t.service().loginresultForReloginerror(*t.login_, 0, nullptr); }, 2, 3,
         {"startDownloadServiceDataloginInfo YES"}, {}, {"failure 0"}},
        {"a failed reconnection leaves the state",
         [](FacadeTest& t) { t.service().loginresultForReloginerror(*t.login_, 7, nullptr); }, 2, 2, {}, {},
         {"failure 7"}},
        {"reconnecting", [](FacadeTest& t) { t.service().loginnetworkNotReachable(*t.login_, true); }, 3, 2,
         {"setOfflineStatusForiPad"}, {}, {"disconnect YES"}},
        {"given up: offline", [](FacadeTest& t) { t.service().loginnetworkNotReachable(*t.login_, false); }, 3, 4,
         {"setOfflineStatus", "setOfflineStatusForiPad"}, {}, {"disconnect NO"}},
        {"the server stopped the service: not logged in, whatever the application listens to",
         [](FacadeTest& t) { t.service().loginstopService(*t.login_, 5); }, 3, 1, {}, {}, {"stop 5"}},
        {"logged out", [](FacadeTest& t) { t.service().didLogout(); }, 3, 1, {}, {}, {"logout"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service().switchToState(c.stateBefore == 2 ? service().loginingStatus() : service().loginCompleteStatus());
        store_->clearCalls();
        transfers_->clearCalls();
        app_.clear();
        c.report(*this);
        EXPECT_EQ(service().serviceStatus(), c.stateAfter);
        EXPECT_EQ(login_->serviceStatus(), c.stateAfter);
        Lines store;
        for (const auto& call : store_->calls()) {
            std::string line = call.name;
            for (std::size_t i = 0; i < call.args.size(); ++i) {
                if (call.name == "startDownloadServiceDataloginInfo" && i == 1) break;  // the record
                line += " " + call.args[i];
            }
            store.push_back(line);
        }
        EXPECT_EQ(store, c.store);
        EXPECT_EQ(transfers_->callNames(), c.transfers);
        EXPECT_EQ(app_.texts(), c.app);
    }
}

// The callbacks with a rule of their own: the version check's upgrade order, a broadcast's
// failed send, the room cache entry without an id or names.
TEST_F(FacadeTest, CallbacksWithTheirOwnRulesReachTheApplicationAsTheySay)
{
    auto info = std::make_shared<KSAppVersionInfo>();
    info->setverStatus(KSAppVersionInfo::kUpgradeRequired);
    service().coreDatacodeappVerInfo(*store_, 0, info);
    service().coreDatacodeappVerInfo(*store_, 2, info);  // a failed check orders nothing
    info->setverStatus(KSAppVersionInfo::kNewVersion);
    service().coreDatacodeappVerInfo(*store_, 0, info);
    EXPECT_EQ(app_.texts(), (Lines{"failure 19", "version 0", "version 2", "version 0"}));

    app_.clear();
    auto brt = std::make_shared<CEIMBrtMsg>();
    brt->setRecordID(42);
    service().extmsgSendError(brt);
    service().coreDatafinishInitializeServiceForLogin(*store_, {nullptr, nullptr});
    EXPECT_EQ(app_.texts(), (Lines{"broadcast 42 sent NO", "show login 2"}));

    app_.clear();
    service().coreDatafinishLoadUserDataForSwitchAccount(*store_, typed());
    EXPECT_EQ(app_.texts(), (Lines{"show home"})) << "an account switched to shows its home screen";

    // Relayed unchanged: the question is answered by the application.
    app_.onScreen = true;
    EXPECT_TRUE(service().coreDataisCurrentSUCView(*store_, "bob@company1"));
    service().setDelegate(nullptr);
    EXPECT_FALSE(service().coreDataisCurrentSUCView(*store_, "bob@company1")) << "no delegate answers NO";
}

// Filter 0: the history as stored; 1: the first record of each account, in history order; any
// other filter: nil.
TEST_F(FacadeTest, AccountRecordsFilterTheHistory)
{
    const auto record = [](const char* name, const char* account) {
        auto info = std::make_shared<CEIMLoginInfo>();
        info->setLoginName(name);
        info->setAccount(account);
        return info;
    };
    // Newest first: carol (A2), bob (A1), alice (A1).
    login_->appendLoginInfo(record("alice", "A1"));
    login_->appendLoginInfo(record("bob", "A1"));
    login_->appendLoginInfo(record("carol", "A2"));
    const auto names = [](const std::vector<std::shared_ptr<CEIMLoginInfo>>& list) {
        Lines out;
        for (const auto& info : list) out.push_back(info->LoginName());
        return out;
    };
    const auto all = service().accountRecords(0);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(names(*all), (Lines{"carol", "bob", "alice"}));
    const auto accounts = service().accountRecords(1);
    ASSERT_TRUE(accounts.has_value());
    EXPECT_EQ(names(*accounts), (Lines{"carol", "bob"}));
    EXPECT_FALSE(service().accountRecords(2).has_value());
    EXPECT_FALSE(service().accountRecords(-1).has_value());
}

// A contact photo set by the user: the contact's PhotoName and its stored card (made when there
// is none) take the file's name, never its full path; an unknown JID changes nothing.
TEST_F(FacadeTest, ANewAvatarIsStoredByItsFileName)
{
    CMobileDB& db = database_->database();
    const auto cards = [&](const std::string& jid) {
        std::vector<std::shared_ptr<CEIMvCard>> list;
        db.MU_vCard_QueryDatadataList(jid, list);
        return list;
    };
    const auto company = std::make_shared<CEIMLocCompany>();
    auto bob = std::make_shared<CEIMLocContact>();
    bob->setJID("bob@company1");
    bob->setName("Bob");
    bob->setCompany(company);

    // Unknown: nothing stored.
    service().saveAvataravatarPath("nobody@company1", "/photos/new.png");
    EXPECT_TRUE(cards("nobody@company1").empty());

    // Known, no card yet: a new own-company card.
    store_->setAnswer<std::shared_ptr<CEIMContact>>("contactnamecreateNewIfNotExist", bob);
    service().saveAvataravatarPath("bob@company1", "/photos/new.png");
    EXPECT_EQ(bob->PhotoName(), std::optional<std::string>("new.png"));
    auto stored = cards("bob@company1");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->PhotoFilePath(), "new.png");
    EXPECT_EQ(stored[0]->PhotoType(), "png");
    EXPECT_EQ(stored[0]->Name(), "Bob");
    EXPECT_EQ(stored[0]->vCardType(), kVCardOwnCompany);

    // A stored card is updated in place, also in memory.
    auto held = stored[0];
    store_->setAnswer<bool>("checkVCardIsExistdownloadIfNot", true);
    store_->setAnswer<std::shared_ptr<CEIMvCard>>("loadVCardFromDatabase", held);
    service().saveAvataravatarPath("bob@company1", "/other/face.jpeg");
    stored = cards("bob@company1");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->PhotoFilePath(), "face.jpeg");
    EXPECT_EQ(stored[0]->PhotoType(), "jpeg");
    EXPECT_EQ(held->PhotoFilePath(), "face.jpeg");
    EXPECT_EQ(bob->PhotoName(), std::optional<std::string>("face.jpeg"));

    // No file: the card's photo is cleared, the contact's name of it kept.
    service().saveAvataravatarPath("bob@company1", std::nullopt);
    stored = cards("bob@company1");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->PhotoFilePath(), "");
    EXPECT_EQ(bob->PhotoName(), std::optional<std::string>("face.jpeg"));
}

// The history of broadcasts and system messages, newest first: each broadcast gets its
// recipients resolved and the senders of it and of each reply from the directory.
TEST_F(FacadeTest, AppMessageHistoryCompletesBroadcastsAndTheirReplies)
{
    CMobileDB& db = database_->database();
    auto brt = std::make_shared<CEIMBrtMsg>();
    brt->setBrtType(2);
    brt->setMid("B1");
    brt->setNcType(2);  // replies requested
    brt->setStatus(1);
    brt->setFromJID("boss@company1");
    brt->setFromName("Boss");
    brt->setSubject("subject");
    brt->setStamp(ns::Date(1000));
    ASSERT_GT(db.MU_ExtMsg_InsertData(brt.get()), 0);
    auto reply = std::make_shared<CEIMBrtMsg>();
    reply->setBrtType(2);
    reply->setStatus(1);
    reply->setStamp(ns::Date(1500));
    reply->setMid("R1");
    reply->setNcType(3);
    reply->setFromJID("carol@company1");
    reply->setFromName("Carol");
    auto quoted = std::make_shared<CEIMBrtReMsg>();
    quoted->setMid("B1");
    reply->setReBrtMsg(quoted);
    ASSERT_GT(db.MU_ExtMsg_InsertData(reply.get()), 0);
    CEIMSysMsg sys;
    sys.setSysMsgType(301);
    sys.setMsgSubType(3);
    sys.setStamp(ns::Date(2000));
    ASSERT_GT(db.MU_SysMsg_InsertData(&sys), 0);
    store_->locCorp()->setObjID("company1");
    const auto sender = std::make_shared<CEIMLocContact>();
    store_->setAnswer<std::shared_ptr<CEIMContact>>("contactnamecreateNewIfNotExist", sender);

    const auto history = service().loadHistroyAppMessage({0, 20});

    ASSERT_EQ(history.size(), 2u);
    std::shared_ptr<CEIMBrtMsg> found;
    for (const auto& msg : history) {
        if (msg->MsgType() == kMsgTypeBrt) found = std::dynamic_pointer_cast<CEIMBrtMsg>(msg);
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->SenderContact(), sender);
    ASSERT_EQ(found->RevertMsgList().size(), 1u);
    EXPECT_EQ(found->RevertMsgList()[0]->SenderContact(), sender);
    Lines asked;
    for (const auto& call : store_->calls()) {
        if (call.name == "processExtMsgToObjectList" || call.name == "contactnamecreateNewIfNotExist")
            asked.push_back(fmt::format("{} {}", call.name, fmt::join(call.args, " ")));
    }
    EXPECT_EQ(asked, (Lines{"processExtMsgToObjectList CEIMBrtMsg", "contactnamecreateNewIfNotExist boss@company1 Boss YES",
                            "contactnamecreateNewIfNotExist carol@company1 Carol YES"}));
}

// Coming back to the foreground with a push status in the dictionary hands it to the net
// center, which keeps it; anything else leaves it alone.
TEST_F(FacadeTest, TheForegroundPushStatusReachesTheNetCenter)
{
    const auto kept = [&] { return center_->config()->pushStatus(); };
    const int before = kept();
    service().appEnterForeground(ns::Value());
    ns::Dictionary other;
    other.set("SomethingElse", 1);
    service().appEnterForeground(ns::Value(other));
    EXPECT_EQ(kept(), before);
    ns::Dictionary info;
    info.set("NSKeyValueAppEnterForegroundPushStatus", 1);
    service().appEnterForeground(ns::Value(info));
    EXPECT_EQ(kept(), 1);
}

// The latest single-chat message of each peer, each completed for display without starting a
// transfer; a contact's history deleted; the unread count over all peers.
TEST_F(FacadeTest, SingleChatListsReadTheUserDatabase)
{
    CMobileDB& db = database_->database();
    const auto store = [&](const char* peer, const char* body, double stamp, int status) {
        CEIMSUCMsg m;
        m.setMsgSubType(kMsgSubTypeReceived);
        m.setFromJID(peer);
        m.setMsg(body);
        m.setStamp(ns::Date(stamp));
        ASSERT_GT(db.MU_SUCMsg_InsertDatawithStatus(&m, status), 0);
    };
    store("bob@company1", "old", 1.7e9, 2);
    store("bob@company1", "new", 1.7e9 + 10, 1);
    store("carol@company1", "hi", 1.7e9 + 5, 1);
    const auto latest = service().loadSUCMsgList({0, 20});
    ASSERT_EQ(latest.size(), 2u);
    Lines bodies;
    for (const auto& m : latest) bodies.push_back(m->FromJID() + " " + m->Msg());
    EXPECT_EQ(std::count(bodies.begin(), bodies.end(), "bob@company1 new"), 1);
    const auto completed = store_->callsOf("reprocessingUserMsgstartFTTask");
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_EQ(completed[0].args, (Lines{"CEIMSUCMsg", "NO"}));
    EXPECT_EQ(service().fetchSUCMessageUnreadCount(), 2u);

    auto bob = std::make_shared<CEIMLocContact>();
    bob->setJID("bob@company1");
    service().deleteChatHistroyWithContact(bob);
    service().deleteChatHistroyWithContact(nullptr);
    const auto left = service().loadSUCMsgList({0, 20});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->FromJID(), "carol@company1");
}
