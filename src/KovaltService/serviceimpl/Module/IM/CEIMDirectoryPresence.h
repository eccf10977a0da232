#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EIMObject/CEIMCompany.h"

class CEIMContact;
class CEIMDept;
class CEIMOrg;
class KSUdefGroup;
class KSUnCorp;

// Presence figures of the directory: a contact's online status and login device as presence
// arrives, the online counts of its company, department chain and groups, the contact order
// (online first, then ascending FOrder), the whole tree set offline at logout, and the
// department levels and totals after a load. Each takes the object lock of the company whose
// lists it changes (the rule CEIMCompany states; recursive, so a caller may hold it already).
// A contact group's list changed by a presence change is guarded by the group list's lock,
// which the caller takes before the company's (CoreData::underDirectoryLocks takes both).

// Runs fn under the object lock of the company (when there is one), the lock every writer of
// that company's lists holds (see CEIMCompany). The lock is recursive: a caller already holding
// it may call in.
template <class Fn>
decltype(auto) underCompanyLock(const std::weak_ptr<CEIMCompany>& owner, Fn&& fn)
{
    if (const auto company = owner.lock()) return ns::synchronized(*company, fn);
    return fn();
}

// Login type (CEIMLoginType) of a resource, compared in lower case: "eim" 1, "http" 3, a
// resource beginning with "m" or "p" 2, "osx" 4, anything else 0.
std::int32_t getLoginType(const std::string& resource);
// Device code (CEIMLoginMobileType) of a resource, compared in lower case; 8 for any other.
std::int32_t loginMobileType(const std::string& resource);

// Status 0 clears LoginType; another status with a resource sets LoginType from it (an empty
// resource leaves it). LoginMobileType always follows the resource. A new status then goes
// through updateOnlineStatus.
void updateOnlineStatusresource(CEIMContact& contact, std::int32_t status, const std::string& resource);
void updateOnlineStatusloginTypemobileType(CEIMContact& contact, std::int32_t status, std::int32_t loginType,
                                           std::int32_t mobileType);
// Sets a new online status and moves the counts of the company, the department chain and the
// groups, and the contact's place in its company's list. A stopped contact (Status 2) only
// takes the status.
void updateOnlineStatus(CEIMContact& contact, std::int32_t status);

// The contact order: online (non-zero OnlineStatus) before offline, then ascending FOrder.
// A strict weak ordering: contacts of the same kind and FOrder are equal.
bool sortByFOrder(const CEIMContact& a, const CEIMContact& b);
// Sorts ContactList's array in the contact order, keeping equal contacts in their order, and
// marks the list as in that order (CEIMList::orderMark); the key map is untouched. The
// argument is not used. A list so marked is kept in order by updateOnlineStatus, which moves
// only the changed contact; a writer that changes a listed contact's FOrder or status by other
// means clears the mark of the lists holding it (or sorts them again).
void resortContacts(CEIMOrg& org, unsigned options = 0);

// A department's online count after one of its contacts changed (-1, 0 or 1): recounted, passed
// up the parent chain, contacts re-sorted. Ignored while its contacts are not loaded.
void onlineCountChange(CEIMDept& dept, std::int32_t change);
// Contact totals after contacts were added or removed, passed up the parent chain.
void contactCountChange(CEIMDept& dept, std::int32_t change);
// Level of the department, and level plus 1 for each level below it.
void setDeptLevel(CEIMDept& dept, std::int32_t level);

// Everybody offline at logout or loss of connection.
void updateOfflineStatus(CEIMCompany& company);
void updateOfflineStatus(KSUdefGroup& groups);
void updateOfflineStatus(KSUnCorp& partners);

// Totals after a load: each department's contacts and those of every department below it.
void updateDeptTotalContactCount(CEIMCompany& company);
std::int32_t updateDeptTotal(CEIMCompany& company, CEIMDept& dept);
void updateDeptTotalOnlineCount(CEIMCompany& company);
std::int32_t updateOnlineCountForDept(CEIMCompany& company, CEIMDept& dept);
