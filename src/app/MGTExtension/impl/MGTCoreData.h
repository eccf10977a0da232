#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"

class KMPAdvertImageListDetail;
class KMPChannelListDetail;
class MGTAdvertisement;
class MGTChannel;
class MGTConfig;
class MGTShortcut;
namespace store {
class Context;
class Coordinator;
class Model;
}  // namespace store

// ---- names of the channel icons, declared once ----
// The channels whose icons ship in the bundle.
inline constexpr std::string_view kMGTBuiltInChannelIDs = "103,104,105,106,107,108,111,112,113,115,116,117,118,119,120,126,133";
// The icon files in a channel's icon folder, filled with the channel's `channel_id`.
inline constexpr std::string_view kMGTListIconFormat = "wapchannel_{}_1.png";
inline constexpr std::string_view kMGTShortcutIconFormat = "wapchannel_{}_2.png";
// The bundle's icons, filled with an icon file name.
inline constexpr std::string_view kMGTBundleListIconFormat = "Resource/Skins/wapchannel_list/{}";
inline constexpr std::string_view kMGTBundleShortcutIconFormat = "Resource/Skins/wapchannel_shortcut/{}";
inline constexpr std::string_view kMGTDefaultIconFormat = "Resource/Skins/{}";
inline constexpr std::string_view kMGTDefaultListIcon = "wapchannel_default_1.png";
inline constexpr std::string_view kMGTDefaultShortcutIcon = "wapchannel_default_2.png";

// Icon and picture states.
enum MGTDownloadFlag : std::int32_t {
    kMGTDownloadWanted = 0,
    kMGTDownloading = 1,
    kMGTDownloaded = 2,
    kMGTDownloadFailed = 3,
};

// The management side's local object store: the web-app channels of each company, the list
// versions per company, the advert pictures and each user's panel shortcuts, with the icon
// folders and picture files beside it kept in step with the rows.
//
// One store serves every account of the device: channel and configuration rows belong to a
// company, shortcut rows to a user, advert rows to no one. Nothing is cleared at logout.
//
// The store lock is the context's re-entrant object lock, taken where a step must not
// interleave (the merges, the lookups, the state updates). All callers are on the main thread.
//
// Files from the server: an icon archive's name must be one safe path component, else the
// channel counts as having no archive (nothing is downloaded or deleted for it); icon folders
// are made and deleted only inside the channel-image folder.
//
// The store never brings the client down: an unreadable file is moved aside and a new one made
// (channels come back at the next refresh, that file's shortcuts are lost; the log says so), and
// a failed save is logged with SQLite's code, its changes kept for the next save.
class MGTCoreData : public ns::Object {
public:
    // `storeDirectory` holds "MGTCoreData.sqlite" and the advert folder "advertisemetImage";
    // channel icon folders go inside `channelImagesDirectory`. Both are made when missing.
    MGTCoreData(std::filesystem::path storeDirectory, std::filesystem::path channelImagesDirectory);
    ~MGTCoreData() override;
    const char* className() const override { return "MGTCoreData"; }

    // The process's store: "MGTCoreData" under Documents, icons in KSWapChannelImagesDirectory().
    // Made on first use, kept until exit.
    static MGTCoreData& sharedMGTCoreData();

    // The company whose channels and configuration are current (the management user's CID).
    const std::optional<std::string>& companyid() const { return companyid_; }
    void setcompanyid(std::optional<std::string> id) { companyid_ = std::move(id); }

    const std::shared_ptr<const store::Model>& managedObjectModel() const { return model_; }
    const std::shared_ptr<store::Coordinator>& persistentStoreCoordinator() const { return coordinator_; }
    const std::shared_ptr<store::Context>& managedObjectContext() const { return context_; }

    // ---- configuration and channels ----
    // The configuration row of `companyid`, inserted and saved when missing.
    std::shared_ptr<MGTConfig> mgtConfig();
    // The company's channels, ascending by index.
    std::vector<std::shared_ptr<MGTChannel>> channels(const std::optional<std::string>& companyID);
    // The first channel with that channel_id, of any company; null when none.
    std::shared_ptr<MGTChannel> mgtChannelWithChannelID(const std::optional<std::string>& channelID);
    // The first channel of the array whose channel_id, read as a number, is `channelID`.
    static std::shared_ptr<MGTChannel> channelWithChannelIDfromChannelArray(
        std::int64_t channelID, const std::vector<std::shared_ptr<MGTChannel>>& channels);
    // Merges a channel-list reply for the company; returns its channels in reply order (or, for
    // an unchanged list version, the stored ones). A null reply changes nothing.
    std::vector<std::shared_ptr<MGTChannel>> saveChannelInfocompanyid(const std::shared_ptr<KMPChannelListDetail>& info,
                                                                      const std::optional<std::string>& companyID);
    // Sets the icon state of mgtChannelWithChannelID(channelID) and saves; nothing when none.
    void updateChanneldownloadFlag(const std::optional<std::string>& channelID, std::int32_t flag);

    // ---- adverts ----
    // The adverts of a display position; with `checkValidData` only those whose window holds the
    // current local-shifted time.
    std::vector<std::shared_ptr<MGTAdvertisement>> advertisementcheckValidData(std::int32_t displayPosition,
                                                                               bool checkValidData);
    std::vector<std::shared_ptr<MGTAdvertisement>> saveAdvertImageInfo(
        const std::shared_ptr<KMPAdvertImageListDetail>& info);
    void updateAdvertisemetdownloadFlag(const std::shared_ptr<MGTAdvertisement>& advert, std::int32_t flag);

    // ---- folders ----
    std::filesystem::path advertisemetDirectory() const;
    std::filesystem::path userCoreDataDirectory() const;
    // The same folder as a file address ("file://...").
    std::string userCoredataDirectory() const;
    const std::filesystem::path& channelImagesDirectory() const { return channelImagesDirectory_; }

    // ---- shortcuts ----
    std::vector<std::shared_ptr<MGTShortcut>> shortcutsWithJID(const std::optional<std::string>& jid);
    // Appends a shortcut at place n + 1 (callers add only channels not on the panel).
    void addShortcutWithChannelIDwithJID(std::int32_t channelID, const std::optional<std::string>& jid);
    // Moves the shortcut to place `forder` (1-based); nothing when it is not one of its user's
    // placed shortcuts or the place is beyond their number.
    void updateShortcutforder(const std::shared_ptr<MGTShortcut>& shortcut, std::int32_t forder);
    // Removes the shortcut and closes the gap.
    void removeShortcut(const std::shared_ptr<MGTShortcut>& shortcut);
    void clearShortcutWithJID(const std::optional<std::string>& jid);

    // Turns interrupted downloads (state 1) of the current company's icons and of every advert
    // into failed ones (3).
    void restoreData();
    // Saves when there are changes; a failure is logged and the changes stay pending.
    void saveContext();

    // True when `channelID` is in the bundle's built-in list.
    static bool isBuiltInChannel(const std::optional<std::string>& channelID);

private:
    std::shared_ptr<MGTConfig> configLocked();
    void deleteIconFolder(const MGTChannel& channel);

    std::filesystem::path storeDirectory_;
    std::filesystem::path channelImagesDirectory_;
    std::optional<std::string> companyid_;
    std::shared_ptr<const store::Model> model_;
    std::shared_ptr<store::Coordinator> coordinator_;
    std::shared_ptr<store::Context> context_;
};
