// The room picker as the home screen opens it from the floating button.
#include <gtest/gtest.h>

#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "app/Controllers/ContactPickerController.h"
#include "app/Views/GlobalButton.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationItem.h"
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
    (void)company->HeadDeptList()->appendaKey(dept, dept->ObjID());
    (void)company->AllDeptList()->appendaKey(dept, dept->ObjID());
    for (const char* uid : {"t1", "t2"}) {
        auto person = addColleague(uid, uid);
        person->setDept(dept);
        (void)dept->ContactList()->appendaKey(person, uid);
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

}  // namespace
