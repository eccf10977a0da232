/*
 * Runs the generated net center commands through `excuteCmd`, first with an engine that is not
 * logged in and then in a session with the loopback IM server. The first test looks at result
 * codes only. The second walks a table of filled commands over one login, finds the stanza that
 * each row caused in the server's record and compares its text. Where a row asks for it, the
 * stanza's id then leads back to the request record the engine keeps pending, so values that stay
 * local are checked as well as those that are sent.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMBrtReMsg.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMStruct/BroadcastRecords.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/IqProcess.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "tests/KovaltService/serviceimpl/Module/NetCenter/NetCenterFixture.h"

using netcentertest::LoggedInNetCenterTest;
using netcentertest::NetCenterTest;

namespace {

// A notice (or a reply to one) of form `formType`; with `to`, addressed to user "u1" of
// company "c1".
std::shared_ptr<CEIMBrtMsg> notice(int formType, bool to)
{
    auto msg = std::make_shared<CEIMBrtMsg>();
    msg->setFormType(static_cast<std::int16_t>(formType));
    msg->setSubject("subject");
    msg->setMsg("body");
    // Without `to` no recipient element is added; the row that expects a reply to be refused
    // depends on that.
    if (to) {
        auto element = std::make_shared<CEIMToElementInfo>();
        element->setToUsers("u1");
        element->setCompanyID("c1");
        msg->Tos()->setToElementList({element});
    }
    // The id of the quoted notice is set in both cases, so the refused reply lacks nothing but its
    // recipient.
    msg->ReBrtMsg()->setMid("m9");
    return msg;
}

// Builds a command for a table row in one expression. The generic lambdas of the rows receive the
// command as its concrete class, so they can call that class's setters; without `fill` the command
// keeps its defaults.
template <class Command>
std::shared_ptr<Command> make(const std::function<void(Command&)>& fill = {})
{
    auto command = std::make_shared<Command>();
    if (fill) fill(*command);
    return command;
}

// The request record the engine keeps pending for the stanza `sent`.
std::shared_ptr<ns::Object> pendingRecord(const kvtest::ImStanza& sent)
{
    // The id attribute of the stanza holds the number under which the engine files the event, so
    // no other handle on the request is needed.
    const int n = IqProcess::IqIdNumber(sent.attribute("id"), "pip_");
    auto pending = CGlbParam::instance().EventProcess()->GetEventByID(n);
    // Null when no event is pending under that number. The record checks cast the result first and
    // assert on the cast, so a null record fails the test instead of being dereferenced.
    return pending ? pending->in_pParam : nullptr;
}

}  // namespace

TEST_F(NetCenterTest, EveryCommandIsRefusedByTheEngineWhileNotLoggedIn)
{
    // Every generated class, with its defaults.
    std::vector<std::shared_ptr<NetCommand>> commands;
// Only the class name matters here; the variadic part swallows whatever else the list passes for a
// command.
#define NETCMD_TEST_MAKE(Class, ...) commands.push_back(std::make_shared<Class>());
#define NETCMD_TEST_NONE(...)
    // The list takes three macros. Entries handed to the first two each add an object, while those
    // handed to the third expand to nothing and so do not count towards the 52.
    NET_COMMANDS(NETCMD_TEST_MAKE, NETCMD_TEST_MAKE, NETCMD_TEST_NONE)
#undef NETCMD_TEST_MAKE
#undef NETCMD_TEST_NONE
    ASSERT_EQ(commands.size(), 52u);  // the whole family
    for (const auto& command : commands) {
        SCOPED_TRACE(command->className());
        const std::string name = command->className();
        // These two classes answer 0 even without a login, so they are told apart by name; for the
        // rest the engine's own refusal code has to come back unchanged through `excuteCmd`.
        const bool makesNoRequest = name == "NetCmd_IMNecessaryDataDownload" || name == "NetCmd_FetchUnCorpSignature";
        EXPECT_EQ(center_->excuteCmd(command), makesNoRequest ? 0 : kEIMWrongState);
    }
    // Executed on its own, without an engine, a command is refused the same way.
    EXPECT_EQ(std::make_shared<NetCmd_GetOrgVersion>()->excute(), NetCommand::kNoEngine);
}

TEST_F(LoggedInNetCenterTest, CommandsSendTheirRequestWithTheirParametersInOrder)
{
    struct Case {
        const char* name;
        std::shared_ptr<NetCommand> command;
        int result;                          // what excuteCmd answers
        std::string marker;                  // identifies the stanza; "" when nothing is sent
        std::vector<std::string> fragments;  // the stanza holds each
        std::vector<std::string> absent;     // and none of these
        // An empty function means that the row does not look at the pending record.
        std::function<void(const std::shared_ptr<ns::Object>&)> checkRecord;  // the pending request record
    };
    // Makes a record check for notices and replies. The two use different record classes, so both
    // casts are tried and the one that succeeds supplies the type; if neither does, the assertion
    // stops before the null pointer is used.
    const auto brtType = [](int expected) {
        return [expected](const std::shared_ptr<ns::Object>& record) {
            auto part = std::dynamic_pointer_cast<EIM_BRT_MsgSendPart>(record);
            auto revert = std::dynamic_pointer_cast<EIM_BRT_MsgRevert>(record);
            ASSERT_TRUE(part || revert);
            EXPECT_EQ(part ? part->BRTType() : revert->BRTType(), expected);
        };
    };
    const std::vector<Case> cases = {
        {"group members without a group id ask for the empty id", make<NetCmd_GetUdefUser>(), 0,
         "<action type='group-user'/>", {"tavor:udef"}, {"<group>"}, {}},
        {"group members of one group", make<NetCmd_GetUdefUser>([](auto& c) { c.setgroupID("g1"); }), 0,
         "<action type='group-user'/>", {"<group>g1</group>"}, {}, {}},
        {"moving a member keeps the argument order",
         make<NetCmd_MoveUdefGroupUser>([](auto& c) {
             // All five values differ, so two swapped arguments would change the attribute string
             // the row expects.
             c.setuserID("u7");
             c.setfromGroupID("gA");
             c.settoGroupID("gB");
             c.setfromRank(2);
             c.settoRank(5);
         }),
         0, "move-user", {"uid='u7' from-gid='gA' to-gid='gB' from-rank='2' to-rank='5'"}, {}, {}},
        {"a download activation puts the task id in the record, not the stanza",
         make<NetCmd_RequestActiveFile>([](auto& c) {
             c.setsid("S1");
             c.settaskid("T1");
             c.sethostid("H1");
             c.setoffset(5);
             c.setlength(9);
         }),
         0, "<activate/>", {"<hostid>H1</hostid><sid>S1</sid><activate/><range offset='5' length='9'/>"}, {"T1"},
         [](const std::shared_ptr<ns::Object>& record) {
             auto text = std::dynamic_pointer_cast<EIM_StringRecord>(record);
             // Also fails when no request is pending, since casting a null record gives null.
             ASSERT_TRUE(text);
             EXPECT_EQ(text->Text(), "T1");
         }},
        {"the company card asks for resources, space and address", make<NetCmd_GetCompanyInfo>(), 0,
         "tavor:corp_info", {"<action type='poll'><resource/><space/><addr/></action>"}, {}, {}},
        {"deleting a server message", make<NetCmd_DeleteMessage>([](auto& c) {
             // Type 2 has to come out as the category word "event" in the stanza.
             c.setmsgType(2);
             c.setmid("m42");
         }),
         0, "<mid>m42</mid>", {"<category>event</category>"}, {}, {}},
        {"a notice of form 2 is sent as form 0", make<NetCmd_SendExtmsg>([](auto& c) { c.setextmsg(notice(2, true)); }),
         0, "<subject>subject</subject>", {"multi</form>", "<users>u1</users>"}, {}, brtType(0)},
        {"a notice of form 3 is sent as form 1", make<NetCmd_SendExtmsg>([](auto& c) { c.setextmsg(notice(3, true)); }),
         0, "<subject>subject</subject>", {"muc</form>"}, {}, brtType(1)},
        {"a notice of another form is sent as form 2",
         make<NetCmd_SendExtmsg>([](auto& c) { c.setextmsg(notice(1, true)); }), 0, "<subject>subject</subject>",
         {"multi</form>"}, {}, brtType(2)},
        {"a reply goes to the first recipient's user about the quoted notice",
         make<NetCmd_SendRevertExtmsg>([](auto& c) { c.setextmsg(notice(3, true)); }), 0, "<nc-type>revert</nc-type>",
         {"<mid>m9</mid><to>u1</to>", "muc</form>"}, {}, brtType(1)},
        {"a reply without a recipient is refused before the engine",
         make<NetCmd_SendRevertExtmsg>([](auto& c) { c.setextmsg(notice(2, false)); }), -1, "", {}, {}, {}},
        {"a fresh room join asks for unlimited history",
         make<NetCmd_IJoinRoom>([](auto& c) {
             // Room and nick are joined with a slash in the stanza, and that joined address serves
             // as the row's marker.
             c.setroomID("room1@conference.company1");
             c.setnick("alice");
             c.setrecordTime(1700000000);
         }),
         0, "room1@conference.company1/alice", {"<record time='1700000000'"}, {},
         [](const std::shared_ptr<ns::Object>& record) {
             auto join = std::dynamic_pointer_cast<EIM_MUC_IJoinRoom>(record);
             ASSERT_TRUE(join);
             // The largest 32-bit value stands for no limit. The row never sets a limit, so this
             // is what the command supplies by itself.
             EXPECT_EQ(join->unReadCountLimit(), 0xFFFFFFFFu);
             EXPECT_EQ(join->RoomID(), "room1@conference.company1");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the command runs, because rows share markers: both group member rows look
        // for the same action, and the three notice rows for the same subject. Counting from here
        // leaves out the stanzas of earlier rows.
        const std::size_t before = server_->stanzas().size();
        EXPECT_EQ(center_->excuteCmd(c.command), c.result);
        // That nothing was sent cannot be seen by waiting, so a known request is sent afterwards.
        // Once it has arrived, the record may have grown by that one stanza only.
        if (c.marker.empty()) {
            // Nothing but the sentinel may follow.
            ASSERT_EQ(center_->eimProcess().Sync_QueryUpdate("sentinel"), 0);
            ASSERT_EQ(stanzasWith("tavor:sync", before).size(), 1u);
            EXPECT_EQ(server_->stanzas().size(), before + 1);
            continue;
        }
        const auto sent = stanzasWith(c.marker, before);
        // Exactly one match: a request sent twice fails as well, and the accesses to `sent[0]`
        // below need the element.
        ASSERT_EQ(sent.size(), 1u);
        for (const std::string& fragment : c.fragments) EXPECT_TRUE(sent[0].contains(fragment)) << sent[0].text;
        for (const std::string& fragment : c.absent) EXPECT_FALSE(sent[0].contains(fragment)) << sent[0].text;
        if (c.checkRecord) c.checkRecord(pendingRecord(sent[0]));
    }
}
