#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMList.h"

// Collection-style access to the model's keyed list, as the screens use it.

// The element at `index` of the ordered array (getObjectByIndex).
CEIMList::Element objectAtIndex(const CEIMList& list, std::int32_t index);
// The element under `key` (search); null when absent.
CEIMList::Element objectForKey(const CEIMList& list, const std::string& key);
// The ordered elements to walk, as they are now; nullopt when there are none.
std::optional<CEIMList::Array> objectEnumerator(const CEIMList& list);
