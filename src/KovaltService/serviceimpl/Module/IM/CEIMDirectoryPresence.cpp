#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryPresence.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <typeinfo>
#include <climits>
#include <iterator>

#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMunCompany.h"
#include "KovaltService/ServiceStruct.h"

namespace {

// A contact's place in the contact order. Anything in a contact list that is not a contact
// sorts after every contact.
struct OrderKey {
    int kind = 2;  // 0 online, 1 offline, 2 not a contact
    std::int32_t order = INT_MAX;

    bool operator<(const OrderKey& o) const { return kind != o.kind ? kind < o.kind : order < o.order; }
    bool operator==(const OrderKey& o) const = default;
};

// Names the contact order on the lists this file keeps in it (CEIMList::orderMark).
constexpr char kContactOrder = 0;

bool markedInContactOrder(const CEIMOrg& org)
{
    return org.ContactList() && org.ContactList()->orderMark() == &kContactOrder;
}

OrderKey keyOf(std::int32_t onlineStatus, std::int32_t forder)
{
    return {onlineStatus != kPresenceOffline ? 0 : 1, forder};
}

// The contact an element is, or null. Sorting and placing ask this for every comparison, so
// the own-company contact, by far the most common element, is recognised by its exact type
// before the general cast.
const CEIMContact* asContact(const ns::Object* object)
{
    if (object && typeid(*object) == typeid(CEIMLocContact)) return static_cast<const CEIMLocContact*>(object);
    return dynamic_cast<const CEIMContact*>(object);
}

OrderKey keyOf(const CEIMList::Element& element)
{
    const auto* contact = asContact(element.get());
    return contact ? keyOf(contact->OnlineStatus(), contact->FOrder()) : OrderKey{};
}

std::string lowerCase(const std::string& text)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return lower;
}

// Online contacts of the list: in a list marked in the contact order they are the ones before
// the first offline one.
std::int32_t countOnline(const CEIMOrg& org)
{
    const auto& array = org.ContactList() ? org.ContactList()->ElementList_Array() : nullptr;
    if (!array) return 0;
    if (markedInContactOrder(org))
        return static_cast<std::int32_t>(
            std::partition_point(array->begin(), array->end(), [](const CEIMList::Element& e) { return keyOf(e).kind == 0; }) -
            array->begin());
    return static_cast<std::int32_t>(std::count_if(array->begin(), array->end(), [](const CEIMList::Element& e) {
        const auto* contact = dynamic_cast<const CEIMContact*>(e.get());
        return contact && contact->OnlineStatus() != kPresenceOffline;
    }));
}

// Visits every contact of the organisation's list.
template <class Fn>
void forEachContact(const CEIMOrg& org, Fn&& fn)
{
    const auto& array = org.ContactList() ? org.ContactList()->ElementList_Array() : nullptr;
    if (!array) return;
    for (const auto& element : *array)
        if (auto* contact = dynamic_cast<CEIMContact*>(element.get())) fn(*contact);
}

// Visits every department of a list of departments.
template <class Fn>
void forEachDept(const std::shared_ptr<CEIMList>& list, Fn&& fn)
{
    if (!list || !list->ElementList_Array()) return;
    for (const auto& element : *list->ElementList_Array())
        if (auto* dept = dynamic_cast<CEIMDept*>(element.get())) fn(*dept);
}

// Moves the element at `from` to `to`, the elements between shifting by one place. A contact
// coming online crosses about half of a company's list, so this is the cost of a presence change
// in a large company: the elements are relocated as bytes in one memmove instead of being moved
// one by one (which costs several times as much). The standard library's shared_ptr is a pair
// of pointers with no pointer into itself, so its bytes may move to another address as a
// whole; the one element taken out is held as raw bytes meanwhile, and nothing is constructed
// or destroyed, so no reference count changes.
void shiftOne(CEIMList::Array& items, std::size_t from, std::size_t to)
{
    using Element = CEIMList::Element;
    static_assert(sizeof(Element) == 2 * sizeof(void*) && std::is_nothrow_move_constructible_v<Element>);
    if (from == to) return;
    auto* base = reinterpret_cast<unsigned char*>(items.data());
    constexpr std::size_t size = sizeof(Element);
    alignas(Element) unsigned char held[size];
    std::memcpy(held, base + from * size, size);
    if (to > from)
        std::memmove(base + from * size, base + (from + 1) * size, (to - from) * size);
    else
        std::memmove(base + (to + 1) * size, base + to * size, (from - to) * size);
    std::memcpy(base + to * size, held, size);
}

// Moves one contact whose status changed from `oldStatus` to its place in a list that was in
// the contact order before the change, so the list is in that order again, as a stable sort
// of the previous array would leave it: two binary searches and one move instead of a sort.
// The list's order mark says it was in order; a list without it (filled or reordered since its
// last sort), or one where the contact is not where its old place would be (its FOrder changed
// meanwhile, or the list holds it under another order), gets the full sort, which marks it.
void placeChangedContact(CEIMOrg& org, const CEIMContact& contact, std::int32_t oldStatus)
{
    const auto& array = org.ContactList() ? org.ContactList()->ElementList_Array() : nullptr;
    if (!array) return;
    if (!markedInContactOrder(org)) {
        resortContacts(org);
        return;
    }
    auto& items = *array;
    const OrderKey oldKey = keyOf(oldStatus, contact.FOrder());
    const OrderKey newKey = keyOf(contact.OnlineStatus(), contact.FOrder());
    auto keyBefore = [&](const CEIMList::Element& e) { return e.get() == &contact ? oldKey : keyOf(e); };

    // The contacts of the old key form one run; the contact is looked for inside it by address.
    const auto first = std::partition_point(items.begin(), items.end(), [&](const CEIMList::Element& e) { return keyBefore(e) < oldKey; });
    const auto last = std::partition_point(first, items.end(), [&](const CEIMList::Element& e) { return !(oldKey < keyBefore(e)); });
    const auto found = std::find_if(first, last, [&](const CEIMList::Element& e) { return e.get() == &contact; });
    if (found == last) {
        // Either not in this list (the order holds) or not where the order puts it.
        if (std::find_if(items.begin(), items.end(), [&](const CEIMList::Element& e) { return e.get() == &contact; }) !=
            items.end())
            resortContacts(org);
        return;
    }

    // Positions below count in the array without the contact; the stable order puts it after
    // the equal contacts that stood before it and before those that stood after it.
    const std::size_t from = static_cast<std::size_t>(found - items.begin());
    const std::size_t rest = items.size() - 1;
    auto at = [&](std::size_t k) -> const CEIMList::Element& { return items[k < from ? k : k + 1]; };
    auto bound = [&](bool upper) {
        std::size_t lo = 0, hi = rest;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const OrderKey k = keyOf(at(mid));
            if (upper ? !(newKey < k) : k < newKey)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    const std::size_t to = std::clamp(from, bound(false), bound(true));
    shiftOne(items, from, to);
}

}  // namespace

std::int32_t getLoginType(const std::string& resource)
{
    const std::string lower = lowerCase(resource);
    if (lower == "eim") return kLoginTypeDesktop;
    if (lower == "http") return kLoginTypeWeb;
    if (!lower.empty() && (lower[0] == 'm' || lower[0] == 'p')) return kLoginTypeMobile;
    if (lower == "osx") return kLoginTypeMac;
    return kLoginTypeNone;
}

std::int32_t loginMobileType(const std::string& resource)
{
    const std::string lower = lowerCase(resource);
    for (std::size_t i = 0; i < std::size(kLoginMobileResources); ++i)
        if (lower == kLoginMobileResources[i]) return static_cast<std::int32_t>(i);
    return kLoginMobileOther;
}

void updateOnlineStatusresource(CEIMContact& contact, std::int32_t status, const std::string& resource)
{
    if (status == kPresenceOffline)
        contact.setLoginType(kLoginTypeNone);
    else if (!resource.empty())
        contact.setLoginType(static_cast<std::int16_t>(getLoginType(resource)));
    contact.setLoginMobileType(loginMobileType(resource));
    if (status != contact.OnlineStatus()) updateOnlineStatus(contact, status);
}

void updateOnlineStatusloginTypemobileType(CEIMContact& contact, std::int32_t status, std::int32_t loginType,
                                           std::int32_t mobileType)
{
    contact.setLoginType(static_cast<std::int16_t>(loginType));
    contact.setLoginMobileType(mobileType);
    if (status != contact.OnlineStatus()) updateOnlineStatus(contact, status);
}

void updateOnlineStatus(CEIMContact& contact, std::int32_t status)
{
    const std::int32_t oldStatus = contact.OnlineStatus();
    if (status == oldStatus) return;
    const bool wasOnline = oldStatus != kPresenceOffline;
    const bool isOnline = status != kPresenceOffline;
    const std::int32_t change = wasOnline == isOnline ? 0 : (isOnline ? 1 : -1);
    contact.setOnlineStatus(status);
    if (contact.Status() == kContactStatusStopped) return;

    const auto company = contact.Company().lock();
    if (company) {
        // The company's list is in the contact order after the move, so its online contacts
        // are the ones before the first offline one.
        placeChangedContact(*company, contact, oldStatus);
        const auto& array = company->ContactList() ? company->ContactList()->ElementList_Array() : nullptr;
        company->setOnlineContactCount(array ? static_cast<std::int32_t>(std::partition_point(array->begin(), array->end(),
                                                                                             [](const CEIMList::Element& e) {
                                                                                                 return keyOf(e).kind == 0;
                                                                                             }) -
                                                                         array->begin())
                                             : 0);
    }
    if (const auto dept = contact.Dept().lock()) {
        // The contact's own department: moved to its place first, so that the department
        // chain below finds every list in order.
        if (dept->LoadUser() && change != 0) placeChangedContact(*dept, contact, oldStatus);
        onlineCountChange(*dept, change);
    }
    for (const auto& weakGroup : contact.GroupList())
        if (const auto group = weakGroup.lock()) {
            // A group's list is not kept in the contact order here: whatever order it was
            // marked in, the contact's change may have broken it.
            if (group->ContactList()) group->ContactList()->setOrderMark(nullptr);
            group->setOnlineContactCount(countOnline(*group));
        }
}

bool sortByFOrder(const CEIMContact& a, const CEIMContact& b)
{
    return keyOf(a.OnlineStatus(), a.FOrder()) < keyOf(b.OnlineStatus(), b.FOrder());
}

void resortContacts(CEIMOrg& org, unsigned /*options*/)
{
    const auto& array = org.ContactList() ? org.ContactList()->ElementList_Array() : nullptr;
    if (!array) return;
    std::stable_sort(array->begin(), array->end(),
                     [](const CEIMList::Element& a, const CEIMList::Element& b) { return keyOf(a) < keyOf(b); });
    org.ContactList()->setOrderMark(&kContactOrder);
}

// A list marked in the contact order is in it already; others are sorted (and marked).
void keepContactOrder(CEIMOrg& org)
{
    if (!markedInContactOrder(org)) resortContacts(org);
}

void onlineCountChange(CEIMDept& dept, std::int32_t change)
{
    if (!dept.LoadUser() || change == 0) return;
    const std::int32_t online = countOnline(dept);
    std::int32_t total = online;
    forEachDept(dept.ChildDeptList(), [&](CEIMDept& child) { total += child.OnlineTotalContactCount(); });
    dept.setOnlineContactCount(online);
    dept.setOnlineTotalContactCount(total);
    if (const auto parent = dept.ParentDept().lock()) onlineCountChange(*parent, change);
    keepContactOrder(dept);
}

void contactCountChange(CEIMDept& dept, std::int32_t change)
{
    if (!dept.LoadUser() || change == 0) return;
    dept.setContactCount(dept.ContactCount() + change);
    dept.setTotalContactCount(dept.TotalContactCount() + change);
    if (const auto parent = dept.ParentDept().lock()) contactCountChange(*parent, change);
    resortContacts(dept);
}

void setDeptLevel(CEIMDept& dept, std::int32_t level)
{
    dept.setLevel(level);
    forEachDept(dept.ChildDeptList(), [&](CEIMDept& child) { setDeptLevel(child, level + 1); });
}

void updateOfflineStatus(CEIMCompany& company)
{
    forEachContact(company, [](CEIMContact& contact) {
        contact.setLoginType(kLoginTypeNone);
        contact.setPushStatus(0);
        contact.setOnlineStatus(kPresenceOffline);
    });
    // The company's list is left as it stands: no longer known to be in the contact order.
    if (company.ContactList()) company.ContactList()->setOrderMark(nullptr);
    forEachDept(company.AllDeptList(), [](CEIMDept& dept) {
        dept.setOnlineContactCount(0);
        dept.setOnlineTotalContactCount(0);
        resortContacts(dept);
    });
}

void updateOfflineStatus(KSUdefGroup& groups)
{
    groups.withGroupList([](KSUdefGroup::GroupList& list) {
        for (const auto& group : list)
            if (group) group->setOnlineContactCount(0);
    });
}

void updateOfflineStatus(KSUnCorp& partners)
{
    partners.withUnCorpList([](KSUnCorp::CompanyList& list) {
        for (const auto& company : list) {
            if (!company) continue;
            company->setOnlineContactCount(0);
            forEachContact(*company, [](CEIMContact& contact) {
                contact.setLoginType(kLoginTypeNone);
                contact.setOnlineStatus(kPresenceOffline);
            });
            resortContacts(*company);
        }
    });
}

void updateDeptTotalContactCount(CEIMCompany& company)
{
    const auto& heads = company.HeadDeptList();
    if (!heads) return;
    // The size is read anew at each step, as the list may change while totals are computed.
    for (std::int32_t i = 0; i < heads->count(); ++i) {
        const auto dept = heads->objectAtIndexAs<CEIMDept>(i);
        if (!dept) continue;
        setDeptLevel(*dept, 1);
        updateDeptTotal(company, *dept);
    }
}

std::int32_t updateDeptTotal(CEIMCompany& company, CEIMDept& dept)
{
    dept.setTotalContactCount(dept.TotalContactCount() + dept.ContactCount());
    forEachDept(dept.ChildDeptList(), [&](CEIMDept& child) {
        child.setLevel(dept.Level() + 1);
        const std::int32_t childTotal = updateDeptTotal(company, child);
        dept.setTotalContactCount(dept.TotalContactCount() + childTotal);
    });
    return dept.TotalContactCount();
}

void updateDeptTotalOnlineCount(CEIMCompany& company)
{
    forEachDept(company.AllDeptList(), [](CEIMDept& dept) { dept.setOnlineContactCount(countOnline(dept)); });
    forEachDept(company.HeadDeptList(), [&](CEIMDept& dept) { updateOnlineCountForDept(company, dept); });
}

std::int32_t updateOnlineCountForDept(CEIMCompany& company, CEIMDept& dept)
{
    dept.setOnlineTotalContactCount(dept.OnlineContactCount());
    forEachDept(dept.ChildDeptList(), [&](CEIMDept& child) {
        const std::int32_t childTotal = updateOnlineCountForDept(company, child);
        dept.setOnlineTotalContactCount(dept.OnlineTotalContactCount() + childTotal);
    });
    return dept.OnlineTotalContactCount();
}
