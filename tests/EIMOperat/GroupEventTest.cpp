// Group events pushed by the loopback IM server over TLS ("tavor:event" sets): each event name
// as its record and event number, the acknowledgement id, hostile text arriving intact, and
// events that report nothing (unknown names, sets routed from another user).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EIMOperat/EIMStruct/GroupRecords.h"
#include "PubArith/KArith.h"
#include "tests/support/ChatTestFixture.h"

using chattest::LoggedInChatTest;
using enginetest::HeardEvent;

namespace {

// Turns pushed stanzas and the events they cause into plain text, so that a whole exchange can be
// checked as one string comparison. The stanza builder wraps a payload in the event envelope, and
// the describer casts the reported parameter to its record type and prints the fields in a fixed
// layout. Both sides share this stamp: it is sent in the envelope, and a record's date is later
// compared with its converted form. A change to the layout in the describer therefore has to be
// matched in the expected strings of the table.
constexpr const char* kEventStamp = "20261201T08:30:00";

// Reduces a date to one mark: "-" when absent, "T" when it equals the shared stamp, "?" for any
// other value. The stamp goes through KArith::IsoToLocalTime here, so expected strings need not
// spell out a converted time.
std::string when(const std::optional<ns::Date>& d)
{
    if (!d) return "-";
    return d == KArith::IsoToLocalTime(kEventStamp) ? "T" : "?";
}

std::string u(std::uint32_t n)
{
    return std::to_string(n);
}

// One event in a compact form: "<event> mid=<mid> <fields>".
std::string describeGroupEvent(const HeardEvent& e)
{
    std::string out = std::to_string(e.event);
    auto base = std::dynamic_pointer_cast<EIM_TAVOR_EVENT>(e.outParam);
    // No row expects a "?" after the event number, so a parameter of another type, a nonzero
    // status or a set inParam fails the comparison, while the number still shows which event it
    // was.
    if (!base || e.status != 0 || e.inParam) return out + " ?";
    out += " mid=" + base->mid();
    // Each r is scoped to its own condition and hides the null one before it. The first cast that
    // succeeds wins, so a record type derived from another in this chain would have to be tested
    // before its base.
    if (auto r = std::dynamic_pointer_cast<EIM_Group_UpdateInfo>(e.outParam)) {
        out += " " + when(r->stamp()) + " " + r->groupID() + "," + r->groupName() + "," + r->title() + "," + r->notice();
    } else if (auto r = std::dynamic_pointer_cast<EIM_Group_UpdateService>(e.outParam)) {
        // The new address is the key and the group id the value, giving "gs2:5222=>g1". An empty
        // collection adds nothing, which is how an action other than reset ends at "128 mid=m&1".
        for (const auto& [addr, id] : r->serviceUpdateInfo()) out += " " + addr + "=>" + id;
    } else if (auto r = std::dynamic_pointer_cast<EIM_Group_ResourseInfo>(e.outParam)) {
        out += " " + u(r->groupAvailableCount()) + "/" + u(r->groupResourceTotalCount());
    } else if (auto r = std::dynamic_pointer_cast<EIM_Group_NewMessageInfo>(e.outParam)) {
        out += " " + r->gid();
    } else if (auto r = std::dynamic_pointer_cast<EIM_Group_InviteInfo>(e.outParam)) {
        // Two dates are printed: the envelope's stamp and the group's creation time. The
        // invitation row writes the latter as a literal in its payload, so changing kEventStamp
        // alone would turn "created T" into "created ?".
        out += " " + when(r->stamp()) + " " + r->groupID() + "," + r->groupName() + "," + r->groupCode() + "," +
               r->groupAddr() + " " + r->title() + "," + r->notice() + " owner " + r->ownerName() + "/" +
               r->ownerJID() + " created " + when(r->createStamp()) + " " + u(r->memberCount()) + "/" +
               u(r->memberLimit()) + " from " + r->fromName() + "/" + r->fromJID();
    } else if (auto r = std::dynamic_pointer_cast<EIM_Group_RejectInviteInfo>(e.outParam)) {
        out += " " + when(r->stamp()) + " " + r->groupID() + "," + r->groupName() + "," + r->groupCode() + " from " +
               r->fromName() + "/" + r->fromJID() + " " + r->reason();
    } else if (auto r = std::dynamic_pointer_cast<EIM_Group_UpdateUserInfo>(e.outParam)) {
        out += " " + when(r->stamp()) + " " + r->groupID() + "," + r->groupName() + "," + r->groupCode();
        // Members print in list order with the numeric update type: new gives 0, exit 1, add_admin
        // 3, and the unrecognised mute gives -1. A member without a name leaves nothing after the
        // slash, as in "d@c/:-1".
        for (const auto& m : r->memberUpdateInfoList()) {
            out += " " + m->jid() + "/" + m->name() + ":" + std::to_string(m->updateType());
        }
    } else if (auto r = std::dynamic_pointer_cast<EIM_Group_AssignInfo>(e.outParam)) {
        // Separators are written even around empty fields. With an empty payload the group id
        // vanishes between two spaces and the owner shrinks to a slash, giving "134 mid= T  /".
        out += " " + when(r->stamp()) + " " + r->groupID() + " " + r->ownerName() + "/" + r->ownerJID();
    } else if (auto r = std::dynamic_pointer_cast<EIM_Group_DestroyInfo>(e.outParam)) {
        out += " " + r->groupID() + "," + r->groupName() + "," + r->groupCode() + " " + r->reason();
    } else if (auto r = std::dynamic_pointer_cast<EIM_Group_OfflineMsg>(e.outParam)) {
        out += " " + r->gids();
    } else if (auto r = std::dynamic_pointer_cast<EIM_Group_ListFileAction>(e.outParam)) {
        out += " " + r->gid() + " " + r->sid();
    } else if (auto r = std::dynamic_pointer_cast<EIM_Group_NewMsgFile>(e.outParam)) {
        out += " " + r->gid() + " " + r->imgid();
    }
    // A record derived from EIM_TAVOR_EVENT that matches no branch comes out as number and mid
    // alone, so a new record type needs its own branch before its fields are checked.
    return out;
}

// A pushed event set: `action` is the action element's attributes after its type.
std::string event(const std::string& type, const std::string& action, const std::string& payload,
                  const std::string& from = "es")
{
    // The pieces are joined without escaping, so callers pass text that is already valid XML, and
    // action must be empty or begin with a space to stay apart from the type attribute. The id is
    // the same for every set and cannot tell two pushes apart.
    return "<iq type='set' from='" + from + "' to='alice@company1/pip' id='ev1'><query xmlns='tavor:event'>"
           "<action type='" + type + "'" + action + "/><stamp>" + kEventStamp + "</stamp><payload>" + payload +
           "</payload></query></iq>";
}

}  // namespace

using GroupEventTest = LoggedInChatTest;

// Each row holds a label, the stanza to push and the descriptions expected from it; an empty list
// means that nothing may be reported. The sender matters too: "es" and the account's own address,
// even in different letter case, are accepted, while another user's is not.
TEST_F(GroupEventTest, PushedGroupEventsBecomeEvents127To141)
{
    // The id is escaped here and expected back as "m&1". Rows with ack='0' or no ack attribute
    // expect an empty mid although they send m2, and the file events expect it empty even with
    // this string.
    const std::string ack = " ack='1' mid='m&amp;1'";
    const chattest::PushCase cases[] = {
        {"group data with hostile text, acknowledged",
         event("gs_group_update", ack,
               "<group id='g1' name='A &lt;b&gt; &amp; &apos;c&apos;'/><title>T]]&gt;</title><notice>N&quot;</notice>"),
         {"127 mid=m&1 T g1,A <b> & 'c',T]]>,N\""}},
        {"no acknowledgement asked", event("gs_group_update", " ack='0' mid='m2'", "<group id='g1'/>"),
         {"127 mid= T g1,,,"}},
        {"no ack attribute", event("gs_group_update", " mid='m2'", "<group id='g1'/>"), {"127 mid= T g1,,,"}},
        {"server reset", event("gs_service_update", ack, "<action>reset</action><group id='g1' new_addr='gs2:5222'/>"),
         {"128 mid=m&1 gs2:5222=>g1"}},
        {"server update that is not a reset", event("gs_service_update", ack,
                                                    "<action>move</action><group id='g1' new_addr='gs2'/>"),
         {"128 mid=m&1"}},
        {"quota", event("gs_resource_update", ack, "<resource avail='3' total='10'/>"), {"129 mid=m&1 3/10"}},
        {"new message", event("gs_msg_new", ack, "<group id='g7'/>"), {"130 mid=m&1 g7"}},
        {"invitation",
         event("gs_user_invite_request", ack,
               "<group id='g1' name='Team' code='C1' addr='gs1:5222'><title>Hi</title><notice></notice>"
               "<owner name='Bob'>bob@company1</owner><createtime>20261201T08:30:00</createtime>"
               "<member count='4' limit='50'/></group><from name='Carol &amp; Co'>carol@company1</from>"),
         {"131 mid=m&1 T g1,Team,C1,gs1:5222 Hi, owner Bob/bob@company1 created T 4/50 from Carol & Co/carol@company1"}},
        {"invitation refused", event("gs_user_invite_reject", ack,
                                     "<group id='g1' name='Team' code='C1'/><from name='Dan'>dan@company1</from>"
                                     "<reason>busy &lt;now&gt;</reason>"),
         {"132 mid=m&1 T g1,Team,C1 from Dan/dan@company1 busy <now>"}},
        {"member changes in order; an unknown kind is not a new member",
         event("gs_user_update", ack,
               "<group id='g1' name='Team' code='C1'/><member><u i='a@c' n='A' type='new'/><u i='b@c' n='B' "
               "type='exit'/><u i='c@c' n='C' type='add_admin'/><u i='d@c' type='mute'/></member>"),
         {"133 mid=m&1 T g1,Team,C1 a@c/A:0 b@c/B:1 c@c/C:3 d@c/:-1"}},
        {"new owner", event("gs_group_assign", ack, "<group id='g1'/><new_owner name='Eve'>eve@company1</new_owner>"),
         {"134 mid=m&1 T g1 Eve/eve@company1"}},
        {"dissolved", event("gs_group_destroy", ack, "<group id='g1' name='Team' code='C1'/><reason>done</reason>"),
         {"135 mid=m&1 g1,Team,C1 done"}},
        {"offline messages", event("gs_msg_offline", ack, "<group id='g3'/>"), {"136 mid=m&1 g3"}},
        {"file added, never acknowledged", event("gs_fs_list_new", ack, "<group id='g1'/><sid>s9</sid>"),
         {"139 mid= g1 s9"}},
        {"file removed", event("gs_fs_list_delete", ack, "<group id='g1'/><sid>s9</sid>"), {"140 mid= g1 s9"}},
        {"message file", event("gs_fs_msg_new", ack, "<group id='g1'/><imgid>i5</imgid>"), {"141 mid= g1 i5"}},
        {"missing children leave fields empty", event("gs_group_assign", "", ""), {"134 mid= T  /"}},
        {"unknown event name", event("gs_group_unknown", ack, "<group id='g1'/>"), {}},
        {"set routed from another user", event("gs_group_destroy", ack, "<group id='g1'/>", "mallory@company1/pip"),
         {}},
        {"set from the account itself", event("gs_msg_offline", ack, "<group id='g4'/>", "Alice@company1"),
         {"136 mid=m&1 g4"}},
    };
    // The sentinel asks for no acknowledgement and names a group that no row uses, so its text
    // cannot be mistaken for the other 130 event, "130 mid=m&1 g7".
    expectPushes(cases, event("gs_msg_new", "", "<group id='sentinel'/>"), describeGroupEvent, "130 mid= sentinel");
}
