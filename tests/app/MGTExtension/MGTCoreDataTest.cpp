// The channel store: the merge of channel and advert lists, the icon folders beside the rows,
// the shortcut places, observation through fetched rows, and what survives a restart or a
// broken store file.
#include <gtest/gtest.h>

#include <fstream>

#include "KMPObject/KMPChannel.h"
#include "PubArith/KArith.h"
#include "app/MGTExtension/impl/MGTAdvertisement.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/MGTExtension/impl/MGTConfig.h"
#include "app/MGTExtension/impl/MGTCoreData.h"
#include "app/MGTExtension/impl/MGTShortcut.h"
#include "platform/foundation/Bundle.h"
#include "platform/store/Coordinator.h"
#include "tests/app/MGTExtension/ChannelStoreFixture.h"
#include "tests/app/shell/AppShellFixture.h"

namespace {

using mgtstoretest::channelJson;
using mgtstoretest::channelList;
using mgtstoretest::describe;
using mgtstoretest::listJson;
using ChannelMerge = mgtstoretest::ChannelStoreTest;

// One merge scenario. The reply is merged once on top of what `before` and `arrange` left behind,
// and the outcome is checked as rows and as folders on disk, since a merge changes both.
struct MergeCase {
    const char* name;
    // The loop expects two rows from a non-empty first merge, so a new case that uses this field
    // needs a list of two channels.
    std::string before;  // merged first (empty: nothing stored)
    // Runs between the two merges, for instance to put icon files in place or take them away. It
    // may be null, in which case the loop skips it.
    std::function<void(ChannelMerge&, MGTCoreData&)> arrange;
    std::string reply;
    std::vector<std::string> rows;      // describe() of the returned rows, in order
    // Names must be listed in sorted order, because folders() sorts what it finds.
    std::vector<std::string> folders;   // icon folders present afterwards
};

// Gives the entry names under the icon folder. Directory iteration has no defined order, so the
// names are sorted before they are compared. A missing directory counts as no folders, where
// directory_iterator would throw.
std::vector<std::string> folders(const std::filesystem::path& images)
{
    std::vector<std::string> out;
    if (!std::filesystem::exists(images)) return out;
    for (const auto& e : std::filesystem::directory_iterator(images)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(ChannelMerge, RepliesMergeIntoRowsIconStatesAndFolders)
{
    const std::string twoIcons =
        listJson("1", {channelJson(201, "1", "1", "a.zip", "http://old/"), channelJson(202, "1", "1", "b.zip", "http://old/")});
    // Brings both channels to the finished state, which takes two things: the icon files on disk
    // and the flag in the row. The cases below that remove files show that the merge checks the
    // disk as well, so setting the flag alone would not give state 2 afterwards.
    const auto downloaded = [](ChannelMerge& t, MGTCoreData& store) {
        for (const auto& [archive, id] : {std::pair{"a.zip", "201"}, std::pair{"b.zip", "202"}}) {
            t.makeIconFolder(archive, id);
            store.updateChanneldownloadFlag(id, kMGTDownloaded);
        }
    };
    const MergeCase cases[] = {
        {"same list version, an icon file gone: only its state falls back",
         twoIcons,
         [&](ChannelMerge& t, MGTCoreData& store) {
             // One of the two icon files is enough to lose the state: the shortcut icon and the
             // folder "b" remain, yet 202 goes from 2 to 0 while 201 stays at 2.
             downloaded(t, store);
             std::filesystem::remove(t.images() / "b" / "wapchannel_202_1.png");
         },
         listJson("1", {channelJson(203, "9", "9", "z.zip")}),
         {"201 2 http://old/ a.zip", "202 0 http://old/ b.zip"},
         {"a", "b"}},
        {"new list version, empty list: every channel and icon folder goes",
         twoIcons, downloaded, listJson("2", {}), {}, {}},
        {"channel version changes, icon version kept: url stays, folder there keeps the state",
         twoIcons, downloaded,
         listJson("2", {channelJson(201, "2", "1", "a.zip", "http://new/")}),
         {"201 2 http://old/ a.zip"},
         {"a"}},
        {"built-in channel with icon version 0: url taken, present, no archive",
         "", nullptr,
         listJson("1", {channelJson(118, "1", "0", "x.zip", "http://worklog/")}),
         {"118 2 http://worklog/ -"},
         {}},
        {"new icon version: url and archive taken, to download",
         twoIcons, downloaded,
         listJson("2", {channelJson(201, "2", "2", "c.zip", "http://new/"), channelJson(202, "1", "1", "b.zip", "http://new/")}),
         {"201 0 http://new/ c.zip", "202 2 http://old/ b.zip"},
         {"a", "b"}},
        {"icon version kept but its folder gone: to download again",
         twoIcons,
         [&](ChannelMerge& t, MGTCoreData& store) {
             // Folder "a" is removed by hand and "b" goes with channel 202, which the reply leaves
             // out, so no folder is expected at the end.
             downloaded(t, store);
             std::filesystem::remove_all(t.images() / "a");
         },
         listJson("2", {channelJson(201, "2", "1", "a.zip")}),
         {"201 0 http://old/ a.zip"},
         {}},
    };
    // Cases share one fixture, so the temporary folder is emptied and the store reopened for each
    // of them. Reopening has to follow the removal, or the store object would still carry the rows
    // and list version of the previous case.
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_.path());
        std::filesystem::create_directories(images());
        reopen();
        // An empty `before` means that the reply meets a store without rows or a list version.
        if (!c.before.empty()) {
            ASSERT_EQ(store_->saveChannelInfocompanyid(channelList(c.before), "c1").size(), 2u);
        }
        if (c.arrange) c.arrange(*this, *store_);
        EXPECT_EQ(describe(store_->saveChannelInfocompanyid(channelList(c.reply), "c1")), c.rows);
        // A second lookup shows that the returned rows are the stored ones, in the same order.
        EXPECT_EQ(describe(store_->channels("c1")), c.rows);
        EXPECT_EQ(folders(images()), c.folders);
        // What was merged is in the file.
        reopen();
        EXPECT_EQ(describe(store_->channels("c1")), c.rows);
    }
}

// A version change takes the names, the access flag and the way the channel opens; languages
// other than the three are ignored and a later name of one language wins.
TEST_F(ChannelMerge, AVersionChangeTakesNamesAuthAndWin)
{
    // Starts with a comma because channelJson appends it straight after the image object. English
    // comes twice and "Work log" is the later entry; French is the language to be ignored.
    const std::string names = R"(,"auth":1,"win":"browser","names":[{"lang":"en","name":"Old"},{"lang":"chs","name":"旧"},{"lang":"en","name":"Work log"},{"lang":"fr","name":"Journal"}])";
    // The first merge stores the channel without names, so the values checked below can come only
    // from the second reply. That reply raises the list version too, since an unchanged one would
    // leave the row alone.
    store_->saveChannelInfocompanyid(channelList(listJson("1", {channelJson(201, "1", "1", "a.zip")})), "c1");
    store_->saveChannelInfocompanyid(channelList(listJson("2", {channelJson(201, "2", "1", "a.zip", "http://x/", names)})), "c1");
    const auto c = store_->channels("c1").at(0);
    EXPECT_EQ(c->name_en(), "Work log");
    EXPECT_EQ(c->name_chs(), "旧");
    // No "cht" entry was sent, and the field stays unset instead of borrowing the "chs" name.
    EXPECT_EQ(c->name_cht(), std::nullopt);
    EXPECT_TRUE(c->needAuth());
    EXPECT_EQ(c->winMode(), 2);
    // The two ids cross over between reply and row: the row's module_id holds the reply's
    // "channelid" (201 + 1000), and its channel_id holds the reply's "moduleid" (201).
    EXPECT_EQ(c->module_id(), "1201");
    // An unknown way of opening leaves the one stored.
    store_->saveChannelInfocompanyid(
        channelList(listJson("3", {channelJson(201, "3", "1", "a.zip", "http://x/", R"(,"win":"hologram")")})), "c1");
    // List and channel versions both moved to 3, so the merge does reach this row; the 2 left by
    // "browser" stays because "hologram" maps to nothing.
    EXPECT_EQ(store_->channels("c1").at(0)->winMode(), 2);
}

// Icons: the folder's file, else the bundle's icon of the channel, else the default one.
TEST_F(ChannelMerge, IconsComeFromTheFolderTheBundleOrTheDefault)
{
    // Each source gets its own picture size, so a width names the source: 3 for the icon folder, 5
    // for the channel's icon in the bundle, 7 and 9 for the default list and shortcut icons.
    const auto bundle = apptest::ShellEnvironment::get().bundle();
    writeFile(bundle / "Resource/Skins/wapchannel_list/wapchannel_118_1.png", mgtstoretest::iconPng(5));
    writeFile(bundle / "Resource/Skins/wapchannel_default_1.png", mgtstoretest::iconPng(7));
    writeFile(bundle / "Resource/Skins/wapchannel_default_2.png", mgtstoretest::iconPng(9));
    // One channel per path through the lookup: 201 has an icon folder, 118 an icon in the bundle,
    // 202 no archive name, and 203 an archive name that points out of the icon folder.
    store_->saveChannelInfocompanyid(
        channelList(listJson("1", {channelJson(201, "1", "1", "a.zip"), channelJson(118, "1", "0", ""),
                                   channelJson(202, "1", "1", ""), channelJson(203, "1", "1", "../evil.zip")})),
        "c1");
    // The folder is named after the archive without its extension, so a.zip gives "a".
    makeIconFolder("a.zip", "201");
    const auto rows = store_->channels("c1");
    ASSERT_EQ(rows.size(), 4u);
    const int expectedList[] = {3, 5, 7, 7};
    // Channel 118 differs between the two tables because the bundle was given its list icon ("_1")
    // but no shortcut icon ("_2"). The two kinds fall back separately: 5 on the list, the default
    // 9 as a shortcut.
    const int expectedShortcut[] = {3, 9, 9, 9};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(describe(*rows[i]));
        EXPECT_EQ(rows[i]->imageOnList().pixelWidth(), expectedList[i]);
        EXPECT_EQ(rows[i]->imageOnShortcut().pixelWidth(), expectedShortcut[i]);
    }
    // An archive name with a parent path yields no folder at all, so the lookup goes on to the
    // defaults instead of reading beside the icon folder.
    EXPECT_EQ(rows[3]->iconFolder(), std::nullopt);
}

// Two companies may offer the same channel: each keeps its own row, and a state update by id
// changes the first row with that id, whichever company owns it.
TEST_F(ChannelMerge, TwoCompaniesShareAChannelID)
{
    store_->saveChannelInfocompanyid(channelList(listJson("1", {channelJson(201, "1", "1", "a.zip")})), "c1");
    // The current company selects the configuration row that mgtConfig() returns, so it is
    // switched before the second list is merged.
    store_->setcompanyid("c2");
    store_->saveChannelInfocompanyid(channelList(listJson("7", {channelJson(201, "1", "1", "a.zip")})), "c2");
    store_->updateChanneldownloadFlag("201", kMGTDownloadFailed);
    EXPECT_EQ(store_->channels("c1").at(0)->image_download_flag(), kMGTDownloadFailed);
    EXPECT_EQ(store_->channels("c2").at(0)->image_download_flag(), kMGTDownloadWanted);
    // List versions are kept per company: "7" belongs to c2, and switching back brings up the "1"
    // of c1. With a shared version, one company's reply could make the other's look already
    // merged.
    EXPECT_EQ(store_->mgtConfig()->channel_ver(), "7");
    store_->setcompanyid("c1");
    EXPECT_EQ(store_->mgtConfig()->channel_ver(), "1");
}

// A screen that holds a channel row hears a state change made through another lookup.
TEST_F(ChannelMerge, AHeldRowHearsItsIconState)
{
    store_->saveChannelInfocompanyid(channelList(listJson("1", {channelJson(201, "1", "1", "a.zip")})), "c1");
    // The row is held across the updates, which look it up again by id. The observer hears them
    // only if both lookups lead to the same object, so the store must not hand out separate copies
    // of a row.
    const auto held = store_->channels("c1").at(0);
    std::vector<std::int64_t> heard;
    held->addObserver("image_download_flag", ns::ObserveNew,
                      [&](const ns::Change& c) { heard.push_back(c.newValue.intValue()); });
    store_->updateChanneldownloadFlag("201", kMGTDownloading);
    store_->updateChanneldownloadFlag("201", kMGTDownloaded);
    // An exact match: one notice per update, in order, and none for the value present when the
    // observer was added.
    EXPECT_EQ(heard, (std::vector<std::int64_t>{kMGTDownloading, kMGTDownloaded}));
}

// ---------------------------------------------------------------- shortcuts

using Shortcuts = mgtstoretest::ChannelStoreTest;

// One change to a user's panel. Places count from 1, while the vector given to `change` counts
// from 0, so all[4] is the shortcut in place 5.
struct ShortcutCase {
    const char* name;
    int placed;  // channels 1..placed on the panel first
    // Receives the user's shortcuts in place order, fetched after the panel has been filled.
    std::function<void(MGTCoreData&, const std::vector<std::shared_ptr<MGTShortcut>>&)> change;
    std::vector<std::string> expected;  // channel ids in place order
};

TEST_F(Shortcuts, PlacesStayOneToNAndSurviveARestart)
{
    const std::string jid = "u1@c1";
    // Moving closes the old gap and opens a new one: with 1 2 3 4 5, sending the fifth to place 3
    // pushes 3 and 4 to places 4 and 5, giving 1 2 5 3 4. A target outside 1 to the count, here 6
    // of 5 or 0, leaves the order as it was.
    const ShortcutCase cases[] = {
        {"add", 3, [&](MGTCoreData& s, const auto&) { s.addShortcutWithChannelIDwithJID(9, jid); }, {"1", "2", "3", "9"}},
        {"move the fifth to 3 of 5", 5, [](MGTCoreData& s, const auto& all) { s.updateShortcutforder(all[4], 3); },
         {"1", "2", "5", "3", "4"}},
        {"move the first to the end", 5, [](MGTCoreData& s, const auto& all) { s.updateShortcutforder(all[0], 5); },
         {"2", "3", "4", "5", "1"}},
        {"a place beyond the count", 5, [](MGTCoreData& s, const auto& all) { s.updateShortcutforder(all[1], 6); },
         {"1", "2", "3", "4", "5"}},
        {"a place before the first", 3, [](MGTCoreData& s, const auto& all) { s.updateShortcutforder(all[1], 0); },
         {"1", "2", "3"}},
        {"remove 2 of 4", 4, [](MGTCoreData& s, const auto& all) { s.removeShortcut(all[1]); }, {"1", "3", "4"}},
        {"clear", 4, [&](MGTCoreData& s, const auto&) { s.clearShortcutWithJID(jid); }, {}},
    };
    for (const ShortcutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The store lives on through the whole loop, so both users' panels are emptied before a
        // case fills them.
        store_->clearShortcutWithJID(jid);
        store_->clearShortcutWithJID("other@c1");
        for (int i = 1; i <= c.placed; ++i) store_->addShortcutWithChannelIDwithJID(i, jid);
        // A second user holds one shortcut to the same channel. Its count must stay 1 through
        // every change, including the clearing of the first user's panel.
        store_->addShortcutWithChannelIDwithJID(1, "other@c1");
        c.change(*store_, store_->shortcutsWithJID(jid));
        // The first pass reads the store that made the change, the second one a store reopened
        // from the file.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::string> ids;
            std::int32_t place = 0;
            for (const auto& s : store_->shortcutsWithJID(jid)) {
                ids.push_back(s->channel_id().value_or(""));
                // The expected place rises by one per row, so a gap, a duplicate or a start other
                // than 1 fails here even when the channel ids are in the right order.
                EXPECT_EQ(s->forder(), ++place);
            }
            EXPECT_EQ(ids, c.expected);
            EXPECT_EQ(store_->shortcutsWithJID("other@c1").size(), 1u);
            reopen();
        }
    }
}

// A channel knows its place on a user's panel (ids compared as numbers).
TEST_F(Shortcuts, AChannelKnowsItsPlace)
{
    store_->saveChannelInfocompanyid(
        channelList(listJson("1", {channelJson(201, "1", "1", ""), channelJson(202, "1", "1", "")})), "c1");
    // Placed in the reverse of the list order, so that a channel's place on the panel cannot be
    // mistaken for its position in the channel list.
    store_->addShortcutWithChannelIDwithJID(202, "u1@c1");
    store_->addShortcutWithChannelIDwithJID(201, "u1@c1");
    const auto rows = store_->channels("c1");
    EXPECT_EQ(rows[0]->forderWithJID("u1@c1"), 2);
    EXPECT_EQ(rows[1]->forderWithJID("u1@c1"), 1);
    // 0 means not on this user's panel; real places start at 1.
    EXPECT_EQ(rows[0]->forderWithJID("u2@c1"), 0);
    // The number 202 finds the row whose channel_id is the text "202"; an id that no row has gives
    // null.
    EXPECT_EQ(MGTCoreData::channelWithChannelIDfromChannelArray(202, rows), rows[1]);
    EXPECT_EQ(MGTCoreData::channelWithChannelIDfromChannelArray(7, rows), nullptr);
}

// ---------------------------------------------------------------- restart and broken files

using StoreLife = mgtstoretest::ChannelStoreTest;

TEST_F(StoreLife, ARestartKeepsChannelsPerCompanyShortcutsPerUserAndRestoresDownloads)
{
    store_->saveChannelInfocompanyid(channelList(listJson("1", {channelJson(201, "1", "1", "a.zip")})), "c1");
    store_->setcompanyid("c2");
    store_->saveChannelInfocompanyid(channelList(listJson("1", {channelJson(301, "1", "1", "b.zip")})), "c2");
    // The current company is c2 by now, yet the row of c1 is updated as well, because the update
    // goes by channel id alone.
    store_->updateChanneldownloadFlag("201", kMGTDownloading);
    store_->updateChanneldownloadFlag("301", kMGTDownloading);
    store_->addShortcutWithChannelIDwithJID(201, "u1@c1");
    store_->addShortcutWithChannelIDwithJID(301, "u2@c2");
    // Reopening also sets the current company back to c1, which decides whose downloads
    // restoreData() treats further down.
    reopen();
    // State 1 is still "downloading": opening the store does not touch interrupted downloads,
    // restoreData() does.
    EXPECT_EQ(describe(store_->channels("c1")), std::vector<std::string>{"201 1 http://app.example/ a.zip"});
    EXPECT_EQ(describe(store_->channels("c2")), std::vector<std::string>{"301 1 http://app.example/ b.zip"});
    EXPECT_EQ(store_->shortcutsWithJID("u1@c1").at(0)->channel_id(), "201");
    EXPECT_EQ(store_->shortcutsWithJID("u2@c2").at(0)->channel_id(), "301");
    // The restore turns the current company's interrupted downloads into failed ones.
    store_->restoreData();
    EXPECT_EQ(store_->channels("c1").at(0)->image_download_flag(), kMGTDownloadFailed);
    EXPECT_EQ(store_->channels("c2").at(0)->image_download_flag(), kMGTDownloading);
}

// Damages a filled store file in two ways and checks that opening still gives a working, empty
// store, with the old file set aside.
TEST_F(StoreLife, ABrokenStoreFileIsMovedAsideAndTheNextMergeFillsTheNewOne)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> breakFile;
    };
    // The first way leaves nothing of the original content, the second keeps an intact beginning
    // and cuts off the rest.
    const Case cases[] = {
        {"garbage", [](const std::filesystem::path& file) { std::ofstream(file, std::ios::trunc) << std::string(5000, 'x'); }},
        {"truncated", [](const std::filesystem::path& file) {
             std::filesystem::resize_file(file, std::filesystem::file_size(file) / 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(storeDirectory());
        reopen();
        std::vector<std::string> many;
        for (int i = 0; i < 60; ++i) many.push_back(channelJson(400 + i, "1", "1", "icon" + std::to_string(i) + ".zip"));
        ASSERT_EQ(store_->saveChannelInfocompanyid(channelList(listJson("1", many)), "c1").size(), 60u);
        // The store object is let go before its file is damaged, so the damage is met on opening
        // and not underneath a store still in use.
        store_.reset();
        c.breakFile(storeDirectory() / "MGTCoreData.sqlite");
        reopen();
        EXPECT_TRUE(store_->persistentStoreCoordinator()->movedAside().has_value());
        EXPECT_TRUE(store_->channels("c1").empty());
        // The stored list version went with the file: the same reply is merged in full again.
        EXPECT_EQ(store_->saveChannelInfocompanyid(channelList(listJson("1", many)), "c1").size(), 60u);
        // Reads the rows back once more, to show that the replacement file itself holds them.
        reopen();
        EXPECT_EQ(store_->channels("c1").size(), 60u);
    }
}

// ---------------------------------------------------------------- adverts

using Adverts = mgtstoretest::ChannelStoreTest;

// Begin and end are in milliseconds since 1970, and a 0 stands for a bound that was not given.
std::string advertJson(const std::string& id, std::int64_t beginMs, std::int64_t endMs)
{
    return R"({"advert_id":")" + id + R"(","ver":"1","begin_time":)" + std::to_string(beginMs) + R"(,"end_time":)" +
           std::to_string(endMs) + R"(,"display_time":3,"checksum":"c","download_url":"http://p/","advert_url":"http://a/"})";
}

// The version belongs to the whole reply for one display position, and it is what decides whether
// the stored adverts of that position are replaced.
std::string advertsJson(const std::string& ver, int position, const std::vector<std::string>& adverts)
{
    std::string out = R"({"display_position":)" + std::to_string(position) + R"(,"ver":")" + ver + R"(","advert_list":[)";
    for (std::size_t i = 0; i < adverts.size(); ++i) out += (i ? "," : "") + adverts[i];
    return out + "]}";
}

// Sorted, so expectations do not depend on the order in which the store returns adverts.
std::vector<std::string> ids(const std::vector<std::shared_ptr<MGTAdvertisement>>& adverts)
{
    std::vector<std::string> out;
    for (const auto& a : adverts) out.push_back(a->advert_id().value_or("-"));
    std::sort(out.begin(), out.end());
    return out;
}

// The window is compared with the local-shifted now, in a zone five hours west of GMT: a window
// around now is valid, one that starts in a minute is not, whatever the offset.
TEST_F(Adverts, ValidityComparesTheWindowWithLocalTime)
{
    kvtest::ScopedTimeZone zone("America/New_York");
    // Cut to whole seconds before scaling, so it can lag the clock by up to a second; the
    // one-minute margins below absorb that.
    const std::int64_t now = static_cast<std::int64_t>(ns::Date::now().timeIntervalSince1970()) * 1000;
    const std::int64_t minute = 60'000, hour = 3'600'000;
    // The six-hour windows are wider than the zone's offset, so a shift applied to one side alone
    // would show. Now minus five hours falls inside the window that ended a minute ago, and now
    // plus five hours inside the one that starts in a minute.
    store_->saveAdvertImageInfo(mgtstoretest::body<KMPAdvertImageListDetail>(advertsJson(
        "1", 1,
        {advertJson("around-now", now - minute, now + minute), advertJson("starts-in-a-minute", now + minute, now + 6 * hour),
         advertJson("ended-a-minute-ago", now - 6 * hour, now - minute), advertJson("no-begin", 0, now + minute),
         advertJson("no-end", now - minute, 0)})));
    // The two missing bounds are not treated alike: a begin of 0 is already past, so the advert is
    // valid, while an end of 0 is also past, so the advert has run out.
    EXPECT_EQ(ids(store_->advertisementcheckValidData(1, true)), (std::vector<std::string>{"around-now", "no-begin"}));
    // Without the check the window is ignored and the five stored adverts come back.
    EXPECT_EQ(store_->advertisementcheckValidData(1, false).size(), 5u);
}

TEST_F(Adverts, RepliesReplaceAPositionOrRestoreMissingPictures)
{
    const std::int64_t now = static_cast<std::int64_t>(ns::Date::now().timeIntervalSince1970()) * 1000;
    // Builds a reply whose adverts have a window open from a minute ago to an hour ahead; the
    // cases differ in version, position and ids.
    const auto reply = [&](const std::string& ver, int position, const std::vector<std::string>& names) {
        std::vector<std::string> adverts;
        for (const auto& n : names) adverts.push_back(advertJson(n, now - 60'000, now + 3'600'000));
        return mgtstoretest::body<KMPAdvertImageListDetail>(advertsJson(ver, position, adverts));
    };
    const auto first = store_->saveAdvertImageInfo(reply("1", 1, {"a", "b"}));
    ASSERT_EQ(first.size(), 2u);
    for (const auto& a : first) {
        // The file goes where the advert will look for it, under the name the store gave it,
        // before the flag says it is there.
        writeFile(store_->advertisemetDirectory() / *a->imageFileName(), mgtstoretest::iconPng(4));
        store_->updateAdvertisemetdownloadFlag(a, kMGTDownloaded);
    }
    EXPECT_EQ(first[0]->image().pixelWidth(), 4);
    EXPECT_EQ(first[1]->index(), 1);
    // Leaves the second advert marked as downloaded without its file, the state that the next
    // merge has to notice.
    std::filesystem::remove(store_->advertisemetDirectory() / *first[1]->imageFileName());

    // The same version: nothing replaced, the picture whose file went is wanted again.
    const auto same = store_->saveAdvertImageInfo(reply("1", 1, {"x"}));
    // Version "1" is already stored for this position, so "x" is dropped and the earlier adverts
    // are returned.
    EXPECT_EQ(ids(same), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(first[0]->download_flag(), kMGTDownloaded);
    // Read through the object from the first merge, so the correction was made on the existing row
    // and not on a replacement.
    EXPECT_EQ(first[1]->download_flag(), kMGTDownloadWanted);
    EXPECT_TRUE(first[1]->image().isNull());

    // Another company's new version replaces the position as a whole, files included.
    store_->setcompanyid("c2");
    // The path is worked out before the merge, because the merge removes the advert it is read
    // from.
    const auto keptFile = store_->advertisemetDirectory() / *first[0]->imageFileName();
    const auto replaced = store_->saveAdvertImageInfo(reply("9", 1, {"c"}));
    EXPECT_EQ(ids(replaced), std::vector<std::string>{"c"});
    EXPECT_EQ(ids(store_->advertisementcheckValidData(1, false)), std::vector<std::string>{"c"});
    EXPECT_FALSE(std::filesystem::exists(keptFile));
    EXPECT_EQ(replaced[0]->download_flag(), kMGTDownloadWanted);
    EXPECT_EQ(replaced[0]->imageFileName()->size(), 36u + 4u);

    // Interrupted picture downloads of any position are failed ones after a restore.
    store_->updateAdvertisemetdownloadFlag(replaced[0], kMGTDownloading);
    reopen();
    store_->restoreData();
    // Reopening made c1 current again, yet the advert merged under c2 is found and marked as
    // failed. Unlike channels, adverts are not kept per company.
    EXPECT_EQ(store_->advertisementcheckValidData(1, false).at(0)->download_flag(), kMGTDownloadFailed);
}

}  // namespace
