#pragma once

#include "platform/foundation/ResidentMemory.h"

// The process's resident memory in bytes; 0 when it cannot be read.
inline long residentBytes() { return ns::residentMemoryBytes(); }
