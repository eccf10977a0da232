#pragma once

#include <cstdint>
#include <string>

#include "EIMObject/CEIMUserMsg.h"

// A message of a user-defined group.
class CEIMKVGroupMsg : public CEIMUserMsg {
public:
    CEIMKVGroupMsg();

#define CEIMKVGroupMsg_FIELDS(F)                                                    \
    F(std::string, groupID, {}, ns::Copy)                                           \
    F(std::string, msgID, {}, ns::Copy)                                             \
    F(bool, isHistroy, false, ns::Copy) /* from the group server's offline store */ \
    F(bool, DispTime, true, ns::Copy)

    NS_FIELDS(CEIMKVGroupMsg, CEIMUserMsg, CEIMKVGroupMsg_FIELDS)
};
