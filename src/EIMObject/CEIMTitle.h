#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EIMObject/CEIMOrg.h"

class CEIMCompany;

// A job title; its members are in ContactList.
class CEIMTitle : public CEIMOrg {
public:
#define CEIMTitle_FIELDS(F)                                                    \
    F(std::string, Version, {}, ns::Copy)                                      \
    F(std::weak_ptr<CEIMCompany>, Company, {}, ns::Share) /* back-reference */

    NS_FIELDS(CEIMTitle, CEIMOrg, CEIMTitle_FIELDS)
};
