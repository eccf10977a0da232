/*
 * Keeps a shared, keyed list of groups and the operations that search, add, remove and sort it.
 * Each operation reaches the list through fetchGroupList, which runs a block under the list's
 * lock. Removal also writes the group's row and then clears its recent-message row, in that order.
 * Sorting uses a locale-aware comparer and can announce the result through the notification
 * center.
 */
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"
#include "KovaltService/serviceimpl/Module/GroupManager/CEIMKVGroupActions.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManagerDelegate.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMMsgBase.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "PubArith/KArith.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

namespace {

// Orders UTF-8 texts by the current locale's collation; a collator that cannot be made falls
// back to byte order. A collator is not safe to share between threads without a lock.
class LocaleOrder {
public:
    LocaleOrder()
    {
        UErrorCode status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status)) collator_.reset();
    }
    bool less(const std::string& a, const std::string& b) const
    {
        // Byte order compares raw values, so "Z" (0x5A) comes before "a" (0x61).
        if (!collator_) return a < b;
        // ICU calls return at once when handed a failing status, so each comparison starts from a
        // fresh one.
        UErrorCode status = U_ZERO_ERROR;
        const auto order = collator_->compare(icu::UnicodeString::fromUTF8(a), icu::UnicodeString::fromUTF8(b), status);
        return U_SUCCESS(status) ? order == UCOL_LESS : a < b;
    }

private:
    std::unique_ptr<icu::Collator> collator_;
};

}  // namespace

GroupManager::GroupManager() : groupList_(std::make_shared<CEIMList>()) {}
GroupManager::~GroupManager()
{
    // observing_ starts false, so a manager built directly with the constructor and never
    // registered skips this.
    if (observing_) removeObservers();
}

std::shared_ptr<GroupManager> GroupManager::defaultManager() { return SharedSeam<GroupManager>::get(); }
std::shared_ptr<GroupManager> GroupManager::makeProvisional()
{
    auto manager = std::make_shared<GroupManager>();
    manager->initObservers();
    return manager;
}

void GroupManager::fetchGroupList(const std::function<void(CEIMList& groups)>& block)
{
    // An empty block is ignored silently.
    if (!groupList_ || !block) return;
    ns::synchronized(*groupList_, [&] { block(*groupList_); });
}

std::shared_ptr<CEIMKVGroup> GroupManager::searchGroupWithGroupID(const std::string& groupId)
{
    std::shared_ptr<CEIMKVGroup> group;
    // The shared pointer is copied out under the lock, so the group stays alive for the caller
    // even if another thread then removes it from the list.
    fetchGroupList([&](CEIMList& groups) { group = groups.searchAs<CEIMKVGroup>(groupId); });
    return group;
}

void GroupManager::appendGroup(const std::shared_ptr<CEIMKVGroup>& group)
{
    if (!group) return;
    // The result is dropped, so the caller cannot tell a duplicate id from a successful add.
    fetchGroupList([&](CEIMList& groups) { (void)groups.appendaKey(group, group->groupID()); });
}

void GroupManager::removeGroup(const std::shared_ptr<CEIMKVGroup>& group)
{
    if (!group) return;
    // Read once, so the list, the store lookup and the database delete all use the same key.
    const std::string groupId = group->groupID();
    fetchGroupList([&](CEIMList& groups) {
        (void)Database::sharedDatabase()->database().MU_KVGroup_UpdateData(group);
        groups.removeObjectByKey(groupId);
    });
    // The recent row, after the list lock is released (see the class comment).
    auto store = CoreData::sharedCoreData();
    std::shared_ptr<CEIMRecentMsg> row;
    // The row list's lock covers only the search and is released before deleteMessage runs. With
    // no row list, row stays null and the database branch below is taken.
    if (auto rows = store->messageList())
        row = ns::synchronized(*rows, [&] { return rows->searchAs<CEIMRecentMsg>(groupId); });
    if (row)
        store->deleteMessage(row);
    else
        (void)Database::sharedDatabase()->database().MU_RecentMsg_DeleteDatamsgRecordID(kMsgTypeKVGroup, groupId);
}

void GroupManager::resortGroupListWithNotification(bool notify)
{
    fetchGroupList([&](CEIMList& groups) {
        const auto& array = groups.ElementList_Array();
        if (array) {
            // Sorts a copy of the pointers, so the list keeps its old order until the sort has
            // finished.
            std::vector<std::shared_ptr<ns::Object>> sorted(array->begin(), array->end());
            // One collator serves the whole sort and stays local to this call, so no other thread
            // can use it.
            const LocaleOrder order;
            std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
                // An element that is not a CEIMKVGroup gives null here and is compared as if its
                // keywords were empty, so it stays in the list.
                const auto ga = std::dynamic_pointer_cast<CEIMKVGroup>(a);
                const auto gb = std::dynamic_pointer_cast<CEIMKVGroup>(b);
                return order.less(ga ? ga->keywords() : std::string(), gb ? gb->keywords() : std::string());
            });
            // The key index stays as it is: every group remains reachable by its id.
            array->assign(sorted.begin(), sorted.end());
            groups.setOrderMark(nullptr);
        }
        // Stands outside the array check, so a requested notification is posted even when there
        // was no array to sort.
        if (notify) {
            ns::Dictionary info;
            // Passes the list itself, not a snapshot, so a receiver that keeps it must take the
            // list's lock before reading it later.
            info.set(kGroupListKey, ns::Value(std::static_pointer_cast<ns::Object>(groupList_)));
            ns::NotificationCenter::defaultCenter().postNotificationName(kGroupListResortedNotification, nullptr,
                                                                         ns::Value(std::move(info)));
        }
    });
}

std::string GroupManager::pinyin(const std::string& name) { return KArith::firstLatter(name); }
