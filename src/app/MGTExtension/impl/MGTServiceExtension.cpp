/*
 * Brings the channel and advert lists from the management service into the local store, then
 * fetches the files that the merged rows name. A refresh sends the stored list version; its reply
 * handler merges the list, offers each returned row to a download function and hands the rows to
 * the caller's block. The download flag saved with each row steers this: it becomes 1 before a
 * transfer and 2 or 3 after it. checkUpdate comes before a bare refreshChannels, because it sets
 * the store's current company. The shortcut functions find a row and leave the change to the
 * store.
 */
#include "app/MGTExtension/impl/MGTServiceExtension.h"

#include <fmt/format.h>

#include "CommonKits/Additions/NSStringAdditions.h"
#include "KMOObject/KMOMgtPub.h"
#include "KMPObject/KMPChannel.h"
#include "MgtService/MGTFileService.h"
#include "MgtService/MGTHttpRespose.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "NetDriver/HttpTransportCode.h"
#include "PubArith/KArith.h"
#include "app/MGTExtension/impl/MGTAdvertisement.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/MGTExtension/impl/MGTConfig.h"
#include "app/MGTExtension/impl/MGTCoreData.h"
#include "app/MGTExtension/impl/MGTShortcut.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ui/Screen.h"

// How a failure is contained: every outcome of a refresh reaches its block exactly once (the
// answered and reported flags live in one state shared by the reply handler and the timer, both
// on the main thread). A failed or unreadable reply leaves the store as it was. An icon whose
// archive name is not one safe path component is never downloaded; a download that fails or
// whose MD5 differs leaves no partial file and state 3, retried by the next refresh; an archive
// with an entry outside its folder is refused whole. No log line carries an icon address or the
// token.

namespace {

// The shared store is made on first use, so a caller that passes its own store in `parts` also
// keeps the shared one from being created here.
MGTCoreData& storeOf(const MGTExtensionParts& parts)
{
    return parts.store ? *parts.store : MGTCoreData::sharedMGTCoreData();
}

MGTFileService& filesOf(const MGTExtensionParts& parts)
{
    return parts.files ? *parts.files : MGTFileService::sharedMGTFileService();
}

// Gives nullopt when the service has no user, so callers pass "no company" on to the store instead
// of failing.
std::optional<std::string> companyOf(MGTService& service)
{
    return service.user() ? service.user()->CID() : std::nullopt;
}

std::optional<std::string> jidOf(MGTService& service)
{
    return service.user() ? service.user()->JID() : std::nullopt;
}

// Only the transport's time-out becomes 4; every other code becomes 3, so a time-out in the
// transport and the 10 s limit look the same to the block.
int failureCode(int transportCode) { return transportCode == kHttpTimedOut ? kMGTRefreshTimedOut : kMGTRefreshFailed; }

void removeFile(const std::filesystem::path& path)
{
    // The overload with an error code does not throw, so a file that is already gone, the usual
    // case before a first download, is no problem. The result is ignored on purpose.
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// One refresh's outcome: a reply may come after the limit fired, and must then not report again.
struct RefreshState {
    // Set by the reply handler as soon as it runs, whatever the reply holds; the timer reads it to
    // decide whether to report a time-out.
    bool answered = false;
    bool reported = false;
    MGTChannelsBlock block;

    void report(int code, const std::vector<std::shared_ptr<MGTChannel>>& channels)
    {
        if (reported) return;
        // Set before the block runs, so a report that the block itself sets off finds the flag and
        // returns.
        reported = true;
        if (block) block(code, channels);
    }
};

// Unpacks a downloaded icon archive into the channel's folder and marks the icon present.
void installIcon(MGTCoreData& store, const std::shared_ptr<MGTChannel>& channel, const std::filesystem::path& archive)
{
    const auto folder = channel->iconFolder();
    if (!folder) return;
    std::error_code ec;
    // The old folder goes first, so that icons of an earlier archive do not stay among the new
    // ones.
    std::filesystem::remove_all(*folder, ec);
    std::filesystem::create_directories(*folder, ec);
    // `ec` holds the result of create_directories here, since that call overwrites what remove_all
    // left. When the folder could not be made, the unpacking is skipped and the channel takes the
    // refused path below.
    const bool unpacked = !ec && KArith::unzipFiletoPath(archive.string(), folder->string());
    removeFile(archive);
    if (!unpacked) {
        ns::logWarning("channel icons: the archive of channel {} was refused", channel->channel_id().value_or(""));
        // Whatever was unpacked before the refusal is deleted too, so state 3 goes with no icon
        // folder and the next refresh can start again from an empty one.
        std::filesystem::remove_all(*folder, ec);
        store.updateChanneldownloadFlag(channel->channel_id(), kMGTDownloadFailed);
        return;
    }
    // The state is saved before the notification is posted, so an observer that reads the channel
    // back finds it downloaded.
    store.updateChanneldownloadFlag(channel->channel_id(), kMGTDownloaded);
    ns::Dictionary info;
    info.set(kMGTServiceUpdateChannelImageInfoKey, ns::Value(channel->channel_id().value_or("")));
    ns::NotificationCenter::defaultCenter().postNotificationName(kMGTServiceDidUpdateChannelImageNotification, nullptr,
                                                                 ns::Value(std::move(info)));
}

// Starts the download of a channel's icon archive when it is wanted (state 0) or failed before
// (3); a running one (1) is left alone.
void downloadIcon(MGTService& service, const MGTExtensionParts& parts, const std::shared_ptr<MGTChannel>& channel)
{
    // Both the archive name and the folder are checked before anything is deleted or saved, so a
    // channel without them keeps its state.
    const auto name = channel->safeImageFilename();
    if (!name || !channel->iconFolder()) return;
    const std::int32_t flag = channel->image_download_flag();
    if (flag != kMGTDownloadWanted && flag != kMGTDownloadFailed) return;
    MGTCoreData& store = storeOf(parts);
    // The archive is only a stopover in the temporary directory: installIcon unpacks it into the
    // channel's folder and then deletes it.
    const std::filesystem::path destination = ns::FileManager::defaultManager().temporaryDirectory() / *name;
    std::filesystem::path partial = destination;
    partial += ".tmp";
    // A leftover archive of that name would send the new one to another name.
    removeFile(destination);

    const auto user = service.user();
    const std::string token = user && user->info() ? user->info()->token().value_or("") : std::string();
    const std::string uid = user ? user->UID().value_or("") : std::string();
    // The token and uid are added with "&", so image_download_url must already carry its "?" part.
    // Both values are escaped, as a "&" or "=" inside them would otherwise split the query.
    // Without a user they are sent empty.
    const std::string url = fmt::format("{}&token={}&uid={}", channel->image_download_url().value_or(""),
                                        NSStringAdditions::stringByEscapingURLComponent(token),
                                        NSStringAdditions::stringByEscapingURLComponent(uid));
    // Saved before the transfer starts, so the 2 or 3 written by a block is not overwritten by a
    // late 1, and a second refresh during the transfer skips this channel.
    store.updateChanneldownloadFlag(channel->channel_id(), kMGTDownloading);

    MGTCoreData* storePtr = &store;
    // Shared by the failed block and by a completion that carries an error, so both clean up
    // alike. It holds the channel by shared pointer, which keeps the row object alive during the
    // transfer, but the store by plain pointer, so the store must outlive the download.
    const auto failed = [storePtr, channel, partial](std::optional<NetDriverError>, std::optional<ns::Value>) {
        removeFile(partial);
        storePtr->updateChanneldownloadFlag(channel->channel_id(), kMGTDownloadFailed);
    };
    filesOf(parts).startDownloadWithURLtotalchecksumdestinationPathtemporaryFileDownloadPathincrementedBlockreceivedBlockcompletionBlockfailedBlock(
        url, 0, channel->image_md5(), destination.string(), partial.string(), nullptr, nullptr,
        [storePtr, channel, destination, failed](std::optional<NetDriverError> error, std::optional<ns::Value> object) {
            if (error) {
                failed(error, object);
                return;
            }
            // The file service may have saved the archive under another name than the one asked
            // for; "pathName" in the result then says where it is. Without that entry the
            // requested destination is used.
            std::filesystem::path archive = destination;
            if (object && object->isDictionary()) {
                if (const ns::Value* path = object->dictionary().find("pathName"); path && path->isString())
                    archive = path->string();
            }
            installIcon(*storePtr, channel, archive);
        },
        failed);
}

// Starts the download of an advert picture when it is wanted or failed before.
void downloadPicture(const MGTExtensionParts& parts, const std::shared_ptr<MGTAdvertisement>& advert)
{
    const std::int32_t flag = advert->download_flag();
    if (flag != kMGTDownloadWanted && flag != kMGTDownloadFailed) return;
    // The name comes from the server and is joined to a folder path below, so it is reduced to one
    // path component first. An empty result means no download, and the advert's state stays as it
    // is.
    const std::string name = ns::FileManager::safePathComponent(advert->imageFileName().value_or(""));
    if (name.empty()) return;
    MGTCoreData& store = storeOf(parts);
    const std::filesystem::path destination = store.advertisemetDirectory() / name;
    const std::filesystem::path partial = ns::FileManager::defaultManager().temporaryDirectory() / (name + ".tmp");
    // State 1 goes in before the start for the same reason as in downloadIcon. The picture needs
    // no unpacking, so a completion without an error leads straight to state 2.
    store.updateAdvertisemetdownloadFlag(advert, kMGTDownloading);
    MGTCoreData* storePtr = &store;
    filesOf(parts).startDownloadWithURLtotalchecksumdestinationPathtemporaryFileDownloadPathincrementedBlockreceivedBlockcompletionBlockfailedBlock(
        advert->download_url(), 0, advert->md5_value(), destination.string(), partial.string(), nullptr, nullptr,
        [storePtr, advert](std::optional<NetDriverError> error, std::optional<ns::Value>) {
            storePtr->updateAdvertisemetdownloadFlag(advert, error ? kMGTDownloadFailed : kMGTDownloaded);
        },
        [storePtr, advert](std::optional<NetDriverError>, std::optional<ns::Value>) {
            storePtr->updateAdvertisemetdownloadFlag(advert, kMGTDownloadFailed);
        });
}

}  // namespace

void refreshChannels(MGTService& service, MGTChannelsBlock block, const MGTExtensionParts& parts)
{
    auto state = std::make_shared<RefreshState>();
    state->block = std::move(block);
    MGTCoreData& store = storeOf(parts);
    // The handler keeps a plain pointer to the service and a copy of `parts`, so the service and
    // any store or file service named there must still exist when the reply arrives.
    MGTService* servicePtr = &service;
    // The version sent is that of the store's current company, which mgtConfig() looks up and
    // inserts when missing. setcompanyid must therefore have run for this user, as checkUpdate
    // does.
    const std::int32_t refused = service.channelDetailWithScreenTypechannelVersionchannelIDsusingBlock(
        std::string("small"), store.mgtConfig()->channel_ver(), {},
        [state, servicePtr, parts](int code, const std::shared_ptr<MGTHttpRespose>& response) {
            state->answered = true;
            const auto detail = response ? response->outParam().objectAs<KMPChannelListDetail>() : nullptr;
            // Transport failures and refusing replies are sorted out before the missing list
            // below, so the warning is logged only for a reply that was read and accepted.
            if (code != kHttpReplyRead || !response || response->code() != 0) {
                state->report(failureCode(code), {});
                return;
            }
            if (!detail) {
                ns::logWarning("channel refresh: the reply carries no channel list");
                state->report(kMGTRefreshFailed, {});
                return;
            }
            const auto channels = storeOf(parts).saveChannelInfocompanyid(detail, companyOf(*servicePtr));
            // The downloads are only started here. The block gets the channels while icons may
            // still be in state 1; each finished icon is announced by its own notification from
            // installIcon.
            for (const auto& channel : channels) downloadIcon(*servicePtr, parts, channel);
            state->report(kMGTRefreshMerged, channels);
        });
    if (refused != MGTService::kQueued) {
        // The report is delayed even though the refusal is known at once, so the block does not
        // run inside the refreshChannels call. No will-update notification is posted and no time
        // limit is set on this path.
        dispatch::after(kMGTRefusedReportDelay, dispatch::mainQueue(), [state] { state->report(kMGTRefreshFailed, {}); });
        return;
    }
    ns::NotificationCenter::defaultCenter().postNotificationName(kMGTServiceWillUpdateChannelNotification);
    // The timer is not cancelled by a reply; it fires and finds `answered` set. With a reply after
    // 12 s, the timer reports 4 at 10 s, then the reply is merged and its report of 1 is dropped
    // by `reported`.
    dispatch::after(kMGTChannelReplyLimit, dispatch::mainQueue(), [state] {
        if (!state->answered) state->report(kMGTRefreshTimedOut, {});
    });
}

void checkUpdate(MGTService& service, const MGTExtensionParts& parts)
{
    MGTCoreData& store = storeOf(parts);
    // Must come before restoreData and refreshChannels, which both work on the store's current
    // company.
    store.setcompanyid(companyOf(service));
    static dispatch::Once restored;
    // downloadIcon leaves state 1 alone, so a transfer cut off by the end of the last process
    // would stay stuck. Turned into 3 before the refresh, it is picked up again by this very call.
    dispatch::once(restored, [&] { store.restoreData(); });
    refreshChannels(
        service,
        [](int code, const std::vector<std::shared_ptr<MGTChannel>>& channels) {
            // On a failure or time-out the channel list is empty, so observers get an empty array
            // next to the code and have to look at the code first.
            ns::Array data;
            for (const auto& c : channels) data.push_back(ns::Value(c));
            ns::Dictionary info;
            info.set(kMGTServiceCheckUpdateChannelResponseCodeKey, ns::Value(code));
            info.set(kMGTServiceCheckUpdateChannelResponseDataKey, ns::Value(std::move(data)));
            ns::NotificationCenter::defaultCenter().postNotificationName(kMGTServiceDidUpdateChannelNotification,
                                                                         nullptr, ns::Value(std::move(info)));
        },
        parts);
}

std::vector<std::shared_ptr<MGTChannel>> channels(MGTService& service, const MGTExtensionParts& parts)
{
    return storeOf(parts).channels(companyOf(service));
}

void refreshAdvertisements(MGTService& service, MGTAdvertsBlock block, const MGTExtensionParts& parts)
{
    MGTCoreData& store = storeOf(parts);
    // A refused request calls nothing: the advert side has no time limit of its own.
    (void)service.advertWithScreenTypedisplayPositionversionadvertIDsusingBlock(
        screemType(), 1, store.mgtConfig()->ad_ver(), {},
        [block = std::move(block), parts](int code, const std::shared_ptr<MGTHttpRespose>& response) {
            const auto detail = response ? response->outParam().objectAs<KMPAdvertImageListDetail>() : nullptr;
            if (code != kHttpReplyRead || !response || response->code() != 0 || !detail) {
                // A reply that was read but refuses or holds no advert list gives 3; otherwise
                // failureCode tells a time-out from other transport failures.
                if (block) block(code == kHttpReplyRead ? kMGTRefreshFailed : failureCode(code), {});
                return;
            }
            const auto adverts = storeOf(parts).saveAdvertImageInfo(detail);
            for (const auto& advert : adverts) downloadPicture(parts, advert);
            if (block) block(kMGTRefreshMerged, adverts);
        });
}

std::vector<std::shared_ptr<MGTAdvertisement>> advertisements(std::int32_t displayPosition, const MGTExtensionParts& parts)
{
    return storeOf(parts).advertisementcheckValidData(displayPosition, true);
}

void enumerateAdvertisementTypeusingBlock(std::int32_t displayPosition,
                                          const std::function<void(const std::shared_ptr<MGTAdvertisement>&, bool& stop)>& block,
                                          const MGTExtensionParts& parts)
{
    // The loop runs over the list as it was fetched, so the block may change the store meanwhile.
    // The flag is tested after each call, so the advert that sets it is the last one seen. `block`
    // must not be empty: calling an empty std::function throws.
    bool stop = false;
    for (const auto& advert : advertisements(displayPosition, parts)) {
        block(advert, stop);
        if (stop) return;
    }
}

std::shared_ptr<MGTAdvertisement> launchAdvertisement(const MGTExtensionParts& parts)
{
    // Only the first valid advert of position 1 counts: while its picture is in state 0 the result
    // is null, even if a later advert is ready.
    const auto adverts = advertisements(1, parts);
    if (adverts.empty() || adverts.front()->download_flag() == kMGTDownloadWanted) return nullptr;
    return adverts.front();
}

std::string screemType()
{
    const ui::Screen& screen = ui::Screen::mainScreen();
    // The classes are in pixels, so points are multiplied by the scale: 320 x 568 points at scale
    // 2 give 640 x 1136, "large", while 320 x 480 at scale 2 give 640 x 960, "normal". Both sides
    // must match exactly.
    const double width = screen.fixedCoordinateBounds().size.width * screen.scale();
    const double height = screen.fixedCoordinateBounds().size.height * screen.scale();
    struct Class {
        double width, height;
        const char* name;
    };
    static constexpr Class kClasses[] = {{320, 480, "small"}, {640, 1136, "large"}};
    for (const Class& c : kClasses)
        if (width == c.width && height == c.height) return c.name;
    return "normal";
}

// ---------------------------------------------------------------- shortcuts

std::vector<std::shared_ptr<MGTShortcut>> shortcutsWithJID(const std::optional<std::string>& jid,
                                                          const MGTExtensionParts& parts)
{
    return storeOf(parts).shortcutsWithJID(jid);
}

// Nothing here looks for a shortcut that already exists, so the caller checks with
// shortcutsWithJID first.
void addShortcutWithChannelIDwithJID(std::int32_t channelID, const std::optional<std::string>& jid,
                                     const MGTExtensionParts& parts)
{
    storeOf(parts).addShortcutWithChannelIDwithJID(channelID, jid);
}

namespace {

// The logged-in user's shortcut of the channel (ids compared as numbers), or null.
std::shared_ptr<MGTShortcut> shortcutOf(MGTService& service, const std::shared_ptr<MGTChannel>& channel,
                                        const MGTExtensionParts& parts)
{
    if (!channel) return nullptr;
    const std::int64_t id = ns::Value(channel->channel_id().value_or("")).intValue();
    // Only rows of the logged-in user are searched, so the same channel on another account's panel
    // is left untouched.
    for (const auto& s : storeOf(parts).shortcutsWithJID(jidOf(service)))
        if (ns::Value(s->channel_id().value_or("")).intValue() == id) return s;
    return nullptr;
}

}  // namespace

void updateShortcutforder(MGTService& service, const std::shared_ptr<MGTChannel>& channel, std::int32_t forder,
                          const MGTExtensionParts& parts)
{
    if (const auto shortcut = shortcutOf(service, channel, parts)) storeOf(parts).updateShortcutforder(shortcut, forder);
}

void removeShortcut(MGTService& service, const std::shared_ptr<MGTChannel>& channel, const MGTExtensionParts& parts)
{
    if (const auto shortcut = shortcutOf(service, channel, parts)) storeOf(parts).removeShortcut(shortcut);
}

// Works on the JID it is given, not on the logged-in user as the two functions above do.
void clearShortcutWithJID(const std::optional<std::string>& jid, const MGTExtensionParts& parts)
{
    storeOf(parts).clearShortcutWithJID(jid);
}
