// Broadcasts through the loopback IM server over TLS: the exact stanza of each request variant
// (recipient sets, receipts, replies, hostile text escaped once), the server's answers
// completing events 22-24, refusals, and a broadcast queued before a pause that is reported
// failed yet written once after the next login.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMStruct/BroadcastRecords.h"
#include "tests/support/ChatTestFixture.h"

using chattest::kWait;
using chattest::LoggedInChatTest;
using enginetest::EngineTest;
using kvtest::ImStanza;

namespace {

// Event numbers under which the delegate hears the outcome of BRT_SendAll, BRT_SendPart and
// BRT_Revert. The tests wait for and count events by these numbers.
constexpr std::int16_t kSendAll = 22;
constexpr std::int16_t kSendPart = 23;
constexpr std::int16_t kRevert = 24;

// Holds the five characters XML reserves, and the sequence "]]>", which may not stand as it is in
// element text.
constexpr const char* kBroadcastHostile = "a&b'c>d<e\"f]]>g";
// The expected form after one pass of escaping; a second pass would turn "&amp;" into "&amp;amp;".
// The square brackets stay as they are and only the ">" behind them changes. Keep this in step
// with the constant above.
constexpr const char* kBroadcastHostileEscaped = "a&amp;b&apos;c&gt;d&lt;e&quot;f]]&gt;g";

// Everything of a broadcast stanza before its id number.
const std::string kBroadcastHead = "<iq type='set' from='alice@company1/pip' to='es' id='pip_";
// The part shared by all three kinds of request, between the id and the delivery element. Its
// deliver action is also the text by which answerBroadcasts picks the stanzas to answer.
const std::string kQuery = "<query xmlns='tavor:msg'><action type='deliver'/><category>general</category>";

// One company's share of the recipients. In the cases below type 1 is the user's own company,
// whose lists stand directly under the to element, and type 2 a partner, wrapped in a buddy
// element. Several ids go in one comma-separated string, and an empty string leaves its element
// out.
std::shared_ptr<CEIMToElementInfo> entry(int type, const std::string& company, const std::string& depts,
                                         const std::string& titles, const std::string& users)
{
    auto e = std::make_shared<CEIMToElementInfo>();
    e->setCompanyType(static_cast<std::int16_t>(type));
    e->setCompanyID(company);
    e->setToDepts(depts);
    e->setToTitles(titles);
    e->setToUsers(users);
    return e;
}

// Leaving strangers empty drops the none element from the stanza. The list is taken by value and
// moved into the record.
std::shared_ptr<CEIMToInfo> recipients(std::vector<std::shared_ptr<CEIMToElementInfo>> list,
                                       const std::string& strangers = {})
{
    auto to = std::make_shared<CEIMToInfo>();
    to->setToElementList(std::move(list));
    to->setToStrangers(strangers);
    return to;
}

// Works for both EIM_BRT_MsgSendPart and EIM_BRT_MsgSendAll, which have the same setters. As the
// cases show, form 1 is written as muc and 0 and 2 as multi, nc adds the require element, and a
// null recipient record is allowed.
template <class Record>
std::shared_ptr<Record> broadcastNotice(std::uint8_t form, const std::string& room, bool nc, const std::string& subject,
                               std::int32_t face, const std::string& body, std::shared_ptr<CEIMToInfo> to)
{
    auto r = std::make_shared<Record>();
    r->setBRTType(form);
    r->setRoomID(room);
    r->setNC(nc);
    r->setSubject(subject);
    r->setFace(face);
    r->setBody(body);
    r->setToInfo(std::move(to));
    return r;
}

// Builds a reply with a fixed subject and face, so that the cases differ only in the message id,
// address, form, room and body.
std::shared_ptr<EIM_BRT_MsgRevert> reply(const std::string& mid, const std::string& toJid, std::uint8_t form,
                                         const std::string& room, const std::string& body)
{
    auto r = std::make_shared<EIM_BRT_MsgRevert>();
    r->setMid(mid);
    r->setToJID(toJid);
    r->setBRTType(form);
    r->setRoomID(room);
    r->setSubject("Re: plan");
    r->setFace(1);
    r->setBody(body);
    // Marker texts for two fields that must not reach the server. The stanza is compared in full,
    // so writing either of them would fail the test.
    r->setRequire_Mid("never-written");
    r->setRequire_Subject("never-written");
    return r;
}

// The number after "pip_" in a stanza's id, -1 when it has another form.
int broadcastIdNumber(const ImStanza& s)
{
    const std::string id = s.attribute("id");
    // The size check catches an id that is just "pip_": the rest would be empty, and stoi throws
    // on an empty string.
    if (id.rfind("pip_", 0) != 0 || id.size() == 4) return -1;
    return std::stoi(id.substr(4));
}

}  // namespace

// An engine logged in over TLS to the loopback IM server.
class BroadcastTest : public LoggedInChatTest {
protected:
    // Answers every broadcast with `answer`, "{id}" replaced by the stanza's id.
    void answerBroadcasts(std::string answer) { answerEvery("iq", "<action type='deliver'/>", std::move(answer)); }
};
// A fresh engine, not connected.
class BroadcastRefusalTest : public EngineTest {};

// Sends each variant through the live connection and compares the whole stanza as text, so element
// order, quoting and empty elements are all fixed. It then follows the answer back to the event
// and its result record.
TEST_F(BroadcastTest, StanzasAreExactAndEscapedOnce)
{
    // The id is repeated inside the mid, so each result record can be traced to the request that
    // caused it.
    answerBroadcasts("<iq type='result' id='{id}'><query xmlns='tavor:msg'><mid>M-{id}</mid></query></iq>");
    struct Case {
        const char* name;
        // Held as the common base so that one loop can compare records of three classes with the
        // event's inParam.
        std::shared_ptr<ns::Object> record;
        // Hides which of the three methods a case calls. The lambdas capture the records by
        // reference, so those locals must outlive the loop.
        std::function<int()> send;
        std::int16_t event;
        std::string afterId;  // the stanza from the end of its id number on
    };
    // The receipt flag gives both nc='1' and the require element. The own departments come out
    // directly under the to element and the partner's user inside its buddy element.
    auto part1 = broadcastNotice<EIM_BRT_MsgSendPart>(
        0, "", true, kBroadcastHostile, 0, "fish & chips",
        recipients({entry(1, "company1", "d1,d2", "", ""), entry(2, "company2", "", "", "u9")}));
    // Four entries, two of which vanish: the one for company "0", and d8, because only the first
    // own entry counts. What remains is t1 and u1 for the own company and t3 for the partner,
    // whose id must be escaped inside an attribute. The strangers' text goes into the none
    // element, escaped as well.
    auto part2 = broadcastNotice<EIM_BRT_MsgSendPart>(
        1, "room'1@conference.company1", false, "", 3, "",
        recipients({entry(2, "0", "d7", "", "u7"), entry(1, "company1", "", "t1", "u1"),
                    entry(1, "company1", "d8", "", ""), entry(2, "co<3>", "", "t3", "")},
                   "s1,s'2"));
    // Sending to all replaces the own company's lists with the company element, so d1 does not
    // appear, while partner entries and strangers are written as in a partial send.
    auto all1 = broadcastNotice<EIM_BRT_MsgSendAll>(0, "", true, "All hands", 0, "x<y",
                                           recipients({entry(1, "company1", "d1", "", ""),
                                                       entry(2, "company2", "d2", "t2", "u2")},
                                                      "s3"));
    // With a null recipient record only the company element is left under the to element.
    auto all2 = broadcastNotice<EIM_BRT_MsgSendAll>(2, "", false, "s", 0, "b", nullptr);
    // The reply goes to the part of the address before "@", here "bob". The message id is the
    // hostile text, to show that the mid element is escaped too.
    auto re1 = reply(kBroadcastHostile, "bob@company1", 1, "room2@conference.company1", "ok & done");
    // An address without "@" is used whole.
    auto re2 = reply("m2", "carol", 0, "", "fine");
    const std::vector<Case> cases = {
        {"own departments first, then one partner user, with a receipt", part1,
         [&] { return process_.BRT_SendPart(part1); }, kSendPart,
         "'>" + kQuery + "<delivery reliable='1' nc='1' multi='1'/><nc-type>require</nc-type><to><depts>d1,d2</depts>"
             "<buddy id='company2'><users>u9</users></buddy></to><payload><form roomid=''>multi</form><subject>" +
             kBroadcastHostileEscaped + "</subject><body face='0'>fish &amp; chips</body></payload></query></iq>"},
        {"company 0 and a second own entry contribute nothing; room form; empty texts", part2,
         [&] { return process_.BRT_SendPart(part2); }, kSendPart,
         "'>" + kQuery + "<delivery reliable='1' nc='0' multi='1'/><to><titles>t1</titles><users>u1</users>"
             "<buddy id='co&lt;3&gt;'><titles>t3</titles></buddy><none>s1,s&apos;2</none></to><payload>"
             "<form roomid='room&apos;1@conference.company1'>muc</form><subject></subject><body face='3'></body>"
             "</payload></query></iq>"},
        {"whole company plus a partner and strangers", all1, [&] { return process_.BRT_SendAll(all1); }, kSendAll,
         "'>" + kQuery + "<delivery reliable='1' nc='1' multi='1'/><nc-type>require</nc-type><to><company>1</company>"
             "<buddy id='company2'><depts>d2</depts><titles>t2</titles><users>u2</users></buddy><none>s3</none></to>"
             "<payload><form roomid=''>multi</form><subject>All hands</subject><body face='0'>x&lt;y</body>"
             "</payload></query></iq>"},
        {"whole company without recipients", all2, [&] { return process_.BRT_SendAll(all2); }, kSendAll,
         "'>" + kQuery + "<delivery reliable='1' nc='0' multi='1'/><to><company>1</company></to><payload>"
             "<form roomid=''>multi</form><subject>s</subject><body face='0'>b</body></payload></query></iq>"},
        {"reply to the user id of the sender", re1, [&] { return process_.BRT_Revert(re1); }, kRevert,
         "'>" + kQuery + "<delivery reliable='1' nc='0' multi='0'/><nc-type>revert</nc-type><mid>" + kBroadcastHostileEscaped +
             "</mid><to>bob</to><payload><form roomid='room2@conference.company1'>muc</form><subject>Re: plan"
             "</subject><body face='1'>ok &amp; done</body></payload></query></iq>"},
        {"reply to an address without company", re2, [&] { return process_.BRT_Revert(re2); }, kRevert,
         "'>" + kQuery + "<delivery reliable='1' nc='0' multi='0'/><nc-type>revert</nc-type><mid>m2</mid>"
             "<to>carol</to><payload><form roomid=''>multi</form><subject>Re: plan</subject><body face='1'>fine"
             "</body></payload></query></iq>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the send: several cases report the same event number, and an event kept
        // from the case before would be taken for this one.
        listenAfresh();
        // Accepted only means that the request was taken; the outcome arrives later as an event.
        ASSERT_EQ(c.send(), kEIMAccepted);
        // The id number is not known in advance, so the stanza is found by its tail, which differs
        // from case to case.
        const auto sent = server_->waitForStanza(
            [&](const ImStanza& s) { return s.name == "iq" && s.contains(c.afterId); }, std::chrono::seconds(10));
        ASSERT_TRUE(sent.has_value());
        EXPECT_TRUE(sent->secure);
        const int n = broadcastIdNumber(*sent);
        ASSERT_GT(n, 0) << sent->text;
        // The head already ends in "pip_", so the first four characters of IqIdText are cut to
        // avoid writing them twice. Rebuilding the id from the parsed number also checks that it
        // has the form IqIdText gives.
        EXPECT_EQ(sent->text, kBroadcastHead + IqProcess::IqIdText(n).substr(4) + c.afterId);
        const auto heard = delegate_->waitFor(c.event, kWait);
        ASSERT_TRUE(chattest::isEvent(heard, c.event, kEventStatusDone, kEventErrorNone));
        // The same object must come back, not a copy, which is how a caller matches an event to
        // its request.
        EXPECT_EQ(heard.inParam, c.record);
        auto back = std::dynamic_pointer_cast<EIM_BRT_MsgServerBack>(heard.outParam);
        ASSERT_NE(back, nullptr);
        // Ends the round trip: the id the server saw comes back in the mid of the record delivered
        // with the event.
        EXPECT_EQ(back->Mid(), "M-" + IqProcess::IqIdText(n));
    }
}

// Sends the same kind of request each time and varies only the server's answer, to show which
// answers end an event, with what status and code, and whether a result record comes with it.
TEST_F(BroadcastTest, AnswersCompleteTheEventOnce)
{
    struct Case {
        const char* name;
        std::string answer;  // "{id}" stands for the request's id
        int status;
        // The server's own number when it sends one, such as 403. An error without a code is
        // reported as kEventErrorUnusable, so a failure still carries a code.
        int errorCode;
        std::optional<std::string> mid;  // nullopt: no result record
    };
    // The escaped "a&amp;b" must reach the caller as "a&b". A result whose query has no mid still
    // counts as done, just without a record.
    const Case cases[] = {
        {"mid with escaped text", "<iq type='result' id='{id}'><query xmlns='tavor:msg'><mid>a&amp;b</mid></query></iq>",
         kEventStatusDone, kEventErrorNone, std::string("a&b")},
        {"query without mid", "<iq type='result' id='{id}'><query xmlns='tavor:msg'/></iq>", kEventStatusDone,
         kEventErrorNone, std::nullopt},
        {"server error", "<iq type='error' id='{id}'><error code='403' type='auth'/></iq>", kEventStatusFailed, 403,
         std::nullopt},
        {"error without a code", "<iq type='error' id='{id}'><error type='cancel'/></iq>", kEventStatusFailed,
         kEventErrorUnusable, std::nullopt},
        // Not answers: an untyped iq, another type and a result without query leave the event
        // waiting, so that the real answer behind them completes it.
        {"ignored forms before the answer",
         "<iq id='{id}'><query xmlns='tavor:msg'><mid>untyped</mid></query></iq>"
         "<iq type='get' id='{id}'><query xmlns='tavor:msg'><mid>get</mid></query></iq>"
         "<iq type='result' id='{id}'/>"
         "<iq type='result' id='{id}'><query xmlns='tavor:msg'><mid>real</mid></query></iq>",
         kEventStatusDone, kEventErrorNone, std::string("real")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listenAfresh();
        // Set before the send, because the server replies as soon as the stanza arrives.
        answerBroadcasts(c.answer);
        auto msg = broadcastNotice<EIM_BRT_MsgSendPart>(0, "", false, c.name, 0, "b",
                                               recipients({entry(1, "company1", "", "", "u1")}));
        ASSERT_EQ(process_.BRT_SendPart(msg), kEIMAccepted);
        const auto heard = delegate_->waitFor(kSendPart, kWait);
        ASSERT_TRUE(chattest::isEvent(heard, kSendPart, c.status, c.errorCode));
        EXPECT_EQ(heard.inParam, msg);
        // Casting a null outParam gives a null pointer, so this is fine for the rows that expect
        // no record.
        auto back = std::dynamic_pointer_cast<EIM_BRT_MsgServerBack>(heard.outParam);
        if (c.mid) {
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->Mid(), *c.mid);
        } else {
            // Checks outParam itself and not the cast result, which would also be null for a
            // record of some other class.
            EXPECT_EQ(heard.outParam, nullptr);
        }
        // In the last row four stanzas carry the request's id, and still only one event is heard.
        EXPECT_EQ(delegate_->count(kSendPart), 1u);
    }
}

// A pause splits the two halves of a request: its event ends as failed, while its stanza stays
// queued and goes out after the next login. A caller who sends again on this failure would
// therefore deliver the text twice.
TEST_F(BroadcastTest, QueuedBeforeAPauseIsReportedFailedAndWrittenAfterTheNextLogin)
{
    answerBroadcasts("<iq type='result' id='{id}'><query xmlns='tavor:msg'><mid>late</mid></query></iq>");
    CGlbParam& glb = CGlbParam::instance();
    // Connecting: accepted, but the queue holds it until a login completes.
    glb.setEIMStatus(kEIMStatusConnecting);
    auto msg = broadcastNotice<EIM_BRT_MsgSendPart>(0, "", false, "held", 0, "b", recipients({entry(1, "c1", "d1", "", "")}));
    ASSERT_EQ(process_.BRT_SendPart(msg), kEIMAccepted);
    // The pause completes the waiting event by itself; no answer from the server is involved.
    ASSERT_EQ(process_.Pause(), 0);
    const auto failed = delegate_->waitFor(kSendPart, kWait);
    ASSERT_EQ(failed.event, kSendPart);
    EXPECT_EQ(failed.status, kEventStatusFailed);
    EXPECT_EQ(failed.errorCode, kEventErrorPaused);
    EXPECT_EQ(failed.inParam, msg);
    // The failed broadcast is still in the queue, which is what lets the next login write it.
    ASSERT_EQ(glb.SendQueue()->count(), 1u);

    // Paused: new broadcasts are refused and write nothing.
    EXPECT_EQ(process_.BRT_SendPart(msg), kEIMWrongState);
    // An empty record is enough here, since the refusal comes from the state and not from the
    // contents.
    EXPECT_EQ(process_.BRT_SendAll(std::make_shared<EIM_BRT_MsgSendAll>()), kEIMWrongState);
    EXPECT_EQ(process_.BRT_Revert(reply("m", "bob@company1", 0, "", "x")), kEIMWrongState);
    // Refused calls add nothing, so the queue still holds just the first broadcast.
    EXPECT_EQ(glb.SendQueue()->count(), 1u);

    // The order matters: Resume ends the pause, and only then can StartLogin open the new session.
    ASSERT_EQ(process_.ResumeNetTypeWapProxyIPWapProxyPort(kConnectTypeTcp, 1, "", 0), 0);
    ASSERT_EQ(process_.StartLogin(0), 0);
    // The count is 2 because the fixture's own login was the first. Waiting for it makes sure that
    // the new session stands before the stanza is looked for.
    ASSERT_TRUE(enginetest::pumpUntil([&] { return delegate_->count(kEventTcpLogin) == 2; }, kWait));
    // Asking for connection 2 proves that the stanza was written after the new login and not on
    // the connection that was paused.
    const auto written = server_->waitForStanza(
        [](const ImStanza& s) { return s.connection == 2 && s.contains("<subject>held</subject>"); },
        std::chrono::seconds(10));
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->secure);
    // The late answer finds no pending event: a later request's answer arrives, the broadcast
    // is still reported only once.
    auto later = broadcastNotice<EIM_BRT_MsgSendAll>(0, "", false, "later", 0, "b", nullptr);
    ASSERT_EQ(process_.BRT_SendAll(later), kEIMAccepted);
    ASSERT_EQ(delegate_->waitFor(kSendAll, kWait).status, kEventStatusDone);
    EXPECT_EQ(delegate_->count(kSendPart), 1u);
    int copies = 0;
    // Looks through the stanzas of both connections, so a copy written before the pause would be
    // counted as well.
    for (const auto& s : server_->stanzas()) copies += s.contains("<subject>held</subject>") ? 1 : 0;
    EXPECT_EQ(copies, 1);
}

// Covers the refusals without a server: the test sets the engine's state directly and checks both
// the return code and that nothing was queued.
TEST_F(BroadcastRefusalTest, BelowConnectingOrWithoutRecordNothingIsWritten)
{
    CEIMProcess process;
    auto login = std::make_shared<CEIMLoginInfo>();
    ASSERT_EQ(process.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(login, kConnectTypeTcp, 1, "", 0), 0);
    CGlbParam& glb = CGlbParam::instance();
    // These records stay empty. They serve the state checks, and the partial one is accepted
    // further down, which shows that missing recipients are no reason to refuse it.
    auto part = std::make_shared<EIM_BRT_MsgSendPart>();
    auto all = std::make_shared<EIM_BRT_MsgSendAll>();
    auto re = reply("m", "bob@company1", 0, "", "x");
    // Both states refuse all three methods, with valid arguments, so the state alone decides.
    for (int state : {kEIMStatusOpen, kEIMStatusPaused}) {
        SCOPED_TRACE(state);
        glb.setEIMStatus(state);
        EXPECT_EQ(process.BRT_SendPart(part), kEIMWrongState);
        EXPECT_EQ(process.BRT_SendAll(all), kEIMWrongState);
        EXPECT_EQ(process.BRT_Revert(re), kEIMWrongState);
    }
    glb.setEIMStatus(kEIMStatusConnecting);
    // The state is now one that accepts requests, so the result can only come from the missing
    // record.
    EXPECT_EQ(process.BRT_SendPart(nullptr), kEIMMissingArgument);
    EXPECT_EQ(process.BRT_SendAll(nullptr), kEIMMissingArgument);
    EXPECT_EQ(process.BRT_Revert(nullptr), kEIMMissingArgument);
    // A reply with an empty address counts as a missing argument just like a null record, since
    // there would be nobody to send it to.
    EXPECT_EQ(process.BRT_Revert(reply("m", "", 0, "", "x")), kEIMMissingArgument);
    // A refusal must leave neither a stanza nor a pending event behind; an event without a stanza
    // would wait for an answer that cannot come.
    EXPECT_EQ(glb.SendQueue()->count(), 0u);
    EXPECT_EQ(glb.EventProcess()->count(), 0u);
    // From state 3 on they are accepted and wait in the queue for the login.
    EXPECT_EQ(process.BRT_SendPart(part), kEIMAccepted);
    EXPECT_EQ(process.BRT_Revert(re), kEIMAccepted);
    // One entry for each of the two accepted calls. With no login in this test they simply stay
    // queued.
    EXPECT_EQ(glb.SendQueue()->count(), 2u);
    (void)process.Close();
}
