#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "KovaltService/ServiceSeam.h"
#include "platform/foundation/Object.h"

class CEIMList;

// The recent-conversation centre of the data store as the service calls it: the three lists
// shown by the screens (recent conversations, running rooms, broadcasts), newest first, each a
// CEIMList keyed by MsgRecordID. Provisional bodies answer nil, -1 or nothing until the
// store's own code replaces this file.
class RecentMsgCenter : public ns::Object {
public:
    RecentMsgCenter();
    ~RecentMsgCenter() override;
    const char* className() const override { return "RecentMsgCenter"; }

    static std::shared_ptr<RecentMsgCenter> sharedRecentMsgCenter();
    static std::shared_ptr<RecentMsgCenter> makeProvisional();

    virtual std::shared_ptr<CEIMList> recentMsgList();
    virtual std::shared_ptr<CEIMList> mucMsgList();
    virtual std::shared_ptr<CEIMList> brtMsgList();
    // Runs `block` with the running-room list while holding that list's lock, on the caller's
    // thread; not at all when there is no list.
    virtual void fetchMucList(const std::function<void(CEIMList& rooms)>& block);
    // Recomputes from the database the unread count of the shared broadcast or system row.
    virtual void updateRecentMsgTotalReadMsgCount(const std::string& msgRecordId);
    // Removes the entry with that MsgRecordID from the recent list; its RecordID, or -1 when the
    // list has none.
    virtual std::int64_t removeMessageWithRecordID(const std::string& msgRecordId);
};
