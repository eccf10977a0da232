// Room requests on the wire of the loopback IM server over TLS: the exact stanza of every
// request with hostile values escaped once, the pending event and answer handler each leaves,
// the joined-room list they keep, refusals, the answers that become events 59, 60, 61 and 65,
// and the list under concurrent change.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CMUCRoom.h"
#include "EIMOperat/CMUCRoomList.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/IqProcess.h"
#include "tests/support/ChatTestFixture.h"

using chattest::kWait;
using chattest::LoggedInChatTest;
using enginetest::EngineTest;
using kvtest::ImServer;
using kvtest::ImStanza;

namespace {

constexpr int kPublicDelay = 20;

// The iq id number of a stanza id "pip_<n>"; -1 otherwise.
int idNumber(const std::string& id)
{
    return IqProcess::IqIdNumber(id, "pip_");
}

std::shared_ptr<EIM_MUC_IJoinRoom> joinRecord(const std::string& room, std::uint32_t limit, bool end, double time,
                                              const std::string& nick = {})
{
    auto r = std::make_shared<EIM_MUC_IJoinRoom>();
    r->setRoomID(room);
    r->setunReadCountLimit(limit);
    r->setisMUCRoomEnd(end);
    r->setrecordTime(time);
    r->setNick(nick);
    return r;
}

std::shared_ptr<EIM_MUC_AddUserToRoom> invitation(const std::string& room, const std::string& topic,
                                                  std::vector<std::pair<std::string, bool>> users)
{
    auto r = std::make_shared<EIM_MUC_AddUserToRoom>();
    r->setRoomID(room);
    r->setTopic(topic);
    EIM_MUC_AddUserToRoom::Invitees list;
    for (const auto& [jid, chatToMuc] : users) {
        auto u = std::make_shared<EIM_MUC_AddUserToRoom_UserInfo>();
        u->setJID(jid);
        u->setChatToMUC(chatToMuc);
        list.push_back(u);
    }
    r->setUserInfoList(list);
    return r;
}

// The room JID a pending event's request record names ("" for none).
// Suites named after the subject: an engine logged in on the loopback server, and a bare one.
class RoomRequestTest : public LoggedInChatTest {};
class RoomStateTest : public EngineTest {};

std::string recordRoom(const std::shared_ptr<ns::Object>& record)
{
    if (auto r = std::dynamic_pointer_cast<EIM_StringRecord>(record)) return r->Text();
    if (auto r = std::dynamic_pointer_cast<EIM_MUC_IJoinRoom>(record)) return r->RoomID();
    return {};
}

}  // namespace

TEST_F(RoomRequestTest, RoomRequestStanzasAreExactAndEscapedOnce)
{
    server_->setMessageEcho(ImServer::MessageEcho::None);  // invitations are not answered
    ASSERT_EQ(CGlbParam::instance().LoginInfo()->UID(), "alice");
    // A nickname a create request stored earlier, hostile on purpose.
    CMUCRoomList::instance().AddNewRoom("n1@cf.company1")->setNick("n<'ck");
    ASSERT_EQ(process_.MUC_CreateRoom("c1@cf.company1"), kEIMAccepted);  // enters the list as "alice"

    const std::string own = "from='alice@company1/pip'";
    struct Case {
        const char* name;
        std::function<int()> call;
        std::string marker;    // unique fragment of the stanza on the wire
        std::string expected;  // "{id}" stands for the stanza id
        int event;             // pending event, 0 for none
        bool handler;          // an answer handler is registered
        std::string room;      // room named by the request record
    };
    auto join = joinRecord("c1@cf.company1", 20, true, 1700000000.9);
    auto joinOther = joinRecord("j'1@cf.company1", EIM_MUC_IJoinRoom::kNoHistoryLimit, false, -5.7);
    auto joinStored = joinRecord("n1@cf.company1", 0, false, 0, "ignored");
    auto leaveNick = joinRecord("c1@cf.company1", 0, false, 0, "bo'b");
    auto leaveOwn = joinRecord("n1@cf.company1", 0, false, 0);
    const Case cases[] = {
        {"room query, hostile room address", [&] { return process_.MUC_QueryRoom("r'1<@cf.company1"); }, "disco#info",
         "<iq type='get' " + own +
             " to='r&apos;1&lt;@cf.company1' id='{id}'><query "
             "xmlns='http://jabber.org/protocol/disco#info'/></iq>",
         60, true, "r'1<@cf.company1"},
        {"room list to the server", [&] { return process_.MUC_QueryRoomList(); }, "room_list",
         "<iq type='get' " + own +
             " to='es' id='{id}'><query xmlns='tavor:muc'><action type='room_list'/></query></iq>",
         61, true, ""},
        {"create", [&] { return process_.MUC_CreateRoom("c2@cf.company1&"); }, "to='c2@",
         "<presence " + own +
             " to='c2@cf.company1&amp;/alice' id='{id}'><x xmlns='http://jabber.org/protocol/muc'/>"
             "</presence>",
         63, false, "c2@cf.company1&"},
        {"join a created room with a limit and the end mark", [&] { return process_.MUC_IJoinRoom(join); },
         "time='1700000000'",
         "<presence " + own +
             " to='c1@cf.company1/alice' id='{id}'><x xmlns='http://jabber.org/protocol/muc'>"
             "<record time='1700000000' number='20'/><lookat/></x></presence>",
         57, false, "c1@cf.company1"},
        {"join a room never created: own id, time truncated toward zero",
         [&] { return process_.MUC_IJoinRoom(joinOther); }, "time='-5'",
         "<presence " + own +
             " to='j&apos;1@cf.company1/alice' id='{id}'><x xmlns='http://jabber.org/protocol/muc'>"
             "<record time='-5'/></x></presence>",
         57, false, "j'1@cf.company1"},
        {"join uses the stored nickname, not the record's", [&] { return process_.MUC_IJoinRoom(joinStored); },
         "to='n1@",
         "<presence " + own +
             " to='n1@cf.company1/n&lt;&apos;ck' id='{id}'><x xmlns='http://jabber.org/protocol/muc'>"
             "<record time='0' number='0'/></x></presence>",
         57, false, "n1@cf.company1"},
        {"leave with the record's nickname", [&] { return process_.MUC_IQuitRoom(leaveNick); }, "bo&apos;b",
         "<presence " + own +
             " to='c1@cf.company1/bo&apos;b' id='{id}' type='unavailable'><x "
             "xmlns='http://jabber.org/protocol/muc'/></presence>",
         58, false, "c1@cf.company1"},
        {"leave without a nickname uses the own id", [&] { return process_.MUC_IQuitRoom(leaveOwn); },
         "to='n1@cf.company1/alice'",
         "<presence " + own +
             " to='n1@cf.company1/alice' id='{id}' type='unavailable'><x "
             "xmlns='http://jabber.org/protocol/muc'/></presence>",
         58, false, "n1@cf.company1"},
        {"destroy always gives admin_close", [&] { return process_.MUC_DestroyRoomReason("d1@cf.company1", "<x>"); },
         "<destroy>",
         "<iq " + own +
             " to='d1@cf.company1' id='{id}' type='set'><query xmlns='http://jabber.org/protocol/muc#owner'>"
             "<destroy><reason>admin_close</reason></destroy></query></iq>",
         65, true, "d1@cf.company1"},
        {"invitation: topic and invitees escaped, continue for a continued chat",
         [&] {
             return process_.MUC_AddUserToRoom(
                 invitation("i1@cf.company1", "a&b]]>", {{"x'y@company1", true}, {"<z>@company1", false}}));
         },
         "to='i1@",
         "<message " + own +
             " to='i1@cf.company1' id='{id}'><x xmlns='http://jabber.org/protocol/muc#user'>"
             "<invite to='x&apos;y@company1'><reason>a&amp;b]]&gt;</reason><continue/></invite>"
             "<invite to='&lt;z&gt;@company1'><reason>a&amp;b]]&gt;</reason></invite></x></message>",
         0, false, ""},
        {"invitation with an empty topic writes empty reasons",
         [&] {
             return process_.MUC_InviteUserToRoom(invitation("i2@cf.company1", "", {{"v@company1", false}}));
         },
         "to='i2@",
         "<message " + own +
             " to='i2@cf.company1' id='{id}'><x xmlns='http://jabber.org/protocol/muc#user'>"
             "<invite to='v@company1'><reason></reason></invite></x></message>",
         0, false, ""},
        {"chat history of a continued chat",
         [&] {
             return process_.MUC_GetChatHistoryMsgChatDestJIDChatDestResourcecount("h1@cf.company1", "b'ob@company1",
                                                                                   "p<d", 30);
         },
         "chat-history",
         "<iq " + own +
             " to='h1@cf.company1' id='{id}' type='set'><query xmlns='http://jabber.org/protocol/muc#owner'>"
             "<chat-history peer='b&apos;ob@company1/p&lt;d' count='30'/></query></iq>",
         59, true, "h1@cf.company1"},
    };
    auto events = CGlbParam::instance().EventProcess();
    ASSERT_NE(events, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.call(), kEIMAccepted);
        const auto sent =
            server_->waitForStanza([&](const ImStanza& s) { return s.contains(c.marker); }, std::chrono::seconds(10));
        ASSERT_TRUE(sent.has_value());
        const std::string id = sent->attribute("id");
        EXPECT_EQ(sent->text, chattest::withId(c.expected, id));
        EXPECT_EQ(IqProcess::IqFetchFunc(idNumber(id)) != nullptr, c.handler);
        const auto pending = expectPending(*sent, c.event);
        if (!pending) continue;
        EXPECT_EQ(pending->sys_iMaxDelayTime, kPublicDelay);
        EXPECT_EQ(recordRoom(pending->in_pParam), c.room);
    }
    // The join of a room never created made an entry without storing a nickname; the create
    // stored the own id; the leaves kept their entries.
    auto& list = CMUCRoomList::instance();
    ASSERT_NE(list.FindRoomByJID("j'1@cf.company1"), nullptr);
    EXPECT_EQ(list.FindRoomByJID("j'1@cf.company1")->Nick(), "");
    ASSERT_NE(list.FindRoomByJID("c1@cf.company1"), nullptr);
    EXPECT_EQ(list.FindRoomByJID("c1@cf.company1")->Nick(), "alice");
    EXPECT_NE(list.FindRoomByJID("n1@cf.company1"), nullptr);
}

TEST_F(RoomStateTest, RefusedRoomRequestsRecordAndSendNothing)
{
    CEIMProcess process;
    auto login = std::make_shared<CEIMLoginInfo>();
    login->setJID("alice@company1");
    login->setUID("alice");
    ASSERT_EQ(process.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(login, kConnectTypeTcp, 1, "", 0), 0);
    CGlbParam& glb = CGlbParam::instance();
    auto queue = glb.SendQueue();
    auto events = glb.EventProcess();
    const auto join = joinRecord("r@cf.company1", 0, false, 0);
    const auto invite = invitation("r@cf.company1", "t", {{"b@company1", false}});
    struct Case {
        const char* name;
        int state;
        std::function<int()> call;
        int expected;
    };
    const Case cases[] = {
        {"query before login", kEIMStatusConnecting, [&] { return process.MUC_QueryRoom("r@cf.company1"); }, -20},
        {"room list before login", kEIMStatusConnecting, [&] { return process.MUC_QueryRoomList(); }, -20},
        {"create while paused", kEIMStatusPaused, [&] { return process.MUC_CreateRoom("r@cf.company1"); }, -20},
        {"destroy before login", kEIMStatusOpen, [&] { return process.MUC_DestroyRoomReason("r@cf.company1", ""); },
         -20},
        {"join before login", kEIMStatusConnecting, [&] { return process.MUC_IJoinRoom(join); }, -20},
        {"leave before login", kEIMStatusConnecting, [&] { return process.MUC_IQuitRoom(join); }, -20},
        {"invite before login", kEIMStatusConnecting, [&] { return process.MUC_AddUserToRoom(invite); }, -20},
        {"history before login", kEIMStatusConnecting,
         [&] { return process.MUC_GetChatHistoryMsgChatDestJIDChatDestResourcecount("r@cf.company1", "b@c", "", 1); },
         -20},
        {"query without a room", kEIMStatusLoggingIn, [&] { return process.MUC_QueryRoom(""); }, -1},
        {"create without a room", kEIMStatusLoggingIn, [&] { return process.MUC_CreateRoom(""); }, -1},
        {"destroy without a room", kEIMStatusLoggingIn, [&] { return process.MUC_DestroyRoomReason("", "x"); }, -1},
        {"join without a record", kEIMStatusLoggingIn, [&] { return process.MUC_IJoinRoom(nullptr); }, -1},
        {"join without a room id gets no entry", kEIMStatusLoggingIn,
         [&] { return process.MUC_IJoinRoom(joinRecord("", 0, false, 0)); }, -2},
        {"leave without a record", kEIMStatusLoggingIn, [&] { return process.MUC_IQuitRoom(nullptr); }, -1},
        {"leave a room not joined (as after a reconnect)", kEIMStatusLoggingIn,
         [&] { return process.MUC_IQuitRoom(join); }, -2},
        {"invite without a record", kEIMStatusLoggingIn, [&] { return process.MUC_AddUserToRoom(nullptr); }, -1},
        {"invite nobody", kEIMStatusLoggingIn,
         [&] { return process.MUC_InviteUserToRoom(invitation("r@cf.company1", "t", {})); }, -1},
        {"invite into no room", kEIMStatusLoggingIn,
         [&] {
             return process.MUC_AddUserToRoom(invitation("", "t", {{"b@company1", false}}));
         },
         -1},
        {"history without a room", kEIMStatusLoggingIn,
         [&] { return process.MUC_GetChatHistoryMsgChatDestJIDChatDestResourcecount("", "b@c", "p", 1); }, -1},
        {"history without a peer", kEIMStatusLoggingIn,
         [&] { return process.MUC_GetChatHistoryMsgChatDestJIDChatDestResourcecount("r@cf.company1", "", "p", 1); },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glb.setEIMStatus(c.state);
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(queue->count(), 0u);
        EXPECT_EQ(events->count(), 0u);
        EXPECT_EQ(CMUCRoomList::instance().count(), 0u);
    }
    // Accepted once the login is under way (held in the queue until it completes).
    glb.setEIMStatus(kEIMStatusLoggingIn);
    EXPECT_EQ(process.MUC_QueryRoomList(), kEIMAccepted);
    EXPECT_EQ(queue->count(), 1u);
    (void)process.Close();
}

TEST_F(RoomStateTest, JoinedRoomListKeepsOneEntryPerRoomAndEmptiesOnPauseAndClose)
{
    CEIMProcess process;
    auto login = std::make_shared<CEIMLoginInfo>();
    login->setUID("alice");
    ASSERT_EQ(process.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(login, kConnectTypeTcp, 1, "", 0), 0);
    CGlbParam& glb = CGlbParam::instance();
    auto& list = CMUCRoomList::instance();
    for (const auto& end : {std::string("pause"), std::string("close")}) {
        SCOPED_TRACE(end);
        glb.setEIMStatus(kEIMStatusLoggingIn);
        ASSERT_EQ(process.MUC_IJoinRoom(joinRecord("a@cf.company1", 0, false, 0)), kEIMAccepted);
        ASSERT_EQ(process.MUC_IJoinRoom(joinRecord("a@cf.company1", 0, false, 0)), kEIMAccepted);
        ASSERT_EQ(process.MUC_CreateRoom("b@cf.company1"), kEIMAccepted);
        EXPECT_EQ(list.count(), 2u);
        ASSERT_NE(list.FindRoomByJID("b@cf.company1"), nullptr);
        EXPECT_EQ(list.FindRoomByJID("b@cf.company1")->Nick(), "alice");
        EXPECT_EQ(list.FindRoomByJID("A@cf.company1"), nullptr) << "entries compare exactly";
        if (end == "pause") {
            ASSERT_EQ(process.Pause(), kEIMAccepted);
        } else {
            ASSERT_EQ(process.Close(), kEIMAccepted);
        }
        EXPECT_EQ(list.count(), 0u);
        glb.setEIMStatus(kEIMStatusLoggingIn);
        EXPECT_EQ(process.MUC_IQuitRoom(joinRecord("a@cf.company1", 0, false, 0)), -2) << "must be entered again";
        if (end == "pause") {
            ASSERT_EQ(process.ResumeNetTypeWapProxyIPWapProxyPort(kConnectTypeTcp, 1, "", 0), 0);
        }
    }
}

TEST(RoomListConcurrencyTest, StaysConsistentUnderConcurrentChange)
{
    auto& list = CMUCRoomList::instance();
    list.clear();
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &list] {
            for (int i = 0; i < kRounds; ++i) {
                const std::string jid = "r" + std::to_string(t) + "_" + std::to_string(i % 7) + "@cf.c";
                auto room = list.AddNewRoom(jid);
                if (room) room->setNick("n" + std::to_string(i));
                if (auto found = list.FindRoomByJID(jid)) (void)found->Nick();
                if (i % 3 == 0) list.RemoveRoom(jid);
                if (t == 0 && i % 50 == 0) list.clear();
            }
        });
    }
    for (auto& th : threads) th.join();
    // Every room at most once, whatever the interleaving.
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < 7; ++k) {
            const std::string jid = "r" + std::to_string(t) + "_" + std::to_string(k) + "@cf.c";
            list.RemoveRoom(jid);
            EXPECT_EQ(list.FindRoomByJID(jid), nullptr) << jid;
        }
    }
    EXPECT_EQ(list.count(), 0u);
}

TEST_F(RoomRequestTest, RoomAnswersBecomeEvents)
{
    struct Case {
        const char* name;
        std::function<int()> call;
        std::string marker;  // fragment of the request that the script answers
        std::string answer;  // "{id}" stands for the request's id
        std::int16_t event;
        int status;
        int errorCode;
        std::function<void(const std::shared_ptr<ns::Object>&)> check;  // the result record
    };
    auto noRecord = [](const std::shared_ptr<ns::Object>& r) { EXPECT_EQ(r, nullptr); };
    auto subject = [](std::string room, std::string text) {
        return [room, text](const std::shared_ptr<ns::Object>& r) {
            auto q = std::dynamic_pointer_cast<EIM_MUC_QueryRoomResult>(r);
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(q->RoomID(), room);
            EXPECT_EQ(q->Subject(), text);
        };
    };
    const std::string roomInfo =
        "<iq type='result' id='{id}' from='q1@cf.company1' to='alice@company1/pip'><query "
        "xmlns='http://jabber.org/protocol/disco#info'><x xmlns='jabber:x:data' type='result'>";
    const Case cases[] = {
        {"room information with a subject after other fields", [&] { return process_.MUC_QueryRoom("q1@cf.company1"); },
         "disco#info",
         roomInfo + "<field var='FORM_TYPE'><value>x</value></field><field var='muc#roominfo_subject'>"
                    "<value>Plan &lt;B&gt; &amp; &quot;C&quot;</value></field></x></query></iq>",
         60, kEventStatusDone, kEventErrorNone, subject("q1@cf.company1", "Plan <B> & \"C\"")},
        {"room information without a subject is answered, not left to time out",
         [&] { return process_.MUC_QueryRoom("q1@cf.company1"); }, "disco#info",
         roomInfo + "<field var='muc#roominfo_description'><value>d</value></field></x></query></iq>", 60,
         kEventStatusDone, kEventErrorNone, subject("q1@cf.company1", "")},
        {"room information without the form", [&] { return process_.MUC_QueryRoom("q1@cf.company1"); }, "disco#info",
         "<iq type='result' id='{id}' from='q1@cf.company1'><query "
         "xmlns='http://jabber.org/protocol/disco#info'/></iq>",
         60, kEventStatusFailed, kEventErrorUnusable, noRecord},
        {"room information refused", [&] { return process_.MUC_QueryRoom("q1@cf.company1"); }, "disco#info",
         "<iq type='error' id='{id}' from='q1@cf.company1'><error code='404' type='cancel'/></iq>", 60,
         kEventStatusFailed, 404, noRecord},
        {"room list", [&] { return process_.MUC_QueryRoomList(); }, "room_list",
         "<iq type='result' id='{id}' from='es'><query xmlns='tavor:muc'><room_list>"
         "<item><room id='7' jid='a@cf.company1' status='1'/><creator name='Bob'>bob@company1</creator>"
         "<record id='r9'/></item>"
         "<item><room id='8' jid='b@cf.company1' status='0'/></item>"
         "<item><room id='9' jid='c@cf.company1'/></item>"
         "<item><room id='10' jid='d@cf.company1' status='true'/></item>"
         "<item/></room_list></query></iq>",
         61, kEventStatusDone, kEventErrorNone,
         [](const std::shared_ptr<ns::Object>& r) {
             auto list = std::dynamic_pointer_cast<EIM_MUC_QueryRoomListResult>(r);
             ASSERT_NE(list, nullptr);
             ASSERT_EQ(list->roomList().size(), 5u);
             const auto& a = *list->roomList()[0];
             EXPECT_EQ(a.indentifier(), "7");
             EXPECT_EQ(a.roomID(), "a@cf.company1");
             EXPECT_FALSE(a.isFinish());
             EXPECT_EQ(a.creatorName(), "Bob");
             EXPECT_EQ(a.creatorJID(), "bob@company1");
             EXPECT_EQ(a.recordid(), "r9");
             EXPECT_TRUE(list->roomList()[1]->isFinish());
             EXPECT_TRUE(list->roomList()[2]->isFinish());
             EXPECT_FALSE(list->roomList()[3]->isFinish());
             EXPECT_EQ(list->roomList()[4]->roomID(), "");
             EXPECT_FALSE(list->roomList()[4]->isFinish()) << "no room element: nothing set";
         }},
        {"empty room list", [&] { return process_.MUC_QueryRoomList(); }, "room_list",
         "<iq type='result' id='{id}' from='es'><query xmlns='tavor:muc'><room_list/></query></iq>", 61,
         kEventStatusDone, kEventErrorNone,
         [](const std::shared_ptr<ns::Object>& r) {
             auto list = std::dynamic_pointer_cast<EIM_MUC_QueryRoomListResult>(r);
             ASSERT_NE(list, nullptr);
             EXPECT_TRUE(list->roomList().empty());
         }},
        {"room list answer without the list", [&] { return process_.MUC_QueryRoomList(); }, "room_list",
         "<iq type='result' id='{id}' from='es'><query xmlns='tavor:muc'/></iq>", 61, kEventStatusFailed,
         kEventErrorUnusable, noRecord},
        {"destroyed", [&] { return process_.MUC_DestroyRoomReason("d1@cf.company1", ""); }, "<destroy>",
         "<iq type='result' id='{id}' from='d1@cf.company1'/>", 65, kEventStatusDone, kEventErrorNone, noRecord},
        {"destroy refused", [&] { return process_.MUC_DestroyRoomReason("d1@cf.company1", ""); }, "<destroy>",
         "<iq type='error' id='{id}' from='d1@cf.company1'><error code='403' type='auth'/></iq>", 65,
         kEventStatusFailed, 403, noRecord},
        {"chat history with more to fetch",
         [&] {
             return process_.MUC_GetChatHistoryMsgChatDestJIDChatDestResourcecount("h@cf.company1", "b@company1", "pip",
                                                                                   9);
         },
         "chat-history",
         "<iq type='result' id='{id}' from='h@cf.company1'><query xmlns='http://jabber.org/protocol/muc#owner'>"
         "<chat-history count='7'><again/></chat-history></query></iq>",
         59, kEventStatusDone, kEventErrorNone,
         [](const std::shared_ptr<ns::Object>& r) {
             auto h = std::dynamic_pointer_cast<EIM_MUC_GetChatHistory>(r);
             ASSERT_NE(h, nullptr);
             EXPECT_EQ(h->count(), 7);
             EXPECT_TRUE(h->again());
             EXPECT_EQ(h->roomID(), "");
         }},
        // Only the room answers its requests: an answer without a sender is not the room's, is
        // dropped, and the request times out.
        {"chat history answer without a sender",
         [&] {
             return process_.MUC_GetChatHistoryMsgChatDestJIDChatDestResourcecount("h@cf.company1", "b@company1", "pip",
                                                                                   9);
         },
         "chat-history", "<iq type='result' id='{id}'><query/></iq>", 59, kEventStatusTimedOut, kEventErrorNone,
         noRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerEvery("iq", c.marker, c.answer);
        CGlbParam::instance().setPUB_EVENT_MAXDELAY(c.status == kEventStatusTimedOut ? 1 : kMaxDelayPublic);
        const auto heard = hear(c.event, c.call);
        ASSERT_TRUE(chattest::isEvent(heard, c.event, c.status, c.errorCode));
        c.check(heard.outParam);
    }
    server_->setScript({});
}
