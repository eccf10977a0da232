/*
 * Holds the channel list and the shortcuts in one process-wide store and refreshes the list
 * through the management service. MGTCheckUpdate sends the request, and its reply block replaces
 * the stored list before it posts the outcome, so an observer that calls MGTChannels already gets
 * the new list. The mutex guards both vectors. Readers get copies of them, but the channel objects
 * inside are shared with the store.
 */
#include "app/MGTExtension/MGTServiceExtension.h"

#include <algorithm>
#include <mutex>

#include "KMPObject/KMPChannel.h"
#include "MgtService/MGTHttpRespose.h"
#include "MgtService/MGTService.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

struct Store {
    std::mutex mutex;
    std::vector<std::shared_ptr<MGTChannel>> channels;
    std::vector<MGTShortcut> shortcuts;
};

// Created on first use and never deleted, so code that still runs during static destruction can
// reach it.
Store& store()
{
    static Store* s = new Store();
    return *s;
}

// Call it without holding the store's mutex: an observer may call back into MGTChannels, which
// locks the same non-recursive mutex.
void postResult(int code, const std::vector<std::shared_ptr<MGTChannel>>& channels)
{
    ns::Array data;
    for (const auto& c : channels) data.push_back(ns::Value(c));
    ns::Dictionary info;
    info.set(kMGTServiceCheckUpdateChannelResponseCodeKey, ns::Value(std::int64_t(code)));
    info.set(kMGTServiceCheckUpdateChannelResponseDataKey, ns::Value(std::move(data)));
    ns::NotificationCenter::defaultCenter().postNotificationName(kMGTServiceDidUpdateChannelNotification, nullptr,
                                                                 ns::Value(std::move(info)));
}

}  // namespace

std::int32_t MGTChannel::forderWithJID(const std::string& jid) const
{
    // The shortcut's number is compared as decimal text, so 7 matches "7" but not "07".
    for (const auto& s : MGTShortcutsWithJID(jid)) {
        if (std::to_string(s.channelID) == channel_id) return s.forder;
    }
    return 0;
}

void MGTCheckUpdate()
{
    const std::int32_t queued = sharedMGTService().channelDetailWithScreenTypechannelVersionchannelIDsusingBlock(
        std::string("pad"), std::string("0"), {}, [](int code, const std::shared_ptr<MGTHttpRespose>& reply) {
            // Any failure posts code 0 with no channels and leaves the stored list as it was.
            if (code != 0 || !reply || reply->code() != 0) {
                postResult(0, {});
                return;
            }
            std::vector<std::shared_ptr<MGTChannel>> channels;
            if (const auto detail = reply->outParam().objectAs<KMPChannelListDetail>()) {
                std::int32_t index = 0;
                for (const auto& info : detail->channel_list()) {
                    if (!info) continue;
                    auto channel = std::make_shared<MGTChannel>();
                    channel->channel_id = std::to_string(info->channelid());
                    channel->url = info->url().value_or("");
                    // Skipped null entries take no index: A, null, B become 0 and 1.
                    channel->index = index++;
                    channels.push_back(std::move(channel));
                }
            }
            MGTSetChannels(channels);
            postResult(1, channels);
        });
    if (queued != MGTService::kQueued) postResult(0, {});
}

std::vector<std::shared_ptr<MGTChannel>> MGTChannels()
{
    std::lock_guard lock(store().mutex);
    auto list = store().channels;
    // Sorts the copy, not the store. The comparison dereferences each pointer, so the list must
    // hold no null channel.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->index < b->index; });
    return list;
}

void MGTSetChannels(std::vector<std::shared_ptr<MGTChannel>> channels)
{
    std::lock_guard lock(store().mutex);
    store().channels = std::move(channels);
}

std::vector<MGTShortcut> MGTShortcutsWithJID(const std::string& jid)
{
    std::lock_guard lock(store().mutex);
    std::vector<MGTShortcut> out;
    for (const auto& s : store().shortcuts) {
        if (s.jid == jid) out.push_back(s);
    }
    return out;
}

void MGTClearShortcutWithJID(const std::string& jid)
{
    std::lock_guard lock(store().mutex);
    std::erase_if(store().shortcuts, [&](const MGTShortcut& s) { return s.jid == jid; });
}

void MGTAddShortcutWithChannelIDwithJID(std::int32_t channelID, const std::string& jid)
{
    std::lock_guard lock(store().mutex);
    // One past the highest position, not the count, because removal leaves gaps: after 1, 2, 3
    // lose 2, the next shortcut gets 4.
    std::int32_t last = 0;
    for (const auto& s : store().shortcuts) {
        if (s.jid == jid) last = std::max(last, s.forder);
    }
    store().shortcuts.push_back({jid, channelID, last + 1});
}

void MGTRemoveShortcut(const MGTShortcut& shortcut)
{
    std::lock_guard lock(store().mutex);
    // The position is ignored, so duplicates of the pair go together.
    std::erase_if(store().shortcuts, [&](const MGTShortcut& s) {
        return s.jid == shortcut.jid && s.channelID == shortcut.channelID;
    });
}
