#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMMsgBase.h"
#include "platform/foundation/Date.h"

// What a system message reports (CEIMSysMsg::SysMsgType).
enum CEIMSysMsgType : std::int32_t {
    kSysUnionApply = 101,     // a company applies to become a partner
    kSysUnionAgreed = 102,
    kSysUnionRefused = 103,
    kSysUnionReleased = 104,
    kSysOrgUserJoined = 201,  // a contact joined the user's company
    kSysOrgUserHalted = 202,  // a contact's account was halted
    kSysServiceNotice = 301,
    kSysMemo = 401,
};

// The MsgSubType group of a SysMsgType: 1 partner relation, 2 organisation change, 3 service
// notice, 4 memo; 0 for a code outside the table.
constexpr std::int32_t sysMsgGroupForType(std::int32_t sysMsgType)
{
    switch (sysMsgType) {
    case kSysUnionApply: case kSysUnionAgreed: case kSysUnionRefused: case kSysUnionReleased: return 1;
    case kSysOrgUserJoined: case kSysOrgUserHalted: return 2;
    case kSysServiceNotice: return 3;
    case kSysMemo: return 4;
    default: return 0;
    }
}

// A system message; MsgSubType groups its SysMsgType.
class CEIMSysMsg : public CEIMMsgBase {
public:
    CEIMSysMsg();

#define CEIMSysMsg_FIELDS(F)                                      \
    F(std::int32_t, SysMsgType, 0, ns::Copy) /* CEIMSysMsgType */ \
    F(std::string, Subject, {}, ns::Copy)                         \
    F(std::string, Mid, {}, ns::Copy)                             \
    F(std::optional<ns::Date>, Stamp, {}, ns::Copy)

    NS_FIELDS(CEIMSysMsg, CEIMMsgBase, CEIMSysMsg_FIELDS)
};
