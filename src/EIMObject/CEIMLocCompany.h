#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMCorpResource.h"

// The own company; adds the company's resource record (shared with copies).
class CEIMLocCompany : public CEIMCompany {
public:
    CEIMLocCompany();

#define CEIMLocCompany_FIELDS(F)                                                                        \
    F(std::shared_ptr<CEIMCorpResource>, CorpResource, std::make_shared<CEIMCorpResource>(), ns::Share)

    NS_FIELDS(CEIMLocCompany, CEIMCompany, CEIMLocCompany_FIELDS)
};
