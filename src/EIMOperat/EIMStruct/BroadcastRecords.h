#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EIMOperat/EIMStruct/EIMOBJECT.h"
#include "platform/foundation/Date.h"

class CEIMToInfo;

// Records of broadcasts: the arguments of the three broadcast requests and the server's
// answer to them. Every class copies all its fields; a copy shares the recipients object.
//
// Ownership across threads: immutable after the hand-over (see EIMOBJECT.h). The service
// builds an argument record and leaves it, and the recipients object it shares, alone once
// the request is made.

// BRTType: the form of a notice or reply.
inline constexpr std::uint8_t kBRTTypeMulti = 0;  // "multi" on the wire (2 as well)
inline constexpr std::uint8_t kBRTTypeRoom = 1;   // "muc" on the wire

// Fields of a notice sent to all (BRT_SendAll, event 22) or to chosen recipients
// (BRT_SendPart, event 23).
#define EIM_BRT_MsgSend_FIELDS(F)                                                              \
    F(std::int32_t, RecordID, 0, ns::Copy) /* local row id; not sent */                        \
    F(std::uint8_t, BRTType, 0, ns::Copy)                                                      \
    F(std::string, RoomID, {}, ns::Copy)                                                       \
    F(bool, NC, false, ns::Copy) /* the sender asks for receipts */                            \
    F(std::string, Subject, {}, ns::Copy)                                                      \
    F(std::int32_t, Face, 0, ns::Copy) /* content kind of the body */                          \
    F(std::string, Body, {}, ns::Copy)                                                         \
    F(std::shared_ptr<CEIMToInfo>, ToInfo, {}, ns::Share) /* recipients by company */          \
    F(std::optional<ns::Date>, SendTime, {}, ns::Copy) /* not sent */

class EIM_BRT_MsgSendAll : public EIMOBJECT {
public:
    NS_FIELDS(EIM_BRT_MsgSendAll, EIMOBJECT, EIM_BRT_MsgSend_FIELDS)
};

class EIM_BRT_MsgSendPart : public EIMOBJECT {
public:
    NS_FIELDS(EIM_BRT_MsgSendPart, EIMOBJECT, EIM_BRT_MsgSend_FIELDS)
};

// A reply to a received broadcast (BRT_Revert, event 24). The Require_ fields describe the
// answered broadcast for the caller's bookkeeping; the engine sends none of them.
class EIM_BRT_MsgRevert : public EIMOBJECT {
public:
#define EIM_BRT_MsgRevert_FIELDS(F)                                                            \
    F(std::int32_t, RecordID, 0, ns::Copy)                                                     \
    F(std::uint8_t, BRTType, 0, ns::Copy)                                                      \
    F(std::string, RoomID, {}, ns::Copy)                                                       \
    F(std::string, Mid, {}, ns::Copy) /* server id of the answered broadcast */                \
    F(std::string, ToJID, {}, ns::Copy) /* its sender: user id "@" company id */               \
    F(std::string, Subject, {}, ns::Copy)                                                      \
    F(std::int32_t, Face, 0, ns::Copy)                                                         \
    F(std::string, Body, {}, ns::Copy)                                                         \
    F(std::optional<ns::Date>, SendTime, {}, ns::Copy)                                         \
    F(std::optional<ns::Date>, Require_Stamp, {}, ns::Copy)                                    \
    F(std::string, Require_Mid, {}, ns::Copy)                                                  \
    F(std::string, Require_RoomID, {}, ns::Copy)                                               \
    F(std::uint8_t, Require_FormType, 0, ns::Copy)                                             \
    F(std::string, Require_Subject, {}, ns::Copy)                                              \
    F(std::uint8_t, bRequire_Face, 0, ns::Copy)                                                \
    F(std::string, Require_Body, {}, ns::Copy)

    NS_FIELDS(EIM_BRT_MsgRevert, EIMOBJECT, EIM_BRT_MsgRevert_FIELDS)
};

// The server's answer to events 22, 23 and 24: the id it gave the notice or reply, empty when
// the answer carried none.
class EIM_BRT_MsgServerBack : public EIMOBJECT {
public:
#define EIM_BRT_MsgServerBack_FIELDS(F) F(std::string, Mid, {}, ns::Copy)

    NS_FIELDS(EIM_BRT_MsgServerBack, EIMOBJECT, EIM_BRT_MsgServerBack_FIELDS)
};
