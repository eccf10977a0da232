/*
 * Joins the three parts of a measurement into one string key and keeps the sizes in an LRU map.
 * One mutex guards the map and both counters. find and store lock separately, so two threads can
 * both miss on one key and both store it.
 */
#include "platform/graphics/TextCache.h"

namespace gfx {

// The separators keep "ab" + "c" apart from "a" + "bc". Text goes last, so a separator inside it
// is harmless as long as the first two parts hold none.
std::string TextCache::makeKey(std::string_view fontKey, std::string_view constraint, std::string_view text)
{
    std::string key;
    key.reserve(fontKey.size() + constraint.size() + text.size() + 2);
    key.append(fontKey).push_back('\x1f');
    key.append(constraint).push_back('\x1f');
    key.append(text);
    return key;
}

std::optional<Size> TextCache::find(std::string_view fontKey, std::string_view constraint, std::string_view text)
{
    const std::string key = makeKey(fontKey, constraint, text);
    std::lock_guard lock(mutex_);
    // The hit points into the map, so the size is copied out before the lock is released.
    if (const Size* hit = entries_.find(key)) {
        ++hits_;
        return *hit;
    }
    ++misses_;
    return std::nullopt;
}

void TextCache::store(std::string_view fontKey, std::string_view constraint, std::string_view text, Size size)
{
    std::string key = makeKey(fontKey, constraint, text);
    std::lock_guard lock(mutex_);
    entries_.store(std::move(key), size, sizeof(Size));
}

void TextCache::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    hits_ = misses_ = 0;
}

void TextCache::setByteBudget(std::size_t bytes)
{
    std::lock_guard lock(mutex_);
    entries_.setByteBudget(bytes);
}

std::size_t TextCache::byteBudget() const
{
    std::lock_guard lock(mutex_);
    return entries_.byteBudget();
}

std::size_t TextCache::bytes() const
{
    std::lock_guard lock(mutex_);
    return entries_.bytes();
}

std::size_t TextCache::hits() const
{
    std::lock_guard lock(mutex_);
    return hits_;
}

std::size_t TextCache::misses() const
{
    std::lock_guard lock(mutex_);
    return misses_;
}

std::size_t TextCache::size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace gfx
