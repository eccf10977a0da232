/*
 * Renders views, layers and tables without a display and checks the result. One test reads single
 * pixels to prove the drawing order of a view's background, its shape sublayers and its subviews,
 * before and after a sublayer is replaced and removed. The other draws a table of mixed cells in
 * both table styles, writes each screen as a PNG and checks only that the file can be read back,
 * leaving its look to a person.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

using gfx::Color;
using gfx::Rect;

// Compares each channel within 0.02, about 5 steps of 255, so that rounding in the drawing does
// not fail a probe.
bool near(const Color& c, const Color& expected)
{
    return std::abs(c.red() - expected.red()) < 0.02 && std::abs(c.green() - expected.green()) < 0.02 &&
           std::abs(c.blue() - expected.blue()) < 0.02 && std::abs(c.alpha() - expected.alpha()) < 0.02;
}

class LayerRenderTest : public uitest::UiTest {};

// A row's card drawn as the conversation screens draw it: a shape layer with the top corners
// rounded in a view's layer, replaced later by one with square corners.
TEST_F(LayerRenderTest, ShapeSublayersDrawOverTheViewAndUnderItsSubviews)
{
    auto view = std::make_shared<ui::View>(Rect{0, 0, 100, 100});
    view->setBackgroundColor(Color::whiteColor());
    auto card = std::make_shared<ui::ShapeLayer>();
    card->setFrame({10, 10, 80, 80});
    // The path is in the layer's own coordinates, so it starts at 0,0 although the layer sits at
    // 10,10 in the view.
    card->setPath(ui::BezierPath::bezierPathWithRoundedRectbyRoundingCornerscornerRadii(
        {0, 0, 80, 80}, ui::RectCornerTopLeft | ui::RectCornerTopRight, {20, 20}));
    card->setFillColor(Color::redColor());
    view->layer().addSublayer(card);
    auto top = std::make_shared<ui::View>(Rect{60, 60, 40, 40});
    top->setBackgroundColor(Color::blueColor());
    view->addSubview(top);

    struct Probe {
        int x, y;
        Color expected;
    };
    // Renders the view afresh on each call, so it shows the layer tree as it stands at that
    // moment.
    auto check = [&](const std::vector<Probe>& probes) {
        const gfx::Image image = ui::Renderer::renderView(*view);
        for (const auto& p : probes) {
            SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
            EXPECT_TRUE(near(image.pixel(p.x, p.y), p.expected));
        }
    };
    // The corner's circle is centred at 20,20 in the layer with radius 20. The probe at 12,12 is
    // about 2,2 in the layer, some 25 from that centre, so it falls outside and shows the view's
    // background. 80,80 lies in both the card and the subview, which starts at 60,60.
    check({{50, 50, Color::redColor()},
           {12, 12, Color::whiteColor()},   // outside the rounded top-left corner
           {12, 88, Color::redColor()},     // the bottom-left corner is square
           {80, 80, Color::blueColor()},    // the subview lies above the layer
           {5, 50, Color::whiteColor()}});  // outside the layer's frame
    EXPECT_EQ(card->superlayer(), &view->layer());

    auto plain = std::make_shared<ui::ShapeLayer>();
    plain->setFrame({10, 10, 80, 80});
    plain->setPath(ui::BezierPath::bezierPathWithRect({0, 0, 80, 80}));
    plain->setFillColor(Color::greenColor());
    // The test still holds the old layer, so its cleared superlayer can be checked after the swap.
    view->layer().replaceSublayerwith(card.get(), plain);
    EXPECT_EQ(card->superlayer(), nullptr);
    ASSERT_EQ(view->layer().sublayers().size(), 1u);
    check({{12, 12, Color::greenColor()}, {50, 50, Color::greenColor()}});
    plain->removeFromSuperlayer();
    check({{50, 50, Color::whiteColor()}});
}

// Rows in each cell style with accessories; kept in the build folder for looking at.
class TableSample : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    int numberOfSectionsInTableView(ui::TableView&) override { return 3; }
    int tableViewnumberOfRowsInSection(ui::TableView&, int s) override { return s == 2 ? 12 : 4; }
    std::optional<std::string> tableViewtitleForHeaderInSection(ui::TableView&, int s) override
    {
        return "Section " + std::to_string(s + 1);
    }
    std::optional<std::string> tableViewtitleForFooterInSection(ui::TableView&, int s) override
    {
        if (s != 0) return std::nullopt;
        return std::string("Footer text 页脚");
    }
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& t, const ui::IndexPath& ip) override
    {
        // The style is given when a cell is made, so each style has its own reuse identifier; a
        // dequeued cell then already has the style its row wants. Row 5 gives style 1 and
        // identifier style1.
        const auto style = static_cast<ui::TableViewCellStyle>(ip.row % 4);
        const std::string id = "style" + std::to_string(ip.row % 4);
        auto cell = t.dequeueReusableCellWithIdentifier(id);
        if (!cell) cell = std::make_shared<ui::TableViewCell>(style, id);
        cell->textLabel()->setText("Row " + std::to_string(ip.row) + " 联系人");
        if (auto detail = cell->detailTextLabel()) detail->setText("detail " + std::to_string(ip.section));
        cell->imageView()->setImage(gfx::Image::filled(28, 28, Color::rgb(0.2, 0.6, 0.9)));
        // Styles repeat every 4 rows and accessories every 5, so the 12 rows of the last section
        // show 12 different pairs.
        cell->setAccessoryType(static_cast<ui::TableViewCellAccessoryType>(ip.row % 5));
        if (ip.section == 1 && ip.row == 0) cell->setAccessoryView(std::make_shared<ui::Switch>());
        return cell;
    }
};

TEST_F(LayerRenderTest, PlainAndGroupedTablesRenderHeadless)
{
    const auto dir = std::filesystem::current_path() / "snapshots";
    std::filesystem::create_directories(dir);
    auto sample = std::make_shared<TableSample>();
    for (const auto style : {ui::TableViewStyle::Plain, ui::TableViewStyle::Grouped}) {
        const bool plain = style == ui::TableViewStyle::Plain;
        auto window = std::make_shared<ui::Window>();
        auto table = std::make_shared<ui::TableView>(window->bounds(), style);
        table->setDataSource(sample);
        table->setDelegate(sample);
        window->addSubview(table);
        window->makeKeyAndVisible();
        table->selectRowAtIndexPathanimatedscrollPosition({0, 1}, false, ui::TableViewScrollPosition::None);
        const auto path = dir / (plain ? "table-plain.png" : "table-grouped.png");
        ASSERT_TRUE(ui::Renderer::writeScreenPng(path));
        gfx::ImageError error = gfx::ImageError::None;
        EXPECT_FALSE(gfx::Image::fromFile(path, &error).isNull());
        // Taken off screen so that the next pass draws its own window alone.
        window->setHidden(true);
    }
}

}  // namespace
