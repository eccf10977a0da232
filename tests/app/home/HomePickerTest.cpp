// The room picker as the home screen opens it from the floating button.
#include <gtest/gtest.h>

#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "PubArith/KArith.h"
#include "app/Controllers/ContactPickerController.h"
#include "app/Controllers/ZKSucViewController.h"
#include "app/Views/ZKKeyboardView.h"
#include "app/Views/GlobalButton.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/NavigationItem.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/home/HomeScreenFixture.h"
#include "tests/app/shell/AppShellFixture.h"

namespace {

using hometest::HomeScreen;

// The floating button hides while the picker is up and shows again once it went, whether it was
// closed or finished; two people picked by their department's check box make the room.
TEST_F(HomeScreen, RoomPickerHidesTheFloatingButton)
{
    const auto company = store_->locCorp();
    auto dept = std::make_shared<CEIMLocDept>();
    dept->setObjID("d-home");
    dept->setName("Team");
    dept->setCompany(company);
    inOwnDirectory([&] {
        (void)company->HeadDeptList()->appendaKey(dept, dept->ObjID());
        (void)company->AllDeptList()->appendaKey(dept, dept->ObjID());
    });
    for (const char* uid : {"t1", "t2"}) {
        auto person = addColleague(uid, uid);
        person->setDept(dept);
        inOwnDirectory([&] { (void)dept->ContactList()->appendaKey(person, uid); });
    }
    const auto& floating = (*app_)->globalButton();
    for (const bool finish : {false, true}) {
        SCOPED_TRACE(finish ? "finished" : "closed");
        EXPECT_FALSE(floating->isHidden());
        home()->selectGlobalButtonWithItem(GlobalButtonItem::itemWithStyleclassNamemodal(10, "ContactPickerController", true));
        settle();
        const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(home()->presentedViewController());
        ASSERT_TRUE(sheet);
        const auto picker = std::dynamic_pointer_cast<ContactPickerController>(sheet->viewControllers().front());
        ASSERT_TRUE(picker);
        EXPECT_TRUE(floating->isHidden());
        apptest::Recorder recorder;
        if (finish) {
            picker->didSelectedDeptexpendedchecked(dept, false, true);
            ASSERT_EQ(picker->selectedArray().size(), 2u);
            // The dock of picks shows in the sheet, below its bar: its expand button lies inside
            // the sheet and a real tap on it raises the grid.
            settle();
            const auto& expand = picker->expandButton();
            const gfx::Rect expandOnScreen = expand->convertRectTo(expand->bounds(), nullptr);
            EXPECT_TRUE(sheet->presentationContainerView()->frame().contains(expandOnScreen));
            ui::Application::shared().tapView(*expand);
            settle();
            EXPECT_TRUE(picker->expandButton()->isSelected());
            picker->navigationItem()->rightBarButtonItem()->sendAction();
        } else {
            picker->close();
        }
        settle();
        EXPECT_FALSE(home()->presentedViewController());
        EXPECT_TRUE(picker->isGone());
        EXPECT_FALSE(floating->isHidden());
        const auto room = std::dynamic_pointer_cast<CEIMMUCRoom>(recorder.object("kUpdateMucRoomCreateNotification"));
        EXPECT_EQ(room != nullptr, finish);
    }
}

// A chat's photo picker takes the floating button away while it covers the screen; the button
// made anew once it went still opens the room picker from its fan.
TEST_F(HomeScreen, TheButtonMadeAfterAPhotoPickerKeepsItsQuickActions)
{
    if (KArith::freeDiskSpaceInBytes() < ZKKeyboardView::kFreeSpaceThreshold) {
        GTEST_SKIP() << "less than 200 MiB free: the chat opens no picker";
    }
    auto source = std::make_shared<widgettest::PickingSource>();
    source->picture = gfx::Image::filled(40, 30, gfx::Color::fromHex(0x4080c0));
    ui::ImagePickerController::setSource(source);
    const auto peer = addColleague("p-photo", "Photo Peer");
    home()->selectDetailChildWithIndexPath(ns::Value(std::shared_ptr<ns::Object>(peer)));
    settle();
    const auto chat = std::dynamic_pointer_cast<ZKSucViewController>(detailRoot());
    ASSERT_TRUE(chat);
    const std::weak_ptr<GlobalButton> before = (*app_)->globalButton();
    chat->morePicked(2);
    settle();  // the picker appears and picks
    settle();  // it goes
    ui::ImagePickerController::setSource(nullptr);
    EXPECT_FALSE(home()->presentedViewController()) << "the picker went";
    const auto button = (*app_)->globalButton();
    EXPECT_NE(button, before.lock());
    EXPECT_FALSE(button->isHidden());
    auto& app = ui::Application::shared();
    app.tapView(*button->centerButton());
    settle();
    ASSERT_TRUE(button->isFanOpen());
    app.tapView(*button->mucButton());
    settle();
    const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(home()->presentedViewController());
    ASSERT_TRUE(sheet);
    const auto picker = std::dynamic_pointer_cast<ContactPickerController>(sheet->viewControllers().front());
    ASSERT_TRUE(picker);
    picker->close();
    settle();
}

}  // namespace
