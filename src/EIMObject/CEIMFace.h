/*
 * Holds one emoticon's id, text, three name variants, file details and order number as plain data.
 */
#pragma once

#include <cstdint>
#include <string>

#include "EIMObject/CEIMBase.h"

// An emoticon record.
class CEIMFace : public CEIMBase {
public:
// Nothing here ties FileSize to the named file; whoever fills the record must keep them in step.
#define CEIMFace_FIELDS(F)                    \
    F(std::string, FaceID, {}, ns::Copy)      \
    F(std::string, Text, {}, ns::Copy)        \
    F(std::string, FaceName_CN, {}, ns::Copy) \
    F(std::string, FaceName_TW, {}, ns::Copy) \
    F(std::string, FaceName_EN, {}, ns::Copy) \
    F(std::string, FileName, {}, ns::Copy)    \
    F(std::int32_t, FileSize, 0, ns::Copy)    \
    F(std::int32_t, FOrder, 0, ns::Copy)

    NS_FIELDS(CEIMFace, CEIMBase, CEIMFace_FIELDS)
};
