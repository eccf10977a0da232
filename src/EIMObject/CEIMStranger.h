#pragma once

#include "EIMObject/CEIMContact.h"

// A person outside the loaded directories.
class CEIMStranger : public CEIMContact {
public:
    CEIMStranger();

    NS_OBJECT(CEIMStranger, CEIMContact)
};
