/*
 * Declares the partner-company notice, which adds the source and target companies, an
 * administration step and two user lists to the common header.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMCMNMsg.h"
#include "platform/foundation/Date.h"

// A partner-company administration notice.
class CEIMCMNMsg_UnionInfo : public CEIMCMNMsg {
public:
    // Sets kind 9, whose delivery word is "union"; the kind survives CopyData, which takes over
    // the header only.
    CEIMCMNMsg_UnionInfo();

// AdminType starts at 0, which is none of the listed steps, so 0 means not set. Codes 4 and 5 both
// mean release, so a test for release must accept both.
#define CEIMCMNMsg_UnionInfo_FIELDS(F)                                                        \
    F(std::int16_t, AdminType, 0, ns::Copy) /* 1 apply, 2 agree, 3 refuse, 4 and 5 release */ \
    F(std::optional<ns::Date>, CreateTime, {}, ns::Copy)                                      \
    F(std::string, SourceCID, {}, ns::Copy)                                                   \
    F(std::string, SourceName, {}, ns::Copy)                                                  \
    F(std::string, TargetCID, {}, ns::Copy)                                                   \
    F(std::string, TargetName, {}, ns::Copy)                                                  \
    F(std::string, UListAdd, {}, ns::Copy)                                                    \
    F(std::string, UListDel, {}, ns::Copy)

    NS_FIELDS(CEIMCMNMsg_UnionInfo, CEIMCMNMsg, CEIMCMNMsg_UnionInfo_FIELDS)
};
