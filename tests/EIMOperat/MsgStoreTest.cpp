// The server message store and offline messages through the loopback IM server over TLS: the
// exact stanza of every request, the answers completing events 30, 31 and 76-81 (or taking the
// error path), refusals, and 200 offline messages retrieved end to end: headers, fetch, each
// message reported once and in order, removal.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "EIMObject/CEIMSUCMsg.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMStruct/MsgStoreRecords.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "tests/support/ChatTestFixture.h"

using chattest::kWait;
using chattest::LoggedInChatTest;
using enginetest::EngineTest;
using enginetest::HeardEvent;
using enginetest::RecordingDelegate;
using kvtest::ImServer;
using kvtest::ImStanza;

namespace {

// These literals are compared with the event number each report carries, so they have to match
// what the engine sends. Events 30, 31 and 76 to 81 each complete one kind of request; 27
// completes nothing and is raised once for each offline message delivered.
constexpr std::int16_t kTypeCount = 30;
constexpr std::int16_t kGetMsg = 31;
constexpr std::int16_t kOfflineNum = 76;
constexpr std::int16_t kOfflineHead = 77;
constexpr std::int16_t kOfflineGetMsg = 78;
constexpr std::int16_t kOfflineGetAll = 79;
constexpr std::int16_t kOfflineDel = 80;
constexpr std::int16_t kOfflineDelAll = 81;
constexpr std::int16_t kOfflineMessage = 27;

// The tavor:msg requests carry these three attributes in exactly this order, and the tests compare
// whole stanza texts, so the order matters. The offline requests have neither from nor to and
// spell out their id themselves.
const std::string kAddr = "from='alice@company1/pip' to='es' id='{id}'";
const std::string kOfflineNs = "http://jabber.org/protocol/offline";

// Each round searches again from the start of the text, so the loop ends only if `id` does not
// itself contain "{id}". All occurrences are replaced, which lets one answer hold several stanzas
// for the same request: "<iq id='{id}'/><iq id='{id}'/>" with "pip_7" gives both the id pip_7. A
// text without the placeholder comes back unchanged.
std::string withId(std::string text, const std::string& id)
{
    for (std::size_t at; (at = text.find("{id}")) != std::string::npos;) text.replace(at, 4, id);
    return text;
}

// Answers every request iq of the engine ("pip_" ids) with `answer(stanza)`, "{id}" replaced by
// its id; an empty answer falls back to the built-in behaviour.
void answerRequests(ImServer& server, std::function<std::string(const ImStanza&)> answer)
{
    // The callable is moved into the script, so the server owns it, but whatever it captured by
    // reference must still be alive when a stanza arrives. A later call installs a new script,
    // which is how the table-driven test changes the answer from case to case.
    server.setScript([answer = std::move(answer)](const ImStanza& s) {
        ImServer::Reply reply;
        // `rfind` with position 0 is a prefix test. Stanzas that are not iq, pings, and ids of
        // another form keep the default reply; an acknowledgement with the id "recv_m2", for
        // example, never reaches `answer`.
        if (s.name != "iq" || s.attribute("id").rfind("pip_", 0) != 0 || s.contains("tavor:ping")) return reply;
        const std::string text = answer(s);
        if (text.empty()) return reply;
        reply.action = ImServer::Reply::Action::Answer;
        reply.text = withId(text, s.attribute("id"));
        return reply;
    });
}

// A protocol time of 2026-12-01 08:00 GMT plus `minutes`.
std::string stampAt(int minutes)
{
    // Minutes carry over into the hour: 90 gives 20261201T09:30:00 and 199 gives
    // 20261201T11:19:00. The date is fixed, so `minutes` has to stay between 0 and 959; 960 would
    // already print hour 24.
    char buf[32];
    std::snprintf(buf, sizeof buf, "20261201T%02d:%02d:00", 8 + minutes / 60, minutes % 60);
    return buf;
}

}  // namespace

// An engine logged in over TLS to the loopback IM server.
class MsgStoreTest : public LoggedInChatTest {};
// A fresh engine, not connected.
class MsgStoreRefusalTest : public EngineTest {};

// The full text of each request is compared, so attribute order, quoting and the order of child
// elements all count. Escaping applied twice would show up as &amp;lt; where the table has &lt;,
// and missing escaping as a bare character.
TEST_F(MsgStoreTest, StanzasAreExactAndEscapedOnce)
{
    struct Case {
        const char* name;
        // The call is stored rather than made while the table is built, so each request goes out
        // only when its turn comes in the loop below.
        std::function<int()> send;
        std::string stanza;  // "{id}" stands for the stanza's own id
    };
    // The code picks the category text: 1 general, 2 event, 3 sms, 4 smszf, 10 normal. A poll by
    // ids with code 0 writes neither category nor ids, and a number of 0 leaves out the num
    // element. Acknowledgements differ in two ways: code 10 becomes general, and their id is
    // "recv_" plus the escaped message id instead of a generated one, so those rows have no
    // placeholder. Removal ids are split at commas, empty parts are dropped and the given order is
    // kept, with no sorting.
    const std::vector<Case> cases = {
        {"count", [&] { return process_.Msg_GetTypeCount(); },
         "<iq type='get' " + kAddr + "><query xmlns='tavor:msg'><action type='count'/></query></iq>"},
        {"poll general by number", [&] { return process_.Msg_GetMsgByNumNum(1, 5); },
         "<iq type='get' " + kAddr + "><query xmlns='tavor:msg'><action type='poll'/><num>5</num>"
             "<category>general</category></query></iq>"},
        {"poll events, number 0 writes none", [&] { return process_.Msg_GetMsgByNumNum(2, 0); },
         "<iq type='get' " + kAddr + "><query xmlns='tavor:msg'><action type='poll'/><category>event</category>"
             "</query></iq>"},
        {"poll smszf by number", [&] { return process_.Msg_GetMsgByNumNum(4, 1); },
         "<iq type='get' " + kAddr + "><query xmlns='tavor:msg'><action type='poll'/><num>1</num>"
             "<category>smszf</category></query></iq>"},
        {"poll by ids with code 0 ignores the ids", [&] { return process_.Msg_GetMsgByIdsMsgIds(0, "x1,x2"); },
         "<iq type='get' " + kAddr + "><query xmlns='tavor:msg'><action type='poll'/></query></iq>"},
        {"poll normal by escaped ids", [&] { return process_.Msg_GetMsgByIdsMsgIds(10, "n1,n<2>"); },
         "<iq type='get' " + kAddr + "><query xmlns='tavor:msg'><action type='poll'/><category>normal</category>"
             "<ids>n1,n&lt;2&gt;</ids></query></iq>"},
        {"poll sms by ids", [&] { return process_.Msg_GetMsgByIdsMsgIds(3, "s1"); },
         "<iq type='get' " + kAddr + "><query xmlns='tavor:msg'><action type='poll'/><category>sms</category>"
             "<ids>s1</ids></query></iq>"},
        {"acknowledge a hostile id", [&] { return process_.Msg_DelMsgMid(1, "m'1<&>"); },
         "<iq type='set' from='alice@company1/pip' to='es' id='recv_m&apos;1&lt;&amp;&gt;'><query xmlns='tavor:msg'>"
         "<action type='receive'/><category>general</category><mid>m&apos;1&lt;&amp;&gt;</mid></query></iq>"},
        {"acknowledge an event message", [&] { return process_.Msg_DelMsgMid(2, "m2"); },
         "<iq type='set' from='alice@company1/pip' to='es' id='recv_m2'><query xmlns='tavor:msg'>"
         "<action type='receive'/><category>event</category><mid>m2</mid></query></iq>"},
        {"acknowledge with code 10 goes to general", [&] { return process_.Msg_DelMsgMid(10, "m3"); },
         "<iq type='set' from='alice@company1/pip' to='es' id='recv_m3'><query xmlns='tavor:msg'>"
         "<action type='receive'/><category>general</category><mid>m3</mid></query></iq>"},
        {"offline count", [&] { return process_.Offline_GetNum(); },
         "<iq type='get' id='{id}'><query xmlns='http://jabber.org/protocol/disco#info' node='" + kOfflineNs +
             "'/></iq>"},
        {"offline headers", [&] { return process_.Offline_GetHead(); },
         "<iq type='get' id='{id}'><query xmlns='http://jabber.org/protocol/disco#items' node='" + kOfflineNs +
             "'/></iq>"},
        {"offline view of a hostile id", [&] { return process_.Offline_GetMsg("o'1\"<"); },
         "<iq type='get' id='{id}'><offline xmlns='" + kOfflineNs +
             "'><item action='view' id='o&apos;1&quot;&lt;'/></offline></iq>"},
        {"offline fetch", [&] { return process_.Offline_GetAllMsg(); },
         "<iq type='get' id='{id}'><offline xmlns='" + kOfflineNs + "'><fetch/></offline></iq>"},
        {"offline removal keeps the order", [&] { return process_.Offline_DelMsg("c3,a1,b2"); },
         "<iq type='set' id='{id}'><offline xmlns='" + kOfflineNs +
             "'><item action='remove' id='c3'/><item action='remove' id='a1'/><item action='remove' id='b2'/>"
             "</offline></iq>"},
        {"offline removal skips empty parts", [&] { return process_.Offline_DelMsg(",d4,,e&5,"); },
         "<iq type='set' id='{id}'><offline xmlns='" + kOfflineNs +
             "'><item action='remove' id='d4'/><item action='remove' id='e&amp;5'/></offline></iq>"},
        {"offline purge", [&] { return process_.Offline_DelAllMsg(); },
         "<iq type='set' id='{id}'><offline xmlns='" + kOfflineNs + "'><purge/></offline></iq>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.send(), kEIMAccepted);
        // The generated id is not known in advance, so the expected text is completed with the id
        // of the very stanza being examined. Other iq traffic, such as pings, simply fails to
        // match and the wait goes on.
        const auto sent = server_->waitForStanza(
            [&](const ImStanza& s) { return s.name == "iq" && s.text == withId(c.stanza, s.attribute("id")); },
            std::chrono::seconds(10));
        // The streamed part is evaluated only on failure. It needs at least one recorded stanza,
        // which the preceding login exchange provides.
        ASSERT_TRUE(sent.has_value()) << "last seen: " << server_->stanzas().back().text;
        EXPECT_TRUE(sent->secure);
    }
}

// Each case plays one request through: script the answer, send, wait for the completing event,
// then compare status, error code and result record. No state is carried between cases except the
// logged-in connection.
TEST_F(MsgStoreTest, AnswersCompleteTheirEvents)
{
    struct Case {
        const char* name;
        std::function<int()> send;
        std::int16_t event;
        std::string answer;  // "{id}" stands for the request's id
        int status;
        // A failure has one of two sources: kEventErrorUnusable when a result lacks the parts the
        // request needs, or the number from the server's own error element, such as 503 or 404. A
        // completed request has kEventErrorNone.
        int errorCode;
        std::function<void(const HeardEvent&)> check;  // result record
    };
    auto none = [](const HeardEvent& h) { EXPECT_EQ(h.outParam, nullptr); };
    // The returned check runs long after this call has ended, so it captures the four numbers by
    // value. An ASSERT inside it leaves only the check itself, not the test; the loop then
    // continues with its remaining lines.
    auto counts = [](int general, int nc, int multi, int task) {
        return [=](const HeardEvent& h) {
            auto r = std::dynamic_pointer_cast<EIM_Msg_TypeCountInfo>(h.outParam);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->GeneralNum(), general);
            EXPECT_EQ(r->General_NCNum(), nc);
            EXPECT_EQ(r->General_MultiNum(), multi);
            // TaskNum is filled from the category named event: num='4' there is read back as 4
            // here, while the other three numbers come from the general category.
            EXPECT_EQ(r->TaskNum(), task);
        };
    };
    // Although `expected` is a reference, [=] copies the string itself, so the temporary built for
    // text("12") may be gone by the time the check runs.
    auto text = [](const std::string& expected) {
        return [=](const HeardEvent& h) {
            auto r = std::dynamic_pointer_cast<EIM_StringRecord>(h.outParam);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->Text(), expected);
        };
    };
    // This prefix is left open inside the form; each case adds its count fields and closes x,
    // query and iq. The FORM_TYPE field comes first and has a value of its own, so the count has
    // to be found by the name number_of_messages and not by taking the first value.
    const std::string info = "<iq type='result' id='{id}'><query xmlns='http://jabber.org/protocol/disco#info' node='" +
                             kOfflineNs + "'><identity category='automation' type='message-list'/><x "
                             "xmlns='jabber:x:data' type='result'><field var='FORM_TYPE' type='hidden'><value>" +
                             kOfflineNs + "</value></field>";
    // Also left open: the cases append their items and then close query and iq.
    const std::string items =
        "<iq type='result' id='{id}'><query xmlns='http://jabber.org/protocol/disco#items' node='" + kOfflineNs + "'>";
    // In the count answers an item is read only where the ones before it are known: type 'x' first
    // means the following nc of 9 is lost, giving 7, 0, 0. A category without num contributes
    // nothing, items included, and a name other than general and event is passed over. Where three
    // stanzas share one id, with num 1, 2 and 3, only the one of type result completes the
    // request, so 3 is expected.
    const std::vector<Case> cases = {
        {"counts of both categories", [&] { return process_.Msg_GetTypeCount(); }, kTypeCount,
         "<iq type='result' id='{id}'><query xmlns='tavor:msg'><category name='general' num='5'><item type='nc'>2"
         "</item><item type='multi'>3</item></category><category name='event' num='4'/></query></iq>",
         kEventStatusDone, kEventErrorNone, counts(5, 2, 3, 4)},
        {"an unknown first item hides the second; no num hides the items",
         [&] { return process_.Msg_GetTypeCount(); }, kTypeCount,
         "<iq type='result' id='{id}'><query xmlns='tavor:msg'><category name='general' num='7'><item type='x'>1"
         "</item><item type='nc'>9</item></category><category name='event'><item type='nc'>8</item></category>"
         "<category name='other' num='6'/></query></iq>",
         kEventStatusDone, kEventErrorNone, counts(7, 0, 0, 0)},
        {"no category: no record", [&] { return process_.Msg_GetTypeCount(); }, kTypeCount,
         "<iq type='result' id='{id}'><query xmlns='tavor:msg'/></iq>", kEventStatusDone, kEventErrorNone, none},
        {"untyped and get answers are ignored", [&] { return process_.Msg_GetTypeCount(); }, kTypeCount,
         "<iq id='{id}'><query xmlns='tavor:msg'><category name='event' num='1'/></query></iq>"
         "<iq type='get' id='{id}'><query xmlns='tavor:msg'><category name='event' num='2'/></query></iq>"
         "<iq type='result' id='{id}'><query xmlns='tavor:msg'><category name='event' num='3'/></query></iq>",
         kEventStatusDone, kEventErrorNone, counts(0, 0, 0, 3)},
        {"count result without query fails", [&] { return process_.Msg_GetTypeCount(); }, kTypeCount,
         "<iq type='result' id='{id}'/>", kEventStatusFailed, kEventErrorUnusable, none},
        {"count refused by the server", [&] { return process_.Msg_GetTypeCount(); }, kTypeCount,
         "<iq type='error' id='{id}'><error code='503' type='cancel'/></iq>", kEventStatusFailed, 503, none},
        {"poll done", [&] { return process_.Msg_GetMsgByIdsMsgIds(10, "n1"); }, kGetMsg,
         "<iq type='result' id='{id}'/>", kEventStatusDone, kEventErrorNone, none},
        {"offline count", [&] { return process_.Offline_GetNum(); }, kOfflineNum,
         info + "<field var='number_of_messages'><value>12</value></field></x></query></iq>", kEventStatusDone,
         kEventErrorNone, text("12")},
        {"an empty count does not end the search", [&] { return process_.Offline_GetNum(); }, kOfflineNum,
         info + "<field var='number_of_messages'><value/></field><field var='number_of_messages'><value>3</value>"
                "</field></x></query></iq>",
         kEventStatusDone, kEventErrorNone, text("3")},
        {"an empty count alone: done without a result", [&] { return process_.Offline_GetNum(); }, kOfflineNum,
         info + "<field var='number_of_messages'><value/></field></x></query></iq>", kEventStatusDone,
         kEventErrorNone, none},
        {"count without form fails", [&] { return process_.Offline_GetNum(); }, kOfflineNum,
         "<iq type='result' id='{id}'><query xmlns='http://jabber.org/protocol/disco#info' node='" + kOfflineNs +
             "'/></iq>",
         kEventStatusFailed, kEventErrorUnusable, none},
        {"headers addressed to the user, in order", [&] { return process_.Offline_GetHead(); }, kOfflineHead,
         items + "<item jid='alice@company1' node='20261201T08:30:00' name='bob@company1/pip' id='h1'/>"
                 "<item jid='mallory@company1' node='20261201T08:31:00' name='eve@company1' id='x1'/>"
                 "<item jid='alice@company1/pad' node='2026-12-01T08:32:00Z' name='carol@company1' id='h2'/>"
                 "<item jid='alice@company1' node='20261201T08:33:00' name='dan@company1/a/b' id='h3'/>"
                 "<item jid='alice@company1' node='20261201T08:34:00' name='no-id@company1'/>"
                 "<item jid='alice@company1x' node='20261201T08:35:00' name='eve@company1' id='x2'/>"
                 "</query></iq>",
         kEventStatusDone, kEventErrorNone,
         [](const HeardEvent& h) {
             auto r = std::dynamic_pointer_cast<EIM_Offline_HeadList>(h.outParam);
             ASSERT_NE(r, nullptr);
             const auto& list = r->HeadInfoList();
             // Six items are offered and three survive. The jid must be the user's own with any
             // resource ignored, so alice@company1/pad stays while mallory@company1 and
             // alice@company1x go; the latter shows that comparing only the beginning would not
             // do. The item without an id is dropped too.
             ASSERT_EQ(list.size(), 3u);
             EXPECT_EQ(list[0]->MsgID(), "h1");
             // The sender is split at the first slash: bob@company1/pip gives bob@company1 and
             // pip. A name without a slash has an empty resource, and dan@company1/a/b keeps a/b
             // whole as its resource.
             EXPECT_EQ(list[0]->Send_JID(), "bob@company1");
             EXPECT_EQ(list[0]->Send_Res(), "pip");
             // The expected value goes through the same conversion to local time, so the test
             // gives the same verdict in every time zone.
             EXPECT_EQ(list[0]->SendTime(), KArith::IsoToLocalTime("20261201T08:30:00"));
             // Needed beside the comparison above, which would also hold if both sides were empty.
             ASSERT_TRUE(list[0]->SendTime().has_value());
             EXPECT_EQ(list[1]->MsgID(), "h2");
             EXPECT_EQ(list[1]->Send_JID(), "carol@company1");
             EXPECT_EQ(list[1]->Send_Res(), "");
             // The XMPP date-time form is read too.
             EXPECT_EQ(list[1]->SendTime(), KArith::IsoToLocalTime("20261201T08:32:00"));
             EXPECT_EQ(list[2]->Send_JID(), "dan@company1");
             EXPECT_EQ(list[2]->Send_Res(), "a/b");
         }},
        {"no headers: an empty list", [&] { return process_.Offline_GetHead(); }, kOfflineHead,
         items + "</query></iq>", kEventStatusDone, kEventErrorNone,
         [](const HeardEvent& h) {
             auto r = std::dynamic_pointer_cast<EIM_Offline_HeadList>(h.outParam);
             ASSERT_NE(r, nullptr);
             // A list without items still yields a record, unlike a type count without categories
             // or an empty offline count, where the result is null. Callers can thus tell "no
             // messages" from "no result".
             EXPECT_TRUE(r->HeadInfoList().empty());
         }},
        {"headers without node fail", [&] { return process_.Offline_GetHead(); }, kOfflineHead,
         "<iq type='result' id='{id}'><query xmlns='http://jabber.org/protocol/disco#items'/></iq>",
         kEventStatusFailed, kEventErrorUnusable, none},
        {"view done", [&] { return process_.Offline_GetMsg("h1"); }, kOfflineGetMsg, "<iq type='result' id='{id}'/>",
         kEventStatusDone, kEventErrorNone, none},
        {"fetch refused", [&] { return process_.Offline_GetAllMsg(); }, kOfflineGetAll,
         "<iq type='error' id='{id}'><error code='404' type='cancel'/></iq>", kEventStatusFailed, 404, none},
        {"removal done", [&] { return process_.Offline_DelMsg("h1,h2"); }, kOfflineDel,
         "<iq type='get' id='{id}'/><iq type='result' id='{id}'/>", kEventStatusDone, kEventErrorNone,
         [](const HeardEvent& h) {
             EXPECT_EQ(h.outParam, nullptr);
             // The completing event hands back the request's argument as inParam, in its original
             // comma-separated form, so a listener can tell which messages were removed.
             auto in = std::dynamic_pointer_cast<EIM_StringRecord>(h.inParam);
             ASSERT_NE(in, nullptr);
             EXPECT_EQ(in->Text(), "h1,h2");
         }},
        {"purge done", [&] { return process_.Offline_DelAllMsg(); }, kOfflineDelAll, "<iq type='result' id='{id}'/>",
         kEventStatusDone, kEventErrorNone, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases wait for the same event number. With a fresh recorder, neither the wait
        // nor the final count can pick up an event that belongs to an earlier case.
        delegate_ = std::make_shared<RecordingDelegate>();
        process_.setDelegate(delegate_);
        // The script gets its own copy of the text and so does not depend on the table or the loop
        // variable.
        const std::string answer = c.answer;
        // Installed before the request is sent; otherwise the request could still meet the
        // previous case's answer.
        answerRequests(*server_, [answer](const ImStanza&) { return answer; });
        ASSERT_EQ(c.send(), kEIMAccepted);
        const auto heard = delegate_->waitFor(c.event, kWait);
        // If the expected event did not come, the remaining fields mean nothing, so the test stops
        // here.
        ASSERT_EQ(heard.event, c.event);
        EXPECT_EQ(heard.status, c.status);
        EXPECT_EQ(heard.errorCode, c.errorCode);
        c.check(heard);
        // Answers of type get or without a type must not have completed the request as well, so
        // exactly one event is allowed.
        EXPECT_EQ(delegate_->count(c.event), 1u);
    }
}

// The test follows the order a client would use: headers, fetch, the messages themselves, then
// removal. The ids gathered from the reported messages, not those from the headers, are what gets
// removed.
TEST_F(MsgStoreTest, TwoHundredOfflineMessagesArriveOnceEachAndInOrder)
{
    constexpr int kCount = 200;
    // Adding 1000 keeps all ids the same length, off-1000 to off-1199, so no id is the beginning
    // of another.
    auto idOf = [](int i) { return "off-" + std::to_string(1000 + i); };
    answerRequests(*server_, [&](const ImStanza& s) -> std::string {
        // One script serves all three requests and tells them apart by their content. Anything
        // else gets an empty text, which leaves it to the built-in behaviour.
        if (s.contains("disco#items")) {
            std::string out = "<iq type='result' id='{id}'><query xmlns='http://jabber.org/protocol/disco#items' "
                              "node='" + kOfflineNs + "'>";
            for (int i = 0; i < kCount; ++i) {
                out += "<item jid='alice@company1' node='" + stampAt(i) + "' name='bob@company1/pip' id='" + idOf(i) +
                       "'/>";
            }
            return out + "</query></iq>";
        }
        if (s.contains("<fetch/>")) {
            // The messages in storage order, then the end of the fetch, in one write.
            std::string out;
            for (int i = 0; i < kCount; ++i) {
                // Each message carries two ids: its own, c0 onwards, and that of the offline item,
                // off-1000 onwards. The checks below expect the second as Mid, since that is the
                // one a removal has to name. The send time likewise appears only in the item's
                // node.
                out += "<message from='bob@company1/pip' to='alice@company1/pip' type='chat' id='c" +
                       std::to_string(i) + "'><body face='0'>note " + std::to_string(i) +
                       " &amp; &lt;more&gt;</body><offline xmlns='" + kOfflineNs + "'><item node='" + stampAt(i) +
                       "' id='" + idOf(i) + "'/></offline></message>";
            }
            // The result follows the last message on the same stream, so the engine has been sent
            // all 200 before it can see the fetch as finished.
            return out + "<iq type='result' id='{id}'/>";
        }
        if (s.contains("action='remove'")) return "<iq type='result' id='{id}'/>";
        return {};
    });

    ASSERT_EQ(process_.Offline_GetHead(), kEIMAccepted);
    const auto heads = delegate_->waitFor(kOfflineHead, kWait);
    ASSERT_EQ(heads.status, kEventStatusDone);
    auto list = std::dynamic_pointer_cast<EIM_Offline_HeadList>(heads.outParam);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->HeadInfoList().size(), static_cast<std::size_t>(kCount));
    // The list is compared by position, so a reordered header fails as surely as a missing one.
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(list->HeadInfoList()[i]->MsgID(), idOf(i));

    ASSERT_EQ(process_.Offline_GetAllMsg(), kEIMAccepted);
    ASSERT_EQ(delegate_->waitFor(kOfflineGetAll, kWait).status, kEventStatusDone);
    // The completed fetch is not taken as proof that every message has been reported, so the
    // reports are awaited separately. The condition is "at least", which leaves any surplus to the
    // exact checks below.
    ASSERT_TRUE(enginetest::pumpUntil([&] { return delegate_->count(kOfflineMessage) >= kCount; }, kWait));

    std::vector<std::string> stored;
    std::set<std::string> seen;
    for (const auto& e : delegate_->events()) {
        if (e.event != kOfflineMessage) continue;
        auto record = std::dynamic_pointer_cast<EIM_SUC_Message>(e.outParam);
        ASSERT_NE(record, nullptr);
        const auto msg = record->sucmsg();
        // The number of messages accepted so far is the index expected next. One lost or repeated
        // message therefore shifts every comparison after it.
        const int i = static_cast<int>(stored.size());
        EXPECT_TRUE(seen.insert(msg->Mid()).second) << "reported twice: " << msg->Mid();
        EXPECT_EQ(msg->Mid(), idOf(i));
        // The body was sent as "&amp; &lt;more&gt;" and must arrive unescaped exactly once.
        EXPECT_EQ(msg->Msg(), "note " + std::to_string(i) + " & <more>");
        EXPECT_EQ(msg->FromJID(), "bob@company1");
        EXPECT_EQ(msg->Stamp(), KArith::IsoToLocalTime(stampAt(i)));
        stored.push_back(msg->Mid());
    }
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(kCount));

    // Removal of everything stored: one stanza, the ids in order.
    std::string ids;
    // The comma goes in front of every id but the first, giving "off-1000,off-1001" and so on with
    // no empty part at either end.
    for (const auto& id : stored) ids += (ids.empty() ? "" : ",") + id;
    ASSERT_EQ(process_.Offline_DelMsg(ids), kEIMAccepted);
    const auto removed = delegate_->waitFor(kOfflineDel, kWait);
    ASSERT_EQ(removed.status, kEventStatusDone);
    const auto sent = server_->waitForStanza([](const ImStanza& s) { return s.contains("action='remove'"); });
    ASSERT_TRUE(sent.has_value());
    // The search position moves along with the ids: each one must be found at or after the place
    // of the one before, which proves the order and not just the presence of all 200 in a single
    // stanza.
    std::size_t at = 0;
    for (const auto& id : stored) {
        at = sent->text.find("<item action='remove' id='" + id + "'/>", at);
        ASSERT_NE(at, std::string::npos) << id;
    }
    // Counted again at the end, so that a message reported a second time during the removal would
    // be noticed.
    EXPECT_EQ(delegate_->count(kOfflineMessage), static_cast<std::size_t>(kCount));
}

// No server takes part here. The state is set by hand, and the two queue counts show whether a
// call left anything behind.
TEST_F(MsgStoreRefusalTest, BelowLoggingInOrWithUndefinedArgumentsNothingIsWritten)
{
    CEIMProcess process;
    auto login = std::make_shared<CEIMLoginInfo>();
    ASSERT_EQ(process.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(login, kConnectTypeTcp, 1, "", 0), 0);
    // The engine state and both queues belong to this shared instance, which is why the test can
    // steer `process` through it and look at the effects.
    CGlbParam& glb = CGlbParam::instance();
    // The arguments are all valid, so in the first loop only the state can be the reason for a
    // refusal. The same ten calls are used again at the end, where they have to succeed.
    const std::vector<std::function<int()>> calls = {
        [&] { return process.Msg_GetTypeCount(); },
        [&] { return process.Msg_GetMsgByNumNum(1, 1); },
        [&] { return process.Msg_GetMsgByIdsMsgIds(1, "a"); },
        [&] { return process.Msg_DelMsgMid(1, "a"); },
        [&] { return process.Offline_GetNum(); },
        [&] { return process.Offline_GetHead(); },
        [&] { return process.Offline_GetMsg("a"); },
        [&] { return process.Offline_GetAllMsg(); },
        [&] { return process.Offline_DelMsg("a"); },
        [&] { return process.Offline_DelAllMsg(); },
    };
    // These requests need the login exchange under way.
    for (int state : {kEIMStatusOpen, kEIMStatusPaused, kEIMStatusConnecting}) {
        glb.setEIMStatus(state);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "state " << state << ", call " << i);
            EXPECT_EQ(calls[i](), kEIMWrongState);
        }
    }
    // From this state on requests are accepted, before the login has completed. Setting it first
    // makes the arguments the only remaining reason for the refusals that follow.
    glb.setEIMStatus(kEIMStatusLoggingIn);
    // Categories no poll defines, and removals that name no message.
    EXPECT_EQ(process.Msg_GetMsgByNumNum(0, 1), kEIMMissingArgument);
    // Code 10 is valid when polling by ids but not by number; 0 is likewise refused here, though a
    // poll by ids takes it as "no category".
    EXPECT_EQ(process.Msg_GetMsgByNumNum(10, 1), kEIMMissingArgument);
    EXPECT_EQ(process.Msg_GetMsgByNumNum(5, 1), kEIMMissingArgument);
    EXPECT_EQ(process.Msg_GetMsgByIdsMsgIds(5, "a"), kEIMMissingArgument);
    EXPECT_EQ(process.Msg_GetMsgByIdsMsgIds(255, "a"), kEIMMissingArgument);
    EXPECT_EQ(process.Offline_DelMsg(""), kEIMMissingArgument);
    // Two commas enclose only empty parts, and once those are skipped no id is left, so the result
    // is the same as for an empty list.
    EXPECT_EQ(process.Offline_DelMsg(",,"), kEIMMissingArgument);
    // A refusal must come before anything is stored: neither the wrong-state calls nor those with
    // bad arguments may leave a stanza or a pending event.
    EXPECT_EQ(glb.SendQueue()->count(), 0u);
    EXPECT_EQ(glb.EventProcess()->count(), 0u);
    // Accepted: one queued stanza each; only the acknowledgement has no pending event.
    for (const auto& call : calls) EXPECT_EQ(call(), kEIMAccepted);
    EXPECT_EQ(glb.SendQueue()->count(), calls.size());
    // Ten stanzas against nine events: Msg_DelMsgMid is the one call that waits for no answer, so
    // it registers nothing to complete.
    EXPECT_EQ(glb.EventProcess()->count(), calls.size() - 1);
    (void)process.Close();
}
