// What a frame of a chat-like screen costs in the view layer, headless, at scale 1 and 2.
//
// The scene fills the 1,024 x 768 screen: a list of 12 rows on the left (a round avatar, a
// name, a preview truncated at its tail, some with an emoji, and a time), three bubbles of
// mixed Chinese and Latin text with an emoji on the right (a stretchable image sized by the
// text's measured, fractional size, and a wrapped label), and two views with shadows (a
// 100 x 40 badge and a 320 x 180 panel). One iteration, at each scale:
//   - builds the scene afresh (no label has laid out its text, the measurement cache is empty,
//     no shadow is kept) and times its first render, then a second render of the unchanged
//     scene;
//   - does the same for the scene without its two shadows.
// Counters (milliseconds of CPU time per render, the median of the iterations): first, second,
// first_noshadow, second_noshadow;
// shadow_ratio = second / second_noshadow (the target: at most 1.25, shadows add at most 25%),
// first_shadow_ratio = first / first_noshadow (the same target for a first frame, whose
// shadows are all made afresh) and reuse_ratio = second / first (the target: at most 0.5,
// laid-out text is reused).
//
// Measured 2026-12-14, Release, CPU time, on 8 cores shared with other builds:
//   - shadows drawn through a coverage mask scaled up by the drawing library, made afresh each
//     frame (load average 2.4, one run): shadow_ratio 1.43 at scale 1 and 2.26 at scale 2;
//     reuse_ratio 0.52 and 0.66;
//   - shadows kept from frame to frame as coloured images, groups the size of their extent
//     (load average 17 to 29, twelve runs): shadow_ratio 1.05 to 1.18 at scale 1 and 1.03 to
//     1.25 at scale 2 (eleven of the twelve at most 1.19); reuse_ratio 0.23 to 0.29 at scale 1
//     and 0.35 to 0.42 at scale 2.
//     What a shadow still adds to a second frame is its group (cleared, drawn into, summed
//     for the comparison with the kept shadow, composed) and the kept shadow drawn around the
//     group's opaque box. In this loop a first frame with shadows follows one without, and
//     costs more than a cold shadowed frame on its own (about 0.9 ms over the plain one at
//     scale 1, in a loop of shadowed first frames only).
// Measured 2026-12-15 (load 15 to 20, three runs each): first_shadow_ratio at scale 1 was 1.53
// to 1.84 with kept shadows as coloured pixels; most of the extra was not work but the page
// faults of each new shadow's fresh memory (about 100 more a frame, each costly on this
// virtual machine). Kept as one byte of coverage a pixel and painted in the shadow colour
// through it, a new shadow takes a quarter of the memory: first_shadow_ratio 1.05 to 1.12 at
// scale 1 (six runs, against 1.38 to 1.84 before, interleaved) and 1.08 to 1.18 at scale 2;
// the scale-1 run of the program takes about 2,140 page faults instead of 4,440.
//
//   build-rel/bench/kv_bench_viewscene
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ShadowCache.h"
#include "platform/graphics/Text.h"
#include "platform/graphics/TextCache.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

using gfx::Color;
using gfx::Rect;

const char* const kBubbles[] = {
    "Meeting moved to 3pm 会议改到下午三点，请大家准时参加 \U0001F600 thanks!",
    "我已经把文件上传到共享目录了, the draft is in /shared/q3/report-final.docx 请查收",
    "OK \U0001F44D 明天见 — see you tomorrow at the station near the north exit 北口",
};

const gfx::Image& bubbleImage()
{
    static const gfx::Image image = [] {
        auto c = gfx::Context::makeBitmap({30, 30}, 2);
        c->setFillColor(Color::rgb(0.62, 0.86, 0.45));
        c->beginPath();
        c->addRoundedRect({0, 0, 30, 30}, 12);
        c->fillPath();
        return c->makeImage().resizable({14, 14, 14, 14});
    }();
    return image;
}

std::shared_ptr<ui::Label> label(const Rect& frame, const std::string& text, const gfx::Font& font, Color color)
{
    auto l = std::make_shared<ui::Label>(frame);
    l->setText(text);
    l->setFont(font);
    l->setTextColor(color);
    return l;
}

std::shared_ptr<ui::Window> buildScene(bool shadows)
{
    auto window = std::make_shared<ui::Window>();
    window->setBackgroundColor(Color::whiteColor());

    auto list = std::make_shared<ui::View>(Rect{0, 0, 320, 768});
    list->setBackgroundColor(Color::rgb(0.96, 0.96, 0.97));
    for (int row = 0; row < 12; ++row) {
        const double top = row * 64;
        auto cell = std::make_shared<ui::View>(Rect{0, top, 320, 64});
        auto avatar = std::make_shared<ui::ImageView>(gfx::Image::filled(88, 88, Color::rgb(0.2, 0.5 + row * 0.03, 0.8), 2));
        avatar->setFrame({10, 10, 44, 44});
        avatar->layer().setCornerRadius(22);
        avatar->setClipsToBounds(true);
        cell->addSubview(avatar);
        cell->addSubview(label({64, 10, 190, 22}, "联系人 Contact " + std::to_string(row), gfx::Font::boldSystemFont(16),
                               Color::blackColor()));
        const std::string preview = std::string(row % 3 == 0 ? "\U0001F600 " : "") +
                                    "最近的消息预览 the latest message preview that runs far past the row's edge " +
                                    std::to_string(row);
        cell->addSubview(label({64, 34, 240, 20}, preview, gfx::Font::systemFont(14), Color::rgb(0.5, 0.5, 0.5)));
        auto time = label({250, 10, 60, 18}, "12:" + std::to_string(10 + row), gfx::Font::systemFont(12),
                          Color::rgb(0.6, 0.6, 0.6));
        time->setTextAlignment(gfx::TextAlignment::Right);
        cell->addSubview(time);
        auto separator = std::make_shared<ui::View>(Rect{64, 63.5, 256, 0.5});
        separator->setBackgroundColor(Color::rgb(0.8, 0.8, 0.82));
        cell->addSubview(separator);
        list->addSubview(cell);
    }
    window->addSubview(list);

    double top = 90;
    for (const char* text : kBubbles) {
        const gfx::Font font = gfx::Font::systemFont(16);
        const gfx::Size size = gfx::Text::sizeOf(text, font, {360, 0}, gfx::LineBreakMode::WordWrap);
        auto bubble = std::make_shared<ui::ImageView>(bubbleImage());
        bubble->setFrame({400, top, size.width + 28, size.height + 20});
        auto body = label({14, 10, size.width, size.height}, text, font, Color::blackColor());
        body->setNumberOfLines(0);
        body->setLineBreakMode(gfx::LineBreakMode::WordWrap);
        bubble->addSubview(body);
        window->addSubview(bubble);
        top += size.height + 40;
    }

    auto badge = std::make_shared<ui::View>(Rect{880, 20, 100, 40});
    auto panel = std::make_shared<ui::View>(Rect{650, 520, 320, 180});
    for (const auto& v : {badge, panel}) {
        v->setBackgroundColor(Color::whiteColor());
        v->layer().setCornerRadius(8);
        if (shadows) {
            v->layer().setShadowOpacity(0.5);
            v->layer().setShadowRadius(6);
            v->layer().setShadowOffset({0, 3});
        }
        window->addSubview(v);
    }
    badge->addSubview(label({10, 8, 80, 24}, "3 new 条", gfx::Font::systemFont(15), Color::blackColor()));
    panel->addSubview(label({16, 16, 288, 148}, kBubbles[1], gfx::Font::systemFont(15), Color::blackColor()));
    window->makeKeyAndVisible();
    return window;
}

// Milliseconds of this thread's CPU time (steadier than wall time on a shared machine).
double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double renderMs(gfx::Context& context)
{
    const double t0 = threadMs();
    ui::Renderer::drawScreen(context);
    return threadMs() - t0;
}

// The middle value (the machine is shared: a mean would carry every stall).
double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_ChatSceneFrames(benchmark::State& state)
{
    const double scale = static_cast<double>(state.range(0));
    auto context = gfx::Context::makeBitmap(ui::Screen::mainScreen().bounds().size, scale, true);
    std::vector<double> first, second, firstPlain, secondPlain;
    for (auto _ : state) {
        for (bool shadows : {true, false}) {
            ui::Application::shared().reset();
            gfx::Text::cache().clear();
            gfx::ShadowCache::thisThread().clear();
            auto window = buildScene(shadows);
            (shadows ? first : firstPlain).push_back(renderMs(*context));
            (shadows ? second : secondPlain).push_back(renderMs(*context));
        }
    }
    state.counters["first"] = median(first);
    state.counters["second"] = median(second);
    state.counters["first_noshadow"] = median(firstPlain);
    state.counters["second_noshadow"] = median(secondPlain);
    state.counters["shadow_ratio"] = median(secondPlain) > 0 ? median(second) / median(secondPlain) : 0;
    state.counters["first_shadow_ratio"] = median(firstPlain) > 0 ? median(first) / median(firstPlain) : 0;
    state.counters["reuse_ratio"] = median(first) > 0 ? median(second) / median(first) : 0;
    ui::Application::shared().reset();
}

BENCHMARK(BM_ChatSceneFrames)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(25);

}  // namespace

BENCHMARK_MAIN();
