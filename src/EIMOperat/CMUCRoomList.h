#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMUCRoom;

// The engine's joined-room list: the rooms created or entered in this connection, each with
// the nickname used in it, in the order of addition and at most one entry per room JID
// (compared exactly). The create and join requests add to it (the service's threads), the room
// presence processing removes from it (the stream's parsing thread), and the engine's Close
// and PauseEIM empty it, so after a reconnect the rooms must be entered again.
//
// Threads: any thread. `mutex_` guards `rooms_`; it is held only inside these methods and
// never while calling out. Entries are shared: an entry taken off the list stays valid for
// whoever still holds it.
class CMUCRoomList {
public:
    // The single list, made on first use (thread-safe) and kept until the process ends.
    static CMUCRoomList& instance();

    CMUCRoomList(const CMUCRoomList&) = delete;
    CMUCRoomList& operator=(const CMUCRoomList&) = delete;

    // The entry of `roomJID`; when there is none, a new entry (empty nickname) is appended and
    // returned. Null for an empty JID (no entry is made for it).
    std::shared_ptr<CMUCRoom> AddNewRoom(const std::string& roomJID);
    // The entry of `roomJID`, or null.
    std::shared_ptr<CMUCRoom> FindRoomByJID(const std::string& roomJID) const;
    // Removes the entry of `roomJID`; nothing when there is none.
    void RemoveRoom(const std::string& roomJID);
    // Removes every entry.
    void clear();
    // Number of entries.
    std::size_t count() const;

private:
    CMUCRoomList() = default;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<CMUCRoom>> rooms_;  // guarded by mutex_
};
