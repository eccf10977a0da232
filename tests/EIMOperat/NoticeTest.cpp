// Notice deliveries pushed by the loopback IM server over TLS: system notices, broadcasts with
// their receipt rules, replies with the quoted notice, forwarded notices and recipient sets
// become events 33, 25 and 32; malformed deliveries and the rules that do not hold report
// nothing. Each push is followed by a sentinel notice, so "nothing" is checked without waiting.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMBrtReMsg.h"
#include "EIMObject/CEIMCMNMsg_Forward.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMOperat/EIMStruct/SystemMsgRecords.h"
#include "tests/support/ChatTestFixture.h"

using chattest::kWait;
using chattest::LoggedInChatTest;
using enginetest::HeardEvent;
using enginetest::RecordingDelegate;

namespace {

// Each row of the table below names one of these three numbers as the event it expects, or 0 for
// no event. They have the type of the row's event field, so the loop can compare them directly
// with what was heard.
constexpr std::int16_t kBroadcast = 25;
constexpr std::int16_t kForward = 32;
constexpr std::int16_t kSystem = 33;

// The same text goes into the stanzas and through KArith::IsoToLocalTime for the expected value,
// so the stamp checks hold in whatever time zone the test runs.
const std::string kStamp = "20261201T08:30:00";

// A delivery iq around `inner` (the children of its query).
std::string delivery(const std::string& inner, const std::string& iqAttrs = "from='es' to='alice@company1/pip'")
{
    // `inner` goes in as it is, so callers pass text that is already XML-escaped. `iqAttrs`
    // replaces the from and to attributes together, which is how a row can leave out the recipient
    // or name another sender.
    return "<iq type='set' " + iqAttrs + " id='d1'><query xmlns='tavor:msg'>" + inner + "</query></iq>";
}

// The header of a user's delivery: category, source, stamp, delivery flags, sender and id.
std::string clientHead(const std::string& reliable, const std::string& nc, const std::string& ncType = "")
{
    // The flags are copied in unchanged, so a row can try spellings such as "true", "Yes" or "
    // 007". `ncType` is a complete nc-type element, and the empty default leaves the element out
    // altogether. The escaped ampersand in the name must come back as "Bob & Co".
    return "<category>general</category><source>client</source><stamp>" + kStamp + "</stamp><delivery reliable='" +
           reliable + "' nc='" + nc + "'/><from name='Bob &amp; Co'>bob@company1</from><mid>M7</mid>" + ncType;
}

// `form` is the whole form element, so an empty string produces a payload without one. The default
// body carries a face attribute and escaped angle brackets; a row passes its own body to test one
// without a face.
std::string broadcastPayload(const std::string& form, const std::string& body = "<body face='2'>hi &lt;all&gt;</body>")
{
    return "<payload type='im'>" + form + "<subject>Plan</subject>" + body + "</payload>";
}

// Gives null when the event carries another kind of record, so each check asserts on the pointer
// before reading fields through it.
std::shared_ptr<CEIMBrtMsg> brt(const HeardEvent& h)
{
    return std::dynamic_pointer_cast<CEIMBrtMsg>(h.outParam);
}

}  // namespace

// An engine logged in over TLS to the loopback IM server.
class NoticeTest : public LoggedInChatTest {};

// All rows share one login and run in order. A failing ASSERT in the loop ends the whole test,
// while one inside a row's check only leaves that check.
TEST_F(NoticeTest, DeliveriesBecomeEvents25And32And33OrNothing)
{
    struct Case {
        const char* name;
        std::string stanza;
        std::int16_t event;  // 0: nothing is reported
        // Called only for rows that expect an event. Rows with event 0 leave it empty, and calling
        // an empty std::function would throw.
        std::function<void(const HeardEvent&)> check;
    };
    // Computed once and captured by reference in the row checks, so it has to be declared before
    // the table and outlive the loop.
    const auto stamp = KArith::IsoToLocalTime(kStamp);
    const std::vector<Case> cases = {
        {"system notice, whatever its payload",
         delivery("<category>general</category><source>system</source><stamp>" + kStamp +
                  "</stamp><payload type='forward'><form>multi</form><subject>a&amp;b&apos;c&gt;d&lt;e&quot;f]]&gt;g"
                  "</subject><body>Down at 8</body></payload>"),
         kSystem,
         [&](const HeardEvent& h) {
             // The payload claims to be a forward and even has a form, yet the system record is
             // expected: for source "system" the payload type does not choose the record.
             auto n = std::dynamic_pointer_cast<EIM_CMNMsg_SysSendInfo>(h.outParam);
             ASSERT_NE(n, nullptr);
             EXPECT_EQ(n->Stamp(), stamp);
             // Covers the five predefined XML entities in one string. The closing "]]>" is sent
             // with its last character escaped, because XML does not allow that sequence in plain
             // text. Decoding must happen exactly once.
             EXPECT_EQ(n->Subject(), "a&b'c>d<e\"f]]>g");
             EXPECT_EQ(n->Body(), "Down at 8");
         }},
        {"plain broadcast to chosen people",
         delivery(clientHead("1", "0") + "<to><depts>d1,d2</depts><users>u1</users><none>s1</none></to>" +
                  broadcastPayload("<form>multi</form>")),
         kBroadcast,
         [&](const HeardEvent& h) {
             auto b = brt(h);
             ASSERT_NE(b, nullptr);
             EXPECT_EQ(b->MsgSubType(), kMsgSubTypeReceived);
             EXPECT_EQ(b->BrtType(), kBrtReceived);
             EXPECT_EQ(b->Status(), kMsgStatusUnread);
             EXPECT_EQ(b->FromJID(), "bob@company1");
             EXPECT_EQ(b->FromName(), "Bob & Co");
             EXPECT_EQ(b->Mid(), "M7");
             EXPECT_EQ(b->Stamp(), stamp);
             EXPECT_EQ(b->Subject(), "Plan");
             EXPECT_EQ(b->Msg(), "hi <all>");
             EXPECT_EQ(b->Face(), 2);
             EXPECT_EQ(b->FormType(), kBrtFormMulti);
             // With nc='0' and no nc-type element the broadcast is a plain notice that expects no
             // receipt.
             EXPECT_EQ(b->NcType(), kNcTypeNotice);
             // Departments and users of the same company share one element, so the depts and users
             // children give a list of one. The none child is not part of that list and is read
             // separately through ToStrangers.
             const auto& list = b->Tos()->ToElementList();
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0]->CompanyType(), kToOwnCompany);
             // The to element names no company here. The id is the domain that sender and
             // recipient have in common in this stanza.
             EXPECT_EQ(list[0]->CompanyID(), "company1");
             EXPECT_FALSE(list[0]->ToCompany());
             // The comma-separated ids stay one string; they are not split into separate elements.
             EXPECT_EQ(list[0]->ToDepts(), "d1,d2");
             EXPECT_EQ(list[0]->ToTitles(), "");
             EXPECT_EQ(list[0]->ToUsers(), "u1");
             EXPECT_EQ(b->Tos()->ToStrangers(), "s1");
         }},
        {"receipt asked for", delivery(clientHead("true", "1", "<nc-type>require</nc-type>") +
                                       broadcastPayload("<form>chat</form>")),
         kBroadcast,
         [](const HeardEvent& h) {
             ASSERT_NE(brt(h), nullptr);
             // Both signals must agree: nc is true and nc-type is "require". The two rows after
             // this one send only one of them, and each is dropped.
             EXPECT_EQ(brt(h)->NcType(), kNcTypeAsksReply);
             EXPECT_EQ(brt(h)->FormType(), kBrtFormChat);
         }},
        {"receipt not flagged but required: dropped",
         delivery(clientHead("1", "0", "<nc-type>require</nc-type>") + broadcastPayload("<form>multi</form>")), 0, {}},
        {"receipt flagged without nc-type: dropped", delivery(clientHead("1", "1") + broadcastPayload("<form>multi</form>")),
         0, {}},
        {"reply quoting a room notice",
         delivery(clientHead("1", "0", "<nc-type>revert</nc-type>") +
                  "<require-payload><stamp>20261130T07:00:00</stamp><mid>M1</mid><form roomid='r1@conference.company1'>"
                  "muc</form><subject>Orig</subject><body face='3'>orig &amp; text</body></require-payload>" +
                  broadcastPayload("<form>multi</form>", "<body>ok</body>")),
         kBroadcast,
         [](const HeardEvent& h) {
             auto b = brt(h);
             ASSERT_NE(b, nullptr);
             // "revert" is accepted with nc='0', unlike "require", which needs the flag set.
             EXPECT_EQ(b->NcType(), kNcTypeReply);
             // The body of this reply has no face attribute, which reads as 0. The 3 checked
             // further down belongs to the quoted body.
             EXPECT_EQ(b->Face(), 0);
             // The quoted notice is a record of its own, read from require-payload. Its id, stamp,
             // form, subject and face must not mix with those of the reply, whose own id is still
             // M7.
             auto q = b->ReBrtMsg();
             ASSERT_NE(q, nullptr);
             EXPECT_EQ(q->FormType(), kBrtFormMuc);
             // The quoted room id is an optional, so comparing with a filled optional tells a
             // missing room from an empty one.
             EXPECT_EQ(q->RoomID(), std::optional<std::string>("r1@conference.company1"));
             EXPECT_EQ(q->Mid(), "M1");
             EXPECT_EQ(q->Stamp(), KArith::IsoToLocalTime("20261130T07:00:00"));
             EXPECT_EQ(q->Subject(), "Orig");
             EXPECT_EQ(q->Msg(), "orig & text");
             EXPECT_EQ(q->Face(), 3);
         }},
        {"whole company and a partner: partner first, then the sender's company",
         delivery(clientHead("1", "0") +
                  "<to><company>1</company><depts>ignored</depts><buddy id='company2'><users>p1</users></buddy></to>" +
                  broadcastPayload("<form roomid='room9@conference.company1'>muc</form>")),
         kBroadcast,
         [](const HeardEvent& h) {
             auto b = brt(h);
             ASSERT_NE(b, nullptr);
             EXPECT_EQ(b->FormType(), kBrtFormMuc);
             EXPECT_EQ(b->RoomID(), "room9@conference.company1");
             const auto& list = b->Tos()->ToElementList();
             // In the stanza the company element comes before the buddy, but the partner must be
             // first in the list. Code that reads the list by index depends on this order.
             ASSERT_EQ(list.size(), 2u);
             EXPECT_EQ(list[0]->CompanyType(), kToPartnerCompany);
             EXPECT_EQ(list[0]->CompanyID(), "company2");
             EXPECT_FALSE(list[0]->ToCompany());
             EXPECT_EQ(list[0]->ToUsers(), "p1");
             EXPECT_EQ(list[1]->CompanyType(), kToOwnCompany);
             EXPECT_EQ(list[1]->CompanyID(), "company1");
             EXPECT_TRUE(list[1]->ToCompany());
             // Once the whole company is addressed, the department list sent beside it is
             // discarded.
             EXPECT_EQ(list[1]->ToDepts(), "");
             EXPECT_EQ(b->Tos()->ToStrangers(), "");
         }},
        {"unreliable delivery has no id", delivery(clientHead("0", "no") + broadcastPayload("<form>multi</form>")),
         kBroadcast, [](const HeardEvent& h) {
             ASSERT_NE(brt(h), nullptr);
             // The stanza does carry the id M7, but with reliable='0' it is not passed on.
             EXPECT_EQ(brt(h)->Mid(), "");
             EXPECT_EQ(brt(h)->NcType(), kNcTypeNotice);
         }},
        {"booleans read the platform's way",
         delivery(clientHead(" 007", "Yes", "<nc-type>require</nc-type>") + broadcastPayload("<form>multi</form>")),
         kBroadcast, [](const HeardEvent& h) {
             ASSERT_NE(brt(h), nullptr);
             // " 007" counts as true despite the leading space and zeros; had it been read as
             // false, the id would be empty. "Yes" must also be true, or the "require" in this row
             // would cause the delivery to be dropped.
             EXPECT_EQ(brt(h)->Mid(), "M7");
             EXPECT_EQ(brt(h)->NcType(), kNcTypeAsksReply);
         }},
        {"broadcast without form: dropped", delivery(clientHead("1", "0") + broadcastPayload("")), 0, {}},
        {"unknown form: dropped", delivery(clientHead("1", "0") + broadcastPayload("<form>fax</form>")), 0, {}},
        {"forward without form",
         delivery(clientHead("1", "0") +
                  "<to><titles>t1</titles><buddy id='company3'><depts>x1</depts></buddy><none>s9</none></to>"
                  "<payload type='forward'><author name='Dan'>dan</author><mod>4</mod><createtime>20261129T10:00:00"
                  "</createtime><url>http://h/a?b=1&amp;c=2</url><body>fwd &amp; text</body></payload>"),
         kForward,
         [&](const HeardEvent& h) {
             auto f = std::dynamic_pointer_cast<CEIMCMNMsg_Forward>(h.outParam);
             ASSERT_NE(f, nullptr);
             EXPECT_EQ(f->FromJID(), "bob@company1");
             EXPECT_EQ(f->FromName(), "Bob & Co");
             EXPECT_EQ(f->Mid(), "M7");
             EXPECT_EQ(f->Stamp(), stamp);
             // The author is sent as the bare name "dan" and comes out with a company domain
             // added.
             EXPECT_EQ(f->AuthorJID(), "dan@company1");
             EXPECT_EQ(f->AuthorName(), "Dan");
             EXPECT_EQ(f->Mod(), 4);
             EXPECT_EQ(f->CreateTime(), KArith::IsoToLocalTime("20261129T10:00:00"));
             EXPECT_EQ(f->Url(), "http://h/a?b=1&c=2");
             EXPECT_EQ(f->Msg(), "fwd & text");
             // A forward without a form has no receipt type at all, where a broadcast with the
             // same flags is a notice. The next row shows that adding a form brings the receipt
             // rules back.
             EXPECT_EQ(f->NcType(), kNcTypeNone);
             const auto& list = f->Tos()->ToElementList();
             ASSERT_EQ(list.size(), 2u);
             EXPECT_EQ(list[0]->CompanyID(), "company3");
             EXPECT_EQ(list[0]->ToDepts(), "x1");
             EXPECT_EQ(list[1]->CompanyType(), kToOwnCompany);
             // For the own-company element of a forward the id stays empty, while a broadcast
             // fills it in. The partner element still comes first and keeps its own id.
             EXPECT_EQ(list[1]->CompanyID(), "");
             EXPECT_EQ(list[1]->ToTitles(), "t1");
             EXPECT_EQ(f->Tos()->ToStrangers(), "s9");
         }},
        {"forward with a form keeps the receipt rules",
         delivery(clientHead("1", "0", "<nc-type>require</nc-type>") +
                  "<payload type='forward'><form>multi</form><body>x</body></payload>"),
         0, {}},
        {"external source: nothing",
         delivery("<category>general</category><source>external</source><delivery reliable='1' nc='0'/>" +
                  broadcastPayload("<form>multi</form>")),
         0, {}},
        {"unknown source: nothing",
         delivery("<category>general</category><source>robot</source><delivery/>" + broadcastPayload("<form>multi</form>")),
         0, {}},
        {"client delivery without delivery element: nothing",
         delivery("<category>general</category><source>client</source>" + broadcastPayload("<form>multi</form>")), 0,
         {}},
        {"no payload: nothing", delivery("<category>general</category><source>system</source>"), 0, {}},
        {"no to attribute: nothing",
         delivery("<category>general</category><source>system</source>" + broadcastPayload(""), "from='es'"), 0, {}},
        {"sent by another user straight to this client: nothing",
         delivery("<category>general</category><source>system</source>" + broadcastPayload(""),
                  "from='mallory@company1/pip' to='alice@company1/pip'"),
         0, {}},
        {"category sms: nothing",
         delivery("<category>sms</category><source>system</source>" + broadcastPayload("")), 0, {}},
        {"no category: nothing", delivery("<source>system</source>" + broadcastPayload("")), 0, {}},
    };
    // Counts across all rows, so every sentinel has a different subject and one row cannot be
    // ended by the sentinel of another.
    int sentinel = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each row makes the event count start from zero. It has to be in place
        // before the push, or the event could reach the previous recorder.
        delegate_ = std::make_shared<RecordingDelegate>();
        process_.setDelegate(delegate_);
        const std::string mark = "sentinel-" + std::to_string(++sentinel);
        ASSERT_TRUE(server_->push(c.stanza));
        // Sent after the row's stanza on the same stream, so once it is heard the row's stanza has
        // been dealt with. It also shows that a system notice needs neither a stamp nor a payload
        // type.
        ASSERT_TRUE(server_->push(
            delivery("<category>general</category><source>system</source><payload><subject>" + mark +
                     "</subject></payload>")));
        ASSERT_TRUE(enginetest::pumpUntil(
            [&] {
                for (const auto& e : delegate_->events()) {
                    // The first row reports this same record type, so the type alone does not
                    // identify the sentinel; the subject decides.
                    auto n = std::dynamic_pointer_cast<EIM_CMNMsg_SysSendInfo>(e.outParam);
                    if (n && n->Subject() == mark) return true;
                }
                return false;
            },
            kWait));
        const auto events = delegate_->events();
        // One event is the sentinel alone, two are the row's event plus the sentinel. A delivery
        // reported twice would fail here as well.
        ASSERT_EQ(events.size(), c.event == 0 ? 1u : 2u);
        if (c.event == 0) continue;
        // The row's stanza was pushed first, so its event comes before the sentinel's. The
        // reference points into the local copy of the events.
        const HeardEvent& heard = events.front();
        EXPECT_EQ(heard.event, c.event);
        EXPECT_EQ(heard.status, kEventStatusDone);
        EXPECT_EQ(heard.errorCode, kEventErrorNone);
        // inParam holds the request behind an event, and a pushed delivery has none.
        EXPECT_EQ(heard.inParam, nullptr);
        c.check(heard);
    }
}
