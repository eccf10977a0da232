// The channel refresh against a loopback management site over HTTPS: outcomes and their timing,
// icon downloads with their states and files, hostile names and archives, the icon address's
// encoding, and the demo user's refresh against the sandbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "MgtService/MGTFileService.h"
#include "MgtService/MGTHttpRespose.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "NetDriver/HttpService.h"
#include "PubArith/KArith.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/MGTExtension/impl/MGTConfig.h"
#include "app/MGTExtension/impl/MGTCoreData.h"
#include "app/MGTExtension/impl/MGTServiceExtension.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpClient.h"
#include "tests/app/MGTExtension/ChannelStoreFixture.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/ZipTestSupport.h"
#include "tests/support/demo/DemoCompany.h"
#include "tests/support/mgtsite/ManagementSite.h"

namespace {

using kvtest::MgtSiteReply;
using mgtstoretest::channelJson;
using mgtstoretest::describe;
using mgtstoretest::listJson;

constexpr const char* kChannelPath = "/channel/GetChannelDetailRequest.json";
const std::string kPasswordHash = KArith::ComputeSHA("secret");

// Real-time waits: the manual clock, when installed, does not move meanwhile.
bool pumpUntil(const std::function<bool()>& predicate, double seconds = 20) { return kvtest::pumpUntil(predicate, seconds); }

// The code is the result inside the envelope, apart from the HTTP status. A body of "null" makes
// an envelope that carries no channel list.
MgtSiteReply channelReply(int code, const std::string& body)
{
    return MgtSiteReply::envelope("kovalt.mobile.mgt.channel", "channel/getchanneldetailrequest", code, body);
}

// How often `name` was heard.
int count(const apptest::Recorder& heard, const std::string& name)
{
    const auto names = heard.names();
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

// Joins a real service, file service and store in a temporary folder to a management site on the
// loopback address. A test sets the site's replies, logs in, calls refresh() and pumps until the
// outcome or a row's state shows what happened. Requests and archives go over real HTTPS, so
// nothing may be expected before pumping.
class ChannelRefresh : public ::testing::Test {
public:
    // Made once, at first use, and shared by the tests of this fixture. The address must be the
    // host the site is reached at, or the HTTPS host check fails.
    static kvtest::TestCertificates& certificates()
    {
        static kvtest::TestCertificates certs("127.0.0.1");
        return certs;
    }

    ChannelRefresh()
        : site_(kvtest::ManagementSite::Options{true, certificates().server().certificate,
                                                certificates().server().key, {}})
    {
    }

    void SetUp() override
    {
        // The test's own thread plays the main thread, so work sent there runs only while the test
        // pumps or drains it.
        dispatch::setMainThread();
        // The client is shared by the whole process, so this trust in the test's certificate
        // authority lasts until TearDown clears it.
        net::HttpClient::shared().setDefaultCaFile(certificates().caFile().string());
        site_.addAccount({"alice", kPasswordHash, "alice@c1", "A1", "Alice"});
        service_ = std::make_shared<MGTService>(dir_ / "Documents",
                                                std::filesystem::path(KV_DB_TEMPLATE_DIR) / "MGTPub.db");
        // Takes a plain pointer to the service. Members are destroyed in reverse order, so files_
        // goes before service_, and their order of declaration must stay.
        files_ = std::make_shared<MGTFileService>(service_.get());
        store_ = std::make_shared<MGTCoreData>(dir_ / "Documents" / "MGTCoreData", images());
        // Plain pointers again: the parts own neither the store nor the file service, and both
        // must outlive each refresh that uses them.
        parts_ = MGTExtensionParts{store_.get(), files_.get()};
        store_->setcompanyid("c1");
    }

    void TearDown() override
    {
        // Requests still running could call back into the service, store or files, so they are
        // waited for, and then what they queued for the main thread is run, before the members go.
        pumpUntil([] { return HttpService().requestsCount() == 0; });
        dispatch::drainMain();
        net::HttpClient::shared().setDefaultCaFile({});
    }

    std::filesystem::path images() const { return dir_ / "images"; }
    // Archives pass through this folder, which lies outside dir_. Tests therefore check by name
    // that nothing was left in it.
    static std::filesystem::path temporary() { return ns::FileManager::defaultManager().temporaryDirectory(); }

    // Logs the user in (the site grants the next queued token) under `jid`.
    void login(const std::string& jid = "alice@c1")
    {
        auto user = std::make_shared<MGTUser>();
        user->setServiceSite(site_.url("/"));
        user->setClient("pip");
        user->setLoginName("alice");
        user->setPasswdHash(kPasswordHash);
        user->setJID(jid);
        bool done = false;
        service_->startLoginDelegateusingBlock(user, nullptr,
                                               [&](int, const std::shared_ptr<MGTHttpRespose>&) { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        ASSERT_EQ(service_->status(), MGTService::kLoggedIn);
        // Set again once the login is over, so that the JID given by the test stands whatever the
        // login did to the user.
        user->setJID(jid);
        // The company is the part of the JID after the @, so "alice@c1" makes c1 current, the
        // company the tests read their rows from.
        store_->setcompanyid(user->CID());
    }

    // Each call of the callback adds an entry to both lists, so a second report of one refresh
    // shows up as a second code.
    struct Outcome {
        std::vector<int> codes;
        std::vector<std::vector<std::string>> lists;
    };
    std::shared_ptr<Outcome> refresh()
    {
        // The callback holds a share of the outcome, so a report that comes after the caller has
        // moved on still has somewhere to go.
        auto outcome = std::make_shared<Outcome>();
        refreshChannels(
            *service_,
            [outcome](int code, const std::vector<std::shared_ptr<MGTChannel>>& channels) {
                outcome->codes.push_back(code);
                // Turned into text at once, so later changes to the rows do not alter what was
                // reported.
                outcome->lists.push_back(describe(channels));
            },
            parts_);
        return outcome;
    }

    // A zip of the channel's two icons (and any more entries), served by the site at
    // /icons/NAME; returns its MD5.
    std::string serveArchive(const std::string& name, const std::string& channelID,
                             std::vector<std::pair<std::string, std::string>> more = {}, double delaySeconds = 0)
    {
        const auto png = mgtstoretest::iconPng(3);
        const std::string icon(png.begin(), png.end());
        // The icons go in front, so an extra entry is the last in the archive. A test with a bad
        // extra entry then also shows that the good ones before it are not kept.
        more.insert(more.begin(), {{"wapchannel_" + channelID + "_1.png", icon}, {"wapchannel_" + channelID + "_2.png", icon}});
        const auto zip = dir_ / "made.zip";
        std::filesystem::remove(zip);
        kvtest::writeZip(zip, more);
        std::ifstream in(zip, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        MgtSiteReply reply;
        reply.body = bytes;
        reply.contentType = "application/zip";
        reply.delaySeconds = delaySeconds;
        site_.setReply("/icons/" + name, reply);
        // Taken over the same bytes the site serves, so a channel that quotes it passes the
        // checksum test.
        return KArith::ComputeMD5(bytes);
    }

    // The id goes in as moduleid, which is what the stored row reports as its channel id;
    // channelid is 1 throughout. The download address already has a query, ?v=1, so the client has
    // to add its own parameters to it rather than start a new one.
    std::string iconChannel(int id, const std::string& imageVer, const std::string& filename, const std::string& md5)
    {
        return R"({"channelid":1,"moduleid":)" + std::to_string(id) + R"(,"ver":"1","url":"https://app/","image":{"ver":")" +
               imageVer + R"(","filename":)" + nlohmannQuote(filename) + R"(,"checksum":")" + md5 +
               R"(","download_url":)" + nlohmannQuote(site_.url("/icons/" + filename + "?v=1")) + "}}";
    }

    // Escapes just what the test names contain: a NUL, quotes and backslashes. Other control
    // characters would pass through and make invalid JSON.
    static std::string nlohmannQuote(const std::string& text)
    {
        std::string out = "\"";
        for (const char c : text) {
            if (c == '\0') {
                out += "\\u0000";
            } else if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else {
                out += c;
            }
        }
        return out + "\"";
    }

    std::vector<kvtest::MgtSiteRequest> requestsUnder(const std::string& prefix) const
    {
        std::vector<kvtest::MgtSiteRequest> out;
        for (auto& r : site_.requests())
            if (r.path.rfind(prefix, 0) == 0) out.push_back(r);
        return out;
    }

    // Declared first and so destroyed last, after the service and store that keep their files in
    // it.
    kvtest::TempDir dir_;
    kvtest::ManagementSite site_;
    std::shared_ptr<MGTService> service_;
    std::shared_ptr<MGTFileService> files_;
    std::shared_ptr<MGTCoreData> store_;
    MGTExtensionParts parts_;
};

// Each way a refresh can end gives exactly one outcome, at its time; a failure leaves the store
// as it was.
TEST_F(ChannelRefresh, EveryRefreshEndsWithOneOutcome)
{
    struct Case {
        const char* name;
        bool loggedIn;
        std::optional<MgtSiteReply> reply;
        double transportLimit;      // the service's own time-out, seconds
        double beforeSeconds;       // clock moved first: no outcome yet
        double afterSeconds;        // then this much more: the outcome
        int code;
        bool willUpdate;
    };
    // This list has version 6 while the stored one has 5, so the store shows by its version
    // whether the late reply was merged.
    MgtSiteReply late = channelReply(0, listJson("6", {channelJson(301, "1", "1", "")}));
    late.delaySeconds = 1.0;
    MgtSiteReply slow = channelReply(0, "{}");
    slow.delaySeconds = 5;
    // Two kinds of time meet here. The before and after columns move the manual clock: 9.9 + 0.1
    // reaches the refresh's own limit of 10 seconds, and 0.4 + 0.1 the half second after which a
    // logged-out refresh reports. The transport limit and the reply delays are real seconds, so
    // the 5-second reply runs into its limit of 0.5 without any move of the clock.
    const Case cases[] = {
        {"logged out", false, std::nullopt, 10, 0.4, 0.1, kMGTRefreshFailed, false},
        {"a silent server", true, MgtSiteReply::stall(), 2, 9.9, 0.1, kMGTRefreshTimedOut, true},
        {"a late reply", true, late, 10, 9.9, 0.1, kMGTRefreshTimedOut, true},
        {"a transport time-out", true, slow, 0.5, 0, 0, kMGTRefreshTimedOut, true},
        {"authority error 200", true, channelReply(200, "null"), 10, 0, 0, kMGTRefreshFailed, true},
        {"token error 600", true, channelReply(600, "null"), 10, 0, 0, kMGTRefreshFailed, true},
        {"not JSON", true, MgtSiteReply::json("<html>", "text/html"), 10, 0, 0, kMGTRefreshFailed, true},
        {"no body", true, channelReply(0, "null"), 10, 0, 0, kMGTRefreshFailed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<dispatch::ManualClock>(1000.0);
        dispatch::ScopedClock scoped(clock);
        // The login outlasts a row, so later rows log in again only if something ended it.
        if (c.loggedIn && service_->status() != MGTService::kLoggedIn) login();
        if (!c.loggedIn) service_->startLogout();
        if (c.reply) site_.setReply(kChannelPath, *c.reply);
        // Set after the login, which therefore runs with the default limit and not with a row's
        // short one.
        service_->httpService()->setTimeoutSeconds(c.transportLimit);
        // Gives each row the same start, version 5 with channel 201, against which an unchanged
        // store is checked.
        store_->saveChannelInfocompanyid(mgtstoretest::channelList(listJson("5", {channelJson(201, "1", "1", "")})), "c1");
        const auto before = describe(store_->channels("c1"));
        apptest::Recorder heard;
        const auto outcome = refresh();
        if (c.beforeSeconds > 0) {
            if (c.reply) {
                // The request has to reach the site before the clock moves, or the time-out could
                // come before anything was sent.
                ASSERT_TRUE(pumpUntil([&] { return !requestsUnder("/channel").empty() || c.reply->delaySeconds > 100; }, 5));
            }
            clock->advance(c.beforeSeconds);
            // A predicate that is never true pumps for the full tenth of a second, which gives an
            // outcome that came too early the chance to show.
            pumpUntil([] { return false; }, 0.1);
            EXPECT_TRUE(outcome->codes.empty());
            clock->advance(c.afterSeconds);
        }
        ASSERT_TRUE(pumpUntil([&] { return !outcome->codes.empty(); }, 10));
        EXPECT_EQ(outcome->codes, std::vector<int>{c.code});
        EXPECT_TRUE(outcome->lists.front().empty());
        EXPECT_EQ(count(heard, kMGTServiceWillUpdateChannelNotification), c.willUpdate ? 1 : 0);
        EXPECT_EQ(describe(store_->channels("c1")), before);
        EXPECT_EQ(store_->mgtConfig()->channel_ver(), "5");
        // Holds for the late reply, with a delay of 1 second under a limit of 10, but not for the
        // slow one, whose 5 seconds exceed its limit of 0.5 and which never arrives.
        if (c.reply && c.reply->delaySeconds > 0 && c.reply->delaySeconds < 100 && c.code == kMGTRefreshTimedOut &&
            c.transportLimit > c.reply->delaySeconds) {
            // The late reply is still merged, and not reported again.
            ASSERT_TRUE(pumpUntil([&] { return store_->mgtConfig()->channel_ver() == std::optional<std::string>("6"); }));
            // Pumps on after the merge, so that a second report would be caught by the check of
            // the codes below.
            pumpUntil([] { return false; }, 0.2);
            EXPECT_EQ(describe(store_->channels("c1")), std::vector<std::string>{"301 0 http://app.example/ -"});
            EXPECT_EQ(outcome->codes, std::vector<int>{c.code});
            store_->saveChannelInfocompanyid(mgtstoretest::channelList(listJson("5", {channelJson(201, "1", "1", "")})), "c1");
        }
        // Ends this row's requests while its clock is still installed, so none of them reaches
        // into the next row.
        pumpUntil([] { return HttpService().requestsCount() == 0; });
        service_->httpService()->setTimeoutSeconds(HttpService::kDefaultTimeoutSeconds);
    }
}

// An icon goes 0 -> 1 -> 2: the archive is fetched with the token and the user part of the JID
// in its address, exactly as issued (the site decodes what it got), unpacked into the channel's
// folder and deleted; a screen holding the row hears each state and the image notification
// names the channel.
TEST_F(ChannelRefresh, AnIconIsFetchedUnpackedAndAnnounced)
{
    // Each of &, =, %, space and + changes meaning in a query unless it is encoded, so a single
    // one missed alters what the site decodes.
    const std::string token = "t&k=n%1 2+";
    // Must come before the login, which takes the next queued token.
    site_.queueTokens({token});
    login("a&b=c%d e@c1");
    const std::string md5 = serveArchive("a.zip", "201");
    site_.setReply(kChannelPath, channelReply(0, listJson("1", {iconChannel(201, "1", "a.zip", md5)})));
    // The row is stored with icon version 0 before the refresh, so that there is an object to hold
    // and the version 1 in the new list calls for a download.
    store_->saveChannelInfocompanyid(mgtstoretest::channelList(listJson("0", {channelJson(201, "0", "0", "")})), "c1");
    const auto held = store_->channels("c1").at(0);
    std::vector<std::int64_t> states;
    // The states are heard on the object fetched before the refresh. This works only if the merge
    // and the download change that same row rather than put a new one in its place.
    held->addObserver("image_download_flag", ns::ObserveNew, [&](const ns::Change& c) { states.push_back(c.newValue.intValue()); });
    apptest::Recorder heard;
    const auto outcome = refresh();
    ASSERT_TRUE(pumpUntil([&] { return held->image_download_flag() == kMGTDownloaded; }));
    EXPECT_EQ(outcome->codes, std::vector<int>{kMGTRefreshMerged});
    EXPECT_EQ(states, (std::vector<std::int64_t>{kMGTDownloadWanted, kMGTDownloading, kMGTDownloaded}));
    // The folder is the archive's name without its extension: a.zip is unpacked into "a".
    EXPECT_TRUE(std::filesystem::exists(images() / "a" / "wapchannel_201_1.png"));
    EXPECT_TRUE(std::filesystem::exists(images() / "a" / "wapchannel_201_2.png"));
    EXPECT_EQ(held->imageOnList().pixelWidth(), 3);
    EXPECT_FALSE(std::filesystem::exists(temporary() / "a.zip"));
    EXPECT_FALSE(std::filesystem::exists(temporary() / "a.zip.tmp"));
    ASSERT_EQ(count(heard, kMGTServiceDidUpdateChannelImageNotification), 1);
    for (const auto& n : heard.notifications()) {
        if (n.name != kMGTServiceDidUpdateChannelImageNotification) continue;
        EXPECT_EQ(n.userInfo.dictionary().find(kMGTServiceUpdateChannelImageInfoKey)->string(), "201");
    }
    const auto fetched = requestsUnder("/icons/");
    ASSERT_EQ(fetched.size(), 1u);
    const auto query = [&](const std::string& key) {
        const auto it = fetched[0].query.find(key);
        return it == fetched[0].query.end() ? std::string("<absent>") : it->second;
    };
    // The site hands over decoded values, so equality means that nothing was lost or encoded
    // twice. The uid is the part of the JID before the @, and v comes from the address as issued.
    EXPECT_EQ(query("token"), token);
    EXPECT_EQ(query("uid"), "a&b=c%d e");
    EXPECT_EQ(query("v"), "1");
}

// A wrong MD5 or a failed answer leaves state 3 and no file; the next refresh of the same list
// fetches those icons again, while one that is still downloading is not started twice.
TEST_F(ChannelRefresh, AFailedIconIsRetriedByTheNextRefreshOnly)
{
    login();
    // The checksum returned is dropped on purpose: the list below quotes another one for a.zip, so
    // that icon fails although its download succeeds.
    serveArchive("a.zip", "201");
    const std::string md5 = serveArchive("b.zip", "202");
    MgtSiteReply refused;
    refused.status = 500;
    // Queued for one request only, so the next fetch of b.zip gets the archive.
    site_.queueReply("/icons/b.zip", refused);
    site_.setReply(kChannelPath,
                   channelReply(0, listJson("1", {iconChannel(201, "1", "a.zip", "00000000000000000000000000000000"),
                                                  iconChannel(202, "1", "b.zip", md5)})));
    const auto flags = [&] {
        std::vector<int> out;
        for (const auto& c : store_->channels("c1")) out.push_back(c->image_download_flag());
        return out;
    };
    refresh();
    ASSERT_TRUE(pumpUntil([&] { return flags() == std::vector<int>{kMGTDownloadFailed, kMGTDownloadFailed}; }));
    for (const char* leftover : {"a.zip", "a.zip.tmp", "b.zip", "b.zip.tmp"})
        EXPECT_FALSE(std::filesystem::exists(temporary() / leftover)) << leftover;
    EXPECT_FALSE(std::filesystem::exists(images() / "a"));

    // Slow archives: the refresh after this one finds both downloads running.
    serveArchive("a.zip", "201", {}, 1.0);
    // The list still quotes the first checksum, so the archive made anew must have the very same
    // bytes.
    ASSERT_EQ(serveArchive("b.zip", "202", {}, 1.0), md5);
    const auto second = refresh();
    ASSERT_TRUE(pumpUntil([&] { return !second->codes.empty(); }));
    // The outcome is reported once the list is merged and does not wait for the icons, so both are
    // still on their way here.
    EXPECT_EQ(flags(), (std::vector<int>{kMGTDownloading, kMGTDownloading}));
    const auto third = refresh();
    ASSERT_TRUE(pumpUntil([&] { return !third->codes.empty(); }));
    // The first icon fails again because its quoted checksum is still not the archive's; the
    // second now succeeds.
    ASSERT_TRUE(pumpUntil([&] { return flags() == std::vector<int>{kMGTDownloadFailed, kMGTDownloaded}; }));
    pumpUntil([] { return HttpService().requestsCount() == 0; });
    // One request from the first refresh and one from the second. The third found both icons
    // downloading and added none.
    EXPECT_EQ(requestsUnder("/icons/a.zip").size(), 2u);
    EXPECT_EQ(requestsUnder("/icons/b.zip").size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(images() / "b" / "wapchannel_202_1.png"));
}

// Names and archives from the server never reach outside their folders: an unsafe archive name
// counts as none (nothing fetched, written or deleted), and an archive with an entry that climbs
// out of its folder is refused whole.
TEST_F(ChannelRefresh, HostileNamesAndArchivesStayInside)
{
    login();
    std::filesystem::create_directories(dir_ / "x");
    // From the icon folder, "../x.zip" without its extension points to this folder, so a delete
    // that followed the name would take the file with it.
    std::ofstream(dir_ / "x" / "keep") << "mine";
    // The length is given because a plain literal would end at the NUL: x, NUL and ".zip" make 6
    // characters.
    const std::string hostile[] = {"../x.zip", "a/b.zip", "", std::string("x\0.zip", 6), "..", ".", "a\\..\\b.zip"};
    std::vector<std::string> channels;
    int id = 500;
    for (const auto& name : hostile) channels.push_back(iconChannel(id++, "1", name, "abc"));
    site_.setReply(kChannelPath, channelReply(0, listJson("1", channels)));
    auto outcome = refresh();
    ASSERT_TRUE(pumpUntil([&] { return !outcome->codes.empty(); }));
    EXPECT_EQ(outcome->codes, std::vector<int>{kMGTRefreshMerged});
    // Time for a download that should not have started to reach the site before its requests are
    // checked.
    pumpUntil([] { return false; }, 0.2);
    EXPECT_TRUE(requestsUnder("/icons").empty());
    for (const auto& row : store_->channels("c1")) EXPECT_EQ(row->image_download_flag(), kMGTDownloadWanted);
    // A new list without them deletes their rows, and nothing outside the icon folder.
    site_.setReply(kChannelPath, channelReply(0, listJson("2", {})));
    // Deleting a row also concerns its icon folder. An empty name, "." or ".." would stand for the
    // icon folder itself or its parent, hence the check that images() is still there.
    outcome = refresh();
    ASSERT_TRUE(pumpUntil([&] { return !outcome->codes.empty(); }));
    EXPECT_TRUE(store_->channels("c1").empty());
    EXPECT_TRUE(std::filesystem::exists(dir_ / "x" / "keep"));
    EXPECT_TRUE(std::filesystem::exists(images()));

    // An archive entry "../../x" is refused: nothing lands outside, the icon is failed.
    const std::string md5 = serveArchive("z.zip", "601", {{"../../escaped", "bad"}});
    site_.setReply(kChannelPath, channelReply(0, listJson("3", {iconChannel(601, "1", "z.zip", md5)})));
    refresh();
    ASSERT_TRUE(pumpUntil([&] {
        const auto rows = store_->channels("c1");
        // The row is missing until the new list is merged, so the emptiness test must come before
        // the access.
        return !rows.empty() && rows[0]->image_download_flag() == kMGTDownloadFailed;
    }));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "escaped"));
    EXPECT_FALSE(std::filesystem::exists(images() / "escaped"));
    EXPECT_FALSE(std::filesystem::exists(images() / "z" / "wapchannel_601_1.png"));
    EXPECT_FALSE(std::filesystem::exists(temporary() / "z.zip"));
}

// checkUpdate makes the user's company current and posts the outcome with the saved channels.
TEST_F(ChannelRefresh, CheckUpdatePostsTheOutcome)
{
    login();
    // Another company is made current first, so that the later check for c1 can pass only if
    // checkUpdate sets it from the user.
    store_->setcompanyid("someone-else");
    site_.setReply(kChannelPath, channelReply(0, listJson("1", {channelJson(201, "1", "1", ""), channelJson(202, "1", "1", "")})));
    apptest::Recorder heard;
    checkUpdate(*service_, parts_);
    ASSERT_TRUE(pumpUntil([&] { return count(heard, kMGTServiceDidUpdateChannelNotification) == 1; }));
    EXPECT_EQ(store_->companyid(), "c1");
    for (const auto& n : heard.notifications()) {
        if (n.name != kMGTServiceDidUpdateChannelNotification) continue;
        const auto& info = n.userInfo.dictionary();
        EXPECT_EQ(info.find(kMGTServiceCheckUpdateChannelResponseCodeKey)->intValue(), kMGTRefreshMerged);
        const auto& data = info.find(kMGTServiceCheckUpdateChannelResponseDataKey)->array();
        ASSERT_EQ(data.size(), 2u);
        // The channels travel in the notification as objects, in the order of the list, so 202 is
        // the second.
        EXPECT_EQ(data[1].objectAs<MGTChannel>()->channel_id(), "202");
    }
    EXPECT_EQ(channels(*service_, parts_).size(), 2u);
    // The screen class of a tablet is "normal", yet the request said "small".
    EXPECT_EQ(screemType(), "normal");
    const auto asked = requestsUnder("/channel");
    ASSERT_FALSE(asked.empty());
    EXPECT_NE(asked.back().body.find("\"screen_type\":\"small\""), std::string::npos) << asked.back().body;
}

// The demo user's refresh against the sandbox stores the company's channels with their names.
TEST(ChannelRefreshEndToEnd, TheDemoUserStoresItsChannels)
{
    // Declared before the service, file service and store, so it is destroyed after them and the
    // site outlives its clients.
    kvtest::SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    dispatch::setMainThread();
    net::HttpClient::shared().setDefaultCaFile(sandbox.caFile().string());
    kvtest::TempDir dir;
    auto service = std::make_shared<MGTService>(dir / "Documents", std::filesystem::path(KV_DB_TEMPLATE_DIR) / "MGTPub.db");
    MGTFileService files(service.get());
    MGTCoreData store(dir / "Documents" / "MGTCoreData", dir / "images");
    auto user = std::make_shared<MGTUser>();
    user->setServiceSite(sandbox.value("mgt"));
    user->setClient("pip");
    user->setLoginName(sandbox.value("login"));
    user->setPasswdHash(KArith::ComputeSHA(sandbox.value("password")));
    // The part after the @ becomes the company ID, under which the channels are stored and read
    // back below.
    user->setJID(sandbox.value("login") + "@demo");
    bool loggedIn = false;
    service->startLoginDelegateusingBlock(user, nullptr, [&](int, const std::shared_ptr<MGTHttpRespose>&) { loggedIn = true; });
    ASSERT_TRUE(pumpUntil([&] { return loggedIn; }));
    ASSERT_EQ(service->status(), MGTService::kLoggedIn);
    std::vector<int> codes;
    store.setcompanyid(user->CID());
    refreshChannels(*service, [&](int code, const auto&) { codes.push_back(code); }, MGTExtensionParts{&store, &files});
    ASSERT_TRUE(pumpUntil([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<int>{kMGTRefreshMerged});
    const auto channels = store.channels(user->CID());
    // Compared with the demo company's own definition, so a channel added there needs no change
    // here.
    EXPECT_EQ(channels.size(), kvdemo::DemoCompany::make().channels.size());
    // Every channel carries its name in each language the client shows (simplified and
    // traditional Chinese, English): a missing one leaves the panel's button unnamed.
    for (const auto& channel : channels) {
        SCOPED_TRACE(channel->channel_id().value_or(""));
        EXPECT_FALSE(channel->name_chs().value_or("").empty());
        EXPECT_FALSE(channel->name_cht().value_or("").empty());
        EXPECT_FALSE(channel->name_en().value_or("").empty());
    }
    // The service, files and store are locals, so running requests must end before the test
    // returns and destroys them.
    pumpUntil([] { return HttpService().requestsCount() == 0; });
    net::HttpClient::shared().setDefaultCaFile({});
}

}  // namespace
