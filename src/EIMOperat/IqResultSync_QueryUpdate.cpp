/*
 * Translates a sync note into one EIM_SyncInfo, whose flags tell what has changed and whose other
 * fields carry the ids and details. OnResult checks the query and its namespace and passes it to
 * ParseNote, which gives each child element to readChild. That function picks a branch by element
 * name and leaves the longer `dept` and `mail` cases to readDept and readMail. They all write to
 * the same record, so the order of the children matters when two of them set the same field.
 */
#include "EIMOperat/IqResultSync_QueryUpdate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

using Op = CXmlNodeOperat;

// ActionType of an organisation change: "new" 1, "modify" 2, "stop" 3, "sort" 4, else 0.
std::uint8_t actionType(const std::optional<std::string>& action)
{
    if (!action) return kSyncActionNone;
    if (*action == "new") return kSyncActionNew;
    if (*action == "modify") return kSyncActionModify;
    if (*action == "stop") return kSyncActionStop;
    if (*action == "sort") return kSyncActionSort;
    return kSyncActionNone;
}

// Runs the setter only when there is a value, so an absent attribute leaves the record's field as
// it was.
void setIf(const std::optional<std::string>& value, auto&& setter)
{
    if (value) setter(*value);
}

// The user's text holds two order numbers and is parsed here, unlike the text of a department or
// title, which is stored as it comes.
std::shared_ptr<EIM_Sync_UserUpdate> userChange(const tagXmlNode* user)
{
    auto change = std::make_shared<EIM_Sync_UserUpdate>();
    change->setActionType(actionType(engine::attr(user, "action")));
    setIf(engine::attr(user, "id"), [&](const std::string& v) { change->setUserID(v); });
    setIf(engine::attr(user, "dept"), [&](const std::string& v) { change->setDeptID(v); });
    // "company order,department order"; a text without a comma gives the company order alone.
    const std::string text = engine::textOf(user);
    const std::size_t comma = text.find(',');
    // For "12,5" the comma is at 2, so the parts are "12" and "5". Without a comma, npos as the
    // length takes the whole text: "12" gives company order 12, and DeptOrder is not set.
    change->setCompanyOrder(engine::int32Value(std::string_view(text).substr(0, comma)));
    if (comma != std::string::npos) change->setDeptOrder(engine::int32Value(std::string_view(text).substr(comma + 1)));
    return change;
}

// The element's text goes into DeptSortIDs unsplit; an element without text leaves that field
// unset.
std::shared_ptr<EIM_Sync_DeptUpdate> deptChange(const tagXmlNode* dept)
{
    auto change = std::make_shared<EIM_Sync_DeptUpdate>();
    change->setActionType(actionType(engine::attr(dept, "action")));
    setIf(engine::attr(dept, "id"), [&](const std::string& v) { change->setDeptID(v); });
    setIf(engine::attr(dept, "name"), [&](const std::string& v) { change->setDeptName(v); });
    setIf(engine::attr(dept, "parentdept"), [&](const std::string& v) { change->setParentDeptID(v); });
    if (dept->text) change->setDeptSortIDs(*dept->text);
    return change;
}

// Works like deptChange, but a title has no parent to record.
std::shared_ptr<EIM_Sync_TitleUpdate> titleChange(const tagXmlNode* title)
{
    auto change = std::make_shared<EIM_Sync_TitleUpdate>();
    change->setActionType(actionType(engine::attr(title, "action")));
    setIf(engine::attr(title, "id"), [&](const std::string& v) { change->setTitleID(v); });
    setIf(engine::attr(title, "name"), [&](const std::string& v) { change->setTitleName(v); });
    if (title->text) change->setTitleSortIDs(*title->text);
    return change;
}

// A missing type is handled as "all", which sets the flag alone and reads neither version nor
// details. A type other than "all" and "update" changes nothing in the record.
void readDept(const tagXmlNode* c, EIM_SyncInfo& info)
{
    const auto type = engine::attr(c, "type");
    if (!type || *type == "all") {
        info.setOrgUpdateFlag(kOrgUpdateAll);
        return;
    }
    if (*type != "update") return;
    setIf(engine::attr(c, "ver"), [&](const std::string& v) { info.setOrgVersion(v); });
    // These are three separate tests, not a chain, so one note may carry several changes. With
    // both `user` and `title` present, both records are stored, and the last flag set is the one
    // for the title.
    if (const tagXmlNode* user = Op::XmlGetChildNodeTag(c, "user")) {
        info.setOrg_UserUpdate(userChange(user));
        info.setOrgUpdateFlag(kOrgUpdateUser);
    }
    if (const tagXmlNode* dept = Op::XmlGetChildNodeTag(c, "dept")) {
        info.setOrg_DeptUpdate(deptChange(dept));
        info.setOrgUpdateFlag(kOrgUpdateDept);
    }
    if (const tagXmlNode* title = Op::XmlGetChildNodeTag(c, "title")) {
        info.setOrg_TitleUpdate(titleChange(title));
        info.setOrgUpdateFlag(kOrgUpdateTitle);
    }
}

// The mail flag is set before the type is looked at, so an unknown type still reports a mail
// change, only without a MailType.
void readMail(const tagXmlNode* c, EIM_SyncInfo& info)
{
    info.setMail(true);
    const auto type = engine::attr(c, "type");
    if (!type) {
        // Same MailType as "unread", but `u_num` is not read, so the unread count stays unset.
        info.setMailType(1);
    } else if (*type == "unread") {
        info.setMailType(1);
        info.setMailUnReadCount(engine::int32Value(engine::attr(c, "u_num").value_or(std::string())));
    } else if (*type == "new") {
        info.setMailType(2);
    } else if (*type == "read") {
        info.setMailType(3);
    } else if (*type == "set-unread") {
        info.setMailType(4);
    }
    // Read whatever the type is, unknown types included.
    setIf(engine::nonEmptyChildText(c, "ids"), [&](const std::string& v) { info.setMailIds(v); });
}

// Branches on the element name. There is no final else, so an unknown name leaves the record
// untouched.
void readChild(const tagXmlNode* c, EIM_SyncInfo& info)
{
    const std::string& name = c->name;
    // These lookups run only in the branches that call them. When they give no value, setIf skips
    // the setter, so a flag can be set with no ids beside it.
    auto ids = [&] { return engine::nonEmptyChildText(c, "ids"); };
    auto firstId = [&] { return engine::nonEmptyChildText(c, "id"); };
    if (name == "version") {
        info.setVersion(true);
    } else if (name == "dept") {
        readDept(c, info);
    } else if (name == "gconf") {
        info.setGconf(true);
    } else if (name == "perm") {
        info.setPerm(true);
    } else if (name == "corp_info") {
        const auto type = engine::attr(c, "type").value_or(std::string());
        // "resource" gives "r", "space" "s" and "addr" "a". Any other type, or none, gives an
        // empty string, and CorpInfo is still set.
        info.setCorpSyncType(type == "resource" ? "r" : type == "space" ? "s" : type == "addr" ? "a" : "");
        info.setCorpInfo(true);
    } else if (name == "advert") {
        info.setAdvert(true);
    } else if (name == "udef") {
        info.setUdef_Type(0);
        // "add" gives 1, "delete" 2, "modify" 3 and any other text 0; without the attribute,
        // Udef_Action is not set at all.
        if (const auto action = engine::attr(c, "action")) {
            info.setUdef_Action(*action == "add" ? 1 : *action == "delete" ? 2 : *action == "modify" ? 3 : 0);
        }
        setIf(engine::nonEmptyChildText(c, "gid"), [&](const std::string& v) { info.setGIDs(v); });
    } else if (name == "msg") {
        info.setMsg(true);
        setIf(ids(), [&](const std::string& v) { info.setMsgIds(v); });
    } else if (name == "sms") {
        const auto type = engine::attr(c, "type");
        // A missing type is handled as "res". A type other than "res" and "zf" sets neither flag,
        // and its ids are dropped.
        if (!type || *type == "res") {
            info.setSms(true);
            setIf(ids(), [&](const std::string& v) { info.setSmsIds(v); });
        } else if (*type == "zf") {
            info.setSms_ZF(true);
            setIf(ids(), [&](const std::string& v) { info.setSms_ZFIds(v); });
        }
    } else if (name == "mail") {
        readMail(c, info);
    } else if (name == "ft") {
        info.setFile(true);
        setIf(ids(), [&](const std::string& v) { info.setSids(v); });
    } else if (name == "un_list") {
        info.setunList(true);
    } else if (name == "un_org_buddy") {
        // The flag does not depend on the `id` child: without one, the change is reported with no
        // cid set. The other branches that use firstId work the same way.
        info.setunorgbuddy(true);
        setIf(firstId(), [&](const std::string& v) { info.setunorgbuddy_cid(v); });
    } else if (name == "un_org_local") {
        info.setunorglocal(true);
        setIf(firstId(), [&](const std::string& v) { info.setunorglocal_cid(v); });
    } else if (name == "un_info_buddy") {
        info.setunbuddyinfo(true);
        setIf(firstId(), [&](const std::string& v) { info.setunbuddyinfo_cid(v); });
    } else if (name == "un_info_card") {
        info.setuncardinfo(true);
        setIf(firstId(), [&](const std::string& v) { info.setuncardinfo_userID(v); });
    }
}

}  // namespace

// Gives a record in every case: a null query yields a new one with nothing set, so callers need no
// null test on the result.
std::shared_ptr<EIM_SyncInfo> IqResultSync_QueryUpdate::ParseNote(const tagXmlNode* query)
{
    auto info = std::make_shared<EIM_SyncInfo>();
    if (query == nullptr) return info;
    for (const tagXmlNode* c : query->child) {
        if (c != nullptr) readChild(c, *info);
    }
    return info;
}

void IqResultSync_QueryUpdate::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* query = Op::XmlGetChildNodeTag(iq, "query");
    const auto ns = Op::XmlGetAttrValueMyKey(query, "xmlns");
    // Must come before the namespace comparison, which dereferences `ns`. Whoever receives the
    // event has to expect a null record from this path, although the request did not fail.
    if (query == nullptr || !ns) {
        complete(iqId, nullptr);
        return;
    }
    if (*ns != "tavor:sync") {
        fail(iqId, iq, userData);
        return;
    }
    complete(iqId, ParseNote(query));
}
