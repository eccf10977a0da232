#pragma once

#include "EIMObject/CEIMTitle.h"

// A job title of the own company.
class CEIMLocTitle : public CEIMTitle {
public:
    CEIMLocTitle();

    NS_OBJECT(CEIMLocTitle, CEIMTitle)
};
