// The demo company's IM service on the loopback IM and file servers, asked by the real engine
// (logged in as the demo user over STARTTLS) and by a raw second session: the engine reads
// every answer the login download needs, chats travel between sessions or wait offline, the
// assistant answers, and bad or forged stanzas are refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMBrtReMsg.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMObject/CEIMvCard.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/BroadcastRecords.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/GroupRecords.h"
#include "EIMOperat/EIMStruct/MsgStoreRecords.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "EIMOperat/EIMStruct/PresenceRecords.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/EIMStruct/UdefRecords.h"
#include "EIMOperat/EIMStruct/UnionRecords.h"
#include "PubArith/KArith.h"
#include "tests/demo/RawImClient.h"
#include "tests/support/Httplib.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/demo/DemoImService.h"
#include "tests/support/fileserver/FileServer.h"
#include "tests/support/imserver/ImHttpServer.h"
#include "tests/support/imserver/ImServer.h"

namespace {

// Seconds to wait for an event or a condition. A wait ends as soon as it is met, so the full time
// is spent only when something fails to come.
constexpr double kWait = 15.0;
// Handed to the service as an option and expected back unchanged as the address of each group; the
// group test compares against this same constant.
constexpr const char* kGroupServer = "127.0.0.1:7001:7002:7003";

// The engine logged in as the demo user on an IM server that the demo service answers.
class DemoServiceTest : public enginetest::EngineTest {
protected:
    // Each test gets a server, a service and an engine of its own, so messages, rooms and groups
    // made by one test are not there for the next. The engine is not logged in yet: tests that
    // need it call logIn themselves, and others use raw sessions only.
    void SetUp() override
    {
        EngineTest::SetUp();
        company_ = std::make_shared<const kvdemo::DemoCompany>(kvdemo::DemoCompany::make(40));
        kvtest::ImServer::Options serverOptions;
        serverOptions.refuseUnknownRequests = true;   // as in the sandbox
        serverOptions.messageEcho = kvtest::ImServer::MessageEcho::None;
        server_ = std::make_unique<kvtest::ImServer>(serverOptions);
        server_->start();
        // The engine connects over TLS and has to accept this server's certificate. The setting is
        // static, shared by every CEIMProcess in the program, which is why TearDown clears it
        // again.
        CEIMProcess::setTrustedCAFile(server_->caFile().string());
        kvdemo::DemoServiceOptions options;
        options.assistantDelay = std::chrono::milliseconds(50);
        options.quiet = true;
        // The group test depends on both of these values: it expects this address on its groups,
        // and a quota of 2 means one group leaves 1 available and a third creation is refused.
        options.groupServerAddress = kGroupServer;
        options.groupQuota = 2;
        service_ = std::make_unique<kvdemo::DemoImService>(company_, options);
        // No HTTP server is attached here; the test that needs one builds its own pair of servers
        // with a second service.
        service_->attach(*server_, nullptr, &files_);
    }
    void TearDown() override
    {
        // The users of an object go before the object: first the engine's side, then the service,
        // then the server the service is attached to.
        EngineTest::TearDown();
        service_.reset();
        server_.reset();
        CEIMProcess::setTrustedCAFile({});
    }

    // Logs the engine in and returns once the login event was heard. The checks are fatal ones,
    // which leave only this function, so a test calls it inside ASSERT_NO_FATAL_FAILURE to stop as
    // well. The resource "pip" set here is what other sessions see at the end of the engine's
    // address, as in jid(0) + "/pip".
    void logIn(const std::string& name = "demo", const std::string& password = kvdemo::kDemoPassword)
    {
        auto r = std::make_shared<CEIMLoginInfo>();
        r->setLoginName(name);
        r->setPswd(password);
        r->setPswd_Hash(KArith::ComputeSHA(password));
        r->setResource("pip");
        r->setTcp_ServerHost(server_->host());
        r->setTcp_ServerPort(server_->port());
        ASSERT_EQ(process_.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(r, kConnectTypeTcp, 1, "", 0), 0);
        ASSERT_EQ(process_.StartLogin(0), 0);
        // StartLogin returning 0 only means that the login began. Its outcome comes later as an
        // event, and both the event and its status are checked, because a refused login is an
        // event too.
        const auto heard = delegate_->waitFor(kEventTcpLogin, kWait);
        ASSERT_EQ(heard.event, kEventTcpLogin);
        ASSERT_EQ(heard.status, kEventStatusDone);
    }

    // One request on a fresh delegate; the event heard (event 0 when none came).
    enginetest::HeardEvent ask(std::int16_t event, const std::function<int()>& request)
    {
        // A new delegate has heard nothing yet, so an event of the same kind left from an earlier
        // request can't be taken for this answer. Afterwards the new one stays installed, and
        // events that the old one heard are no longer reachable through delegate_.
        delegate_ = std::make_shared<enginetest::RecordingDelegate>();
        process_.setDelegate(delegate_);
        // Acceptance says only that the request was taken. Whether it succeeded is in the returned
        // event's status, which the caller has to check, along with the type of its outParam.
        EXPECT_EQ(request(), kEIMAccepted);
        return delegate_->waitFor(event, kWait);
    }

    // A second user speaking plain stanzas, for what the engine would not send or would hide.
    // Failures are EXPECT checks, since fatal ones can't be used in a function that returns a
    // value; the caller therefore gets a session even when the login was refused.
    std::unique_ptr<demotest::RawImClient> rawSession(const std::string& login)
    {
        auto raw = std::make_unique<demotest::RawImClient>();
        EXPECT_TRUE(raw->connect(server_->port()));
        EXPECT_NE(raw->login(login, kvdemo::kDemoPassword).find("type='result'"), std::string::npos);
        return raw;
    }

    // Takes an index into the users, counted from 0, while the login names count from 1: user00003
    // is users[2], so its address is jid(2). Index 0 is the demo user and index 1 the assistant.
    std::string jid(std::size_t user) const { return company_->jidOf(company_->users[user]); }

    // Shared with the service, so expectations read from it describe the very data the service
    // answers from.
    std::shared_ptr<const kvdemo::DemoCompany> company_;
    std::unique_ptr<kvtest::ImServer> server_;
    // Declared before service_, which is given its address: members are destroyed in reverse
    // order, so the file server outlives the service even if TearDown did not reset it.
    kvtest::FileServer files_;
    std::unique_ptr<kvdemo::DemoImService> service_;
    CEIMProcess process_;
};

// The tests compute what they expect from a company built in one place and compare it with what a
// service built on the same rules answers, so making it has to be repeatable. Equal documents show
// that for the default seed, and seed 7 shows that the seed matters at all.
TEST(DemoCompanyMaking, TheSameSeedGivesTheSameCompanyAndTheSizeFollowsTheCount)
{
    const auto a = kvdemo::DemoCompany::make(300);
    const auto b = kvdemo::DemoCompany::make(300);
    EXPECT_EQ(a.orgDocument(), b.orgDocument());
    EXPECT_EQ(a.users.size(), 300u);
    EXPECT_NE(a.orgDocument(), kvdemo::DemoCompany::make(300, 7).orgDocument());
    EXPECT_EQ(kvdemo::DemoCompany::make(1000).users.size(), 1000u);
    // Every login and uid names one user: the login and the directory rely on it.
    std::set<std::string> logins, uids;
    // A set keeps a repeated value once. With 300 users and one login used twice, `logins` would
    // hold 299 entries and the size check below would fail.
    for (const auto& u : a.users) {
        logins.insert(u.login);
        uids.insert(u.uid);
    }
    EXPECT_EQ(logins.size(), a.users.size());
    EXPECT_EQ(uids.size(), a.users.size());
    // The pointers themselves are compared: a lookup leads to the entry inside the company, not to
    // an equal copy.
    EXPECT_EQ(a.byLogin("demo"), &a.demoUser());
    EXPECT_EQ(a.byJid(a.jidOf(a.assistant())), &a.assistant());
    // An address without a user gives null, also when its name part looks like a path.
    EXPECT_EQ(a.byJid("nobody@" + a.id), nullptr);
    EXPECT_EQ(a.byJid("../etc@" + a.id), nullptr);
}

// Goes through the requests one after another on a single login. Each step asks, casts the event's
// outParam to the record expected for that request and then compares it with company_. The cast
// gives null for another type or a missing answer, so it is asserted before anything is read from
// it.
TEST_F(DemoServiceTest, TheEngineReadsEveryLoginDownloadAnswer)
{
    ASSERT_NO_FATAL_FAILURE(logIn());

    auto heard = ask(kEventOrgAll, [&] { return process_.Org_GetAllOrgInfogetUserPresence(nullptr, false); });
    ASSERT_EQ(heard.status, kEventStatusDone) << heard.errorCode;
    const auto org = std::dynamic_pointer_cast<EIM_Org_GetAllOrgOutInfo>(heard.outParam);
    ASSERT_TRUE(org && org->locCompany());
    // The 40 is the count given to DemoCompany::make in SetUp, so the demo user and the assistant
    // are among the contacts. A change there has to be made here as well.
    EXPECT_EQ(org->locCompany()->ContactList()->count(), 40);
    EXPECT_EQ(org->locCompany()->AllDeptList()->count(), static_cast<std::int32_t>(company_->depts.size()));

    heard = ask(kEventUnList, [&] { return process_.un_GetList(); });
    const auto partners = std::dynamic_pointer_cast<EIM_un_CompanyList>(heard.outParam);
    ASSERT_TRUE(partners);
    ASSERT_EQ(partners->List().size(), company_->partners.size());
    EXPECT_EQ(partners->List()[0]->Name(), company_->partners[0].name);

    heard = ask(kEventUnOrgBuddy, [&] { return process_.un_GetOrgBuddy(company_->partners[1].id); });
    const auto buddies = std::dynamic_pointer_cast<EIM_un_UserList>(heard.outParam);
    ASSERT_TRUE(buddies);
    // The engine's lists count in signed 32-bit numbers and the company's vectors in unsigned
    // sizes; the cast keeps the comparison between equal types.
    EXPECT_EQ(buddies->UserList()->count(), static_cast<std::int32_t>(company_->partners[1].users.size()));
    EXPECT_EQ(buddies->deptList()->count(), 2);

    // Two users are asked about in one comma-separated request, but the answer lists only those
    // online. Someone away is therefore recognised by being absent from the list, not by an
    // offline entry.
    heard = ask(kEventContactPresence, [&] {
        return process_.GetContactPresencerequestTotalPresence(jid(1) + "," + jid(3), true);
    });
    const auto presence = std::dynamic_pointer_cast<EIM_ContactPresenceResult>(heard.outParam);
    ASSERT_TRUE(presence);
    ASSERT_EQ(presence->StatusList().size(), 1u);  // the assistant is always online, user 4 is not
    EXPECT_EQ(presence->StatusList()[0]->JID(), jid(1));

    heard = ask(kEventGetvCard, [&] { return process_.GetvCarduserPhoto(jid(1), true); });
    const auto card = std::dynamic_pointer_cast<CEIMvCard>(heard.outParam);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->Name(), "Kovalt Assistant");
    EXPECT_EQ(card->PhotoType(), "png");
    // An address that names nobody has to end in a failed event. ask gives event 0 when nothing
    // came, so a status of failed is an answer that was heard.
    EXPECT_EQ(ask(kEventGetvCard, [&] { return process_.GetvCarduserPhoto("ghost@" + company_->id, false); }).status,
              kEventStatusFailed);

    heard = ask(kEventCompany, [&] { return process_.GetCorpInfo(""); });
    EXPECT_EQ(heard.status, kEventStatusDone);
    // The effect of this answer is looked for in the program-wide parameters, not in the event's
    // outParam.
    EXPECT_TRUE(CGlbParam::instance().FTOpen());

    heard = ask(kEventMUCQueryRoomList, [&] { return process_.MUC_QueryRoomList(); });
    const auto rooms = std::dynamic_pointer_cast<EIM_MUC_QueryRoomListResult>(heard.outParam);
    ASSERT_TRUE(rooms);
    ASSERT_EQ(rooms->roomList().size(), 2u);  // the demo user is in two of the three rooms
    for (const auto& room : rooms->roomList()) {
        // Listed as running ("status='1'"), with the creator the store makes its first member.
        EXPECT_FALSE(room->isFinish()) << room->roomID();
        // Fatal, because the next line reads through this pointer: a room that the company does
        // not know has to end the test here.
        ASSERT_NE(company_->room(room->roomID()), nullptr) << room->roomID();
        EXPECT_EQ(room->creatorJID(), company_->room(room->roomID())->creatorUid + "@" + company_->id);
    }

    heard = ask(kEventOfflineHead, [&] { return process_.Offline_GetHead(); });
    const auto heads = std::dynamic_pointer_cast<EIM_Offline_HeadList>(heard.outParam);
    ASSERT_TRUE(heads);
    // Offline messages are announced as one header for each waiting item, so the size counts
    // messages and not senders.
    EXPECT_EQ(heads->HeadInfoList().size(), 3u);  // two from colleagues and the assistant's welcome

    heard = ask(kEventUdefList, [&] { return process_.Udef_GetGroupList(); });
    const auto groups = std::dynamic_pointer_cast<EIM_Udef_GroupListResult>(heard.outParam);
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->GroupList().size(), 2u);
    // A group's members name their own company: a partner's colleague is found in the partner's
    // directory, not in the own company.
    const kvdemo::DemoContactGroup& lunch = company_->contactGroups.at(jid(0)).back();
    // The group is taken from the end of the demo user's list, so the order in which the company's
    // contact groups are made matters to this step.
    heard = ask(kEventUdefMembers, [&] { return process_.Udef_GetGroupUser(lunch.id); });
    const auto members = std::dynamic_pointer_cast<EIM_Udef_GroupUserResult>(heard.outParam);
    ASSERT_TRUE(members);
    ASSERT_EQ(members->GroupList().size(), 1u);
    std::vector<std::string> memberJids;
    // The answer carries user and company ids apart. Joined as "uid@cid" they can be compared with
    // the stored addresses, and a member wrongly placed in the own company would differ after the
    // "@". The vectors are compared in order too, not just by content.
    for (const auto& user : members->GroupList()[0]->UserList()) memberJids.push_back(user->UID() + "@" + user->CID());
    EXPECT_EQ(memberJids, lunch.jids);
    EXPECT_EQ(ask(kEventUdefMembers, [&] { return process_.Udef_GetGroupUser("no-such-group"); }).status,
              kEventStatusFailed);

    // A request the service does not know is refused at once, not left to time out.
    heard = ask(kEventSyncQueryUpdate, [&] { return process_.Sync_QueryUpdate("x"); });
    // This check tells a refusal from silence: with no answer at all ask returns event 0, whose
    // status might also differ from done.
    EXPECT_EQ(heard.event, kEventSyncQueryUpdate);
    EXPECT_NE(heard.status, kEventStatusDone);
}

// Follows a chat in three directions: from the engine to a raw session, back to the engine under a
// forged sender, and to a user without a session. The last has to be stored by the service and
// announced when that user logs in.
TEST_F(DemoServiceTest, ChatsTravelBetweenSessionsAndWaitForThoseWhoAreAway)
{
    ASSERT_NO_FATAL_FAILURE(logIn());
    auto other = rawSession(company_->users[2].login);

    auto msg = std::make_shared<CEIMSUCMsg>();
    // FromJID holds the other side of the chat, whichever way the message goes. Here it is the
    // recipient, jid(2), and on the message received further down it is the sender.
    msg->setFromJID(jid(2));
    msg->setMsg("hi <there> & you");
    ASSERT_GE(process_.SUC_SendMsglocation(msg, nullptr), 1);
    const auto got = other->containing("type='chat'");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->attributes.at("from"), jid(0) + "/pip");
    // The text holds the characters that XML reserves. It comes back as typed only if the sender
    // escapes it, the server passes it on intact and childText decodes it, each exactly once.
    EXPECT_EQ(kvtest::ImXmlScanner::childText(got->text, "body"), "hi <there> & you");

    // The sender cannot pose as someone else: the server names it.
    delegate_ = std::make_shared<enginetest::RecordingDelegate>();
    // Installed before the stanza is written, since the message is pushed and might otherwise
    // reach the old delegate.
    process_.setDelegate(delegate_);
    // This session belongs to users[2] but claims to be jid(1). The engine has to see jid(2), the
    // address the login established.
    other->write("<message to='" + jid(0) + "/pip' from='" + jid(1) + "/x' type='chat' id='r1'><body face='0'>back"
                 "</body></message>");
    const auto back = delegate_->waitFor(kEventSUCRecvLive, kWait);
    const auto record = std::dynamic_pointer_cast<EIM_SUC_Message>(back.outParam);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sucmsg()->FromJID(), jid(2));
    EXPECT_EQ(record->sucmsg()->Msg(), "back");

    // Someone who is not online gets it at the next login.
    const std::size_t before = service_->offlineCount(jid(5));
    other->write("<message to='" + jid(5) + "' type='chat' id='r2'><body face='0'>later</body></message>");
    // Writing returns before the server has handled the stanza. Without this wait the next login
    // could come first, and the chat would then be delivered live instead of being stored.
    ASSERT_TRUE(enginetest::pumpUntil([&] { return service_->offlineCount(jid(5)) == before + 1; }, kWait));
    auto away = rawSession(company_->users[5].login);
    away->write("<iq type='get' id='h1'><query xmlns='http://jabber.org/protocol/disco#items' "
                "node='http://jabber.org/protocol/offline'/></iq>");
    const auto heads = away->reply("h1");
    ASSERT_TRUE(heads);
    // The header is named after the sender's full address, resource included.
    EXPECT_NE(heads->text.find("name='" + jid(2) + "/pip'"), std::string::npos);
    // Each header's time (the welcome's too) is written in the protocol's form, which every
    // client reads.
    int items = 0;
    // Walks through the items by searching on from one character after the last hit; searching
    // from the hit itself would find the same item for ever.
    for (std::size_t at = heads->text.find("<item "); at != std::string::npos; at = heads->text.find("<item ", at + 1)) {
        ++items;
        // Skips the six characters of "node='" so that `node` is the first character of the value;
        // the value then ends before the next quote. With the attribute found at 20, the value
        // starts at 26, and a quote at 46 gives 20 characters.
        const std::size_t node = heads->text.find("node='", at) + 6;
        const std::string stamp = heads->text.substr(node, heads->text.find('\'', node) - node);
        EXPECT_TRUE(KArith::IsoToUnixTime(stamp).has_value()) << stamp;
    }
    // At least the welcome and the chat just sent. The lower bound also guards the loop, which
    // would check nothing if no item were found.
    EXPECT_GE(items, 2);
}

// A session over HTTP whose client ended without signing out is replaced by the next sign-in:
// a chat queued for its poll that never came waits for the recipient's login, as it does for
// someone away, instead of going with the old session.
TEST_F(DemoServiceTest, AChatQueuedForAnHttpSessionNobodyPolledWaitsForTheNextLogin)
{
    kvtest::ImServer::Options serverOptions;
    serverOptions.refuseUnknownRequests = true;
    serverOptions.messageEcho = kvtest::ImServer::MessageEcho::None;
    // A TCP and an HTTP server answered by one service, so a chat can enter by one and leave by
    // the other. The fixture's own service_ runs beside it with a store of its own, which is why
    // the counts below are read from `service`.
    kvtest::ImServer tcp(serverOptions);
    tcp.start();
    kvtest::ImHttpServer http;
    http.start();
    kvdemo::DemoServiceOptions options;
    options.quiet = true;
    kvdemo::DemoImService service(company_, options);
    service.attach(tcp, &http, nullptr);
    const kvdemo::DemoUser& away = company_->users[5];
    httplib::Client client(http.host(), http.port());
    // Signs the same user in with one HTTP request and no poll afterwards. The password travels as
    // its SHA-1 in hex. Success needs a reply at all, status 200 and a session id in the body,
    // tested in that order because the reply can't be read when there is none.
    const auto signIn = [&] {
        const auto answer = client.Post("/",
                                        "<body><iq xmlns='' type='get' id='s1'><auth><client>pip</client><username>" +
                                            away.login + "</username><password>" +
                                            kvtest::ImServer::sha1Hex(kvdemo::kDemoPassword) + "</password></auth></iq></body>",
                                        "text/xml");
        return answer && answer->status == 200 && answer->body.find("sid='") != std::string::npos;
    };
    ASSERT_TRUE(signIn());

    demotest::RawImClient sender;
    ASSERT_TRUE(sender.connect(tcp.port()));
    ASSERT_NE(sender.login(company_->users[2].login, kvdemo::kDemoPassword).find("type='result'"), std::string::npos);
    // Both counts are taken before sending: the chat has to show up first as growth of the outbox
    // and later as growth of the offline store.
    const std::size_t before = service.offlineCount(jid(5));
    const std::size_t queued = http.outboxSize();
    sender.write("<message to='" + jid(5) + "' type='chat' id='q1'><body face='0'>while you poll</body></message>");
    ASSERT_TRUE(enginetest::pumpUntil([&] { return http.outboxSize() > queued; }, kWait));
    // While the session counts as alive the chat is queued for its poll and not stored as well;
    // being in both places would deliver it twice.
    EXPECT_EQ(service.offlineCount(jid(5)), before);

    // The second sign-in ends the first session and moves its queue to the store. This is done by
    // the time the answer arrives, so the counts are compared at once, without polling.
    ASSERT_TRUE(signIn());
    EXPECT_EQ(service.offlineCount(jid(5)), before + 1);
    // An empty outbox shows that the chat was moved and not copied.
    EXPECT_EQ(http.outboxSize(), 0u);
    // Ends the link while both servers still exist.
    service.detach();
}

// The assistant is an ordinary address to its partners: a chat to jid(1) brings a reply from
// jid(1), and in a room it speaks under its uid like any member. The first half uses the engine,
// the second a raw session of users[2], who is a member of rooms[0] but not of rooms[2].
TEST_F(DemoServiceTest, TheAssistantAnswersChatsAndItsNameInARoom)
{
    ASSERT_NO_FATAL_FAILURE(logIn());
    auto msg = std::make_shared<CEIMSUCMsg>();
    msg->setFromJID(jid(1));
    msg->setMsg("hello");
    ASSERT_GE(process_.SUC_SendMsglocation(msg, nullptr), 1);
    const auto answer = delegate_->waitFor(kEventSUCRecvLive, kWait);
    const auto record = std::dynamic_pointer_cast<EIM_SUC_Message>(answer.outParam);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sucmsg()->FromJID(), jid(1));
    // The reply greets the demo user by name, so the service has to look up who wrote and can't
    // send one fixed text to everybody.
    EXPECT_NE(record->sucmsg()->Msg().find("Hello Dana"), std::string::npos);

    // In a room: entering gives the history, and naming the assistant gets its answer.
    auto raw = rawSession(company_->users[2].login);
    const std::string room = company_->rooms[0].jid;
    raw->write("<presence to='" + room + "/" + company_->users[2].uid + "' id='j1'><x "
               "xmlns='http://jabber.org/protocol/muc'/></presence>");
    const auto entered = raw->reply("j1");
    ASSERT_TRUE(entered);
    EXPECT_NE(entered->text.find("role='moderator'"), std::string::npos);
    // The history is a message of its own and not part of the answer to the entry, so it is waited
    // for separately.
    ASSERT_TRUE(raw->containing("tavor:muc_history"));
    raw->write("<message to='" + room + "' type='groupchat'><body face='0' resp='r_1'>assistant, are you there?</body>"
               "</message>");
    // The sender hears its own room message too. The value r_1 picks it out among the replayed
    // messages and the assistant's reply.
    const auto echo = raw->containing("resp='r_1'");
    ASSERT_TRUE(echo);
    // A speaker in a room is addressed as room/uid. The slash before the uid and the quote after
    // it match only a complete address ending, so a longer uid that begins the same way does not
    // count.
    const auto reply = raw->containing("/" + company_->assistant().uid + "'");
    ASSERT_TRUE(reply);
    // The answer goes to the room, not privately to the one who asked.
    EXPECT_NE(reply->text.find("type='groupchat'"), std::string::npos);

    // Not a member: refused.
    raw->write("<presence to='" + company_->rooms[2].jid + "/x' id='j2'><x xmlns='http://jabber.org/protocol/muc'/>"
               "</presence>");
    const auto refused = raw->reply("j2");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->attributes.at("type"), "error");
}

// A room a client creates, under the name the client gives it ("<time>_<ms>_<uid>@cf.<company>"):
// the creator invites a colleague, who is told, may enter and then hears the room; whoever
// enters later is given each message again under the id it was delivered with live.
TEST_F(DemoServiceTest, ACreatedRoomTakesInvitationsAndReplaysUnderTheLiveIds)
{
    using kvtest::ImXmlScanner;
    const kvdemo::DemoUser& a = company_->users[2];
    const kvdemo::DemoUser& b = company_->users[3];
    auto alice = rawSession(a.login);
    auto bob = rawSession(b.login);
    auto carol = rawSession(company_->users[4].login);
    // All three announce themselves alike, so carol differs from bob only in never being invited,
    // and her refusal later can have no other cause.
    for (auto* s : {alice.get(), bob.get(), carol.get()}) s->write("<presence/>");
    const std::string room = "20261215083000_123_" + a.uid + "@cf." + company_->id;
    // Enters the room under the user's uid and returns the answer, or an empty result if none
    // came. Each call needs an id not used before in that session, because the answer is found by
    // it: bob's "j0", "j1" and "j3" are a refusal and two entries.
    const auto enter = [&](demotest::RawImClient& who, const kvdemo::DemoUser& u, const std::string& id) {
        who.write("<presence to='" + room + "/" + u.uid + "' id='" + id + "'><x xmlns='http://jabber.org/protocol/muc'>"
                  "<record time='0'/></x></presence>");
        return who.reply(id);
    };

    const auto created = enter(*alice, a, "c1");
    ASSERT_TRUE(created);
    // Status 201 is the multi-user chat protocol's sign that this entry created the room, as
    // opposed to joining an existing one.
    EXPECT_NE(created->text.find("code='201'"), std::string::npos) << created->text;
    // Before the invitation the colleague may not enter.
    const auto early = enter(*bob, b, "j0");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->attributes.at("type"), "error");

    // The invitation is sent to the room, which passes it on. It therefore reaches bob from the
    // room's address, while the inviter is named inside it by the bare address: the "/raw" written
    // here does not appear there.
    alice->write("<message from='" + jid(2) + "/raw' to='" + room + "' id='i1'><x xmlns='http://jabber.org/protocol/"
                 "muc#user'><invite to='" + jid(3) + "'><reason>plans</reason></invite></x></message>");
    const auto invitation = bob->containing("<invite ");
    ASSERT_TRUE(invitation);
    EXPECT_EQ(invitation->attributes.at("from"), room);
    EXPECT_EQ(ImXmlScanner::childText(invitation->text, "reason"), "plans");
    EXPECT_NE(invitation->text.find("from='" + jid(2) + "'"), std::string::npos) << invitation->text;
    EXPECT_NE(invitation->text.find("name='" + a.name + "'"), std::string::npos) << invitation->text;
    // Asked before bob enters. The room is already in his list, so the invitation alone makes him
    // a member and entering is a separate step.
    bob->write("<iq type='get' id='rl'><query xmlns='tavor:muc'><action type='room_list'/></query></iq>");
    const auto list = bob->reply("rl");
    ASSERT_TRUE(list);
    EXPECT_NE(list->text.find("jid='" + room + "'"), std::string::npos) << list->text;

    const auto joined = enter(*bob, b, "j1");
    ASSERT_TRUE(joined);
    // Status 110 marks the presence that tells someone of their own entry.
    EXPECT_NE(joined->text.find("code='110'"), std::string::npos) << joined->text;
    ASSERT_TRUE(alice->containing("from='" + room + "/" + b.uid + "'"));   // the creator sees the guest come in

    const auto millisNow = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // Taken before the message is written, and the closing bound after it was received. The server
    // runs in this process and reads the same clock, so the id's time has to lie between the two.
    const std::int64_t sentFrom = millisNow();
    alice->write("<message to='" + room + "' type='groupchat' id='m1'><body face='0'>hello room</body></message>");
    const auto live = bob->containing("hello room");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->attributes.at("from"), room + "/" + a.uid);
    const std::string liveId = live->attributes.at("id");
    // "<sending time in milliseconds>_<sender uid>": a client takes the message's time from it.
    const std::size_t underscore = liveId.find('_');
    // The id is cut at its first underscore: "5000_u7" gives the time 5000 and the uid "u7".
    // Without an underscore neither part could be read, hence the fatal check.
    ASSERT_NE(underscore, std::string::npos) << liveId;
    EXPECT_EQ(liveId.substr(underscore + 1), a.uid);
    const std::int64_t idMillis = std::stoll(liveId.substr(0, underscore));
    EXPECT_GE(idMillis, sentFrom);
    EXPECT_LE(idMillis, millisNow());

    // Someone never invited is still kept out; one who enters again hears the message under its id.
    const auto refused = enter(*carol, company_->users[4], "j2");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->attributes.at("type"), "error");
    // Leaving does not end the membership: bob may come back without a new invitation. The answer
    // to the leaving is awaited first, so the next entry is a real one and not a repeat while he
    // is still inside.
    bob->write("<presence to='" + room + "/" + b.uid + "' id='q1' type='unavailable'/>");
    ASSERT_TRUE(bob->reply("q1"));
    ASSERT_TRUE(enter(*bob, b, "j3"));
    const auto replayed = bob->containing("tavor:muc_history");
    ASSERT_TRUE(replayed);
    EXPECT_EQ(ImXmlScanner::childText(replayed->text, "body"), "hello room");
    // With the same id both times, a client can recognise the replayed message as one it already
    // has.
    EXPECT_EQ(replayed->attributes.at("id"), liveId);
    // Replayed at the time it was sent: the client places it where the live one went.
    const std::size_t stampAt = replayed->text.find("stamp='");
    ASSERT_NE(stampAt, std::string::npos) << replayed->text;
    // Seven is the length of "stamp='". With the attribute found at 10 the value starts at 17, and
    // a closing quote at 37 gives a length of 37 - 10 - 7 = 20.
    const std::string stamp = replayed->text.substr(stampAt + 7, replayed->text.find('\'', stampAt + 7) - stampAt - 7);
    // The id counts milliseconds and the conversion takes seconds. The division drops the rest, so
    // 5999 becomes 5, and both sides are compared as local times.
    EXPECT_EQ(KArith::IsoToLocalTime(stamp), KArith::UTCTimeToLocalTime(idMillis / 1000)) << stamp;
}

// What the group service asks of the IM server before it can reach a group server: the list of
// the user's groups with their server's address and the quota, one group, the token, and the
// creation of a group with its members (who then find it in their own lists).
TEST_F(DemoServiceTest, TheGroupServiceFindsItsGroupsServerAndToken)
{
    ASSERT_NO_FATAL_FAILURE(logIn());
    std::vector<kvdemo::DemoGroup> announced;
    // Collects the groups the service reports as created. The list is read straight after the
    // creation's answer, without waiting, so the report has to be made before that answer is
    // heard.
    service_->setGroupCreated([&](const kvdemo::DemoGroup& g) { announced.push_back(g); });
    // Null when the event carries another record or none, so each use is asserted before its
    // fields are read.
    const auto groupsOf = [](const enginetest::HeardEvent& heard) {
        return std::dynamic_pointer_cast<EIM_Group_List_Info>(heard.outParam);
    };
    // The bare numbers are the events that answer these requests: 122 the list of groups, 123 a
    // single group, 125 the token and 126 a creation. A wrong number would make ask wait out its
    // time and return event 0.
    auto heard = ask(122, [&] { return process_.fetchGroupList(); });
    ASSERT_EQ(heard.status, kEventStatusDone) << heard.errorCode;
    ASSERT_TRUE(groupsOf(heard));
    EXPECT_TRUE(groupsOf(heard)->groupList().empty());
    // The total is the groupQuota of 2 from SetUp and does not shrink as groups are made; the
    // available count further down does.
    EXPECT_EQ(groupsOf(heard)->resourseInfo()->groupResourceTotalCount(), 2u);

    heard = ask(126, [&] { return process_.createGroupWithNametitlememberJIDs("Team", "plans & more", jid(3)); });
    ASSERT_EQ(heard.status, kEventStatusDone) << heard.errorCode;
    const auto made = std::dynamic_pointer_cast<EIM_Group_Info>(heard.outParam);
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->groupID().empty());
    EXPECT_EQ(made->groupName(), "Team");
    EXPECT_EQ(made->addr(), kGroupServer);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].title, "plans & more");
    // Only jid(3) was named in the request. The creator is added by the service and comes first.
    EXPECT_EQ(announced[0].memberJids, (std::vector<std::string>{jid(0), jid(3)}));

    heard = ask(122, [&] { return process_.fetchGroupList(); });
    ASSERT_TRUE(groupsOf(heard));
    ASSERT_EQ(groupsOf(heard)->groupList().size(), 1u);
    EXPECT_EQ(groupsOf(heard)->groupList()[0]->groupID(), made->groupID());
    EXPECT_EQ(groupsOf(heard)->groupList()[0]->addr(), kGroupServer);
    // The quota of 2 less the one group made so far.
    EXPECT_EQ(groupsOf(heard)->resourseInfo()->groupAvailableCount(), 1u);
    heard = ask(123, [&] { return process_.fetchGroupWithGroupIDaction(made->groupID(), nullptr); });
    ASSERT_TRUE(groupsOf(heard));
    EXPECT_EQ(groupsOf(heard)->groupList().size(), 1u);
    // A single group that does not exist is a failure, whereas a user without groups gets an empty
    // list and success, as the first request showed.
    EXPECT_EQ(ask(123, [&] { return process_.fetchGroupWithGroupIDaction("g-none", nullptr); }).status,
              kEventStatusFailed);

    heard = ask(125, [&] { return process_.fetchGroupAuthCode(); });
    ASSERT_EQ(heard.status, kEventStatusDone) << heard.errorCode;
    const auto token = std::dynamic_pointer_cast<EIM_StringRecord>(heard.outParam);
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->Text().empty());

    // The member named at creation finds it, with a token of its own; someone else does not.
    auto member = rawSession(company_->users[3].login);
    // Asked by the member on a session of its own, so the group has to be stored for each person
    // in it and not just for its creator.
    member->write("<iq type='get' id='l1'><query xmlns='tavor:gs:list'><event type='nopush'/></query></iq>");
    const auto list = member->reply("l1");
    ASSERT_TRUE(list);
    EXPECT_NE(list->text.find("id='" + made->groupID() + "'"), std::string::npos) << list->text;
    member->write("<iq type='get' id='t1'><query xmlns='tavor:gs:auth'/></iq>");
    const auto other = member->reply("t1");
    ASSERT_TRUE(other);
    const std::string otherToken = kvtest::ImXmlScanner::childText(other->text, "token");
    EXPECT_FALSE(otherToken.empty());
    // Tokens belong to a user: two people of the same group must not share one.
    EXPECT_NE(otherToken, token->Text());
    auto stranger = rawSession(company_->users[4].login);
    // The stranger knows the right id and is still refused. An id alone does not open a group;
    // membership does.
    stranger->write("<iq type='get' id='l2'><query xmlns='tavor:gs:list'><group id='" + made->groupID() + "'/></query></iq>");
    const auto refused = stranger->reply("l2");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->attributes.at("type"), "error");

    // Past the quota the creation is refused (error code 2, user over limit).
    ASSERT_EQ(ask(126, [&] { return process_.createGroupWithNametitlememberJIDs("Two", "", ""); }).status, kEventStatusDone);
    // "Team" and "Two" have used up the quota of 2, so this is the first creation beyond it.
    heard = ask(126, [&] { return process_.createGroupWithNametitlememberJIDs("Three", "", ""); });
    EXPECT_EQ(heard.status, kEventStatusFailed);
    EXPECT_EQ(heard.errorCode, 2);
}

// The long poll's transfer mode: the grants name the file server's addresses, an upload's with
// the challenge its segments must carry; the receiver is offered the file and downloads it.
TEST_F(DemoServiceTest, AFileTravelsOverHttpWithItsUploadsChallenge)
{
    using kvtest::ImXmlScanner;
    auto sender = rawSession(company_->users[2].login);
    auto receiver = rawSession(company_->users[3].login);
    receiver->write("<presence/>");
    // Ten bytes, a number that has to agree in four places: the size in the request, the range in
    // the grant, the Content-Range header and the downloaded body.
    const std::string bytes = "0123456789";
    sender->write("<iq type='set' id='u1'><query xmlns='tavor:ft'><action type='http-upload'/><file name='a.txt' "
                  "size='10' hash='h' date='d' num='1' pack='0'><desc/></file><form type='normal' imgid=''>chat</form>"
                  "<receiver><users>" + company_->users[3].uid + "</users></receiver></query></iq>");
    const auto grant = sender->reply("u1");
    ASSERT_TRUE(grant);
    const std::string fid = ImXmlScanner::childText(grant->text, "fid");
    const std::string challenge = ImXmlScanner::childText(grant->text, "challenge");
    // Fatal, since the id goes into every address below; with an empty one the later answers would
    // say nothing about this upload.
    ASSERT_FALSE(fid.empty()) << grant->text;
    EXPECT_EQ(ImXmlScanner::childText(grant->text, "url"), files_.uploadUrl());
    EXPECT_EQ(challenge.size(), 32u);
    EXPECT_NE(grant->text.find("<range offset='0' length='10'/>"), std::string::npos) << grant->text;

    httplib::Client http(files_.httpUrl());
    // The end of a content range is inclusive: 0-9/10 means bytes 0 to 9, which is the whole file
    // of 10.
    const httplib::Headers range{{"Content-Range", "0-9/10"}};
    const httplib::MultipartFormDataItems part{{"httpfile", bytes, "a.txt", "*/*"}};
    // Sent before the proper upload and with the right file id, so the 403 can come only from the
    // challenge. That the next post succeeds shows that a refused attempt leaves the grant usable.
    const auto forged = http.Post("/upload?challenge=guess&fid=" + fid, range, part);
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->status, 403);
    const auto posted = http.Post("/upload?challenge=" + challenge + "&fid=" + fid, range, part);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 200);

    const auto offer = receiver->containing("<action type='push'/>");
    ASSERT_TRUE(offer);
    const std::string sid = ImXmlScanner::childText(offer->text, "sid");
    // The offer calls the file `sid` where the grant said `fid`, but both hold the same id, and
    // the download request takes it as `fid`.
    EXPECT_EQ(sid, fid);
    receiver->write("<iq type='set' id='d1'><query xmlns='tavor:ft'><action type='http-download'/><fid>" + sid +
                    "</fid></query></iq>");
    const auto download = receiver->reply("d1");
    ASSERT_TRUE(download);
    // The download's fields sit inside the action element, so its content is taken out first and
    // then searched in turn.
    const std::string action = ImXmlScanner::childText(download->text, "action");
    EXPECT_EQ(ImXmlScanner::childText(action, "fid"), sid);
    EXPECT_EQ(ImXmlScanner::childText(action, "timeout"), "60");
    const std::string url = ImXmlScanner::childText(action, "url");
    // Finding the prefix at position 0 means that the address starts with the file server's own.
    // It has to, because the next step cuts off exactly that many characters and requests the
    // remaining path from the same server.
    ASSERT_EQ(url.rfind(files_.httpUrl(), 0), 0u) << download->text;
    const auto got = http.Get(url.substr(files_.httpUrl().size()));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->body, bytes);

    // Only a receiver the sender named gets a download address.
    sender->write("<iq type='set' id='d2'><query xmlns='tavor:ft'><action type='http-download'/><fid>" + sid +
                  "</fid></query></iq>");
    // The sender gets the same 404 as for an id that does not exist, even though the file is there
    // and came from this very user.
    const auto refused = sender->reply("d2");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->text.find("code='404'"), std::string::npos);
}

// A broadcast from the demo user reaches the people and departments it names (at once, or at
// the next presence of those away) and its answer carries its id; a recipient's reply comes back
// to the sender quoting it. The seeded broadcast names the top-level departments: everyone.
TEST_F(DemoServiceTest, BroadcastsReachTheirRecipientsAndRepliesComeBackQuotingThem)
{
    ASSERT_NO_FATAL_FAILURE(logIn());
    // In place before the status is set: the seeded broadcast is pushed in response to that, not
    // returned as the answer to a request.
    delegate_ = std::make_shared<enginetest::RecordingDelegate>();
    process_.setDelegate(delegate_);
    ASSERT_EQ(process_.SetUserStatusStatusDisplay(10, ""), 0);
    auto heard = delegate_->waitFor(kEventBroadcast, kWait);
    const auto seeded = std::dynamic_pointer_cast<CEIMBrtMsg>(heard.outParam);
    ASSERT_TRUE(seeded);
    EXPECT_EQ(seeded->Mid(), "bc-1");
    EXPECT_EQ(seeded->Subject(), company_->broadcasts[0].subject);
    EXPECT_TRUE(seeded->Stamp());
    // Builds the expected recipients from the departments without a parent, in the company's
    // order, joined by commas: "a" and "b" give "a,b", with no comma at the front or the end.
    std::string topDepts;
    for (const kvdemo::DemoDept& d : company_->depts) {
        if (d.parentId.empty()) topDepts += (topDepts.empty() ? "" : ",") + d.id;
    }
    // back() on an empty list is undefined, so the list has to be shown to hold something first.
    ASSERT_TRUE(seeded->Tos() && !seeded->Tos()->ToElementList().empty());
    EXPECT_EQ(seeded->Tos()->ToElementList().back()->ToDepts(), topDepts);
    // Online before the broadcast is sent, to cover delivery at once; `away` gets a session only
    // afterwards, to cover delivery on arrival.
    auto other = rawSession(company_->users[2].login);
    other->write("<presence/>");

    const kvdemo::DemoUser& away = company_->users[5];
    // One element names a person by uid and a whole department by id. The user in `away` is
    // reached only through the department, which shows that departments are resolved to their
    // people.
    auto element = std::make_shared<CEIMToElementInfo>();
    element->setCompanyType(kToOwnCompany);
    element->setCompanyID(company_->id);
    element->setToUsers(company_->users[2].uid);
    element->setToDepts(away.deptId);
    auto to = std::make_shared<CEIMToInfo>();
    to->setToElementList({element});
    auto brt = std::make_shared<EIM_BRT_MsgSendPart>();
    brt->setBRTType(kBRTTypeMulti);
    // Asks the recipients for a reply; in the pushed stanza this appears as the nc-type "require".
    brt->setNC(true);
    brt->setSubject("Plan <b> & c");
    brt->setBody("Read it, then answer");
    brt->setToInfo(to);
    heard = ask(kEventBrtSendPart, [&] { return process_.BRT_SendPart(brt); });
    ASSERT_EQ(heard.status, kEventStatusDone) << heard.errorCode;
    const auto back = std::dynamic_pointer_cast<EIM_BRT_MsgServerBack>(heard.outParam);
    ASSERT_TRUE(back);
    // The id is given by the server and known only from this answer. It is what identifies the
    // broadcast from here on, for the recipients and in the reply.
    const std::string mid = back->Mid();
    ASSERT_FALSE(mid.empty());

    // Found by its id, because the seeded broadcast goes to everyone and may reach this session as
    // well.
    const auto pushed = other->containing("<mid>" + mid + "</mid>");
    ASSERT_TRUE(pushed);
    EXPECT_EQ(kvtest::ImXmlScanner::childText(pushed->text, "from"), jid(0));
    EXPECT_EQ(kvtest::ImXmlScanner::childText(pushed->text, "subject"), "Plan <b> & c");
    EXPECT_EQ(kvtest::ImXmlScanner::childText(pushed->text, "nc-type"), "require");
    EXPECT_EQ(kvtest::ImXmlScanner::childText(pushed->text, "users"), company_->users[2].uid);
    // Someone of the named department who was away gets it with the first presence.
    auto later = rawSession(away.login);
    later->write("<presence/>");
    EXPECT_TRUE(later->containing("<mid>" + mid + "</mid>"));

    delegate_ = std::make_shared<enginetest::RecordingDelegate>();
    process_.setDelegate(delegate_);
    // A reply is a delivery of type "revert" that carries the id of the broadcast it answers and
    // goes to that broadcast's sender. The body is escaped by hand here, so "&amp;" has to arrive
    // at the engine as "&".
    other->write("<iq type='set' id='r1'><query xmlns='tavor:msg'><action type='deliver'/><category>general</category>"
                 "<delivery reliable='1' nc='0' multi='0'/><nc-type>revert</nc-type><mid>" + mid + "</mid><to>" +
                 company_->users[0].uid + "</to><payload><form roomid=''>multi</form><subject></subject><body face='0'>"
                 "Noted &amp; done</body></payload></query></iq>");
    const auto answer = other->reply("r1");
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->text.find("type='result'"), std::string::npos) << answer->text;
    heard = delegate_->waitFor(kEventBroadcast, kWait);
    const auto reply = std::dynamic_pointer_cast<CEIMBrtMsg>(heard.outParam);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->FromJID(), jid(2));
    EXPECT_EQ(reply->NcType(), kNcTypeReply);
    EXPECT_EQ(reply->Msg(), "Noted & done");
    // Two ids are in play: the reply has one of its own, returned to the one who wrote it, and
    // quotes the id of the broadcast it answers.
    EXPECT_EQ(reply->Mid(), kvtest::ImXmlScanner::childText(answer->text, "mid"));
    ASSERT_TRUE(reply->ReBrtMsg());
    EXPECT_EQ(reply->ReBrtMsg()->Mid(), mid);
    // The request carried only the id, so the quoted subject was filled in by the service from the
    // broadcast it had kept.
    EXPECT_EQ(reply->ReBrtMsg()->Subject(), "Plan <b> & c");
    EXPECT_TRUE(reply->Stamp());
    EXPECT_TRUE(reply->ReBrtMsg()->Stamp());
}

// Sends one bad request after another over a single connection and expects a definite error for
// each. Using one connection is part of the test: no refusal may close it or disturb the next
// request, which the final version query confirms.
TEST_F(DemoServiceTest, BadInputGetsTheServersErrorAnswer)
{
    demotest::RawImClient raw;
    ASSERT_TRUE(raw.connect(server_->port()));
    struct Case {
        const char* name;
        std::string stanza;
        std::string expected;  // a fragment of the answer with id 'b'
    };
    // Before the login.
    raw.write("<iq type='get' id='b0'><query xmlns='tavor:dept'><action type='m-company'/></query></iq>");
    // The login comes first for everything: even a well-formed request gets an error before it.
    const auto early = raw.reply("b0");
    ASSERT_TRUE(early);
    EXPECT_NE(early->text.find("type='error'"), std::string::npos);
    // A wrong password is refused with 401 but leaves the connection open, as the proper login on
    // it right afterwards shows.
    EXPECT_NE(raw.login("demo", "wrong").find("code='401'"), std::string::npos);
    ASSERT_NE(raw.login("user00003", kvdemo::kDemoPassword).find("type='result'"), std::string::npos);

    // The codes sort the refusals: 501 for a request not understood, 404 for something that does
    // not exist, 403 for something not allowed to this user and 406 for content that can't be
    // accepted. The broadcast "bc-1" exists, so replying to it with the wrong addressee is 403,
    // while an unknown id is 404. The oversized file, 99999999999 bytes, is also more than 32 bits
    // can hold.
    const Case cases[] = {
        {"unknown namespace", "<iq type='get' id='b'><query xmlns='urn:nothing'/></iq>", "code='501'"},
        {"no payload", "<iq type='set' id='b'/>", "code='501'"},
        {"unknown partner", "<iq type='get' id='b'><query xmlns='tavor:un:org:buddy'><company id='../x'/></query></iq>",
         "code='404'"},
        {"card of nobody", "<iq type='get' id='b' to='x&apos;y@kovalt'><vCard xmlns='vcard-temp'/></iq>", "code='404'"},
        {"file of no upload", "<iq type='set' id='b'><query xmlns='tavor:ft'><action type='download'/><sid>nope</sid>"
                              "</query></iq>", "code='404'"},
        {"file of no upload over http", "<iq type='set' id='b'><query xmlns='tavor:ft'><action type='http-download'/>"
                                        "<fid>nope</fid></query></iq>", "code='404'"},
        {"restart of no upload", "<iq type='set' id='b'><query xmlns='tavor:ft'><action type='upload' ranged='1'/>"
                                 "<range job='restart'/><sid>nope</sid></query></iq>", "code='404'"},
        {"restart of no upload over http", "<iq type='set' id='b'><query xmlns='tavor:ft'><action type='http-upload' "
                                           "ranged='1'/><range job='restart'/><fid>nope</fid></query></iq>",
         "code='404'"},
        {"oversized upload", "<iq type='set' id='b'><query xmlns='tavor:ft'><action type='upload'/><form>chat</form>"
                             "<file name='a' size='99999999999' hash='h'/></query></iq>", "code='406'"},
        {"chat to nobody", "<message to='ghost@kovalt' type='chat' id='b'><body>x</body></message>", "code='404'"},
        {"broadcast to nobody", "<iq type='set' id='b'><query xmlns='tavor:msg'><action type='deliver'/><to><users>"
                                "nobody</users></to><payload><form>multi</form><body face='0'>x</body></payload>"
                                "</query></iq>", "code='406'"},
        {"reply to no broadcast", "<iq type='set' id='b'><query xmlns='tavor:msg'><action type='deliver'/><nc-type>"
                                  "revert</nc-type><mid>nope</mid><to>u00002</to><payload><form>multi</form><body "
                                  "face='0'>x</body></payload></query></iq>", "code='404'"},
        {"reply to someone else than the sender",
         "<iq type='set' id='b'><query xmlns='tavor:msg'><action type='deliver'/><nc-type>revert</nc-type><mid>bc-1"
         "</mid><to>u00009</to><payload><form>multi</form><body face='0'>x</body></payload></query></iq>", "code='403'"},
        {"invitation to a room one is not in",
         "<message to='20261215083000_1_u9@cf.kovalt' id='b'><x xmlns='http://jabber.org/protocol/muc#user'><invite "
         "to='u00005@kovalt'/></x></message>", "code='403'"},
    };
    for (const Case& c : cases) {
        // Adds the case's name to the failure messages, since the cases share the same lines and
        // the same id.
        SCOPED_TRACE(c.name);
        raw.write(c.stanza);
        // Each answer is awaited before the next case is written. With the id "b" used throughout,
        // answers could not be told apart if several were under way.
        const auto answer = raw.reply("b");
        ASSERT_TRUE(answer);
        EXPECT_NE(answer->text.find(c.expected), std::string::npos) << answer->text;
    }
    // Still served after all of it.
    raw.write("<iq type='get' id='ok'><query xmlns='tavor:dept'><action type='ver'/></query></iq>");
    const auto version = raw.reply("ok");
    ASSERT_TRUE(version);
    EXPECT_NE(version->text.find(company_->orgVersion), std::string::npos);
}

}  // namespace
