// The more-actions list: which buttons stand where, with which number, and who hears a pick.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Controllers/ZKMoreActionController.h"
#include "app/Views/ZKButton.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

// Builds the controller for each type, flattens its subviews into comparable records, and then
// sends screen taps through the application to see which delegate records them. The picture source
// is shared by the whole process and decides whether the camera row exists, so a test installs it
// before building the controller or asking for its size. The guard that installs it clears it
// again at scope end, which leaves later checks with no source at all.
struct ScopedPictureSource {
    explicit ScopedPictureSource(bool camera)
    {
        ui::ImagePickerController::setSource(std::make_shared<widgettest::CameraPictureSource>(camera));
    }
    ~ScopedPictureSource() { ui::ImagePickerController::setSource(nullptr); }
};

// A presenter that hears picks.
class PickListener : public ns::Object, public ZKMoreActionControllerDelegate {
public:
    void controlleractionDidPickedWithIndex(ZKMoreActionController& controller, int index) override
    {
        picks.push_back({&controller, index});
    }
    std::vector<std::pair<ZKMoreActionController*, int>> picks;
};

struct ShownButton {
    std::string title;
    int number;
    gfx::Rect frame;
    // Compares title, number and frame together, so comparing two vectors also checks the order of
    // the buttons.
    friend bool operator==(const ShownButton&, const ShownButton&) = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ShownButton for failures to print readable values.
void PrintTo(const ShownButton& b, std::ostream* os)
{
    *os << "{" << b.title << ", " << b.number << ", (" << b.frame.origin.x << ", " << b.frame.origin.y << ", "
        << b.frame.size.width << ", " << b.frame.size.height << ")}";
}

// Keeps subview order and skips views that are not a ZKButton; a button without a normal title is
// recorded with an empty one.
std::vector<ShownButton> shownButtons(ZKMoreActionController& controller)
{
    std::vector<ShownButton> shown;
    for (const auto& view : controller.view()->subviews()) {
        const auto button = std::dynamic_pointer_cast<ZKButton>(view);
        if (!button) continue;
        shown.push_back({button->titleForState(ui::ControlStateNormal).value_or(""), button->tag(), button->frame()});
    }
    return shown;
}

class MoreActions : public uitest::UiTest {};

TEST_F(MoreActions, ShowTheButtonsOfTheirKind)
{
    const std::string camera = apptest::tableText("31", "STR_Suc_Camera");
    const std::string library = apptest::tableText("31", "STR_PUBLIC_SelectFromLocal");
    const std::string retry = apptest::tableText("31", "STR_PUBLIC_SendRetry");
    struct Case {
        const char* name;
        bool camera;
        int type;
        std::vector<ShownButton> buttons;
        gfx::Size size;  // what a presenter sizes the popover to
    };
    // Each row is 45 high, so two make 90. Without a camera the library button moves up to y 0 but
    // keeps number 2, so a number names the action and not the position. Unknown types keep the
    // width of 180 with height 0.
    const Case cases[] = {
        {"pictures with a camera", true, kZKMoreActionPicture,
         {{camera, 1, {0, 0, 180, 45}}, {library, 2, {0, 45, 180, 45}}}, {180, 90}},
        {"pictures without a camera", false, kZKMoreActionPicture, {{library, 2, {0, 0, 180, 45}}}, {180, 45}},
        {"resend", true, kZKMoreActionResend, {{retry, 1, {0, 0, 180, 45}}}, {180, 45}},
        {"type 0", true, 0, {}, {180, 0}},
        {"type 3", true, 3, {}, {180, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedPictureSource source(c.camera);
        auto controller = std::make_shared<ZKMoreActionController>(c.type);
        EXPECT_EQ(c.buttons, shownButtons(*controller));
        EXPECT_EQ(c.size, ZKMoreActionController::contentSizeForType(c.type));
        // shownButtons drops other kinds of view, so an empty result alone would not prove that
        // the view has no subviews.
        if (c.buttons.empty()) {
            EXPECT_TRUE(controller->view()->subviews().empty());
        }
    }
    // Without any installed source there is no camera, and a plain list is the picture list.
    const std::vector<ShownButton> plain = {{library, 2, {0, 0, 180, 45}}};
    EXPECT_EQ(plain, shownButtons(*std::make_shared<ZKMoreActionController>()));
}

TEST_F(MoreActions, ATapTellsOnlyADelegateThatListens)
{
    ScopedPictureSource source(true);
    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
    window->makeKeyAndVisible();
    auto controller = std::make_shared<ZKMoreActionController>(kZKMoreActionPicture);
    // With the origin at (100, 100), a tap at (190, 170) lands at (90, 70) in the second row, and
    // (190, 120) lands at (90, 20) in the first.
    controller->view()->setFrame({100, 100, 180, 90});
    window->addSubview(controller->view());

    auto listener = std::make_shared<PickListener>();
    controller->setDelegate(listener);
    ui::Application::shared().tap({190, 170});  // the library button
    ui::Application::shared().tap({190, 120});  // the camera button
    const std::vector<std::pair<ZKMoreActionController*, int>> expected = {{controller.get(), 2},
                                                                             {controller.get(), 1}};
    EXPECT_EQ(expected, listener->picks);

    // An object that does not take picks, then a delegate that went away: nothing is called.
    auto bystander = std::make_shared<ns::Object>();
    controller->setDelegate(bystander);
    ui::Application::shared().tap({190, 170});
    controller->setDelegate(listener);
    // Drops the last strong reference; the delegate reading as null below shows that the
    // controller does not keep it alive.
    listener.reset();
    ui::Application::shared().tap({190, 170});
    EXPECT_FALSE(controller->delegate());

    // The list's view outlives its controller in a popover: a tap then reaches nobody.
    auto keeper = std::make_shared<PickListener>();
    controller->setDelegate(keeper);
    // The window still holds the view, and keeper is alive, so its empty list cannot be put down
    // to a lost delegate.
    controller.reset();
    ui::Application::shared().tap({190, 170});
    EXPECT_TRUE(keeper->picks.empty());
}

}  // namespace
