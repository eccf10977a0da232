#include "KovaltService/serviceimpl/Module/GroupManager/CEIMKVGroupActions.h"

std::shared_ptr<CEIMContact> fetchContactWithJIDname(const CEIMKVGroup& group, const std::string& jid,
                                                     const std::optional<std::string>& name)
{
    return SharedSeam<KVGroupActions>::get()->fetchContactWithJIDname(group, jid, name);
}

std::shared_ptr<KVGroupActions> KVGroupActions::makeProvisional() { return std::make_shared<KVGroupActions>(); }

std::shared_ptr<CEIMContact> KVGroupActions::fetchContactWithJIDname(const CEIMKVGroup&, const std::string&,
                                                                     const std::optional<std::string>&)
{
    return nullptr;
}
