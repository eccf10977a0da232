#pragma once

#include <cstdint>
#include <string>

#include "EIMObject/CEIMBase.h"

// One resource value of the company ("100" is the file-transfer switch).
class CEIMCorpResourceInfo : public CEIMBase {
public:
#define CEIMCorpResourceInfo_FIELDS(F)       \
    F(std::string, ResourceID, {}, ns::Copy) \
    F(std::string, Value, {}, ns::Copy)

    NS_FIELDS(CEIMCorpResourceInfo, CEIMBase, CEIMCorpResourceInfo_FIELDS)
};
