#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/Command/SucCommand.h"
#include "app/Controllers/ZKComposeViewController.h"
#include "platform/foundation/NotificationCenter.h"

class CEIMContact;
class CEIMFTTask;
class CEIMSUCMsg;
class ZKLoadInfo;
namespace gfx {
class Image;
}

// The single chat with one contact (userInfo: the CEIMContact): the peer's name and presence in
// the navigation bar, the stored history paged 20 at a time from the newest (the load-more row
// at index 0 while older messages may remain), arrivals from the peer, typed text and emoticons
// sent through a SucCommand, pictures from the camera or the photo library, and resending. A
// stopped contact (Status 2) cannot be written to: the input bar shows a tip instead.
//
// The service's notifications may come on its threads; everything they change (the rows, the
// table, the HUDs, the bar) is changed on the main thread.
class ZKSucViewController : public ZKComposeViewController, public SucCommandDelegate {
public:
    // Two bubbles more than this many seconds apart get a time row.
    static constexpr double kTimeRowGap = 180;

    ZKSucViewController();
    ~ZKSucViewController() override;
    const char* className() const override { return "ZKSucViewController"; }

    // The peer CEIMContact and, when opened from the recent list, the conversation's latest
    // CEIMSUCMsg (or null).
    void initWithObjectwithMsg(std::shared_ptr<ns::Object> contact, std::shared_ptr<ns::Object> msg)
    {
        initWithObject(std::move(contact));
        msg_ = std::move(msg);
    }
    const std::shared_ptr<ns::Object>& msg() const { return msg_; }
    std::shared_ptr<CEIMSUCMsg> lastMsg() const;
    std::shared_ptr<CEIMContact> contact() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // --- Rows.
    int tableViewnumberOfRowsInSection(ui::TableView& tableView, int section) override;
    double tableViewheightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    // Asks for the next older page when the load-more row shows.
    void tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& tableView, ui::TableViewCell& cell,
                                                   const ui::IndexPath& indexPath) override;

    // --- Sending.
    std::string contentOfMsgWithObject(CEIMSUCMsg& message) override;
    // Sends `image` as a picture message: null (and the file-error HUD) when it cannot be
    // written as a file of the conversation.
    std::shared_ptr<CEIMSUCMsg> sendMsgWithImage(const gfx::Image& image);

    // --- The service's notifications (any thread).
    void recvSucMsgHandler(const ns::Notification& notification);
    void loadMoreSucMsgHandler(const ns::Notification& notification);
    void transferProgressHandler(const ns::Notification&) {}
    void transferResultHandler(const ns::Notification& notification);
    // Their main-thread halves.
    void updateUIForRecvSucMsg(const std::shared_ptr<CEIMSUCMsg>& message);
    void updateUIForLoadMoreSucMsg(const ZKLoadInfo& page);

protected:
    void sendPickedImage(const gfx::Image& image) override { (void)sendMsgWithImage(image); }

private:
    void commonInit();
    void applyContactStatus(int status);
    // The time-row flag of the message at `row` from the row above.
    void markTimeRow(std::size_t row);
    // The file the next picture is written to: a new name in the conversation's picture folder.
    std::optional<std::filesystem::path> newPictureFile() const;

    std::shared_ptr<ns::Object> msg_;
    ns::ObservationToken statusToken_;
    std::shared_ptr<ns::Object> statusObserved_;
    std::vector<ns::NotificationToken> notificationTokens_;
};
