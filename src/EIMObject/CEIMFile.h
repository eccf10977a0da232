/*
 * Describes one file by its names, size, hash and modification time; a transfer task holds it as
 * FileInfo and shares it with the task's copies.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMBase.h"
#include "platform/foundation/Date.h"

// The file a transfer moves.
class CEIMFile : public CEIMBase {
public:
// FileSize is a signed 32-bit number, so the largest value it can hold is 2147483647.
// FileModifyTime starts unset.
#define CEIMFile_FIELDS(F)                                                            \
    F(std::string, FileName, {}, ns::Copy)                                            \
    F(std::string, FilePathName, {}, ns::Copy)                                        \
    F(std::string, TempFilePathName, {}, ns::Copy) /* partial file while receiving */ \
    F(std::int32_t, FileSize, 0, ns::Copy)                                            \
    F(std::string, FileHash, {}, ns::Copy) /* MD5, lower-case hex */                  \
    F(std::optional<ns::Date>, FileModifyTime, {}, ns::Copy)                          \
    F(std::string, FileDesc, {}, ns::Copy)

    NS_FIELDS(CEIMFile, CEIMBase, CEIMFile_FIELDS)
};
