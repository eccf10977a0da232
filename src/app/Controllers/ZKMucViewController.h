#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Command/MucCommand.h"
#include "app/Controllers/ZKComposeViewController.h"
#include "app/Views/InfoPanel.h"
#include "platform/foundation/NotificationCenter.h"

class CEIMMUCMsg;
class CEIMMUCRoom;
class CEIMUILoadInfo;
class CEIMUIMUCInfo;
namespace gfx {
class Image;
}

// The chat of one room (userInfo: the CEIMMUCRoom): its member count in the title, its stored
// history paged 20 at a time from the newest (the load-more row is section 0, the messages
// section 1), arrivals placed by their stamps, typed text and pictures sent to the members, the
// room's life shown from its Status (being created, active, failed, left, closed), members
// joining and leaving announced when the room's notices are on, a failed room-list download
// reported, and the members screen behind the left bar button.
//
// The service's notifications may come on its threads; each tests the room id and moves the
// screen work to the main thread.
class ZKMucViewController : public ZKComposeViewController, public MucCommandDelegate, public InfoPanelDelegate {
public:
    // Two bubbles more than this many seconds apart get a time row each.
    static constexpr double kTimeRowGap = 30;
    static constexpr double kNoticeSeconds = 4;
    // The room-list error's title: its first 10 characters white, the next 4 in the link blue.
    static constexpr std::size_t kErrorTitleWhite = 10;
    static constexpr std::size_t kErrorTitleLength = 14;

    ZKMucViewController();
    ~ZKMucViewController() override;
    const char* className() const override { return "ZKMucViewController"; }

    // The room and a message to show after the first page (or null).
    void initWithObjectwithMsg(std::shared_ptr<ns::Object> room, std::shared_ptr<ns::Object> msg);
    std::shared_ptr<CEIMMUCRoom> room() const;
    const std::shared_ptr<CEIMMUCMsg>& lastMsg() const { return lastMsg_; }
    const std::shared_ptr<InfoPanel>& creatingPanel() const { return creatingPanel_; }
    const std::shared_ptr<InfoPanel>& infoPanel() const { return infoPanel_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Pushes the room's members screen.
    void leftBarButtonClick();
    // "STR_Muc_Title1" with the number of the room's valid members.
    std::string titleText() const;

    // --- What the room's Status shows: the input bar, the members button and the panels.
    void updateUIForKeypath(const std::string& keyPath);

    // --- Rows.
    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int tableViewnumberOfRowsInSection(ui::TableView& tableView, int section) override;
    double tableViewheightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    // Asks for the next older page when the load-more row shows.
    void tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& tableView, ui::TableViewCell& cell,
                                                   const ui::IndexPath& indexPath) override;
    // The table spans the view above the navigation bar's height, its content kept above the bar.
    void tableViewAutoSize() override;

    // --- Sending.
    std::string contentOfMsgWithObject(CEIMMUCMsg& message) override;
    // Sends `image` to the room's members: null (and the file-error HUD) when it cannot be
    // written as a file of the room.
    std::shared_ptr<CEIMMUCMsg> sendMsgWithImage(const gfx::Image& image);

    bool infoPanelShoudCatchTouchs() override { return true; }

    // --- The service's notifications (any thread) and their main-thread halves.
    void updateUIForRecvMucMsg(const std::shared_ptr<CEIMMUCMsg>& message);
    void updateUIForLoadMoreMucMsg(const CEIMUILoadInfo& page);
    void updateUIForEnterOrExitMuc(const CEIMUIMUCInfo& info);
    void updateUIForMemberListChanged();
    void updateUIForMeInvited(const std::shared_ptr<CEIMMUCRoom>& room);
    void updateMucRoomListError();

protected:
    void sendPickedImage(const gfx::Image& image) override { (void)sendMsgWithImage(image); }

private:
    void commonInit();
    void listen();
    void registerForKVO();
    void unregisterFromKVO();
    void setTitleFromRoom();
    void setMembersButtonEnabled(bool enabled);
    void markTimeRow(std::size_t row);
    void infoPanelDidDisappear(const ns::Notification& notification);

    std::shared_ptr<InfoPanel> creatingPanel_;
    std::shared_ptr<InfoPanel> infoPanel_;
    std::shared_ptr<CEIMMUCMsg> lastMsg_;
    std::shared_ptr<ns::Object> observed_;
    std::vector<ns::ObservationToken> roomTokens_;
    std::vector<ns::NotificationToken> notificationTokens_;
};
