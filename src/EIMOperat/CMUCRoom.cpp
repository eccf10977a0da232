/*
 * Guards the nickname with the entry's mutex; readers get their own copy.
 */
#include "EIMOperat/CMUCRoom.h"

std::string CMUCRoom::Nick() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return nick_;
}

void CMUCRoom::setNick(std::string nick)
{
    std::lock_guard<std::mutex> lock(mutex_);
    nick_ = std::move(nick);
}
