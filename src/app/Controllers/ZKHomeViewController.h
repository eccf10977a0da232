#pragma once

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "app/Controllers/ContactPickerController.h"
#include "platform/foundation/Value.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class NavigationController;
class View;
}  // namespace ui
class AppManagerViewController;
class AppPanelViewController;
class CEIMBrtMsg;
class GlobalButton;
class GlobalButtonItem;
class MGTChannel;
class ZKDockItem;
class ZKDockView;
struct ZKHomeMainGate;

// The window's root while a user is logged in. Four columns on the landscape screen: the dock
// at the left edge; the master list, the screen of the chosen dock item (made on first choice
// and kept); a one-point separator line; and the detail area, where the chosen conversation,
// card or notice slides in over the panel of web-app channels. It presents the modal dock items
// (settings) as sheets, hosts the app manager that slides in from the right, the web view of a
// channel and the actions of the quick-action button, and tells the rest of the application
// which conversation is on screen.
//
// Screens are made by class name (ns::ClassRegistry). Animations follow the dispatch clock.
// Held by std::shared_ptr; main thread only, except where a member says otherwise.
class ZKHomeViewController : public ui::ViewController,
                             public ui::AlertViewDelegate,
                             public ContactPickerControllerDelegate {
public:
    static constexpr double kDockWidth = 71;
    static constexpr double kMasterWidth = 328;
    static constexpr double kDetailX = 399;
    static constexpr double kContentHeight = 748;
    static constexpr double kSlideDuration = 0.3;
    static constexpr double kManagerDuration = 0.25;
    static constexpr double kWebViewDuration = 0.5;
    static constexpr double kManagerWidth = 256;

    ZKHomeViewController();
    ~ZKHomeViewController() override;
    const char* className() const override { return "ZKHomeViewController"; }
    void loadView() override;
    // Builds the frame: the observers, the first-login prompt, the detail area with the channel
    // panel and the app button, the dock and the messages list.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // A sheet the screen presents goes with it.
    void viewWillDisappear(bool animated) override;
    // Before a rotation: the dock lays itself out for `orientation` in an animation of `duration`.
    void willRotateToInterfaceOrientationduration(int orientation, double duration);

    // ---- the frame
    const std::shared_ptr<ZKDockView>& dockView() const { return dockView_; }
    const std::map<std::string, std::shared_ptr<ui::NavigationController>>& allChilds() const { return allChilds_; }
    const std::shared_ptr<ui::NavigationController>& currentChild() const { return currentChild_; }
    // The detail on screen; null when none is open.
    std::shared_ptr<ui::NavigationController> currentDetail() const { return detailChild_; }
    const std::shared_ptr<ui::View>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<ui::View>& separatorLine() const { return separatorLine_; }
    const std::shared_ptr<ui::View>& statusStrip() const { return statusStrip_; }
    bool detailChildPushing() const { return detailChildPushing_; }
    // The first-login prompt, while one was shown.
    const std::shared_ptr<ui::AlertView>& firstLoginAlert() const { return firstLoginAlert_; }

    void selectChildWithItem(const std::shared_ptr<ZKDockItem>& item);
    // Shows the master list of `item` (a modal item as a sheet; the avatar item as the own
    // card), opening a detail for `detail` (null: closing the open one).
    void selectChildWithItemwithSelectDetailChildItem(const std::shared_ptr<ZKDockItem>& item, const ns::Value& detail);
    // Opens the detail for the chosen object (a contact, a message, a room, or an array holding
    // the contact of a card); the lists' cell handlers call it.
    void selectDetailChildWithIndexPath(const ns::Value& object);
    // Slides the open detail out; nothing when none is open.
    void close();
    // Puts `detail` in the detail area at once, without a slide, in place of the open one (null:
    // none).
    void setDetailChild(std::shared_ptr<ui::NavigationController> detail);
    void alertViewclickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

    // The first controller of the detail column of the home screen on screen; none when no home
    // screen appears or it has no detail. Any thread (the service asks from its own which
    // conversation is on screen).
    static std::shared_ptr<ui::ViewController> shownDetailRoot();

    // ---- channels and quick actions
    const std::shared_ptr<AppPanelViewController>& appPanelVC() const { return appPanelVC_; }
    const std::shared_ptr<AppManagerViewController>& appManagerVC() const { return appManagerVC_; }
    const std::shared_ptr<ui::Button>& appButton() const { return appButton_; }
    const std::shared_ptr<ui::View>& baffleView() const { return baffleView_; }
    bool visiable() const { return visiable_; }

    // The company's channels: those without the user's shortcut, then those with one, each
    // group in index order. Any thread.
    static std::vector<std::shared_ptr<MGTChannel>> channelArr();
    // Hands channelArr to the app manager and the panel. Any thread: the store is read on the
    // caller's, the screens are fed on the main thread (waiting for it).
    void refreshShortCutChannels();
    // Slides the channel's web view in over the whole screen.
    void openWebViewWithChannel(const std::shared_ptr<MGTChannel>& channel);
    // Opens or closes the app manager.
    void buttonPressed();
    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
    // The quick-action button's items: style 10 a new room (the contact picker), 11 a new
    // broadcast; the sheet's bar shows for a modal item.
    void selectGlobalButtonWithItem(const std::shared_ptr<GlobalButtonItem>& item);
    // Makes `button`'s items open here (selectGlobalButtonWithItem); the button holds this
    // screen weakly. The screen does it as it builds its frame, the application delegate for a
    // button it makes anew while this screen is the root.
    void handOverQuickActions(GlobalButton& button);
    void contactPickerControllerdidFinishPickingContacts(
        ContactPickerController& picker, const std::vector<std::shared_ptr<CEIMContact>>& contacts) override;
    void contactPickerControllerDidCancel(ContactPickerController& picker) override;
    // Opens the broadcast composer to send a failed broadcast again.
    void resendBrtMsg(const std::shared_ptr<CEIMBrtMsg>& brtMsg);

private:
    std::shared_ptr<ZKHomeViewController> self();
    void publishShownDetail(bool shown);
    void showDetail(std::shared_ptr<ui::ViewController> root);
    bool showsAlready(const ns::Value& object) const;
    void userInfoChanged(const std::shared_ptr<ns::Object>& newValue, const std::shared_ptr<ns::Object>& oldValue);
    void ensureSeparatorLine();
    // Presents `sheet` animated, noting while it is on its way in.
    void presentAnimated(const std::shared_ptr<ui::ViewController>& sheet);
    void presentSheet(const std::shared_ptr<ui::ViewController>& root, bool barShown, gfx::Size size,
                      std::optional<gfx::Color> look);
    void buildChannelSide();
    // Hands `channels` to the app manager and the panel (made on first use) on the main thread,
    // waiting for it; the caller's thread holds no reference to the screen meanwhile.
    static void giveChannels(const std::weak_ptr<ZKHomeViewController>& weak, const std::shared_ptr<ZKHomeMainGate>& gate,
                             const std::vector<std::shared_ptr<MGTChannel>>& channels);
    void takeChannels(const std::vector<std::shared_ptr<MGTChannel>>& channels);
    void createRoomWithContacts(const std::vector<std::shared_ptr<CEIMContact>>& contacts);

    std::shared_ptr<ZKDockView> dockView_;
    std::map<std::string, std::shared_ptr<ui::NavigationController>> allChilds_;
    std::shared_ptr<ui::NavigationController> currentChild_;
    std::shared_ptr<ui::NavigationController> detailChild_;
    std::shared_ptr<ui::View> backgroundView_;
    std::shared_ptr<ui::View> separatorLine_;
    std::shared_ptr<ui::View> statusStrip_;
    std::shared_ptr<ui::AlertView> firstLoginAlert_;
    bool detailChildPushing_ = false;
    bool sheetComingIn_ = false;  // a presented sheet is still on its way in

    std::shared_ptr<AppPanelViewController> appPanelVC_;
    std::shared_ptr<AppManagerViewController> appManagerVC_;
    std::shared_ptr<ui::Button> appButton_;
    std::shared_ptr<ui::View> baffleView_;
    bool visiable_ = false;
    // Lets observers on other threads wait for the main thread until the screen goes.
    std::shared_ptr<ZKHomeMainGate> mainGate_;
};

// Runs `task` on the main thread and waits for it (at once when already there); a wait ends
// early when the gate closes (the home screen goes away on the main thread meanwhile).
void homeRunOnMainWaiting(const std::shared_ptr<ZKHomeMainGate>& gate, const std::function<void()>& task);
