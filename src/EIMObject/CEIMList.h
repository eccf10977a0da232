#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/DenseStringMap.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/ObjectLock.h"

// The ordered keyed list that holds every collection of the IM model: a key-to-element map
// beside an ordered array of the same elements, so that lookup by key and by position are
// both constant-time.
//
// Elements are shared (std::shared_ptr): removing one from a list does not destroy it while
// another holder keeps it. The list takes no lock; callers that share a list across threads
// guard it with their own lock. A list can be told which object's lock guards it
// (guardWith): in the checked build (ns::kLockChecks) every read or change of it then stops the
// process, naming the list and printing the caller's stack, unless the calling thread holds that
// lock. A list is guarded once other threads can reach it; one still being built by one thread
// is not, and a copy never is. A guarded list passes its guard on to the member and
// sub-department lists of the units appended to it, so that a tree stays guarded as it grows.
//
// Both containers can be replaced, or set to null, from outside (the screens and the data
// store re-sort the array in place); a list whose map or array is missing refuses appends
// and inserts with -1 and reads as empty.
class CEIMList : public ns::Object {
public:
    using Element = std::shared_ptr<ns::Object>;
    // Keyed like std::unordered_map, stored densely: an append allocates nothing once reserved
    // (see DenseStringMap for what differs: any insert or erase may move the pairs).
    using Hash = ns::DenseStringMap<Element>;
    using Array = std::vector<Element>;

    // Result codes of append and insert.
    static constexpr std::int32_t kNotStored = -1;     // a container is missing, or a bad argument
    static constexpr std::int32_t kKeyPresent = 0;     // the key is already in the list: unchanged
    static constexpr std::int32_t kAdded = 1;

    // A reordering of the array that a writer has decided but not yet carried out: the list
    // runs it once, before its array is next read or changed through the list (so no reader
    // ever sees the array without it). A writer that moves many elements in a row (presence
    // arriving for a large company) records the moves and lets one pass place them all.
    class OwedOrder {
    public:
        virtual ~OwedOrder() = default;
        // Puts the array in the order owed; called once per owed order, by one thread.
        virtual void settle(Array& array) = 0;
    };

    CEIMList();
    ~CEIMList() override;

    const char* className() const override { return "CEIMList"; }

    // A new list: its map shares the source's elements under the same keys, its array holds a
    // copy of each element in order (an element that cannot copy itself is shared). So, after
    // a copy, getObjectByIndex returns the copies while search returns the source's elements.
    std::shared_ptr<ns::Object> copy() const override;

    const std::shared_ptr<Hash>& ElementList_Hash() const
    {
        checkGuard("ElementList_Hash");
        return hash_;
    }
    const std::shared_ptr<Array>& ElementList_Array() const
    {
        checkGuard("ElementList_Array");
        settleOwedOrder();
        return array_;
    }
    // Installs the given container as it is (null allowed); the caller keeps the invariant.
    void setElementList_Hash(std::shared_ptr<Hash> hash)
    {
        checkGuard("setElementList_Hash");
        hash_ = std::move(hash);
    }
    void setElementList_Array(std::shared_ptr<Array> array)
    {
        checkGuard("setElementList_Array");
        settleOwedOrder();
        array_ = std::move(array);
        orderMark_ = nullptr;
        noteChange();
    }

    // A count that every change made through a list's calls (append, insert, move, remove,
    // a new array, a settled order) moves forward, in any list of the process: a reader that
    // copied lists may keep its copy while the count stands still. A writer that changes an
    // array in place through ElementList_Array() calls noteChange itself.
    static std::uint64_t changeCount() { return changeCount_.load(std::memory_order_acquire); }
    static void noteChange() { changeCount_.fetch_add(1, std::memory_order_acq_rel); }

    // The order the array is known to be in: left by a writer that put it in that order (an
    // address naming the order, such as a comparison function's), null when unknown. It lets a
    // writer that moves one element skip checking the whole array. Appending, inserting,
    // moving an element and replacing the array clear it (removing keeps any order); a caller
    // that reorders or fills the array through ElementList_Array() itself must clear it, or
    // set its own, unless it keeps the marked order. A copy has none.
    const void* orderMark() const
    {
        checkGuard("orderMark");
        return orderMark_;
    }
    void setOrderMark(const void* order)
    {
        checkGuard("setOrderMark");
        settleOwedOrder();
        orderMark_ = order;
        noteChange();  // set after the array was put in an order in place
    }

    // The array as it stands, an owed order not settled: for the writer recording one.
    const std::shared_ptr<Array>& arrayAsStored() const
    {
        checkGuard("arrayAsStored");
        return array_;
    }
    // The writer's record of an owed order (created by the writer on first use and kept for
    // the list's life), or null. Writers call these under the lock that guards the list.
    OwedOrder* owedOrder() const
    {
        checkGuard("owedOrder");
        return owed_.get();
    }
    void setOwedOrder(std::unique_ptr<OwedOrder> owed);
    // Marks the recorded order as owed: the next read or change of the array settles it.
    void oweOrder()
    {
        checkGuard("oweOrder");
        owing_.store(kOwing, std::memory_order_release);
    }
    // Whether an order is owed and not yet settled.
    bool owesOrder() const
    {
        checkGuard("owesOrder");
        return owing_.load(std::memory_order_acquire) != kSettled;
    }
    // Settles an owed order now (nothing when none is owed). Readers sharing the list without
    // a writer may call this at the same time: one of them settles while the others wait.
    void settleOwedOrder() const
    {
        checkGuard("settleOwedOrder");
        if (owing_.load(std::memory_order_acquire) != kSettled) settleSlowly();
    }

    // Appends the element at the end under the key: kAdded, kKeyPresent (the element already
    // stored under the key keeps its place), or kNotStored when a container is missing or the
    // element is null. An empty key is a valid key.
    std::int32_t appendaKey(Element element, const std::string& key);
    // As appendaKey, but at `index` (0 first, count last). An index outside 0...count gives
    // kNotStored and changes nothing.
    std::int32_t insertanObjectaKey(std::int32_t index, Element element, const std::string& key);
    // Moves the element at `source` to `destination`, counted in the array without it, and
    // returns it; the map is untouched. Either index outside the array gives null, unchanged.
    Element changeObjIndexdestIndex(std::int32_t source, std::int32_t destination);
    // Removes the key and every array entry that is the same object as its element.
    void removeObjectByKey(const std::string& key);
    void removeAllObjects();

    // The smaller of the two containers' counts; 0 when either is missing.
    std::int32_t count() const;
    Element search(const std::string& key) const;
    // The element at the index of the array; null outside the array or without an array.
    Element getObjectByIndex(std::int32_t index) const;

    template <class T>
    std::shared_ptr<T> searchAs(const std::string& key) const
    {
        return std::dynamic_pointer_cast<T>(search(key));
    }
    template <class T>
    std::shared_ptr<T> objectAtIndexAs(std::int32_t index) const
    {
        return std::dynamic_pointer_cast<T>(getObjectByIndex(index));
    }

    // Names the object whose lock guards the list from now on, and the list itself in what a
    // failed check prints ("ContactList of department 12 (Sales)"). Nothing in the unchecked
    // build. The owner is held weakly: once it is gone, nothing reaches the list through it.
    void guardWith(const std::shared_ptr<const ns::Object>& owner, std::string label);
    // guardWith, and the lists of every unit the list holds (with their subtrees) too.
    void guardWithElements(const std::shared_ptr<const ns::Object>& owner, std::string label);
    // Whether the list checks its guard (always false in the unchecked build).
    bool isGuarded() const;
    // The owner of the guarding lock, or null (unguarded, or the owner is gone).
    std::shared_ptr<const ns::Object> guardOwner() const;

private:
    void settleSlowly() const;
    // Stops the process when the list is guarded and the calling thread does not hold the lock.
    void checkGuard(const char* access) const
    {
        if constexpr (ns::kLockChecks) {
            if (guard_) checkGuardSlowly(access);
        }
    }
    void checkGuardSlowly(const char* access) const;
    // Passes the guard on to the lists of a unit appended to this list.
    void guardElement(const Element& element) const;

    static constexpr int kSettled = 0;
    static constexpr int kOwing = 1;
    static constexpr int kSettling = 2;

    std::shared_ptr<Hash> hash_;
    std::shared_ptr<Array> array_;
    const void* orderMark_ = nullptr;
    std::unique_ptr<OwedOrder> owed_;
    mutable std::atomic<int> owing_{kSettled};
#if KV_LOCK_CHECKS
    struct Guard {
        std::weak_ptr<const ns::Object> owner;
        std::string label;
    };
    std::unique_ptr<Guard> guard_;
#else
    static constexpr bool guard_ = false;
#endif
    static inline std::atomic<std::uint64_t> changeCount_{0};
};
