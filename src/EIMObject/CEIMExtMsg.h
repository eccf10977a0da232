#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EIMObject/CEIMUserMsg.h"
#include "EIMObject/CEIMToInfo.h"

// Kind of notice (CEIMExtMsg::NcType).
enum CEIMNcType : std::int16_t {
    kNcTypeNone = 0,
    kNcTypeNotice = 1,
    kNcTypeAsksReply = 2,
    kNcTypeReply = 3,  // its ReBrtMsg quotes the notice replied to
};

// Reply state of a notice that asks for one (CEIMExtMsg::NcStatus).
enum CEIMNcStatus : std::int16_t {
    kNcNotReplied = 0,  // also after a failed reply
    kNcReplied = 1,
};

// A notice: a message with a server id and a recipient set (shared by copies).
class CEIMExtMsg : public CEIMUserMsg {
public:
#define CEIMExtMsg_FIELDS(F)                                                             \
    F(std::string, Mid, {}, ns::Copy) /* the notice's id on the server */                \
    F(std::int16_t, NcType, kNcTypeNone, ns::Copy) /* CEIMNcType */                      \
    F(std::int16_t, NcStatus, kNcNotReplied, ns::Copy | ns::Observed) /* CEIMNcStatus */ \
    F(std::shared_ptr<CEIMToInfo>, Tos, std::make_shared<CEIMToInfo>(), ns::Share)

    NS_FIELDS(CEIMExtMsg, CEIMUserMsg, CEIMExtMsg_FIELDS)
};
