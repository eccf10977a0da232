#pragma once

#include "EIMObject/CEIMDept.h"

// A department of a partner company.
class CEIMunDept : public CEIMDept {
public:
    CEIMunDept();

    NS_OBJECT(CEIMunDept, CEIMDept)
};
