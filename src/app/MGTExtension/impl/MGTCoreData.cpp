/*
 * Keeps channels, adverts, shortcuts and the last merged list versions in an SQLite file, reached
 * through one object context. The two merge methods compare a reply's version with the one in the
 * company's MGTConfig row: an equal version only rechecks the files on disk, a different one
 * rewrites the rows. Download flags record how far each icon or picture has come, and the update
 * methods change them. Rows find their folders through values the constructor attaches to the
 * context. Changes stay in the context until saveContext writes them. The context's lock must be
 * re-entrant, since locked methods call each other.
 */
#include "app/MGTExtension/impl/MGTCoreData.h"

#include <fmt/format.h>

#include <algorithm>

#include "KMPObject/KMPChannel.h"
#include "KovaltService/ServicePath.h"
#include "PubArith/KArith.h"
#include "CommonKits/Additions/NSDateAddtions.h"
#include "app/MGTExtension/impl/MGTAdvertisement.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/MGTExtension/impl/MGTConfig.h"
#include "app/MGTExtension/impl/MGTShortcut.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/SystemLog.h"
#include "platform/store/Context.h"
#include "platform/store/Coordinator.h"
#include "platform/store/Model.h"

NS_FIELDS_IMPL(MGTConfig, MGTConfig_FIELDS)
NS_FIELDS_IMPL(MGTShortcut, MGTShortcut_FIELDS)

namespace {

// The associated value of the context that names the channel-image folder, so that a channel
// row finds its icons without knowing its store.
constexpr const char* kImagesDirectoryKey = "MGTChannelImagesDirectory";
// The same for the advert pictures; MGTAdvertisement::image reads it.
constexpr const char* kAdvertDirectoryKey = "MGTAdvertImagesDirectory";

// The folder a context's associated value names; none when unset.
std::optional<std::filesystem::path> folderOf(const store::ManagedObject& object, const char* key)
{
    // A row that belongs to no context has no folder, so a channel icon then comes from the
    // bundle.
    const auto context = object.managedObjectContext();
    if (!context) return std::nullopt;
    const ns::Value folder = context->associatedValue(key);
    if (!folder.isString() || folder.string().empty()) return std::nullopt;
    return std::filesystem::path(folder.string());
}

// Text equality as the merges compare versions: a missing text never equals anything.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a && b && *a == *b; }

// A stored id text read as a number (leading digits; 0 for none), as the rows are compared.
std::int64_t channelNumber(const std::optional<std::string>& text) { return text ? ns::Value(*text).intValue() : 0; }

// Deletes a file, or a folder with its contents. A path that does not exist is no error, and a
// real failure is only logged, so a merge goes on with its rows.
void removeIfThere(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) ns::logWarning("channel store: cannot delete {} ({})", path.filename().string(), ec.message());
}

}  // namespace

MGTCoreData::MGTCoreData(std::filesystem::path storeDirectory, std::filesystem::path channelImagesDirectory)
    : storeDirectory_(std::move(storeDirectory)), channelImagesDirectory_(std::move(channelImagesDirectory))
{
    std::error_code ec;
    if (!ns::FileManager::defaultManager().createDirectoryAtPath(channelImagesDirectory_, true, &ec))
        ns::logWarning("channel store: cannot make the channel-image folder ({})", ec.message());
    model_ = std::make_shared<const store::Model>(std::vector<store::Entity>{
        STORE_ENTITY(MGTConfig, MGTConfig_FIELDS),
        STORE_ENTITY(MGTChannel, MGTChannel_FIELDS),
        STORE_ENTITY(MGTAdvertisement, MGTAdvertisement_FIELDS),
        STORE_ENTITY(MGTShortcut, MGTShortcut_FIELDS),
    });
    // userCoreDataDirectory creates the folder as it returns it, so the folder is there before the
    // coordinator is given a file inside it.
    coordinator_ = std::make_shared<store::Coordinator>(model_, userCoreDataDirectory() / "MGTCoreData.sqlite");
    context_ = std::make_shared<store::Context>(coordinator_);
    // Set before any row is fetched, because iconFolder and MGTAdvertisement::image find no folder
    // without these values.
    context_->setAssociatedValue(kImagesDirectoryKey, ns::Value(channelImagesDirectory_.string()));
    context_->setAssociatedValue(kAdvertDirectoryKey, ns::Value(advertisemetDirectory().string()));
}

MGTCoreData::~MGTCoreData() = default;

MGTCoreData& MGTCoreData::sharedMGTCoreData()
{
    static const std::shared_ptr<MGTCoreData> instance = std::make_shared<MGTCoreData>(
        ns::FileManager::defaultManager().documentsDirectory() / "MGTCoreData", KSWapChannelImagesDirectory());
    return *instance;
}

// Compares whole items of the comma-separated list. With a list such as "12,118", the id "118"
// fails against "12", three characters are dropped, and the rest, which has no comma, matches.
// "18" matches nothing, which a plain substring search would get wrong.
bool MGTCoreData::isBuiltInChannel(const std::optional<std::string>& channelID)
{
    if (!channelID) return false;
    std::string_view list = kMGTBuiltInChannelIDs;
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (list.substr(0, comma) == *channelID) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// ---------------------------------------------------------------- folders

std::filesystem::path MGTCoreData::userCoreDataDirectory() const
{
    // Runs on every call, so a folder deleted meanwhile is made again. A failure is logged and the
    // path is returned all the same.
    std::error_code ec;
    if (!ns::FileManager::defaultManager().createDirectoryAtPath(storeDirectory_, true, &ec))
        ns::logWarning("channel store: cannot make the store folder ({})", ec.message());
    return storeDirectory_;
}

std::string MGTCoreData::userCoredataDirectory() const { return "file://" + userCoreDataDirectory().string(); }

std::filesystem::path MGTCoreData::advertisemetDirectory() const
{
    const std::filesystem::path folder = userCoreDataDirectory() / "advertisemetImage";
    std::error_code ec;
    if (!ns::FileManager::defaultManager().createDirectoryAtPath(folder, true, &ec))
        ns::logWarning("channel store: cannot make the advert folder ({})", ec.message());
    return folder;
}

// ---------------------------------------------------------------- configuration and channels

std::shared_ptr<MGTConfig> MGTCoreData::configLocked()
{
    // The caller holds the context's lock, as mgtConfig does. Otherwise two threads could both
    // find no row and each insert one for the same company.
    auto found = context_->fetch<MGTConfig>({{"company_id", ns::Value(companyid_ ? ns::Value(*companyid_) : ns::Value())}});
    if (!found.empty()) return found.front();
    auto config = context_->insert<MGTConfig>();
    // The new row has no versions yet, and sameText treats a missing text as unequal, so the first
    // reply is merged in full.
    config->setcompany_id(companyid_);
    saveContext();
    return config;
}

std::shared_ptr<MGTConfig> MGTCoreData::mgtConfig()
{
    return ns::synchronized(*context_, [&] { return configLocked(); });
}

std::vector<std::shared_ptr<MGTChannel>> MGTCoreData::channels(const std::optional<std::string>& companyID)
{
    return ns::synchronized(*context_, [&] {
        return context_->fetch<MGTChannel>({{"company_id", companyID ? ns::Value(*companyID) : ns::Value()}},
                                           {{"index"}});
    });
}

std::shared_ptr<MGTChannel> MGTCoreData::mgtChannelWithChannelID(const std::optional<std::string>& channelID)
{
    return ns::synchronized(*context_, [&]() -> std::shared_ptr<MGTChannel> {
        const auto found =
            context_->fetch<MGTChannel>({{"channel_id", channelID ? ns::Value(*channelID) : ns::Value()}});
        return found.empty() ? nullptr : found.front();
    });
}

std::shared_ptr<MGTChannel> MGTCoreData::channelWithChannelIDfromChannelArray(
    std::int64_t channelID, const std::vector<std::shared_ptr<MGTChannel>>& channels)
{
    // Ids are compared as numbers, and a row without an id reads as 0. Searches the given list
    // alone, not the store, and skips null entries.
    for (const auto& c : channels)
        if (c && channelNumber(c->channel_id()) == channelID) return c;
    return nullptr;
}

void MGTCoreData::deleteIconFolder(const MGTChannel& channel)
{
    // Without a usable archive name there is no folder, and nothing is deleted.
    if (const auto folder = channel.iconFolder()) removeIfThere(*folder);
}

// Merges the server's channel list into the stored rows and returns the rows in the reply's order.
// A row is reused when its channel_id equals the reply's moduleid, otherwise inserted, and stored
// rows that no entry claims are deleted with their icons. Without a reply the stored list is
// returned unchanged.
std::vector<std::shared_ptr<MGTChannel>> MGTCoreData::saveChannelInfocompanyid(
    const std::shared_ptr<KMPChannelListDetail>& info, const std::optional<std::string>& companyID)
{
    if (!info) return channels(companyid_);
    const auto config = mgtConfig();
    // A reply without a version never counts as the same list, so it is merged in full each time.
    if (sameText(config->channel_ver(), info->channels_ver())) {
        // The same list: only icons whose files vanished are fetched again.
        const auto stored = channels(companyid_);
        for (const auto& c : stored) {
            const auto folder = c->iconFolder();
            // A built-in channel whose archive name was cleared has no folder and keeps its flag,
            // since its icon comes from the bundle. Icons still wanted, downloading or failed need
            // no check either.
            if (!folder || c->image_download_flag() != kMGTDownloaded) continue;
            // The list icon stands for the whole unpacked archive; the shortcut icon is not looked
            // for.
            const std::string icon = fmt::format(fmt::runtime(kMGTListIconFormat), c->channel_id().value_or(""));
            if (!ns::FileManager::defaultManager().fileExistsAtPath(*folder / icon))
                c->setimage_download_flag(kMGTDownloadWanted);
        }
        saveContext();
        return stored;
    }
    config->setcompany_id(companyID);
    config->setchannel_ver(info->channels_ver());
    // Starts with all stored rows and loses each one an entry claims, so what remains at the end
    // are the channels the server dropped. As a claimed row leaves the list, a second entry with
    // the same moduleid cannot take it again and gets a row of its own.
    std::vector<std::shared_ptr<MGTChannel>> leftovers = channels(companyid_);
    std::vector<std::shared_ptr<MGTChannel>> result;

    ns::synchronized(*context_, [&] {
        std::int32_t index = 0;
        for (const auto& reply : info->channel_list()) {
            if (!reply) continue;
            // Counts only entries that exist, so a null entry leaves no gap in the order.
            const std::int32_t i = index++;
            std::shared_ptr<MGTChannel> row;
            const auto it = std::find_if(leftovers.begin(), leftovers.end(),
                                         [&](const auto& c) { return channelNumber(c->channel_id()) == reply->moduleid(); });
            if (it != leftovers.end()) {
                row = *it;
                leftovers.erase(it);
            } else {
                row = context_->insert<MGTChannel>();
            }
            // Written even when the channel's own version is unchanged, because its place in the
            // list can change without it.
            row->setindex(i);
            row->setcompany_id(companyID);
            row->setmodule_id(std::to_string(reply->channelid()));
            // A freshly inserted row has no version, so it is always filled in here.
            if (!sameText(reply->ver(), row->version())) {
                row->setchannel_id(std::to_string(reply->moduleid()));
                row->setversion(reply->ver());
                row->setauth(reply->auth());
                // A language the reply leaves out keeps the name stored earlier, and languages
                // other than these three are ignored.
                for (const auto& name : reply->names()) {
                    if (!name || !name->lang()) continue;
                    if (*name->lang() == "chs") row->setname_chs(name->name());
                    if (*name->lang() == "cht") row->setname_cht(name->name());
                    if (*name->lang() == "en") row->setname_en(name->name());
                }
                // A missing or unknown mode keeps the stored one; for a new row that is 0, none of
                // the three modes.
                if (const auto win = reply->win()) {
                    if (*win == "embed") row->setwin(1);
                    if (*win == "browser") row->setwin(2);
                    if (*win == "native") row->setwin(3);
                }
                const auto& image = reply->image();
                const std::optional<std::string> imageVer = image ? image->ver() : std::nullopt;
                // The icon ships with the app. Clearing the archive name leaves the channel
                // without an icon folder, so channelIcon goes on to the bundle, and the downloaded
                // flag keeps the icon from being requested. The version can equal "0" only when
                // the reply has an image, so image may be dereferenced in this branch.
                if (isBuiltInChannel(row->channel_id()) && imageVer == std::optional<std::string>("0")) {
                    row->seturl(reply->url());
                    row->setimage_filename(std::nullopt);
                    row->setimage_md5(image->checksum());
                    row->setimage_download_url(image->download_url());
                    row->setimage_download_flag(kMGTDownloaded);
                } else if (sameText(row->image_ver(), imageVer)) {
                    // The archive has not changed, so icons already unpacked are kept. A missing
                    // folder, or a plain file in its place, asks for a new download; otherwise the
                    // flag stays as it is.
                    const auto folder = row->iconFolder();
                    bool isDirectory = false;
                    if (!folder || !ns::FileManager::defaultManager().fileExistsAtPath(*folder, &isDirectory) ||
                        !isDirectory)
                        row->setimage_download_flag(kMGTDownloadWanted);
                } else {
                    // A new archive version, or no version on either side, since sameText never
                    // matches missing texts. When the reply has no image, the archive fields
                    // become empty.
                    row->seturl(reply->url());
                    row->setimage_filename(image ? image->filename() : std::nullopt);
                    row->setimage_md5(image ? image->checksum() : std::nullopt);
                    row->setimage_download_url(image ? image->download_url() : std::nullopt);
                    row->setimage_download_flag(kMGTDownloadWanted);
                }
                // Must come after the branches above, which compare the reply with the version
                // stored before.
                row->setimage_ver(imageVer);
            }
            result.push_back(row);
        }
    });
    saveContext();

    // Channels the server no longer offers go with their icons.
    for (const auto& gone : leftovers) {
        // The icons go first: iconFolder needs the row's name and its context, so it is asked
        // while the row still belongs to the store.
        if (gone->image_filename()) deleteIconFolder(*gone);
        ns::synchronized(*context_, [&] {
            context_->deleteObject(gone);
            saveContext();
        });
    }
    return result;
}

void MGTCoreData::updateChanneldownloadFlag(const std::optional<std::string>& channelID, std::int32_t flag)
{
    // The lookup and the change share one lock, so the row cannot be deleted in between by code
    // that takes the same lock. An unknown id changes nothing.
    ns::synchronized(*context_, [&] {
        const auto channel = mgtChannelWithChannelID(channelID);
        if (!channel) return;
        channel->setimage_download_flag(flag);
        saveContext();
    });
}

// ---------------------------------------------------------------- adverts

std::vector<std::shared_ptr<MGTAdvertisement>> MGTCoreData::advertisementcheckValidData(std::int32_t displayPosition,
                                                                                        bool checkValidData)
{
    return ns::synchronized(*context_, [&] {
        auto rows = context_->fetch<MGTAdvertisement>({{"display_position", ns::Value(displayPosition)}});
        if (!checkValidData) return rows;
        // The window is local-shifted, so it is compared with the local-shifted now.
        const ns::Date now = KArith::localCurrentData();
        std::erase_if(rows, [&](const auto& a) {
            // Both ends are exclusive: with a window of 1000 to 2000, an advert counts at 1500 but
            // not at 1000 or 2000. A missing begin reads as 0 and so sets no practical lower
            // limit, while a missing end reads as 0 and rules the advert out today.
            const double begin = a->begin_time() ? a->begin_time()->timeIntervalSince1970() : 0;
            const double end = a->end_time() ? a->end_time()->timeIntervalSince1970() : 0;
            return !(begin < now.timeIntervalSince1970() && now.timeIntervalSince1970() < end);
        });
        return rows;
    });
}

// Unlike channels, adverts are not matched row by row: a new version deletes every row and picture
// of the display position and inserts the reply's adverts afresh. The result then holds all new
// rows whatever their window, while an unchanged version returns just the adverts whose window is
// open now.
std::vector<std::shared_ptr<MGTAdvertisement>> MGTCoreData::saveAdvertImageInfo(
    const std::shared_ptr<KMPAdvertImageListDetail>& info)
{
    if (!info) return {};
    const auto config = mgtConfig();
    const std::int32_t position = info->display_position();
    if (sameText(config->ad_ver(), info->ver())) {
        const auto rows = advertisementcheckValidData(position, true);
        for (const auto& a : rows) {
            const std::string name = ns::FileManager::safePathComponent(a->imageFileName().value_or(""));
            // The empty name is tested first because joining it to the folder gives the folder
            // itself, which exists and would hide the missing picture.
            if (a->download_flag() == kMGTDownloaded &&
                (name.empty() || !ns::FileManager::defaultManager().fileExistsAtPath(advertisemetDirectory() / name)))
                a->setdownload_flag(kMGTDownloadWanted);
        }
        saveContext();
        return rows;
    }
    config->setad_ver(info->ver());
    std::vector<std::shared_ptr<MGTAdvertisement>> result;
    ns::synchronized(*context_, [&] {
        // Passes false so that expired adverts and those not yet due are removed as well.
        for (const auto& old : advertisementcheckValidData(position, false)) {
            const std::string name = ns::FileManager::safePathComponent(old->imageFileName().value_or(""));
            // An empty name would make the path the advert folder itself and delete every picture
            // in it. The file goes before the row because the row is what holds its name.
            if (!name.empty()) removeIfThere(advertisemetDirectory() / name);
            context_->deleteObject(old);
        }
        std::int32_t index = 0;
        for (const auto& reply : info->advert_list()) {
            if (!reply) continue;
            auto row = context_->insert<MGTAdvertisement>();
            row->setadvert_id(reply->advert_id());
            row->setversion(reply->ver());
            row->setbegin_time(NSDateAddtions::dateSince1970(reply->begin_time()));
            row->setend_time(NSDateAddtions::dateSince1970(reply->end_time()));
            row->setdisplay_time(reply->display_time());
            row->setdisplay_position(position);
            row->setmd5_value(reply->checksum());
            row->setdownload_url(reply->download_url());
            row->setadvert_url(reply->advert_url());
            row->setindex(index++);
            // A fresh name for each row, so a file left from a replaced advert is never taken for
            // the new picture. The extension is fixed, whatever the download address ends in.
            row->setimageFileName(KArith::StringWithGUID() + ".jpg");
            row->setdownload_flag(kMGTDownloadWanted);
            result.push_back(row);
        }
    });
    saveContext();
    return result;
}

void MGTCoreData::updateAdvertisemetdownloadFlag(const std::shared_ptr<MGTAdvertisement>& advert, std::int32_t flag)
{
    // The caller passes the row itself, so no lookup is needed.
    if (!advert) return;
    advert->setdownload_flag(flag);
    saveContext();
}

// ---------------------------------------------------------------- shortcuts

std::vector<std::shared_ptr<MGTShortcut>> MGTCoreData::shortcutsWithJID(const std::optional<std::string>& jid)
{
    // Ordered by place, which the moving and removing below rely on. Rows with place 0 are
    // unplaced and come first; those methods filter them out.
    return context_->fetch<MGTShortcut>({{"jid", jid ? ns::Value(*jid) : ns::Value()}}, {{"forder"}});
}

void MGTCoreData::addShortcutWithChannelIDwithJID(std::int32_t channelID, const std::optional<std::string>& jid)
{
    // Counting is enough to find the next place because removeShortcut closes gaps and the placed
    // rows run 1 to n: after 1, 2, 3 lose one, the rest are 1, 2 and the new shortcut gets 3.
    std::int32_t placed = 0;
    for (const auto& s : shortcutsWithJID(jid))
        if (s->forder() != 0) ++placed;
    auto row = context_->insert<MGTShortcut>();
    row->setchannel_id(std::to_string(channelID));
    row->setjid(jid);
    row->setforder(placed + 1);
    saveContext();
}

// Moves a placed shortcut to a place from 1 to n and renumbers the others. The shortcut is found
// by pointer, so it must be the very object the context's fetch returns; an unplaced one, or a
// place out of range, changes nothing.
void MGTCoreData::updateShortcutforder(const std::shared_ptr<MGTShortcut>& shortcut, std::int32_t forder)
{
    if (!shortcut) return;
    auto placed = shortcutsWithJID(shortcut->jid());
    std::erase_if(placed, [](const auto& s) { return s->forder() == 0; });
    const auto it = std::find(placed.begin(), placed.end(), shortcut);
    // A place before the first is no place (it would move the row before the list's start).
    if (it == placed.end() || forder < 1 || static_cast<std::size_t>(forder) > placed.size()) return;
    // Taking the row out first makes forder its final place. With A, B, C, D, moving D to 2 leaves
    // A, B, C, inserts D at offset 1, and gives A 1, D 2, B 3, C 4.
    placed.erase(it);
    placed.insert(placed.begin() + (forder - 1), shortcut);
    // Rows whose place stays the same are not touched, so they do not become changes to save.
    for (std::size_t i = 0; i < placed.size(); ++i)
        if (placed[i]->forder() != static_cast<std::int32_t>(i + 1)) placed[i]->setforder(static_cast<std::int32_t>(i + 1));
    saveContext();
}

void MGTCoreData::removeShortcut(const std::shared_ptr<MGTShortcut>& shortcut)
{
    if (!shortcut) return;
    // The placed rows and the shortcut's position must be read before its place becomes 0;
    // afterwards the filter would drop it and the rows behind it could not be found.
    auto placed = shortcutsWithJID(shortcut->jid());
    std::erase_if(placed, [](const auto& s) { return s->forder() == 0; });
    const auto it = std::find(placed.begin(), placed.end(), shortcut);
    shortcut->setforder(0);
    // Closes the gap: of 1, 2, 3, 4 without 2, the old 3 becomes 2 and the old 4 becomes 3. An
    // unplaced shortcut is not in the list, so nothing moves.
    if (it != placed.end())
        for (auto after = it + 1; after != placed.end(); ++after) (*after)->setforder((*after)->forder() - 1);
    // Stores the closed-up places with this row at 0, so until its deletion is saved too it counts
    // as unplaced and shares no place with another row.
    saveContext();
    context_->deleteObject(shortcut);
    saveContext();
}

void MGTCoreData::clearShortcutWithJID(const std::optional<std::string>& jid)
{
    // Loops over the fetched list, which deleting rows from the context does not alter, and saves
    // once for all of them.
    for (const auto& s : shortcutsWithJID(jid)) context_->deleteObject(s);
    saveContext();
}

// ---------------------------------------------------------------- restore and save

void MGTCoreData::restoreData()
{
    // Meant for a time when no download runs, such as startup: a row still marked as downloading
    // was interrupted and would otherwise keep that flag. Called later, it would mark live
    // downloads as failed. Channels are limited to the current company, adverts are not.
    for (const auto& c : channels(companyid_))
        if (c->image_download_flag() == kMGTDownloading) c->setimage_download_flag(kMGTDownloadFailed);
    ns::synchronized(*context_, [&] {
        for (const auto& a : context_->fetch<MGTAdvertisement>())
            if (a->download_flag() == kMGTDownloading) a->setdownload_flag(kMGTDownloadFailed);
        saveContext();
    });
}

void MGTCoreData::saveContext()
{
    ns::synchronized(*context_, [&] {
        // The test and the save share one lock, and callers may already hold it. Without changes
        // nothing is written, so calling this after a method that altered nothing costs little.
        if (!context_->hasChanges()) return;
        // The store logs SQLite's code; the changes stay pending for the next save.
        if (context_->save() != 0) ns::logError("channel store: save failed; the changes are kept for the next save");
    });
}

// ---------------------------------------------------------------- entities

NS_FIELDS_IMPL(MGTChannel, MGTChannel_FIELDS)

std::optional<std::string> MGTChannel::safeImageFilename() const
{
    // The name comes from the server's reply and becomes part of a path, so anything but a single
    // component is refused.
    const auto& name = image_filename();
    if (!name || !ns::FileManager::isSafePathComponent(*name)) return std::nullopt;
    return name;
}

std::optional<std::filesystem::path> MGTChannel::iconFolder() const
{
    const auto name = safeImageFilename();
    const auto images = folderOf(*this, kImagesDirectoryKey);
    if (!name || !images) return std::nullopt;
    // Only the last extension is dropped: "a.tar.gz" gives "a.tar". The stem is checked again
    // because dropping the extension can turn a name into a special one: "..zip" leaves ".", the
    // image folder itself, which deleteIconFolder would then remove.
    const std::string stem = std::filesystem::path(*name).stem().string();
    // "a.zip" unpacks into "a"; a name that is only an extension (".zip") has no folder of its own.
    if (stem.empty() || !ns::FileManager::isSafePathComponent(stem)) return std::nullopt;
    return *images / stem;
}

namespace {

// Shared by both icon kinds, which differ only in their formats and default name. An image that
// did not load tests false, so each step falls through to the next.
gfx::Image channelIcon(const MGTChannel& channel, std::string_view fileFormat, std::string_view bundleFormat,
                       std::string_view defaultName)
{
    // The id fills the file format, and the finished file name then fills the bundle format, so a
    // bundle format wraps a file name and not an id.
    const std::string file = fmt::format(fmt::runtime(fileFormat), channel.channel_id().value_or(""));
    if (const auto folder = channel.iconFolder()) {
        if (auto image = gfx::Image::fromFile(*folder / file)) return image;
    }
    // The id is part of this name, so a name that is not one path component skips the bundle and
    // gets the default icon.
    if (ns::FileManager::isSafePathComponent(file)) {
        if (auto image = gfx::Image::named(fmt::format(fmt::runtime(bundleFormat), file))) return image;
    }
    return gfx::Image::named(fmt::format(fmt::runtime(kMGTDefaultIconFormat), defaultName));
}

}  // namespace

gfx::Image MGTChannel::imageOnList() const
{
    return channelIcon(*this, kMGTListIconFormat, kMGTBundleListIconFormat, kMGTDefaultListIcon);
}

gfx::Image MGTChannel::imageOnShortcut() const
{
    return channelIcon(*this, kMGTShortcutIconFormat, kMGTBundleShortcutIconFormat, kMGTDefaultShortcutIcon);
}

std::int32_t MGTChannel::forderWithJID(const std::optional<std::string>& jid) const
{
    const auto context = managedObjectContext();
    if (!context) return 0;
    // Reads the shortcuts through the row's own context, so no store object is needed. Ids are
    // compared as numbers, and when several shortcuts match, the one with the lowest place is
    // returned.
    for (const auto& s : context->fetch<MGTShortcut>({{"jid", jid ? ns::Value(*jid) : ns::Value()}}, {{"forder"}}))
        if (static_cast<std::int32_t>(channelNumber(s->channel_id())) == static_cast<std::int32_t>(channelNumber(channel_id())))
            return s->forder();
    return 0;
}

NS_FIELDS_IMPL(MGTAdvertisement, MGTAdvertisement_FIELDS)

gfx::Image MGTAdvertisement::image() const
{
    if (download_flag() != kMGTDownloaded) return {};
    const std::string name = ns::FileManager::safePathComponent(imageFileName().value_or(""));
    const auto folder = folderOf(*this, kAdvertDirectoryKey);
    // An empty name would point at the advert folder instead of a picture.
    if (name.empty() || !folder) return {};
    return gfx::Image::fromFile(*folder / name);
}
