#pragma once

#include "EIMObject/CEIMContact.h"

// A colleague in the own company.
class CEIMLocContact : public CEIMContact {
public:
    CEIMLocContact();

    NS_OBJECT(CEIMLocContact, CEIMContact)
};
