#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EIMObject/CEIMUserMsg.h"

class CEIMUserLocation_Msg;

// A room message.
class CEIMMUCMsg : public CEIMUserMsg {
public:
    CEIMMUCMsg();

#define CEIMMUCMsg_FIELDS(F)                                                       \
    F(std::string, RoomID, {}, ns::Copy)                                           \
    F(std::string, MsgID, {}, ns::Copy)                                            \
    F(bool, IsMe, false, ns::Copy) /* the room's echo of the user's own message */ \
    F(bool, DispTime, true, ns::Copy)                                              \
    F(bool, isHistroy, false, ns::Copy) /* from the room's stored history */       \
    F(std::shared_ptr<CEIMUserLocation_Msg>, location, {}, ns::Share)

    NS_FIELDS(CEIMMUCMsg, CEIMUserMsg, CEIMMUCMsg_FIELDS)
};
