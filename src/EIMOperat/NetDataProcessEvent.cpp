// Pushed "tavor:event" sets: the events of the user's chat groups on the group servers (data,
// server, quota, messages, invitations, members, owner, dissolution, files), each reported as
// its group event record. Nothing is answered; acknowledgements are the service's own request.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CNetDataProcess.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/GroupRecords.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EngineHelpers.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

using Op = CXmlNodeOperat;

// updateType of a member change whose kind this client does not know: never mistaken for a
// member who joined (0).
constexpr std::int32_t kGroupMemberUnknown = -1;

// What every group event reads besides its payload.
struct EventHead {
    // These pointers lead into the stanza being processed and stay null when their element is
    // missing. They are usable only while that tree exists, so a builder has to copy whatever its
    // record keeps.
    const tagXmlNode* query = nullptr;
    const tagXmlNode* payload = nullptr;
    const tagXmlNode* group = nullptr;  // the payload's group child
    std::string mid;                    // the id to acknowledge; empty when none is asked for
    std::optional<ns::Date> stamp;
};

// Attribute `key` of `node` when present.
template <class Setter>
void setAttr(const tagXmlNode* node, std::string_view key, Setter&& set)
{
    // An attribute that is present but empty still reaches the setter; only an absent one is
    // skipped.
    if (auto v = engine::attr(node, key)) set(*v);
}

// Text of the child `tag` of `node` when the child exists and has text.
template <class Setter>
void setText(const tagXmlNode* node, std::string_view tag, Setter&& set)
{
    if (auto v = engine::childTextIfAny(node, tag)) set(*v);
}

// Reads an attribute as an unsigned count, an absent one being converted like an empty string. The
// value is parsed as signed and then cast, so a parsed -1 would come out as 4294967295.
std::uint32_t count(const tagXmlNode* node, std::string_view key)
{
    return static_cast<std::uint32_t>(engine::int32Value(engine::attr(node, key).value_or(std::string())));
}

// Fields shared by the records that carry a group's id, name and code.
template <class Record>
void groupIdNameCode(const EventHead& h, Record& r)
{
    // Each field is set on its own, so a group element with only an `id` leaves name and code as
    // constructed.
    setAttr(h.group, "id", [&](const std::string& v) { r.setgroupID(v); });
    setAttr(h.group, "name", [&](const std::string& v) { r.setgroupName(v); });
    setAttr(h.group, "code", [&](const std::string& v) { r.setgroupCode(v); });
}

// Title and notice are read from the payload itself, unlike in inviteRequest, where they sit
// inside the group element.
std::shared_ptr<ns::Object> groupUpdate(const EventHead& h)
{
    auto r = std::make_shared<EIM_Group_UpdateInfo>();
    r->setstamp(h.stamp);
    setAttr(h.group, "id", [&](const std::string& v) { r->setgroupID(v); });
    setAttr(h.group, "name", [&](const std::string& v) { r->setgroupName(v); });
    setText(h.payload, "title", [&](const std::string& v) { r->settitle(v); });
    setText(h.payload, "notice", [&](const std::string& v) { r->setnotice(v); });
    r->setmid(h.mid);
    return r;
}

// Only the action `reset` with both attributes present yields an address and id pair. In other
// cases the record carries just the id to acknowledge, and the event is still reported.
std::shared_ptr<ns::Object> serviceUpdate(const EventHead& h)
{
    auto r = std::make_shared<EIM_Group_UpdateService>();
    if (engine::childText(h.payload, "action") == "reset") {
        const auto addr = engine::attr(h.group, "new_addr");
        const auto id = engine::attr(h.group, "id");
        if (addr && id) r->setserviceUpdateInfo({{*addr, *id}});
    }
    r->setmid(h.mid);
    return r;
}

// The counts come from the payload's `resource` element; the group child is not used, and both
// setters run even when `resource` is missing.
std::shared_ptr<ns::Object> resourceUpdate(const EventHead& h)
{
    auto r = std::make_shared<EIM_Group_ResourseInfo>();
    const tagXmlNode* resource = Op::XmlGetChildNodeTag(h.payload, "resource");
    r->setgroupAvailableCount(count(resource, "avail"));
    r->setgroupResourceTotalCount(count(resource, "total"));
    r->setmid(h.mid);
    return r;
}

// Tells only which group has something new; no message content is read here.
std::shared_ptr<ns::Object> newMessage(const EventHead& h)
{
    auto r = std::make_shared<EIM_Group_NewMessageInfo>();
    setAttr(h.group, "id", [&](const std::string& v) { r->setgid(v); });
    r->setmid(h.mid);
    return r;
}

// Gathers the invitation from several levels: the group child and its `owner` and `member`
// elements describe the group, while the payload's `from` gives the sender's JID and name.
std::shared_ptr<ns::Object> inviteRequest(const EventHead& h)
{
    auto r = std::make_shared<EIM_Group_InviteInfo>();
    r->setmid(h.mid);
    r->setstamp(h.stamp);
    groupIdNameCode(h, *r);
    setAttr(h.group, "addr", [&](const std::string& v) { r->setgroupAddr(v); });
    setText(h.group, "title", [&](const std::string& v) { r->settitle(v); });
    setText(h.group, "notice", [&](const std::string& v) { r->setnotice(v); });
    const tagXmlNode* owner = Op::XmlGetChildNodeTag(h.group, "owner");
    setAttr(owner, "name", [&](const std::string& v) { r->setownerName(v); });
    // The JID is the element's text and the name its attribute. The text is optional, so both the
    // node and its text are tested before it is dereferenced.
    if (owner != nullptr && owner->text) r->setownerJID(*owner->text);
    // This is the group's own creation time, kept apart from the event's stamp set above.
    setText(h.group, "createtime", [&](const std::string& v) { r->setcreateStamp(KArith::IsoToLocalTime(v)); });
    const tagXmlNode* member = Op::XmlGetChildNodeTag(h.group, "member");
    r->setmemberCount(count(member, "count"));
    r->setmemberLimit(count(member, "limit"));
    const tagXmlNode* from = Op::XmlGetChildNodeTag(h.payload, "from");
    if (from != nullptr && from->text) r->setfromJID(*from->text);
    setAttr(from, "name", [&](const std::string& v) { r->setfromName(v); });
    return r;
}

// Reads the same group fields and `from` as inviteRequest, but no address, owner or counts; the
// reason stands beside the group in the payload, not inside it.
std::shared_ptr<ns::Object> inviteReject(const EventHead& h)
{
    auto r = std::make_shared<EIM_Group_RejectInviteInfo>();
    r->setmid(h.mid);
    r->setstamp(h.stamp);
    groupIdNameCode(h, *r);
    const tagXmlNode* from = Op::XmlGetChildNodeTag(h.payload, "from");
    if (from != nullptr && from->text) r->setfromJID(*from->text);
    setAttr(from, "name", [&](const std::string& v) { r->setfromName(v); });
    setText(h.payload, "reason", [&](const std::string& v) { r->setreason(v); });
    return r;
}

// Maps a change type to its code: "exit" gives kGroupMemberExit, while an absent type and one not
// in the table both give kGroupMemberUnknown.
std::int32_t memberChange(const std::optional<std::string>& type)
{
    // Built once, on the first call, and only read afterwards.
    static const std::map<std::string, std::int32_t, std::less<>> kTypes = {
        {"new", kGroupMemberNew},
        {"exit", kGroupMemberExit},
        {"remove", kGroupMemberRemove},
        {"add_admin", kGroupMemberAddAdmin},
        {"delete_admin", kGroupMemberDeleteAdmin},
    };
    if (!type) return kGroupMemberUnknown;
    const auto it = kTypes.find(*type);
    return it != kTypes.end() ? it->second : kGroupMemberUnknown;
}

// Collects the members' changes into one record in document order, so a push naming three members
// is reported as one event with three entries.
std::shared_ptr<ns::Object> userUpdate(const EventHead& h)
{
    auto r = std::make_shared<EIM_Group_UpdateUserInfo>();
    r->setstamp(h.stamp);
    groupIdNameCode(h, *r);
    EIM_Group_UpdateUserInfo::MemberChanges changes;
    if (const tagXmlNode* member = Op::XmlGetChildNodeTag(h.payload, "member")) {
        for (const tagXmlNode* u : member->child) {
            // Other tags are skipped, but a `u` without an id or with an unlisted type is kept, so
            // the receiver must expect entries with no JID set or with updateType -1.
            if (u == nullptr || u->name != "u") continue;
            auto info = std::make_shared<EIM_Group_UpdateUserInfo_MemberInfo>();
            setAttr(u, "i", [&](const std::string& v) { info->setjid(v); });
            setAttr(u, "n", [&](const std::string& v) { info->setname(v); });
            info->setupdateType(memberChange(engine::attr(u, "type")));
            changes.push_back(std::move(info));
        }
    }
    // The list is set even when it is empty, as it is when the payload has no `member` element.
    r->setmemberUpdateInfoList(std::move(changes));
    r->setmid(h.mid);
    return r;
}

// The new owner is taken from the payload's `new_owner` element, with the JID as its text; of the
// group only the id is read.
std::shared_ptr<ns::Object> assign(const EventHead& h)
{
    auto r = std::make_shared<EIM_Group_AssignInfo>();
    r->setstamp(h.stamp);
    setAttr(h.group, "id", [&](const std::string& v) { r->setgroupID(v); });
    const tagXmlNode* owner = Op::XmlGetChildNodeTag(h.payload, "new_owner");
    setAttr(owner, "name", [&](const std::string& v) { r->setownerName(v); });
    if (owner != nullptr && owner->text) r->setownerJID(*owner->text);
    r->setmid(h.mid);
    return r;
}

// The event's stamp is not copied into this record, unlike in most of the other group changes.
std::shared_ptr<ns::Object> destroy(const EventHead& h)
{
    auto r = std::make_shared<EIM_Group_DestroyInfo>();
    groupIdNameCode(h, *r);
    setText(h.payload, "reason", [&](const std::string& v) { r->setreason(v); });
    r->setmid(h.mid);
    return r;
}

// The whole `id` attribute goes into the record as one string; nothing here splits it.
std::shared_ptr<ns::Object> offlineMessages(const EventHead& h)
{
    auto r = std::make_shared<EIM_Group_OfflineMsg>();
    setAttr(h.group, "id", [&](const std::string& v) { r->setgids(v); });
    r->setmid(h.mid);
    return r;
}

// The file events carry no id to acknowledge.
std::shared_ptr<ns::Object> fileList(const EventHead& h)
{
    // Serves both the new and the delete row of kKinds, so the event number is the only thing that
    // tells the two apart.
    auto r = std::make_shared<EIM_Group_ListFileAction>();
    setAttr(h.group, "id", [&](const std::string& v) { r->setgid(v); });
    setText(h.payload, "sid", [&](const std::string& v) { r->setsid(v); });
    return r;
}

std::shared_ptr<ns::Object> messageFile(const EventHead& h)
{
    auto r = std::make_shared<EIM_Group_NewMsgFile>();
    setAttr(h.group, "id", [&](const std::string& v) { r->setgid(v); });
    setText(h.payload, "imgid", [&](const std::string& v) { r->setimgid(v); });
    return r;
}

// Ties an action type to the event number it is reported under and to the function that builds its
// record. A further type needs one row in kKinds and a builder with this signature.
struct GroupEventKind {
    std::string_view name;  // the action's type
    std::int16_t event;
    // Called for each matching event, even when payload or group is null, so a builder has to cope
    // with both.
    std::shared_ptr<ns::Object> (*build)(const EventHead&);
};

// Names must stay unique: the search in ProTavorEventUserData runs to the end of the table, so the
// last of two equal names would win.
constexpr GroupEventKind kKinds[] = {
    {"gs_group_update", kEventGroupUpdate, groupUpdate},     {"gs_service_update", kEventGroupServiceUpdate, serviceUpdate},
    {"gs_resource_update", kEventGroupResourceUpdate, resourceUpdate}, {"gs_msg_new", kEventGroupNewMessage, newMessage},
    {"gs_user_invite_request", kEventGroupInviteRequest, inviteRequest}, {"gs_user_invite_reject", kEventGroupInviteReject, inviteReject},
    {"gs_user_update", kEventGroupUserUpdate, userUpdate},       {"gs_group_assign", kEventGroupAssign, assign},
    {"gs_group_destroy", kEventGroupDestroy, destroy},        {"gs_msg_offline", kEventGroupOfflineMessages, offlineMessages},
    {"gs_fs_list_new", kEventGroupFileListNew, fileList},         {"gs_fs_list_delete", kEventGroupFileListDelete, fileList},
    {"gs_fs_msg_new", kEventGroupMessageFile, messageFile},
};

}  // namespace

// Reads the common parts into an EventHead, picks the table row by the action's type, and reports
// the record its builder returns. A push without a type, or with one that is not in kKinds, is
// dropped without a report.
void CNetDataProcess::ProTavorEventUserData(tagXmlNode* node, CEIMLoginInfo* /*userData*/)
{
    if (node == nullptr) return;
    EventHead h;
    h.query = Op::XmlGetChildNodeTag(node, "query");
    const tagXmlNode* action = Op::XmlGetChildNodeTag(h.query, "action");
    const auto type = engine::attr(action, "type");
    if (!type) return;
    const GroupEventKind* kind = nullptr;
    for (const GroupEventKind& k : kKinds) {
        if (k.name == *type) kind = &k;
    }
    if (kind == nullptr) return;
    // The id is kept only when `ack` reads as 1: with ack "0" and mid "7", `mid` stays empty and
    // the record asks for no acknowledgement.
    if (engine::int32Value(engine::attr(action, "ack").value_or(std::string())) == 1) {
        h.mid = engine::attr(action, "mid").value_or(std::string());
    }
    const std::string stamp = engine::childText(h.query, "stamp");
    // Without stamp text the optional stays unset, which the builders pass on as it is.
    if (!stamp.empty()) h.stamp = KArith::IsoToLocalTime(stamp);
    h.payload = Op::XmlGetChildNodeTag(h.query, "payload");
    h.group = Op::XmlGetChildNodeTag(h.payload, "group");
    // The record is built while the nodes `h` points to are still in place, and the report
    // receives only the finished record.
    engine::report(kind->event, kind->build(h));
}
