#pragma once

#include <mutex>
#include <string>

// One room the engine has created or entered in this connection (an entry of CMUCRoomList).
// The room JID is fixed when the entry is made; the nickname is set by the create request and
// read by later joins. Threads: any thread; the nickname is read and written under the
// entry's own mutex.
class CMUCRoom {
public:
    explicit CMUCRoom(std::string roomJID) : roomJID_(std::move(roomJID)) {}
    CMUCRoom(const CMUCRoom&) = delete;
    CMUCRoom& operator=(const CMUCRoom&) = delete;

    // The room's JID as the service passed it (the room id).
    const std::string& RoomJID() const { return roomJID_; }
    // The nickname used in the room; empty until the create request sets it.
    std::string Nick() const;
    void setNick(std::string nick);

private:
    const std::string roomJID_;
    mutable std::mutex mutex_;  // guards nick_
    std::string nick_;
};
