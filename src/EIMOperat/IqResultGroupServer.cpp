/*
 * Turns the group server's answers into records and completes the pending requests with them. The
 * handlers with OnResult leave the sorting of answer types to their base class; those with
 * IQCallbackIqNodeUserData get the raw node and check it themselves. The list and one-group
 * handlers share groupListAnswer, which builds its entries with groupFrom. Creation fills its own
 * record, because that answer also has a code attribute.
 */
#include "EIMOperat/IqResultGroupServer.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/GroupRecords.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIM_Group_PushStatusList.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

using engine::attr;
using engine::completeWith;

// Create failures: the code when the answer names no recognised reason.
constexpr int kCreateNotAuthorized = 1;

using Op = CXmlNodeOperat;

// Common exit for the handlers here whose failure is reported by the IQ error routine instead of
// with a code chosen in this code.
void failGroupServerQuery(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
}

// Reads an attribute as an unsigned count without wrapping round. A missing or negative value
// gives 0, and a value too large for 32 bits is held at the maximum: a parsed -5 gives 0, not
// 4294967291, and a parsed 5000000000 gives 4294967295.
std::uint32_t countOf(const std::optional<std::string>& text)
{
    if (!text) return 0;
    const std::int64_t v = engine::intValue(*text);
    if (v < 0) return 0;
    return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(v);
}

// Copies just the attributes that are present, so a missing one leaves its field at the record's
// initial value.
std::shared_ptr<EIM_Group_Info> groupFrom(const tagXmlNode* group)
{
    auto info = std::make_shared<EIM_Group_Info>();
    if (auto v = attr(group, "id")) info->setgroupID(*v);
    if (auto v = attr(group, "name")) info->setgroupName(*v);
    if (auto v = attr(group, "addr")) info->setaddr(*v);
    return info;
}

// The list and one-group results, read from their `query`: `single` takes the query's own
// `group` child instead of the children of `groups`.
void groupListAnswer(int iqId, const tagXmlNode* query, bool single)
{
    auto list = std::make_shared<EIM_Group_List_Info>();
    const tagXmlNode* resource = Op::XmlGetChildNodeTag(query, "resource");
    list->resourseInfo()->setgroupResourceTotalCount(countOf(attr(resource, "total")));
    list->resourseInfo()->setgroupAvailableCount(countOf(attr(resource, "avail")));
    // Either branch below may find nothing. The request is then still completed as done, with an
    // empty group list next to the quota read above.
    EIM_Group_List_Info::Groups groups;
    if (single) {
        if (const tagXmlNode* group = Op::XmlGetChildNodeTag(query, "group")) groups.push_back(groupFrom(group));
    } else if (const tagXmlNode* all = Op::XmlGetChildNodeTag(query, "groups")) {
        for (const tagXmlNode* g : all->child) {
            // Null entries and elements of other names are passed over; the groups keep their
            // document order.
            if (g != nullptr && g->name == "group") groups.push_back(groupFrom(g));
        }
    }
    list->setgroupList(std::move(groups));
    engine::completeDone(iqId, std::move(list));
}

}  // namespace

void IqResultGroupList::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    // A null query means that ResultQuery has already dealt with the answer, so nothing may be
    // completed here. The false selects the children of groups.
    if (const tagXmlNode* query = ResultQuery(iqId, iq, userData)) groupListAnswer(iqId, query, false);
}

void IqResultGroupInfo::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    // Same reading as for the list, but true takes the group that stands directly under the query.
    if (const tagXmlNode* query = ResultQuery(iqId, iq, userData)) groupListAnswer(iqId, query, true);
}

void IqResultFetchGroupOfflineMsg::OnResult(int iqId, tagXmlNode* /*iq*/, CEIMLoginInfo* /*userData*/)
{
    complete(iqId, nullptr);
}

void IqResultGroupAuthCode::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* token = Op::XmlGetChildNodeTag(Op::XmlGetChildNodeTag(iq, "query"), "token");
    // A result without a token gives the group service nothing to sign in with: a failure.
    if (token == nullptr || !token->text) {
        failGroupServerQuery(iqId, iq, userData);
        return;
    }
    complete(iqId, EIM_StringRecord::make(*token->text));
}

// The checks run in a fixed order: namespace, error element, then answer type. An error element is
// therefore read for its reasons whatever the type of the iq, and the type decides only when there
// is no such element.
void IqResultCreateNewGroup::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* /*userData*/)
{
    if (node == nullptr) return;
    const tagXmlNode* query = Op::XmlGetChildNodeTag(node, "query");
    // Both sides are optionals, so a missing namespace compares unequal and fails the request just
    // as a wrong one does.
    if (attr(query, "xmlns") != std::optional<std::string>("tavor:gs:manage")) {
        completeWith(iqId, kEventStatusFailed, kCreateNotAuthorized, nullptr);
        return;
    }
    const tagXmlNode* error = Op::XmlGetChildNodeTag(query, "error");
    if (error == nullptr) {
        // An error iq that names no reason is still a failure, never a created group.
        if (attr(node, "type") == std::optional<std::string>("error")) {
            completeWith(iqId, kEventStatusFailed, kCreateNotAuthorized, nullptr);
            return;
        }
        const tagXmlNode* group = Op::XmlGetChildNodeTag(query, "group");
        auto info = std::make_shared<EIM_Group_Info>();
        if (auto v = attr(group, "id")) info->setgroupID(*v);
        if (auto v = attr(group, "code")) info->setcode(*v);
        if (auto v = attr(group, "name")) info->setgroupName(*v);
        if (auto v = attr(group, "addr")) info->setaddr(*v);
        completeWith(iqId, kEventStatusDone, kEventErrorNone, std::move(info));
        return;
    }
    // The loop does not stop at a match, so a later known reason replaces an earlier one:
    // not-authorized followed by not-allowed gives 4. An unknown name changes nothing, and if no
    // name is known the code stays 1.
    int code = kCreateNotAuthorized;
    for (const tagXmlNode* reason : error->child) {
        if (reason == nullptr) continue;
        if (reason->name == "not-authorized") {
            code = 1;
        } else if (reason->name == "user-over-limit") {
            code = 2;
        } else if (reason->name == "group-over-limit") {
            code = 3;
        } else if (reason->name == "not-allowed") {
            code = 4;
        }
    }
    completeWith(iqId, kEventStatusFailed, code, nullptr);
}

void IqResultGroupPushStatus::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* /*userData*/)
{
    if (node == nullptr) return;
    const tagXmlNode* query = Op::XmlGetChildNodeTag(node, "query");
    if (attr(query, "xmlns") != std::optional<std::string>("tavor:gs:mobile_push")) {
        completeWith(iqId, kEventStatusFailed, 1, nullptr);
        return;
    }
    // The failure goes out with code 0, so a receiver must go by the status and not by the code to
    // notice it. An error element is enough, even in an answer of type "result".
    if (Op::XmlGetChildNodeTag(query, "error") != nullptr ||
        attr(node, "type") == std::optional<std::string>("error")) {
        completeWith(iqId, kEventStatusFailed, 0, nullptr);
        return;
    }
    // A result without a groups element lists no group: an empty array.
    EIM_Group_PushStatusList::Entries states;
    if (const tagXmlNode* groups = Op::XmlGetChildNodeTag(query, "groups")) {
        // Children are not filtered by name here, unlike in groupListAnswer. Each non-null child
        // makes one entry, even without an id or a status, so the entries match those children one
        // to one and in order.
        for (const tagXmlNode* g : groups->child) {
            if (g == nullptr) continue;
            auto state = std::make_shared<EIM_Group_PushStatus>();
            if (auto id = attr(g, "id")) state->setgid(*id);
            if (auto status = attr(g, "status")) state->setstatus(engine::int32Value(*status));
            states.push_back(std::move(state));
        }
    }
    completeWith(iqId, kEventStatusDone, kEventErrorNone, EIM_Group_PushStatusList::make(std::move(states)));
}

void IqResultGroupSetPushStatus::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr) return;
    // An answer without a type compares unequal to "error" and so counts as done.
    if (attr(node, "type") == std::optional<std::string>("error")) {
        failGroupServerQuery(iqId, node, userData);
        return;
    }
    completeWith(iqId, kEventStatusDone, kEventErrorNone, nullptr);
}
