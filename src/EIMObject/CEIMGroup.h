#pragma once

#include <cstdint>
#include <string>

#include "EIMObject/CEIMOrg.h"

// A contact group the user defined. Its members are in ContactList and each member lists the
// group (weakly) in its GroupList.
class CEIMGroup : public CEIMOrg {
public:
    CEIMGroup();

#define CEIMGroup_FIELDS(F)               \
    F(std::string, Version, {}, ns::Copy)

    NS_FIELDS(CEIMGroup, CEIMOrg, CEIMGroup_FIELDS)
};
