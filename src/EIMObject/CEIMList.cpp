/*
 * Keeps elements twice, in a hash for lookup by key and in an array for position, and adds or
 * removes them in both. Methods that use or change the order first settle one still owed, so the
 * work waits until it is needed. In the checked build a list can carry a guard that names an
 * owner; the access methods then test that the calling thread holds that owner's lock. Units added
 * to a guarded list are guarded too, with their subtrees.
 */
#include "EIMObject/CEIMList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if KV_LOCK_CHECKS
#include <execinfo.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <vector>

#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMOrg.h"

// The sanitizers' own stack printer and symboliser, where a sanitizer runtime is linked.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));
// Weak symbols are null when nothing defines them, so both are tested before they are called.
extern "C" void __sanitizer_symbolize_pc(void*, const char*, char*, std::size_t) __attribute__((weak));
#endif

CEIMList::CEIMList() : hash_(std::make_shared<Hash>()), array_(std::make_shared<Array>()) {}

CEIMList::~CEIMList() = default;

void CEIMList::setOwedOrder(std::unique_ptr<OwedOrder> owed)
{
    checkGuard("setOwedOrder");
    settleOwedOrder();
    owed_ = std::move(owed);
}

// Lets one of several concurrent readers apply the owed order while the others wait. The reader
// that moves owing_ from kOwing to kSettling does the work; a loser waits until the value leaves
// kSettling, then looks again. The release store pairs with the acquire reads, so whoever returns
// on kSettled sees the reordered array.
void CEIMList::settleSlowly() const
{
    for (;;) {
        int state = kOwing;
        if (owing_.compare_exchange_strong(state, kSettling, std::memory_order_acquire)) {
            if (owed_ && array_) owed_->settle(*array_);
            noteChange();
            owing_.store(kSettled, std::memory_order_release);
            owing_.notify_all();
            return;
        }
        if (state == kSettled) return;
        owing_.wait(kSettling, std::memory_order_acquire);  // another reader is settling
    }
}

// Copying an element can lead back to this list through the element's own lists, so a cycle guard
// watches the recursion. Callers must expect null when the guard refuses entry or finds a cycle.
// The new list is given no guard.
std::shared_ptr<ns::Object> CEIMList::copy() const
{
    checkGuard("copy");
    settleOwedOrder();
    const ns::CopyCycleGuard guard(this);
    if (!guard.entered()) return nullptr;
    auto dst = std::make_shared<CEIMList>();
    if (hash_) *dst->hash_ = *hash_;
    if (array_) {
        dst->array_->reserve(array_->size());
        for (const auto& element : *array_) {
            Element copied = element ? element->copy() : nullptr;
            // An element whose copy comes back null is shared instead, so the array keeps its
            // length and positions.
            dst->array_->push_back(copied ? copied : element);
        }
    }
    if (guard.cycleFound()) return nullptr;
    return dst;
}

// Adds at the end unless the key is taken; a duplicate key returns kKeyPresent and leaves the old
// element in place. A null element returns kNotStored.
std::int32_t CEIMList::appendaKey(Element element, const std::string& key)
{
    checkGuard("appendaKey");
    settleOwedOrder();
    if (!hash_ || !array_ || !element) return kNotStored;
    auto [it, inserted] = hash_->try_emplace(key, element);
    if (!inserted) return kKeyPresent;
    if (guard_) guardElement(element);
    array_->push_back(std::move(element));
    // The new element may break the order the mark stands for, so the mark is dropped.
    orderMark_ = nullptr;
    noteChange();
    return kAdded;
}

std::int32_t CEIMList::insertanObjectaKey(std::int32_t index, Element element, const std::string& key)
{
    checkGuard("insertanObjectaKey");
    settleOwedOrder();
    if (!hash_ || !array_ || !element) return kNotStored;
    // An index equal to the size appends: with 3 elements, 3 is accepted and 4 is refused. The
    // test comes before the hash is touched, so a refusal leaves nothing behind.
    if (index < 0 || static_cast<std::size_t>(index) > array_->size()) return kNotStored;
    auto [it, inserted] = hash_->try_emplace(key, element);
    if (!inserted) return kKeyPresent;
    if (guard_) guardElement(element);
    array_->insert(array_->begin() + index, std::move(element));
    orderMark_ = nullptr;
    noteChange();
    return kAdded;
}

// The destination is the element's final index, counted after it was taken out. Moving 0 to 2 in A
// B C D gives B C D, then B C A D, and returns A. An index outside the list returns null and
// changes nothing.
CEIMList::Element CEIMList::changeObjIndexdestIndex(std::int32_t source, std::int32_t destination)
{
    checkGuard("changeObjIndexdestIndex");
    settleOwedOrder();
    if (!array_) return nullptr;
    const auto size = static_cast<std::int32_t>(array_->size());
    if (source < 0 || source >= size || destination < 0 || destination >= size) return nullptr;
    Element moved = (*array_)[source];
    array_->erase(array_->begin() + source);
    array_->insert(array_->begin() + destination, moved);
    orderMark_ = nullptr;
    noteChange();
    return (*array_)[destination];
}

void CEIMList::removeObjectByKey(const std::string& key)
{
    checkGuard("removeObjectByKey");
    settleOwedOrder();
    if (!hash_ || !array_) return;
    auto it = hash_->find(key);
    if (it == hash_->end()) return;
    // Erasing the hash entry invalidates the iterator, so the element is kept first for the array
    // search.
    const Element element = it->second;
    hash_->erase(it);
    // Removes every array entry that points to this element, not just the first.
    std::erase(*array_, element);
    noteChange();
}

void CEIMList::removeAllObjects()
{
    checkGuard("removeAllObjects");
    settleOwedOrder();
    if (!hash_ || !array_) return;
    hash_->clear();
    array_->clear();
    noteChange();
}

std::int32_t CEIMList::count() const
{
    checkGuard("count");
    if (!hash_ || !array_) return 0;
    // The sizes can differ: if one element is stored under two keys, removing one key leaves 1
    // hash entry and 0 array entries, and the count is 0.
    return static_cast<std::int32_t>(std::min(hash_->size(), array_->size()));
}

// No owed order is settled here, because a lookup by key does not depend on position.
CEIMList::Element CEIMList::search(const std::string& key) const
{
    checkGuard("search");
    if (!hash_) return nullptr;
    auto it = hash_->find(key);
    return it == hash_->end() ? nullptr : it->second;
}

CEIMList::Element CEIMList::getObjectByIndex(std::int32_t index) const
{
    checkGuard("getObjectByIndex");
    settleOwedOrder();
    if (!array_ || index < 0 || static_cast<std::size_t>(index) >= array_->size()) return nullptr;
    return (*array_)[index];
}

#if KV_LOCK_CHECKS

namespace {

// "department 12 (Sales)": how a failed check names the unit that holds a list.
std::string unitLabel(const ns::Object& unit)
{
    const auto* org = dynamic_cast<const CEIMObject*>(&unit);
    std::string label = unit.className();
    if (org) label += " " + org->ObjID() + " (" + org->Name() + ")";
    return label;
}

// A check that failed: the process stops with the list, its guard and the caller's stack on the
// standard error stream. With KV_LOCK_SURVEY naming a file, each distinct stack is instead
// written there once (symbolised where a sanitizer runtime is linked) and the process goes on:
// one run of a test program then lists every offending place, not only the first.
void reportUnguardedAccess(const char* access, const std::string& list, const std::string& owner)
{
    void* frames[16];
    const int depth = backtrace(frames, 16);
    if (const char* survey = std::getenv("KV_LOCK_SURVEY"); survey && *survey) {
        static std::mutex surveyed;
        static std::set<std::vector<void*>> seen;
        // Held until the record is written, so records from different threads in this process do
        // not mix.
        std::lock_guard lock(surveyed);
        if (!seen.insert(std::vector<void*>(frames, frames + depth)).second) return;
        FILE* out = std::fopen(survey, "a");
        if (!out) return;
        std::fprintf(out, "lock check: %s of %s without the lock of %s\n", access, list.c_str(), owner.c_str());
        // The first two frames are normally the check's own functions, so the record starts at the
        // list method that was called.
        for (int i = 2; i < depth; ++i) {
            char frame[512] = "?";
            if (__sanitizer_symbolize_pc) __sanitizer_symbolize_pc(frames[i], "%F %L", frame, sizeof frame);
            std::fprintf(out, "  %s\n", frame);
        }
        std::fprintf(out, "END\n");
        std::fclose(out);
        return;
    }
    std::fprintf(stderr, "lock check: %s of %s by a thread that does not hold the lock of %s, which guards it; called from:\n",
                 access, list.c_str(), owner.c_str());
    if (__sanitizer_print_stack_trace)
        __sanitizer_print_stack_trace();
    else
        backtrace_symbols_fd(frames, depth, STDERR_FILENO);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

void CEIMList::guardWith(const std::shared_ptr<const ns::Object>& owner, std::string label)
{
    if (!owner) return;
    // The owner is held weakly: it usually owns this list, and a strong reference back would keep
    // both alive for ever.
    guard_ = std::make_unique<Guard>(Guard{owner, std::move(label)});
}

void CEIMList::guardWithElements(const std::shared_ptr<const ns::Object>& owner, std::string label)
{
    guardWith(owner, std::move(label));
    if (!guard_ || !array_) return;
    for (const auto& element : *array_) guardElement(element);
}

bool CEIMList::isGuarded() const { return guard_ != nullptr; }

std::shared_ptr<const ns::Object> CEIMList::guardOwner() const { return guard_ ? guard_->owner.lock() : nullptr; }

// Needs guard_ to be set. An owner that no longer exists passes the check, as there is no lock
// left to hold.
void CEIMList::checkGuardSlowly(const char* access) const
{
    const auto owner = guard_->owner.lock();
    if (!owner || owner->objectLock().isHeldByCurrentThread()) return;
    reportUnguardedAccess(access, guard_->label, unitLabel(*owner));
}

void CEIMList::guardElement(const Element& element) const
{
    // Elements that are not units, such as contacts, have no lists to guard and are skipped.
    auto* unit = dynamic_cast<CEIMOrg*>(element.get());
    if (!unit) return;
    const auto owner = guard_->owner.lock();
    if (!owner) return;
    // A unit is guarded with its whole subtree; one already guarded by the same lock stops the
    // walk (and any loop in a tree built by hand).
    const auto guardUnit = [&owner](auto& self, CEIMOrg& org) -> void {
        if (org.ContactList() && org.ContactList()->guardOwner() == owner) return;
        // Set before going down to the children, because this guard is what stops a second visit.
        if (org.ContactList()) org.ContactList()->guardWith(owner, "ContactList of " + unitLabel(org));
        auto* dept = dynamic_cast<CEIMDept*>(&org);
        if (!dept || !dept->ChildDeptList()) return;
        CEIMList& children = *dept->ChildDeptList();
        children.guardWith(owner, "ChildDeptList of " + unitLabel(org));
        if (!children.array_) return;
        for (const auto& child : *children.array_)
            if (auto* childUnit = dynamic_cast<CEIMOrg*>(child.get())) self(self, *childUnit);
    };
    // A lambda cannot call itself by name, so it is passed to itself as the first argument.
    guardUnit(guardUnit, *unit);
}

#else

// Without lock checks these do nothing, so callers need no conditional code, and isGuarded is
// false even after guardWith.
void CEIMList::guardWith(const std::shared_ptr<const ns::Object>&, std::string) {}

void CEIMList::guardWithElements(const std::shared_ptr<const ns::Object>&, std::string) {}

bool CEIMList::isGuarded() const { return false; }

std::shared_ptr<const ns::Object> CEIMList::guardOwner() const { return nullptr; }

void CEIMList::checkGuardSlowly(const char*) const {}

void CEIMList::guardElement(const Element&) const {}

#endif
