#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/Controllers/PortraitActionController.h"
#include "app/Controllers/ZKBaseViewController.h"
#include "app/Views/CSPortraitHeaderView.h"
#include "app/Views/CSRefreshTableHeaderView.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/PopoverController.h"

class CEIMContact;
class CEIMvCard;
namespace ns {
struct Notification;
}
namespace ui {
class ZoomablePhotoView;
class GestureRecognizer;
}  // namespace ui

// The card of one contact: a 120-point header (photo, name, gender, account, title) and two
// rounded groups of label/value rows, the contact's own details (department path, work phone,
// extension, mobile, e-mail), then its company's (name, short name, address, phone, fax).
// Pulling the list down reloads card and company from the server. On the user's own card the
// photo carries an edit overlay and a tap offers, in a small popover, to take a photo, choose
// one from the album or delete the photo; a new picture is shrunk to a small JPEG and uploaded
// as the user's avatar. On anyone else's card a tap shows the photo full screen.
//
// The opener chooses the style: 10 (an avatar in a chat or a room's member grid) and 11 (a
// broadcast recipient) push the card and give it a back button; 12 (the home screen's detail
// pane) makes it the root of a navigation controller with a close button that closes the pane.
// userInfo is a one-element array holding the contact, which the home screen compares to avoid
// opening one card twice.
//
// Threads: the view work runs on the main thread. The store's notices arrive on any thread; each
// handler moves its view work to the main thread (at once when already there; queued, and
// dropped if the card has gone, otherwise). The refresh decision runs on the global queue and
// reads the card record under a lock; `reloading` is an atomic flag.
//
// Made by class name; held by std::shared_ptr.
class InfoViewController : public ZKBaseViewController,
                           public ui::ImagePickerControllerDelegate,
                           public ui::NavigationControllerDelegate,
                           public CSRefreshTableHeaderDelegate,
                           public CSPortraitHeaderViewDelegate,
                           public ui::PopoverControllerDelegate,
                           public PortraitActionControllerDelegate {
public:
    // The opener's styles.
    static constexpr unsigned kStylePushed = 10;
    static constexpr unsigned kStyleRecipient = 11;
    static constexpr unsigned kStyleDetail = 12;
    // A picker opens only with this much free space on the data root's file system (200 MiB).
    static constexpr std::int64_t kMinimumFreeBytes = 209'715'200;
    // An uploaded photo is shrunk until its JPEG is under this many bytes.
    static constexpr std::size_t kPhotoByteLimit = 20'000;
    // The first side of the shrinking loop, the step and the smallest side it goes to.
    static constexpr int kPhotoFirstSide = 120;
    static constexpr int kPhotoSideStep = 10;
    static constexpr int kPhotoSmallestSide = 10;
    static constexpr double kRowHeight = 45;
    static constexpr double kCompanyGap = 30;
    static constexpr double kActionWidth = 180;
    static constexpr double kActionHeight = 45;
    static constexpr double kPhotoAnimationDuration = 0.5;

    InfoViewController();
    ~InfoViewController() override;
    const char* className() const override { return "InfoViewController"; }

    // Makes the card for the contact in the opener's style (the object must be a CEIMContact;
    // anything else leaves the card without a contact).
    void initWithObjectstyle(std::shared_ptr<ns::Object> contact, unsigned style);
    unsigned style() const { return style_; }
    // A one-element array holding the contact (null without one).
    ns::Value userInfo() const;
    ns::Value valueForKey(std::string_view key) const override;

    const std::shared_ptr<CEIMContact>& contact() const { return contact_; }
    // A new contact: observes its PhotoName instead of the old one's, takes its card as the
    // store has it (a missing card is requested) and reloads the table when the view is loaded.
    void setContact(std::shared_ptr<CEIMContact> contact);
    std::shared_ptr<CEIMvCard> vCard() const;
    void setVCard(std::shared_ptr<CEIMvCard> card);
    bool reloading() const { return reloading_.load(); }
    bool isMe() const { return isMe_; }

    // The row labels: the five of the contact group and the nine of the company group.
    const std::vector<std::vector<std::string>>& dataSource();
    const std::shared_ptr<CSPortraitHeaderView>& headerView();
    const std::shared_ptr<CSRefreshTableHeaderView>& refreshView() const { return refreshView_; }
    const std::shared_ptr<ui::ZoomablePhotoView>& photoView() const { return photoView_; }
    const std::shared_ptr<ui::PopoverController>& popover() const { return popover_; }
    const gfx::Rect& portraitFrame() const { return portraitFrame_; }

    void viewDidLoad() override;
    // Loads the card's data: a contact with no stored card, while logged in with a network,
    // starts a pull-to-refresh by itself; otherwise the stored card. The company is asked for
    // its information.
    void viewWillAppear(bool animated) override;
    // Landscape only.
    static unsigned supportedInterfaceOrientations();
    static bool shouldAutorotate() { return true; }

    void popSelf();
    // The contact's photo, or the default picture of its kind, into the header.
    void refreshPortrait();
    // The header's photo and texts, and the layout of the name and gender labels.
    void refreshHeadView();
    // The department path from the top-level department down to the contact's own, joined by
    // backslashes; "" without a department.
    static std::string deptNamesWithContact(const CEIMContact& contact);
    // A failure notice over the card for 4 seconds.
    void showHUDWithString(const std::string& text);
    // Ends a refresh: the header springs back, the table reloads and the header is redrawn.
    void doneLoadedTableViewData();

    // Table.
    int numberOfSectionsInTableView(ui::TableView&) override;
    int tableViewnumberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    double tableViewheightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override;
    double tableViewheightForHeaderInSection(ui::TableView&, int section) override;
    double tableViewheightForFooterInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> tableViewviewForHeaderInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> tableViewviewForFooterInSection(ui::TableView&, int section) override;
    void tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& tableView, ui::TableViewCell& cell,
                                                   const ui::IndexPath& indexPath) override;
    std::optional<ui::IndexPath> tableViewwillSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewdidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {}
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDraggingwillDecelerate(ui::ScrollView& scrollView, bool decelerate) override;

    // Pull to refresh.
    void refreshTableHeaderDidTriggerRefresh(CSRefreshTableHeaderView& header) override;
    bool refreshTableHeaderDataSourceIsLoading(CSRefreshTableHeaderView& header) override;
    // 0: nothing asked (the refresh may end), 1: a refresh runs already, 2: the server was asked.
    // Any thread (the trigger runs it on the global queue).
    int refreshWithFlag(bool flag);
    // With yes: pulls the table past the threshold, which triggers a refresh.
    void dragWithFlag(bool flag);

    // The photo was tapped: the action popover on the own card, the full-screen photo otherwise.
    void touchedPortrait() override;
    void controlleractionDidPickedWithTitle(PortraitActionController& controller, const std::string& title) override;
    void imagePickerControllerdidFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                                           const ui::ImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override;
    void navigationControllerwillShowViewControlleranimated(ui::NavigationController& navigation,
                                                            ui::ViewController& controller, bool animated) override;
    // Writes the picture as a small JPEG named after the management user and uploads it as the
    // own photo. Main thread.
    void compressImageInBackground(const gfx::Image& image);
    void popoverControllerDidDismissPopover(ui::PopoverController& popover) override;
    // The full-screen photo: closes it; then, once the animation stopped, takes it away.
    void handleSingleFingerEvent(ui::GestureRecognizer& recognizer);
    void animationDidStopfinishedcontext();

    // The store's notices (any thread).
    void avatarDidLoad(const ns::Notification& notification);
    void updateVCard(const ns::Notification& notification);
    void updateInfoFailed(const ns::Notification& notification);
    void updateCorpInfo(const ns::Notification& notification);
    void updateUnCorpInfo(const ns::Notification& notification);
    void updateVCardPhotoRes(const ns::Notification& notification);
    void orgChangeMessageHandler(const ns::Notification& notification);

private:
    std::shared_ptr<InfoViewController> self();
    // Runs `work` on the main thread with the card (inline when there; dropped if it has gone).
    void onMainThread(std::function<void(InfoViewController&)> work);
    void addObservers();
    void removeObservers();
    void observeContactPhoto();
    static bool loggedInWithNetwork();
    // The HUD of a failed request without a session: "not logged in" or "no network".
    void showDisconnectedHUD();
    // The root view controller's view of the card's window (the window itself without one).
    ui::View* rootView();
    // The value row (section, row) shows.
    std::string valueAt(int section, int row);
    // After the picker went: the floating button back, the bar's background, the popover gone.
    void finishPicking(ui::ImagePickerController& picker);
    void presentPicker(ui::ImagePickerControllerSourceType source);
    void showFullScreenPhoto();

    std::atomic<bool> reloading_{false};
    bool isMe_ = false;
    unsigned style_ = 0;
    std::shared_ptr<CEIMContact> contact_;
    mutable std::mutex vCardLock_;
    std::shared_ptr<CEIMvCard> vCard_;  // vCardLock_
    std::vector<std::vector<std::string>> dataSource_;
    std::shared_ptr<CSPortraitHeaderView> headerView_;
    std::shared_ptr<CSRefreshTableHeaderView> refreshView_;
    std::shared_ptr<ui::ZoomablePhotoView> photoView_;
    std::shared_ptr<ui::PopoverController> popover_;
    gfx::Rect portraitFrame_;
    ns::ObservationToken photoObservation_;
    bool observing_ = false;
};
