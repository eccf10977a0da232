#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Controllers/ContactPickerController.h"
#include "platform/foundation/Object.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class CEIMMUCRoom;
struct KSError;
namespace ns {
struct Notification;
}
namespace ui {
class Switch;
}

// The information screen of one room, pushed from the room's chat screen: its members as a
// grid of seven places a row (grid style 3), with the "add" place after them while the room is
// running; under the grid the switch for the room's join and leave notices, the close button
// (for the room's administrator only) and the leave button. A member's place opens the contact
// card; the "add" place opens the contact picker to invite more people. Nobody is removed here.
//
// While the messaging service is not logged in, the buttons and the switch are disabled with grey
// titles. Closing and leaving ask first; a request the environment refuses (no network, the room
// list still loading) says why in the application's HUD; other failures show nothing.
//
// The room's Status is observed: every change rebuilds the places and the footer. An invitation
// of the user into this room may hand over a new room object, which then replaces the old one
// (the observation moves with it). Notices arrive on any thread: each handler tests the room id
// where it runs and moves the screen work to the main thread (inline when already there, queued
// otherwise and dropped if the screen has gone). Everything else: main thread only.
//
// Made by class name (then initWithMucRoom) or directly; held by std::shared_ptr.
class MucMembersController : public ui::ViewController,
                             public ContactPickerControllerDelegate,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate,
                             public ui::AlertViewDelegate {
public:
    // The grid style of the places, and its places per row.
    static constexpr unsigned kGridStyle = 3;
    static constexpr int kPlacesPerRow = 7;
    static constexpr double kRowHeight = 100;
    static constexpr double kHeaderHeight = 33;
    static constexpr double kContentWidth = 625;
    // The footer's heights: with the close button (the administrator) and without.
    static constexpr double kAdminFooterHeight = 283;
    static constexpr double kMemberFooterHeight = 200;
    // The alerts' tags: closing and leaving the room.
    static constexpr int kCloseAlertTag = 11;
    static constexpr int kLeaveAlertTag = 21;
    // The picker's style for adding members to a room, and its sheet.
    static constexpr int kPickerStyle = 12;
    static constexpr double kPickerWidth = 660;
    static constexpr double kPickerHeight = 456;

    MucMembersController() = default;
    ~MucMembersController() override;
    const char* className() const override { return "MucMembersController"; }

    // Keeps the room (nothing is observed before the view loads).
    void initWithMucRoom(std::shared_ptr<CEIMMUCRoom> room);
    const std::shared_ptr<CEIMMUCRoom>& room() const { return room_; }
    // Stops observing the old room, keeps the new one and, once the view is loaded, observes its
    // Status (new, old and initial values).
    void setRoom(std::shared_ptr<CEIMMUCRoom> room);

    // Made on first use.
    const std::shared_ptr<ui::TableView>& tableView();
    const std::shared_ptr<ui::View>& footerView();
    const std::shared_ptr<ui::Switch>& notifiSwitch();
    // The grid's places: the shown members (CEIMMUCContact), then gridAddPlace() while the room
    // runs.
    const std::vector<std::shared_ptr<ns::Object>>& dataSource() const { return dataSource_; }

    void viewDidLoad() override;
    void leftBarButtonClick();
    // Landscape only.
    static unsigned supportedInterfaceOrientations();
    static bool shouldAutorotate() { return true; }

    // Rebuilds the places, the table's footer and the footer's enabled state, then reloads.
    void updataTableFooterView();
    // The switch changed: the room's EnterPrompt follows it.
    void notifiSwitchChanged();
    // The leave and close buttons: the confirming alert.
    void exitButtonClick();
    void endButtonClick();
    void alertViewclickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) override;

    void contactPickerControllerdidFinishPickingContacts(ContactPickerController& picker,
                                                         const std::vector<std::shared_ptr<CEIMContact>>& contacts) override;
    void contactPickerControllerDidCancel(ContactPickerController& picker) override;

    // Table.
    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int tableViewnumberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    double tableViewheightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    double tableViewheightForHeaderInSection(ui::TableView&, int) override { return kHeaderHeight; }
    std::shared_ptr<ui::View> tableViewviewForHeaderInSection(ui::TableView&, int section) override;
    void tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& tableView, ui::TableViewCell& cell,
                                                   const ui::IndexPath& indexPath) override;

    // Notices (any thread).
    void onlineStatusNotification(const ns::Notification& notification);
    void orgChangeMessageHandler(const ns::Notification& notification);
    void memberListChangedNotification(const ns::Notification& notification);
    void enterMUCRoomFailHandler(const ns::Notification& notification);
    void mucRoomCloseNotification(const ns::Notification& notification);
    void enterMucHandler(const ns::Notification& notification);
    void exitMucHandler(const ns::Notification& notification);
    void meInvitedHandler(const ns::Notification& notification);
    void updateUIForServiceStatus(const ns::Notification& notification);
    void KovaltServiceIsLogout(const ns::Notification& notification);

private:
    std::shared_ptr<MucMembersController> self();
    // Runs `work` on the main thread with the screen: inline when there, else queued and dropped
    // if the screen has gone.
    void onMainThread(std::function<void(MucMembersController&)> work, bool queueAlways = false);
    void addObservers();
    void observeRoom();
    void stopObservingRoom();
    bool isThisRoom(const std::string& roomId) const;
    // The HUD for an environment error of a room request: `noNetworkKey` for code 0, the room
    // list's text for code 1, nothing for any other error.
    static void showRoomError(const KSError& error, const char* noNetworkKey);
    void showConfirmation(const std::string& titleKey, int tag);
    void pickerForNewMembers();
    // Every button of the footer and the switch enabled or disabled (grey titles).
    void setFooterEnabled(bool enabled);

    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<CEIMMUCRoom> room_;
    std::vector<std::shared_ptr<ns::Object>> dataSource_;
    std::shared_ptr<ui::View> footerView_;
    std::shared_ptr<ui::Switch> notifiSwitch_;
    ns::ObservationToken statusObservation_;
    bool observersAdded_ = false;
};
