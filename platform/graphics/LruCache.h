#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace gfx {

// A map from string keys to values that keeps its most recently used entries within a budget
// of bytes: storing beyond the budget evicts the least recently used entries first. Each
// entry's cost is its key's length, the value's own cost (given when stored) and a fixed
// bookkeeping estimate. An entry costing more than the whole budget is not kept.
//
// Not locked: the owner serialises access (the text caches hold it under their own mutex).
template <class Value>
class LruCache {
public:
    // Bytes counted for each entry besides its key and value (list node, map node, hash slot).
    static constexpr std::size_t kEntryOverhead = 96;

    explicit LruCache(std::size_t byteBudget) : budget_(byteBudget) {}

    // The value under `key`, made the most recent; null when there is none.
    const Value* find(std::string_view key)
    {
        const auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        entries_.splice(entries_.begin(), entries_, it->second);
        return &it->second->value;
    }

    // Stores (or replaces) the value, then evicts down to the budget.
    void store(std::string key, Value value, std::size_t valueBytes)
    {
        erase(key);
        const std::size_t cost = key.size() + valueBytes + kEntryOverhead;
        if (cost > budget_) return;
        entries_.push_front(Entry{std::move(key), std::move(value), cost});
        index_.emplace(std::string_view(entries_.front().key), entries_.begin());
        bytes_ += cost;
        trim();
    }

    void clear()
    {
        index_.clear();
        entries_.clear();
        bytes_ = 0;
    }

    // A smaller budget evicts at once.
    void setByteBudget(std::size_t bytes)
    {
        budget_ = bytes;
        trim();
    }
    std::size_t byteBudget() const { return budget_; }
    std::size_t bytes() const { return bytes_; }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string key;
        Value value;
        std::size_t cost;
    };
    using List = std::list<Entry>;

    void erase(std::string_view key)
    {
        const auto it = index_.find(key);
        if (it == index_.end()) return;
        bytes_ -= it->second->cost;
        const auto entry = it->second;
        index_.erase(it);
        entries_.erase(entry);
    }

    void trim()
    {
        while (bytes_ > budget_ && !entries_.empty()) {
            Entry& last = entries_.back();
            bytes_ -= last.cost;
            index_.erase(std::string_view(last.key));
            entries_.pop_back();
        }
    }

    std::size_t budget_;
    std::size_t bytes_ = 0;
    List entries_;
    // Keys view the strings held by the list's entries, which never move.
    std::unordered_map<std::string_view, typename List::iterator> index_;
};

}  // namespace gfx
