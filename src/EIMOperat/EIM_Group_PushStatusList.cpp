/*
 * Supplies the list's macro-generated field code and a factory that moves the caller's entries in.
 */
#include "EIMOperat/EIM_Group_PushStatusList.h"

NS_FIELDS_IMPL(EIM_Group_PushStatusList, EIM_Group_PushStatusList_FIELDS)

std::shared_ptr<EIM_Group_PushStatusList> EIM_Group_PushStatusList::make(Entries entries)
{
    auto list = std::make_shared<EIM_Group_PushStatusList>();
    list->setList(std::move(entries));
    return list;
}
