// The roads through the whole messaging service: the facade over the real login module, net
// center, engine and IM module, against the loopback control and IM servers, and over the real
// data store, database front and recent-conversation centre on encrypted files of their own:
// the session (start-up, login, network loss, logout) and chat messages both ways.
#include <gtest/gtest.h>

#include <thread>

#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMList.h"
#include "EIMOperat/CGlbParam.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/KovaltService/serviceimpl/FacadeFixture.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/StoreFixture.h"
#include "tests/support/DBTestSupport.h"

using facadetest::FacadeTest;
using kvtest::ImServer;

namespace {

using Lines = std::vector<std::string>;

// The real data store with the calls the roads look for recorded: each records its call, then
// does what the store does.
class RecordingStore : public CoreData, public kvfake::CallRecorder {
public:
    void initSystemData(int clientKind) override
    {
        record("initSystemData", {kvfake::describe(clientKind)});
        CoreData::initSystemData(clientKind);
    }
    void startDownloadServiceDataloginInfo(bool afterReconnection, const std::shared_ptr<CEIMLoginInfo>& info) override
    {
        record("startDownloadServiceDataloginInfo", {kvfake::describe(afterReconnection), kvfake::describe(info)});
        CoreData::startDownloadServiceDataloginInfo(afterReconnection, info);
    }
    void setOfflineStatus() override
    {
        record("setOfflineStatus", {});
        CoreData::setOfflineStatus();
    }
    void setOfflineStatusForiPad() override
    {
        record("setOfflineStatusForiPad", {});
        CoreData::setOfflineStatusForiPad();
    }
    void resetUserData() override
    {
        record("resetUserData", {});
        CoreData::resetUserData();
    }
};

// The roads over the real store: the facade with the IM and message modules observing, a data
// root of its own with the built database templates, the real database front and
// recent-conversation centre, and the store told of the fixture's login module, recording the
// calls the roads look for. (The group editor stays a stand-in: it keeps nothing itself.)
class ServiceRoadTest : public FacadeTest {
public:
    void SetUp() override
    {
        FacadeTest::SetUp();
        if (HasFatalFailure()) return;
        makeFacade(true);
    }
    void installNeighbours() override
    {
        previousRoot_ = ns::FileManager::defaultManager().dataRoot();
        ns::FileManager::defaultManager().setDataRoot(root_.path());
        ns::UserDefaults::resetStandardUserDefaults();
        Database::setTemplateDirectory(dbtest::templateDir());
        front_ = std::make_shared<Database>();
        frontSeam_ = std::make_unique<ScopedSeam<Database>>(front_);
        recentSeam_ = std::make_unique<ScopedSeam<RecentMsgCenter>>(std::make_shared<RecentMsgCenter>());
        realStore_ = std::make_shared<RecordingStore>();
        realStore_->start();
        realStore_->setLoginModule(login_);
        storeSeam_ = std::make_unique<ScopedSeam<CoreData>>(realStore_);
        installGroupEditor();
    }
    void TearDown() override
    {
        FacadeTest::TearDown();
        const std::weak_ptr<CoreData> store = realStore_;
        realStore_.reset();
        EXPECT_TRUE(store.expired()) << "the store outlives its road";
        frontSeam_.reset();
        front_.reset();
        Database::setTemplateDirectory({});
        ns::UserDefaults::resetStandardUserDefaults();
        ns::FileManager::defaultManager().setDataRoot(previousRoot_);
    }

    // Waits until the store was asked `name` `times` times in all.
    bool storeAsked(const std::string& name, std::size_t times = 1)
    {
        return enginetest::pumpUntil([&] { return realStore_->callsOf(name).size() >= times; }, logintest::kWait);
    }
    bool stateBecomes(int state)
    {
        return enginetest::pumpUntil([&] { return service().serviceStatus() == state; }, logintest::kWait);
    }
    // The store's calls named in `names`, as "name arg arg" lines, in order.
    Lines storeCalls(const std::vector<std::string>& names) const
    {
        Lines out;
        for (const auto& call : realStore_->calls()) {
            if (std::find(names.begin(), names.end(), call.name) == names.end()) continue;
            out.push_back(fmt::format("{} {}", call.name, fmt::join(call.args, " ")));
        }
        return out;
    }

    kvtest::TempDir root_;
    std::filesystem::path previousRoot_;
    std::shared_ptr<Database> front_;
    std::unique_ptr<ScopedSeam<Database>> frontSeam_;
    std::shared_ptr<RecordingStore> realStore_;
};

// The roads of chat messages over the same real store: what the application hears, and what
// alice's user database holds afterwards.
class MessageRoadTest : public ServiceRoadTest {
public:
    // Starts the system database as start-up does and logs alice in through the facade with her
    // server addresses known; returns once her user database is open. (The store is asked to
    // start the download before it opens her file, and that open takes a while: a message
    // pushed before it ends is one the store has nowhere to keep yet.)
    void logInKnownAlice()
    {
        realStore_->initSystemData(1);
        storeKnownAlice();
        KSError error;
        ASSERT_TRUE(service().connectToServererror(typed(""), &error));
        ASSERT_TRUE(storeAsked("startDownloadServiceDataloginInfo"));
        ASSERT_EQ(service().serviceStatus(), 3);
        ASSERT_TRUE(enginetest::pumpUntil([&] { return front_->database().isOpen(DBFile::User); }, logintest::kWait));
    }
    static std::shared_ptr<CEIMSUCMsg> textTo(const std::string& peer, const std::string& text)
    {
        auto msg = std::make_shared<CEIMSUCMsg>();
        msg->setFromJID(peer);
        msg->setMsgSubType(kMsgSubTypeSent);
        msg->setFace(kFaceText);
        msg->setMsg(text);
        return msg;
    }
    // The first value `sql` reads from alice's user database.
    std::optional<std::string> stored(const std::string& sql) { return storetest::firstValue(front_->database(), sql); }
    // Pumps the main queue until `sql` reads `value`.
    bool storedBecomes(const std::string& sql, const std::string& value)
    {
        return enginetest::pumpUntil([&] { return stored(sql) == value; }, logintest::kWait);
    }
    // What the application heard of chat messages, in order.
    Lines chatLines() const
    {
        Lines out;
        for (const auto& text : app_.texts()) {
            for (const char* prefix : {"on screen? ", "received ", "new message "})
                if (text.rfind(prefix, 0) == 0) out.push_back(text);
        }
        return out;
    }
};

const std::string kFromBob = "<message from='bob@company1/pip' to='alice@company1/pip' type='chat' ";

}  // namespace

// Start-up, a first login through the control lookup, a second start-up call, loss and return
// of the network, and logout, over the real store: start-up makes the system database, the
// login's record is stored in it and the store holds the account, logout forgets it.
TEST_F(ServiceRoadTest, TheServiceFromStartUpToLogout)
{
    // Start-up: only the not-logged-in state initialises; the tablet client hears nothing from
    // the store, and the facade then shows the history.
    service().initializeService(config_);
    EXPECT_EQ(storeCalls({"initSystemData"}), (Lines{"initSystemData 1"}));
    EXPECT_TRUE(std::filesystem::exists(KSApplicationDirectory(true) / Database::kSystemDBName));
    EXPECT_TRUE(app_.texts().empty());
    service().coreDatafinishInitializeServiceForLogin(*realStore_, {});
    EXPECT_EQ(app_.texts(), (Lines{"show login 0"}));
    app_.clear();

    // The first login: the control server is asked for alice's servers; the store opens her
    // account from the template and keeps her login record.
    KSError error;
    ASSERT_TRUE(service().connectToServererror(typed(), &error));
    ASSERT_TRUE(storeAsked("startDownloadServiceDataloginInfo"));
    EXPECT_EQ(service().serviceStatus(), 3);
    EXPECT_EQ(login_->serviceStatus(), 3);
    EXPECT_EQ(locationRequests(), 1u);
    EXPECT_EQ(storeCalls({"startDownloadServiceDataloginInfo"}),
              (Lines{"startDownloadServiceDataloginInfo NO CEIMLoginInfo"}));
    EXPECT_EQ(app_.texts(), (Lines{"step 1 NO", "step 1 YES", "step 2 NO", "phase 0 NO", "step 2 YES", "phase 0 YES"}))
        << "a first login is heard only through the progress";
    std::vector<std::shared_ptr<CEIMLoginInfo>> history;
    ASSERT_TRUE(front_->database().MS_LoginInfo_QueryData(&history));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.front()->JID(), "alice@company1");

    // The store holds the account's company and user as placeholders until its download.
    ASSERT_TRUE(realStore_->locCorp());
    EXPECT_EQ(realStore_->locCorp()->ObjID(), "company1");
    ASSERT_TRUE(realStore_->curContact());
    EXPECT_EQ(realStore_->curContact()->JID(), "alice@company1");

    // A second start-up call while logged in changes nothing.
    auto other = std::make_shared<KSNetworkConfig>();
    other->setprotocol("https");
    service().initializeService(other);
    EXPECT_EQ(realStore_->callsOf("initSystemData").size(), 1u);
    EXPECT_EQ(center_->config(), config_);
    EXPECT_EQ(login_->connectType(), Login::kConnectTcp);
    EXPECT_EQ(service().serviceStatus(), 3);

    // The network goes: offline, contacts shown offline, transfers stopped and cancelled.
    realStore_->clearCalls();
    transfers_->clearCalls();
    app_.clear();
    source_->setStatus(net::NotReachable);
    source_->triggerChange();
    ASSERT_TRUE(app_.waitFor("disconnect NO"));
    EXPECT_EQ(service().serviceStatus(), 4);
    EXPECT_EQ(storeCalls({"setOfflineStatus", "setOfflineStatusForiPad"}),
              (Lines{"setOfflineStatus ", "setOfflineStatusForiPad "}));
    EXPECT_EQ(transfers_->callsOf("processNetDisconnect").size(), 1u);
    EXPECT_EQ(transfers_->callsOf("cancelAllFTTask").size(), 1u);
    EXPECT_EQ(service().createUdefGroup(std::make_shared<CEIMGroup>()), 4);

    // It comes back: the login module reconnects, the facade is logged in again and the store
    // downloads as after a reconnection.
    app_.clear();
    realStore_->clearCalls();
    source_->setStatus(net::ReachableViaWiFi);
    source_->triggerChange();
    ASSERT_TRUE(app_.waitFor("failure 0"));
    ASSERT_TRUE(stateBecomes(3));
    EXPECT_GE(app_.count("disconnect YES"), 1u);
    EXPECT_EQ(storeCalls({"startDownloadServiceDataloginInfo"}),
              (Lines{"startDownloadServiceDataloginInfo YES CEIMLoginInfo"}));

    // Logout: back to state 1 at once, and the application hears the end of it. The store has
    // forgotten the account; what it kept of it goes a second later.
    app_.clear();
    service().startLogoutAsync();
    EXPECT_EQ(service().serviceStatus(), 1);
    ASSERT_TRUE(app_.waitFor("logout"));
    EXPECT_EQ(service().serviceStatus(), 1);
    EXPECT_EQ(login_->serviceStatus(), 1);
    EXPECT_EQ(realStore_->callsOf("resetUserData").size(), 1u);
    EXPECT_EQ(realStore_->jid(), std::nullopt);
    EXPECT_EQ(realStore_->curContact(), nullptr);
    EXPECT_TRUE(enginetest::pumpUntil([&] { return realStore_->locCorp() == nullptr; }, logintest::kWait));
    EXPECT_FALSE(front_->database().isOpen(DBFile::User));
}

// Messages both ways through a logged-in session: one from bob reaches the application and
// alice's database by way of the IM module and the store, a broadcast reaches the database by
// way of the message module, and a sent text is stored sent or, when it cannot go out, failed.
TEST_F(MessageRoadTest, MessagesGoBothWays)
{
    logInKnownAlice();
    if (HasFatalFailure()) return;

    // A message from bob, read at once: the chat is on screen.
    app_.clear();
    app_.onScreen = true;
    ASSERT_TRUE(tcp_->push(kFromBob + "id='in1'><body face='0'>hello</body></message>"));
    ASSERT_TRUE(app_.waitFor("new message bob@company1"));
    EXPECT_EQ(chatLines(), (Lines{"on screen? bob@company1", "received bob@company1 hello", "new message bob@company1"}));
    EXPECT_EQ(stored("select group_concat(Type || ',' || Status || ',' || Msg, ' ') from MU_SUCMsg "
                     "where UserJID = 'bob@company1'"),
              std::optional<std::string>("2,2,hello"));
    EXPECT_EQ(stored("select UnReadMsgCount || ',' || Status || ',' || Msg from MU_RecentMsg "
                     "where MsgType = 1 and MsgRecordID = 'bob@company1'"),
              std::optional<std::string>("0,2,hello"));
    EXPECT_TRUE(realStore_->loadRecentMsgWithJID("bob@company1"));

    // A broadcast is stored by way of the message module the facade set observing.
    ASSERT_TRUE(tcp_->push(
        "<iq type='set' from='es' to='alice@company1/pip' id='d1'><query xmlns='tavor:msg'><category>general"
        "</category><source>client</source><stamp>20261201T08:30:00</stamp><delivery reliable='1' nc='0'/>"
        "<from name='Bob'>bob@company1</from><mid>B1</mid><to><users>alice</users></to><payload type='im'>"
        "<form>multi</form><subject>Plan</subject><body face='0'>hi</body></payload></query></iq>"));
    EXPECT_TRUE(storedBecomes("select count(*) from MU_ExtMsg where Mid = 'B1'", "1"));

    // A sent text is stored as sending, then sent once the engine has written it and the server
    // echoes it; failed when it is not out within 5 s (here the engine's send queue is held, as
    // while its connection is not ready), and bob's row says so.
    const auto send = [&](const std::string& text) {
        auto msg = textTo("bob@company1", text);
        (void)im_->sendSucMsglocation(msg, nullptr);
        EXPECT_EQ(msg->Status(), kMsgStatusSending);
        EXPECT_GT(msg->RecordID(), 0);
        return msg;
    };
    const auto echoed = send("one");
    EXPECT_TRUE(storedBecomes("select Status from MU_SUCMsg where Msg = 'one'", std::to_string(kMsgStatusSent)));
    EXPECT_TRUE(tcp_->waitForStanza([](const kvtest::ImStanza& s) { return s.contains(">one<"); }));
    EXPECT_EQ(echoed->Status(), kMsgStatusSent);
    {
        auto clock = std::make_shared<dispatch::ManualClock>(dispatch::clock()->now());
        dispatch::ScopedClock manual(clock);
        CGlbParam::instance().setEIMStatus(kEIMStatusConnecting);
        const auto held = send("two");
        EXPECT_EQ(stored("select Status from MU_SUCMsg where Msg = 'two'"), std::to_string(kMsgStatusSending));
        clock->advance(5.5);
        EXPECT_TRUE(storedBecomes("select Status from MU_SUCMsg where Msg = 'two'", std::to_string(kMsgStatusFailed)));
        CGlbParam::instance().setEIMStatus(kEIMStatusLoggedIn);
        EXPECT_EQ(held->Status(), kMsgStatusFailed);
    }
    EXPECT_TRUE(storedBecomes("select Status || ',' || Msg from MU_RecentMsg where MsgType = 1 and MsgRecordID = "
                              "'bob@company1'",
                              std::to_string(kMsgStatusFailed) + ",two"));
    EXPECT_EQ(stored("select count(*) from MU_SUCMsg where UserJID = 'bob@company1'"), std::optional<std::string>("3"));
    ASSERT_TRUE(netcentertest::drainGlobalQueue());
}

// A burst of chats that the server delivers in one write is handled in the order it came: the
// application hears them in that order and each is stored once, with row ids in the order sent.
TEST_F(MessageRoadTest, ABurstOfChatsInOneWriteIsStoredInTheOrderSent)
{
    logInKnownAlice();
    if (HasFatalFailure()) return;
    constexpr int kMessages = 200;
    std::string burst;
    Lines sent;
    for (int n = 0; n < kMessages; ++n) {
        burst += kFromBob + fmt::format("id='burst{}'><body face='0'>m{}</body></message>", n, n);
        sent.push_back(fmt::format("m{}", n));
    }
    ASSERT_TRUE(tcp_->push(burst));
    ASSERT_TRUE(storedBecomes("select count(*) from MU_SUCMsg where UserJID = 'bob@company1'", std::to_string(kMessages)));
    ASSERT_TRUE(netcentertest::drainGlobalQueue());

    EXPECT_EQ(stored("select group_concat(Msg, ' ') from (select Msg from MU_SUCMsg where UserJID = 'bob@company1' "
                     "order by rowid)"),
              fmt::format("{}", fmt::join(sent, " ")));
    Lines heard;
    for (const auto& text : app_.texts()) {
        if (text.rfind("received bob@company1 ", 0) == 0) heard.push_back(text.substr(22));
    }
    EXPECT_EQ(heard, sent);
}

// The engine reports a login's result a moment after the chats the server wrote right behind
// it: such a chat is kept until the login has been handled and the account's database is open,
// then handled, and stored once.
TEST_F(MessageRoadTest, AChatRightBehindTheLoginAnswerIsStoredOnceTheDatabaseIsOpen)
{
    realStore_->initSystemData(1);
    storeKnownAlice();
    tcp_->setScript([](const kvtest::ImStanza& s) {
        kvtest::ImServer::Reply reply;
        if (s.name != "iq" || s.attribute("type") != "set" || !s.contains("jabber:iq:auth")) return reply;
        reply.action = kvtest::ImServer::Reply::Action::Answer;
        reply.text = "<iq type='result' id='" + s.attribute("id") +
                     "' to='alice@company1/pip'><query xmlns='jabber:iq:auth'><account>A1</account></query></iq>" +
                     kFromBob + "id='early1'><body face='0'>early one</body></message>" + kFromBob +
                     "id='early2'><body face='0'>early two</body></message>";
        return reply;
    });
    KSError error;
    ASSERT_TRUE(service().connectToServererror(typed(""), &error));
    ASSERT_TRUE(enginetest::pumpUntil([&] { return front_->database().isOpen(DBFile::User); }, logintest::kWait));
    EXPECT_TRUE(storedBecomes("select group_concat(Msg, ',') from (select Msg from MU_SUCMsg "
                              "where UserJID = 'bob@company1' order by rowid)",
                              "early one,early two"));
    ASSERT_TRUE(app_.waitFor("received bob@company1 early two"));
    ASSERT_TRUE(netcentertest::drainGlobalQueue());
    EXPECT_EQ(app_.count("received bob@company1 early one"), 1u);
    EXPECT_EQ(stored("select count(*) from MU_SUCMsg"), std::optional<std::string>("2"));
}

// The automatic login at start-up: the application shows its home screen, the login runs with
// the stored addresses (no control lookup) and ends logged in.
TEST_F(ServiceRoadTest, TheSavedAccountLogsInAtStartUp)
{
    realStore_->initSystemData(1);
    storeKnownAlice();
    auto recent = std::make_shared<CEIMList>();
    service().coreDatafinishInitializeServiceForAutoLoginloginInfo(*realStore_, recent, typed(""));
    EXPECT_EQ(app_.texts().front(), "show home");
    ASSERT_TRUE(storeAsked("startDownloadServiceDataloginInfo"));
    EXPECT_EQ(service().serviceStatus(), 3);
    EXPECT_EQ(locationRequests(), 0u);

    // The store's end of its own-status step shows the home screen with the current record.
    app_.clear();
    service().coreDatafinishSetCurContactStatus(*realStore_, nullptr);
    EXPECT_EQ(app_.texts(), (Lines{"show home"}));

    // A disconnect ends the session at once: state 1, contacts offline, logout heard.
    app_.clear();
    service().disconnectToServer();
    EXPECT_EQ(service().serviceStatus(), 1);
    EXPECT_EQ(app_.texts(), (Lines{"logout"}));
    EXPECT_EQ(realStore_->callsOf("setOfflineStatusForiPad").size(), 1u);
    EXPECT_EQ(transfers_->callsOf("cancelAllFTTask").size(), 1u);
}

// Messages pushed by the server while screens call the facade from several threads and the
// store reports its steps and errors: every message arrives and is stored, the data phase ends
// once, one service error is reported, and nothing races (the sanitizers watch this run).
TEST_F(MessageRoadTest, EngineEventsAndScreenCallsAtOnce)
{
    logInKnownAlice();
    if (HasFatalFailure()) return;
    auto clock = std::make_shared<dispatch::ManualClock>(dispatch::clock()->now());
    dispatch::ScopedClock manual(clock);
    // Nothing heard is cleared: the store's own download may have begun the data phase already,
    // and the phase counts below are over the whole session.
    constexpr int kMessages = 40;
    constexpr int kCallers = 4;
    std::atomic<bool> go{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            for (int round = 0; round < 50; ++round) {
                EXPECT_GE(service().serviceStatus(), 1);
                (void)service().recentMsgList();
                (void)service().contact("bob@company1");
                (void)service().accountRecords(round % 3);
                (void)service().createUdefGroup(std::make_shared<CEIMGroup>());
                (void)service().loadSUCMsgList({0, 20});
                (void)service().fetchSUCMessageUnreadCount();
                service().reloadOrgData();
                service().coreDatastepisFinish(*realStore_, 5, round % 2 == 1);
                service().coreDatastepisFinish(*realStore_, 1 + round % 4, round % 2 == 1);
                service().DatabaseServiceError(DBError{i % 2 == 0 ? 13 : 19, "full"});
                if (i == 0 && round % 10 == 0) service().switchToState(service().loginCompleteStatus());
            }
        });
    }
    go = true;
    for (int n = 0; n < kMessages; ++n) {
        ASSERT_TRUE(tcp_->push(kFromBob + fmt::format("id='burst{}'><body face='0'>m{}</body></message>", n, n)));
    }
    for (auto& t : callers) t.join();
    ASSERT_TRUE(storedBecomes("select count(*) from MU_SUCMsg where UserJID = 'bob@company1'", std::to_string(kMessages)));
    ASSERT_TRUE(netcentertest::drainGlobalQueue());
    clock->advance(10);
    dispatch::drainMain();

    std::size_t received = 0;
    for (const auto& text : app_.texts()) received += text.rfind("received bob@company1 m", 0) == 0 ? 1 : 0;
    EXPECT_EQ(received, std::size_t(kMessages));
    EXPECT_EQ(app_.count("phase 1 NO"), 1u);
    EXPECT_EQ(app_.count("phase 1 YES"), 1u);
    EXPECT_EQ(app_.count("error KovaltServiceErrorDomain -998 full"), 1u);
    // Not on screen: every message counts on bob's one row, none lost to the others.
    EXPECT_EQ(stored("select count(*) || ',' || sum(UnReadMsgCount) from MU_RecentMsg "
                     "where MsgType = 1 and MsgRecordID = 'bob@company1'"),
              "1," + std::to_string(kMessages));
}
