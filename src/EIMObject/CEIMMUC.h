#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EIMObject/CEIMBase.h"

class CEIMMUCMsg;
class CEIMMUCRoom;

// A room conversation and its latest message (both shared).
class CEIMMUC : public CEIMBase {
public:
#define CEIMMUC_FIELDS(F)                                   \
    F(std::shared_ptr<CEIMMUCRoom>, MUCRoom, {}, ns::Share) \
    F(std::shared_ptr<CEIMMUCMsg>, MUCMsg, {}, ns::Share)

    NS_FIELDS(CEIMMUC, CEIMBase, CEIMMUC_FIELDS)
};
