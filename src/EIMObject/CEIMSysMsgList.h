/*
 * Declares a one-field object whose count starts at 0 and is copied by value with it.
 */
#pragma once

#include <cstdint>
#include <string>

#include "EIMObject/CEIMBase.h"

// Holder of the system-message display count.
class CEIMSysMsgList : public CEIMBase {
public:
#define CEIMSysMsgList_FIELDS(F)                  \
    F(std::int32_t, DispRecordCount, 0, ns::Copy)

    NS_FIELDS(CEIMSysMsgList, CEIMBase, CEIMSysMsgList_FIELDS)
};
