#pragma once

#include "EIMObject/CEIMContact.h"

// A contact in a partner company.
class CEIMunContact : public CEIMContact {
public:
    CEIMunContact();

    NS_OBJECT(CEIMunContact, CEIMContact)
};
