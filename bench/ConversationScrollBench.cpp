// Scrolling a single chat of 2,000 stored messages, one screen at a time, beside the same
// bubbles drawn raw with Pango and Cairo, in the same run.
//
// The conversation: 2,000 messages with one peer written into the account's encrypted user
// database (one-line texts, long texts, texts with emoticons, pictures with their finished
// transfer tasks and files), sent and received by turns, some minutes apart so that about one
// in three shows a time row. The single-chat screen is opened in a 1024 x 768 window and every
// page is loaded through the store's own page loader, as scrolling to the top asks for it.
//   - BM_Chat_ScrollScreens: the table moved down one screen at a time from the top to the
//     bottom, each step laying out the visible cells (binding them, laying out their bubbles)
//     and rendering the table headless. Counter "screens": the steps of one pass.
//   - BM_Raw_ScrollScreens: the same steps without views: for each row visible at a step, the
//     body laid out by Pango at 0.6 of the table width in the same font and shown, pictures
//     painted, the bubble picture (stretched around its caps), the avatar and the time text drawn
//     by Cairo into an image the table's size.
//   - BM_Chat_ReloadHeights: the table reloaded, the 2,000 row heights worked out again (the
//     measuring caches as scrolling left them).
//   - BM_Raw_Heights: the 2,000 text bodies laid out by Pango alone, for scale.
// Target: a screen at most 2 times its raw drawing.
//
// Run: TMPDIR=/dev/shm build-release/bench/kv_bench_chatscroll   (a Release build; the templates
//      and the bundle come from the build). Each figure comes as wall time and as CPU time; on a
//      busy machine trust the CPU one.

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "BubbleBenchSupport.h"
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMOperat/EIMStruct/FileTransferRecords.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "RatioReporter.h"
#include "app/Controllers/ZKSucViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "app/Models/ZKEmoticonManager.h"
#include "app/Views/CSContentsView.h"
#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/Views/ZKTableView.h"
#include "app/Views/cells/SucMsgCell.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/FontSystem.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace {

constexpr const char* kChatJid = "me@corp";
constexpr const char* kChatPeer = "peer@corp";
constexpr int kChatMessages = 2000;
constexpr int kPictureSide = 240;

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "kv_bench_chatscroll: %s\n", why);
    std::abort();
}

std::filesystem::path chatTemplateDir()
{
    const char* dir = std::getenv("KV_DB_TEMPLATE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path(KV_DB_TEMPLATE_DIR);
}

// Hands the store's history pages on as the application's delegate does.
class ChatPagePoster : public CoreDataDelegate {
public:
    void coreDatadidLoadSUCMsgListisAllLoaded(CoreData&, const KSSUCMsgList& msgs, bool allLoaded) override
    {
        ns::Array list;
        for (const auto& m : msgs) list.push_back(ns::Value(m));
        ns::NotificationCenter::defaultCenter().postNotificationName(
            "kUpdateSucMessageNotification", ZKLoadInfo::objectWithTypeallLoadedobject(1, allLoaded, ns::Value(list)));
    }
};

// "2026-01-01 00:00:00 +0000" plus `minutes`.
std::string chatStamp(int minutes)
{
    const std::time_t t = 1767225600 + std::time_t(minutes) * 60;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

// One stored message as written, and what the raw drawing needs of it.
struct ChatBody {
    bool sent = false;
    bool picture = false;
    int minute = 0;     // minutes after the first message
    std::string typed;  // a text body as typed (emoticons as their phrases)
};

// The account, the conversation written into its database, and the screen with every page loaded.
struct ChatScene {
    std::filesystem::path root;
    std::shared_ptr<CoreData> store = std::make_shared<CoreData>();
    ChatPagePoster poster;
    std::shared_ptr<CEIMLocContact> peer;
    std::vector<ChatBody> bodies;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ZKSucViewController> screen;
    int pages = 0;
    double loadSeconds = 0;
    std::vector<double> screenOffsets;

    ChatScene()
    {
        root = std::filesystem::temp_directory_path() / ("kv_bench_chatscroll_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        ns::FileManager::defaultManager().setDataRoot(root);
        ns::Bundle::setMainBundlePath(KV_APP_BUNDLE_DIR);
        Database::setTemplateDirectory(chatTemplateDir());
        dispatch::setMainThread();
        ui::Application::shared().reset();
        // The rich-text engine reads the shell as start-up sets it.
        CSRichTextHooks hooks;
        hooks.emoticons = ZKEmoticonManager::sharedInstance().richTextTable();
        hooks.stringWithKey = [](std::string_view key) { return stringWithKey(key); };
        installRichTextHooks(std::move(hooks));
        installBubbleViewMakers();

        // The facade, made once, takes the store it finds when it is made as its own: made
        // first, it leaves this one's reports to the page poster.
        (void)KovaltService::sharedKovaltService();
        (void)SharedSeam<CoreData>::install(store);
        store->start();
        store->loadDataFromDatabaseForiPadWithJID(kChatJid);
        CMobileDB& db = Database::sharedDatabase()->database();
        if (!db.isOpen(DBFile::User)) fail("the user database did not open");
        const auto me = store->curContact();
        me->setName("Me");
        me->setStatus(kContactStatusActive);
        me->setOnlineStatus(kPresenceOnline);
        peer = std::make_shared<CEIMLocContact>();
        peer->setObjID("peer");
        peer->setJID(kChatPeer);
        peer->setName("Peer");
        peer->setStatus(kContactStatusActive);
        peer->setOnlineStatus(kPresenceOnline);
        peer->setCompany(store->locCorp());
        (void)store->locCorp()->ContactList()->appendaKey(peer, "peer");
        write(db);
        store->setDelegate(&poster);
        open();
    }

    ~ChatScene()
    {
        window->setRootViewController(nullptr);
        screen.reset();
        navigation.reset();
        dispatch::drainMain();
        store->setDelegate(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // The 2,000 messages: 45 % one-line texts, 25 % long texts, 20 % texts with emoticons and
    // 10 % received pictures, the texts sent and received by turns.
    void write(CMobileDB& db)
    {
        const auto& faces = ZKEmoticonManager::sharedInstance().richTextTable()->entries();
        if (faces.empty()) fail("no emoticon table in the bundle");
        bubblebench::Lcg rng;
        const auto picture = gfx::Image::filled(kPictureSide, kPictureSide * 3 / 4, gfx::Color::rgb(0.2, 0.4, 0.8)).pngData();
        int minute = 0;
        std::vector<std::shared_ptr<CEIMSUCMsg>> messages;
        for (int i = 0; i < kChatMessages; ++i) {
            ChatBody body;
            body.sent = i % 2 == 0;
            auto msg = std::make_shared<CEIMSUCMsg>();
            msg->setMsgSubType(body.sent ? kMsgSubTypeSent : kMsgSubTypeReceived);
            msg->setFace(kFaceText);
            const int kind = rng.below(100);
            if (kind < 10) {
                // Received pictures (a sent one's file is named after its recipients).
                body.picture = true;
                body.sent = false;
                msg->setMsgSubType(kMsgSubTypeReceived);
                auto task = std::make_shared<CEIMFTTask>();
                task->setTaskID("pic" + std::to_string(i));
                task->setSID("sid" + std::to_string(i));
                task->setTaskType(kFTTaskReceive);
                task->setStatus(kFTStatusFinished);
                task->setFormType(kFTFormChat);
                task->setFileType(kFTFileImage);
                task->setSenderJID(kChatPeer);
                task->FileInfo()->setFileName("pic" + std::to_string(i) + ".png");
                task->FileInfo()->setFileSize(std::int32_t(picture.size()));
                if (!db.MU_FTTask_InsertData(task.get())) fail("a picture's task was not stored");
                const auto path = extraFilePathName(*task);
                if (!path) fail("a picture's task has no file path");
                std::filesystem::create_directories(std::filesystem::path(*path).parent_path());
                std::ofstream(*path, std::ios::binary)
                    .write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
                msg->setFace(kFaceImage);
                msg->setMsg(task->TaskID());
            } else {
                const int words = kind < 55 ? 2 + rng.below(6) : 25 + rng.below(60);
                const bool emoticons = kind >= 80;
                for (int w = 0; w < words; ++w) {
                    if (emoticons && rng.below(4) == 0) {
                        body.typed += "[" + faces[std::size_t(rng.below(int(faces.size())))].phrase_CN + "]";
                    } else if (rng.below(3) == 0) {
                        body.typed += bubblebench::kCjk[rng.below(26)];
                    } else {
                        body.typed += std::string(bubblebench::kWords[rng.below(18)]) + " ";
                    }
                }
                // As sent: phrases become codes.
                msg->setMsg(translate(body.typed, msg.get()));
            }
            minute += rng.below(3) == 0 ? 10 : 1;
            body.minute = minute;
            msg->setMid("m" + std::to_string(i));
            msg->setStamp(ns::Date(1767225600.0 + minute * 60.0));
            messages.push_back(msg);
            bodies.push_back(std::move(body));
        }
        const bool written = db.inTransaction(DBFile::User, [&](DBWork& w) {
            for (std::size_t i = 0; i < messages.size(); ++i) {
                const auto& m = *messages[i];
                const int minutes = int((m.Stamp()->timeIntervalSince1970() - 1767225600.0) / 60);
                (void)w.update("insert into MU_SUCMsg(Type, UserJID, UserName, Status, MsgID, Stamp, Face, Msg, MTime) "
                               "values(?, ?, 'Peer', 2, ?, ?, ?, ?, ?)",
                               {int(m.MsgSubType()), std::string(kChatPeer), m.Mid(), chatStamp(minutes), int(m.Face()),
                                m.Msg(), chatStamp(minutes)});
            }
        });
        if (!written) fail("the messages were not stored");
    }

    static bool pumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 100000; ++i) {
            dispatch::drainMain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

    // Opens the chat and loads every page as the user does, scrolling to the top each time.
    void open()
    {
        window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 1024, 768));
        screen = std::make_shared<ZKSucViewController>();
        screen->initWithObjectwithMsg(peer, nullptr);
        navigation = std::make_shared<ui::NavigationController>(screen);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        dispatch::drainMain();
        auto& table = *screen->tableView();
        const auto start = std::chrono::steady_clock::now();
        while (screen->canLoadMore() || screen->isLoading()) {
            if (!screen->isLoading()) {
                table.setContentOffset({0, 0});
                table.layoutIfNeeded();
                if (!screen->isLoading()) fail("the top of the table asked for no page");
                ++pages;
            }
            if (!pumpUntil([&] { return !screen->isLoading(); })) fail("a page did not come");
        }
        loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::size_t shown = 0;
        for (const auto& row : screen->dataSourceArr()) shown += std::dynamic_pointer_cast<CEIMSUCMsg>(row) ? 1 : 0;
        if (shown != kChatMessages) {
            std::fprintf(stderr, "only %zu of %d messages reached the screen\n", shown, kChatMessages);
            std::abort();
        }
        table.layoutIfNeeded();
        const double step = table.bounds().height();
        const double bottom = table.contentSize().height - step;
        for (double y = 0; y < bottom; y += step) screenOffsets.push_back(y);
        screenOffsets.push_back(bottom);
    }
};

ChatScene& chatScene()
{
    static ChatScene scene;
    return scene;
}

void BM_Chat_ScrollScreens(benchmark::State& state)
{
    auto& scene = chatScene();
    auto& table = *scene.screen->tableView();
    for (auto _ : state) {
        for (const double y : scene.screenOffsets) {
            table.setContentOffset({0, y});
            table.layoutIfNeeded();
            const gfx::Image frame = ui::Renderer::renderView(table, 1);
            benchmark::DoNotOptimize(frame.surface());
        }
    }
    state.counters["screens"] = double(scene.screenOffsets.size());
}
BENCHMARK(BM_Chat_ScrollScreens)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// --- The raw drawing

// What a visible row draws, read from the screen's rows once: the bubble's rectangle is worked
// out while drawing, from the body's Pango extents.
struct RawRow {
    gfx::Rect row;  // in the table's content
    bool sent = false;
    const std::string* text = nullptr;  // null for a picture
    std::string time;                   // empty without a time row
};

struct RawScene {
    double width = 0, height = 0;
    std::vector<std::vector<RawRow>> screens;
    gfx::Image sentBubble, receivedBubble, avatar, picture;
};

RawScene& rawScene()
{
    static RawScene raw = [] {
        auto& scene = chatScene();
        auto& table = *scene.screen->tableView();
        RawScene r;
        r.width = table.bounds().width();
        r.height = table.bounds().height();
        const auto& rows = scene.screen->dataSourceArr();
        // The messages were stored in order: a row's body is the one of its record's place.
        long long firstRecord = -1;
        for (const auto& row : rows) {
            if (const auto msg = std::dynamic_pointer_cast<CEIMSUCMsg>(row))
                firstRecord = firstRecord < 0 ? msg->RecordID() : std::min<long long>(firstRecord, msg->RecordID());
        }
        for (const double y : scene.screenOffsets) {
            std::vector<RawRow> screen;
            for (const auto& path : table.indexPathsForRowsInRect({0, y, r.width, r.height})) {
                const auto msg = std::dynamic_pointer_cast<CEIMSUCMsg>(rows[std::size_t(path.row)]);
                if (!msg) continue;
                const auto index = std::size_t(msg->RecordID() - firstRecord);
                if (index >= scene.bodies.size()) fail("a row is not one of the stored messages");
                const ChatBody& body = scene.bodies[index];
                RawRow row;
                row.row = table.rectForRowAtIndexPath(path);
                row.row.origin.y -= y;
                row.sent = body.sent;
                row.text = body.picture ? nullptr : &body.typed;
                if (msg->DispTime()) row.time = chatStamp(body.minute).substr(0, 19);
                screen.push_back(std::move(row));
            }
            r.screens.push_back(std::move(screen));
        }
        r.sentBubble = ComMsgCell::image();
        r.receivedBubble = ComMsgCell::recvImage();
        r.avatar = avatar(*scene.peer, false);
        r.picture = gfx::Image::filled(kPictureSide, kPictureSide * 3 / 4, gfx::Color::rgb(0.2, 0.4, 0.8));
        return r;
    }();
    return raw;
}

// `image` drawn into `rect` with its corners (caps of `cap` points) unscaled and its edges and
// middle stretched, as a stretchable bubble picture is drawn.
void rawStretched(cairo_t* cr, const gfx::Image& image, const gfx::Rect& rect, double cap)
{
    cairo_surface_t* surface = image.surface();
    if (!surface) return;
    const double sw = image.size().width, sh = image.size().height;
    const double scale = image.scale();
    const double cx = std::min(cap, sw / 2), cy = std::min(cap, sh / 2);
    const double srcX[] = {0, cx, sw - cx, sw}, srcY[] = {0, cy, sh - cy, sh};
    const double dstX[] = {rect.minX(), rect.minX() + cx, rect.maxX() - cx, rect.maxX()};
    const double dstY[] = {rect.minY(), rect.minY() + cy, rect.maxY() - cy, rect.maxY()};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double sW = srcX[i + 1] - srcX[i], sH = srcY[j + 1] - srcY[j];
            const double dW = dstX[i + 1] - dstX[i], dH = dstY[j + 1] - dstY[j];
            if (sW <= 0 || sH <= 0 || dW <= 0 || dH <= 0) continue;
            cairo_save(cr);
            cairo_rectangle(cr, dstX[i], dstY[j], dW, dH);
            cairo_clip(cr);
            cairo_translate(cr, dstX[i], dstY[j]);
            cairo_scale(cr, dW / sW / scale, dH / sH / scale);
            cairo_set_source_surface(cr, surface, -srcX[i] * scale, -srcY[j] * scale);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
}

void rawImage(cairo_t* cr, const gfx::Image& image, const gfx::Rect& rect)
{
    cairo_surface_t* surface = image.surface();
    if (!surface) return;
    cairo_save(cr);
    cairo_translate(cr, rect.minX(), rect.minY());
    cairo_scale(cr, rect.width() / image.pixelWidth(), rect.height() / image.pixelHeight());
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

void BM_Raw_ScrollScreens(benchmark::State& state)
{
    const RawScene& raw = rawScene();
    const gfx::Font bodyFont = gfx::Font::systemFont(SucMsgCell::kBodyFontSize);
    const gfx::Font timeFont = gfx::Font::systemFont(SucMsgCell::kStampFontSize);
    PangoFontDescription* bodyDesc = bodyFont.makeDescription();
    PangoFontDescription* timeDesc = timeFont.makeDescription();
    gfx::FontSystem& fonts = gfx::FontSystem::instance();
    const double bodyWidth = SucMsgCell::kBodyWidthFraction * raw.width;
    for (auto _ : state) {
        std::lock_guard lock(fonts.mutex());
        for (const auto& screen : raw.screens) {
            cairo_surface_t* target =
                cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(raw.width), int(raw.height));
            cairo_t* cr = cairo_create(target);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            for (const RawRow& row : screen) {
                double top = row.row.minY() + 16;
                if (!row.time.empty()) {
                    PangoLayout* layout = pango_cairo_create_layout(cr);
                    pango_layout_set_font_description(layout, timeDesc);
                    pango_layout_set_text(layout, row.time.data(), int(row.time.size()));
                    int w = 0, h = 0;
                    pango_layout_get_pixel_size(layout, &w, &h);
                    const double x = raw.width / 2 - w / 2.0;
                    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
                    cairo_rectangle(cr, x - 5, row.row.minY() + 30, w + 10, h + 4);
                    cairo_fill(cr);
                    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
                    cairo_move_to(cr, x, row.row.minY() + 32);
                    pango_cairo_show_layout(cr, layout);
                    g_object_unref(layout);
                    top = row.row.minY() + 32 + h + 2 + 16;
                }
                double bw = kPictureSide / 2.0, bh = kPictureSide * 3 / 8.0;
                PangoLayout* layout = nullptr;
                if (row.text) {
                    layout = pango_cairo_create_layout(cr);
                    pango_layout_set_font_description(layout, bodyDesc);
                    pango_layout_set_width(layout, int(bodyWidth * PANGO_SCALE));
                    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
                    pango_layout_set_text(layout, row.text->data(), int(row.text->size()));
                    int w = 0, h = 0;
                    pango_layout_get_pixel_size(layout, &w, &h);
                    bw = w;
                    bh = h;
                }
                const double bubbleW = bw + 38, bubbleH = bh + 23;
                const double x = row.sent ? raw.width - 66 - bubbleW : 65;
                rawImage(cr, raw.avatar, {row.sent ? raw.width - 61 : 10, top, 45, 45});
                rawStretched(cr, row.sent ? raw.sentBubble : raw.receivedBubble, {x, top, bubbleW, bubbleH}, 30);
                if (layout) {
                    cairo_set_source_rgb(cr, row.sent ? 1 : 0, row.sent ? 1 : 0, row.sent ? 1 : 0);
                    cairo_move_to(cr, x + (row.sent ? 15 : 23), top + 11);
                    pango_cairo_show_layout(cr, layout);
                    g_object_unref(layout);
                } else {
                    rawImage(cr, raw.picture, {x + 19, top + 11, bw, bh});
                }
            }
            cairo_destroy(cr);
            cairo_surface_flush(target);
            benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
            cairo_surface_destroy(target);
        }
    }
    pango_font_description_free(bodyDesc);
    pango_font_description_free(timeDesc);
    state.counters["screens"] = double(raw.screens.size());
}
BENCHMARK(BM_Raw_ScrollScreens)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// --- Row heights

void BM_Chat_ReloadHeights(benchmark::State& state)
{
    auto& scene = chatScene();
    auto& table = *scene.screen->tableView();
    for (auto _ : state) {
        table.reloadData();
        table.layoutIfNeeded();
        benchmark::DoNotOptimize(table.contentSize());
    }
    state.counters["rows"] = double(scene.screen->dataSourceArr().size());
}
BENCHMARK(BM_Chat_ReloadHeights)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Raw_Heights(benchmark::State& state)
{
    auto& scene = chatScene();
    const gfx::Font font = gfx::Font::systemFont(SucMsgCell::kBodyFontSize);
    const double width = SucMsgCell::kBodyWidthFraction * scene.screen->tableView()->bounds().width();
    for (auto _ : state) {
        const double total = bubblebench::rawPangoLayout(scene.bodies, font, width, [](const ChatBody& b) {
            return b.picture ? nullptr : &b.typed;
        });
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_Raw_Heights)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    runReportingBothClocks(&argc, argv, [](const auto& of, const char* clock) {
        const double screens = double(chatScene().screenOffsets.size());
        const double chat = of("BM_Chat_ScrollScreens"), raw = of("BM_Raw_ScrollScreens");
        if (chat > 0 && raw > 0)
            std::printf("%s: a screen %.2f ms, drawn raw %.2f ms: %.2f times (target: at most 2)\n", clock,
                        chat / screens * 1e3, raw / screens * 1e3, chat / raw);
        const double reload = of("BM_Chat_ReloadHeights"), heights = of("BM_Raw_Heights");
        if (reload > 0 && heights > 0)
            std::printf("%s: reloading 2,000 row heights %.2f ms (the text bodies laid out raw %.2f ms)\n", clock,
                        reload * 1e3, heights * 1e3);
    });
    const auto& scene = chatScene();
    std::printf("pages loaded: %d in %.1f ms; screens per pass: %zu\n", scene.pages, scene.loadSeconds * 1e3,
                scene.screenOffsets.size());
    benchmark::Shutdown();
    return 0;
}
