#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KovaltService/ServiceSeam.h"

class CEIMContact;
class CEIMKVGroup;

// The actions of a user-defined chat group that the data store calls. They run on the
// caller's thread.

// The sender contact of a group message: the person with that JID (user id "@" company id) as
// the group's environment knows it. The group actions are not part of this client: the seam's
// own answer is null, and the store then makes a stranger for the sender.
std::shared_ptr<CEIMContact> fetchContactWithJIDname(const CEIMKVGroup& group, const std::string& jid,
                                                     const std::optional<std::string>& name);

// The seam behind the group actions; installed by the group layer when one is built.
class KVGroupActions {
public:
    virtual ~KVGroupActions() = default;
    static std::shared_ptr<KVGroupActions> makeProvisional();

    virtual std::shared_ptr<CEIMContact> fetchContactWithJIDname(const CEIMKVGroup& group, const std::string& jid,
                                                                 const std::optional<std::string>& name);
};
