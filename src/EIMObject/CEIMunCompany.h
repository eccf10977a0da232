/*
 * Declares a CEIMCompany that adds no fields, only its own object type.
 */
#pragma once

#include "EIMObject/CEIMCompany.h"

// A partner company.
class CEIMunCompany : public CEIMCompany {
public:
    CEIMunCompany();

    NS_OBJECT(CEIMunCompany, CEIMCompany)
};
