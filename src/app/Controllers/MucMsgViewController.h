#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "app/Controllers/ZKCellHandlerScreen.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class CEIMMUCRoom;
class CEIMUILoadInfo;
class PromptPanel;
class ZKLoadMoreCell;

// The dock's rooms tab: the user's rooms under a 56-point title bar, the running rooms (status 1
// or 2) in section 0 and the earlier ones (left or closed) in section 1, each newest first by the
// time of its last message, rows 83 points high. While further earlier rooms may exist a third
// section holds the load-more row: the first load fills the list to a multiple of 20 rows and
// each further page, read on the global queue and delivered by "kUpdateMessageDataSourceNotification"
// (type 1), brings 20. A page the store could not read changes no row (before any earlier room
// was read, the load-more row stands for them), so that showing the row again tries again; a
// page asked for before the earlier rooms were read again is dropped. Choosing a room makes it
// the application's chosen item and hands it to the cell handler; a room whose creation failed
// (status 3) only shows a hint for 4 s. Earlier rooms are deleted by swipe with their stored
// messages. The tab follows the service's room notifications (handled on the main thread), posts
// the rooms' unread total for the dock at each refresh and selects the chosen room again after
// it. With no room it shows a prompt and does not scroll. Made by class name; main thread only.
class MucMsgViewController : public ui::ViewController,
                             public ZKCellHandlerScreen,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate {
public:
    static constexpr double kRoomTitleBarHeight = 56;
    static constexpr double kRoomRowHeight = 83;
    static constexpr std::size_t kRoomPageSize = 20;
    static constexpr double kFailedRoomHintSeconds = 4;
    using RoomArray = std::vector<std::shared_ptr<CEIMMUCRoom>>;

    MucMsgViewController();
    ~MucMsgViewController() override;
    const char* className() const override { return "MucMsgViewController"; }

    void viewDidLoad() override;

    // Made on first use.
    const std::shared_ptr<ui::TableView>& tableView();
    const std::shared_ptr<ui::View>& titleView();
    const std::shared_ptr<PromptPanel>& mucPanel();
    const std::shared_ptr<ZKLoadMoreCell>& moreCell();

    const RoomArray& activeMucArray() const { return activeMucArray_; }
    const RoomArray& inactiveMucArray() const { return inactiveMucArray_; }
    bool isAllLoaded() const { return allLoaded_; }
    bool isLoading() const { return loading_; }
    bool ignoreUserInfoChanged() const { return ignoreUserInfoChanged_.load(); }

    // Reloads both sections from the service under the controller's lock: the running rooms,
    // then the first page of earlier rooms; sorts and refreshes.
    void handleMucArrayChange();
    // Sorts each section by the rooms' last message time, newest first.
    void sortMucArray();
    // Moves `room` to the section its status calls for (an entry with its id already there
    // keeps its object) and sorts.
    void sortMucArrayExchangeRoom(const std::shared_ptr<CEIMMUCRoom>& room);
    // The index of the first room in `rooms` with the id of `room`; ns::Range::NotFound when none.
    static std::size_t findRoominArray(const CEIMMUCRoom& room, const RoomArray& rooms);
    // Reloads the table, posts the rooms' unread total and selects the chosen room.
    void updateUI();
    // Applies a delivered page of earlier rooms (a CEIMUILoadInfo of type 1).
    void loadNextPageTableViewData(const ns::Notification& notification);
    void orgChangeMessageHandler();
    void updateUIHandler();
    void cleanAllRecordHandler();
    unsigned unreadOtherCount();

    // Table.
    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int tableViewnumberOfRowsInSection(ui::TableView& tableView, int section) override;
    double tableViewheightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    void tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& tableView, ui::TableViewCell& cell,
                                                   const ui::IndexPath& indexPath) override;
    void tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    bool tableViewcanEditRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewcommitEditingStyleforRowAtIndexPath(ui::TableView& tableView, ui::TableViewCellEditingStyle style,
                                                      const ui::IndexPath& indexPath) override;
    std::string tableViewtitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView& tableView,
                                                                           const ui::IndexPath& indexPath) override;

private:
    void addObservers();
    void removeObservers();
    // Runs `work` on the main thread: at once there, queued from elsewhere (nothing runs when
    // the tab has gone by then).
    void onMainThread(std::function<void(MucMsgViewController&)> work);
    // The room of a row; null for the load-more row and outside the sections.
    std::shared_ptr<CEIMMUCRoom> roomAt(const ui::IndexPath& indexPath) const;
    // Hides the prompt and lets the table scroll when any room or the load-more row is listed,
    // else the reverse.
    void updatePromptPanel();
    // Asks for the next page of earlier rooms on the global queue.
    void requestNextPage();
    // The hint over the view for a room whose creation failed.
    void showFailedRoomHint();

    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<PromptPanel> mucPanel_;
    std::shared_ptr<ui::View> titleView_;
    std::vector<ns::NotificationToken> observers_;
    RoomArray activeMucArray_;
    RoomArray inactiveMucArray_;
    std::shared_ptr<ZKLoadMoreCell> moreCell_;
    bool allLoaded_ = true;
    bool loading_ = false;
    // Whether the earlier rooms have been read once since the view loaded.
    bool earlierRead_ = false;
    // The page asked for and not answered yet; its notice is this object.
    std::shared_ptr<CEIMUILoadInfo> pendingPage_;
    std::atomic<bool> ignoreUserInfoChanged_{false};
    bool observing_ = false;
};
