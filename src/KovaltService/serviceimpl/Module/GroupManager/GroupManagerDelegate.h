#pragma once

#include <memory>
#include <optional>

#include "KovaltService/KSError.h"

class CEIMKVGroup;
class CEIMKVGroupMsg;
class CEIMKVGroupNotificationMsg;
class CEIMList;
class GroupManager;

// Hears the results of the group manager's operations. Every callback is optional: the
// defaults do nothing, so a delegate overrides only what it needs. Called on the thread that
// finished the operation (a user operation's caller for a failed environment check, else a
// global-queue worker); the group-list callback runs while the manager holds the lock on its
// list. `error` is empty on success, else an error of the domain "GMGroupErrorDomain".
class GroupManagerDelegate {
public:
    using Error = std::optional<KSError>;
    virtual ~GroupManagerDelegate() = default;

    virtual void groupManagerdidUpdateGroupListerror(GroupManager* /*manager*/,
                                                     const std::shared_ptr<CEIMList>& /*groups*/,
                                                     const Error& /*error*/)
    {
    }
    virtual void groupManagerdidUpdateGroupInfoerror(GroupManager* /*manager*/,
                                                     const std::shared_ptr<CEIMKVGroup>& /*group*/,
                                                     const Error& /*error*/)
    {
    }
    virtual void groupManagerdidFinishEditInfoForGrouperror(GroupManager* /*manager*/,
                                                            const std::shared_ptr<CEIMKVGroup>& /*group*/,
                                                            const Error& /*error*/)
    {
    }
    virtual void groupManagerdidUpdateGroupMembererror(GroupManager* /*manager*/,
                                                       const std::shared_ptr<CEIMKVGroup>& /*group*/,
                                                       const Error& /*error*/)
    {
    }
    virtual void groupManagerdidFinishSendGroupMsgerror(GroupManager* /*manager*/,
                                                        const std::shared_ptr<CEIMKVGroupMsg>& /*message*/,
                                                        const Error& /*error*/)
    {
    }
    virtual void groupManagerdidFinishQuitGrouperror(GroupManager* /*manager*/,
                                                     const std::shared_ptr<CEIMKVGroup>& /*group*/,
                                                     const Error& /*error*/)
    {
    }
    virtual void groupManagerdidFinishRejectInviteForGrouperror(
        GroupManager* /*manager*/, const std::shared_ptr<CEIMKVGroupNotificationMsg>& /*notice*/,
        const Error& /*error*/)
    {
    }
    virtual void groupManagerdidFinishAcceptInviteForGrouperror(
        GroupManager* /*manager*/, const std::shared_ptr<CEIMKVGroupNotificationMsg>& /*notice*/,
        const Error& /*error*/)
    {
    }
    // `update` is the answer's update flag; `tasks` the new shared-file tasks (null when the
    // list did not change).
    virtual void groupManagerdidUpdateGroupWithUpdateshareFileListerror(GroupManager* /*manager*/, bool /*update*/,
                                                                        const std::shared_ptr<CEIMList>& /*tasks*/,
                                                                        const Error& /*error*/)
    {
    }
};
