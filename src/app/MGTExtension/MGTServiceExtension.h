#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

// The web-app channels of the company and the user's shortcuts to them. This body keeps both in
// memory under a lock; the local store replaces it.

inline constexpr const char* kMGTServiceDidUpdateChannelNotification = "MGTServiceDidUpdateChannelNotification";
inline constexpr const char* kMGTServiceCheckUpdateChannelResponseCodeKey = "MGTServiceCheckUpdateChannelResponseCodeKey";
inline constexpr const char* kMGTServiceCheckUpdateChannelResponseDataKey = "MGTServiceCheckUpdateChannelResponseDataKey";
inline constexpr const char* kMGTServiceDidUpdateChannelHandledNotification =
    "MGTServiceDidUpdateChannelHandledNotification";

// One web-app channel.
class MGTChannel : public ns::Object {
public:
    const char* className() const override { return "MGTChannel"; }
    std::string channel_id;  // a decimal id
    std::string url;         // the web app's root address
    std::int32_t index = 0;  // the order of the channel list
    std::string name;
    // The position of `jid`'s shortcut to this channel; 0 when none.
    std::int32_t forderWithJID(const std::string& jid) const;
};

// One shortcut of a user.
struct MGTShortcut {
    std::string jid;
    std::int32_t channelID = 0;
    std::int32_t forder = 0;  // 1, 2, ... in the user's order
};

// Refreshes the channel list from the management site, then posts
// kMGTServiceDidUpdateChannelNotification with the code (1: refreshed) and the channels. Main
// thread.
void MGTCheckUpdate();
// The channels ordered by index.
std::vector<std::shared_ptr<MGTChannel>> MGTChannels();
void MGTSetChannels(std::vector<std::shared_ptr<MGTChannel>> channels);
std::vector<MGTShortcut> MGTShortcutsWithJID(const std::string& jid);
void MGTClearShortcutWithJID(const std::string& jid);
void MGTAddShortcutWithChannelIDwithJID(std::int32_t channelID, const std::string& jid);
void MGTRemoveShortcut(const MGTShortcut& shortcut);
