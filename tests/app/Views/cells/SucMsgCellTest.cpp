// The chat bubble and its parts: the bubble sized around its text, the picture and file
// transfer bars, the row heights of single-chat, room and broadcast bubbles, and the single-chat
// cell laid out by side, following the message's state by observation, offering Copy and
// resending. Renders of every state are kept under snapshots/ for looking.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CSKits/CSProgressBar.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFTTask_Voice.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "app/Controllers/ZKMoreActionController.h"
#include "app/Views/CSContentsView.h"
#include "app/Views/CSLabel/CSLabel.h"
#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "app/Views/ZKActivityIndicatorView.h"
#include "app/Views/cells/SucMsgCell.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// The result is one flat colour edge to edge, so a test can sample any pixel of it, stretched or
// not, and know which picture it came from.
gfx::Image solidPicture(gfx::Size size, gfx::Color color)
{
    const auto context = gfx::Context::makeBitmap(size);
    context->setFillColor(color);
    context->fillRect({0, 0, size.width, size.height});
    return context->makeImage();
}

// A throw-away bundle holding the bubble skins, for the test's life; the earlier bundle comes
// back afterwards.
class BubbleSkins {
public:
    // The path in force is read before the body changes it, which is why the skins object has to
    // be built before anything that draws or measures with a skin.
    BubbleSkins() : previous_(ns::Bundle::mainBundle()->resourcePath())
    {
        // The switch comes before the skins are provided, so they are written while the temporary
        // directory is already the main bundle.
        ns::Bundle::setMainBundlePath(dir_.path());
        widgettest::provideSkin("chat_send_nor", {60, 40}, gfx::Color::rgb(0.2, 0.5, 0.9));
        widgettest::provideSkin("chat_send_press", {60, 40}, gfx::Color::rgb(0.1, 0.3, 0.7));
        widgettest::provideSkin("chat_recive_nor", {60, 40}, gfx::Color::rgb(0.95, 0.95, 0.95));
        widgettest::provideSkin("chat_recive_press", {60, 40}, gfx::Color::rgb(0.8, 0.8, 0.8));
        widgettest::provideSkin("sendMsgFailedForButton", {32, 32}, gfx::Color::rgb(0.9, 0.1, 0.1));
        widgettest::provideSkin("voice_unread", {10, 10}, gfx::Color::rgb(1, 0, 0));
    }
    // A destructor's body runs before its members are destroyed, so the main bundle points back at
    // the earlier path before the temporary directory object goes.
    ~BubbleSkins() { ns::Bundle::setMainBundlePath(previous_); }

private:
    std::filesystem::path previous_;
    kvtest::TempDir dir_;
};

// --- The bubble content views

class BubbleContentViewsTest : public widgettest::WidgetTest {};

// The bubble is as high as the larger of its text with insets and its picture, while its width
// comes from the text alone. If the text with insets were 34 high, the 90-high picture would win
// and the label would sit at floor(45 - 17) = 28; with no picture the bubble is 34 high and the
// label starts at 0.
TEST_F(BubbleContentViewsTest, TheBubbleFitsItsTextOrItsPictureWhicheverIsHigher)
{
    struct Case {
        const char* name;
        double pictureHeight;  // 0: no bubble picture
    };
    for (const Case& c : {Case{"no picture", 0}, Case{"short picture", 10}, Case{"tall picture", 90}}) {
        SCOPED_TRACE(c.name);
        auto bubble = std::make_shared<CSContentsView>(gfx::Rect(0, 0, 600, 2000));
        if (c.pictureHeight > 0) bubble->setImage(solidPicture({40, c.pictureHeight}, gfx::Color::redColor()));
        bubble->setText("word");
        const auto& text = bubble->textLabel()->text();
        ASSERT_TRUE(text);
        // The insets add 14 to the text's height and 24 to its longest line, counting both sides
        // together.
        const double lineAndInsets = text->height() + 14;
        EXPECT_DOUBLE_EQ(bubble->frame().width(), text->maxLineWidth() + 24);
        EXPECT_DOUBLE_EQ(bubble->frame().height(), std::max(lineAndInsets, c.pictureHeight));
        // The label is centred in the bubble, then the bubble shrinks to the label.
        const gfx::Rect label = bubble->textLabel()->frame();
        EXPECT_DOUBLE_EQ(label.height(), lineAndInsets);
        EXPECT_DOUBLE_EQ(label.minY(), std::floor(bubble->frame().height() / 2 - lineAndInsets / 2));
        bubble->sizeToFit();
        EXPECT_EQ(bubble->bounds().size, bubble->textLabel()->bounds().size);
        EXPECT_DOUBLE_EQ(bubble->textLabel()->frame().minY(), 0);
        // Even after setText with a plain string the bubble's own text() stays null; the laid-out
        // text has to be read from the label, as above.
        EXPECT_EQ(bubble->text(), nullptr);
    }
}

// The bar is placed from the picture's size: 5 in from each side, 6 high, its top 20 above the
// bottom edge. A height of 80 gives y 60 and a height of 50 gives 30; widths of 100 and 200 give
// bars of 90 and 190. The frame's origin plays no part, and the bar moves on setFrame without a
// layout call.
TEST_F(BubbleContentViewsTest, APictureKeepsItsBarAlongItsBottom)
{
    auto picture = std::make_shared<ImageView>(gfx::Rect(0, 0, 100, 80));
    EXPECT_EQ(picture->progress()->frame(), gfx::Rect(5, 60, 90, 6));
    picture->setFrame({20, 30, 200, 50});
    EXPECT_EQ(picture->progress()->frame(), gfx::Rect(5, 30, 190, 6));
    picture->setGuid("T1");
    // Not-a-number, as a division of zero by zero would give, has to count as 0. Comparisons with
    // it are false, so a plain minimum and maximum may not catch it.
    picture->setProgress(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FLOAT_EQ(picture->progress()->progress(), 0);
    picture->setProgress(0.6);
    // Within one transfer progress only grows: after 0.6 a 0.2 is ignored, and 2 is cut to 1.
    picture->setProgress(0.2);  // a redraw with an older value
    EXPECT_FLOAT_EQ(picture->progress()->progress(), 0.6f);
    picture->setProgress(2);
    EXPECT_FLOAT_EQ(picture->progress()->progress(), 1);
    // A new id starts the count afresh. Without that the 1 reached by T1 would hold, and the 0.1
    // of T2 would be ignored as an older value.
    picture->setGuid("T2");  // another transfer
    picture->setProgress(0.1);
    EXPECT_FLOAT_EQ(picture->progress()->progress(), 0.1f);
}

// The bar is 100 wide and is sampled at x 25 and x 75, one point in each half. At 0.5 the filled
// part ends at x 50, so the first sample is filled and the second still shows the background. A
// value of 7 fills no more than 1 does, and a bar without pictures leaves both samples clear.
TEST_F(BubbleContentViewsTest, AFileBarFillsTheDonePart)
{
    const gfx::Color empty = gfx::Color::rgb(0.5, 0.5, 0.5);
    const gfx::Color filled = gfx::Color::rgb(0, 0.8, 0);
    const gfx::Color none = gfx::Color::clearColor();
    struct Case {
        const char* name;
        bool pictures;
        double value;
        gfx::Color atQuarter, atThreeQuarters;
    };
    for (const Case& c : {Case{"0: background only", true, 0, empty, empty},
                          Case{"half", true, 0.5, filled, empty},
                          Case{"1: filled throughout", true, 1, filled, filled},
                          Case{"beyond 1 counts as 1", true, 7, filled, filled},
                          Case{"no pictures: nothing", false, 1, none, none}}) {
        SCOPED_TRACE(c.name);
        auto bar = std::make_shared<ProgressBar>(gfx::Rect(0, 0, 100, 10));
        if (c.pictures) {
            bar->setProgressBarBackground(solidPicture({10, 10}, empty));
            bar->setLighterProgress(solidPicture({10, 10}, filled));
        }
        bar->setProgressValue(c.value);
        // At scale 1 a pixel's position equals its point in the view, so 25 and 75 can be used
        // directly.
        const gfx::Image image = ui::Renderer::renderView(*bar, 1);
        EXPECT_TRUE(widgettest::near(image.pixel(25, 5), c.atQuarter));
        EXPECT_TRUE(widgettest::near(image.pixel(75, 5), c.atThreeQuarters));
    }
}

// A size of 0 gives 0 instead of a division by zero, a negative offset gives 0 and 200 of 100
// gives 1. The last case, 3,000,000,000 of 6,000,000,000, does not fit in 32 bits, so both
// arguments must stay 64 bits wide all the way to the division.
TEST(TransferFraction, IsTakenFromWideSizesAndKeptWithinZeroAndOne)
{
    struct Case {
        std::int64_t moved, size;
        double fraction;
    };
    for (const Case& c : {Case{50, 100, 0.5}, Case{0, 0, 0}, Case{10, 0, 0}, Case{200, 100, 1}, Case{-5, 100, 0},
                          Case{3'000'000'000, 6'000'000'000, 0.5}}) {
        SCOPED_TRACE(testing::Message() << c.moved << " of " << c.size);
        EXPECT_DOUBLE_EQ(transferFraction(c.moved, c.size), c.fraction);
    }
}

// --- Row heights

class BubbleRowHeightTest : public widgettest::WidgetTest {
protected:
    double height(const std::shared_ptr<ns::Object>& object)
    {
        return SucMsgCell::tableViewrowHeightForObject(*table, object);
    }
    // Broadcast messages skip setDispTime, so the dispTime argument has no effect for them. Their
    // expected height counts the time row even though the case passes false.
    template <class Message>
    static std::shared_ptr<Message> text(std::int32_t subType, bool dispTime, std::string body = "hello")
    {
        auto m = std::make_shared<Message>();
        m->setMsgSubType(subType);
        m->setMsg(std::move(body));
        if constexpr (!std::is_same_v<Message, CEIMBrtMsg>) m->setDispTime(dispTime);
        return m;
    }

    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>(gfx::Rect(0, 0, 700, 600));
    // One line of the 12-point font; the expected heights use it for the time row and for the
    // sender's name row alike.
    const double stampRow = gfx::Font::systemFont(12).lineHeight();
};

// Heights are checked relative to a measured one-line message, so the test does not depend on the
// font's exact metrics. A single-chat row is its text H plus 49, a room row H plus 40, and a time
// row adds its line and 30. With H 20 and a stamp line of 14, for example, the plain row is 69 and
// the timed one 113.
TEST_F(BubbleRowHeightTest, RowsGrowByTheirParts)
{
    const double oneLine = height(text<CEIMSUCMsg>(kMsgSubTypeSent, false));
    const double H = oneLine - 49;
    EXPECT_GE(H, gfx::Font::systemFont(17).lineHeight());

    // The 400 characters would wrap to many lines as a text message; the fixed 89 shows that the
    // attached file task decides the height and the body is not measured.
    auto file = text<CEIMSUCMsg>(kMsgSubTypeSent, false, std::string(400, 'x'));
    file->setFTTask(std::make_shared<CEIMFTTask>());
    auto fileWithTime = text<CEIMSUCMsg>(kMsgSubTypeSent, true);
    fileWithTime->setFTTask(std::make_shared<CEIMFTTask>());
    auto picture = text<CEIMSUCMsg>(kMsgSubTypeSent, false);
    picture->setFTTask(std::make_shared<CEIMFTTask_Image>());
    picture->FTTask()->setFileType(kFTFileImage);

    struct Case {
        const char* name;
        std::shared_ptr<ns::Object> object;
        double expected;
    };
    for (const Case& c : {
             Case{"one line with a time row", text<CEIMSUCMsg>(kMsgSubTypeSent, true), oneLine + stampRow + 30},
             Case{"received one line", text<CEIMSUCMsg>(kMsgSubTypeReceived, false), oneLine},
             Case{"a file, whatever its text", file, 89},
             Case{"a file with a time row", fileWithTime, 89 + stampRow + 30},
             Case{"a picture is no file", picture, -1},
             Case{"sent room message", text<CEIMMUCMsg>(kMsgSubTypeSent, false), H + 40},
             Case{"received room message: the name row more", text<CEIMMUCMsg>(kMsgSubTypeReceived, false),
                  H + 40 + stampRow},
             Case{"room message with a time row", text<CEIMMUCMsg>(kMsgSubTypeSent, true), H + 40 + stampRow + 30},
             Case{"broadcast", text<CEIMBrtMsg>(kMsgSubTypeReceived, false), stampRow + 30 + H + 38},
             Case{"not a message", std::make_shared<CEIMContact>(), 44},
             Case{"nothing", nullptr, 44},
         }) {
        SCOPED_TRACE(c.name);
        // A negative expectation marks the picture case: its exact height is left open, and only
        // the fixed file height of 89 is ruled out.
        if (c.expected < 0) {
            EXPECT_NE(height(c.object), 89);
        } else {
            EXPECT_DOUBLE_EQ(height(c.object), c.expected);
        }
    }
    // A long text wraps at 0.6 of the table's width into more lines.
    EXPECT_GT(height(text<CEIMSUCMsg>(kMsgSubTypeSent, false, std::string(60, 'w') + " " + std::string(60, 'w'))),
              oneLine);
}

// --- The single-chat bubble cell

// A conversation screen that records the cells it was asked to resend.
class RetryScreen : public ui::ViewController, public ZKConversationRetryHost {
public:
    // Only the address is kept, to compare identity later; the fixture owns the cell, so the list
    // must not be used once the cell is gone.
    void retryWithCell(SucMsgCell& cell) override { retried.push_back(&cell); }
    std::vector<SucMsgCell*> retried;
};

class SucMsgCellTest : public widgettest::WidgetTest {
protected:
    // The cell is put into a table inside the screen's view, in the key window. Touches are sent
    // in window coordinates and need this chain, and it is also the cell's only link to the
    // screen, since no test hands the screen to the cell.
    SucMsgCellTest()
    {
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        screen->view()->addSubview(table);
        table->addSubview(cell);
    }
    // Time moves on by a second while the window and cell still exist, so delayed work, such as
    // the highlight ending after a lift, runs before the members are destroyed.
    ~SucMsgCellTest() override { advance(1); }

    // The time stamp is fixed so that a run does not depend on the current clock. The face is left
    // at its default; tests for pictures, voice clips, files and locations set it before show().
    static std::shared_ptr<CEIMSUCMsg> message(std::int32_t subType, std::int32_t status, std::string body = "hello",
                                               bool dispTime = false)
    {
        auto m = std::make_shared<CEIMSUCMsg>();
        m->setMsgSubType(subType);
        m->setStatus(status);
        m->setMsg(std::move(body));
        m->setDispTime(dispTime);
        m->setStamp(ns::Date(1'700'000'000));
        m->setSenderContact(std::make_shared<CEIMContact>());
        return m;
    }
    // This follows a table's order: the height rule is asked first, the cell takes that height,
    // then the message is set. The layout is forced at once so that frames can be read right after
    // the call. Later changes to the message or its task must reach the cell by observation, since
    // tests do not call show() again for them.
    void show(const std::shared_ptr<ns::Object>& object)
    {
        const double h = SucMsgCell::tableViewrowHeightForObject(*table, object);
        cell->setFrame({0, 40, kWidth, h});
        cell->setObjectforIndexPath(object, ui::IndexPath{0, 0});
        cell->layoutIfNeeded();
    }
    gfx::Rect bubble() { return cell->content()->frame(); }
    bool spinning() { return cell->activity()->isAnimating(); }
    bool retryShown() { return !cell->retry()->isHidden(); }
    void keep(const std::string& name) { widgettest::keepSnapshot(ui::Renderer::renderView(*cell, 2), name); }

    static constexpr double kWidth = 700;
    // Declared ahead of the views, so the skins are in place before the cell is made and the
    // earlier bundle returns only after the views are destroyed.
    BubbleSkins skins_;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 1024, 768));
    std::shared_ptr<RetryScreen> screen = std::make_shared<RetryScreen>();
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>(gfx::Rect(0, 0, 1024, 768));
    std::shared_ptr<SucMsgCell> cell = CSTableViewCell::make<SucMsgCell>(ui::TableViewCellStyle::Default);
};

// In a cell 700 wide a sent bubble ends at 634 and its avatar spans 639 to 689; a received avatar
// spans 10 to 60 and the bubble starts at 65. Both leave 5 between bubble and avatar. An offline
// message is laid out as a received one.
TEST_F(SucMsgCellTest, BubblesSitOnTheSendersSide)
{
    struct Case {
        const char* name;
        std::int32_t subType;
        bool dispTime;
    };
    for (const Case& c : {Case{"sent", kMsgSubTypeSent, false}, Case{"sent with time", kMsgSubTypeSent, true},
                          Case{"received", kMsgSubTypeReceived, false},
                          Case{"received offline, with time", kMsgSubTypeOffline, true}}) {
        SCOPED_TRACE(c.name);
        show(message(c.subType, kMsgStatusSent, "hello", c.dispTime));
        const bool sent = c.subType == kMsgSubTypeSent;
        const gfx::Rect b = bubble();
        if (sent) {
            EXPECT_DOUBLE_EQ(b.maxX(), kWidth - 66);
        } else {
            EXPECT_DOUBLE_EQ(b.minX(), 65);
        }
        EXPECT_EQ(cell->avatarButton()->frame(), gfx::Rect(sent ? kWidth - 61 : 10, b.minY(), 50, 50));
        EXPECT_FALSE(cell->avatarButton()->isHidden());
        EXPECT_EQ(cell->content()->image().size(), sent ? ComMsgCell::image().size() : ComMsgCell::recvImage().size());
        EXPECT_EQ(cell->content()->textLabel()->textColor(), sent ? gfx::Color::whiteColor() : gfx::Color::blackColor());
        const auto& stamp = cell->stampLabel();
        EXPECT_EQ(stamp->isHidden(), !c.dispTime);
        if (c.dispTime) {
            EXPECT_FALSE(stamp->text().empty());
            EXPECT_DOUBLE_EQ(stamp->frame().width(), stamp->sizeThatFits({}).width + (sent ? 20 : 10));
            // With a time row the bubble starts 16 below the label; without one it starts 16 below
            // the cell's top. The avatar's top follows the bubble's in both cases.
            EXPECT_DOUBLE_EQ(b.minY(), stamp->frame().maxY() + 16);
        } else {
            EXPECT_DOUBLE_EQ(b.minY(), 16);
        }
        // The row the height rule gives holds the bubble.
        EXPECT_LE(b.maxY(), cell->bounds().height());
        keep(std::string("bubble-") + (sent ? "sent" : "received") + (c.dispTime ? "-time" : ""));
    }
}

// The same cell serves all three cases, each with a new message that starts as sending. Showing it
// must therefore also clear what the case before left, such as the retry button of the failed one.
TEST_F(SucMsgCellTest, ASentTextFollowsItsStatusInTheSameCell)
{
    struct Case {
        const char* name;
        std::int32_t then;
        bool spinner, retry;
    };
    for (const Case& c : {Case{"echo: sent", kMsgStatusSent, false, false},
                          Case{"refused or timed out", kMsgStatusFailed, false, true},
                          Case{"sending again", kMsgStatusSending, true, false}}) {
        SCOPED_TRACE(c.name);
        auto m = message(kMsgSubTypeSent, kMsgStatusSending);
        show(m);
        EXPECT_TRUE(spinning());
        EXPECT_FALSE(retryShown());
        const gfx::Rect spinner = cell->activity()->frame();
        // The spinner stands 6 to the left of the bubble with its bottom on the bubble's bottom.
        // Its side is 18.5, so a bubble starting at 600 would put it at x 575.5. The retry button
        // keeps the same gap and baseline with a side of 32, the size of its skin.
        EXPECT_EQ(spinner, gfx::Rect(bubble().minX() - 6 - 18.5, bubble().maxY() - 18.5, 18.5, 18.5));
        keep("bubble-sending");

        m->setStatus(c.then);  // as the messaging service does; no relayout, no reload
        EXPECT_EQ(spinning(), c.spinner);
        EXPECT_EQ(retryShown(), c.retry);
        if (c.retry) {
            EXPECT_EQ(cell->retry()->frame(), gfx::Rect(bubble().minX() - 6 - 32, bubble().maxY() - 32, 32, 32));
            keep("bubble-failed");
        }
    }
}

TEST_F(SucMsgCellTest, ASentPictureShowsItsProgressNotTheSpinner)
{
    auto m = message(kMsgSubTypeSent, kMsgStatusSent);
    // The face is set before the message is shown. With a text face, the change to sending below
    // would start the spinner.
    m->setFace(kFaceImage);
    show(m);
    m->setStatus(kMsgStatusSending);
    EXPECT_FALSE(spinning());
    EXPECT_FALSE(retryShown());
}

// A change of the task's offset is passed on to the view whose id matches the task's: 300 of 1200
// gives the picture 0.25 and 600 of 1200 gives the bar 0.5. Waiting and finished tasks leave both
// values as they were.
TEST_F(SucMsgCellTest, TheTransferReachesTheViewCarryingItsId)
{
    struct Case {
        const char* name;
        std::int32_t fileType;
        std::int32_t status;
        std::int32_t moved, size;
        double expected;  // of the view with the task's id; < 0: untouched
        bool firstPictureHidden;
    };
    for (const Case& c : {Case{"picture sending", kFTFileImage, kFTStatusTransferring, 300, 1200, 0.25, false},
                          Case{"picture of size 0", kFTFileImage, kFTStatusTransferring, 300, 0, 0, false},
                          Case{"file paused", kFTFileOrdinary, kFTStatusPaused, 600, 1200, 0.5, false},
                          Case{"file done hides the first picture", kFTFileOrdinary, kFTStatusFinished, 1200, 1200, -1,
                               true},
                          Case{"picture waiting", kFTFileImage, kFTStatusWaiting, 300, 1200, -1, false}}) {
        SCOPED_TRACE(c.name);
        auto task = std::make_shared<CEIMFTTask>();
        task->setTaskID("T1");
        task->setFileType(c.fileType);
        task->setStatus(c.status);
        task->FileInfo()->setFileSize(c.size);
        auto m = message(kMsgSubTypeSent, kMsgStatusSent);
        m->setFTTask(task);
        show(m);
        // The views a body's frames place over its label, as they would for this task.
        const auto& label = cell->content()->textLabel();
        auto otherPicture = std::make_shared<ImageView>(gfx::Rect(0, 0, 100, 80));
        otherPicture->setGuid("T0");
        auto picture = std::make_shared<ImageView>(gfx::Rect(0, 0, 100, 80));
        picture->setGuid("T1");
        auto bar = std::make_shared<ProgressBar>(gfx::Rect(0, 0, 100, 4));
        bar->setGuid("T1");
        // All three views start hidden, so one found visible later was revealed by the offset
        // change.
        for (const auto& view : std::vector<std::shared_ptr<ui::View>>{otherPicture, picture, bar}) {
            view->setHidden(true);
            label->addSubview(view);
        }
        // The 0.9 is a marker: it proves the bar untouched where no update is expected. In the
        // paused case it falls to 0.5, since a file bar, unlike a picture, accepts a lower value.
        bar->setProgressValue(0.9);

        // This is the step under test: the cell has been observing the task since show(), and no
        // layout or redraw follows.
        task->setTransOffset(c.moved);
        if (c.expected >= 0) {
            const double shown = c.fileType == kFTFileImage ? picture->progress()->progress() : bar->progressValue();
            EXPECT_NEAR(shown, c.expected, 1e-6);
            EXPECT_EQ(!picture->isHidden(), c.fileType == kFTFileImage);
            EXPECT_FALSE(otherPicture->isHidden() && c.fileType == kFTFileImage);
        } else {
            EXPECT_NEAR(picture->progress()->progress(), 0, 1e-6);
            EXPECT_DOUBLE_EQ(bar->progressValue(), 0.9);
        }
        EXPECT_EQ(otherPicture->isHidden(), c.firstPictureHidden || c.expected < 0 || c.fileType != kFTFileImage);
        // The label belongs to the shared cell. Views left on it would still carry the ids T0 and
        // T1 and would be found in the next case's updates.
        for (const auto& view : std::vector<std::shared_ptr<ui::View>>{otherPicture, picture, bar}) {
            view->removeFromSuperview();
        }
    }
}

TEST_F(SucMsgCellTest, AReceivedPictureShowsItsProgressInThePictureItself)
{
    // The makers have to be in place before the picture is drawn, because the view looked up below
    // comes from drawing the body and is not added by the test.
    ScopedRichTextViewMakers makers(bubbleViewMakers());
    widgettest::provideSkin("chat_images_default", {100, 80}, gfx::Color::rgb(0.7, 0.7, 0.7));
    auto task = std::make_shared<CEIMFTTask_Image>();
    task->setTaskID("T9");
    task->setTaskType(kFTTaskReceive);
    task->setFileType(kFTFileImage);
    task->setStatus(kFTStatusTransferring);
    task->FileInfo()->setFileSize(1000);
    auto m = message(kMsgSubTypeReceived, kMsgStatusUnread, "picture");
    m->setFace(kFaceImage);
    m->setFTTask(task);
    show(m);
    (void)ui::Renderer::renderView(*cell, 1);  // the picture frame places its view while drawing

    std::shared_ptr<ImageView> picture;
    for (const auto& view : cell->content()->textLabel()->subviews()) {
        if (auto p = std::dynamic_pointer_cast<ImageView>(view)) picture = p;
    }
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->guid(), "T9");
    EXPECT_FALSE(spinning());
    task->setTransOffset(250);
    EXPECT_NEAR(picture->progress()->progress(), 0.25, 1e-6);
    task->setTransOffset(750);
    EXPECT_NEAR(picture->progress()->progress(), 0.75, 1e-6);
    // Drawing again keeps what the transfer reached.
    keep("bubble-picture-receiving");
    // The snapshot above drew the cell again, handing the picture its progress once more; the
    // value must stay at the 0.75 of 750 out of 1000.
    EXPECT_NEAR(picture->progress()->progress(), 0.75, 1e-6);
}

// The unread mark needs a finished download and a play status of 0. While the clip is still
// arriving neither mark shows, and a failed download shows the error label alone. The spinner
// stays off throughout, even during the transfer.
TEST_F(SucMsgCellTest, AReceivedVoiceClipShowsItsMarks)
{
    struct Case {
        const char* name;
        std::int32_t taskStatus;
        std::int16_t playStatus;
        bool unread, error;
    };
    for (const Case& c : {Case{"downloaded, never played", kFTStatusFinished, 0, true, false},
                          Case{"played", kFTStatusFinished, 1, false, false},
                          Case{"still downloading", kFTStatusTransferring, 0, false, false},
                          Case{"download failed", kFTStatusFailed, 0, false, true}}) {
        SCOPED_TRACE(c.name);
        auto task = std::make_shared<CEIMFTTask_Voice>();
        task->setFileType(kFTFileVoice);
        task->setStatus(c.taskStatus);
        task->setPlayStatus(c.playStatus);
        auto m = message(kMsgSubTypeReceived, kMsgStatusUnread);
        m->setFace(kFaceVoice);
        m->setFTTask(task);
        show(m);
        const gfx::Rect b = bubble();
        EXPECT_EQ(!cell->unReadFlag()->isHidden(), c.unread);
        EXPECT_EQ(!cell->recordDownLoadErrorLabel()->isHidden(), c.error);
        EXPECT_FALSE(spinning());
        if (c.unread) {
            EXPECT_EQ(cell->unReadFlag()->frame(), gfx::Rect(b.maxX() + 8, b.minY(), 10, 10));
            keep("bubble-voice-unread");
            // The task's play status is still 0 here, so the message's own status is enough to
            // take the mark away.
            m->setStatus(kMsgStatusRead);  // heard: the mark goes without a relayout
            EXPECT_TRUE(cell->unReadFlag()->isHidden());
        }
        if (c.error) {
            const gfx::Rect e = cell->recordDownLoadErrorLabel()->frame();
            // The error label touches the bubble's right edge and shares its bottom, whereas the
            // unread mark stands 8 away at the top.
            EXPECT_DOUBLE_EQ(e.minX(), b.maxX());
            EXPECT_DOUBLE_EQ(e.maxY(), b.maxY());
            keep("bubble-voice-error");
        }
    }
}

TEST_F(SucMsgCellTest, AReceivedFileShowsASmallSpinnerWhileItArrives)
{
    auto task = std::make_shared<CEIMFTTask>();
    task->setStatus(kFTStatusTransferring);
    auto m = message(kMsgSubTypeReceived, kMsgStatusRead);
    m->setFace(kFaceFile);
    m->setFTTask(task);
    show(m);
    EXPECT_TRUE(spinning());
    // This spinner lies inside the bubble: its corner is 31 from the right and bottom edges and
    // its side is 15, which leaves 16 free on both. Spinners of sent texts stand outside and
    // measure 18.5.
    EXPECT_EQ(cell->activity()->frame(), gfx::Rect(bubble().maxX() - 31, bubble().maxY() - 31, 15, 15));
    EXPECT_EQ(cell->activity()->steps(), 8u);
}

// Only the text offers a menu, with Copy as its single item. The location has no waiting task and
// still gets none, so the message's face matters as well as the state of a transfer.
TEST_F(SucMsgCellTest, ALongPressCopiesATextButNotAWaitingPicture)
{
    struct Case {
        const char* name;
        std::int32_t face;
        bool withWaitingTask;
        bool menu;
    };
    for (const Case& c : {Case{"text", kFaceText, false, true}, Case{"picture still waiting", kFaceImage, true, false},
                          Case{"location", kFaceLocation, false, false}}) {
        SCOPED_TRACE(c.name);
        auto m = message(kMsgSubTypeReceived, kMsgStatusRead, "copy me");
        m->setFace(c.face);
        if (c.withWaitingTask) {
            auto task = std::make_shared<CEIMFTTask_Image>();
            task->setFileType(kFTFileImage);
            task->setStatus(kFTStatusWaiting);
            m->setFTTask(task);
        }
        show(m);
        const gfx::Rect b = bubble();
        // A null target converts to window coordinates, which is what sendTouch works with.
        const gfx::Point point = cell->contentView()->convertPointTo({b.midX(), b.midY()}, nullptr);
        auto& app = ui::Application::shared();
        app.sendTouch(ui::TouchPhase::Began, point);
        // The finger has to rest long enough to count as a long press; the 0.2 used in the
        // highlight test below brings up no menu.
        advance(0.6);
        app.sendTouch(ui::TouchPhase::Ended, point);
        auto& menu = ui::MenuController::sharedMenuController();
        EXPECT_EQ(menu.isMenuVisible(), c.menu);
        if (c.menu) {
            ASSERT_EQ(menu.visibleItems().size(), 1u);
            EXPECT_EQ(menu.visibleItems()[0].action, ui::kActionCopy);
            menu.performItem(0);
            EXPECT_EQ(ui::Pasteboard::generalPasteboard().valueForPasteboardType(ui::Pasteboard::kTypeUTF8PlainText),
                      "copy me");
        }
        // The menu is shared by the whole application, so it is hidden and pending work is run off
        // before the next case checks its visibility.
        menu.setMenuVisible(false);
        advance(1);
    }
}

TEST_F(SucMsgCellTest, APressLightsTheBubbleUntilShortlyAfterTheLift)
{
    show(message(kMsgSubTypeSent, kMsgStatusSent));
    const gfx::Rect b = bubble();
    const gfx::Point point = cell->contentView()->convertPointTo({b.midX(), b.midY()}, nullptr);
    auto& app = ui::Application::shared();
    app.sendTouch(ui::TouchPhase::Began, point);
    advance(0.2);  // the table holds a touch back a moment in case it scrolls
    EXPECT_TRUE(cell->content()->isHighlighted());
    EXPECT_TRUE(cell->content()->textLabel()->isHighlighted());
    keep("bubble-sent-pressed");
    app.sendTouch(ui::TouchPhase::Ended, point);
    // The lift alone does not end the highlight; it goes within the next 0.2, so that a quick tap
    // can still be seen.
    EXPECT_TRUE(cell->content()->isHighlighted());
    advance(0.2);
    EXPECT_FALSE(cell->content()->isHighlighted());
    EXPECT_FALSE(ui::MenuController::sharedMenuController().isMenuVisible());
}

// The button opens a small popover holding the resend list. Picking an entry closes the popover
// and passes this very cell to the screen, which the cell finds through the views it sits in.
TEST_F(SucMsgCellTest, RetryOffersResendingAndTheScreenResends)
{
    auto m = message(kMsgSubTypeSent, kMsgStatusFailed);
    show(m);
    ASSERT_TRUE(retryShown());
    cell->retry()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    const auto popover = cell->popover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->popoverContentSize(), gfx::Size(180, 45));
    auto list = std::dynamic_pointer_cast<ZKMoreActionController>(popover->contentViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->type(), kZKMoreActionResend);
    // The pick is delivered by calling the cell's callback directly, in place of a touch on the
    // list's row.
    cell->controlleractionDidPickedWithIndex(*list, 1);
    EXPECT_FALSE(popover->isPopoverVisible());
    ASSERT_EQ(screen->retried.size(), 1u);
    EXPECT_EQ(screen->retried[0], cell.get());
}

TEST_F(SucMsgCellTest, TheAvatarTellsItsHandler)
{
    auto m = message(kMsgSubTypeReceived, kMsgStatusRead);
    show(m);
    std::vector<std::shared_ptr<CEIMUserMsg>> tapped;
    // The handler refers to a list local to this test, while the cell outlives the test body; it
    // must not be called after the body ends.
    cell->setAvatarHandler([&](const std::shared_ptr<CEIMUserMsg>& message) { tapped.push_back(message); });
    cell->avatarButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_EQ(tapped.size(), 1u);
    EXPECT_EQ(tapped[0], m);
    // The labels of a bubble find the message through the cell.
    EXPECT_EQ(enclosingMessageCell(cell->content()->textLabel().get())->userInfo(), m);
}

}  // namespace
