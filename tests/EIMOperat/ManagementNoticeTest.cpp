// Management-application notices ("tavor:msg" deliveries of category "event") pushed by the
// loopback IM server over TLS: every payload kind from a table of sample payloads as its
// notice object and event, the common header by source, and deliveries that report nothing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "EIMObject/CEIMCMNMsg.h"
#include "EIMObject/CEIMCMNMsg_Affair.h"
#include "EIMObject/CEIMCMNMsg_Auditing.h"
#include "EIMObject/CEIMCMNMsg_Client.h"
#include "EIMObject/CEIMCMNMsg_FileCab.h"
#include "EIMObject/CEIMCMNMsg_Job.h"
#include "EIMObject/CEIMCMNMsg_MainLine.h"
#include "EIMObject/CEIMCMNMsg_Memo.h"
#include "EIMObject/CEIMCMNMsg_MyPlan.h"
#include "EIMObject/CEIMCMNMsg_MyWork.h"
#include "EIMObject/CEIMCMNMsg_Portal.h"
#include "EIMObject/CEIMCMNMsg_TaskAdmin.h"
#include "EIMObject/CEIMCMNMsg_UnionInfo.h"
#include "EIMObject/CEIMCMNMsg_Weibo.h"
#include "EIMObject/CEIMCMNMsg_WorkLog.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "PubArith/KArith.h"
#include "tests/support/ChatTestFixture.h"

using chattest::LoggedInChatTest;
using enginetest::HeardEvent;

namespace {

// The same text is written out in the sample payloads below, and render compares against this one;
// change them together or the "T" marks turn into full dates.
constexpr const char* kNoticeStamp = "20261201T08:30:00";

// A field value: "-" for none or empty, "T" for the sample time, the text or number otherwise.
std::string render(const ns::Value& v)
{
    // Null and empty text look alike in the expected strings, but a number that was never set
    // still prints as "0", as in "Action=0".
    if (v.isNull() || (v.isString() && v.string().empty())) return "-";
    // The sample time is converted by KArith and compared as a value, so the expected text does
    // not depend on the machine's time zone. Another date prints its description, which makes the
    // mismatch readable.
    if (v.isDate()) return ns::Value(*KArith::IsoToLocalTime(kNoticeStamp)) == v ? "T" : v.description();
    if (v.isBool()) return v.boolValue() ? "1" : "0";
    return v.stringValue();
}

// Every field of the kind's own level, in declaration order.
template <class T>
std::string kindFields(const std::shared_ptr<ns::Object>& o)
{
    // The cast checks that the event carries the class its number promises. A mismatch becomes
    // text in the description, so the test fails with a readable difference and does not
    // dereference null.
    auto m = std::dynamic_pointer_cast<T>(o);
    if (!m) return " wrong class";
    std::string out;
    // Walks the class's own field table, so a field added to a notice class appears here by
    // itself, and the expected strings of that kind must then be extended. Inherited fields are
    // left out; describeNotice prints the common header.
    for (const ns::FieldInfo& f : T::ownFields()) out += std::string(" ") + f.name + "=" + render(f.get(*m));
    return out;
}

// The event number picks the class the notice is expected to have, and that class's fields are
// printed.
std::string kind(const HeardEvent& e)
{
    using Fields = std::string (*)(const std::shared_ptr<ns::Object>&);
    // Events 44 and 45 share the job class: the number tells two sorts of job notice apart, not
    // two layouts. A new kind needs its entry here, otherwise its notices are described as an
    // unexpected event.
    static const std::map<std::int16_t, Fields> kKinds = {
        {34, kindFields<CEIMCMNMsg_Portal>},   {35, kindFields<CEIMCMNMsg_TaskAdmin>},
        {36, kindFields<CEIMCMNMsg_Affair>},   {37, kindFields<CEIMCMNMsg_WorkLog>},
        {38, kindFields<CEIMCMNMsg_MyPlan>},   {39, kindFields<CEIMCMNMsg_MyWork>},
        {43, kindFields<CEIMCMNMsg_UnionInfo>}, {44, kindFields<CEIMCMNMsg_Job>},
        {45, kindFields<CEIMCMNMsg_Job>},      {46, kindFields<CEIMCMNMsg_FileCab>},
        {47, kindFields<CEIMCMNMsg_Memo>},     {48, kindFields<CEIMCMNMsg_Auditing>},
        {49, kindFields<CEIMCMNMsg_MainLine>}, {50, kindFields<CEIMCMNMsg_Weibo>},
        {51, kindFields<CEIMCMNMsg_Client>},
    };
    const auto found = kKinds.find(e.event);
    return found == kKinds.end() ? " unexpected event" : found->second(e.outParam);
}

// "<event> <type>/<kind> <header> |<kind's fields>", the header only where it is not empty.
std::string describeNotice(const HeardEvent& e)
{
    // A notice must arrive as the event's out parameter, with status 0 and no request record,
    // since nobody asked for it. Anything else is cut short to the event number and "?", which
    // matches no expected text.
    auto m = std::dynamic_pointer_cast<CEIMCMNMsg>(e.outParam);
    if (!m || e.status != 0 || e.inParam) return std::to_string(e.event) + " ?";
    std::string out = std::to_string(e.event) + " " + std::to_string(m->MsgType()) + "/" +
                      std::to_string(m->MsgSubType());
    // Each part of the header is printed only when it is set, so a field that wrongly got through,
    // such as a sender on a system notice, shows up as extra text and fails the comparison.
    if (!m->FromJID().empty() || !m->FromName().empty()) out += " from=" + m->FromJID() + "/" + m->FromName();
    if (!m->Mid().empty()) out += " mid=" + m->Mid();
    if (m->Stamp()) out += " stamp=" + render(ns::Value(*m->Stamp()));
    if (m->IsGroup()) out += " group=" + std::to_string(m->GroupType()) + "/" + m->GroupID();
    const auto& tos = m->Tos();
    // An empty recipient object prints the same as none at all.
    if (tos && (!tos->ToElementList().empty() || !tos->ToStrangers().empty())) {
        out += " to[";
        // One element reads "type:company[:all]:depts:titles:users". The own company with
        // departments d1,d2, title t1 and user u&1 gives "1::d1,d2:t1:u&1", its company id being
        // empty; a buddy c2 with department d9 gives "2:c2:d9::".
        for (const auto& t : tos->ToElementList()) {
            out += std::to_string(t->CompanyType()) + ":" + t->CompanyID() + (t->ToCompany() ? ":all" : "") + ":" +
                   t->ToDepts() + ":" + t->ToTitles() + ":" + t->ToUsers() + " ";
        }
        // The strangers close the list even when there are none, which gives "none:]".
        out += "none:" + tos->ToStrangers() + "]";
    }
    if (!m->Url().empty()) out += " url=" + m->Url();
    if (!m->Msg().empty()) out += " msg=" + m->Msg();
    return out + " |" + kind(e);
}

// A delivery of category "event" from the server. `head` holds the query's children before the
// payload; by default an external source with a reliable delivery, a sender, an id and a time.
std::string notice(const std::string& type, const std::string& payload,
                   const std::string& head = "<source>external</source><stamp>20261201T08:30:00</stamp>"
                                             "<delivery reliable='true' nc='false'/>"
                                             "<from name='Boss &amp; Co'>boss@company1</from><mid>M1</mid>",
                   const std::string& iqAttributes = "from='es' to='alice@company1/pip'")
{
    // The parts are joined as they are, with nothing escaped, so callers pass text that is already
    // valid XML ("&amp;" for "&"). Giving the iq attributes separately lets a case leave out `to`
    // or name another sender.
    return "<iq type='set' " + iqAttributes + " id='n1'><query xmlns='tavor:msg'><category>event</category>" + head +
           "<payload type='" + type + "'>" + payload + "</payload></query></iq>";
}

// The full header with a chosen source and reliability, so that a case can show which parts a
// source makes the client ignore. `extra` goes last, still before the payload, and holds the
// recipients where a case has them.
std::string headOf(const std::string& source, const std::string& reliable = "true", const std::string& extra = "")
{
    return "<source>" + source + "</source><stamp>20261201T08:30:00</stamp><delivery reliable='" + reliable +
           "'/><from name='Boss'>boss@company1</from><mid>M1</mid>" + extra;
}

}  // namespace

// Adds to the logged-in chat fixture the one check that both tests share, in which each case is a
// stanza and the list of descriptions it must give.
class ManagementNoticeTest : public LoggedInChatTest {
protected:
    // Pushes each case's stanza and then a sentinel notice, and checks what the delegate heard
    // before the sentinel, described.
    void expectNotices(std::span<const chattest::PushCase> cases)
    {
        // The sentinel is a valid portal notice that must be reported, so hearing it shows that
        // the case's stanza has been dealt with. That is how a case with an empty list proves
        // silence without waiting for a timeout. No case may use the id "sentinel" itself.
        expectPushes(cases, notice("portal", "<id>sentinel</id>", "<source>system</source>"), describeNotice,
                     "ChannelID=sentinel");
    }
};

// Sends each payload kind once with its fields filled, and again where a missing or unknown value
// takes another path. The class, the event number and the field values are compared in one string.
TEST_F(ManagementNoticeTest, EveryPayloadKindBecomesItsNoticeAndEvent)
{
    // The url and the text hold escaped characters, even the "]]>" sequence, so that the header
    // must show them decoded exactly once.
    const std::string tail = "<url>http://m/?a=1&amp;b=2</url><text>Do &lt;it&gt;]]&gt;</text>";
    const std::string ext = "4/";  // management notices keep their message type 4
    // The header that the default `head` of notice and `tail` give together; cases that send both
    // expect it unchanged.
    const std::string head = " from=boss@company1/Boss & Co mid=M1 stamp=T url=http://m/?a=1&b=2 msg=Do <it>]]> |";
    // With this source alone the header stays empty, which leaves the case about the payload's own
    // fields.
    const std::string sys = "<source>system</source>";
    // Action words are coded per kind: "new_comment" is 3 for a memo but 1 for a micro-blog, and
    // unknown words give 0. Task titles are read as numbers ("42x" becomes 42) while the task
    // number keeps its zeros as text. Job id "0" gives event 45, but a missing id gives 44. A
    // customer notice takes the id and name only for feedback; without an action it takes nothing
    // at all, not even the time, url or text that were sent.
    const chattest::PushCase cases[] = {
        {"portal", notice("portal", "<id>c1</id><name>News</name><action>2</action><title>T&apos;1</title>"
                                    "<createtime>20261201T08:30:00</createtime>" + tail),
         {"34 " + ext + "2" + head + " ChannelID=c1 ChannelName=News ActionType=2 Title=T'1 CreateTime=T"}},
        {"task, title held as a number", notice("task", "<id>t1</id><name>N</name><number>007</number><title>42x"
                                                        "</title><subject>S</subject>" + tail),
         {"35 " + ext + "3" + head + " TaskID=t1 TaskName=N TaskNumber=007 Title=42 Subject=S CreateTime=-"}},
        {"affair", notice("affair", "<id>a1</id><title>T</title><afftype>3</afftype><awoketime>20261201T08:30:00"
                                    "</awoketime><aheadtime>15</aheadtime>" + tail),
         {"36 " + ext + "4" + head + " AffairID=a1 Title=T AffType=3 AwokeTime=T AheadTime=15"}},
        {"work log", notice("worklog", "<id>w1</id><action>2</action><logtime>20261201T08:30:00</logtime>" + tail),
         {"37 " + ext + "5" + head + " WorkLogID=w1 Action=2 LogTime=T ReviewTime=-"}},
        {"plan, plan time kept as text", notice("myplan", "<id>p1</id><action>3</action><title>T</title><plantime>"
                                                          "2026-W49</plantime><reviewtime>20261201T08:30:00</reviewtime>"
                                                          + tail),
         {"38 " + ext + "6" + head + " MyPlanID=p1 Action=3 Title=T PlanTime=2026-W49 ReviewTime=T"}},
        {"work item", notice("mywork", "<id>k1</id><type>bug</type><action>4</action><title>T</title><priority>2"
                                       "</priority><createtime>20261201T08:30:00</createtime>" + tail),
         {"39 " + ext + "7" + head + " MyWorkID=k1 Type=bug Action=4 Title=T Priority=2 CreateTime=T"}},
        {"partner administration", notice("union", "<admintype>2</admintype><createtime>20261201T08:30:00</createtime>"
                                                   "<source cid='c1'>One</source><target cid='c2'>Two</target>"
                                                   "<ulist><add>u1,u2</add><del>u3</del></ulist>" + tail),
         {"43 " + ext + "9" + head +
          " AdminType=2 CreateTime=T SourceCID=c1 SourceName=One TargetCID=c2 TargetName=Two UListAdd=u1,u2 UListDel=u3"}},
        {"job", notice("job", "<id>j1</id><name>J</name><action>1</action><subject>S</subject><creator name='Cat'>"
                              "u1</creator><manager name='Max'>u2</manager>" + tail),
         {"44 " + ext + "8" + head +
          " TaskID=j1 TaskName=J Action=1 Subject=S CreatorUID=u1 CreatorName=Cat ManagerUID=u2 ManagerName=Max "
          "CreateTime=-"}},
        {"job 0 is event 45", notice("job", "<id>0</id>", sys),
         {"45 " + ext + "8 | TaskID=0 TaskName=- Action=0 Subject=- CreatorUID=- CreatorName=- ManagerUID=- "
          "ManagerName=- CreateTime=-"}},
        {"job without id is event 44", notice("job", "<name>J</name>", sys),
         {"44 " + ext + "8 | TaskID=- TaskName=J Action=0 Subject=- CreatorUID=- CreatorName=- ManagerUID=- "
          "ManagerName=- CreateTime=-"}},
        {"file cabinet", notice("filecab", "<id>f1</id><action>updatefile</action><cab>C</cab><folder>F</folder>"
                                           "<file>a.txt</file>" + tail),
         {"46 " + ext + "10" + head + " FileCabID=f1 Action=3 CabName=C FolderName=F FileName=a.txt CreateTime=-"}},
        {"file cabinet, another action is 0", notice("filecab", "<action>rename</action>", sys),
         {"46 " + ext + "10 | FileCabID=- Action=0 CabName=- FolderName=- FileName=- CreateTime=-"}},
        {"memo", notice("memo", "<id>m1</id><action>new_comment</action><type>sharing</type><users>u1,u2</users>"
                                "<time>20261201T08:30:00</time><comment>ok</comment>" + tail),
         {"47 " + ext + "13" + head + " MemoID=m1 Action=3 Type=2 UsersID=u1,u2 UsersName=- Time=T Comment=ok"}},
        {"approval", notice("auditing", "<id>q1</id><action>copyto</action><result>yes</result><orig_request>r"
                                        "</orig_request>" + tail),
         {"48 " + ext + "11" + head + " AuditingID=q1 Action=4 Result=yes Orig_Request=r CreateTime=-"}},
        {"main line", notice("mainline", "<id>l1</id><name>L</name><creator name='Cat'>u1</creator><buildtime>"
                                         "20261201T08:30:00</buildtime><action>addComment</action><subject>S</subject>"
                                         + tail),
         {"49 " + ext + "12" + head +
          " MainLineID=l1 MainLineName=L CreatorUID=u1 CreatorName=Cat BuildTime=T Action=13 Subject=S CreateTime=-"}},
        {"main line, another action keeps the initial code", notice("mainline", "<action>addPoem</action>", sys),
         {"49 " + ext + "12 | MainLineID=- MainLineName=- CreatorUID=- CreatorName=- BuildTime=- Action=0 Subject=- "
          "CreateTime=-"}},
        {"micro-blog", notice("weibo", "<id>b1</id><name>B</name><creator>u1</creator><action>new_comment</action>"
                                       + tail),
         {"50 " + ext + "15" + head +
          " WeiboID=b1 WeiboName=B CreatorUID=u1 CreatorName=- BuildTime=- Action=1 CreateTime=-"}},
        {"customer feedback names the record", notice("client", "<action>feedback</action><id>k9</id><name>Acme</name>"
                                                                "<createtime>20261201T08:30:00</createtime>" + tail),
         {"51 " + ext + "14" + head + " Action=2 ClientID=k9 ClientName=Acme CreateTime=T"}},
        {"customer assignment does not", notice("client", "<action>assign</action><id>k9</id><name>Acme</name>", sys),
         {"51 " + ext + "14 | Action=1 ClientID=- ClientName=- CreateTime=-"}},
        {"customer notice without action", notice("client", "<id>k9</id><createtime>20261201T08:30:00</createtime>"
                                                            + tail, sys),
         {"51 " + ext + "14 | Action=0 ClientID=- ClientName=- CreateTime=-"}},
    };
    expectNotices(cases);
}

// Keeps the payload to a minimal portal notice and varies what surrounds it: the source, the
// reliability, the recipients, the group and the iq's own attributes.
TEST_F(ManagementNoticeTest, HeaderFollowsTheSourceAndMalformedDeliveriesReportNothing)
{
    const std::string portal = "<id>p</id>";
    // What a portal payload with just an id leaves in the fields: the action is a number and
    // prints 0, the rest are empty.
    const std::string fields = " ChannelID=p ChannelName=- ActionType=0 Title=- CreateTime=-";
    // Company 0 means that the own company is addressed through the lists beside it, and each
    // buddy is a partner company with lists of its own. One user holds an escaped "&" to check
    // that lists are decoded too.
    const std::string recipients =
        "<to><company>0</company><depts>d1,d2</depts><titles>t1</titles><users>u&amp;1</users><none>s@x</none>"
        "<buddy id='c2'><depts>d9</depts></buddy><buddy id='c3'><users>v1</users></buddy></to>";
    // The own company has type 1 and comes first, partners have type 2. Company 1 means everyone,
    // so its departments are dropped and ":all" is printed. The id is kept for reliable 'true' or
    // '1' and dropped for 'false'. System and client sources lose sender, id, time and recipients
    // although the stanza carries them, but a group in the payload is still read. An empty list
    // means that no event is heard: for an external source without a delivery element, unknown
    // sources or kinds, mail and telex, a missing type or `to`, and a stanza from another user.
    const chattest::PushCase cases[] = {
        {"external: sender, id, time and recipients, own company first",
         notice("portal", portal, headOf("external", "true", recipients)),
         {"34 4/2 from=boss@company1/Boss mid=M1 stamp=T to[1::d1,d2:t1:u&1 2:c2:d9:: 2:c3:::v1 none:s@x] |" + fields}},
        {"whole own company: its lists are not read",
         notice("portal", portal,
                headOf("external", "1", "<to><company>1</company><depts>d1</depts><buddy id='c2'/></to>")),
         {"34 4/2 from=boss@company1/Boss mid=M1 stamp=T to[1::all::: 2:c2::: none:] |" + fields}},
        {"unreliable delivery has no id", notice("portal", portal, headOf("external", "false")),
         {"34 4/2 from=boss@company1/Boss stamp=T |" + fields}},
        {"system source carries no sender, id, time or recipients",
         notice("portal", portal, headOf("system", "true", recipients)), {"34 4/2 |" + fields}},
        {"client source likewise", notice("portal", portal, headOf("client")), {"34 4/2 |" + fields}},
        {"group named by the payload",
         notice("portal", portal + "<group><type>2</type><id>g&amp;1</id></group>", headOf("client")),
         {"34 4/2 group=2/g&1 |" + fields}},
        {"external without delivery", notice("portal", portal, "<source>external</source><mid>M1</mid>"), {}},
        {"unknown source", notice("portal", portal, headOf("robot")), {}},
        {"mail", notice("mail", portal, headOf("system")), {}},
        {"telex", notice("telex", portal, headOf("system")), {}},
        {"unknown kind", notice("poll", portal, headOf("system")), {}},
        {"payload without type",
         "<iq type='set' from='es' to='alice@company1/pip' id='n2'><query xmlns='tavor:msg'><category>event"
         "</category><source>system</source><payload><id>p</id></payload></query></iq>",
         {}},
        {"iq without to", notice("portal", portal, headOf("system"), "from='es'"), {}},
        {"routed from another user", notice("portal", portal, headOf("system"), "from='mallory@company1/pip' "
                                                                                "to='alice@company1/pip'"),
         {}},
    };
    expectNotices(cases);
}
