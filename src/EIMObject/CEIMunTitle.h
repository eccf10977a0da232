#pragma once

#include "EIMObject/CEIMTitle.h"

// A job title of a partner company.
class CEIMunTitle : public CEIMTitle {
public:
    CEIMunTitle();

    NS_OBJECT(CEIMunTitle, CEIMTitle)
};
