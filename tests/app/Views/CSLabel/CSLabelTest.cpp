/*
 * Drives a rich-text label through simulated touches and checks what it lights up, hands on,
 * copies, measures and draws. The touch tests share one path: show() replaces the document and
 * lays it out, frames() flattens it, pointOf() turns a frame into a screen point, and press(),
 * lift() or tap() send a touch there. Results are read from the label's highlight, the addresses
 * collected by the screen, the calls recorded by the transfer centre and the notice over the
 * screen. A tapped link stays lit briefly, so the clock must be advanced before its highlight is
 * expected to be gone.
 */
#include "app/Views/CSLabel/CSLabel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMUserLocation_Msg.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "app/Views/CSLabel/CSAccessibilityElement.h"
#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/Views/CSLabel/Stylesheet/CSStyleSheet.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "app/Views/CSLabel/Text/Frame/CSBoxFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSTextFrame.h"
#include "app/Views/CSLabel/Text/Node/CSLinkNode.h"
#include "app/Views/CSLabel/Text/Node/CSLocationNode.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "platform/ui/categories/UIViewAdditions.h"
#include "tests/app/Views/CSLabel/RichTextTestSupport.h"
#include "tests/platform/ui/UiTestFixture.h"
#include "tests/support/fakes/FakeCoreData.h"
#include "tests/support/fakes/FakeNeighbours.h"
#include "tests/support/fakes/FakeRichTextHosts.h"

namespace {

using richtext_test::flatten;
using richtext_test::framesOfKind;

// 2 to the power of 40 bytes, far more than the 4096-byte file of the transfer cases, so free
// space never decides the outcome where this is used.
constexpr std::int64_t kPlentyOfSpace = std::int64_t{1} << 40;

// The transfer-centre stand-in, recording also the requests of the user's actions (in place of
// carrying them out).
class RecordingCentre : public kvfake::FakeFileTransferCenter {
public:
    // The overrides note only the call's name and the task's ID and leave the task alone, so a
    // status that differs after a tap was changed by the code under test.
    void downloadFile(const std::shared_ptr<CEIMFTTask>& task) override { record("downloadFile", {task->TaskID()}); }
    void pauseFTTask(const std::shared_ptr<CEIMFTTask>& task) override { record("pauseFTTask", {task->TaskID()}); }
    void resumeFTTask(const std::shared_ptr<CEIMFTTask>& task) override { record("resumeFTTask", {task->TaskID()}); }
};

// Counts the table's reloads by the questions a reload asks its data source.
class CountingSource : public ui::TableViewDataSource {
public:
    int tableViewnumberOfRowsInSection(ui::TableView&, int) override
    {
        // With no rows the table has no reason to ask for cells, so the message cell added by hand
        // in the fixture stays the only one. A reload shows as a higher count, whatever the exact
        // number of questions.
        ++asked;
        return 0;
    }
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override
    {
        return nullptr;
    }
    int asked = 0;
};

// A conversation screen in a window: its view holds a table, the table a message cell at
// (100, 100) and the cell a label at (10, 10) with a content inset. The transfer centre and
// the data store are stand-ins; texts are their keys; one emoticon is known.
class CSLabelTest : public uitest::UiTest {
protected:
    // Builds the tree from the window inwards, so that the label is already on screen when a test
    // first shows a document. The two pictures are written last, but before any markup can name
    // them.
    CSLabelTest()
    {
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        table->setDataSource(source);
        // A press has to reach the label at once: the tests read the highlight straight after the
        // touch begins, without advancing the clock.
        table->setDelaysContentTouches(false);
        screen->view()->addSubview(table);
        cell->setFrame({100, 100, 400, 300});
        table->addSubview(cell);
        // Left and right take 6 + 5 = 11 from the width, top and bottom 4 + 3 = 7 from the height.
        // The label is 160 wide, so its text is laid out 149 wide; the tests below use these sums.
        label->setContentInset({.top = 4, .left = 6, .bottom = 3, .right = 5});
        cell->addSubview(label);
        richtext_test::writePng(data_.bundle() / "Resource/Skins/chat_images_default.png", 100, 80,
                                gfx::Color::rgb(0.8, 0.8, 0.8));
        richtext_test::writePng(data_.bundle() / "Resource/Face/smile.png", 24, 24, gfx::Color::rgb(1, 0.8, 0.1));
    }
    // The transfer test installs a reader with a fixed figure; an empty one is put back here so
    // that the figure does not carry over into the next test.
    ~CSLabelTest() override { (void)setFreeSpaceReader({}); }

    // A fixed language of 1 makes the emoticon read as its first phrase, which the copy test
    // expects. Returning the key as the text lets a test compare a notice with its key instead of
    // a translation.
    static CSRichTextHooks hooks()
    {
        CSRichTextHooks h;
        h.emoticons = std::make_shared<CSEmoticonTable>(std::vector<CSEmoticon>{{"1", "smile.png", "微笑", "微笑TW"}});
        h.lanType = [] { return 1; };
        h.stringWithKey = [](std::string_view key) { return std::string(key); };
        return h;
    }

    // Lays out at once, because frames() needs the bounds of the new document. Frames fetched
    // before this call belong to the previous document and must be fetched again.
    void show(std::string_view markup)
    {
        label->setHtml(markup);
        label->layoutIfNeeded();
    }
    // One link can give several "inline" entries, one for each line it is split over, so callers
    // must not take the number of entries for the number of links.
    std::vector<richtext_test::FrameInfo> frames(std::string_view kind)
    {
        return framesOfKind(flatten(label->text()->rootFrame()), kind);
    }
    // The screen point at the middle of a frame of the label's document.
    gfx::Point pointOf(const richtext_test::FrameInfo& frame) const
    {
        // Frame bounds are relative to the document, which starts inside the insets; converting to
        // a null view gives window coordinates. A frame of 20 by 10 at the document's origin has
        // its middle at (10, 5), which is (16, 9) in the label.
        const gfx::Rect& b = frame.bounds;
        return label->convertPointTo({b.midX() + label->contentInset().left, b.midY() + label->contentInset().top},
                                     nullptr);
    }
    void press(gfx::Point point) { ui::Application::shared().sendTouch(ui::TouchPhase::Began, point); }
    void lift(gfx::Point point) { ui::Application::shared().sendTouch(ui::TouchPhase::Ended, point); }
    // The short pause separates the two phases but does not wait for the highlight to fade, so the
    // link is still lit on return. Callers advance the clock by 0.06 when they need it out.
    void tap(gfx::Point point)
    {
        press(point);
        advance(0.01);
        lift(point);
    }
    // State 0 is the normal look and 1 the lit one. The tests compare the returned pointers, not
    // the contents, so the sheet must hand out the same object each time for the same state.
    std::shared_ptr<CSStyle> linkStyle(int state) const
    {
        return CSStyleSheet::globalStyleSheet()->styleWithSelectorforState("linkText:", state);
    }
    // Null when no notice is showing over the screen's view.
    std::shared_ptr<ui::ProgressHUD> notice() { return ui::ProgressHUD::HUDForView(*screen->view()); }

    // The order of these members matters. Data root, hooks and seams come first, so they are in
    // place before the views are made, and since members are destroyed in reverse, they are
    // released after the fixture's handles on the window and its views.
    richtext_test::ScopedDataRoot data_;
    ScopedRichTextHooks hooks_{hooks()};
    std::shared_ptr<RecordingCentre> centre = std::make_shared<RecordingCentre>();
    ScopedSeam<FileTransferCenter> centreScope_{centre};
    std::shared_ptr<kvfake::FakeCoreData> store = std::make_shared<kvfake::FakeCoreData>();
    ScopedSeam<CoreData> storeScope_{store};
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 1024, 768));
    std::shared_ptr<kvfake::FakeConversationScreen> screen = std::make_shared<kvfake::FakeConversationScreen>();
    std::shared_ptr<CountingSource> source = std::make_shared<CountingSource>();
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>(gfx::Rect(0, 0, 1024, 768));
    std::shared_ptr<kvfake::FakeMessageCell> cell = std::make_shared<kvfake::FakeMessageCell>();
    std::shared_ptr<CSLabel> label = std::make_shared<CSLabel>(gfx::Rect(10, 10, 160, 200));
};

// Whether every piece of the lit link wears `style`.
void expectPiecesStyled(const std::vector<richtext_test::FrameInfo>& pieces, const std::shared_ptr<CSStyle>& style)
{
    // The cast is unchecked: callers must pass entries from frames("inline") of the document that
    // is still in the label, as the frame pointers are followed here.
    for (const auto& piece : pieces) EXPECT_EQ(style, static_cast<CSInlineFrame*>(piece.frame)->style());
}

// Follows one highlight through the ways it can end: a lift, a cancelled touch, a press on another
// link and a new layout.
TEST_F(CSLabelTest, ALinkLightsUpWholeAndReturnsToNormal)
{
    // The address is longer than a line of the label: its frame is split over lines.
    show("go to http://a.example/a/rather/long/path/that/wraps now");
    const auto pieces = frames("inline");
    // With a single piece, front() and back() would be the same frame, and the spread of the
    // highlight over several lines would go untested.
    ASSERT_GE(pieces.size(), 2u);

    struct Ending {
        const char* name;
        std::function<void(gfx::Point)> end;
    };
    // The two endings differ in time. A lift needs 0.06 on the clock before the highlight is gone,
    // while a cancelled touch must drop it at once, so the second entry does not advance the
    // clock.
    const Ending endings[] = {
        {"finger lifted",
         [this](gfx::Point p) {
             lift(p);
             advance(0.06);
         }},
        {"touch cancelled", [](gfx::Point p) { ui::Application::shared().sendTouch(ui::TouchPhase::Cancelled, p); }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        // Only the last piece is touched, yet the checks below cover all of them: the highlight
        // must spread from the piece under the finger to the whole link. The pieces stay usable in
        // both rounds because no new document is shown in between.
        const gfx::Point point = pointOf(pieces.back());
        press(point);
        auto link = std::dynamic_pointer_cast<CSLinkNode>(label->highlightedNode());
        ASSERT_TRUE(link);
        EXPECT_EQ("http://a.example/a/rather/long/path/that/wraps", link->URL());
        expectPiecesStyled(pieces, linkStyle(1));
        ending.end(point);
        EXPECT_FALSE(label->highlightedNode());
        EXPECT_FALSE(label->highlightedFrame());
        expectPiecesStyled(pieces, linkStyle(0));
    }
    // Lifting lights the link a moment longer.
    tap(pointOf(pieces.front()));
    EXPECT_TRUE(label->highlightedNode());
    advance(0.06);
    EXPECT_FALSE(label->highlightedNode());

    // A second link pressed while the first is still lit: the first goes back to normal.
    show(R"(<a href="A">one</a> and <a href="B">two</a>)");
    const auto links = frames("inline");
    ASSERT_EQ(2u, links.size());
    // The clock is not advanced after this tap, so the first link is still in its lit moment when
    // the second is pressed.
    tap(pointOf(links[0]));
    press(pointOf(links[1]));
    EXPECT_EQ(linkStyle(0), static_cast<CSInlineFrame*>(links[0].frame)->style());
    EXPECT_EQ(linkStyle(1), static_cast<CSInlineFrame*>(links[1].frame)->style());
    // Finishes the touch and lets the highlight run out before the document is replaced, so that
    // the next part starts with nothing lit.
    lift(pointOf(links[1]));
    advance(0.06);
    show("go to http://a.example/a/rather/long/path/that/wraps now");
    const auto again = frames("inline");

    // A new width lays the text out again and drops the highlight.
    press(pointOf(again.front()));
    // Without a highlight to begin with, the checks after the new layout would pass for the wrong
    // reason.
    ASSERT_TRUE(label->highlightedFrame());
    // Only the width changes, from 160 to 300, so the text must be laid out again at 300 - 6 - 5 =
    // 289.
    label->setFrame({10, 10, 300, 200});
    label->layoutIfNeeded();
    EXPECT_EQ(300 - 6 - 5, label->text()->width());
    EXPECT_FALSE(label->highlightedNode());
    EXPECT_FALSE(label->highlightedFrame());
    // Ends the open touch. pointOf() reads only the bounds copied into the entry and not the frame
    // pointer, so the entry can still be used after the new layout.
    lift(pointOf(again.front()));
}

// Taps one frame in each kind of content and checks both the type of node that lights up and what
// reaches the screen afterwards.
TEST_F(CSLabelTest, OnlyLinksAndLocationsLightUp)
{
    kvtest::TempDir dir;
    const auto picture = dir / "sent.png";
    richtext_test::writePng(picture, 40, 30);
    auto place = std::make_shared<CEIMUserLocation_Msg>();
    // The two coordinates differ, so a swap would show in the address checked at the end, where
    // longitude comes first and both have six decimals: 116.4 becomes 116.400000.
    place->setlongitude(116.4);
    place->setlatitude(39.9);
    place->settext("Main Street 1");
    place->setlocationType(2);
    auto located = std::make_shared<CEIMSUCMsg>();
    located->setFace(6);
    located->setlocation(place);

    struct Case {
        const char* name;
        std::string markup;
        const char* kind;  // the frame tapped
        const char* lit;   // "link", "location" or "none"
    };
    // The order counts: the screen's addresses are compared by position at the end, the picture
    // first and the location second. The two "none" rows must add nothing between or after them.
    const Case cases[] = {
        {"a received picture's placeholder",
         R"(<a href="T1,hitToLoad"><img src="bundle://Resource/Skins/chat_images_default.png" size = "2048" /></a>)",
         "image", "link"},
        {"a sent picture still moving", R"(<img src=")" + picture.string() + R"(" guid = "T2" progress = "0.5" />)",
         "image", "none"},
        {"a location", translateWithMsgWithOneLine("x", *located, false).value(), "location", "location"},
        {"plain text", "only words here", "text", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.markup);
        const auto tapped = frames(c.kind);
        ASSERT_FALSE(tapped.empty());
        // A frame without width would put the tap on an edge rather than inside the content, and
        // the result would say nothing.
        ASSERT_GT(tapped.front().bounds.size.width, 0);
        press(pointOf(tapped.front()));
        const auto node = label->highlightedNode();
        // The three checks together leave one outcome per row: a node of the wrong type fails two
        // of them, and a node of some other type fails the last one for a "none" row.
        EXPECT_EQ(std::string(c.lit) == "link", std::dynamic_pointer_cast<CSLinkNode>(node) != nullptr);
        EXPECT_EQ(std::string(c.lit) == "location", std::dynamic_pointer_cast<CSLocationNode>(node) != nullptr);
        EXPECT_EQ(std::string(c.lit) == "none", node == nullptr);
        lift(pointOf(tapped.front()));
        advance(0.06);
        EXPECT_FALSE(label->highlightedNode());
    }
    // The picture's link (its cell's message carries no task) and the location went to the
    // screen.
    ASSERT_EQ(2u, screen->urls.size());
    EXPECT_EQ("T1,hitToLoad", screen->urls[0]);
    EXPECT_EQ("Location,116.400000,39.900000,Main Street 1", screen->urls[1]);
}

// For a received file, waiting or failed leads to a download, paused to a resume and moving to a
// pause. A finished transfer opens its file, or downloads again if a received one is gone. A full
// disk turns a download into a notice, and a sent file that is not finished does nothing beyond
// the reload.
TEST_F(CSLabelTest, TransferActionsFollowTheTaskAndReloadTheTable)
{
    kvtest::TempDir dir;
    const auto present = dir / "kept.txt";
    std::ofstream(present) << "kept";
    // Only a name: no file is created here, which is what makes the "file deleted" rows find
    // nothing.
    const auto missing = dir / "deleted.txt";

    struct Case {
        const char* name;
        int taskType;
        int status;
        bool filePresent;
        std::int64_t freeSpace;
        const char* centreCall;  // "" for none
        bool diskFull;
        bool opened;  // the file's path went to the screen
    };
    // The row with a kept file and no free space is deliberate in its result: opening needs no
    // room, so no notice may appear.
    const Case cases[] = {
        {"received, not started", kFTTaskReceive, kFTStatusWaiting, false, kPlentyOfSpace, "downloadFile", false, false},
        {"received, not started, disk full", kFTTaskReceive, kFTStatusWaiting, false, 0, "", true, false},
        {"received, failed", kFTTaskReceive, kFTStatusFailed, false, kPlentyOfSpace, "downloadFile", false, false},
        {"received, failed, disk full", kFTTaskReceive, kFTStatusFailed, false, 0, "", true, false},
        {"received, paused", kFTTaskReceive, kFTStatusPaused, false, kPlentyOfSpace, "resumeFTTask", false, false},
        {"received, moving", kFTTaskReceive, kFTStatusTransferring, false, kPlentyOfSpace, "pauseFTTask", false, false},
        {"sent, finished, file kept", kFTTaskSend, kFTStatusFinished, true, kPlentyOfSpace, "", false, true},
        {"received, finished, file kept", kFTTaskReceive, kFTStatusFinished, true, 0, "", false, true},
        {"received, finished, file deleted", kFTTaskReceive, kFTStatusFinished, false, kPlentyOfSpace, "downloadFile",
         false, false},
        {"received, finished, file deleted, disk full", kFTTaskReceive, kFTStatusFinished, false, 0, "", true, false},
        {"sent, moving", kFTTaskSend, kFTStatusTransferring, false, kPlentyOfSpace, "", false, false},
        {"sent, failed", kFTTaskSend, kFTStatusFailed, false, kPlentyOfSpace, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies the row's figure into the reader, so that it does not depend on the loop
        // variable. It must be set before the tap, when the choice between download and notice is
        // made.
        setFreeSpaceReader([space = c.freeSpace] { return space; });
        auto task = std::make_shared<CEIMFTTask>();
        task->setTaskID("T");
        task->setTaskType(c.taskType);
        task->setStatus(c.status);
        // Larger than the 0 bytes free in the disk-full rows and far smaller than the space in the
        // others.
        task->FileInfo()->setFileSize(4096);
        cell->message = std::make_shared<CEIMSUCMsg>();
        cell->message->setFTTask(task);
        const std::string path = (c.filePresent ? present : missing).string();
        // The link's address depends on the status: a finished transfer carries the file's path,
        // any other carries the task's ID "T" followed by ",hitToLoad".
        show(R"(<a href=")" + (c.status == kFTStatusFinished ? path : "T,hitToLoad") + R"(">report.pdf</a>)");
        // Cleared, and the reload count taken, after the document is shown and before the tap, so
        // that only what the tap causes is counted.
        centre->clearCalls();
        screen->urls.clear();
        const int reloads = source->asked;

        tap(pointOf(frames("inline").at(0)));

        const auto calls = centre->callNames();
        // front() is evaluated only when the expectation fails, and then there is at least one
        // call to name.
        if (*c.centreCall == '\0') {
            EXPECT_TRUE(calls.empty()) << calls.front();
        } else {
            EXPECT_EQ(std::vector<std::string>{c.centreCall}, calls);
        }
        // A reload is expected in every row, including those where neither the centre nor the
        // screen is asked for anything.
        EXPECT_GT(source->asked, reloads);
        EXPECT_EQ(c.opened ? std::vector<std::string>{path} : std::vector<std::string>{}, screen->urls);
        auto hud = notice();
        // Stops the test on a mismatch, since the following rows share the same screen and a
        // leftover notice would spoil their result.
        ASSERT_EQ(c.diskFull, hud != nullptr);
        if (hud) {
            EXPECT_EQ(ui::ProgressHUDMode::CustomView, hud->mode());
            EXPECT_EQ("STR_PUBLIC_DiskFull", hud->labelText());
            EXPECT_TRUE(std::dynamic_pointer_cast<ui::ImageView>(hud->customView()));
            // The download that found no room leaves its task failed; in the waiting row this is a
            // real change of status.
            EXPECT_EQ(kFTStatusFailed, task->Status());
            // The two steps bracket the notice's life: still there after 3.9 and gone after 3.9 +
            // 0.2 = 4.1.
            advance(3.9);
            EXPECT_TRUE(notice());
            advance(0.2);
            EXPECT_FALSE(notice());
        }
        // Lets the tapped link go dark before the next row replaces the document.
        advance(0.06);
    }
}

// Keeps one running count of addresses: the first tap brings it to 1, and each later part must
// leave it there.
TEST_F(CSLabelTest, AddressesReachOnlyTheNearestConversationScreen)
{
    // A web link in a text message (no task) goes to the screen.
    cell->message = std::make_shared<CEIMSUCMsg>();
    show("see http://a.example/x");
    tap(pointOf(frames("inline").at(0)));
    EXPECT_EQ(std::vector<std::string>{"http://a.example/x"}, screen->urls);
    advance(0.06);

    // A new document while a finger is down: the link pressed belonged to the old one, and
    // lifting acts on nothing.
    show("see http://old.example/");
    const gfx::Point pressed = pointOf(frames("inline").at(0));
    // The point was computed beforehand because the frame it came from goes away with the old
    // document, while the lift must land on the same spot.
    press(pressed);
    ASSERT_TRUE(label->highlightedNode());
    show("no links now");
    EXPECT_FALSE(label->highlightedNode());
    lift(pressed);
    EXPECT_EQ(1u, screen->urls.size());

    // Inside another controller's view within the screen, nothing is handed on.
    auto inner = std::make_shared<ui::ViewController>();
    screen->addChildViewController(inner);
    // Large enough to contain the label at (10, 10), so the touch is delivered through this view.
    inner->view()->setFrame({0, 0, 600, 500});
    // Adding the label here takes it out of the message cell. Its nearest controller is now the
    // inner one, which is not a conversation screen, and the search must not go on to the screen
    // around it.
    inner->view()->addSubview(label);
    screen->view()->addSubview(inner->view());
    show("see http://b.example/y");
    tap(pointOf(frames("inline").at(0)));
    EXPECT_EQ(1u, screen->urls.size());
    advance(0.06);

    // Nor in a window without any controller.
    auto bare = std::make_shared<ui::Window>(gfx::Rect(0, 0, 1024, 768));
    bare->makeKeyAndVisible();
    bare->addSubview(label);
    show("see http://c.example/z");
    const gfx::Point point = pointOf(frames("inline").at(0));
    press(point);
    // Lighting up does not depend on a controller; only handing the address on does.
    EXPECT_TRUE(label->highlightedNode());
    lift(point);
    EXPECT_EQ(1u, screen->urls.size());
}

TEST_F(CSLabelTest, ADocumentMeasuredBeforeItIsShownPlacesItsOverlays)
{
    kvfake::ScopedOverlayViews views;
    kvtest::TempDir dir;
    const auto picture = dir / "moving.png";
    richtext_test::writePng(picture, 40, 30);
    // As a bubble cell does: the document is measured first, then handed to the label.
    auto doc = CSText::textFromXHTML(R"(<img src=")" + picture.string() + R"(" guid = "T" progress = "0.5" />)");
    // 149 is what the label itself would use, 160 - 6 - 5, so laying it out afterwards must leave
    // the document's width as it is.
    doc->setWidth(149);
    (void)doc->height();
    label->setText(doc);
    label->layoutIfNeeded();
    EXPECT_EQ(149, doc->width());
    (void)ui::Renderer::renderView(*label);
    // Exactly one view after measuring, layout and drawing: measuring the document before it had a
    // label must not leave a second one behind.
    ASSERT_EQ(1u, views.pictures.size());
    EXPECT_EQ(label.get(), views.pictures[0]->superview());
    EXPECT_EQ("T", views.pictures[0]->guid);
    // Letting the document go takes its overlay off the label.
    label->setText(nullptr);
    // This handle also owns the document, so clearing the label alone is not enough to let it go.
    // The view itself is kept by the recorder and can still be asked for its parent.
    doc.reset();
    EXPECT_EQ(nullptr, views.pictures[0]->superview());
}

TEST_F(CSLabelTest, SizeThatFitsResizesTheLabel)
{
    show("short");
    // The size passed in has no effect on the result, which comes from the label's current width.
    // The returned size and the label's new frame differ: the first has the full text width, 149 +
    // 11 = 160, the second the widest line.
    const gfx::Size size = label->sizeThatFits({999, 999});
    const double textWidth = 160 - 6 - 5;
    EXPECT_EQ(textWidth, label->text()->width());
    EXPECT_EQ(gfx::Size(textWidth + 11, label->text()->height() + 7), size);
    // The label itself took the widest line and the text's height.
    EXPECT_EQ(gfx::Rect(10, 10, label->text()->maxLineWidth() + 11, label->text()->height() + 7), label->frame());
    // One short word is narrower than the 149 available, so the label must have shrunk.
    EXPECT_LT(label->frame().size.width, 160);
    // Without a document only the insets remain.
    auto empty = std::make_shared<CSLabel>(gfx::Rect(0, 0, 50, 50));
    empty->setContentInset({.top = 1, .left = 2, .bottom = 3, .right = 4});
    // 2 + 4 = 6 across and 1 + 3 = 4 down.
    EXPECT_EQ(gfx::Size(6, 4), empty->sizeThatFits({}));
    EXPECT_EQ(gfx::Size(6, 4), empty->frame().size);
}

TEST_F(CSLabelTest, CopyGivesThePlainTextWithAddressesAndPhrases)
{
    auto holder = std::make_shared<ui::ImageView>(gfx::Rect(0, 0, 300, 100));
    // Lit beforehand, so that the later check can show that copying puts the surrounding view's
    // highlight out.
    holder->setHighlighted(true);
    cell->addSubview(holder);
    holder->addSubview(label);
    show(R"(hi <img src="bundle://Resource/Face/smile.png"/> see <a href="http://a.example/p">the page</a>)");

    EXPECT_TRUE(label->becomeFirstResponder());
    EXPECT_TRUE(label->isHighlighted());
    auto& menu = ui::MenuController::sharedMenuController();
    ASSERT_TRUE(menu.isMenuVisible());
    ASSERT_EQ(1u, menu.visibleItems().size());
    EXPECT_EQ(ui::kActionCopy, menu.visibleItems()[0].action);
    menu.performItem(0);
    // The emoticon is copied as its phrase in brackets and the link as its address instead of the
    // words it shows.
    EXPECT_EQ("hi [微笑] see http://a.example/p", ui::Pasteboard::generalPasteboard().string());
    EXPECT_FALSE(holder->isHighlighted());

    EXPECT_TRUE(label->resignFirstResponder());
    EXPECT_FALSE(label->isHighlighted());
    EXPECT_FALSE(menu.isMenuVisible());
    EXPECT_FALSE(label->canPerformActionwithSender(ui::kActionPaste, nullptr));
}

TEST_F(CSLabelTest, AccessibilityListsLinesAndLinks)
{
    // The words before the address wrap over two lines; the address ends up on a third.
    show("alpha beta gamma delta epsilon zeta http://a.example/q omega");
    // Text at depth 0 lies directly in the document; the link's own text sits deeper and is left
    // out, as the link has an element of its own.
    std::vector<richtext_test::FrameInfo> lines;
    for (const auto& frame : frames("text")) {
        if (frame.depth == 0) lines.push_back(frame);
    }
    gfx::Rect linkBounds;
    for (const auto& piece : frames("inline")) {
        // Empty pieces are skipped and the first real one is taken as it is, so the default
        // rectangle is never merged into the result.
        if (!piece.bounds.isEmpty()) linkBounds = linkBounds.isEmpty() ? piece.bounds : linkBounds.unionWith(piece.bounds);
    }
    ASSERT_FALSE(linkBounds.isEmpty());
    // The document's origin on the screen: the label's position plus the left inset of 6 and the
    // top inset of 4.
    const gfx::Point origin{UIViewAdditions::screenViewX(*label) + 6, UIViewAdditions::screenViewY(*label) + 4};

    std::vector<std::shared_ptr<CSAccessibilityElement>> links, texts;
    for (std::size_t i = 0; i < label->accessibilityElementCount(); ++i) {
        auto element = label->accessibilityElementAtIndex(i);
        // Asking for an element and then for its index must lead back to the same place, so the
        // label has to keep its elements between calls.
        EXPECT_EQ(i, label->indexOfAccessibilityElement(element.get()));
        EXPECT_EQ(label, element->accessibilityContainer());
        (element->accessibilityTraits() == CSAccessibilityElement::kTraitLink ? links : texts).push_back(element);
    }
    EXPECT_FALSE(label->accessibilityElementAtIndex(label->accessibilityElementCount()));
    EXPECT_FALSE(label->indexOfAccessibilityElement(nullptr));

    // The link, read as its address, where it shows on the screen.
    ASSERT_EQ(1u, links.size());
    EXPECT_EQ("http://a.example/q", links[0]->accessibilityLabel());
    EXPECT_EQ(linkBounds.offsetBy(origin.x, origin.y), links[0]->accessibilityFrame());

    // One element per line of text, each on the screen where its line is; together they read
    // the text around the link.
    ASSERT_EQ(lines.size(), texts.size());
    std::string expected, joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].text);
        EXPECT_EQ(CSAccessibilityElement::kTraitStaticText, texts[i]->accessibilityTraits());
        EXPECT_EQ(lines[i].text, texts[i]->accessibilityLabel());
        EXPECT_EQ(lines[i].bounds.offsetBy(origin.x, origin.y), texts[i]->accessibilityFrame());
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].bounds.minX(), lines[1].bounds.minX());  // the wrapped line starts where the first did

    // A new document gives new elements.
    show("one");
    ASSERT_EQ(1u, label->accessibilityElementCount());
    EXPECT_EQ("one", label->accessibilityElementAtIndex(0)->accessibilityLabel());
}

TEST_F(CSLabelTest, BubblesRenderHeadless)
{
    // The pictures are kept after the run, in a folder under the working directory, for looking at
    // by eye.
    const auto dir = std::filesystem::current_path() / "snapshots";
    std::filesystem::create_directories(dir);
    kvtest::TempDir pictures;
    const auto picture = pictures / "photo.png";
    richtext_test::writePng(picture, 120, 80, gfx::Color::rgb(0.2, 0.5, 0.8));
    auto place = std::make_shared<CEIMUserLocation_Msg>();
    place->settext("Main Street 1, Springfield");
    place->setlocationType(1);
    auto located = std::make_shared<CEIMSUCMsg>();
    located->setFace(6);
    located->setlocation(place);

    const std::pair<const char*, std::string> bubbles[] = {
        {"text", "A line of text 一行文字 that wraps in the bubble"},
        {"link", "see http://a.example/page and <img src=\"bundle://Resource/Face/smile.png\"/>"},
        {"picture", "<a href=\"" + picture.string() + "\"><img src=\"" + picture.string() + "\" /></a>"},
        {"file",
         R"(<a href="T,hitToLoad"><file guid = "T" size = "3.0 KB" progress = "0.000000" fileName = "report.pdf" ></file></a>)"},
        {"location", translateWithMsgWithOneLine("x", *located, false).value()},
    };
    for (const auto& [name, markup] : bubbles) {
        SCOPED_TRACE(name);
        // sizeThatFits() shrinks the label in each round, so the full width has to be restored
        // before the next bubble.
        label->setFrame({10, 10, 260, 200});
        // The check below looks for dark pixels, so the ground must be painted white; an unpainted
        // pixel could otherwise pass for ink.
        label->setBackgroundColor(gfx::Color::whiteColor());
        show(markup);
        (void)label->sizeThatFits({});
        const gfx::Image image = ui::Renderer::renderView(*label, 2);
        ASSERT_FALSE(image.isNull());
        // Searches for one pixel with red below 0.5 and stops at the first. Dark text qualifies,
        // and so does the photo with its red of 0.2.
        bool ink = false;
        for (int y = 0; y < image.pixelHeight() && !ink; ++y)
            for (int x = 0; x < image.pixelWidth() && !ink; ++x) ink = image.pixel(x, y).red() < 0.5;
        EXPECT_TRUE(ink);
        const auto png = image.pngData();
        std::ofstream(dir / (std::string("cslabel_") + name + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
}

}  // namespace
