/*
 * Declares the file-cabinet notice, which adds cabinet, folder and file names to the common
 * header.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMCMNMsg.h"
#include "platform/foundation/Date.h"

// A file-cabinet notice.
class CEIMCMNMsg_FileCab : public CEIMCMNMsg {
public:
    // Sets kind 10, whose delivery word is "filecab".
    CEIMCMNMsg_FileCab();

// Action starts at 1 here, while several other kinds start it at 0, so an unset action differs
// between kinds.
#define CEIMCMNMsg_FileCab_FIELDS(F)                     \
    F(std::string, FileCabID, {}, ns::Copy)              \
    F(std::int32_t, Action, 1, ns::Copy)                 \
    F(std::string, CabName, {}, ns::Copy)                \
    F(std::string, FolderName, {}, ns::Copy)             \
    F(std::string, FileName, {}, ns::Copy)               \
    F(std::optional<ns::Date>, CreateTime, {}, ns::Copy)

    NS_FIELDS(CEIMCMNMsg_FileCab, CEIMCMNMsg, CEIMCMNMsg_FileCab_FIELDS)
};
