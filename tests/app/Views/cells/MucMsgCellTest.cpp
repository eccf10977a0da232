// The room bubble: the sender's name above a received bubble, the room's geometry for avatar
// and bubble, the marks of the message's state, the room's own status rule, and the long-press
// menu of pictures and voice clips only in an active room with the file on disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFTTask_Voice.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "app/Views/CSContentsView.h"
#include "app/Views/ZKActivityIndicatorView.h"
#include "app/Views/cells/MucMsgCell.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// Every task's file is the one path the test names.
class OneFileActions : public FTTaskActions {
public:
    // The path is read at each call and the task is ignored, so a test can point every task at
    // another file by assigning `path`, even after the seam is installed.
    std::optional<std::string> extraFilePathName(const CEIMFTTask&) override { return path; }
    std::string path;
};

enum class RoomTask { None, Image, Voice };

// One cell, already sitting in a table in a key window, serves a whole test. It is placed in the
// table by hand, without a data source, so show() has to give it its frame, room and message.
class MucMsgCellTest : public widgettest::WidgetTest {
protected:
    MucMsgCellTest() : previous_(ns::Bundle::mainBundle()->resourcePath())
    {
        // The main bundle path is process-wide. previous_ took the old value in the initialiser
        // list, before this line replaces it, and the destructor puts it back.
        ns::Bundle::setMainBundlePath(dir_.path());
        widgettest::provideSkin("chat_send_nor", {60, 40}, gfx::Color::rgb(0.2, 0.5, 0.9));
        widgettest::provideSkin("chat_recive_nor", {60, 40}, gfx::Color::rgb(0.95, 0.95, 0.95));
        widgettest::provideSkin("sendMsgFailedForButton", {32, 32}, gfx::Color::rgb(0.9, 0.1, 0.1));
        widgettest::provideSkin("voice_unread", {10, 10}, gfx::Color::rgb(1, 0, 0));
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        screen->view()->addSubview(table);
        table->addSubview(cell);
        // One byte is enough, since the cases vary only whether the file exists. "missing.bin" is
        // never written.
        std::ofstream(dir_ / "clip.bin") << "x";
    }
    ~MucMsgCellTest() override
    {
        ui::MenuController::sharedMenuController().setMenuVisible(false);
        advance(1);
        // The destructor's body runs before the members are destroyed, so the bundle path has left
        // dir_ by the time dir_ itself goes.
        ns::Bundle::setMainBundlePath(previous_);
    }

    // Binds the shared cell to a message and its room. The room goes in first, so the new message
    // is never bound against the room of the preceding case. The frame is set anew each time
    // because the row height is computed from the message, and the layout is forced so that frames
    // can be read at once.
    void show(const std::shared_ptr<CEIMMUCMsg>& m, const std::shared_ptr<CEIMMUCRoom>& room)
    {
        cell->setFrame({0, 40, kWidth, SucMsgCell::tableViewrowHeightForObject(*table, m)});
        cell->setRoom(room);
        cell->setObjectforIndexPath(m, ui::IndexPath{1, 0});
        cell->layoutIfNeeded();
    }
    // Whether a long press on the bubble took the cell as first responder for its menu.
    bool pressOffersMenu()
    {
        // The press lands on the middle of the bubble, converted from the content view to window
        // coordinates. The layout must be current, because the point comes from the bubble's
        // present frame.
        const gfx::Rect b = cell->content()->frame();
        const gfx::Point point = cell->contentView()->convertPointTo({b.midX(), b.midY()}, nullptr);
        auto& app = ui::Application::shared();
        (void)cell->resignFirstResponder();
        // The cell may still be first responder from an earlier press. Starting from a known "no"
        // means that a "yes" below can only come from this press.
        EXPECT_FALSE(cell->isFirstResponder());
        app.sendTouch(ui::TouchPhase::Began, point);
        advance(0.6);
        // Read while the finger is still down, before the touch ends and the menu is hidden, so
        // neither of those can alter the answer.
        const bool offered = cell->isFirstResponder();
        app.sendTouch(ui::TouchPhase::Ended, point);
        ui::MenuController::sharedMenuController().setMenuVisible(false);
        advance(1);
        return offered;
    }

    static constexpr double kWidth = 700;
    std::filesystem::path previous_;
    kvtest::TempDir dir_;
    std::shared_ptr<OneFileActions> actions_ = std::make_shared<OneFileActions>();
    // Declared before the cell and after actions_, so the seam is in place when the cell is made.
    // Members are destroyed in reverse order: the cell and its views first, then this scope, then
    // actions_, then dir_. Moving these declarations changes that order.
    ScopedSeam<FTTaskActions> actionsScope_{actions_};
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(gfx::Rect(0, 0, 1024, 768));
    std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>(gfx::Rect(0, 0, 1024, 768));
    std::shared_ptr<MucMsgCell> cell = CSTableViewCell::make<MucMsgCell>(ui::TableViewCellStyle::Default);
};

// All cases run through the same cell, so each also checks that the marks of the one before are
// cleared: the retry button of "sent text failed" must be gone in "sent text sending".
TEST_F(MucMsgCellTest, DirectionTaskAndRoomDecideTheRow)
{
    // With a width of 700 the avatar starts at 700 - 58 = 642 and the bubble ends at 700 - 8 - 50
    // - 6 = 636, which leaves 6 points between them.
    constexpr double kSentAvatarX = kWidth - 58;
    constexpr double kSentBubbleRight = kWidth - 8 - 50 - 6;
    struct Case {
        const char* name;
        std::int32_t subType;
        std::int32_t face;
        std::int32_t status;
        RoomTask task;
        std::int32_t taskStatus;
        std::int32_t roomStatus;
        bool fileOnDisk;
        // Expected.
        bool nameRow;
        double avatarX;
        double bubbleLeft;  // < 0: the bubble's right edge is kSentBubbleRight
        bool retry, spinner, unread, menu;
    };
    // The two sent pictures both have a message status of sending; the task's status picks the
    // mark, retry for a failed transfer and spinner for a running one. The four received pictures
    // differ only in room status and file: a left or closed room refuses the menu even with the
    // file on disk, and an active room refuses it without the file. Text needs no file for its
    // menu, and a location offers none.
    const Case cases[] = {
        {"received text", kMsgSubTypeReceived, kFaceText, kMsgStatusRead, RoomTask::None, 0, kRoomStatusIn, false,
         true, 10, 64, false, false, false, true},
        {"sent text failed", kMsgSubTypeSent, kFaceText, kMsgStatusFailed, RoomTask::None, 0, kRoomStatusIn, false,
         false, kSentAvatarX, -1, true, false, false, true},
        {"sent text sending", kMsgSubTypeSent, kFaceText, kMsgStatusSending, RoomTask::None, 0, kRoomStatusIn, false,
         false, kSentAvatarX, -1, false, true, false, true},
        {"sent picture, upload failed", kMsgSubTypeSent, kFaceImage, kMsgStatusSending, RoomTask::Image,
         kFTStatusFailed, kRoomStatusIn, true, false, kSentAvatarX, -1, true, false, false, true},
        {"sent picture uploading", kMsgSubTypeSent, kFaceImage, kMsgStatusSending, RoomTask::Image,
         kFTStatusTransferring, kRoomStatusIn, true, false, kSentAvatarX, -1, false, true, false, true},
        {"sub-type 3: a single-chat bubble", kMsgSubTypeOffline, kFaceText, kMsgStatusRead, RoomTask::None, 0,
         kRoomStatusIn, false, false, 10, 65, false, false, false, true},
        {"picture in a left room", kMsgSubTypeReceived, kFaceImage, kMsgStatusRead, RoomTask::Image,
         kFTStatusFinished, kRoomStatusLeft, true, true, 10, 64, false, false, false, false},
        {"picture in a closed room", kMsgSubTypeReceived, kFaceImage, kMsgStatusRead, RoomTask::Image,
         kFTStatusFinished, kRoomStatusClosed, true, true, 10, 64, false, false, false, false},
        {"picture not on disk", kMsgSubTypeReceived, kFaceImage, kMsgStatusRead, RoomTask::Image, kFTStatusFinished,
         kRoomStatusIn, false, true, 10, 64, false, false, false, false},
        {"picture in an active room", kMsgSubTypeReceived, kFaceImage, kMsgStatusRead, RoomTask::Image,
         kFTStatusFinished, kRoomStatusIn, true, true, 10, 64, false, false, false, true},
        {"voice clip not yet played", kMsgSubTypeReceived, kFaceVoice, kMsgStatusRead, RoomTask::Voice,
         kFTStatusFinished, kRoomStatusIn, true, true, 10, 64, false, false, true, true},
        {"location", kMsgSubTypeReceived, kFaceLocation, kMsgStatusRead, RoomTask::None, 0, kRoomStatusIn, false,
         true, 10, 64, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = std::make_shared<CEIMMUCMsg>();
        m->setMsgSubType(c.subType);
        m->setFace(c.face);
        m->setStatus(c.status);
        m->setMsg("hello room");
        // Set in every case, so an empty name label is due to the message's sub-type and not to a
        // missing name. The contact below is given no name, so "Ann" has to come from the message.
        m->setFromName("Ann");
        m->setDispTime(false);
        m->setStamp(ns::Date(1'700'000'000));
        m->setSenderContact(std::make_shared<CEIMContact>());
        if (c.task == RoomTask::Image) {
            auto task = std::make_shared<CEIMFTTask_Image>();
            task->setFileType(kFTFileImage);
            task->setStatus(c.taskStatus);
            m->setFTTask(task);
        } else if (c.task == RoomTask::Voice) {
            auto task = std::make_shared<CEIMFTTask_Voice>();
            task->setStatus(c.taskStatus);
            // Together with the finished transfer this makes the clip count as not yet played. The
            // unread mark is expected although the message's own status is read.
            task->setPlayStatus(0);
            m->setFTTask(task);
        }
        // Chosen before show(), so the cell finds this case's file whether it asks while binding
        // or only at the long press.
        actions_->path = (dir_ / (c.fileOnDisk ? "clip.bin" : "missing.bin")).string();
        auto room = std::make_shared<CEIMMUCRoom>();
        room->setStatus(c.roomStatus);
        show(m, room);

        EXPECT_EQ(cell->nameLabel()->text(), c.nameRow ? "Ann" : "");
        const gfx::Rect avatar = cell->avatarButton()->frame();
        const gfx::Rect bubble = cell->content()->frame();
        EXPECT_DOUBLE_EQ(avatar.minX(), c.avatarX);
        // A negative bubbleLeft is a marker, not a coordinate: sent bubbles are checked by their
        // right edge alone.
        if (c.bubbleLeft < 0) {
            EXPECT_DOUBLE_EQ(bubble.maxX(), kSentBubbleRight);
        } else {
            EXPECT_DOUBLE_EQ(bubble.minX(), c.bubbleLeft);
        }
        if (c.nameRow) {
            // The name starts 5 points inside the bubble's left edge (64 + 5 = 69), and the
            // bubble's top lies 2 points below the name.
            EXPECT_DOUBLE_EQ(cell->nameLabel()->frame().minX(), 69);
            EXPECT_DOUBLE_EQ(bubble.minY(), cell->nameLabel()->frame().maxY() + 2);
        }
        EXPECT_EQ(!cell->retry()->isHidden(), c.retry);
        if (c.retry) {
            // The button is placed relative to the bubble's left edge, so it moves with the
            // bubble's width.
            EXPECT_DOUBLE_EQ(cell->retry()->frame().maxX(), bubble.minX() - 6);
        }
        EXPECT_EQ(cell->activity()->isAnimating(), c.spinner);
        EXPECT_EQ(!cell->unReadFlag()->isHidden(), c.unread);
        // Comes after the frame and mark checks because it sends touches and moves time on, which
        // could disturb what they read.
        EXPECT_EQ(pressOffersMenu(), c.menu);
        // Compared as a std::string, since == on two const char* would compare addresses. One case
        // is enough for the picture.
        if (std::string(c.name) == "received text") {
            widgettest::keepSnapshot(ui::Renderer::renderView(*cell, 2), "muc-cell-received");
        }
    }
}

// A sent message's Status, changed while shown, follows the room's rule in the same cell.
TEST_F(MucMsgCellTest, ASentMessageFollowsTheRoomsStatusRule)
{
    auto m = std::make_shared<CEIMMUCMsg>();
    m->setMsgSubType(kMsgSubTypeSent);
    m->setMsg("hi");
    m->setStatus(kMsgStatusSent);
    m->setSenderContact(std::make_shared<CEIMContact>());
    auto room = std::make_shared<CEIMMUCRoom>();
    room->setStatus(kRoomStatusIn);
    // The only binding in this test. The steps below change the message alone, so the marks have
    // to follow from the cell noticing the new status.
    show(m, room);
    struct Step {
        std::int32_t status;
        bool spinner, retry, unread;
    };
    // Sending comes back after failed to check that the retry button goes away and the spinner
    // starts again. The unread status shows its mark on a sent message too, and read clears all
    // three.
    for (const Step& s : {Step{kMsgStatusSending, true, false, false}, Step{kMsgStatusFailed, false, true, false},
                          Step{kMsgStatusSending, true, false, false}, Step{kMsgStatusUnread, false, false, true},
                          Step{kMsgStatusRead, false, false, false}}) {
        SCOPED_TRACE(s.status);
        m->setStatus(s.status);
        // Gives work the cell may have deferred a chance to run before the marks are read.
        advance(0.1);
        EXPECT_EQ(cell->activity()->isAnimating(), s.spinner);
        EXPECT_EQ(!cell->retry()->isHidden(), s.retry);
        EXPECT_EQ(!cell->unReadFlag()->isHidden(), s.unread);
    }
}

}  // namespace
