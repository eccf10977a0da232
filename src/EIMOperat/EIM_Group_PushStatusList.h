#pragma once

#include <memory>
#include <vector>

#include "EIMOperat/EIMStruct/EIMOBJECT.h"
#include "EIMOperat/EIMStruct/GroupRecords.h"

// The push settings of several groups, in order: the result of the push-status poll (event
// 137) and the request record of the push-status change (event 138).
//
// Copy: a new list holding a copy of each entry. Ownership across threads: immutable after the
// hand-over (see EIMOBJECT.h).
class EIM_Group_PushStatusList : public EIMOBJECT {
public:
    using Entries = std::vector<std::shared_ptr<EIM_Group_PushStatus>>;

#define EIM_Group_PushStatusList_FIELDS(F) F(Entries, List, {}, ns::ListCopy)

    NS_FIELDS(EIM_Group_PushStatusList, EIMOBJECT, EIM_Group_PushStatusList_FIELDS)

    // A new list holding `entries`.
    static std::shared_ptr<EIM_Group_PushStatusList> make(Entries entries);
};
