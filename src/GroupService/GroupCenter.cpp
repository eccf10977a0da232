#include "GroupService/GroupCenter.h"

#include "KovaltService/serviceimpl/Module/Group/GroupService.h"

std::shared_ptr<GroupCenter> GroupCenter::defaultCenter()
{
    static const std::shared_ptr<GroupCenter> center = std::make_shared<GroupCenter>();
    return center;
}

std::shared_ptr<GroupService> GroupCenter::service() const
{
    std::lock_guard lock(mutex_);
    return service_.lock();
}

void GroupCenter::setService(std::weak_ptr<GroupService> service)
{
    std::lock_guard lock(mutex_);
    service_ = std::move(service);
}

unsigned GroupCenter::connectionProtocolForGroup(const std::string& /*gid*/) const
{
    return 1;
}
