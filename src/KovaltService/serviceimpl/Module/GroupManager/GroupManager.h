#pragma once

#include <functional>
#include <memory>
#include <string>

#include "KovaltService/ServiceSeam.h"
#include "platform/foundation/Object.h"

class CEIMKVGroup;
class CEIMList;

// The group manager as the list of the account's user-defined chat groups: one ordered,
// keyed CEIMList of CEIMKVGroup (keyed by groupID) that the data store, the transfer centre
// and the group actions search. In this client nothing fills the list (no group service is
// created and no group event arrives), so every lookup finds nothing; the operations are
// complete all the same.
//
// Threads and locks: the list object itself is the lock (ns::synchronized, re-entrant); every
// access goes through fetchGroupList or the operations below, which take it on the caller's
// thread. removeGroup calls the data store only after releasing it, so the list lock is never
// held while the store's recent-row locks are taken (the store takes this lock inside them
// when it restores group rows).
class GroupManager : public ns::Object {
public:
    // Posted on the default centre, no object, by a resort asked to notify; the user
    // information holds the list under kGroupListKey.
    static constexpr const char* kGroupListResortedNotification = "GMGroupListResortedNotification";
    static constexpr const char* kGroupListKey = "GMGroupListKey";

    GroupManager();
    ~GroupManager() override;
    const char* className() const override { return "GroupManager"; }

    // The process-wide manager, made on first use (thread-safely) and kept.
    static std::shared_ptr<GroupManager> defaultManager();
    // The seam's factory: a real, empty manager.
    static std::shared_ptr<GroupManager> makeProvisional();

    // Runs `block` once, synchronously, with the list while holding its lock; the block may
    // read and change the list and call the operations below (the lock is re-entrant).
    void fetchGroupList(const std::function<void(CEIMList& groups)>& block);
    // The list's own group with that id, or null. Callers change it without the lock.
    std::shared_ptr<CEIMKVGroup> searchGroupWithGroupID(const std::string& groupId);
    // Appends the group under its groupID; a group whose id is listed already is not added.
    void appendGroup(const std::shared_ptr<CEIMKVGroup>& group);
    // A group the user no longer belongs to (the caller set its status to the reason): its row
    // is written with that status and it leaves the list; then its recent row goes (through the
    // data store when the store holds the row, else straight from the database).
    void removeGroup(const std::shared_ptr<CEIMKVGroup>& group);
    // Sorts the list by each group's keywords with the current locale's collation (equal keys
    // keep their order); posts kGroupListResortedNotification when `notify`, under the lock.
    void resortGroupListWithNotification(bool notify);
    // The sort key of a name: Chinese characters transliterated to Latin letters without tone
    // marks; everything else unchanged.
    static std::string pinyin(const std::string& name);

private:
    std::shared_ptr<CEIMList> groupList_;  // made with the manager, kept for its lifetime
};
