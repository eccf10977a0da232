// The rows of the recent-conversation list as the list screen asks the model for them (title,
// preview, time text, image, state image, unread count), beside the same values made by calling
// the underlying work directly, in the same run:
//   - BM_Rows_ModelAnswers: 2,000 recent entries of every kind (single chats of every content
//     kind, rooms, broadcasts, system messages) answered through the list-display operations.
//     A single chat's unread count is its message's count of the peer's unread messages, one
//     count query on a user database of 1,000,000 messages (bench/UserDBBuilder.h).
//   - BM_Rows_DirectCalls: the same values without those operations: the date texts from one
//     formatter call (the start of today worked out once), the markup translation called
//     directly, the skin lookup (and the picture helpers for greyed avatars and room pictures),
//     the count query through the database layer.
//   - BM_Rows_CountQueryAlone: the count queries of those rows alone.
//   - BM_Rows_OneScreen: the first 20 rows through the model answers (one screen).
// Target: the model answers at most 1.5 times the direct calls, and under 16 ms for one screen.
//
// Run: TMPDIR=/dev/shm build-release/bench/kv_bench_listrows   (a Release build; the templates
//      and the bundle come from the build). Writes about 150 MB under $TMPDIR, removed at exit.
//      Each figure comes as wall time and as CPU time; on a busy machine trust the CPU one.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "PubArith/KArith.h"
#include "CommonKits/Additions/NSDateAddtions.h"
#include "CommonKits/Additions/NSStringAdditions.h"
#include "RatioReporter.h"
#include "UserDBBuilder.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSObject+KVUIColor.h"
#include "app/Helpers/UIImage+UIImageUtils.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "app/Models/CEIMMsgBase+ZKHelpers.h"
#include "app/Models/CEIMRecentMsg+CEIMRecentMsgUtils.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Utf16.h"
#include "platform/graphics/Image.h"

namespace {

constexpr const char* kJid = "me@corp";
constexpr int kRows = 2000;
constexpr int kScreen = 20;

std::filesystem::path templateDir()
{
    const char* dir = std::getenv("KV_DB_TEMPLATE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path(KV_DB_TEMPLATE_DIR);
}

struct Row {
    std::optional<std::string> title, preview, time;
    gfx::Image image, state;
    std::int32_t unread = 0;
};

// The account: the user database of a million messages, the signed-in user online, the peers
// in the own company (every third one offline), and the 2,000 entries.
struct Account {
    std::filesystem::path root;
    std::shared_ptr<CoreData> store = std::make_shared<CoreData>();
    std::vector<std::shared_ptr<CEIMLocContact>> peers;
    std::vector<std::shared_ptr<CEIMRecentMsg>> entries;
    double startOfToday = 0;

    Account()
    {
        root = std::filesystem::temp_directory_path() / userdbbench::named("kv_bench_listrows_", ::getpid());
        std::filesystem::remove_all(root);
        ns::FileManager::defaultManager().setDataRoot(root);
        ns::Bundle::setMainBundlePath(KV_APP_BUNDLE_DIR);
        Database::setTemplateDirectory(templateDir());
        dispatch::setMainThread();
        (void)SharedSeam<CoreData>::install(store);
        store->start();
        store->loadDataFromDatabaseForiPadWithJID(kJid);
        CMobileDB& db = Database::sharedDatabase()->database();
        if (!db.isOpen(DBFile::User) || !userdbbench::fillMessagesAndRecentRows(db)) std::abort();
        // One message in seven unread, so that the counts are not all zero.
        if (!db.inTransaction(DBFile::User, [](DBWork& w) {
                (void)w.update("update MU_SUCMsg set Status = 1 where RecordID % 7 = 0");
            }))
            std::abort();
        const auto me = store->curContact();
        me->setStatus(kContactStatusActive);
        me->setOnlineStatus(kPresenceOnline);
        const auto company = store->locCorp();
        for (int n = 0; n < userdbbench::kPeers; ++n) {
            auto peer = std::make_shared<CEIMLocContact>();
            peer->setObjID(userdbbench::named("u", n));
            peer->setJID(userdbbench::peer(n));
            peer->setName(userdbbench::named("Peer ", n));
            peer->setCompany(company);
            peer->setLoginType(kLoginTypeMobile);
            peer->setOnlineStatus(n % 3 == 0 ? kPresenceOffline : kPresenceOnline);
            (void)company->ContactList()->appendaKey(peer, peer->ObjID());
            peers.push_back(peer);
        }
        const auto midnight = NSDateAddtions::dateAtMidnight(ns::Date::now());
        startOfToday = KArith::UTCToLocalData(*midnight).timeIntervalSince1970();
        for (int i = 0; i < kRows; ++i) entries.push_back(entry(i));
    }

    ~Account()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Entry i: six in ten single chats (text with emoticon codes, long text, picture, voice
    // clip, location, file), two rooms, one broadcast, one system message; times from today
    // back over two years.
    std::shared_ptr<CEIMRecentMsg> entry(int i)
    {
        auto e = std::make_shared<CEIMRecentMsg>();
        e->setMsgStamp(ns::Date(startOfToday + 3600 - (i % 17) * 43200.0 * (1 + i % 5)));
        e->setUnReadMsgCount(i % 4);
        const auto& peer = peers[static_cast<std::size_t>(i % userdbbench::kPeers)];
        const int kind = i % 10;
        if (kind < 6) {
            auto msg = std::make_shared<CEIMSUCMsg>();
            msg->setFromJID(peer->JID());
            msg->setFromName(peer->Name());
            msg->setMsgSubType(kMsgSubTypeReceived);
            const std::int32_t faces[] = {kFaceEmoticon, kFaceText, kFaceImage, kFaceVoice, kFaceLocation, kFaceFile};
            msg->setFace(faces[kind]);
            msg->setMsg(kind == 1 ? std::string(300, 'x') + " & <more>" : "see you /fs:1/ at 10 & bring the <plan>");
            auto pair = std::make_shared<CEIMSUC>();
            pair->setToContact(peer);
            pair->setSUCMsg(msg);
            e->setMsgType(kMsgTypeSUC);
            e->setFromName(peer->Name());
            e->setMsgObj(pair);
        } else if (kind < 8) {
            auto r = std::make_shared<CEIMMUCRoom>();
            r->setRoomID(userdbbench::named("room", i));
            r->setStatus(i % 20 == 7 ? kRoomStatusClosed : kRoomStatusIn);
            for (int m = 0; m < 3 + i % 5; ++m) {
                auto member = std::make_shared<CEIMMUCContact>();
                member->setContact(peers[static_cast<std::size_t>((i + m) % userdbbench::kPeers)]);
                member->setStatus(kRoomMemberEntered);
                (void)r->MembersList()->appendaKey(member, member->Contact()->JID());
            }
            auto msg = std::make_shared<CEIMMUCMsg>();
            msg->setFromName(peer->Name());
            msg->setMsg("the room's latest word");
            auto pair = std::make_shared<CEIMMUC>();
            pair->setMUCRoom(r);
            pair->setMUCMsg(msg);
            e->setMsgType(kMsgTypeMUC);
            e->setMsgObj(pair);
        } else if (kind == 8) {
            auto msg = std::make_shared<CEIMBrtMsg>();
            msg->setSubject("Quarterly plan");
            msg->setMsg("Please read the <attached> plan & reply");
            e->setMsgType(kMsgTypeBrt);
            e->setMsgObj(msg);
        } else {
            auto msg = std::make_shared<CEIMSysMsg>();
            msg->setMsgSubType(2);
            msg->setMsg("A colleague joined the company");
            e->setMsgType(kMsgTypeSys);
            e->setMsgObj(msg);
        }
        return e;
    }
};

Account& account()
{
    static Account a;
    return a;
}

const CEIMSUC* singleChat(const CEIMRecentMsg& e) { return dynamic_cast<const CEIMSUC*>(e.MsgObj().get()); }
const CEIMMUC* roomPair(const CEIMRecentMsg& e) { return dynamic_cast<const CEIMMUC*>(e.MsgObj().get()); }

// ---- through the model's answers ----

Row modelRow(const CEIMRecentMsg& e)
{
    Row row{text(e), detailText(e), stamp(e), image(e), stateImage(e), UnReadMsgCount(e)};
    if (const CEIMSUC* pair = singleChat(e)) row.unread = UnReadMsgCount(*pair->SUCMsg());
    return row;
}

// ---- the same values by direct calls ----

std::string directTime(const std::optional<ns::Date>& stamp, double startOfToday)
{
    static const ns::DateFormatter gmt("yyyy-MM-dd HH:mm:ss", ns::TimeZone::gmt());
    if (!stamp) return {};
    const std::string all = gmt.stringFromDate(*stamp);
    const double x = stamp->timeIntervalSince1970() - startOfToday;
    if (x > 0) return all.substr(11, 5);
    if (x > -86400) return stringWithKey("STR_Yesterday");
    if (x > -172800) return stringWithKey("STR_The day before yesterday");
    if (x > -31536000) return all.substr(5, 5);
    return all.substr(0, 10);
}

std::string directPreview(const CEIMUserMsg& msg)
{
    switch (msg.Face()) {
    case kFaceImage: return stringWithKey("STR_MessageList_Image");
    case kFaceVoice:
        return R"(<img src="bundle://Resource/Skins/recent_icon_voice.png" width="18" height="18" />)";
    case kFaceLocation: return stringWithKey("STR_MessageList_Location");
    case kFaceFile: return stringWithKey("STR_MessageList_Document");
    default: return translateWithMsgWithOneLine(ns::utf16Truncate(msg.Msg(), 150), msg, true).value_or("");
    }
}

gfx::Image directAvatar(const CEIMContact& person)
{
    const gfx::Image skin = skinImage("online");
    return person.OnlineStatus() != kPresenceOffline ? skin
                                                     : UIImageUtils::imageWithGradientTintColor(skin, KVAvatarMaskColor());
}

Row directRow(const CEIMRecentMsg& e, double startOfToday)
{
    Row row;
    row.unread = e.UnReadMsgCount();
    if (const CEIMSUC* pair = singleChat(e)) {
        const CEIMSUCMsg& msg = *pair->SUCMsg();
        row.title = e.FromName();
        row.preview = directPreview(msg);
        row.time = directTime(e.MsgStamp(), startOfToday);
        row.image = directAvatar(*pair->ToContact());
        row.state = skinImage("iphone_online");
        row.unread = static_cast<std::int32_t>(Database::sharedDatabase()->database().MU_SucMsg_SumUnReadCount(msg.FromJID()));
    } else if (const CEIMMUC* room = roomPair(e)) {
        const CEIMMUCRoom& r = *room->MUCRoom();
        std::string names;
        std::vector<gfx::Image> pictures;
        const auto& members = *r.MembersList()->ElementList_Array();
        for (const auto& element : members) {
            const auto& person = static_cast<const CEIMMUCContact&>(*element).Contact();
            names += (names.empty() ? "" : ",") + person->Name();
            if (pictures.size() < 4) pictures.push_back(skinImage("online"));
        }
        row.title = names;
        row.preview = room->MUCMsg()->FromName() + ":" + directPreview(*room->MUCMsg());
        row.time = r.Status() == kRoomStatusClosed ? stringWithKey("STR_MessageList_AlreadyClose")
                                                   : directTime(e.MsgStamp(), startOfToday);
        row.image = UIImageUtils::imageforMucWithArray(pictures);
    } else if (const auto* brt = dynamic_cast<const CEIMBrtMsg*>(e.MsgObj().get())) {
        row.title = stringWithKey("STR_Broadcast_Title");
        row.preview = translateWithMsgWithOneLine(ns::utf16Truncate(brt->Msg(), 150), *brt, true).value_or("");
        row.time = directTime(e.MsgStamp(), startOfToday);
        row.image = skinImage("msg_ext_readed");
    } else {
        row.title = stringWithKey("STR_PUBLIC_SysMessage");
        row.preview = NSStringAdditions::escapeHTML(static_cast<const CEIMSysMsg&>(*e.MsgObj()).Msg());
        row.time = directTime(e.MsgStamp(), startOfToday);
        row.image = skinImage("msg_system");
    }
    return row;
}

// The two ways agree on every text and count, and on every skin picture they share.
void checkSameValues()
{
    Account& a = account();
    for (const auto& e : a.entries) {
        const Row m = modelRow(*e), d = directRow(*e, a.startOfToday);
        const bool skins = !roomPair(*e) && !(singleChat(*e) && singleChat(*e)->ToContact()->OnlineStatus() == 0);
        if (m.title != d.title || m.preview != d.preview || m.time != d.time || m.unread != d.unread ||
            (skins && m.image.surface() != d.image.surface()) || m.state.surface() != d.state.surface()) {
            std::fprintf(stderr, "row values differ for entry of type %d\n", e->MsgType());
            std::abort();
        }
    }
}

void BM_Rows_ModelAnswers(benchmark::State& state)
{
    Account& a = account();
    for (auto _ : state) {
        for (const auto& e : a.entries) {
            Row row = modelRow(*e);
            benchmark::DoNotOptimize(row);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Rows_DirectCalls(benchmark::State& state)
{
    Account& a = account();
    for (auto _ : state) {
        for (const auto& e : a.entries) {
            Row row = directRow(*e, a.startOfToday);
            benchmark::DoNotOptimize(row);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Rows_CountQueryAlone(benchmark::State& state)
{
    Account& a = account();
    CMobileDB& db = Database::sharedDatabase()->database();
    for (auto _ : state) {
        for (const auto& e : a.entries) {
            if (const CEIMSUC* pair = singleChat(*e)) benchmark::DoNotOptimize(db.MU_SucMsg_SumUnReadCount(pair->SUCMsg()->FromJID()));
        }
    }
}

void BM_Rows_OneScreen(benchmark::State& state)
{
    Account& a = account();
    for (auto _ : state) {
        for (int i = 0; i < kScreen; ++i) {
            Row row = modelRow(*a.entries[static_cast<std::size_t>(i)]);
            benchmark::DoNotOptimize(row);
        }
    }
}

BENCHMARK(BM_Rows_ModelAnswers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_DirectCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_CountQueryAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_OneScreen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    checkSameValues();
    runReportingBothClocks(&argc, argv, [](const auto& of, const char* clock) {
        const double model = of("BM_Rows_ModelAnswers"), direct = of("BM_Rows_DirectCalls");
        const double count = of("BM_Rows_CountQueryAlone"), screen = of("BM_Rows_OneScreen");
        if (model > 0 && direct > 0)
            std::printf("%s: 2,000 rows: model answers %.2f ms, direct calls %.2f ms, ratio %.2f (target <= 1.5); "
                        "count queries alone %.2f ms; one screen of 20 rows %.3f ms (target < 16)\n",
                        clock, model * 1e3, direct * 1e3, model / direct, count * 1e3, screen * 1e3);
    });
    benchmark::Shutdown();
    return 0;
}
