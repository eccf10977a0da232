#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "KovaltService/ServiceSeam.h"
#include "platform/foundation/Object.h"

class CEIMList;
class CEIMRecentMsg;
class RecentMsgCenterDelegate;

// The recent-conversation centre of the data store: the three lists the screens show, newest
// first, each a CEIMList: the recent conversations (recentMsgList, keyed by MsgRecordID), the
// running rooms (mucMsgList, keyed by room id) and the broadcast rows (brtMsgList, keyed by
// MsgRecordID). It tells its delegate, the data store, when a row was sent, received, removed,
// changed, or a page was loaded.
//
// Threads: any thread calls in (the engine notifications' global queue, the main thread, page
// loaders). Each list changes only under its own object lock (ns::synchronized on the list), the
// room list also for its readers through fetchMucList; reads of a row's fields are not locked.
// The delegate hears of a change after the lock is released, on the caller's thread. A caller
// holding the data store's messageList lock may take the room-list lock, never the reverse.
class RecentMsgCenter : public ns::Object {
public:
    // Rows per page of every recent-list page; a shorter page is the last.
    static constexpr int kPageSize = 20;

    RecentMsgCenter();
    ~RecentMsgCenter() override;
    const char* className() const override { return "RecentMsgCenter"; }

    static std::shared_ptr<RecentMsgCenter> sharedRecentMsgCenter();
    // The seam's factory: the real centre (this library holds it).
    static std::shared_ptr<RecentMsgCenter> makeProvisional();

    virtual std::shared_ptr<CEIMList> recentMsgList();
    virtual std::shared_ptr<CEIMList> mucMsgList();
    virtual std::shared_ptr<CEIMList> brtMsgList();
    // The receiver of the reports (not owned); the data store sets itself.
    virtual void setDelegate(RecentMsgCenterDelegate* delegate);
    virtual RecentMsgCenterDelegate* delegate();

    // Runs `block` with the running-room list while holding that list's lock, on the caller's
    // thread. Every change of the room list goes through it.
    virtual void fetchMucList(const std::function<void(CEIMList& rooms)>& block);
    // Empties the three lists.
    virtual void reset();

    // Puts the row at the head of the recent list (and of the broadcast list for a broadcast
    // row), once, then reports it: a system row always as received, another row as sent when its
    // Status is 4, 5 or 6, else as received. A row without a key is reported but not stored.
    virtual void insertMessage(const std::shared_ptr<CEIMRecentMsg>& row);
    // Appends a loaded page: kind 0 recent rows to the recent list (a key already there stays
    // where it is), kind 2 to the broadcast list (a row already there is skipped), kind 1 (rooms)
    // to nothing; then reports the page, last when it holds fewer than kPageSize rows.
    virtual void appendtoListmessageList(int kind, const CEIMList& page);
    // Lowers by one (not below 0) the unread count of the first system row, or of the
    // group-notice row, and returns it; null when there is none. The argument is not used.
    virtual std::shared_ptr<CEIMRecentMsg> setSystemMsgRead(const std::shared_ptr<CEIMRecentMsg>& row);
    virtual std::shared_ptr<CEIMRecentMsg> setGroupNotificationMsgRead(const std::shared_ptr<CEIMRecentMsg>& row);
    // Takes the row off the recent list and reports it changed (its database flag is the
    // caller's).
    virtual void closeRecentMsg(const std::shared_ptr<CEIMRecentMsg>& row);
    // Takes the row off the recent list (and the broadcast list for a broadcast row) and
    // reports it removed.
    virtual void removeMessage(const std::shared_ptr<CEIMRecentMsg>& row);
    // Removes the entry with that MsgRecordID from the recent list as removeMessage does; its
    // RecordID, or -1 when the list has none (nothing is reported then).
    virtual std::int64_t removeMessageWithRecordID(const std::string& msgRecordId);
    // Recomputes from the database the unread count of the shared broadcast, system or
    // group-notice row with that key and stores it; other rows, and keys not listed, stay.
    virtual void updateRecentMsgTotalReadMsgCount(const std::string& msgRecordId);
    // Drops rows after a clear: 1 single chats, 2 rooms (the room list), 4 broadcasts, 8 the
    // system row, 16 everything but the rooms; any other value nothing.
    virtual void clearMessage(int kind);
    // When the key is listed: sets the row's Status and stores it, or its MsgSubType (not
    // stored), and reports the row changed. The kind is not used.
    virtual void updateRecentMsgmsgTypestatus(const std::string& msgRecordId, int kind, int status);
    virtual void updateRecentMsgmsgTypesubType(const std::string& msgRecordId, int kind, int subType);
    // Nothing: paging goes through the data store.
    virtual void loadNextPageRecentMessages();

private:
    std::shared_ptr<CEIMRecentMsg> lowerUnreadOfFirst(const std::function<bool(const CEIMRecentMsg&)>& match);
    void report(const std::shared_ptr<CEIMRecentMsg>& row, void (RecentMsgCenterDelegate::*callback)(
                                                               RecentMsgCenter&, const std::shared_ptr<CEIMRecentMsg>&));

    std::shared_ptr<CEIMList> recentMsgList_;
    std::shared_ptr<CEIMList> mucMsgList_;
    std::shared_ptr<CEIMList> brtMsgList_;
    std::atomic<RecentMsgCenterDelegate*> delegate_{nullptr};
};
