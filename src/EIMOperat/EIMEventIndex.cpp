/*
 * Expands the event list into a constant table at compile time and finds entries in it by binary
 * search on the event number. The maximum delay of an event is resolved through the same search.
 */
#include "EIMOperat/EIMEventIndex.h"

#include <algorithm>
#include <array>

#include "EIMOperat/EIMEngineCodes.h"

namespace {

#define EIM_EVENT_ROW(name, number, path, delay, record) \
    {name, EIMEventPath::path, EIMEventDelay::delay, record},
constexpr EIMEventIndexEntry kIndex[] = {EIM_EVENTS(EIM_EVENT_ROW)};
#undef EIM_EVENT_ROW

// The binary search below relies on this order, so a misplaced row stops the build.
static_assert(std::is_sorted(std::begin(kIndex), std::end(kIndex),
                             [](const EIMEventIndexEntry& a, const EIMEventIndexEntry& b) { return a.number < b.number; }),
              "the event list is kept in increasing number");

}  // namespace

std::span<const EIMEventIndexEntry> EIMEventIndex()
{
    return kIndex;
}

const EIMEventIndexEntry* EIMEventIndexFind(std::int16_t number)
{
    const auto it = std::lower_bound(std::begin(kIndex), std::end(kIndex), number,
                                     [](const EIMEventIndexEntry& e, std::int16_t n) { return e.number < n; });
    // The search stops at the first number not below the one asked: between neighbours 3 and 7,
    // asking for 5 lands on 7, hence the equality test.
    return it != std::end(kIndex) && it->number == number ? &*it : nullptr;
}

int EIMEventMaxDelay(std::int16_t number, int publicDelay, int directoryDelay)
{
    const EIMEventIndexEntry* entry = EIMEventIndexFind(number);
    // An unknown number yields 0, just as a kNone event does.
    if (entry == nullptr) return 0;
    switch (entry->delay) {
    case EIMEventDelay::kNone: return 0;
    case EIMEventDelay::kPublic: return publicDelay;
    case EIMEventDelay::kLogin: return publicDelay;
    case EIMEventDelay::kDirectory: return directoryDelay;
    case EIMEventDelay::kFive: return kMaxDelayChatMessage;
    case EIMEventDelay::kTen: return kMaxDelayStreamHead;
    }
    return 0;
}
