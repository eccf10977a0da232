#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

class CEIMBrtMsg;
class NetCenterData;

namespace ns {
struct Notification;
}

// The message module: everything received or sent that is not a chat. Broadcasts and their
// replies, memos, partner-company notices and the service's system messages go to the account
// data store; the management web apps' notices go to the web-app channel module; broadcasts
// and replies are sent through engine request commands.
//
// What the server holds until the client confirms it (broadcasts, memos, partner-company
// notices) is deleted on the server only once the data store holds it: an item the store
// could not keep stays on the server and comes again at the next login. It is still taken off
// the login's wait list, so the download does not wait for it. An item the store held already
// is deleted again when it is a broadcast; a memo held already is not. A partner-company
// notice outside the relation changes 1 to 5 is deleted unstored.
//
// Threads: handlers run on the net center's road, a global-queue worker, one at a time; the module
// keeps no state and takes no lock (the data store and the channel module guard their own).
// sendExtMessage runs on the caller's thread.
//
// Ownership: sharedMessage() makes the one object on first use and keeps it until exit.
class Message : public ns::Object {
    struct Token {};

public:
    explicit Message(Token);
    ~Message() override;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    const char* className() const override { return "Message"; }

    // The one module object; thread-safe.
    static std::shared_ptr<Message> sharedMessage();

    // Registers the handlers with the net center (a registration made before is removed
    // first, so a second call does not deliver twice). Called once by the facade.
    void initObservers();
    // Removes every registration of this object from the net center.
    void removeObservers();
    // The account's data was released: the module keeps nothing, so nothing changes.
    void reset();

    // Stores the broadcast or reply (it gets its RecordID), sends it, and stores its status:
    // sending (4) when the engine took it, failed (5) when it refused (the data store then
    // reports it unsent). Returns the RecordID.
    std::int64_t sendExtMessage(const std::shared_ptr<CEIMBrtMsg>& msg);
    // Sorts the comma-separated ids of a sync report: each id the message index does not know
    // is appended to fromServer (to be fetched), every id to needSetStatus, in their order.
    void processSyncIDsfromServerIDArrayneedSetStatusIDArray(const std::string& ids,
                                                             std::vector<std::string>& fromServer,
                                                             std::vector<std::string>& needSetStatus);

    // ---- handlers of the net center's notifications ----
    void processReceiveExtmsg(const ns::Notification& notification);
    void processSendExtmsgBack(const ns::Notification& notification);
    void processSendRevertExtmsgBack(const ns::Notification& notification);
    void processMemoMessage(const ns::Notification& notification);
    void processUnionMessage(const ns::Notification& notification);
    void processSystemMessage(const ns::Notification& notification);
    // The web-app notices, each filed under its channel (see the table in Message.cpp).
    void processAuditingMessage(const ns::Notification& notification);
    void processWeiboMessage(const ns::Notification& notification);
    void processPortalMessage(const ns::Notification& notification);
    void processMainLineMessage(const ns::Notification& notification);
    void processJobMessage(const ns::Notification& notification);
    void processPlanMessage(const ns::Notification& notification);
    void processTaskMessage(const ns::Notification& notification);
    void processClientMessage(const ns::Notification& notification);

private:
    // Files the notification's notice under the channel of its notification name.
    void fileWebAppNotice(const ns::Notification& notification);
};
