/*
 * Keeps the rooms in a vector searched linearly under one lock, and hands out shared pointers so
 * callers can use an entry after the lock is released.
 */
#include "EIMOperat/CMUCRoomList.h"

#include <algorithm>

#include "EIMOperat/CMUCRoom.h"

CMUCRoomList& CMUCRoomList::instance()
{
    static CMUCRoomList* shared = new CMUCRoomList();  // kept until the process ends
    return *shared;
}

std::shared_ptr<CMUCRoom> CMUCRoomList::AddNewRoom(const std::string& roomJID)
{
    if (roomJID.empty()) return nullptr;
    // Search and append share one lock, so two threads adding the same JID at once both get one
    // entry.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& room : rooms_) {
        if (room->RoomJID() == roomJID) return room;
    }
    rooms_.push_back(std::make_shared<CMUCRoom>(roomJID));
    return rooms_.back();
}

std::shared_ptr<CMUCRoom> CMUCRoomList::FindRoomByJID(const std::string& roomJID) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& room : rooms_) {
        if (room->RoomJID() == roomJID) return room;
    }
    return nullptr;
}

void CMUCRoomList::RemoveRoom(const std::string& roomJID)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find_if(rooms_.begin(), rooms_.end(),
                                 [&](const std::shared_ptr<CMUCRoom>& room) { return room->RoomJID() == roomJID; });
    // Erasing end() is undefined behaviour, so an unknown JID has to skip the call.
    if (it != rooms_.end()) rooms_.erase(it);
}

void CMUCRoomList::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    rooms_.clear();
}

std::size_t CMUCRoomList::count() const
{
    // The result is a snapshot: another thread may change the list before the caller uses it.
    std::lock_guard<std::mutex> lock(mutex_);
    return rooms_.size();
}
