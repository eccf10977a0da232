#pragma once

#include "EIMObject/CEIMDept.h"

// A department of the own company.
class CEIMLocDept : public CEIMDept {
public:
    CEIMLocDept();

    NS_OBJECT(CEIMLocDept, CEIMDept)
};
