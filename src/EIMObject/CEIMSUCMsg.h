#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EIMObject/CEIMUserMsg.h"

class CEIMUserLocation_Msg;

// A single-chat message.
class CEIMSUCMsg : public CEIMUserMsg {
public:
    CEIMSUCMsg();

#define CEIMSUCMsg_FIELDS(F)                                          \
    F(std::string, Mid, {}, ns::Copy) /* id of a received message */  \
    F(bool, DispTime, true, ns::Copy) /* show a time line above it */ \
    F(std::shared_ptr<CEIMUserLocation_Msg>, location, {}, ns::Share)

    NS_FIELDS(CEIMSUCMsg, CEIMUserMsg, CEIMSUCMsg_FIELDS)
};
