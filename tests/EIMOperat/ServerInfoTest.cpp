// Server information through the loopback IM server: the exact stanzas of the version,
// configuration, permission, company and token requests, and their answers as events 4, 5, 6,
// 21 and 98 (records, defaults, no-content and error outcomes, the file-transfer switch).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "EIMObject/CEIMCorpAddr.h"
#include "EIMObject/CEIMCorpResource.h"
#include "EIMObject/CEIMCorpResourceInfo.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMStruct/CEIMConfigure.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/CEIMPerm.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "EIMOperat/EIMStruct/ServerInfoRecords.h"
#include "PubArith/KArith.h"
#include "tests/EIMOperat/IqAnswerFixture.h"

using iqanswer::IqAnswerTest;

namespace {

// Holds the five characters XML reserves, with a closing bracket pair placed so that its last
// character is one of them. The device id in the version request carries it.
constexpr const char* kInfoHostile = "a&b'c>d<e\"f]]>g";
// The same text as it must appear inside an attribute. Each reserved character becomes its entity,
// while the two square brackets stay and only the sign after them changes. It is written out by
// hand, so a change to the raw string above has to be made here too.
constexpr const char* kInfoHostileEscaped = "a&amp;b&apos;c&gt;d&lt;e&quot;f]]&gt;g";

std::string b(bool v)
{
    return v ? "1" : "0";
}

// A missing date gives nil. A date is compared with the project's own conversion of 1500000000
// instead of being formatted, so expected lines hold a fixed word. Any other moment reads as
// other, which is how the full version answer shows that the server-time inside version won over
// the value 1 beside it.
std::string date(const std::optional<ns::Date>& d)
{
    if (!d) return "nil";
    return d == KArith::UTCTimeToLocalTime(1500000000) ? "t1500000000" : "other";
}

// An event in one line: "event status error in=<request record> <result>".
std::string describeServerInfo(const enginetest::HeardEvent& e)
{
    // These three numbers lead every line, so an event without records is just them: an error
    // stanza with code 503 answering the version request reads "4 1 503".
    std::string out = std::to_string(e.event) + " " + std::to_string(e.status) + " " + std::to_string(e.errorCode);
    // Only a token request is described from the request side. This happens before the result is
    // looked at, so failures show it too: type 2 and id 7 with error 401 give "98 1 401
    // in=token2/7".
    if (auto t = std::dynamic_pointer_cast<EIM_RequestToken>(e.inParam)) {
        out += " in=token" + std::to_string(t->Type()) + "/" + std::to_string(t->ID());
    }
    // The result's type picks the format and the first cast that succeeds wins. A new record type
    // needs its own branch here, or its events end in a question mark.
    if (auto v = std::dynamic_pointer_cast<EIM_MobileClientVer>(e.outParam)) {
        out += " ver " + date(v->ServerTime()) + " session=" + v->sessionID() + " last=" + v->lastID() +
               " group=" + std::to_string(v->groupServerStatus()) + "/" + v->groupServerProtocolVersion();
    } else if (auto c = std::dynamic_pointer_cast<CEIMConfigure>(e.outParam)) {
        // The maximum file size is rounded to a whole number before printing, because to_string on
        // a floating value would add six decimals: 2048 prints as 2048, not 2048.000000.
        out += " cfg sms " + b(c->SMS_Enabled()) + "," + std::to_string(c->SMS_Multi_Num()) + "," +
               std::to_string(c->SMS_Max_Char()) + "," + std::to_string(c->SMS_Limit()) + "," +
               std::to_string(c->SMS_Mobile_Len()) + " fil " + b(c->File_Enabled()) + "," +
               std::to_string(c->File_Max_Count()) + "," + std::to_string(std::lround(c->File_Max_Size())) + "," +
               b(c->File_Encrypt()) + " cha " + b(c->Cha_Enabled()) + "," + std::to_string(c->Cha_Max_Char()) +
               " off " + b(c->Off_Enabled()) + "," + std::to_string(c->Off_Wait_Life()) + " png " +
               b(c->Ping_Enabled()) + "," + std::to_string(c->Ping_Interval()) + " mail " + b(c->Mail_Enabled()) +
               " group " + b(c->GroupEnabled());
    } else if (auto p = std::dynamic_pointer_cast<CEIMPerm>(e.outParam)) {
        // Five flags without separators, in the order SMS, SMS to many, telex, union, group
        // creation. So 01000 means that only SMS to many is on.
        out += " perm " + b(p->SMS_Allowed()) + b(p->SMS_Multi()) + b(p->Telex_Allowed()) + b(p->Union_Allowed()) +
               b(p->GroupCreateAllowed());
    } else if (auto co = std::dynamic_pointer_cast<CEIMLocCompany>(e.outParam)) {
        // Both parts are dereferenced without a check, so a company record must carry them even
        // when the answer had no sections, as in the case of a company with nothing.
        const auto& r = *co->CorpResource();
        const auto& a = *co->CorpAddr();
        out += " corp " + co->Name() + "," + co->ShortName() + " res";
        // An item without an id still prints, with nothing before the equals sign: the value
        // lonely shows as "=lonely". Items keep the order of the list, which the expected text
        // relies on.
        for (const auto& i : r.ResourceList()) out += " " + i->ResourceID() + "=" + i->Value();
        // The storage figure is printed as a floating value, hence 12.500000 for 12.5 and 0.000000
        // when absent.
        out += " storage " + std::to_string(r.StorageStatus()) + "," + std::to_string(r.StorageRes()) + " sms " +
               std::to_string(r.SmsRes()) + " addr " + a.Addr_Street() + "," + a.Addr_Locality() + "," +
               a.Addr_Region() + "," + a.Addr_PCode() + "," + a.Addr_Ctry() + " voice " + a.TelVoice() + " fax " +
               a.TelFax() + " url " + a.URL();
    } else if (auto s = std::dynamic_pointer_cast<EIM_StringRecord>(e.outParam)) {
        out += " text " + s->Text();
    } else if (e.outParam) {
        // An unknown record leaves a mark, so it cannot pass for an event that has no result at
        // all.
        out += " ?";
    }
    return out;
}

}  // namespace

using ServerInfoTest = IqAnswerTest;

TEST_F(ServerInfoTest, RequestStanzasAreExactWithEveryValueEscaped)
{
    auto device = std::make_shared<EIM_ClinteVersionInfo>();
    device->setversion("3.1'b");
    device->setdeviceID(kInfoHostile);
    device->setmodel("iPad<4>");
    device->setmanufacturers("M&M");
    device->setos_ver("8.1");
    device->setnetwork_carrier("\"C\"");
    device->setnetwork_type("wifi");
    device->setproxy_address("p]]>x");
    device->setproxy_port("80");
    // The expected stanza has 1024 here, so the fraction is cut off and not rounded up to 1025.
    device->setscreen_width(1024.9f);
    // A negative size is expected to go out as 0.
    device->setscreen_height(-3.0f);
    device->setchatRecvID("r'1");
    device->setsupportGroupVersion("2&");
    // A positive offset is expected with its sign, as +8.
    device->settimezone(8);
    // The sender here is the bare account, without the /pip resource that the other requests
    // carry, so this text cannot be built from the shared head below.
    const std::string version =
        "<iq type='get' from='alice@company1' to='es' id='{id}'><query xmlns='tavor:m_version'><version>"
        "<mobile version='3.1&apos;b' timezone='+8'><device id='" + std::string(kInfoHostileEscaped) +
        "' model='iPad&lt;4&gt;' manufacturers='M&amp;M' os_ver='8.1' network_carrier='&quot;C&quot;' "
        "network_type='wifi' proxy_address='p]]&gt;x' proxy_port='80' screen_width='1024' screen_height='0'/>"
        "</mobile><chat recv_id='r&apos;1'/><group ver='2&amp;'/></version></query></iq>";
    // West of GMT the offset goes out signed, not as an unsigned wrap-around.
    std::string westVersion = version;
    // The 13 is the length of the text searched for, timezone='+8', and must change with it. If
    // the text were not found, replace would throw out_of_range.
    westVersion.replace(westVersion.find("timezone='+8'"), 13, "timezone='-5'");
    const std::string head = "<iq type='get' from='alice@company1/pip' to='es' id='{id}'>";
    // Each case pairs a request with its whole stanza, where {id} stands for the generated id. For
    // the company request the letters r, s and a choose resource, space and address. Their order
    // in the argument does not matter: "as" still gives space before addr, and "sar" gives
    // resource, space, addr. An empty argument leaves the action without children.
    const iqanswer::SentCase cases[] = {
        {"client version", [&](CEIMProcess& p) { return p.SendMobileVer(device); }, version},
        {"client version west of GMT", [&](CEIMProcess& p) {
             // The device is shared with the case above and is changed only when this request
             // runs. The case expecting +8 therefore has to run first, and any case added later
             // with this device would send -5.
             device->settimezone(-5);
             return p.SendMobileVer(device);
         }, westVersion},
        {"configuration", [](CEIMProcess& p) { return p.GetCfgInfo(); },
         head + "<query xmlns='tavor:gconf'><action type='poll'/></query></iq>"},
        {"permissions", [](CEIMProcess& p) { return p.GetUserPerm(); },
         head + "<query xmlns='tavor:perm'><action type='poll'/></query></iq>"},
        {"company, default sections", [](CEIMProcess& p) { return p.GetCorpInfo(""); },
         head + "<query xmlns='tavor:corp_info'><action type='poll'/></query></iq>"},
        {"company, space and address in fixed order", [](CEIMProcess& p) { return p.GetCorpInfo("as"); },
         head + "<query xmlns='tavor:corp_info'><action type='poll'><space/><addr/></action></query></iq>"},
        {"company, every section", [](CEIMProcess& p) { return p.GetCorpInfo("sar"); },
         head + "<query xmlns='tavor:corp_info'><action type='poll'><resource/><space/><addr/></action></query></iq>"},
        {"web token", [](CEIMProcess& p) { return p.GetToken(std::make_shared<EIM_RequestToken>()); },
         head + "<query xmlns='tavor:token'/></iq>"},
    };
    expectSent(cases);
}

// The version request names itself "<resource>_<n>"; a resource that does not carry the id
// prefix would leave its answer unrouted, so it then takes the usual "<prefix><n>".
TEST_F(ServerInfoTest, VersionIdAlwaysLeadsTheAnswerBack)
{
    struct Case {
        std::string resource;
        std::string idPrefix;
    };
    // A resource of kpip keeps its own name in the id although pip is not at its start, while desk
    // has to fall back to pip_.
    const Case cases[] = {{"pip", "pip_"}, {"kpip", "kpip_"}, {"desk", "pip_"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource);
        CGlbParam::instance().LoginInfo()->setResource(c.resource);
        // No device record is given, and the answer has its server-time directly under query with
        // no version element around it. Both must still lead to a complete event 4.
        const auto heard = ask(4, [&] { return process_.SendMobileVer(nullptr); },
                               "<iq type='result' id='{id}'><query><server-time>1500000000</server-time></query></iq>");
        EXPECT_EQ(describeServerInfo(heard), "4 0 0 ver t1500000000 session= last= group=0/");
        std::string sentId;
        for (const auto& s : server_->stanzas()) {
            // The server keeps the stanzas of earlier rounds as well, so the loop runs to the end
            // and the last match stays. Stopping at the first would check the id of the first
            // resource each time.
            if (s.contains("m_version")) sentId = s.attribute("id");  // the latest one
        }
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        EXPECT_EQ(sentId.rfind(c.idPrefix, 0), 0u) << sentId;
        // None of the prefixes contains a digit, so one found here must come from the part after
        // the prefix.
        EXPECT_NE(sentId.find_first_of("0123456789"), std::string::npos);
    }
}

TEST_F(ServerInfoTest, AnswersGiveTheirEventsWithRecordsDefaultsAndFailures)
{
    const std::string result = "<iq type='result' id='{id}'>";
    auto version = [](CEIMProcess& p) { return p.SendMobileVer(std::make_shared<EIM_ClinteVersionInfo>()); };
    auto cfg = [](CEIMProcess& p) { return p.GetCfgInfo(); };
    auto perm = [](CEIMProcess& p) { return p.GetUserPerm(); };
    // Asks for all three sections, which the fullest company answer below fills.
    auto corp = [](CEIMProcess& p) { return p.GetCorpInfo("rsa"); };
    auto token = [](CEIMProcess& p) {
        auto r = std::make_shared<EIM_RequestToken>();
        // Type and id are distinct values so that the expected "token2/7" shows which is which,
        // and that the event hands back the record it was asked with.
        r->setType(2);
        r->setID(7);
        return p.GetToken(r);
    };
    // Leaves query and gconf open: every case that starts with it has to close both, and the iq as
    // well.
    const std::string gconf = result + "<query xmlns='tavor:gconf'><gconf>";
    // Each row gives a name, the event number, the request, the answer and the expected line; the
    // row that times out adds a 1. The second number of a line is the outcome: 0 done, 1 failed, 2
    // timed out, 3 no content. Defaults depend on the element being there: an sms element without
    // numbers gives 258,200,70,20, while no sms element gives zeros. A foreign namespace times out
    // for the configuration but fails with -1 for the company. Of two voice numbers the first,
    // 111, is kept.
    const iqanswer::AnswerCase cases[] = {
        // version
        {"full version answer", 4, version,
         result + "<query><version><server-time>1500000000</server-time><session id='s&amp;1'/><chat last_id='L9'/>"
                  "<group service='error-version' ver='2.1'/></version><server-time>1</server-time></query></iq>",
         "4 0 0 ver t1500000000 session=s&1 last=L9 group=2/2.1"},
        {"group service OK, time 0 is none", 4, version,
         result + "<query><version><server-time>0</server-time><group service='OK'/></version></query></iq>",
         "4 0 0 ver nil session= last= group=1/"},
        {"version without query", 4, version, result + "</iq>", "4 1 -1"},
        {"version error", 4, version, "<iq type='error' id='{id}'><error code='503'/></iq>", "4 1 503"},
        // configuration
        {"every configuration child", 5, cfg,
         gconf + "<sms enabled='1' multi-num='5' max-char='6' limit='7' mobile-len='8'/><fil enabled='1' max-count='3'"
                 " max-size='2048' encrypt='0'/><cha enabled='1' max-char='500'/><off enabled='1' wait-life='9'/>"
                 "<png enabled='1' interval='60'/><mail enabled='1'/><group enabled=' +0012'/></gconf></query></iq>",
         "5 0 0 cfg sms 1,5,6,7,8 fil 1,3,2048,0 cha 1,500 off 1,9 png 1,60 mail 1 group 1"},
        {"absent attributes take the server's defaults", 5, cfg,
         gconf + "<sms enabled='1'/><fil/><group enabled='no'/></gconf></query></iq>",
         "5 0 0 cfg sms 1,258,200,70,20 fil 0,0,0,1 cha 0,0 off 0,0 png 0,0 mail 0 group 0"},
        {"absent children stay zero; a set is read as a result; 256 is off as a byte", 5, cfg,
         "<iq type='set' id='{id}'><query xmlns='tavor:gconf'><gconf><png enabled='256' interval='x'/></gconf>"
         "</query></iq>",
         "5 0 0 cfg sms 0,0,0,0,0 fil 0,0,0,0 cha 0,0 off 0,0 png 0,0 mail 0 group 0"},
        {"configuration without gconf", 5, cfg, result + "<query xmlns='tavor:gconf'/></iq>", "5 3 0"},
        {"configuration without query", 5, cfg, result + "</iq>", "5 1 -1"},
        {"configuration in another namespace times out", 5, cfg,
         result + "<query xmlns='tavor:perm'><gconf><sms enabled='1'/></gconf></query></iq>", "5 2 0", 1},
        // permissions
        {"every permission", 6, perm,
         result + "<query xmlns='tavor:perm'><perm><sms allowed='1' multi='1'/><telex allowed='1'/>"
                  "<union allowed='1'/><group_owner allowed='YES'/></perm></query></iq>",
         "6 0 0 perm 11111"},
        {"absent permissions are off", 6, perm,
         result + "<query xmlns='tavor:perm'><perm><sms multi='2'/><group_owner allowed='0'/></perm></query></iq>",
         "6 0 0 perm 01000"},
        {"permissions without perm", 6, perm, result + "<query xmlns='tavor:perm'/></iq>", "6 3 0"},
        {"permissions error", 6, perm, "<iq type='error' id='{id}'><error code='403'/></iq>", "6 1 403"},
        // company
        {"company with resources, space and address", 21, corp,
         result + "<query xmlns='tavor:corp_info'><resource><item id='100' value='0'/><item id='7' value='x&lt;'/>"
                  "<item value='lonely'/></resource><space><storage status='warning' res='12.5'/><sms res='30'/></space>"
                  "<addr><name><full>One &amp; Co</full><short>One</short></name><adr><street>1 Road</street>"
                  "<locality>Town</locality><region>R</region><pcode>100</pcode><ctry>CN</ctry></adr>"
                  "<tel><fax/><number>222</number></tel><tel><voice/><number>111</number></tel>"
                  "<tel><voice/><number>333</number></tel><url>http://x/?a=1&amp;b=2</url></addr></query></iq>",
         "21 0 0 corp One & Co,One res 100=0 7=x< =lonely storage 1,12.500000 sms 30 addr 1 Road,Town,R,100,CN "
         "voice 111 fax 222 url http://x/?a=1&b=2"},
        {"company with nothing", 21, corp, result + "<query xmlns='tavor:corp_info'/></iq>",
         "21 0 0 corp , res storage 0,0.000000 sms 0 addr ,,,, voice  fax  url "},
        {"company in another namespace fails", 21, corp, result + "<query xmlns='tavor:x'/></iq>", "21 1 -1"},
        // token
        {"token", 98, token, result + "<query xmlns='tavor:token'><token>t&amp;k&lt;1</token></query></iq>",
         "98 0 0 in=token2/7 text t&k<1"},
        {"empty token fails", 98, token, result + "<query xmlns='tavor:token'><token/></query></iq>",
         "98 1 -1 in=token2/7"},
        {"token error", 98, token, "<iq type='error' id='{id}'><error code='401'/></iq>", "98 1 401 in=token2/7"},
    };
    expectAnswers(cases, describeServerInfo, [] { CGlbParam::instance().setFTOpen(true); });
    // The company answer's resource 100 with value 0 switched file transfer off; "1" turns it on.
    CGlbParam::instance().setFTOpen(false);
    // The switch was just set to off, so finding it on afterwards can only come from this answer.
    const auto on = ask(21, [&] { return corp(process_); },
                        result + "<query xmlns='tavor:corp_info'><resource><item id='100' value='1'/></resource>"
                                 "</query></iq>");
    EXPECT_EQ(on.status, kEventStatusDone);
    EXPECT_TRUE(CGlbParam::instance().FTOpen());
    // Starts from the on state left by the answer before, so the two requests must stay in this
    // order for the final check to prove a change.
    const auto off = ask(21, [&] { return corp(process_); },
                         result + "<query xmlns='tavor:corp_info'><resource><item id='100' value='0'/></resource>"
                                  "</query></iq>");
    EXPECT_EQ(off.status, kEventStatusDone);
    EXPECT_FALSE(CGlbParam::instance().FTOpen());
}
