#pragma once

#include <memory>
#include <vector>

class CEIMRecentMsg;
class CEIMSysMsg;
class RecentMsgCenter;

// What the recent-conversation centre tells its delegate, the account data store. Every method
// runs on the thread of the centre's caller, after the centre released its list locks.
class RecentMsgCenterDelegate {
public:
    virtual ~RecentMsgCenterDelegate() = default;

    // Stores a system message and gives it its RecordID (the centre itself never asks).
    virtual void insertSystemMessageToDatabase(const std::shared_ptr<CEIMSysMsg>& msg) = 0;
    // A row moved to the head because the user sent something.
    virtual void recentMsgCenterdidSendMessage(RecentMsgCenter& center, const std::shared_ptr<CEIMRecentMsg>& row) = 0;
    // A row moved to the head because something arrived.
    virtual void recentMsgCenterdidReceiveNewMessage(RecentMsgCenter& center,
                                                     const std::shared_ptr<CEIMRecentMsg>& row) = 0;
    // A row left the recent list.
    virtual void recentMsgCenterdidRemoveMessage(RecentMsgCenter& center, const std::shared_ptr<CEIMRecentMsg>& row) = 0;
    // A page of rows was loaded: list kind (0 recent rows, 1 rooms, 2 broadcasts), the page's
    // rows in order, and whether it was the last page (fewer than 20 rows).
    virtual void recentMsgCenterdidUpdateMessageListmsgListisAllLoaded(
        RecentMsgCenter& center, int listKind, const std::vector<std::shared_ptr<CEIMRecentMsg>>& rows,
        bool allLoaded) = 0;
    // A row changed in a way the screens must redraw.
    virtual void recentMsgCentermessageStatusChanged(RecentMsgCenter& center, const std::shared_ptr<CEIMRecentMsg>& row) = 0;
};
