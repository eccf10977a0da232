#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EIMObject/CEIMExtMsg.h"

// Kinds of management-app notice: the MsgSubType each kind class sets, and the delivery's word
// for it (kCMNKindWords[code]).
enum CEIMCMNKind : std::int32_t {
    kCMNForward = 1,
    kCMNPortal = 2,
    kCMNTaskAdmin = 3,
    kCMNAffair = 4,
    kCMNWorkLog = 5,
    kCMNMyPlan = 6,
    kCMNMyWork = 7,
    kCMNJob = 8,
    kCMNUnionInfo = 9,
    kCMNFileCab = 10,
    kCMNAuditing = 11,
    kCMNMainLine = 12,
    kCMNMemo = 13,
    kCMNClient = 14,
    kCMNWeibo = 15,
};
inline constexpr const char* kCMNKindWords[] = {"",        "forward",  "portal",   "task",   "affair",
                                                "worklog", "myplan",   "mywork",   "job",    "union",
                                                "filecab", "auditing", "mainline", "memo",   "client",
                                                "weibo"};

// A management-app notice. The engine reads a delivery's header into a plain CEIMCMNMsg, then
// makes the object of the payload's kind and takes the header over with CopyData.
class CEIMCMNMsg : public CEIMExtMsg {
public:
#define CEIMCMNMsg_FIELDS(F)                                                   \
    F(std::int16_t, EventType, 0, ns::Copy)                                    \
    F(bool, IsGroup, false, ns::Copy) /* the delivery names a group */         \
    F(std::int32_t, GroupType, 0, ns::Copy)                                    \
    F(std::string, GroupID, {}, ns::Copy)                                      \
    F(std::string, Url, {}, ns::Copy) /* the item in the management web app */

    NS_FIELDS(CEIMCMNMsg, CEIMExtMsg, CEIMCMNMsg_FIELDS)

    // Takes the header of `source` into this notice: RecordID, MsgType, Status, Face, Mid,
    // NcType, EventType, IsGroup and GroupType always; FromUID, FromJID, FromName, Stamp, Msg,
    // MTime, GroupID and Url when the source has one; Tos shared when the source has one. Leaves
    // MsgSubType (the kind), NcStatus, SenderContact, FTTask and the kind's own fields alone.
    void CopyData(const CEIMCMNMsg& source);
};
