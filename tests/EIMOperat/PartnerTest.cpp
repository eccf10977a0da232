// Partner companies through the loopback IM server: the exact request stanzas, and the answers
// of the version, list, directory, company-card and vCard requests as events 104 to 109.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "EIMObject/CEIMCorpAddr.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMvCard.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/EIMStruct/UnionRecords.h"
#include "tests/EIMOperat/IqAnswerFixture.h"

using iqanswer::IqAnswerTest;

namespace {

// Checks partner-company requests and their answers by turning both into text. One table holds the
// stanza that an engine call should send; the other pairs a call and a server answer with one
// expected line, and the fixture's expectSent and expectAnswers run them. describePartner makes
// such a line from the heard event and hands a directory answer on to users. `{id}` in the stanzas
// stands for the request's id, which ties an answer to its request. The tables spell out the line
// format literally, so the two must change together.
std::string users(const EIM_un_UserList& r)
{
    std::string out;
    for (std::int32_t i = 0; i < r.UserList()->count(); ++i) {
        auto u = r.UserList()->objectAtIndexAs<EIM_un_User>(i);
        // The letters t and d stand before the title and department ids so that an empty id still
        // shows: title "t1" prints as "tt1", and a person with nothing but an id prints as
        // "u1(,,,t,d)".
        out += " " + u->UID() + "(" + u->Account() + "," + u->Name() + "," + u->Mobile() + ",t" + u->titleID() + ",d" +
               u->deptID() + ")";
    }
    // The bar is written even after an empty list, which keeps the three parts apart: one person
    // without titles or departments ends in " | |".
    out += " |";
    for (std::int32_t i = 0; i < r.titleList()->count(); ++i) {
        auto t = r.titleList()->objectAtIndexAs<EIM_un_Title>(i);
        out += " " + t->titleID() + "=" + t->titleName();
    }
    out += " |";
    for (std::int32_t i = 0; i < r.deptList()->count(); ++i) {
        auto d = r.deptList()->objectAtIndexAs<EIM_un_Dept>(i);
        // The parent's id follows "<": "d2<d1=Mid" lies under d1, "d1<=Top" has no parent, and a
        // department without an id starts with the bare "<".
        out += " " + d->deptID() + "<" + d->parentDeptID() + "=" + d->deptName();
    }
    return out;
}

// An event in one line: "event status error in=<request record> <result>".
std::string describePartner(const enginetest::HeardEvent& e)
{
    // A result is added only where the event carries one, so an expected line that stops at "in=-"
    // also states that outParam is null.
    std::string out = iqanswer::eventLine(e);
    if (auto v = std::dynamic_pointer_cast<EIM_un_Version>(e.outParam)) {
        out += " version " + v->unCompanyID() + "/" + v->Version();
    } else if (auto l = std::dynamic_pointer_cast<EIM_un_CompanyList>(e.outParam)) {
        out += " list " + l->ListVersion() + ":";
        // Companies print in the order of the record's list, and a count the engine could not read
        // shows as 0: `num='x'` gives "c2,,,0,".
        for (const auto& c : l->List()) {
            out += " " + c->ID() + "," + c->Code() + "," + c->Name() + "," + std::to_string(c->UserCount()) + "," +
                   c->Version();
        }
    } else if (auto u = std::dynamic_pointer_cast<EIM_un_UserList>(e.outParam)) {
        out += " org " + u->unCompanyID() + "/" + u->Version() + ":" + users(*u);
    } else if (auto c = std::dynamic_pointer_cast<CEIMunCompany>(e.outParam)) {
        // The address is dereferenced here, so a company record must hold one even when the answer
        // was an empty query, as in "company card with nothing".
        const auto& a = *c->CorpAddr();
        out += " corp " + c->ObjID() + "," + c->Name() + "," + c->ShortName() + " addr " + a.Addr_Street() + "," +
               a.Addr_Locality() + "," + a.Addr_Region() + "," + a.Addr_PCode() + "," + a.Addr_Ctry() + " voice " +
               a.TelVoice() + " fax " + a.TelFax() + " url " + a.URL();
    } else if (auto v = std::dynamic_pointer_cast<CEIMvCard>(e.outParam)) {
        // Labels and separators stay when fields are empty, so a dropped photo type whose data was
        // kept reads "photo :AA==".
        out += " card " + v->JID() + " org " + v->UnOrgName() + "," + v->UnOrgDept() + "," + v->UnOrgTitle() + " " +
               v->Name() + "," + v->Account() + "," + v->Gender() + " cell " + v->Mobile() + " ext " + v->WorkExt() +
               " voice " + v->WorkVoice() + " mail " + v->WorkEMail() + " photo " + v->PhotoType() + ":" +
               v->PhotoBuffer();
    } else if (e.outParam) {
        // A record of a type not tried above must not look like no record at all, so it leaves a
        // mark that matches none of the expected lines.
        out += " ?";
    }
    return out;
}

}  // namespace

using PartnerTest = IqAnswerTest;

TEST_F(PartnerTest, RequestStanzasAreExactWithEveryValueEscaped)
{
    const std::string get = "<iq type='get' from='alice@company1/pip' to='es' id='{id}'>";
    // The ids hold characters that would break the XML if copied raw. Inside an element `g'1`
    // becomes `g&apos;1`, inside an attribute `c<1>'` becomes `c&lt;1&gt;&apos;`, and of
    // `b]]>b@c2` just the `>` changes. An empty id given to un_GetVersion leaves the <org> element
    // out, which turns the request into one for the list's version.
    const iqanswer::SentCase cases[] = {
        {"list version", [](CEIMProcess& p) { return p.un_GetVersion(""); },
         get + "<query xmlns='tavor:un:list'><action type='org-ver'/></query></iq>"},
        {"one partner's version", [](CEIMProcess& p) { return p.un_GetVersion("g'1"); },
         get + "<query xmlns='tavor:un:list'><action type='org-ver'/><org>g&apos;1</org></query></iq>"},
        {"partner list", [](CEIMProcess& p) { return p.un_GetList(); },
         get + "<query xmlns='tavor:un:list'><action type='org-list'/></query></iq>"},
        {"directory", [](CEIMProcess& p) { return p.un_GetOrgBuddy("c<1>'"); },
         get + "<query xmlns='tavor:un:org:buddy'><company id='c&lt;1&gt;&apos;' type='mobile'/></query></iq>"},
        {"company card", [](CEIMProcess& p) { return p.un_GetBuddyCorpInfo("c&1"); },
         get + "<query xmlns='tavor:un:info:buddy'><id>c&amp;1</id></query></iq>"},
        {"vCard with photo", [](CEIMProcess& p) { return p.un_GetvCarduserPhoto("bob@c2", true); },
         get + "<query xmlns='tavor:un:info:card' photo='1'><id>bob@c2</id></query></iq>"},
        {"vCard without photo", [](CEIMProcess& p) { return p.un_GetvCarduserPhoto("b]]>b@c2", false); },
         get + "<query xmlns='tavor:un:info:card' photo='0'><id>b]]&gt;b@c2</id></query></iq>"},
    };
    expectSent(cases);
}

TEST_F(PartnerTest, AnswersGiveEvents104To109WithTheirRecords)
{
    const std::string result = "<iq type='result' id='{id}'>";
    // The list's version hides a partner's when both are in the answer: `ver='12'` gives "/12"
    // with an empty company id, while <org> alone gives "g1/7". A query with neither still
    // succeeds, but without a record.
    auto version = [](CEIMProcess& p) { return p.un_GetVersion(""); };
    // The list's version is found wherever it stands, here between two companies, and an error
    // without a code is reported as -1.
    auto list = [](CEIMProcess& p) { return p.un_GetList(); };
    // In the nested directory the last department that lists a person wins, but a title stays
    // until another is given: u1 is under d1 with title t1, then under d4 without one, and ends as
    // "tt1,dd4". u3 stands outside the departments, so its department is empty. The unknown person
    // "ghost", the second u1 and the second d1 are dropped, as are a person or title without an
    // id, whereas a department without an id is kept.
    auto org = [](CEIMProcess& p) { return p.un_GetOrgBuddy("c9"); };
    // The first number of a kind is kept, so 333 does not replace the voice number 111. An empty
    // query still gives a record with empty fields; a missing query is a failure.
    auto corp = [](CEIMProcess& p) { return p.un_GetBuddyCorpInfo("c9"); };
    // A number marked both CELL and EXT fills both fields, an unmarked one is skipped, and the
    // later CELL 4 does not replace 1. The card's id is compared without regard to case: "BOB@c9"
    // is accepted for bob@c9, "eve@c9" fails, and a missing id is filled from the request.
    auto card = [](CEIMProcess& p) { return p.un_GetvCarduserPhoto("bob@c9", true); };
    // The second word of an expected line is the status, the third the error code. A directory
    // answer without people gives status 3, apart from the failures with status 1, whose code
    // comes from the <error> element where it has one. Of a photo type the part after the slash is
    // kept, "image/png" giving "png"; one with a path in it or without a slash gives an empty
    // type.
    const iqanswer::AnswerCase cases[] = {
        // version
        {"list version wins over org", 104, version,
         result + "<query><org gid='g1' ver='7'/><list ver='12'/></query></iq>", "104 0 0 in=- version /12"},
        {"one partner's version", 104, version, result + "<query><org gid='g1' ver='7'/></query></iq>",
         "104 0 0 in=- version g1/7"},
        {"nothing usable", 104, version, result + "<query/></iq>", "104 0 0 in=-"},
        {"version without query", 104, version, result + "</iq>", "104 1 -1 in=-"},
        {"version error", 104, version, "<iq type='error' id='{id}'><error code='500'/></iq>", "104 1 500 in=-"},
        // list
        {"list in document order", 105, list,
         result + "<query><c id='c1' code='K1' name='One &amp; Co' num='12' ver='3'/><list ver='9'/>"
                  "<c id='c2' name='' num='x'/></query></iq>",
         "105 0 0 in=- list 9: c1,K1,One & Co,12,3 c2,,,0,"},
        {"empty list", 105, list, result + "<query/></iq>", "105 0 0 in=-"},
        {"list error", 105, list, "<iq type='error' id='{id}'/>", "105 1 -1 in=-"},
        // directory
        {"directory with nested departments", 106, org,
         result + "<query><company id='c9' ver='4'><us><u i='u1' a='a1' n='N1' m='139'/><u i='u2' a='a2' n='N2' m=''/>"
                  "<u a='no-id'/><u i='u1' a='dup'/><u i='u3' a='a3' n='N3'/></us>"
                  "<ts><t i='t1' n='Boss'/><t n='no-id'/><t i='t2' n='Dev'/></ts>"
                  "<ds><u i='u3' f='t2'/><u i='ghost' f='t1'/>"
                  "<d i='d1' n='Top'><u i='u1' f='t1'/><d i='d2' n='Mid'><d i='d3' n='Low'><u i='u2' f='t2'/>"
                  "</d></d></d>"
                  "<d i='d4' n='Other'><u i='u1'/></d><d i='d1' n='Again'/><d n='NoId'/></ds></company></query></iq>",
         "106 0 0 in=c9 org c9/4: u1(a1,N1,139,tt1,dd4) u2(a2,N2,,tt2,dd3) u3(a3,N3,,tt2,d) | t1=Boss t2=Dev |"
         " d1<=Top d2<d1=Mid d3<d2=Low d4<=Other <=NoId"},
        {"users only", 106, org, result + "<query><company id='c9'><us><u i='u1'/></us></company></query></iq>",
         "106 0 0 in=c9 org c9/: u1(,,,t,d) | |"},
        {"company without users", 106, org, result + "<query><company id='c9'/></query></iq>", "106 3 0 in=c9"},
        {"query without company", 106, org, result + "<query/></iq>", "106 3 0 in=c9"},
        {"directory without query", 106, org, result + "</iq>", "106 1 0 in=c9"},
        {"directory error", 106, org, "<iq type='error' id='{id}'><error code='403'/></iq>", "106 1 403 in=c9"},
        // company card
        {"company card: fax first, voice second, third ignored", 108, corp,
         result + "<query><id>c9</id><addr><name><full>Nine &lt;Ltd&gt;</full><short>Nine</short></name>"
                  "<adr><street>1 Road</street><locality>Town</locality><region>R</region><pcode>100</pcode>"
                  "<ctry>CN</ctry></adr><tel><fax/><number>222</number></tel><tel><voice/><number>111</number></tel>"
                  "<tel><voice/><number>333</number></tel><url>http://x/?a=1&amp;b=2</url></addr></query></iq>",
         "108 0 0 in=c9 corp c9,Nine <Ltd>,Nine addr 1 Road,Town,R,100,CN voice 111 fax 222 url http://x/?a=1&b=2"},
        {"company card with nothing", 108, corp, result + "<query/></iq>",
         "108 0 0 in=c9 corp ,, addr ,,,, voice  fax  url "},
        {"company card without query", 108, corp, result + "</iq>", "108 1 -1 in=c9"},
        // vCard
        {"partner vCard", 109, card,
         result + "<query xmlns='tavor:un:info:card'><id>bob@c9</id><org><name>Nine</name><dept>Sales</dept>"
                  "<title>Rep</title></org><FN>Bob &amp; Co</FN><NICKNAME>bob</NICKNAME><GENDER>1</GENDER>"
                  "<TEL><CELL/><EXT/><NUMBER>1</NUMBER></TEL><TEL><VOICE/><NUMBER>2</NUMBER></TEL>"
                  "<TEL><NUMBER>3</NUMBER></TEL><TEL><CELL/><NUMBER>4</NUMBER></TEL><EMAIL><USERID>b@x</USERID></EMAIL>"
                  "<PHOTO><TYPE>image/png</TYPE><BINVAL>iVBO+/=</BINVAL></PHOTO></query></iq>",
         "109 0 0 in=- card bob@c9 org Nine,Sales,Rep Bob & Co,bob,1 cell 1 ext 1 voice 2 mail b@x photo png:iVBO+/="},
        {"photo type that would leave the folder", 109, card,
         result + "<query xmlns='x'><id>BOB@c9</id><PHOTO><TYPE>image/../../etc</TYPE><BINVAL>AA==</BINVAL></PHOTO>"
                  "</query></iq>",
         "109 0 0 in=- card BOB@c9 org ,, ,, cell  ext  voice  mail  photo :AA=="},
        {"photo type without separator", 109, card,
         result + "<query xmlns='x'><PHOTO><TYPE>jpeg</TYPE></PHOTO></query></iq>",
         "109 0 0 in=- card bob@c9 org ,, ,, cell  ext  voice  mail  photo :"},
        {"card of another contact", 109, card, result + "<query xmlns='x'><id>eve@c9</id></query></iq>",
         "109 1 -1 in=-"},
        {"vCard without query", 109, card, result + "</iq>", "109 1 -1 in=-"},
        {"vCard error", 109, card, "<iq type='error' id='{id}'><error code='404'/></iq>", "109 1 404 in=-"},
    };
    expectAnswers(cases, describePartner);
}
