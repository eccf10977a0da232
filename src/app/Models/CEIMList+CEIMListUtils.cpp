/*
 * Forwards lookups to the list's own methods and hands out its elements for walking.
 */
#include "app/Models/CEIMList+CEIMListUtils.h"

CEIMList::Element objectAtIndex(const CEIMList& list, std::int32_t index) { return list.getObjectByIndex(index); }

CEIMList::Element objectForKey(const CEIMList& list, const std::string& key) { return list.search(key); }

std::optional<CEIMList::Array> objectEnumerator(const CEIMList& list)
{
    const auto& array = list.ElementList_Array();
    if (!array || array->empty()) return std::nullopt;
    // Copied out, so later insertions or removals don't disturb the walk.
    return *array;
}
