// The user's own contact groups through the loopback IM server: the exact stanzas of the ten
// requests, the read answers as events 11 to 13, the change answers completing events 14 to
// 20, and every request refused before the login and queued with its event and delay during it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMStruct/UdefRecords.h"
#include "tests/EIMOperat/IqAnswerFixture.h"

using enginetest::EngineTest;
using iqanswer::IqAnswerTest;

namespace {

// Builds one list element for the add and delete requests. The group set here is the one that
// reaches the stanza as gid, so a test can give each member a different group.
std::shared_ptr<Udef_UserArg> member(const std::string& group, const std::string& user, const std::string& name)
{
    auto u = std::make_shared<Udef_UserArg>();
    u->setgroupID(group);
    u->setuserID(user);
    u->setuserName(name);
    return u;
}

// Flattens a group list to text so that order, missing fields and counts can be compared as one
// string. Groups and users are dereferenced without a null check, so the answer records must hold
// real entries.
std::string groups(const EIM_Udef_Groups& list)
{
    std::string out;
    for (const auto& g : list) {
        // UserCount() is printed beside the members and not worked out from them here. The members
        // case relies on this: the answer says num='2' but carries five users, and the expected
        // text shows 5.
        out += " [" + g->ID() + "," + g->Name() + "," + std::to_string(g->UserCount()) + "," + g->Version();
        for (const auto& u : g->UserList()) {
            // Seven fields are joined by six slashes, so an empty field keeps its place. A user
            // that arrived with only uid='u2' reads "u2//////".
            out += " " + u->UID() + "/" + u->CID() + "/" + u->Name() + "/" + u->Account() + "/" + u->Mobile() + "/" +
                   u->DeptID() + "/" + u->TitleID();
        }
        out += "]";
    }
    return out;
}

// An event in one line: "event status error in=<request record> <result>".
std::string describeUdefGroup(const enginetest::HeardEvent& e)
{
    // The shared helper writes the common part, such as "13 0 0 in=g1". What follows depends only
    // on the class of the result record.
    std::string out = iqanswer::eventLine(e);
    // The class of the result is found by trying the casts in turn, so an answer that produced the
    // wrong record type gives a different word and fails the comparison.
    if (auto v = std::dynamic_pointer_cast<EIM_Udef_ListVersion>(e.outParam)) {
        // An empty version still leaves the word and its blank, "11 0 0 in=- version ", which
        // tells a record without a version from no record at all.
        out += " version " + v->Version();
    } else if (auto l = std::dynamic_pointer_cast<EIM_Udef_GroupListResult>(e.outParam)) {
        out += " list " + std::to_string(l->UserCount()) + "," + l->Version() + ":" + groups(l->GroupList());
    } else if (auto m = std::dynamic_pointer_cast<EIM_Udef_GroupUserResult>(e.outParam)) {
        out += " members " + m->Version() + ":" + groups(m->GroupList());
    } else if (e.outParam) {
        // A record of a class not listed above shows as " ?", so an unexpected result can't pass
        // as an event without one.
        out += " ?";
    }
    return out;
}

}  // namespace

using UdefGroupTest = IqAnswerTest;

// Between them the rows put all five XML special characters into attribute or text values: the
// create row has the apostrophe, ampersand and both angle brackets, and the rename row adds the
// double quote. The marker {id} stands where the request's own id goes.
TEST_F(UdefGroupTest, RequestStanzasAreExactWithEveryValueEscaped)
{
    const std::string get = "<iq type='get' from='alice@company1/pip' to='es' id='{id}'><query xmlns='tavor:udef'>";
    // The changes share this opening with an update action and a udef wrapper. The contacts
    // element is left to each row because its action attribute names the change.
    const std::string set = "<iq type='set' from='alice@company1/pip' to='es' id='{id}'><query xmlns='tavor:udef'>"
                            "<action type='update'/><udef>";
    // Closes what the row and the set prefix opened, innermost first: contacts, udef, query, iq.
    // The read requests have no contacts or udef and close themselves.
    const std::string end = "</contacts></udef></query></iq>";
    const iqanswer::SentCase cases[] = {
        {"version", [](CEIMProcess& p) { return p.Udef_GetVersion(); },
         get + "<action type='group-ver'/></query></iq>"},
        {"list", [](CEIMProcess& p) { return p.Udef_GetGroupList(); },
         get + "<action type='group-list'/></query></iq>"},
        {"members of one group", [](CEIMProcess& p) { return p.Udef_GetGroupUser(std::string("g<1>")); },
         get + "<action type='group-user'/><group>g&lt;1&gt;</group></query></iq>"},
        {"members of every group: no group element", [](CEIMProcess& p) { return p.Udef_GetGroupUser(std::string()); },
         get + "<action type='group-user'/></query></iq>"},
        {"create", [](CEIMProcess& p) { return p.Udef_CreateUdefGroup("Team 'A' & <B>]]>"); },
         set + "<contacts action='add-group'><group name='Team &apos;A&apos; &amp; &lt;B&gt;]]&gt;'/>" + end},
        {"rename", [](CEIMProcess& p) { return p.Udef_EditUdefGruopNamenewGroupName("g'1", "N\"ew"); },
         set + "<contacts action='modify-group'><group gid='g&apos;1' name='N&quot;ew'/>" + end},
        {"delete group", [](CEIMProcess& p) { return p.Udef_DeleteUdefGroup("g&1"); },
         set + "<contacts action='delete-group'><group gid='g&amp;1'/>" + end},
        {"move group", [](CEIMProcess& p) { return p.Udef_MoveUdefGroupfromRanktoRank("g1", 3, -1); },
         set + "<contacts action='move-group'><group gid='g1' from-rank='3' to-rank='-1'/>" + end},
        {"add two members, each with its own group",
         [](CEIMProcess& p) {
             // The group argument "ignored" must not appear in the stanza, since each user element
             // takes its gid from its own member. The null entry is skipped, so three list entries
             // give two user elements, and an empty name is still written as name=''.
             return p.Udef_AddUsersuserList("ignored", {member("g1", "u1", "Bob <B>"), nullptr, member("g2", "u'2", "")});
         },
         set + "<contacts action='add-user'><user gid='g1' uid='u1' name='Bob &lt;B&gt;'/>"
               "<user gid='g2' uid='u&apos;2' name=''/>" + end},
        {"delete members", [](CEIMProcess& p) { return p.Udef_DeleteUsersuserIDList("g9", {member("g9", "u&", "x")}); },
         set + "<contacts action='delete-user'><user gid='g9' uid='u&amp;'/>" + end},
        {"move member",
         [](CEIMProcess& p) { return p.Udef_MoveUserfromGroupIDtoGroupIDfromRanktoRank("u>1", "g1", "g'2", 0, 4); },
         set + "<contacts action='move-user'><user uid='u&gt;1' from-gid='g1' to-gid='g&apos;2' from-rank='0' "
               "to-rank='4'/>" + end},
    };
    expectSent(cases);
}

// Each row sends one request, answers it with the given stanza and compares the resulting event
// line. A success has status 0 and error 0; a refusal has status 1 and the error code.
TEST_F(UdefGroupTest, AnswersGiveEvents11To20)
{
    // Only the opening tag, so that a row can add any body, including none. For the version
    // request a missing query is a failure, "11 1 -1", while an empty query is a success with an
    // empty version.
    const std::string result = "<iq type='result' id='{id}'>";
    // An empty query is enough to complete a change, because the changes expect no result record.
    const std::string ok = result + "<query xmlns='tavor:udef'/></iq>";
    // The code attribute must come back as the event's error: 406 here gives "12 1 406 in=-" for
    // the list request.
    const std::string refused = "<iq type='error' id='{id}'><error code='406'/></iq>";
    // The calls used by several rows are named once, so that the same request can be answered with
    // data, with nothing and with an error.
    auto version = [](CEIMProcess& p) { return p.Udef_GetVersion(); };
    auto list = [](CEIMProcess& p) { return p.Udef_GetGroupList(); };
    auto members = [](CEIMProcess& p) { return p.Udef_GetGroupUser(std::string("g1")); };
    auto rename = [](CEIMProcess& p) { return p.Udef_EditUdefGruopNamenewGroupName("g'1", "New"); };
    // The list rows fix how odd numbers are read: num='9' on contacts is kept although only three
    // groups follow, a group without num counts 0, and num='x5' also counts 0. The unknown element
    // between the groups is passed over without disturbing their order.
    const iqanswer::AnswerCase cases[] = {
        {"version", 11, version, result + "<query><contacts ver='v&amp;7'/></query></iq>", "11 0 0 in=- version v&7"},
        {"version without contacts is a record without version", 11, version, result + "<query/></iq>",
         "11 0 0 in=- version "},
        {"version without query", 11, version, result + "</iq>", "11 1 -1 in=-"},
        {"version error", 11, version, refused, "11 1 406 in=-"},
        {"list of three groups in document order", 12, list,
         result + "<query><contacts num='9' ver='v2'><group gid='g1' name='A &lt;1&gt;' num='4' ver='1'/>"
                  "<other/><group gid='g2' name='B'/><group gid='g3' num='x5' ver='3'/></contacts></query></iq>",
         "12 0 0 in=- list 9,v2: [g1,A <1>,4,1] [g2,B,0,] [g3,,0,3]"},
        {"list without contacts has no record", 12, list, result + "<query/></iq>", "12 0 0 in=-"},
        {"list error", 12, list, refused, "12 1 406 in=-"},
        {"members counted as they arrive", 13, members,
         result + "<query><contacts ver='v3'><group gid='g1' name='A' num='2' ver='1'>"
                  "<user uid='u1' cid='c1' name='Bob &amp; Co' a='bob' m='139' d='d1' t='t1'/><user uid='u2'/>"
                  "<user uid='u3'/><user uid='u4'/><user uid='u5'/></group><group gid='g2'/></contacts></query></iq>",
         "13 0 0 in=g1 members v3: [g1,A,5,1 u1/c1/Bob & Co/bob/139/d1/t1 u2////// u3////// u4////// u5//////]"
         " [g2,,0,]"},
        {"members without contacts have no record", 13, members, result + "<query/></iq>", "13 0 0 in=g1"},
        {"members error", 13, members, refused, "13 1 406 in=g1"},
        // The changes complete on the server's answer instead of waiting for the time limit.
        {"create", 14, [](CEIMProcess& p) { return p.Udef_CreateUdefGroup("Team"); }, ok, "14 0 0 in=Team"},
        {"rename answered at once", 15, rename, ok, "15 0 0 in=g'1"},
        {"rename refused", 15, rename, refused, "15 1 406 in=g'1"},
        {"delete group", 16, [](CEIMProcess& p) { return p.Udef_DeleteUdefGroup("g1"); }, ok, "16 0 0 in=g1"},
        {"move group", 17, [](CEIMProcess& p) { return p.Udef_MoveUdefGroupfromRanktoRank("g1", 1, 2); }, ok,
         "17 0 0 in=g1"},
        {"add members", 18, [](CEIMProcess& p) { return p.Udef_AddUsersuserList("g1", {member("g1", "u1", "")}); },
         ok, "18 0 0 in=g1"},
        {"delete members", 19, [](CEIMProcess& p) { return p.Udef_DeleteUsersuserIDList("g1", {}); }, refused,
         "19 1 406 in=g1"},
        {"move member", 20,
         [](CEIMProcess& p) { return p.Udef_MoveUserfromGroupIDtoGroupIDfromRanktoRank("u1", "g1", "g2", 0, 1); }, ok,
         "20 0 0 in=-"},
    };
    // The describer is passed in because the result records belong to these requests; the sending
    // and answering are the fixture's work.
    expectAnswers(cases, describeUdefGroup);
}

using UdefGroupRefusalTest = EngineTest;

// Before the login every request is refused; while logging in each is queued with its pending
// event and maximum delay (the token's 10 s, the public delay for the others).
TEST_F(UdefGroupRefusalTest, RequestsWaitForTheLoginWithTheirEventsAndDelays)
{
    CEIMProcess process;
    // An assertion, not an expectation, since the rest of the test works on an opened process. The
    // connection state is then set by hand below, so no login has to take place.
    ASSERT_EQ(process.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(std::make_shared<CEIMLoginInfo>(), kConnectTypeTcp,
                                                                   1, "", 0),
              0);
    // One request with the event number and the delay its queued entry must carry. The calls
    // capture the process by reference and run only while it is in scope.
    struct Case {
        std::function<int()> call;
        int event;
        int delay;
    };
    const int pub = kMaxDelayPublic;
    // The order matters in the second half of the test, where the position in this table gives the
    // expected id: the first row takes 1 and the token, the fifteenth, takes 15. Null records and
    // empty member lists are accepted here.
    const Case cases[] = {
        {[&] { return process.Udef_GetVersion(); }, 11, pub},
        {[&] { return process.Udef_GetGroupList(); }, 12, pub},
        {[&] { return process.Udef_GetGroupUser(std::string("g1")); }, 13, pub},
        {[&] { return process.Udef_CreateUdefGroup("n"); }, 14, pub},
        {[&] { return process.Udef_EditUdefGruopNamenewGroupName("g", "n"); }, 15, pub},
        {[&] { return process.Udef_DeleteUdefGroup("g"); }, 16, pub},
        {[&] { return process.Udef_MoveUdefGroupfromRanktoRank("g", 0, 1); }, 17, pub},
        {[&] { return process.Udef_AddUsersuserList("g", {}); }, 18, pub},
        {[&] { return process.Udef_DeleteUsersuserIDList("g", {}); }, 19, pub},
        {[&] { return process.Udef_MoveUserfromGroupIDtoGroupIDfromRanktoRank("u", "a", "b", 0, 1); }, 20, pub},
        {[&] { return process.SendMobileVer(nullptr); }, 4, pub},
        {[&] { return process.GetCfgInfo(); }, 5, pub},
        {[&] { return process.GetUserPerm(); }, 6, pub},
        {[&] { return process.GetCorpInfo("r"); }, 21, pub},
        {[&] { return process.GetToken(nullptr); }, 98, kMaxDelayStreamHead},
    };
    CGlbParam& glb = CGlbParam::instance();
    // None of these three states has reached the login, so all must refuse in the same way.
    for (int state : {kEIMStatusOpen, kEIMStatusPaused, kEIMStatusConnecting}) {
        SCOPED_TRACE(state);
        glb.setEIMStatus(state);
        for (const Case& c : cases) EXPECT_EQ(c.call(), kEIMWrongState);
        // Without a group argument the answer is still the wrong state, which shows that the state
        // is tested before the argument.
        EXPECT_EQ(process.Udef_GetGroupUser(std::nullopt), kEIMWrongState);
    }
    // A refusal must leave nothing behind in the queue, or the request would go out later although
    // its caller was told it failed.
    EXPECT_EQ(glb.SendQueue()->count(), 0u);
    glb.setEIMStatus(kEIMStatusLoggingIn);
    // A missing argument differs from an empty one: an empty text asks for the members of all
    // groups. This refused call must also take no id, because the first request below expects id
    // 1.
    EXPECT_EQ(process.Udef_GetGroupUser(std::nullopt), kEIMMissingArgument);
    int n = 0;  // no id was taken yet: the requests get 1, 2, ...
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // Stops at the first failure, since a request that took no id would shift the expected ids
        // of the rows after it.
        ASSERT_EQ(c.call(), kEIMAccepted);
        const auto pending = glb.EventProcess()->GetEventByID(++n);
        // The optional must hold an entry before the two lines below read through it.
        ASSERT_TRUE(pending.has_value());
        EXPECT_EQ(pending->sys_EventType, c.event);
        EXPECT_EQ(pending->sys_iMaxDelayTime, c.delay);
    }
    // All fifteen accepted requests are still waiting, so none was sent ahead of the login and the
    // refused call added nothing.
    EXPECT_EQ(glb.SendQueue()->count(), std::size(cases));
    (void)process.Close();
}
