#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Controllers/ZKUserInfoViewController.h"
#include "app/Views/CSLabel/CSRichTextHosts.h"
#include "app/Views/ZKImageView.h"
#include "app/Views/cells/SucMsgCell.h"
#include "platform/foundation/Range.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/TableView.h"

class Command;
class CEIMFTTask;
class CEIMFTTask_Image;
class CEIMUserMsg;
class ZKKeyboardView;
class ZKLoadMoreCell;
class ZKTableView;
namespace ns {
class Date;
struct Notification;
}  // namespace ns

// The common base of the conversation screens (single chat, room, system-message detail): the
// message table above the input bar, the sending of typed text through the screen's send
// command, emoticons put into the typed text, the table fitted above the bar, resending a failed
// message, the start of received pictures and voice clips whose bubbles are on screen, the links
// tapped in bubbles and a close button asking the home screen to close its detail pane.
//
// Subclasses give the rows: single-chat messages are rows of section 0, room messages rows of
// section 1, the row index being the message's index in dataSourceArr; bubble cells are
// SucMsgCells showing the message; a subclass's willDisplayCell calls this one's so that
// isBottomed follows the scroll position. The conversation's object (userInfo) is set once,
// before the screen is shown. Main thread only.
class ZKComposeViewController : public ZKUserInfoViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public ZKImageViewDelegate,
                                public CSConversationScreenHost,
                                public ZKConversationRetryHost,
                                public ui::ImagePickerControllerDelegate {
public:
    static constexpr double kBackgroundGrey = 238.0 / 255;
    static constexpr double kViewerFadeDuration = 0.25;
    // Messages per page of stored history.
    static constexpr int kPageSize = 20;
    static constexpr double kHUDSeconds = 4;
    static constexpr int kStorageUnavailableCode = 510;

    ZKComposeViewController();
    ~ZKComposeViewController() override;
    const char* className() const override { return "ZKComposeViewController"; }

    // The conversation's object: a CEIMContact, a CEIMMUCRoom or a CEIMSysMsg.
    void initWithObject(std::shared_ptr<ns::Object> object) { setUserInfo(ns::Value(std::move(object))); }

    // The root view tells the screen when its size changes and when it first enters a window
    // (see viewDidResize and viewDidEnterWindow).
    void loadView() override;
    void viewDidLoad() override;

    // --- Parts, made on first use (the table and the bar need the view).
    // The rows, oldest first; a single chat may keep moreCell() itself at index 0.
    std::vector<std::shared_ptr<ns::Object>>& dataSourceArr() { return dataSourceArr_; }
    const std::shared_ptr<ZKTableView>& tableView();
    // The input bar; null on a screen without one (hasInputBar) and on a screen that offers it
    // only at times, while it does not (then the table fills the view and the bar's handlers
    // are not installed).
    virtual const std::shared_ptr<ZKKeyboardView>& inputBackgroundView();
    const std::shared_ptr<ZKLoadMoreCell>& moreCell();
    const std::shared_ptr<Command>& command() const { return command_; }
    void setCommand(std::shared_ptr<Command> command) { command_ = std::move(command); }

    bool isBottomed() const { return bottomed_; }
    void setBottomed(bool bottomed) { bottomed_ = bottomed; }
    // The selection the bar last reported (UTF-16 units).
    ns::Range textRange() const { return textRange_; }
    void setTextRange(ns::Range range) { textRange_ = range; }
    bool canLoadMore() const { return canLoadMore_; }
    void setCanLoadMore(bool canLoadMore) { canLoadMore_ = canLoadMore; }
    bool isLoading() const { return loading_; }
    void setLoading(bool loading) { loading_ = loading; }
    // The picture viewer open over the window's root view, if any.
    std::shared_ptr<ZKImageView> openViewer() const { return viewer_.lock(); }

    // --- The input bar's handlers.
    // Sends a new message the command builds, shows it as the last row and scrolls to it.
    virtual void sendTypedText();
    // Puts "[phrase]" into the typed text at textRange (appended when the caret is at the end or
    // unknown); nothing when the text would pass the bar's 500 UTF-16 units.
    void insertEmoticon(const std::string& emoticon);
    // The bar's top is about to move by `difference` (negative when the bar grows): a table
    // whose content fits above the bar spans down to it, and is pushed up by the overlap when
    // the grown bar would cover its end; a longer one moves with the bar's top (never below the
    // view's top), so that the rows just above the bar stay just above it.
    void inputHeightChanged(double difference);

    // --- Layout.
    // The table's frame fitted above the input bar, the table behind the bar and its panels.
    // Run whenever the table's content size changes.
    virtual void tableViewAutoSize();

    // --- Actions of the cells, the rich-text labels and the picture viewer.
    // Resends the message of `cell`'s row: a picture or voice clip in its place, any other
    // message as a copy moved to the end with the current time.
    void retryWithCell(SucMsgCell& cell) override;
    // A tapped link: a picture file inside the account's folder opens full screen; a transfer
    // address (",hitToLoad", ",reload") reloads the table; anything else opens nothing.
    void openURL(const std::string& url) override;
    // Starts the automatic reception of the received files of the bubbles on screen.
    virtual void performReceiveTask();
    void updateUI();
    void tapHandler(ZKImageView& viewer) override;

    // Runs `work` on the screen `weak` on the main thread (at once when already there), if the
    // screen still lives then.
    static void onMainIfAlive(std::weak_ptr<ns::Object> weak, std::function<void(ZKComposeViewController&)> work);

    // --- Pictures and transfers.
    // The input bar's camera (1) and photo library (2) actions: nothing but the disk-full HUD
    // below 200 MB free (or when the free space is unknown); else a full-screen picker.
    void morePicked(int action);
    void imagePickerControllerdidFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                                            const ui::ImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override;
    const std::shared_ptr<ui::ImagePickerController>& picker() const { return picker_; }
    // The HUD over the screen with a failure picture, for 4 seconds.
    void showFailureHUD(const std::string& text);
    // A transfer of this conversation ended: the rows show its outcome.
    void updateTransferResult(const CEIMFTTask& task);
    // A transfer ended with a failure code: the storage-unavailable HUD for 510.
    void fileTransferFailed(int code);

    // --- Table defaults (subclasses give the rows).
    int tableViewnumberOfRowsInSection(ui::TableView& tableView, int section) override;
    double tableViewheightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    void tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& tableView, ui::TableViewCell& cell,
                                                   const ui::IndexPath& indexPath) override;
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;

protected:
    // The folder of the signed-in account's files; empty when nobody is signed in.
    virtual std::filesystem::path accountFolder() const;
    // Whether this screen starts receptions by itself (the system-message detail does not).
    virtual bool receivesAutomatically() const { return true; }
    // Whether the screen has an input bar; without one inputBackgroundView() is null, the
    // bar's handlers are not registered and the table is as high as the view.
    virtual bool hasInputBar() const { return true; }
    // The section a message of this kind is a row of (0 single chat, 1 room).
    static int sectionOfMessage(const CEIMUserMsg& message);
    // Hands `message` to the service and announces it as a new outgoing message.
    static void sendAndAnnounce(const std::shared_ptr<CEIMUserMsg>& message);
    // The index of `object` in dataSourceArr, or -1.
    int indexOfObject(const ns::Object* object) const;
    // The table if made already (null otherwise), for the parts that must not make it.
    const std::shared_ptr<ZKTableView>& tableViewIfMade() const { return tableView_; }
    void endInputEditing();
    // The "code" of a transfer-result notification, when present.
    static std::optional<int> transferCode(const ns::Notification& notification);

    // Sends a picked picture (already scaled); the base sends nothing.
    virtual void sendPickedImage(const gfx::Image& /*image*/) {}
    // Writes `jpeg` to `first`, or, when that name is taken, to the first free "<stem> (n).jpg"
    // beside it (two pictures within a second get one time-stamped name); the path written, or
    // none when nothing could be written.
    static std::optional<std::filesystem::path> writeNewPictureFile(const std::filesystem::path& first,
                                                                    const std::vector<std::uint8_t>& jpeg);
    // The sending task of the picture file at `path` under `taskID`, of the conversation kind
    // `formType`, sent at `now`.
    static std::shared_ptr<CEIMFTTask_Image> pictureTask(const std::filesystem::path& path, const std::string& taskID,
                                                         int formType, const ns::Date& now);
    // Puts `rows` into dataSourceArr at `at`, reloads, and scrolls so that the rows on screen
    // stay where they were. A stored message already shown (the same RecordID) is not put in
    // again: a page is asked from the number of rows shown, and a message stored meanwhile whose
    // arrival the screen has not shown yet makes the page begin one row further back, with the
    // oldest row shown.
    void insertRowsKeepingPosition(std::size_t at, const std::vector<std::shared_ptr<ns::Object>>& rows);

private:
    // Dismisses the picker and shows the floating button again.
    void closePicker();

    void onMainFitTable();
    // The view's size changed from `oldSize`, its subviews (the table and the bar) already moved
    // by their autoresizing: a new width measures the rows again (their heights follow the
    // width), the table is fitted above the bar where the bar now stands, and a table that
    // showed its end before (`endShown`) shows it again.
    void viewDidResize(gfx::Size oldSize, bool endShown);
    // The view entered a window for the first time (the screen opens): a screen with an input
    // bar shows the end of its conversation, the newest message just above the bar; a change
    // of size after this keeps it so (viewDidResize).
    void viewDidEnterWindow();
    // Whether the table is scrolled as far down as it goes (its end shown); false before it is made.
    bool tableShowsItsEnd() const;
    // Scrolls the table as far down as it goes, at once.
    void scrollTableToEnd();

    std::vector<std::shared_ptr<ns::Object>> dataSourceArr_;
    std::shared_ptr<ZKTableView> tableView_;
    std::shared_ptr<ZKKeyboardView> inputBackgroundView_;
    std::shared_ptr<ZKLoadMoreCell> moreCell_;
    std::shared_ptr<Command> command_;
    bool bottomed_ = false;
    ns::Range textRange_{0, 0};
    bool canLoadMore_ = false;
    bool loading_ = false;
    ns::ObservationToken contentSizeToken_;
    std::weak_ptr<ZKImageView> viewer_;
    std::shared_ptr<ui::ImagePickerController> picker_;
};
