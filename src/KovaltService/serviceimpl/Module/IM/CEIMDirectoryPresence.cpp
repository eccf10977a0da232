#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryPresence.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <typeinfo>
#include <climits>
#include <iterator>
#include <unordered_map>
#include <vector>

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

// The count changes below with the company's lock held already, passed up the parent chain.
void onlineCountChangeLocked(CEIMDept& dept, std::int32_t change);
void contactCountChangeLocked(CEIMDept& dept, std::int32_t change);

std::string directoryLowerCase(const std::string& text)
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
    if (to != from) CEIMList::noteChange();
}

// A company's list kept in the contact order lazily. Presence moves one contact at a time, and
// in a large company each move would shift tens of thousands of entries; instead each change
// is recorded here and the list places every recorded contact in one pass when it is next read
// (CEIMList::OwedOrder). The result is the array the moves one by one would have left: a
// contact whose key rose goes before the contacts of its new key, one whose key fell after
// them, the others keep their relative order. So each recorded contact carries a rank among
// contacts of its key: the contacts not moved rank by their place in the stored array (0 to
// n - 1), a contact sent to the front of its key gets a rank below every rank given so far,
// one sent to the back a rank above. The stored array does not change while moves are
// recorded (any read or change through the list settles them first).
class DeferredContactMoves final : public CEIMList::OwedOrder {
public:
    struct Move {
        std::size_t from = 0;   // its place in the stored array
        OrderKey storedKey;     // its key there
        OrderKey key;           // its key after the moves recorded
        std::int64_t rank = 0;  // its rank among the contacts of `key`
    };

    std::unordered_map<const ns::Object*, Move> moves;
    // Where each stored key's contacts stand in the stored array, as found so far (the array
    // and its stored keys do not change until the moves are settled).
    std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> runs;
    std::int64_t front = -1;
    std::int64_t back = 0;
    // Online contacts of the stored array, and how the recorded moves change that count.
    std::int32_t storedOnline = 0;
    std::int32_t onlineChange = 0;

    OrderKey storedKeyOf(const CEIMList::Element& element) const
    {
        if (!moves.empty())
            if (const auto it = moves.find(element.get()); it != moves.end()) return it->second.storedKey;
        return keyOf(element);
    }

    void settle(CEIMList::Array& items) override
    {
        if (moves.size() == 1) {
            const Move& move = moves.begin()->second;
            placeOne(items, move);
        } else if (!moves.empty()) {
            merge(items);
        }
        moves.clear();
        runs.clear();
        front = -1;
        back = 0;
        onlineChange = 0;
    }

private:
    // One recorded contact: two binary searches and one shift, as the move itself would do.
    static void placeOne(CEIMList::Array& items, const Move& move)
    {
        const std::size_t rest = items.size() - 1;
        auto at = [&](std::size_t k) -> const CEIMList::Element& { return items[k < move.from ? k : k + 1]; };
        std::size_t lo = 0, hi = rest;
        const bool toFront = move.rank < 0;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const OrderKey k = keyOf(at(mid));
            if (toFront ? k < move.key : !(move.key < k))
                lo = mid + 1;
            else
                hi = mid;
        }
        shiftOne(items, move.from, lo);
    }

    // Many: the contacts not moved stay in their order, the recorded ones are sorted by key and
    // rank and merged in, in one pass over the array.
    void merge(CEIMList::Array& items) const
    {
        std::vector<const Move*> placed;
        placed.reserve(moves.size());
        for (const auto& [object, move] : moves) placed.push_back(&move);
        std::vector<std::size_t> skipped;
        skipped.reserve(moves.size());
        for (const Move* move : placed) skipped.push_back(move->from);
        std::sort(skipped.begin(), skipped.end());
        std::sort(placed.begin(), placed.end(), [](const Move* a, const Move* b) {
            return a->key < b->key || (a->key == b->key && a->rank < b->rank);
        });

        CEIMList::Array out;
        out.reserve(items.size());
        auto next = placed.begin();
        auto skip = skipped.begin();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (skip != skipped.end() && *skip == i) {
                ++skip;
                continue;
            }
            const OrderKey key = keyOf(items[i]);
            const auto rank = static_cast<std::int64_t>(i);
            for (; next != placed.end() && ((*next)->key < key || ((*next)->key == key && (*next)->rank < rank)); ++next)
                out.push_back(std::move(items[(*next)->from]));
            out.push_back(std::move(items[i]));
        }
        for (; next != placed.end(); ++next) out.push_back(std::move(items[(*next)->from]));
        items.swap(out);
    }
};

// The company list's record of moves, made on first use.
DeferredContactMoves& deferredMovesOf(CEIMList& list)
{
    if (auto* moves = dynamic_cast<DeferredContactMoves*>(list.owedOrder())) return *moves;
    list.setOwedOrder(std::make_unique<DeferredContactMoves>());
    return static_cast<DeferredContactMoves&>(*list.owedOrder());
}

std::int32_t onlinePrefix(const CEIMList::Array& items)
{
    return static_cast<std::int32_t>(
        std::partition_point(items.begin(), items.end(), [](const CEIMList::Element& e) { return keyOf(e).kind == 0; }) -
        items.begin());
}

// A contact of the company changed its status from `oldStatus`: its move in the company's list
// is recorded (placed when the list is next read) and the company's online count set to the
// count the list has after it. A list not marked in the contact order is sorted at once, as is
// one where the contact is not where its old key puts it (its FOrder changed behind the list's
// back); a contact not in the list moves nothing.
void recordCompanyMove(CEIMOrg& company, const CEIMContact& contact, std::int32_t oldStatus)
{
    CEIMList* list = company.ContactList().get();
    const auto& stored = list ? list->arrayAsStored() : nullptr;
    if (!stored) {
        company.setOnlineContactCount(0);
        return;
    }
    auto moveAtOnce = [&] {
        list->settleOwedOrder();
        placeChangedContact(company, contact, oldStatus);
        company.setOnlineContactCount(onlinePrefix(*stored));
    };
    auto& items = *stored;
    const OrderKey oldKey = keyOf(oldStatus, contact.FOrder());
    const OrderKey newKey = keyOf(contact.OnlineStatus(), contact.FOrder());
    if (!markedInContactOrder(company)) {
        // A list found in order but for the contact's change (as a load often leaves it) is
        // marked, and the contact moved as in a marked list: the result is the stable sort's.
        list->settleOwedOrder();
        if (!std::is_sorted(items.begin(), items.end(), [&](const CEIMList::Element& a, const CEIMList::Element& b) {
                return (a.get() == &contact ? oldKey : keyOf(a)) < (b.get() == &contact ? oldKey : keyOf(b));
            }))
            return moveAtOnce();
        list->setOrderMark(&kContactOrder);
    }

    auto& deferred = deferredMovesOf(*list);
    const std::int32_t change = (newKey.kind == 0) - (oldKey.kind == 0);

    if (const auto it = deferred.moves.find(&contact); it != deferred.moves.end()) {
        DeferredContactMoves::Move& move = it->second;
        if (!(move.key == oldKey)) return moveAtOnce();  // its FOrder changed since its last move
        if (!(newKey == oldKey)) {
            move.rank = oldKey < newKey ? deferred.front-- : deferred.back++;
            move.key = newKey;
            deferred.onlineChange += change;
            list->oweOrder();
        }
    } else {
        // Found by its old key in the stored array, where the recorded contacts still stand
        // under their stored keys.
        auto storedKey = [&](const CEIMList::Element& e) { return e.get() == &contact ? oldKey : deferred.storedKeyOf(e); };
        const std::uint64_t runKey = (static_cast<std::uint64_t>(oldKey.kind) << 32) | static_cast<std::uint32_t>(oldKey.order);
        auto run = deferred.runs.find(runKey);
        if (run == deferred.runs.end()) {
            const auto from = std::partition_point(items.begin(), items.end(), [&](const CEIMList::Element& e) { return storedKey(e) < oldKey; });
            const auto to = std::partition_point(from, items.end(), [&](const CEIMList::Element& e) { return !(oldKey < storedKey(e)); });
            run = deferred.runs
                      .emplace(runKey, std::pair{static_cast<std::size_t>(from - items.begin()), static_cast<std::size_t>(to - items.begin())})
                      .first;
        }
        const auto first = items.begin() + static_cast<std::ptrdiff_t>(run->second.first);
        const auto last = items.begin() + static_cast<std::ptrdiff_t>(run->second.second);
        const auto found = std::find_if(first, last, [&](const CEIMList::Element& e) { return e.get() == &contact; });
        if (found == last) {
            if (std::find_if(items.begin(), items.end(), [&](const CEIMList::Element& e) { return e.get() == &contact; }) !=
                items.end())
                return moveAtOnce();
        } else if (!(newKey == oldKey)) {
            if (deferred.moves.empty()) {
                deferred.back = static_cast<std::int64_t>(items.size());
                // Counted under the stored keys: the contact's own status has changed already.
                deferred.storedOnline = static_cast<std::int32_t>(
                    std::partition_point(items.begin(), items.end(), [&](const CEIMList::Element& e) { return storedKey(e).kind == 0; }) -
                    items.begin());
            }
            DeferredContactMoves::Move move;
            move.from = static_cast<std::size_t>(found - items.begin());
            move.storedKey = oldKey;
            move.key = newKey;
            move.rank = oldKey < newKey ? deferred.front-- : deferred.back++;
            deferred.moves.emplace(&contact, move);
            deferred.onlineChange += change;
            list->oweOrder();
        }
    }
    company.setOnlineContactCount(deferred.moves.empty() ? onlinePrefix(items)
                                                         : deferred.storedOnline + deferred.onlineChange);
}

}  // namespace

std::int32_t getLoginType(const std::string& resource)
{
    const std::string lower = directoryLowerCase(resource);
    if (lower == "eim") return kLoginTypeDesktop;
    if (lower == "http") return kLoginTypeWeb;
    if (!lower.empty() && (lower[0] == 'm' || lower[0] == 'p')) return kLoginTypeMobile;
    if (lower == "osx") return kLoginTypeMac;
    return kLoginTypeNone;
}

std::int32_t loginMobileType(const std::string& resource)
{
    const std::string lower = directoryLowerCase(resource);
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

namespace {

void updateOnlineStatusLocked(CEIMContact& contact, std::int32_t status)
{
    const std::int32_t oldStatus = contact.OnlineStatus();
    if (status == oldStatus) return;
    const bool wasOnline = oldStatus != kPresenceOffline;
    const bool isOnline = status != kPresenceOffline;
    const std::int32_t change = wasOnline == isOnline ? 0 : (isOnline ? 1 : -1);
    contact.setOnlineStatus(status);
    if (contact.Status() == kContactStatusStopped) return;

    const auto company = contact.Company().lock();
    if (company) recordCompanyMove(*company, contact, oldStatus);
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

}  // namespace

void updateOnlineStatus(CEIMContact& contact, std::int32_t status)
{
    underCompanyLock(contact.Company(), [&] { updateOnlineStatusLocked(contact, status); });
}

bool sortByFOrder(const CEIMContact& a, const CEIMContact& b)
{
    return keyOf(a.OnlineStatus(), a.FOrder()) < keyOf(b.OnlineStatus(), b.FOrder());
}

void resortContacts(CEIMOrg& org, unsigned /*options*/)
{
    const auto& array = org.ContactList() ? org.ContactList()->ElementList_Array() : nullptr;
    if (!array) return;
    auto& items = *array;
    // Each element's key is read once, before sorting: a sort that read a contact's presence at
    // every comparison would lose its footing (and run off the array) if that presence changed
    // while it ran. Sorted by key, then by the place it had, which keeps equal contacts in their
    // order as a stable sort does.
    struct Keyed {
        OrderKey key;
        std::size_t place;
        bool operator<(const Keyed& o) const { return key < o.key || (key == o.key && place < o.place); }
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    bool sorted = true;  // a list already in order (often so after a load) is left as it is
    for (std::size_t i = 0; i < items.size(); ++i) {
        keyed.push_back({keyOf(items[i]), i});
        if (i > 0 && keyed[i].key < keyed[i - 1].key) sorted = false;
    }
    if (!sorted) {
        std::sort(keyed.begin(), keyed.end());
        CEIMList::Array placed;
        placed.reserve(items.size());
        for (const Keyed& k : keyed) placed.push_back(std::move(items[k.place]));
        items.swap(placed);
    }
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
    underCompanyLock(dept.Company(), [&] { onlineCountChangeLocked(dept, change); });
}

namespace {

void onlineCountChangeLocked(CEIMDept& dept, std::int32_t change)
{
    const std::int32_t online = countOnline(dept);
    std::int32_t total = online;
    forEachDept(dept.ChildDeptList(), [&](CEIMDept& child) { total += child.OnlineTotalContactCount(); });
    dept.setOnlineContactCount(online);
    dept.setOnlineTotalContactCount(total);
    if (const auto parent = dept.ParentDept().lock())
        if (parent->LoadUser()) onlineCountChangeLocked(*parent, change);
    keepContactOrder(dept);
}

void contactCountChangeLocked(CEIMDept& dept, std::int32_t change)
{
    dept.setContactCount(dept.ContactCount() + change);
    dept.setTotalContactCount(dept.TotalContactCount() + change);
    if (const auto parent = dept.ParentDept().lock())
        if (parent->LoadUser()) contactCountChangeLocked(*parent, change);
    resortContacts(dept);
}

}  // namespace

void contactCountChange(CEIMDept& dept, std::int32_t change)
{
    if (!dept.LoadUser() || change == 0) return;
    underCompanyLock(dept.Company(), [&] { contactCountChangeLocked(dept, change); });
}

namespace {

// A department's level; a change moves the list change count, so that a picture of the tree
// taken before it is taken anew.
void setLevelNoted(CEIMDept& dept, std::int32_t level)
{
    if (dept.Level() == level) return;
    dept.setLevel(level);
    CEIMList::noteChange();
}

void setDeptLevelLocked(CEIMDept& dept, std::int32_t level)
{
    setLevelNoted(dept, level);
    forEachDept(dept.ChildDeptList(), [&](CEIMDept& child) { setDeptLevelLocked(child, level + 1); });
}

}  // namespace

void setDeptLevel(CEIMDept& dept, std::int32_t level)
{
    underCompanyLock(dept.Company(), [&] { setDeptLevelLocked(dept, level); });
}

void updateOfflineStatus(CEIMCompany& company)
{
    ns::synchronized(company, [&] {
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
            // Under the partner's own lock too, the one its contacts' presence changes under.
            ns::synchronized(*company, [&] {
                company->setOnlineContactCount(0);
                forEachContact(*company, [](CEIMContact& contact) {
                    contact.setLoginType(kLoginTypeNone);
                    contact.setOnlineStatus(kPresenceOffline);
                });
                resortContacts(*company);
            });
        }
    });
}

void updateDeptTotalContactCount(CEIMCompany& company)
{
    ns::synchronized(company, [&] {
        const auto& heads = company.HeadDeptList();
        if (!heads) return;
        for (std::int32_t i = 0; i < heads->count(); ++i) {
            const auto dept = heads->objectAtIndexAs<CEIMDept>(i);
            if (!dept) continue;
            setDeptLevelLocked(*dept, 1);
            updateDeptTotal(company, *dept);
        }
        CEIMList::noteChange();  // the totals changed: pictures of the tree are taken anew
    });
}

std::int32_t updateDeptTotal(CEIMCompany& company, CEIMDept& dept)
{
    return ns::synchronized(company, [&] {
        // Counted from nothing, so a second run over the same tree (the stored organisation
        // read after a download has set the totals) gives the same totals, not twice them.
        dept.setTotalContactCount(dept.ContactCount());
        forEachDept(dept.ChildDeptList(), [&](CEIMDept& child) {
            setLevelNoted(child, dept.Level() + 1);
            const std::int32_t childTotal = updateDeptTotal(company, child);
            dept.setTotalContactCount(dept.TotalContactCount() + childTotal);
        });
        return dept.TotalContactCount();
    });
}

void updateDeptTotalOnlineCount(CEIMCompany& company)
{
    ns::synchronized(company, [&] {
        forEachDept(company.AllDeptList(), [](CEIMDept& dept) { dept.setOnlineContactCount(countOnline(dept)); });
        forEachDept(company.HeadDeptList(), [&](CEIMDept& dept) { updateOnlineCountForDept(company, dept); });
    });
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
