#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Object.h"

class GroupService;

// The process-wide hub of the group service: it knows the group-service object and tells
// which transport a group's connection uses. Made on first use and kept until exit. Any
// thread.
class GroupCenter : public ns::Object {
public:
    static std::shared_ptr<GroupCenter> defaultCenter();
    const char* className() const override { return "GroupCenter"; }

    // The group service (held weakly: it registers itself here when it is made).
    std::shared_ptr<GroupService> service() const;
    void setService(std::weak_ptr<GroupService> service);

    // The transport of the group's connection: 1 (TCP) for a group that has none.
    unsigned connectionProtocolForGroup(const std::string& gid) const;

private:
    mutable std::mutex mutex_;
    std::weak_ptr<GroupService> service_;
};
