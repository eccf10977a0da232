#pragma once

#include <memory>
#include <vector>

#include "EIMObject/CEIMExtMsg.h"
#include "app/Command/BrtCommand.h"
#include "app/Controllers/ZKComposeViewController.h"
#include "platform/foundation/NotificationCenter.h"

class BrtHeadView;
class CEIMBrtMsg;
class CEIMUIBrtStatus;

// The detail of one broadcast (userInfo: the CEIMBrtMsg): a header with subject, publisher,
// time and body, the replies as bubbles (in the order of the broadcast's RevertMsgList, after a
// caption row), and, while the broadcast asks the reader for a reply not given yet, the input
// bar through which exactly one reply is written. Opening marks the broadcast and its replies
// read; the receivers button opens the recipients.
//
// Whether the bar exists is decided at every use of inputView(): only for a broadcast received
// live that asks for a reply (NcType 2) while NcStatus is 0, and not once a reply whose sender
// is the user stands in RevertMsgList. A reply that failed stays in the list and so counts as
// the user's reply: the bar does not come back; the reply is sent again from its cell's retry
// button (retryWithCell).
//
// Threads: the service's notifications come on its threads (a refusal also on the main thread,
// from inside send). RevertMsgList and the views are read and changed on the main thread only:
// an arriving reply's global-queue step only compares ids and marks it read; a send result is
// applied asynchronously on the main queue, so a refusal reported from inside send lands after
// the sending steps.
class BrtMsgViewController : public ZKComposeViewController, public BrtCommandDelegate {
public:
    static constexpr double kCaptionHeight = 44;
    static constexpr double kFooterHeight = 30;
    static constexpr double kReloadDelay = 0.1;
    static constexpr double kCameraGap = 53;

    BrtMsgViewController();
    ~BrtMsgViewController() override;
    const char* className() const override { return "BrtMsgViewController"; }

    // Keeps the broadcast and, when there is one, makes the command that builds the reply.
    void initWithBrtMsg(std::shared_ptr<ns::Object> brtMsg);
    std::shared_ptr<CEIMBrtMsg> brtMsg() const;
    const std::shared_ptr<BrtHeadView>& headView() const { return headView_; }

    void viewDidLoad() override;

    // The input bar when a reply may be written now (see above), else null.
    const std::shared_ptr<ZKKeyboardView>& inputView();
    const std::shared_ptr<ZKKeyboardView>& inputBackgroundView() override { return inputView(); }

    // --- The reply.
    void sendTypedText() override;
    std::shared_ptr<CEIMToInfo> tos() override;
    std::string contentOfBrtWithObject(CEIMBrtMsg& message) override;
    std::int16_t ncTypeOfBrt() override { return kNcTypeReply; }
    // Sends the failed reply of `cell` again: a picture or voice clip as it is, in its place;
    // any other reply as a copy under the same record, moved to the end with the time of now.
    void retryWithCell(SucMsgCell& cell) override;

    // --- The service's notifications (any thread) and their main-thread halves.
    void recvBrtMsgHandler(const ns::Notification& notification);
    void handleSendBrtRevert(const ns::Notification& notification);
    void updateUIForBrtRevert(const CEIMUIBrtStatus& status);

    // Pushes the recipients of the broadcast.
    void leftBarButtonItemTap();

    // --- Rows: the caption and one row a reply, none without replies.
    int tableViewnumberOfRowsInSection(ui::TableView& tableView, int section) override;
    double tableViewheightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    void tableViewwillDisplayCellforRowAtIndexPath(ui::TableView&, ui::TableViewCell&, const ui::IndexPath&) override {}
    double tableViewheightForHeaderInSection(ui::TableView& tableView, int section) override;
    double tableViewheightForFooterInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::View> tableViewviewForFooterInSection(ui::TableView& tableView, int section) override;
    void performReceiveTask() override {}

private:
    // Whether a reply whose sender is the user stands in the broadcast's replies.
    bool hasOwnReply() const;
    void dropInputView();

    std::shared_ptr<BrtCommand> brtCommand_;
    std::shared_ptr<ZKKeyboardView> inputView_;
    std::shared_ptr<BrtHeadView> headView_;
    std::vector<ns::NotificationToken> notificationTokens_;
};
