#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"

class CEIMContact;
class CEIMList;
class CEIMMUCMsg;
class CMobileDB;
class CEIMMUCRoom;
class CEIMSUCMsg;
class CEIMUserLocation;
class CoreData;
class NetCenterData;

namespace ns {
struct Notification;
}

// The IM module: carries single-chat and room messages between the engine and the account
// data store. It observes the net center's notifications for chat and room events, turns each
// incoming message into a stored, counted and announced message through the data store, and
// wraps each outgoing message or room request into an engine request command. It never talks
// to the screens: everything reaches the facade by way of the data store and its delegate.
//
// Threads and the lock. Handlers run on the global-queue worker that posted their notification,
// so several may run at once. The incoming single-chat and room messages, the file announced
// for a room, the invitation to a room and the room list's answer hold the module's recursive
// object lock (ns::synchronized on this object) for their whole run; the other handlers and
// every request run on the caller's thread without it. The store's operations do their own
// locking; database work runs synchronously on the user database's serial queue.
//
// How a sent text's status is kept. A text, emoticon text or location message (Face 0, 1, 6)
// is stored as sending (4) before its command runs; the server's answer then writes sent (6)
// or failed (5), and a refusal by the engine writes 5 at once. So a text that the server never
// confirmed never reads back as sent, and the server's echo always finds its row. A message
// with an attachment is stored once the engine has taken it, as 6 (or 5 when refused): its
// transfer owns its status.
//
// Ids from the server are read only by the positions of their separators: a room message id
// gives its record time from the digits before its first "_", an invitation's room id gives
// its administrator from the text between its last "_" and its first "@" and the text after
// its first "."; an id without them gives a record time of 0 and no administrator.
//
// Ownership: sharedIM() makes the one object on first use and keeps it until exit. The delayed
// work of createMUCRoom keeps its room (and the store it reports to) alive until it has run.
class IM : public ns::Object {
    struct Token {};

public:
    explicit IM(Token);
    ~IM() override;
    IM(const IM&) = delete;
    IM& operator=(const IM&) = delete;
    const char* className() const override { return "IM"; }

    // The one module object; thread-safe.
    static std::shared_ptr<IM> sharedIM();

    // Registers the handlers with the net center (any registration of this object made before
    // is removed first, so a second call does not deliver twice). Called once by the facade.
    void initObservers();
    // Removes every registration of this object from the net center.
    void removeObservers();
    // The account's data was released: the failed room-list queries start again from 0.
    void reset();

    // Failed room-list queries in a row.
    std::uint32_t queryMucRoomListCounter() const { return queryMucRoomListCounter_.load(); }
    // Declared for the module's callers; nothing in the service reads or writes it.
    std::shared_ptr<CEIMList> myRoomList() const;
    void setMyRoomList(std::shared_ptr<CEIMList> list);

    // ---- single chat ----
    // Sends the message (a voice clip only once its upload has ended: here it is stored and
    // counts as accepted) and stores it, with the location when one is given. Returns the
    // message's RecordID after saving. Caller's thread, no lock.
    std::int64_t sendSucMsglocation(const std::shared_ptr<CEIMSUCMsg>& msg,
                                    const std::shared_ptr<CEIMUserLocation>& location);
    // As sendSucMsglocation without a location, leaving the recent entry alone.
    std::int64_t resendSucMsgForFTTask(const std::shared_ptr<CEIMSUCMsg>& msg);
    // A file sent to this user announced itself: stored as read when its chat is on screen.
    void receivedExSUCMsg(const std::shared_ptr<CEIMSUCMsg>& msg);
    void processSUCMsg(const ns::Notification& notification);
    void processSUCMsgResponse(const ns::Notification& notification);
    // True for an empty text and for one made only of Unicode white space and line breaks.
    static bool isWhitespaceAndNewlines(std::string_view text);

    // ---- rooms ----
    // Creates the room on the server; it is joined when the creation is confirmed, and the
    // chosen members are invited once the join succeeded. A refused command marks the room
    // failed 0.5 s later; members not in after 10 s are marked 101 and reported.
    void createMUCRoom(const std::shared_ptr<CEIMMUCRoom>& room);
    void closeMUCRoom(const std::shared_ptr<CEIMMUCRoom>& room);
    void quitMUCRoom(const std::shared_ptr<CEIMMUCRoom>& room);
    void addContactstoRoom(const std::vector<std::shared_ptr<CEIMContact>>& contacts,
                           const std::shared_ptr<CEIMMUCRoom>& room);
    void iJoinMUCRoomnickpswdtriggerisCreatorrecordTimeisLocalCreateisMUCRoomEnd(
        const std::string& roomId, const std::string& nick, const std::string& password, std::uint32_t trigger,
        bool isCreator, double recordTime, bool isLocalCreate, bool isMUCRoomEnd);
    std::int64_t sendMucMsglocation(const std::shared_ptr<CEIMMUCMsg>& msg,
                                    const std::shared_ptr<CEIMUserLocation>& location);
    std::int64_t resendMucMsgForFTTask(const std::shared_ptr<CEIMMUCMsg>& msg);
    void receivedExMUCMsg(const std::shared_ptr<CEIMMUCMsg>& msg);

    void processMUCMsg(const ns::Notification& notification);
    void processMUCMsgResponse(const ns::Notification& notification);
    void processICreateRoom(const ns::Notification& notification);
    void processIDestroyRoom(const ns::Notification& notification);
    void processIJoinRoom(const ns::Notification& notification);
    void processIQuitRoom(const ns::Notification& notification);
    void processOtherUserJoin(const ns::Notification& notification);
    void processOtherUserQuit(const ns::Notification& notification);
    void processMeAdd(const ns::Notification& notification);
    void processRoomDestroyed(const ns::Notification& notification);
    void processRoomQuery(const ns::Notification& notification);
    void processQueryRoomList(const ns::Notification& notification);
    void processRoomMemberList(const ns::Notification& notification);

    // ---- the readers of the server's ids ----
    // The text with every attachment token ("/im:ID/", "/au:ID/", "/fu:ID/", the id made of
    // ASCII letters, digits, "-" and "_") removed; the text around the tokens stays.
    static std::string removeAttachmentTokens(const std::string& text);
    // The number formed by the characters of a room message id before its first "_"; 0 for an
    // id without "_" or without a number there.
    static double recordTimeOfMsgID(std::string_view msgId);
    // "node@domain" of a room id: node between its last "_" and its first "@", domain after
    // its first "."; empty when the id lacks one of them or they are out of that order.
    static std::string adminJIDOfRoomID(std::string_view roomId);

private:
    std::int64_t sendSucMsg(const std::shared_ptr<CEIMSUCMsg>& msg, const std::shared_ptr<CEIMUserLocation>& location,
                            bool updateRecentMsg);
    // Stores the room message (sending while its room runs, else failed) and then, with `send`,
    // hands it to the engine, unless it is a voice clip, which waits for its upload. Returns its
    // RecordID.
    std::int64_t sendMucMsg(const std::shared_ptr<CEIMMUCMsg>& msg, const std::shared_ptr<CEIMUserLocation>& location,
                            bool send);
    // Under the lock: whether this user's message brought back by a room's history is one sent
    // from here whose echo has come but whose answer has not been handled yet; its row then
    // takes the message's id (and keeps being the only row of it).
    bool keepsOwnRoomMsgLocked(const CEIMMUCMsg& msg);
    // Under the lock, when none waits here: whether a stored row of this user's saying the same
    // in the same room without an id is that message; the oldest such row then takes its id
    // and is sent.
    bool keepsStoredOwnRoomMsgLocked(CMobileDB& db, const CEIMMUCMsg& msg);
    // Joins a room automatically as this user, from the room's latest stored message on.
    void autoJoin(const std::string& roomId, const std::string& password, std::uint32_t trigger);
    // A room not known yet, made from a message for it: running or left, with this user as
    // its first member, stored.
    std::shared_ptr<CEIMMUCRoom> makeRoomFromMessage(CoreData& core, const CEIMMUCMsg& msg, std::int32_t status);
    // Runs `handler` with the notification's payload under the module's lock (nothing without
    // a payload).
    void runLocked(const ns::Notification& notification, void (IM::*handler)(const NetCenterData&));
    // A running room that this user is not in and is not joining: joined with trigger 3, from
    // the room's latest stored message on. True when the join was asked.
    bool joinIfNotIn(CEIMMUCRoom& room);
    void handleSUCMsgLocked(const NetCenterData& data);
    void handleMUCMsgLocked(const NetCenterData& data);
    void handleExMUCMsgLocked(const std::shared_ptr<CEIMMUCMsg>& msg);
    void handleMeAddLocked(const NetCenterData& data);
    void handleQueryRoomListLocked(const NetCenterData& data);

    std::atomic<std::uint32_t> queryMucRoomListCounter_{0};
    // This user's room messages handed to the engine whose answer has not been handled yet,
    // under the module's lock. The engine writes a message's id into it when the room's echo
    // comes, under the message's own lock, before it reads what the room sends next.
    std::vector<std::shared_ptr<CEIMMUCMsg>> unansweredRoomMsgs_;
    mutable std::mutex myRoomListMutex_;
    std::shared_ptr<CEIMList> myRoomList_;
};
