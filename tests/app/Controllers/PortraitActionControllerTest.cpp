// The own photo's action column: which buttons stand where for the titles given, and what a
// press hands back.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Controllers/PortraitActionController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace {

// Hears the titles of the pressed buttons.
class PortraitPickListener : public PortraitActionControllerDelegate {
public:
    void controlleractionDidPickedWithTitle(PortraitActionController&, const std::string& title) override
    {
        titles.push_back(title);
    }
    std::vector<std::string> titles;
};

using OptTitle = std::optional<std::string>;

// A button's title and place, "" and -1 for a button not made.
struct PlacedButton {
    std::string title;
    double y = -1;
    friend bool operator==(const PlacedButton&, const PlacedButton&) = default;
};
void PrintTo(const PlacedButton& b, std::ostream* os) { *os << "{" << b.title << " @" << b.y << "}"; }

PlacedButton placed(const std::shared_ptr<PAButton>& button)
{
    if (!button) return {};
    EXPECT_EQ(button->frame().size, (gfx::Size{180, 45}));
    EXPECT_EQ(button->frame().origin.x, 0);
    EXPECT_TRUE(button->superview()) << "a made button is shown";
    return {button->titleLabel()->text(), button->frame().minY()};
}

// Every set of titles the card gives: a missing one makes no button and the ones below move up.
TEST(PortraitActions, ButtonsStandInOrderWithoutGaps)
{
    dispatch::setMainThread();
    struct Case {
        const char* name;
        OptTitle camera, local, remove;
        PlacedButton cameraAt, localAt, removeAt;
    };
    const Case cases[] = {
        {"all three", "Cam", "Pick", "Del", {"Cam", 0}, {"Pick", 46}, {"Del", 92}},
        {"no camera", std::nullopt, "Pick", "Del", {}, {"Pick", 0}, {"Del", 46}},
        {"no photo", "Cam", "Pick", std::nullopt, {"Cam", 0}, {"Pick", 46}, {}},
        {"album only", std::nullopt, "Pick", std::nullopt, {}, {"Pick", 0}, {}},
        {"delete only", std::nullopt, std::nullopt, "Del", {}, {}, {"Del", 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto listener = std::make_shared<PortraitPickListener>();
        auto column = std::make_shared<PortraitActionController>();
        column->initWithinitWithCameralocaldeletedelegate(c.camera, c.local, c.remove, listener);
        column->view()->setFrame({0, 0, 180, 135});
        EXPECT_EQ(placed(column->cameraButton()), c.cameraAt);
        EXPECT_EQ(placed(column->localButton()), c.localAt);
        EXPECT_EQ(placed(column->deleteButton()), c.removeAt);
    }
}

// A tap on a button hands its title to the delegate; with the delegate gone nothing happens.
TEST(PortraitActions, APressHandsBackTheTitle)
{
    dispatch::setMainThread();
    auto& app = ui::Application::shared();
    app.reset();
    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
    window->makeKeyAndVisible();
    auto listener = std::make_shared<PortraitPickListener>();
    auto column = std::make_shared<PortraitActionController>();
    column->initWithinitWithCameralocaldeletedelegate("Cam", "Pick", "Del", listener);
    column->view()->setFrame({100, 100, 180, 135});
    window->addSubview(column->view());
    window->layoutIfNeeded();

    app.tapView(*column->deleteButton());
    app.tapView(*column->cameraButton());
    EXPECT_EQ(listener->titles, (std::vector<std::string>{"Del", "Cam"}));

    listener.reset();
    app.tapView(*column->localButton());  // no delegate: nothing, no crash
    window->setHidden(true);
    app.reset();
}

}  // namespace
