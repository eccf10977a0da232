#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Controllers/ZKCellHandlerScreen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class PromptPanel;
class ZKLoadMoreCell;
class ZKLoadingView;
class ZKSegmentedControl;
namespace ns {
struct Notification;
}

// The dock's messages tab: two lists under a two-segment control, the single chats (one row
// per peer, its latest stored message) and the broadcasts with the system messages, both newest
// first and read 20 rows at a time from the store, a load-more row standing last while a
// further page may exist. A row chosen becomes the application's chosen item (GlobalCore) and is
// handed to the cell handler; a row swiped away is deleted from the store. The tab follows the
// service's message notices, marks the segments holding unread items, tells the dock the unread
// total and shows a one-line banner under its title while a login runs (an error text for 3 s).
//
// Lists and views change on the main thread only: handlers entered elsewhere move their work
// there without making the poster wait (the system-message and display handlers run inline when
// posted on the main thread); pages are read on the global queue and applied on the main queue.
// A page the store could not read changes no row (a first page leaves the load-more row in place
// of its rows), so that showing the load-more row again tries again. Made by class name; held by
// std::shared_ptr.
class ZKMsgViewController : public ui::ViewController,
                            public ZKCellHandlerScreen,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate {
public:
    using Rows = std::vector<std::shared_ptr<ns::Object>>;
    // Rows per page.
    static constexpr int kPageSize = 20;
    static constexpr double kTitleHeight = 56;
    static constexpr double kRowHeight = 83;
    static constexpr double kBannerHeight = 20;
    static constexpr double kBannerHideDelay = 3;

    ZKMsgViewController();
    ~ZKMsgViewController() override;
    const char* className() const override { return "ZKMsgViewController"; }

    void viewDidLoad() override;

    // The rows; the list's load-more cell object stands last while a further page may exist.
    const Rows& SucMsgArr() const { return SucMsgArr_; }
    const Rows& otherMsgArr() const { return otherMsgArr_; }
    // Made on first use.
    const std::shared_ptr<ui::TableView>& chatView();
    const std::shared_ptr<ui::TableView>& otherView();
    const std::shared_ptr<PromptPanel>& chatPanel();
    const std::shared_ptr<PromptPanel>& otherPanel();
    const std::shared_ptr<ZKLoadMoreCell>& chatMoreCell();
    const std::shared_ptr<ZKLoadMoreCell>& otherMoreCell();
    const std::shared_ptr<ZKLoadingView>& loadingView();
    const std::shared_ptr<ui::View>& titleView();
    const std::shared_ptr<ZKSegmentedControl>& segment() const { return segment_; }
    bool chatCanLoadMore() const { return chatCanLoadMore_; }
    bool otherCanLoadMore() const { return otherCanLoadMore_; }
    bool isChatLoading() const { return chatLoading_; }
    bool isOtherLoading() const { return otherLoading_; }
    bool ignoreUserInfoChanged() const { return ignoreUserInfoChanged_; }
    bool isReBrtMsg() const { return isReBrtMsg_; }
    // The store's unread single-chat messages, and its unread system messages and broadcasts.
    int unreadSucCount() const;
    int unreadOtherCount() const;

    // Display.
    void segmentAction();
    // The current segment's table.
    const std::shared_ptr<ui::TableView>& tableView();
    // Refreshes the current list, the marks, the dock total and the selection.
    void updateUI();
    // Removes rows from `table` after its list changed.
    void deleteRows(ui::TableView& table, const std::vector<ui::IndexPath>& paths);
    // The chosen item changed; any thread.
    void userInfoChanged();

    // Table.
    int tableViewnumberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    double tableViewheightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& tableView, ui::TableViewCell& cell,
                                                   const ui::IndexPath& indexPath) override;
    bool tableViewcanEditRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewcommitEditingStyleforRowAtIndexPath(ui::TableView& tableView, ui::TableViewCellEditingStyle style,
                                                      const ui::IndexPath& indexPath) override;
    std::string tableViewtitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView& tableView,
                                                                          const ui::IndexPath& indexPath) override;

    // Notification handlers; each is entered as the tab's notice table says.
    void sendBrtMsgHandler(const ns::Notification& notification);
    void recvBrtMsgHandler(const ns::Notification& notification);
    void recvSysMsgHandler(const ns::Notification& notification);
    void recvSucMsgHandler(const ns::Notification& notification);
    void sendSucMsgHandler(const ns::Notification& notification);
    void updateUIHandler(const ns::Notification& notification);
    void startLoginHandler(const ns::Notification& notification);
    void endLoginHandler(const ns::Notification& notification);
    void loginErrorHandler(const ns::Notification& notification);
    void cleanAllRecordHandler(const ns::Notification& notification);
    void willSendBrtMsgHandler(const ns::Notification& notification);
    void selectedDockItemHandler(const ns::Notification& notification);
    void newBrtViewControllerClosedNotification(const ns::Notification& notification);
    void loadMoreChatMsgHandler(const ns::Notification& notification);
    void loadMoreOtherMsgHandler(const ns::Notification& notification);

private:
    struct Pager;
    void addObservers();
    void removeObservers();
    std::shared_ptr<ui::TableView> makeTable();
    static std::shared_ptr<PromptPanel> makePanel(ui::TableView& table);
    // The list, table, load-more row and flags of one segment.
    Pager chatPager();
    Pager otherPager();
    Pager pagerOf(const ui::TableView& table);
    // The first page of a list.
    void loadFirstPage(const Pager& pager);
    // A further page, read on the global queue.
    void loadNextPage(const Pager& pager);
    // Appends the rows of `page` that `rows` does not list yet (one row per peer or record).
    static void appendPage(Rows& rows, const Rows& page);
    // The rows without the load-more row.
    static int messageCount(const Rows& rows, const ns::Object* moreRow);
    static void sortByStamp(Rows& rows, const ns::Object* moreRow);
    // The object of a row; null outside the list.
    std::shared_ptr<ns::Object> rowObject(const ui::TableView& table, const ui::IndexPath& indexPath);
    void selectChosenRow(bool byIdentity);
    void postUnreadTotal();
    void postMucUnreadCount();
    void showBanner(const std::string& text);
    void hideBanner();

    Rows SucMsgArr_;
    Rows otherMsgArr_;
    std::shared_ptr<ui::TableView> chatView_;
    std::shared_ptr<ui::TableView> otherView_;
    std::shared_ptr<PromptPanel> chatPanel_;
    std::shared_ptr<PromptPanel> otherPanel_;
    std::shared_ptr<ZKLoadMoreCell> chatMoreCell_;
    std::shared_ptr<ZKLoadMoreCell> otherMoreCell_;
    std::shared_ptr<ZKLoadingView> loadingView_;
    std::shared_ptr<ui::View> titleView_;
    std::shared_ptr<ZKSegmentedControl> segment_;
    bool chatCanLoadMore_ = false;
    bool otherCanLoadMore_ = false;
    bool chatLoading_ = false;
    bool otherLoading_ = false;
    // Moved on when rows of a list leave it (a delete, every record cleared): a page read from
    // an offset counted before that no longer follows the rows listed.
    std::uint64_t chatGeneration_ = 0;
    std::uint64_t otherGeneration_ = 0;
    bool ignoreUserInfoChanged_ = false;
    bool isReBrtMsg_ = false;
    bool observing_ = false;
};
