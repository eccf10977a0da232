/*
 * Drives the emoticon grids and keyboard panels through touches, scrolling and notifications, and
 * checks pages, cell frames, the preview bubble and the handlers called. A touch changes the
 * highlighted emoticon of a page, the page posts notifications, and the live panels of the same
 * size pass them on to their handlers. Those handlers run later on the main thread, so the tests
 * advance time or pump before looking at the results. The big-keyboard switch and the emoticon
 * table are shared: the switch selects the cell size and the notification names, so it must be set
 * before a grid is filled.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CSKits/CSPageControl.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Models/AppPayloads.h"
#include "app/Models/ZKEmoticonManager.h"
#include "app/Models/ZKEmoticonNode.h"
#include "app/Views/Emoticons/CSKeyboardPanel.h"
#include "app/Views/Emoticons/ZKEmoticonPreview.h"
#include "app/Views/Emoticons/ZKEmoticonScrollView.h"
#include "app/Views/Emoticons/ZKEmoticonsPopupView.h"
#include "app/Views/Emoticons/ZKEmoticonsView.h"
#include "app/Views/Emoticons/ZKKeyboardPanel.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using gfx::Rect;

// `count` emoticons "e0", "e1", ... without pictures.
ZKEmoticonScrollView::Nodes madeEmoticonNodes(int count)
{
    ZKEmoticonScrollView::Nodes nodes;
    for (int i = 0; i < count; ++i) {
        const std::string id = "e" + std::to_string(i);
        // The id serves as both phrases as well, so an expected entry can be written without
        // regard to the language.
        nodes.push_back(ZKEmoticonNode::nodeWithIDfileNamephrase_CNphrase_TW(id, id + ".png", id, id));
    }
    return nodes;
}

// Records the emoticon notifications of both sizes by name, the emoticon's id or phrase, or "nil".
class EmoticonNotificationLog {
public:
    EmoticonNotificationLog()
    {
        for (const char* name : {"EmoticonDidHighlighted", "EmoticonDidPicked", "backspaceDidPicked",
                                 "CSEmoticonDidHighlighted", "CSEmoticonDidPicked", "CSbackspaceDidPicked"}) {
            // Registered under `this`, so that the destructor can remove all six observers with
            // one call.
            ns::NotificationCenter::defaultCenter().addObserver(this, [this](const ns::Notification& n) {
                std::string what = "nil";
                // A highlight carries the emoticon node and a pick carries an AppText. A delete,
                // or a highlight that ends, carries neither and stays "nil".
                if (const auto node = std::dynamic_pointer_cast<ZKEmoticonNode>(n.object)) what = node->faceID();
                if (const auto text = std::dynamic_pointer_cast<AppText>(n.object)) what = text->text;
                entries.push_back(n.name + " " + what);
            }, name);
        }
    }
    // The callbacks write into this object, so they must be gone before it is.
    ~EmoticonNotificationLog() { ns::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<std::string> entries;
};

// Copies the skin picture `name` the build drew into the test bundle, when not there yet.
void provideBuiltSkin(const std::string& name)
{
    const auto built = std::filesystem::path(KV_DB_TEMPLATE_DIR).parent_path() / "Resource" / "Skins" / (name + ".png");
    const auto dir = ns::Bundle::mainBundle()->resourcePath() / "Resource" / "Skins";
    // The copy does not create folders, so the target must exist first.
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(built, dir / (name + ".png"), std::filesystem::copy_options::skip_existing);
}

// The widget fixture with the panels' skins in the bundle and the big-keyboard switch off again
// afterwards.
class EmoticonPanelTest : public widgettest::WidgetTest {
protected:
    EmoticonPanelTest()
    {
        // The base constructor runs before the members of a derived fixture are made, so the skins
        // are in place and the switch is off when PanelOnScreen creates its panels.
        for (const char* skin : {"emoticonPreview_background", "emotion_delete", "dot_nor", "dot_hightlight"}) {
            provideBuiltSkin(skin);
        }
        GlobalCore::sharedInstance().setIsBigKeyboard(false);
    }
    // Some tests end with the switch on; without this the next one would start in the big size.
    ~EmoticonPanelTest() override { GlobalCore::sharedInstance().setIsBigKeyboard(false); }

    // The grid keeps one slot for each page, and the slot is null until that page is built.
    // Returns the indices of the filled slots in ascending order.
    std::vector<int> builtPages(const ZKEmoticonScrollView& grid) const
    {
        std::vector<int> built;
        for (std::size_t i = 0; i < grid.emoticonViews().size(); ++i) {
            if (grid.emoticonViews()[i]) built.push_back(int(i));
        }
        return built;
    }
};

TEST_F(EmoticonPanelTest, PagesHold48AndOnlyTheVisiblePageAndItsNeighboursAreBuilt)
{
    struct Case {
        int emoticons;
        int pages;
        int onLastPage;
        std::vector<int> builtAtPage1;  // after scrolling to the second page
    };
    // A page takes 12 columns of 4 rows. So 97 emoticons need 3 pages with 97 - 2 x 48 = 1 on the
    // last, and of the 5 pages for 240 the last two stay unbuilt after scrolling to the second.
    const Case cases[] = {
        {0, 0, 0, {}},
        {48, 1, 48, {0}},
        {49, 2, 1, {0, 1}},
        {97, 3, 1, {0, 1, 2}},
        {240, 5, 48, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emoticons);
        const auto grid = ZKEmoticonScrollView::initWithFrame({0, 1, 625, 218});
        grid->setEmoticonNodes(madeEmoticonNodes(c.emoticons));
        EXPECT_EQ(grid->numberOfPages(), c.pages);
        EXPECT_EQ(grid->pageControl()->numberOfPages(), c.pages);
        // Directly after filling, only the first page exists, even when there is a second;
        // neighbours are added by scrolling.
        EXPECT_EQ(builtPages(*grid), c.pages ? std::vector<int>{0} : std::vector<int>{});
        EXPECT_EQ(grid->scrollView()->contentSize().width, 625.0 * c.pages);
        if (c.pages) {
            EXPECT_EQ(int(grid->getEmoticons(c.pages - 1).size()), c.onLastPage);
        }
        // An index past the end or below zero gives an empty list. With no emoticons at all, this
        // asks for page 0.
        EXPECT_TRUE(grid->getEmoticons(c.pages).empty());
        EXPECT_TRUE(grid->getEmoticons(-1).empty());
        // Scrolling to the second page (or trying to, without pages).
        grid->scrollView()->setContentOffset({625, 0});
        EXPECT_EQ(builtPages(*grid), c.builtAtPage1);
        EXPECT_EQ(grid->pageControl()->currentPage(), c.pages > 1 ? 1 : 0);
        // Pages lie side by side, each one grid width further right: page 2 starts at 1250.
        for (const int page : c.builtAtPage1) {
            EXPECT_EQ(grid->emoticonViews()[std::size_t(page)]->frame(), (Rect{625.0 * page, 0, 625, 218}));
        }
    }
}

TEST_F(EmoticonPanelTest, CellsSitInTwelveEvenColumnsInEitherSize)
{
    struct Case {
        bool big;
        int index;
        Rect frame;
    };
    // The space left over is shared by 13 gaps. Normal: (625 - 12 x 28.8) / 13 = 21.492, so column
    // 11 starts at 21.492 + 11 x 50.292 = 574.708. Big: (1024 - 12 x 40) / 13 = 41.846. Rows are
    // 46.8 or 66 apart, which puts index 47, in the fourth row, at 140.4 or 198.
    const Case cases[] = {
        {false, 0, {21.492, 0, 28.8, 28.8}},      {false, 11, {574.708, 0, 28.8, 28.8}},
        {false, 12, {21.492, 46.8, 28.8, 28.8}},  {false, 47, {574.708, 140.4, 28.8, 28.8}},
        {true, 0, {41.846, 0, 40, 40}},           {true, 11, {942.154, 0, 40, 40}},
        {true, 12, {41.846, 66, 40, 40}},         {true, 47, {942.154, 198, 40, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.big ? "big " : "normal ") << c.index);
        GlobalCore::sharedInstance().setIsBigKeyboard(c.big);
        // The same wide frame is used for both sizes, yet the normal cells still spread over 625
        // points: the columns follow the size switch and not the frame.
        const auto grid = ZKEmoticonScrollView::initWithFrame({0, 1, 1024, 352});
        grid->setEmoticonNodes(madeEmoticonNodes(48));
        const auto& node = grid->emoticonNodes()[std::size_t(c.index)];
        EXPECT_NEAR(node->frame().origin.x, c.frame.origin.x, 0.001);
        EXPECT_NEAR(node->frame().origin.y, c.frame.origin.y, 0.001);
        EXPECT_NEAR(node->frame().size.width, c.frame.size.width, 0.001);
        // The bounds differ from the frame: a normal cell of 24 shows at 28.8, a big one of 48 at
        // 40.
        EXPECT_EQ(node->bounds(), (Rect{0, 0, c.big ? 48.0 : 24.0, c.big ? 48.0 : 24.0}));
        EXPECT_EQ(node->view(), grid->emoticonViews()[0]);
    }
}

// A normal panel as the input bar shows it, at the bottom of a window, with a second normal
// panel (not on screen) and a big one alive at the same time.
class PanelOnScreen : public EmoticonPanelTest {
protected:
    PanelOnScreen()
    {
        window_->makeKeyAndVisible();
        window_->addSubview(panel_);
        // Laid out before any test converts a cell's position to a screen point.
        window_->layoutIfNeeded();
        for (const auto& panel : {panel_, other_}) {
            // The raw pointer only tells the two panels apart. A shared pointer here would let a
            // handler keep its own panel alive.
            panel->addEmoticonDidPickedHandler([this, p = panel.get()](const std::string& text) {
                events_.push_back((p == panel_.get() ? "first pick " : "second pick ") + text);
            });
            panel->addBackspaceDidPickedHandler(
                [this, p = panel.get()] { events_.push_back(p == panel_.get() ? "first delete" : "second delete"); });
        }
        big_->addBackspaceDidPickedHandler([this] { events_.push_back("big delete"); });
    }

    const std::shared_ptr<ZKEmoticonScrollView>& grid() const { return panel_->emoticonsPopupView()->emoticonsScrollView(); }
    std::shared_ptr<ZKEmoticonsView> page0() const { return grid()->emoticonViews()[0]; }
    // The screen point at the middle of emoticon `index` of page 0.
    gfx::Point centre(int index) const
    {
        // The frame comes from the shared table and is read in the coordinates of page 0, so the
        // index must be below 48 and below the size of the table.
        const Rect f = ZKEmoticonManager::sharedInstance().emoticons()[std::size_t(index)]->frame();
        return page0()->convertPointToScreen({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
    }
    // The bare phrase, as the pick notification carries it; the panels' pick handlers receive it
    // in square brackets.
    std::string phrase(int index) const { return ZKEmoticonManager::sharedInstance().emoticons()[std::size_t(index)]->phrase(); }
    std::string id(int index) const { return ZKEmoticonManager::sharedInstance().emoticons()[std::size_t(index)]->faceID(); }

    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>();
    // The top at 550 plus the height of 218 reaches down to 768.
    std::shared_ptr<ZKKeyboardPanel> panel_ = ZKKeyboardPanel::initWithFrame({0, 550, 1024, 218});
    std::shared_ptr<ZKKeyboardPanel> other_ = ZKKeyboardPanel::initWithFrame({0, 550, 1024, 218});
    std::shared_ptr<CSKeyboardPanel> big_ = CSKeyboardPanel::initWithFrame({0, 0, 1024, 352});
    // What the handlers reported, in the order in which they ran.
    std::vector<std::string> events_;
};

TEST_F(PanelOnScreen, SlidingMovesTheHighlightAndBubbleAndLiftingPicksTheEmoticonUnderTheFinger)
{
    // The slide below passes over emoticons 0, 1 and 2.
    ASSERT_GE(ZKEmoticonManager::sharedInstance().emoticons().size(), 3u);
    EmoticonNotificationLog log;
    auto& app = ui::Application::shared();
    const auto& bubble = panel_->emoticonPreviewView();
    const auto& scroll = *grid()->scrollView();
    const gfx::Point a = centre(0), b = centre(1), c = centre(2);
    // A cell's centre is 14.4 below its top, so this point is at 37.4, between the end of the
    // first row at 28.8 and the start of the second at 46.8.
    const gfx::Point between = {b.x, b.y + 23};  // in the gap under the first row

    struct Step {
        ui::TouchPhase phase;
        gfx::Point at;
        bool bubbleShown;
        double bubbleX;  // the emoticon's x - 26
        // Scrolling is off from the first move until the finger lifts; otherwise sliding across
        // the cells would drag the pages along.
        bool scrollEnabled;
    };
    // The step is the distance between columns, 28.8 + 21.492.
    const double x0 = 21.492 - 26, step = 50.292;
    const Step steps[] = {
        {ui::TouchPhase::Began, a, true, x0, true},
        {ui::TouchPhase::Moved, {a.x + 3, a.y}, true, x0, false},
        {ui::TouchPhase::Moved, b, true, x0 + step, false},
        {ui::TouchPhase::Moved, between, false, 0, false},
        {ui::TouchPhase::Moved, c, true, x0 + 2 * step, false},
        {ui::TouchPhase::Ended, c, false, 0, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(int(s.phase));
        app.sendTouch(s.phase, s.at);
        advance(0.2);  // past the scroll view's delay of content touches
        advance(0);    // the panel's turn
        EXPECT_EQ(!bubble->isHidden(), s.bubbleShown);
        // The position is compared only while the bubble shows, so the zeros in the other rows are
        // just fillers.
        if (s.bubbleShown) {
            EXPECT_NEAR(bubble->frame().origin.x, s.bubbleX, 0.001);
            EXPECT_EQ(bubble->frame().origin.y, -65);
            EXPECT_EQ(bubble->frame().size, (gfx::Size{80, 120}));
        }
        EXPECT_EQ(scroll.isScrollEnabled(), s.scrollEnabled);
        EXPECT_EQ(scroll.contentOffset(), (gfx::Point{0, 0}));
    }
    // Six steps give six entries, but not one each. The small move inside emoticon 0 posts nothing
    // because the highlight does not change, the gap posts "nil", and lifting posts two: the
    // highlight ends first, then the pick follows.
    const std::vector<std::string> posted = {
        "EmoticonDidHighlighted " + id(0), "EmoticonDidHighlighted " + id(1), "EmoticonDidHighlighted nil",
        "EmoticonDidHighlighted " + id(2), "EmoticonDidHighlighted nil", "EmoticonDidPicked " + phrase(2),
    };
    EXPECT_EQ(log.entries, posted);
    // Hiding the bubble does not clear it; it keeps the last emoticon shown.
    EXPECT_EQ(bubble->emoticonNode(), ZKEmoticonManager::sharedInstance().emoticons()[2]);
    EXPECT_EQ(bubble->previewPhraseLabel()->text(), phrase(2));
    EXPECT_EQ(bubble->previewImageView()->frame(), (Rect{25, 21, 30, 30}));
    // Both normal panels hear the pick, the big one does not.
    EXPECT_EQ(events_, (std::vector<std::string>{"first pick [" + phrase(2) + "]", "second pick [" + phrase(2) + "]"}));
}

TEST_F(PanelOnScreen, EveryLivePanelOfTheSizeHearsTheDeleteAndALaterHandlerReplacesTheEarlier)
{
    // Takes the place of the handler set in the fixture for this panel only; the second panel
    // keeps its own.
    panel_->addEmoticonDidPickedHandler([this](const std::string& text) { events_.push_back("replaced pick " + text); });
    // The page's delete button is never placed; its action is the path.
    page0()->deleteBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_TRUE(events_.empty());  // the handlers run later, on the main thread
    ASSERT_TRUE(kvtest::pumpUntil([this] { return events_.size() >= 2; }, 5));
    ns::NotificationCenter::defaultCenter().postNotificationName("EmoticonDidPicked", std::make_shared<AppText>("x"));
    // The pick has been posted but not delivered yet: its handlers wait for the main thread's next
    // turn.
    EXPECT_EQ(events_.size(), 2u);
    advance(0);
    // Each panel's delete takes its own trip through a global queue: the two may come back in
    // either order.
    std::sort(events_.begin(), events_.begin() + 2);
    EXPECT_EQ(events_, (std::vector<std::string>{"first delete", "second delete", "replaced pick [x]", "second pick [x]"}));
    EXPECT_EQ(page0()->deleteBtn()->frame(), Rect{});
}

TEST_F(PanelOnScreen, IndicatorTapScrollsToItsPageWithoutTheIndicatorMovingOnTheWay)
{
    // A local grid of its own, with made emoticons, so that the number of pages does not depend on
    // the shared table.
    const auto grid = ZKEmoticonScrollView::initWithFrame({0, 1, 625, 218});
    window_->addSubview(grid);
    // 150 emoticons fill 3 pages and put 6 on a fourth.
    grid->setEmoticonNodes(madeEmoticonNodes(150));
    window_->layoutIfNeeded();
    const Rect dots = grid->pageControl()->frame();
    EXPECT_EQ(dots, (Rect{0, 198, 625, 20}));
    // The tap lands at 500 of 625, far to the right, yet moves on by just one page.
    ui::Application::shared().tap(grid->convertPointToScreen({dots.size.width * 0.8, dots.origin.y + 10}));
    EXPECT_EQ(grid->pageControl()->currentPage(), 1);
    // Follows the scroll for half a second in small steps. Offsets on the way still lie nearer to
    // page 0, and taking the page from them would make the indicator jump back.
    for (int i = 0; i < 10; ++i) {
        advance(0.05);
        EXPECT_EQ(grid->pageControl()->currentPage(), 1);
    }
    EXPECT_EQ(grid->scrollView()->contentOffset(), (gfx::Point{625, 0}));
    // Page 2 is not built after this scroll, unlike after the direct jump in the paging test,
    // which builds both neighbours.
    EXPECT_EQ(builtPages(*grid), (std::vector<int>{0, 1}));
}

TEST_F(PanelOnScreen, BigSizeWhileTheSwitchIsOnAndNormalPagesAfterTheComposerGoes)
{
    EmoticonNotificationLog log;
    // Switched on before the grid is made, so its pages use the big cells and the names that begin
    // with CS.
    GlobalCore::sharedInstance().setIsBigKeyboard(true);
    const auto grid = ZKEmoticonScrollView::initWithFrame({0, 1, 1024, 352});
    // Thirteen emoticons, so that index 12 opens the second row.
    grid->setEmoticonNodes(madeEmoticonNodes(13));
    // Holding the old page keeps its address in use, so the comparison further down cannot mistake
    // a new page for it.
    const auto bigPage = grid->emoticonViews()[0];
    EXPECT_EQ(grid->scrollView()->frame(), (Rect{0, 40, 1024, 352}));
    EXPECT_EQ(grid->emoticonNodes()[12]->frame().origin.y, 66);
    bigPage->setHighlightedNode(grid->emoticonNodes()[0]);
    bigPage->backspace();
    // Gives the normal panels a turn, in which they would show their bubble had they heard the
    // highlight.
    advance(0);
    // The normal panel's bubble stays hidden: big highlights are not its own.
    EXPECT_TRUE(panel_->emoticonPreviewView()->isHidden() || !panel_->emoticonPreviewView()->emoticonNode());
    EXPECT_TRUE(kvtest::pumpUntil([this] { return !events_.empty(); }, 5));
    EXPECT_EQ(events_, std::vector<std::string>{"big delete"});

    // The switch goes off before the notification, because the grids lay out their new pages in
    // the size it gives at that moment.
    GlobalCore::sharedInstance().setIsBigKeyboard(false);
    ns::NotificationCenter::defaultCenter().postNotificationName("BigKeyboardDidDismiss");
    // Every grid shows the table again in the normal size, on new pages.
    EXPECT_NE(grid->emoticonViews()[0], bigPage);
    // The thirteen made emoticons are gone; the grid has gone back to the shared table.
    EXPECT_EQ(grid->emoticonNodes().size(), ZKEmoticonManager::sharedInstance().emoticons().size());
    const auto& first = ZKEmoticonManager::sharedInstance().emoticons()[0];
    EXPECT_NEAR(first->frame().origin.x, 21.492, 0.001);
    EXPECT_EQ(first->bounds(), (Rect{0, 0, 24, 24}));
    // Just the two big notifications were logged: rebuilding the pages posts nothing.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"CSEmoticonDidHighlighted e0", "CSbackspaceDidPicked nil"}));
}

TEST_F(PanelOnScreen, RendersBothSizesForLooking)
{
    // Emoticon 14 is the third cell of the second row. The touch is held down so that the bubble
    // is in the picture.
    ui::Application::shared().sendTouch(ui::TouchPhase::Began, centre(14));
    advance(0.2);
    advance(0);
    const auto normal = std::make_shared<ui::View>(Rect{0, 0, 1024, 340});
    normal->setBackgroundColor(gfx::Color::white(1));
    // Moved down by 120 to leave room for the bubble, which starts 65 above the panel. The panel
    // ends at 338, inside the 340 of the backing view.
    panel_->setFrame({0, 120, 1024, 218});
    normal->addSubview(panel_);
    widgettest::keepSnapshot(ui::Renderer::renderView(*normal), "emoticon_panel_normal");
    // Ends the held touch without picking anything.
    ui::Application::shared().sendTouch(ui::TouchPhase::Cancelled, centre(14));

    GlobalCore::sharedInstance().setIsBigKeyboard(true);
    const auto big = CSKeyboardPanel::initWithFrame({0, 0, 1024, 352});
    // This panel is in no window, so it is laid out by hand before it is drawn.
    big->layoutIfNeeded();
    const gfx::Image image = ui::Renderer::renderView(*big);
    widgettest::keepSnapshot(image, "emoticon_panel_big");
    EXPECT_FALSE(image.isNull());
}

}  // namespace
