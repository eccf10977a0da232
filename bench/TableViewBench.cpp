// Scrolling a long table through the view layer against drawing the same rows straight into
// the surface.
//
// The table: 10,000 rows of 44 points in a full-screen window, each cell in the subtitle style
// with a title, a detail line and a 28-point image, reused by one identifier. One iteration
// scrolls it from the top to the bottom one screen (768 points) at a time and renders the
// screen headless after each step (layout, cells asked for, everything drawn). The baseline,
// timed in the same iteration, draws for each of the same screens the rows in view directly
// with Cairo and Pango (through the graphics layer, no views): background, image, two texts
// and a separator per row. Counters: milliseconds per screen of each, their ratio (views /
// raw; the target is at most 1.5) and the most cells alive at once (bounded by the rows on one
// screen plus a few).
//
//   build-rel/bench/kv_bench_tableview
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kRows = 10000;
constexpr double kRowHeight = 44;
constexpr double kImageSide = 28;

std::string title(int row) { return "Contact " + std::to_string(row) + " 联系人"; }
std::string detail(int row) { return "Department " + std::to_string(row % 97) + " · online"; }

const gfx::Image& avatar()
{
    static const gfx::Image image = gfx::Image::filled(28, 28, gfx::Color::rgb(0.2, 0.6, 0.9));
    return image;
}

class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    int tableViewnumberOfRowsInSection(ui::TableView&, int) override { return kRows; }
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& t, const ui::IndexPath& ip) override
    {
        auto cell = t.dequeueReusableCellWithIdentifier("Row");
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "Row");
            made.push_back(cell);
        }
        cell->textLabel()->setText(title(ip.row));
        cell->detailTextLabel()->setText(detail(ip.row));
        cell->imageView()->setImage(avatar());
        return cell;
    }
    int alive() const
    {
        return static_cast<int>(std::count_if(made.begin(), made.end(), [](const auto& w) { return !w.expired(); }));
    }
    std::vector<std::weak_ptr<ui::TableViewCell>> made;
};

// The rows in view at `offset`, drawn the way the cells look, without views.
void drawRaw(gfx::Context& c, double offset, double width, double height)
{
    static const gfx::Font titleFont = gfx::Font::systemFont(18);
    static const gfx::Font detailFont = gfx::Font::systemFont(12);
    c.setFillColor(gfx::Color::whiteColor());
    c.fillRect({0, 0, width, height});
    const int first = static_cast<int>(offset / kRowHeight);
    const int last = std::min(kRows - 1, static_cast<int>((offset + height) / kRowHeight));
    for (int row = first; row <= last; ++row) {
        const double top = row * kRowHeight - offset;
        c.setFillColor(gfx::Color::whiteColor());
        c.fillRect({0, top, width, kRowHeight});
        c.drawImage(avatar(), {15, top + (kRowHeight - kImageSide) / 2, kImageSide, kImageSide});
        c.setFillColor(gfx::Color::blackColor());
        gfx::Text::drawAtPoint(c, title(row), {58, top + 3}, width - 73, titleFont, gfx::LineBreakMode::TailTruncation);
        gfx::Text::drawAtPoint(c, detail(row), {58, top + 26}, width - 73, detailFont, gfx::LineBreakMode::TailTruncation);
        c.setFillColor(gfx::Color::rgb(0.78, 0.78, 0.8));
        c.fillRect({15, top + kRowHeight - 0.5, width - 15, 0.5});
    }
}

void BM_TableScrollAgainstRawDrawing(benchmark::State& state)
{
    ui::Application::shared().reset();
    const gfx::Rect screen = ui::Screen::mainScreen().bounds();
    auto window = std::make_shared<ui::Window>();
    auto table = std::make_shared<ui::TableView>(screen);
    auto rows = std::make_shared<Rows>();
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
    window->makeKeyAndVisible();
    table->reloadData();
    auto context = gfx::Context::makeBitmap(screen.size, 1, true);
    const double last = table->maximumContentOffset().y;
    double views = 0, raw = 0;
    int screens = 0, most = 0;
    for (auto _ : state) {
        for (double y = 0;; y = std::min(last, y + screen.size.height)) {
            auto t0 = std::chrono::steady_clock::now();
            table->setContentOffset({0, y});
            ui::Renderer::drawScreen(*context);
            auto t1 = std::chrono::steady_clock::now();
            drawRaw(*context, y, screen.size.width, screen.size.height);
            auto t2 = std::chrono::steady_clock::now();
            views += std::chrono::duration<double>(t1 - t0).count();
            raw += std::chrono::duration<double>(t2 - t1).count();
            ++screens;
            most = std::max(most, rows->alive());
            if (y >= last) break;
        }
    }
    state.counters["views_ms_per_screen"] = views * 1e3 / screens;
    state.counters["raw_ms_per_screen"] = raw * 1e3 / screens;
    state.counters["ratio"] = raw > 0 ? views / raw : 0;
    state.counters["most_cells"] = most;
    ui::Application::shared().reset();
}

BENCHMARK(BM_TableScrollAgainstRawDrawing)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
