#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// The notification posted whenever a web-app channel's unread count changes, and the two keys
// of the dictionary that is its object (KSWapChannelUnreadCountInfo).
inline constexpr const char kKSWapChannelUnreadCountChangedNotification[] = "KSWapChannelUnreadCountChangedNotification";
inline constexpr const char kKSWapChannelUnreadCountChangedChannelIDInfoKey[] =
    "KSWapChannelUnreadCountChangedChannelIDInfoKey";
inline constexpr const char kKSWapChannelUnreadCountChangedMsgCountInfoKey[] =
    "KSWapChannelUnreadCountChangedMsgCountInfoKey";

// The object of the unread-count notification: a dictionary with the channel id (string) and
// its unread count (unsigned number), read by key.
class KSWapChannelUnreadCountInfo : public ns::Object {
public:
    KSWapChannelUnreadCountInfo(const std::string& channelId, unsigned count);
    const char* className() const override { return "KSWapChannelUnreadCountInfo"; }

    const ns::Dictionary& dictionary() const { return dictionary_; }
    std::string channelID() const;
    unsigned msgCount() const;
    // The entry under the key, a null value for any other key.
    ns::Value valueForKey(std::string_view key) const override;

private:
    ns::Dictionary dictionary_;
};

// The unread messages of the management web apps ("channels", each known by its id string):
// for each channel the ids of its unread messages, in arrival order, each at most once. The
// mail channel "108" keeps no list here: its count is the data store's mailUnreadCount.
//
// Threads: the channel module files notices into the box on the net center's workers while
// the screens read counts and clear channels on theirs. One lock guards the lists; it is never
// held while the box calls out (delete commands, the data store, the notification), so an
// observer of the notification may read the box again.
//
// Ownership: made and owned by the channel module, which replaces it at logout; the facade
// hands it to the application.
class KSWapChannelMessageBox : public ns::Object {
public:
    // The mail channel, counted by the data store.
    static constexpr const char* kMailChannelID = "108";

    KSWapChannelMessageBox();
    ~KSWapChannelMessageBox() override;
    const char* className() const override { return "KSWapChannelMessageBox"; }

    // The channel's unread count: the data store's mail count for "108", else the number of
    // its unread ids (0 for a channel never seen).
    unsigned unreadMsgCountForChannel(const std::string& channelId) const;
    // The counts of the listed channels other than "108", plus the mail count once (whether or
    // not "108" is listed).
    unsigned totalUnreadMsgCount(const std::vector<std::string>& channelIds) const;
    // The user read the channel: each unread id is deleted on the server, the list is emptied
    // (it stays known) and the count 0 is posted. Nothing at all for "108".
    void setMessageReadForChannel(const std::string& channelId);

    // ---- what the channel module files into the box ----
    // The data store changed the mail count: its count is posted for "108". The argument is
    // not read.
    void processNewEMailMessage(const std::shared_ptr<ns::Object>& info);
    void processReadEMailMessage(const std::shared_ptr<ns::Object>& info);
    // A web-app notice: an id new to its channel is listed, taken off the login's wait list
    // and the channel's new count is posted; an id the channel lists already changes nothing.
    void processPlatformMessagemid(const std::string& channelId, const std::string& mid);
    // The channel's unread ids (a copy); the channel is known from now on, with an empty list
    // when it had none.
    std::vector<std::string> midListWithChannelID(const std::string& channelId);
    // Posts the unread-count notification for the channel on the calling thread.
    static void postNotificitionunreadMsgCount(const std::string& channelId, unsigned count);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> channelDict_;  // guarded by mutex_
};
