#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMBase.h"

class CEIMCorpResourceInfo;

// State of the company's storage space (CEIMCorpResource::StorageStatus).
enum CEIMStorageStatus : std::int16_t {
    kStorageNormal = 0,
    kStorageWarning = 1,
    kStorageExhausted = 2,
};

// The own company's resource record: storage state and its switches and limits.
class CEIMCorpResource : public CEIMBase {
public:
#define CEIMCorpResource_FIELDS(F)                                                                                         \
    F(std::int16_t, StorageStatus, kStorageNormal, ns::Copy) /* CEIMStorageStatus */                                       \
    F(float, StorageRes, 0, ns::Copy) /* storage figure reported with the state */                                         \
    F(std::int32_t, SmsRes, 0, ns::Copy) /* text-message figure */                                                         \
    F(std::vector<std::shared_ptr<CEIMCorpResourceInfo>>, ResourceList, {}, ns::ListCopy) /* switches and limits; owned */

    NS_FIELDS(CEIMCorpResource, CEIMBase, CEIMCorpResource_FIELDS)
};
