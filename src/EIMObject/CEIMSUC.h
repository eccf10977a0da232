#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EIMObject/CEIMBase.h"

class CEIMContact;
class CEIMSUCMsg;

// A single-chat conversation and its latest message (both shared).
class CEIMSUC : public CEIMBase {
public:
#define CEIMSUC_FIELDS(F)                                     \
    F(std::shared_ptr<CEIMContact>, ToContact, {}, ns::Share) \
    F(std::shared_ptr<CEIMSUCMsg>, SUCMsg, {}, ns::Share)

    NS_FIELDS(CEIMSUC, CEIMBase, CEIMSUC_FIELDS)
};
