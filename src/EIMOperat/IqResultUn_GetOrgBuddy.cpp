/*
 * Rebuilds a partner company's directory from one answer in passes that must keep their order: the
 * users of `us` are registered first, then the titles, and last the `ds` tree, which only adds
 * titles and departments to users already registered. The three keyed lists are taken from the
 * result record once and passed by reference down the recursion. An answer without `us` ends
 * before any record is made.
 */
#include "EIMOperat/IqResultUn_GetOrgBuddy.h"

#include <memory>
#include <string>

#include "EIMObject/CEIMList.h"
#include "EIMOperat/EIMStruct/UnionRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

using Op = CXmlNodeOperat;

// The user that `u` names (attribute `i`) in `userList`, or null.
std::shared_ptr<EIM_un_User> userNamedBy(const tagXmlNode* u, const CEIMList& userList)
{
    // A missing `i` and an id that is not in the list both give null, so callers have a single
    // case to test.
    const auto id = engine::attr(u, "i");
    return id ? userList.searchAs<EIM_un_User>(*id) : nullptr;
}

}  // namespace

// Registers the department, then places its direct users, then descends, so a parent is added
// before its children. `titleList` is only handed on: a title id is stored on the user without
// being looked up there.
void IqResultUn_GetOrgBuddy::parserDeptNodeparentDeptIDtitleListdeptListuserList(const tagXmlNode* dept,
                                                                                  const std::string& parentDeptID,
                                                                                  CEIMList& titleList,
                                                                                  CEIMList& deptList,
                                                                                  CEIMList& userList)
{
    if (dept == nullptr) return;
    auto record = std::make_shared<EIM_un_Dept>();
    record->setparentDeptID(parentDeptID);
    // A department without `i` is still recorded, under the empty key, and its children then carry
    // an empty parent id just as top-level departments do.
    const std::string deptID = engine::attr(dept, "i").value_or(std::string());
    record->setdeptID(deptID);
    if (auto name = engine::attr(dept, "n")) record->setdeptName(*name);
    (void)deptList.appendaKey(record, deptID);
    for (const tagXmlNode* child : dept->child) {
        if (child == nullptr || child->name != "u") continue;
        if (auto user = userNamedBy(child, userList)) {
            // A user listed in several departments ends up with the one visited last, but keeps an
            // earlier title when the later entry has no `f`.
            if (auto title = engine::attr(child, "f")) user->settitleID(*title);
            user->setdeptID(deptID);
        }
    }
    // Sub-departments wait for a second pass, so a user listed both here and in a nested
    // department ends up in the nested one, wherever the elements stand.
    for (const tagXmlNode* child : dept->child) {
        if (child == nullptr || child->name != "d") continue;
        parserDeptNodeparentDeptIDtitleListdeptListuserList(child, deptID, titleList, deptList, userList);
    }
}

void IqResultUn_GetOrgBuddy::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    // Unlike the error answer, a result without `query` carries no server code.
    const tagXmlNode* query = ResultQuery(iqId, iq, userData, WithoutQuery::kFailed);
    if (query == nullptr) return;
    const tagXmlNode* company = Op::XmlGetChildNodeTag(query, "company");
    const tagXmlNode* us = Op::XmlGetChildNodeTag(company, "us");
    if (us == nullptr) {
        completeNoContent(iqId);
        return;
    }
    auto result = std::make_shared<EIM_un_UserList>();
    if (auto id = engine::attr(company, "id")) result->setunCompanyID(*id);
    if (auto ver = engine::attr(company, "ver")) result->setVersion(*ver);
    // These references reach into lists held by `result`, which is why it is moved away only after
    // the last pass.
    CEIMList& users = *result->UserList();
    CEIMList& titles = *result->titleList();
    CEIMList& depts = *result->deptList();
    for (const tagXmlNode* u : us->child) {
        if (u == nullptr || u->name != "u") continue;
        const auto uid = engine::attr(u, "i");
        // A user without `i` could not be keyed or found again by the `ds` passes, so it is
        // dropped; the other attributes are optional.
        if (!uid) continue;
        auto user = std::make_shared<EIM_un_User>();
        user->setUID(*uid);
        if (auto account = engine::attr(u, "a")) user->setAccount(*account);
        if (auto name = engine::attr(u, "n")) user->setName(*name);
        if (auto mobile = engine::attr(u, "m"); mobile && !mobile->empty()) user->setMobile(*mobile);
        (void)users.appendaKey(user, *uid);
    }
    if (const tagXmlNode* ts = Op::XmlGetChildNodeTag(company, "ts")) {
        for (const tagXmlNode* t : ts->child) {
            if (t == nullptr || t->name != "t") continue;
            const auto titleID = engine::attr(t, "i");
            if (!titleID) continue;
            auto title = std::make_shared<EIM_un_Title>();
            title->settitleID(*titleID);
            if (auto name = engine::attr(t, "n")) title->settitleName(*name);
            (void)titles.appendaKey(title, *titleID);
        }
    }
    if (const tagXmlNode* ds = Op::XmlGetChildNodeTag(company, "ds")) {
        // Users directly under `ds` get a title but no department. They come before the tree, so a
        // title given inside a department replaces this one.
        for (const tagXmlNode* u : ds->child) {
            if (u == nullptr || u->name != "u") continue;
            auto user = userNamedBy(u, users);
            auto title = engine::attr(u, "f");
            if (user && title) user->settitleID(*title);
        }
        for (const tagXmlNode* d : ds->child) {
            if (d == nullptr || d->name != "d") continue;
            // The empty parent id marks a top-level department.
            parserDeptNodeparentDeptIDtitleListdeptListuserList(d, std::string(), titles, depts, users);
        }
    }
    complete(iqId, std::move(result));
}
