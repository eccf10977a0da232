#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMBase.h"

class CEIMObject;
class CEIMToElementInfo;

// The recipients of a notice or a sent file, one element per company; owns both arrays.
class CEIMToInfo : public CEIMBase {
public:
#define CEIMToInfo_FIELDS(F)                                                                                                 \
    F(std::string, ToStrangers, {}, ns::Copy) /* joined by , */                                                              \
    F(std::string, ToStrangerNames, {}, ns::Copy)                                                                            \
    F(std::vector<std::shared_ptr<CEIMToElementInfo>>, ToElementList, {}, ns::ListCopy)                                      \
    F(std::vector<std::shared_ptr<CEIMObject>>, ToObjectList, {}, ns::ListCopy) /* directory objects resolved for display */

    NS_FIELDS(CEIMToInfo, CEIMBase, CEIMToInfo_FIELDS)
};
