#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ns {

// A set of object addresses (membership by identity), for sets filled and asked in bulk: the
// tens of thousands of people a picker takes at once, the departments met in one walk of a
// directory. Open addressing with linear probing in one array of slots: an insert allocates
// nothing once reserved and touches one or two cache lines, where std::unordered_set allocates a
// node per element. clear() takes constant time (slots belong to the set only while they carry
// its current generation); erase() moves the entries after the gap back, so no tombstones pile
// up. The null address is an address like any other. At most half the slots are used.
//
// Not thread-safe; callers guard a shared set as they would a std::unordered_set.
template <class T>
class PointerSet {
public:
    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }

    // Makes room for `count` addresses in all, so that inserting up to that many allocates nothing.
    void reserve(std::size_t count)
    {
        if (count * 2 > slots_.size()) rehash(std::bit_ceil(std::max<std::size_t>(16, count * 2)));
    }

    void clear() noexcept
    {
        count_ = 0;
        if (++generation_ != 0) return;
        // The generation wrapped: every slot is forgotten for good.
        for (Slot& slot : slots_) slot.generation = 0;
        generation_ = 1;
    }

    // True when the address was added, false when it was there already.
    bool insert(const T* address)
    {
        reserve(count_ + 1);
        const std::size_t i = find(address);
        if (live(i)) return false;
        slots_[i] = {address, generation_};
        ++count_;
        return true;
    }

    bool contains(const T* address) const { return count_ != 0 && live(find(address)); }
    std::size_t count(const T* address) const { return contains(address) ? 1 : 0; }

    // Removes the address; returns how many were removed (0 or 1).
    std::size_t erase(const T* address)
    {
        if (count_ == 0) return 0;
        std::size_t gap = find(address);
        if (!live(gap)) return 0;
        const std::size_t mask = slots_.size() - 1;
        // Each following entry of the run moves into the gap unless its home lies cyclically
        // after the gap and at or before the entry's own slot (it would no longer be found).
        for (std::size_t j = (gap + 1) & mask; live(j); j = (j + 1) & mask) {
            const std::size_t home = homeOf(slots_[j].address);
            const bool stays = gap < j ? (home > gap && home <= j) : (home > gap || home <= j);
            if (stays) continue;
            slots_[gap] = slots_[j];
            gap = j;
        }
        slots_[gap].generation = 0;
        --count_;
        return 1;
    }

private:
    struct Slot {
        const T* address = nullptr;
        std::uint32_t generation = 0;
    };

    bool live(std::size_t i) const { return slots_[i].generation == generation_; }

    // Fibonacci hashing: the high bits of the address times 2^64 / phi.
    std::size_t homeOf(const T* address) const
    {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    // The slot holding the address, else the free slot where it would go. Needs a free slot.
    std::size_t find(const T* address) const
    {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = homeOf(address);
        while (live(i) && slots_[i].address != address) i = (i + 1) & mask;
        return i;
    }

    void rehash(std::size_t slotCount)
    {
        std::vector<Slot> old(slotCount);
        old.swap(slots_);
        const std::uint32_t was = generation_;
        generation_ = 1;
        shift_ = 64 - std::countr_zero(slotCount);
        count_ = 0;
        for (const Slot& slot : old) {
            if (slot.generation == was) {
                slots_[find(slot.address)] = {slot.address, generation_};
                ++count_;
            }
        }
    }

    std::vector<Slot> slots_;
    std::uint32_t generation_ = 1;
    unsigned shift_ = 64;
    std::size_t count_ = 0;
};

}  // namespace ns
