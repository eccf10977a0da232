#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace ns {

// A hash map from string keys to values, for maps that are filled in bulk and read by key far
// more often than changed (the model's keyed lists: a directory of 100,000 people keeps each
// one in three of them). It offers the members of std::unordered_map that such code uses, with
// the same results, but stores the pairs densely in one vector, in insertion order until an
// erase, and finds them through a small open-addressing index of (position, hash) slots. An
// insert therefore costs no allocation of its own (only growth, which reserve() avoids) and
// touches two or three cache lines, where a node-based map allocates a node and walks a
// bucket chain across the heap.
//
// Differences from std::unordered_map a caller must know:
// - an insert may move every pair (like std::vector): iterators, pointers and references to
//   pairs are invalidated by any insert, and by an erase (the last pair moves into the gap);
// - a pair's key can be reached through a non-const iterator but must never be changed;
// - at most 2^32 - 1 pairs.
//
// Not thread-safe; callers guard a shared map as they would a std::unordered_map.
template <class V>
class DenseStringMap {
public:
    using key_type = std::string;
    using mapped_type = V;
    using value_type = std::pair<std::string, V>;
    using size_type = std::size_t;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    DenseStringMap() = default;

    size_type size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }

    iterator begin() noexcept { return entries_.begin(); }
    iterator end() noexcept { return entries_.end(); }
    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }
    const_iterator cbegin() const noexcept { return entries_.begin(); }
    const_iterator cend() const noexcept { return entries_.end(); }

    // Makes room for `count` pairs in all, so that inserting up to that many allocates nothing.
    void reserve(size_type count)
    {
        entries_.reserve(count);
        if (slotCountFor(count) > slots_.size()) rebuild(slotCountFor(count));
    }

    void clear() noexcept
    {
        entries_.clear();
        for (Slot& slot : slots_) slot = Slot{};
    }

    iterator find(std::string_view key)
    {
        const std::size_t at = findSlot(key, hashOf(key));
        return at == kNone ? end() : begin() + (slots_[at].index - 1);
    }
    const_iterator find(std::string_view key) const
    {
        const std::size_t at = findSlot(key, hashOf(key));
        return at == kNone ? end() : begin() + (slots_[at].index - 1);
    }
    size_type count(std::string_view key) const { return find(key) == end() ? 0 : 1; }
    bool contains(std::string_view key) const { return find(key) != end(); }

    V& at(std::string_view key)
    {
        const auto it = find(key);
        if (it == end()) throw std::out_of_range("DenseStringMap::at");
        return it->second;
    }
    const V& at(std::string_view key) const
    {
        const auto it = find(key);
        if (it == end()) throw std::out_of_range("DenseStringMap::at");
        return it->second;
    }

    // Inserts (key, V(args...)) unless the key is present; the pair and whether it was added.
    template <class K, class... Args>
    std::pair<iterator, bool> try_emplace(K&& key, Args&&... args)
    {
        const std::string_view view(key);
        const std::uint64_t hash = hashOf(view);
        if (const std::size_t at = findSlot(view, hash); at != kNone) return {begin() + (slots_[at].index - 1), false};
        if (slots_.empty() || (entries_.size() + 1) * kLoadDenominator > slots_.size() * kLoadNumerator)
            rebuild(slotCountFor(std::max<size_type>(entries_.size() + 1, entries_.size() * 2)));
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        place(hash, static_cast<std::uint32_t>(entries_.size()));
        return {end() - 1, true};
    }

    template <class K, class M>
    std::pair<iterator, bool> emplace(K&& key, M&& value)
    {
        return try_emplace(std::forward<K>(key), std::forward<M>(value));
    }
    std::pair<iterator, bool> insert(const value_type& pair) { return try_emplace(pair.first, pair.second); }
    std::pair<iterator, bool> insert(value_type&& pair) { return try_emplace(std::move(pair.first), std::move(pair.second)); }

    template <class K, class M>
    std::pair<iterator, bool> insert_or_assign(K&& key, M&& value)
    {
        auto result = try_emplace(std::forward<K>(key), std::forward<M>(value));
        if (!result.second) result.first->second = std::forward<M>(value);
        return result;
    }

    template <class K>
    V& operator[](K&& key)
    {
        return try_emplace(std::forward<K>(key)).first->second;
    }

    // Removes the key's pair; 1 when there was one, else 0.
    size_type erase(std::string_view key)
    {
        const std::size_t at = findSlot(key, hashOf(key));
        if (at == kNone) return 0;
        eraseSlot(at);
        return 1;
    }
    // Removes the pair at `position`; the returned iterator is at the same position, which now
    // holds the pair that was last (or is end()).
    iterator erase(const_iterator position)
    {
        const std::size_t index = static_cast<std::size_t>(position - cbegin());
        eraseSlot(slotOfIndex(index));
        return begin() + static_cast<std::ptrdiff_t>(index);
    }

    bool operator==(const DenseStringMap& other) const
    {
        if (size() != other.size()) return false;
        for (const value_type& pair : entries_) {
            const auto it = other.find(pair.first);
            if (it == other.end() || !(it->second == pair.second)) return false;
        }
        return true;
    }

private:
    // A slot of the index: the pair's position + 1 (0 marks a free slot) and the low 32 bits of
    // its key's hash, which choose its home slot and spare most key comparisons.
    struct Slot {
        std::uint32_t index = 0;
        std::uint32_t hash = 0;
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // At most 3 slots in 4 are used.
    static constexpr std::size_t kLoadNumerator = 3;
    static constexpr std::size_t kLoadDenominator = 4;

    static std::uint64_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

    static std::size_t slotCountFor(size_type count)
    {
        std::size_t slots = 8;
        while (slots * kLoadNumerator < count * kLoadDenominator) slots *= 2;
        return slots;
    }

    std::size_t mask() const { return slots_.size() - 1; }

    std::size_t findSlot(std::string_view key, std::uint64_t hash) const
    {
        if (slots_.empty()) return kNone;
        const auto low = static_cast<std::uint32_t>(hash);
        for (std::size_t at = low & mask();; at = (at + 1) & mask()) {
            const Slot& slot = slots_[at];
            if (slot.index == 0) return kNone;
            if (slot.hash == low && entries_[slot.index - 1].first == key) return at;
        }
    }

    // The slot that holds the pair at `index`.
    std::size_t slotOfIndex(std::size_t index) const
    {
        const auto low = static_cast<std::uint32_t>(hashOf(entries_[index].first));
        std::size_t at = low & mask();
        while (slots_[at].index != index + 1) at = (at + 1) & mask();
        return at;
    }

    // Puts a slot for the pair at position `index1` - 1; there is a free slot.
    void place(std::uint64_t hash, std::uint32_t index1)
    {
        const auto low = static_cast<std::uint32_t>(hash);
        std::size_t at = low & mask();
        while (slots_[at].index != 0) at = (at + 1) & mask();
        slots_[at] = Slot{index1, low};
    }

    // Makes an index of `count` slots (a power of two) for the pairs held.
    void rebuild(std::size_t count)
    {
        std::vector<Slot> old(count);
        slots_.swap(old);
        // The stored low hash bits are enough to find each pair's new home.
        for (const Slot& slot : old)
            if (slot.index != 0) place(slot.hash, slot.index);
    }

    // Frees slot `at` and its pair: the last pair moves into the pair's place, and the slots
    // after `at` in its run shift back so that no lookup stops early at the gap.
    void eraseSlot(std::size_t at)
    {
        const std::size_t index = slots_[at].index - 1;
        const std::size_t last = entries_.size() - 1;
        if (index != last) {
            slots_[slotOfIndex(last)].index = static_cast<std::uint32_t>(index + 1);
            entries_[index] = std::move(entries_[last]);
        }
        entries_.pop_back();
        std::size_t gap = at;
        for (std::size_t next = (gap + 1) & mask(); slots_[next].index != 0; next = (next + 1) & mask()) {
            const std::size_t home = slots_[next].hash & mask();
            // The slot may fill the gap when its home is not within (gap, next].
            const bool homeAfterGap = gap <= next ? (home > gap && home <= next) : (home > gap || home <= next);
            if (!homeAfterGap) {
                slots_[gap] = slots_[next];
                gap = next;
            }
        }
        slots_[gap] = Slot{};
    }

    std::vector<value_type> entries_;
    std::vector<Slot> slots_;   // empty, or a power of two in size
};

}  // namespace ns
