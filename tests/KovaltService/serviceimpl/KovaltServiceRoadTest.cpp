// The roads through the whole messaging service: the facade over the real login module, net
// center, engine and IM module, against the loopback control and IM servers, and over the real
// data store, database front and recent-conversation centre on encrypted files of their own:
// the session (start-up, login, network loss, logout), chat messages both ways, and rooms
// entered, created and written to.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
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
#include "tests/support/imserver/ImXmlScanner.h"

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

// A room bob made, which alice is invited into, and one alice makes herself.
const std::string kBobsRoom = "20261215090000_bob@cf.company1";
const std::string kAlicesRoom = "20261215091500_alice@cf.company1";

// The loopback IM server as the room service and as bob: it answers an entry into a room with
// this user's own presence (a moderator) and, for a room that exists, the room's history, which
// holds every room message the service has relayed under the id it gave the message live. It
// echoes alice's room messages live under such ids and, when asked, bob says each again in the
// room. A chat to bob comes back as bob's, its text read and written again as a server does.
// An entry can be held back and answered together with a later room message of alice.
class RoomService {
public:
    struct Line {
        std::string room, id, uid, text;
    };

    ImServer::Reply answer(const kvtest::ImStanza& s)
    {
        ImServer::Reply reply;
        const std::string to = s.attribute("to");
        const std::string room = to.substr(0, to.find('/'));
        std::lock_guard lock(mutex_);
        if (s.name == "presence" && room != to && s.attribute("type").empty()) {
            reply.action = ImServer::Reply::Action::Answer;
            const bool exists = rooms_.count(room) != 0;
            rooms_.insert(room);
            if (holdUntil_ > ownLines()) {
                held_ = {room, s.attribute("id"), exists};
                return reply;
            }
            reply.text = entry(room, s.attribute("id"), exists);
            return reply;
        }
        if (s.name == "message" && s.attribute("type") == "groupchat") {
            reply.action = ImServer::Reply::Action::Answer;
            const std::string text = s.childText("body");
            const std::size_t at = s.text.find("resp='");
            const std::string resp = at == std::string::npos ? "" : s.text.substr(at + 6, s.text.find('\'', at + 6) - at - 6);
            const Line& own = add(room, "alice", text);
            if (echoes_) reply.text = roomMessage(own, false, " resp='" + resp + "'");
            if (bobRepeats_) reply.text += roomMessage(add(room, "bob", text), false, "");
            if (held_ && holdUntil_ <= ownLines()) {
                reply.text += entry(held_->room, held_->id, held_->exists);
                held_.reset();
            }
            return reply;
        }
        if (s.name == "message" && s.attribute("type") == "chat" && to.rfind("bob@company1", 0) == 0) {
            reply.action = ImServer::Reply::Action::Answer;
            reply.text = "<message from='bob@company1/pip' to='alice@company1/pip' type='chat' id='relay" +
                         std::to_string(++counter_) + "'><body face='0'>" +
                         kvtest::ImXmlScanner::encode(s.childText("body")) + "</body></message>";
        }
        return reply;
    }
    // Something said in `room` before anyone from this client came in.
    void addHistory(const std::string& room, const std::string& uid, const std::string& text)
    {
        std::lock_guard lock(mutex_);
        rooms_.insert(room);
        add(room, uid, text);
    }
    // Entries are held back until alice has written `count` room messages in all.
    void holdEntriesUntil(std::size_t count)
    {
        std::lock_guard lock(mutex_);
        holdUntil_ = count;
    }
    // Off: alice's room messages are kept in the history but not echoed to her (as a service
    // does for a message that reaches a room before her entry).
    void setEchoes(bool on)
    {
        std::lock_guard lock(mutex_);
        echoes_ = on;
    }
    void setBobRepeats(bool on)
    {
        std::lock_guard lock(mutex_);
        bobRepeats_ = on;
    }
    std::vector<Line> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Bob's live message in `room` as the service relays it.
    std::string fromBob(const std::string& room, const std::string& text)
    {
        std::lock_guard lock(mutex_);
        return roomMessage(add(room, "bob", text), false, "");
    }

private:
    struct Held {
        std::string room, id;
        bool exists = false;
    };
    std::size_t ownLines() const
    {
        return static_cast<std::size_t>(
            std::count_if(lines_.begin(), lines_.end(), [](const Line& l) { return l.uid == "alice"; }));
    }
    const Line& add(const std::string& room, const std::string& uid, const std::string& text)
    {
        lines_.push_back({room, std::to_string(1765789200000 + 1000 * ++counter_) + "_" + uid, uid, text});
        return lines_.back();
    }
    static std::string roomMessage(const Line& l, bool history, const std::string& resp)
    {
        return "<message from='" + l.room + "/" + l.uid + "' to='alice@company1/pip' type='groupchat' id='" + l.id +
               "'><body face='0'" + resp + ">" + kvtest::ImXmlScanner::encode(l.text) + "</body>" +
               (history ? "<x xmlns='tavor:muc_history'/>" : "") + "</message>";
    }
    std::string entry(const std::string& room, const std::string& id, bool exists) const
    {
        std::string out = "<presence from='" + room + "/alice' to='alice@company1/pip' id='" + id +
                          "'><x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='" +
                          (exists ? "member" : "owner") + "' role='moderator'/><status code='" +
                          (exists ? "110" : "201") + "'/></x></presence>";
        if (!exists) return out;
        for (const Line& l : lines_)
            if (l.room == room) out += roomMessage(l, true, "");
        return out;
    }

    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    std::set<std::string> rooms_;
    std::size_t holdUntil_ = 0;
    std::optional<Held> held_;
    bool bobRepeats_ = false;
    bool echoes_ = true;
    int counter_ = 0;
};

// The roads of rooms over the real store, the loopback IM server playing the room service.
class RoomServiceRoadTest : public MessageRoadTest {
public:
    void SetUp() override
    {
        MessageRoadTest::SetUp();
        if (HasFatalFailure()) return;
        tcp_->setMessageEcho(ImServer::MessageEcho::None);
        tcp_->setScript([this](const kvtest::ImStanza& s) { return rooms_.answer(s); });
    }
    void TearDown() override
    {
        if (tcp_) tcp_->setScript({});
        MessageRoadTest::TearDown();
    }

    // Bob invites alice into `room`, as the room service writes an invitation.
    static std::string invitation(const std::string& room)
    {
        return "<message from='" + room + "' to='alice@company1/pip'><x xmlns='http://jabber.org/protocol/muc#user'>"
               "<invite from='bob@company1' name='Bob'><reason>Plans</reason></invite></x></message>";
    }
    // The first element alice sent that `match` takes, waiting for it while the main queue runs
    // (the store finishes some of its work there).
    std::optional<kvtest::ImStanza> waitSent(const std::function<bool(const kvtest::ImStanza&)>& match)
    {
        std::optional<kvtest::ImStanza> found;
        (void)enginetest::pumpUntil(
            [&] {
                for (const auto& s : tcp_->stanzas())
                    if (match(s)) {
                        found = s;
                        break;
                    }
                return found.has_value();
            },
            logintest::kWait);
        return found;
    }
    // As waitSent, written with the value of its id attribute emptied (the id is the engine's
    // own counter).
    std::string sent(const std::function<bool(const kvtest::ImStanza&)>& match)
    {
        const auto s = waitSent(match);
        if (!s) return "(nothing)";
        std::string text = s->text;
        const std::size_t at = text.find(" id='");
        if (at != std::string::npos) text.erase(at + 5, text.find('\'', at + 5) - at - 5);
        return text;
    }
    static std::function<bool(const kvtest::ImStanza&)> presenceTo(const std::string& room, bool withRecord)
    {
        return [room, withRecord](const kvtest::ImStanza& s) {
            return s.name == "presence" && s.attribute("to") == room + "/alice" &&
                   s.contains("<record ") == withRecord;
        };
    }
    std::shared_ptr<CEIMMUCMsg> sendToRoom(const std::string& room, const std::string& text)
    {
        auto msg = std::make_shared<CEIMMUCMsg>();
        msg->setRoomID(room);
        msg->setMsgSubType(kMsgSubTypeSent);
        msg->setFace(kFaceText);
        msg->setMsg(text);
        msg->setIsMe(true);
        (void)im_->sendMucMsglocation(msg, nullptr);
        return msg;
    }
    // The room's stored messages, oldest row first, as "type,status,id,text".
    Lines roomRows(const std::string& room)
    {
        Lines out;
        (void)front_->database().inDatabase(DBFile::User, [&](DBWork& w) {
            DBResultSet rs = w.query("select Type, Status, MsgID, Msg from MU_MUCMsg where RoomID = '" + room +
                                     "' order by RecordID");
            while (rs.next()) {
                out.push_back(fmt::format("{},{},{},{}", rs.stringForColumnIndex(0).value_or(""),
                                          rs.stringForColumnIndex(1).value_or(""),
                                          rs.stringForColumnIndex(2).value_or(""),
                                          rs.stringForColumnIndex(3).value_or("")));
            }
        });
        return out;
    }

    RoomService rooms_;
};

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
    // The download runs on meanwhile (the account's file opens beside it), so what it reports
    // next may follow already.
    const Lines heard = app_.texts();
    const Lines progress{"step 1 NO", "step 1 YES", "step 2 NO", "phase 0 NO", "step 2 YES", "phase 0 YES"};
    ASSERT_GE(heard.size(), progress.size());
    EXPECT_EQ(Lines(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(progress.size())), progress)
        << "a first login is heard only through the progress";
    for (std::size_t i = progress.size(); i < heard.size(); ++i) {
        EXPECT_TRUE(heard[i].rfind("step ", 0) == 0 || heard[i].rfind("phase ", 0) == 0 || heard[i] == "show home")
            << heard[i];
    }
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

    // A disconnect ends the session at once: state 1, contacts offline, logout heard once, and
    // no step report or home screen from the download it stopped (its steps end after the
    // logout began).
    // The download runs on meanwhile: a report it had under way when the logout began ends
    // within the logout's wait for the store's work, and may be heard until then.
    app_.clear();
    service().disconnectToServer();
    const std::size_t atLogout = app_.texts().size();
    ASSERT_TRUE(netcentertest::drainGlobalQueue());
    enginetest::pumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(service().serviceStatus(), 1);
    EXPECT_EQ(app_.count("logout"), 1u);
    const Lines heard = app_.texts();
    for (std::size_t i = atLogout; i < heard.size(); ++i) {
        EXPECT_TRUE(heard[i].rfind("step", 0) != 0 && heard[i].rfind("phase", 0) != 0 && heard[i] != "show home")
            << heard[i];
    }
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

// Bob invites alice into his room. Her client enters it as the room service expects, and alice
// writes three messages while her entry is still unanswered: the service echoes each live under
// its id, then answers the entry with the room's history, which brings her messages back under
// those same ids right after the last echo. Each of her messages stays one row, sent, with the
// service's id; bob's messages, old and new, are stored as received.
TEST_F(RoomServiceRoadTest, InviteeEntersReceivesAndKeepsEachOwnMessageOnce)
{
    logInKnownAlice();
    if (HasFatalFailure()) return;
    rooms_.addHistory(kBobsRoom, "bob", "before you came");
    rooms_.holdEntriesUntil(3);

    ASSERT_TRUE(tcp_->push(invitation(kBobsRoom)));
    EXPECT_EQ(sent(presenceTo(kBobsRoom, true)),
              "<presence from='alice@company1/pip' to='" + kBobsRoom +
                  "/alice' id=''><x xmlns='http://jabber.org/protocol/muc'><record time='0' number='20'/></x></presence>");
    std::vector<std::shared_ptr<CEIMMUCMsg>> mine;
    for (const char* text : {"one", "two", "three"}) {
        mine.push_back(sendToRoom(kBobsRoom, text));
        EXPECT_GT(mine.back()->RecordID(), 0);
    }
    ASSERT_TRUE(storedBecomes("select count(*) from MU_MUCMsg where Status = 6 and RoomID = '" + kBobsRoom + "'", "3"));
    // A live message after the history: once it is stored, all the history has been handled.
    ASSERT_TRUE(tcp_->push(rooms_.fromBob(kBobsRoom, "welcome")));
    ASSERT_TRUE(storedBecomes("select count(*) from MU_MUCMsg where Msg = 'welcome'", "1"));
    ASSERT_TRUE(netcentertest::drainGlobalQueue());

    Lines expected;
    const auto lines = rooms_.lines();
    for (const char* text : {"one", "two", "three"}) {
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.text == text; });
        ASSERT_NE(line, lines.end());
        expected.push_back(fmt::format("{},{},{},{}", kMsgSubTypeSent, kMsgStatusSent, line->id, text));
    }
    expected.push_back(fmt::format("{},{},{},before you came", kMsgSubTypeReceived, kMsgStatusUnread, lines[0].id));
    expected.push_back(fmt::format("{},{},{},welcome", kMsgSubTypeReceived, kMsgStatusUnread, lines.back().id));
    EXPECT_EQ(roomRows(kBobsRoom), expected);
    for (const auto& msg : mine) EXPECT_EQ(msg->Status(), kMsgStatusSent);
}

// A message that reaches the room before alice's entry is not echoed to her; the entry's history
// brings it back under the service's id before any echo. It is her pending message, not a new
// one: one row, sent, with that id, and the send's later time-out leaves it sent.
TEST_F(RoomServiceRoadTest, AnOwnMessageBackFromTheHistoryBeforeItsEchoCompletesItsSend)
{
    logInKnownAlice();
    if (HasFatalFailure()) return;
    auto clock = std::make_shared<dispatch::ManualClock>(dispatch::clock()->now());
    dispatch::ScopedClock manual(clock);
    rooms_.addHistory(kBobsRoom, "bob", "before you came");
    rooms_.setEchoes(false);
    rooms_.holdEntriesUntil(2);

    ASSERT_TRUE(tcp_->push(invitation(kBobsRoom)));
    ASSERT_NE(sent(presenceTo(kBobsRoom, true)), "(nothing)");
    const auto first = sendToRoom(kBobsRoom, "same words");
    const auto second = sendToRoom(kBobsRoom, "same words");
    ASSERT_TRUE(storedBecomes("select count(*) from MU_MUCMsg where Status = 6 and RoomID = '" + kBobsRoom + "'", "2"));
    ASSERT_TRUE(tcp_->push(rooms_.fromBob(kBobsRoom, "welcome")));
    ASSERT_TRUE(storedBecomes("select count(*) from MU_MUCMsg where Msg = 'welcome'", "1"));
    ASSERT_TRUE(netcentertest::drainGlobalQueue());

    // The engine gives up waiting for the echoes: the messages stay sent.
    clock->advance(kMaxDelayChatMessage + 1);
    (void)enginetest::pumpUntil([] { return false; }, 0.5);  // the engine's time-outs are checked each 50 ms
    ASSERT_TRUE(netcentertest::drainGlobalQueue());
    dispatch::drainMain();

    const auto lines = rooms_.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(roomRows(kBobsRoom),
              (Lines{fmt::format("{},{},{},same words", kMsgSubTypeSent, kMsgStatusSent, lines[1].id),
                     fmt::format("{},{},{},same words", kMsgSubTypeSent, kMsgStatusSent, lines[2].id),
                     fmt::format("{},{},{},before you came", kMsgSubTypeReceived, kMsgStatusUnread, lines[0].id),
                     fmt::format("{},{},{},welcome", kMsgSubTypeReceived, kMsgStatusUnread, lines[3].id)}));
    EXPECT_EQ(first->Status(), kMsgStatusSent);
    EXPECT_EQ(second->Status(), kMsgStatusSent);
    EXPECT_EQ(first->MsgID(), lines[1].id);
    EXPECT_EQ(second->MsgID(), lines[2].id);
}

// A run of alice's client ended after the room had her message but before the answer to its send
// was stored: her row has no id and reads failed (as start-up leaves a row still sending). When
// she enters again, the room's history brings the message back under its id; it is that row, now
// sent with the id, not a second one. Another failed row of the same words stays failed.
TEST_F(RoomServiceRoadTest, AnOwnMessageFromAnEarlierRunIsKeptOnceWhenTheHistoryBringsItBack)
{
    logInKnownAlice();
    if (HasFatalFailure()) return;
    for (int i = 0; i < 2; ++i) {
        auto left = std::make_shared<CEIMMUCMsg>();
        left->setRoomID(kBobsRoom);
        left->setMsgSubType(kMsgSubTypeSent);
        left->setFace(kFaceText);
        left->setMsg("said before the restart");
        ASSERT_GT(front_->database().MU_MUCMsg_InsertDatawithStatus(left, kMsgStatusFailed), 0);
    }
    rooms_.addHistory(kBobsRoom, "bob", "before you went");
    rooms_.addHistory(kBobsRoom, "alice", "said before the restart");

    ASSERT_TRUE(tcp_->push(invitation(kBobsRoom)));
    ASSERT_NE(sent(presenceTo(kBobsRoom, true)), "(nothing)");
    ASSERT_TRUE(tcp_->push(rooms_.fromBob(kBobsRoom, "welcome")));
    ASSERT_TRUE(storedBecomes("select count(*) from MU_MUCMsg where Msg = 'welcome'", "1"));
    ASSERT_TRUE(netcentertest::drainGlobalQueue());

    const auto lines = rooms_.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(roomRows(kBobsRoom),
              (Lines{fmt::format("{},{},{},said before the restart", kMsgSubTypeSent, kMsgStatusSent, lines[1].id),
                     fmt::format("{},{},,said before the restart", kMsgSubTypeSent, kMsgStatusFailed),
                     fmt::format("{},{},{},before you went", kMsgSubTypeReceived, kMsgStatusUnread, lines[0].id),
                     fmt::format("{},{},{},welcome", kMsgSubTypeReceived, kMsgStatusUnread, lines[2].id)}));
}

// Alice makes a room with bob: her client creates it, enters it, and only then invites bob, each
// written as the room service reads it; her message to the room is echoed and stored sent, and
// bob's answer is stored received.
TEST_F(RoomServiceRoadTest, CreatorEntersThenInvitesAsTheServiceReadsIt)
{
    logInKnownAlice();
    if (HasFatalFailure()) return;
    // The room's wait for its members (10 s) runs on this clock, at the end.
    auto clock = std::make_shared<dispatch::ManualClock>(dispatch::clock()->now());
    dispatch::ScopedClock manual(clock);
    auto room = std::make_shared<CEIMMUCRoom>();
    room->setRoomID(kAlicesRoom);
    room->setAdminJID("alice@company1");
    for (const auto& [jid, name] : {std::pair{"alice@company1", "Alice"}, std::pair{"bob@company1", "Bob"}}) {
        auto contact = std::make_shared<CEIMContact>();
        contact->setJID(jid);
        contact->setName(name);
        contact->setObjID(std::string(jid).substr(0, std::string(jid).find('@')));
        auto member = std::make_shared<CEIMMUCContact>();
        member->setContact(contact);
        member->setisAdmin(std::string(jid) == "alice@company1");
        room->MembersList()->appendaKey(member, jid);
    }
    im_->createMUCRoom(room);

    const std::string muc = "<x xmlns='http://jabber.org/protocol/muc'";
    EXPECT_EQ(sent(presenceTo(kAlicesRoom, false)),
              "<presence from='alice@company1/pip' to='" + kAlicesRoom + "/alice' id=''>" + muc + "/></presence>");
    EXPECT_EQ(sent(presenceTo(kAlicesRoom, true)), "<presence from='alice@company1/pip' to='" + kAlicesRoom +
                                                       "/alice' id=''>" + muc +
                                                       "><record time='0' number='20'/></x></presence>");
    EXPECT_EQ(sent([](const kvtest::ImStanza& s) { return s.name == "message" && s.contains("<invite "); }),
              "<message from='alice@company1/pip' to='" + kAlicesRoom +
                  "' id=''><x xmlns='http://jabber.org/protocol/muc#user'><invite to='bob@company1'><reason></reason>"
                  "</invite></x></message>");
    const auto all = tcp_->stanzas();
    const auto at = [&](const std::string& fragment) {
        return std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.contains(fragment); }) - all.begin();
    };
    EXPECT_LT(at("<x xmlns='http://jabber.org/protocol/muc'/>"), at("<record "));
    EXPECT_LT(at("<record "), at("<invite "));

    ASSERT_TRUE(enginetest::pumpUntil(
        [&] {
            const auto kept = realStore_->fetchMUCRoomcheckDB(kAlicesRoom, true);
            return kept && kept->Status() == kRoomStatusIn;
        },
        logintest::kWait));
    rooms_.setBobRepeats(true);
    const auto msg = sendToRoom(kAlicesRoom, "hello room");
    ASSERT_TRUE(storedBecomes("select count(*) from MU_MUCMsg where Msg = 'hello room'", "2"));
    ASSERT_TRUE(storedBecomes("select Status from MU_MUCMsg where Type = 1", std::to_string(kMsgStatusSent)));
    ASSERT_TRUE(netcentertest::drainGlobalQueue());
    const auto lines = rooms_.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(roomRows(kAlicesRoom),
              (Lines{fmt::format("{},{},{},hello room", kMsgSubTypeSent, kMsgStatusSent, lines[0].id),
                     fmt::format("{},{},{},hello room", kMsgSubTypeReceived, kMsgStatusUnread, lines[1].id)}));
    EXPECT_EQ(msg->Status(), kMsgStatusSent);
    clock->advance(11);  // bob never came in: he is marked so, and the room's delayed work ends
    dispatch::drainMain();
}

// Carriage returns go out as character references, so the reader at the other end (which turns
// a written line end into "\n") gives them back: a chat to bob and a message to a room come back
// from bob, read and written again by the server, and both ends hold the text byte for byte.
TEST_F(RoomServiceRoadTest, CarriageReturnsArriveAndAreStoredAsTyped)
{
    logInKnownAlice();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tcp_->push(invitation(kBobsRoom)));
    ASSERT_NE(sent(presenceTo(kBobsRoom, true)), "(nothing)");
    rooms_.setBobRepeats(true);

    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"CR LF", "1 a\r\nb"},
        {"a lone CR", "2 a\rb\r"},
        {"CR CR LF", "3 \r\r\nc"},
    };
    const auto noCarriageReturnOnTheWire = [](const kvtest::ImStanza& s) {
        return s.text.find('\r') == std::string::npos;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto isMine = [&](const kvtest::ImStanza& s) { return s.name == "message" && s.childText("body") == c.text; };

        (void)im_->sendSucMsglocation(textTo("bob@company1", c.text), nullptr);
        const auto chat = waitSent(isMine);
        ASSERT_TRUE(chat);
        EXPECT_TRUE(noCarriageReturnOnTheWire(*chat)) << chat->text;
        EXPECT_TRUE(app_.waitFor("received bob@company1 " + c.text));
        EXPECT_TRUE(enginetest::pumpUntil(
            [&] {
                return stored("select group_concat(Msg, '|') from (select Msg from MU_SUCMsg where UserJID = "
                              "'bob@company1' order by RecordID desc limit 2)") == c.text + "|" + c.text;
            },
            logintest::kWait));

        const auto msg = sendToRoom(kBobsRoom, c.text);
        const auto inRoom =
            waitSent([&](const kvtest::ImStanza& s) { return isMine(s) && s.attribute("type") == "groupchat"; });
        ASSERT_TRUE(inRoom);
        EXPECT_TRUE(noCarriageReturnOnTheWire(*inRoom)) << inRoom->text;
        EXPECT_TRUE(enginetest::pumpUntil(
            [&] {
                return stored("select group_concat(Msg, '|') from (select Msg from MU_MUCMsg where RoomID = '" +
                              kBobsRoom + "' order by RecordID desc limit 2)") == c.text + "|" + c.text;
            },
            logintest::kWait));
        EXPECT_EQ(msg->Msg(), c.text);
    }
}
