#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Object.h"

class GroupServiceDelegate;

// The group chat service as the net center sees it. The application never creates one, so the
// net center's reference stays null and its reset is an explicit no-op at the call site.
//
// `jid` is the user's JID (the group-server answer readers tell the user's own messages by
// it); `delegate` (held weakly) hears every result of the service. Any thread.
class GroupService : public ns::Object {
public:
    const char* className() const override { return "GroupService"; }
    virtual void reset() {}

    std::string jid() const
    {
        std::lock_guard lock(mutex_);
        return jid_;
    }
    void setJid(const std::string& jid)
    {
        std::lock_guard lock(mutex_);
        jid_ = jid;
    }
    std::shared_ptr<GroupServiceDelegate> delegate() const
    {
        std::lock_guard lock(mutex_);
        return delegate_.lock();
    }
    void setDelegate(std::weak_ptr<GroupServiceDelegate> delegate)
    {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }

private:
    mutable std::mutex mutex_;
    std::string jid_;
    std::weak_ptr<GroupServiceDelegate> delegate_;
};
