#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MGTAdvertisement;
class MGTChannel;
class MGTCoreData;
class MGTFileService;
class MGTService;
class MGTShortcut;

// The management service's channel side: the channel and advert refresh over the channel
// store, the icon and picture downloads, the screen class and the shortcuts of the logged-in
// user. Free functions over a service; main thread only (the service's replies, the file
// service's blocks and the timers all run there).

// ---- names, declared once ----
// Posted when the channel request was queued; no object.
inline constexpr const char* kMGTServiceWillUpdateChannelNotification = "MGTServiceWillUpdateChannelNotification";
// Posted by checkUpdate with the outcome; its user info is a dictionary of the two keys below.
inline constexpr const char* kMGTServiceDidUpdateChannelNotification = "MGTServiceDidUpdateChannelNotification";
inline constexpr const char* kMGTServiceCheckUpdateChannelResponseCodeKey = "MGTServiceCheckUpdateChannelResponseCodeKey";
inline constexpr const char* kMGTServiceCheckUpdateChannelResponseDataKey = "MGTServiceCheckUpdateChannelResponseDataKey";
// Posted after a channel's icon archive was unpacked; its user info is a dictionary holding the
// channel's channel_id under the key below.
inline constexpr const char* kMGTServiceDidUpdateChannelImageNotification = "MGTServiceDidUpdateChannelImageNotification";
inline constexpr const char* kMGTServiceUpdateChannelImageInfoKey = "MGTServiceUpdateChannelImageInfoKey";
// Posted by the shell once it rebuilt the user's shortcuts after a refresh; no object.
inline constexpr const char* kMGTServiceDidUpdateChannelHandledNotification =
    "MGTServiceDidUpdateChannelHandledNotification";

// Outcomes of a channel or advert refresh.
enum MGTRefreshCode : int {
    kMGTRefreshMerged = 1,    // the reply was merged
    kMGTRefreshFailed = 3,    // not logged in, a transport failure, a refusing or unreadable reply
    kMGTRefreshTimedOut = 4,  // the transport timed out, or no reply within 10 s of queuing
};

// The seconds a refused channel request waits before it reports, and the limit of a queued one.
inline constexpr double kMGTRefusedReportDelay = 0.5;
inline constexpr double kMGTChannelReplyLimit = 10;

// The store and file service the functions use; null members mean the process-wide ones.
struct MGTExtensionParts {
    MGTCoreData* store = nullptr;
    MGTFileService* files = nullptr;
};

using MGTChannelsBlock = std::function<void(int code, const std::vector<std::shared_ptr<MGTChannel>>& channels)>;
using MGTAdvertsBlock = std::function<void(int code, const std::vector<std::shared_ptr<MGTAdvertisement>>& adverts)>;

// Makes the user's company current in the store, turns interrupted downloads into failed ones on
// the first call of the process, then refreshes the channels and posts
// kMGTServiceDidUpdateChannelNotification with the outcome.
void checkUpdate(MGTService& service, const MGTExtensionParts& parts = {});

// Asks for the company's channel list (always as screen type "small"), merges the reply and
// starts the icon downloads. `block` is called exactly once: 3 half a second later when the
// service refuses (not logged in); else 4 when no reply came within 10 s, or the reply's outcome.
// A reply after the limit is still merged, its icons downloaded, but not reported again.
void refreshChannels(MGTService& service, MGTChannelsBlock block, const MGTExtensionParts& parts = {});

// The stored channels of the user's company, by index.
std::vector<std::shared_ptr<MGTChannel>> channels(MGTService& service, const MGTExtensionParts& parts = {});

// The advert refresh of display position 1 (no time limit; a refused request reports nothing).
void refreshAdvertisements(MGTService& service, MGTAdvertsBlock block, const MGTExtensionParts& parts = {});
std::vector<std::shared_ptr<MGTAdvertisement>> advertisements(std::int32_t displayPosition,
                                                              const MGTExtensionParts& parts = {});
// Calls `block` for each valid advert of the position until it sets its stop flag.
void enumerateAdvertisementTypeusingBlock(std::int32_t displayPosition,
                                          const std::function<void(const std::shared_ptr<MGTAdvertisement>&, bool& stop)>& block,
                                          const MGTExtensionParts& parts = {});
// The first valid launch advert whose picture is not still waiting to download; else null.
std::shared_ptr<MGTAdvertisement> launchAdvertisement(const MGTExtensionParts& parts = {});

// "small" (320 x 480 pixels), "large" (640 x 1136) or "normal" (anything else, every tablet).
std::string screemType();

// ---- shortcuts ----
std::vector<std::shared_ptr<MGTShortcut>> shortcutsWithJID(const std::optional<std::string>& jid,
                                                          const MGTExtensionParts& parts = {});
void addShortcutWithChannelIDwithJID(std::int32_t channelID, const std::optional<std::string>& jid,
                                     const MGTExtensionParts& parts = {});
// Moves the logged-in user's shortcut of the channel to place `forder`; nothing when none.
void updateShortcutforder(MGTService& service, const std::shared_ptr<MGTChannel>& channel, std::int32_t forder,
                          const MGTExtensionParts& parts = {});
// Removes the logged-in user's shortcut of the channel; nothing when none.
void removeShortcut(MGTService& service, const std::shared_ptr<MGTChannel>& channel, const MGTExtensionParts& parts = {});
void clearShortcutWithJID(const std::optional<std::string>& jid, const MGTExtensionParts& parts = {});
