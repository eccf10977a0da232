#include "app/Controllers/ZKMsgViewController.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Models/CEIMSUCMsg+Helpers.h"
#include "app/Views/PromptPanel.h"
#include "app/Views/ZKLoadingView.h"
#include "app/Views/ZKSegmentedControl.h"
#include "app/Views/cells/ZKLoadMoreCell.h"
#include "app/Views/cells/ZKMsgCell.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/categories/UIColorAdditions.h"

namespace {

// How a notice reaches its handler.
enum class MsgTabEntry : unsigned char {
    Poster,     // on the posting thread; the handler moves its own work
    MainAsync,  // queued on the main queue, the poster not waiting
    // On the main thread: inline when posted there, else queued without making the poster
    // wait (a poster waiting for the main thread deadlocks while the main thread waits for it).
    MainWait,
};

using MsgTabHandler = void (ZKMsgViewController::*)(const ns::Notification&);

struct MsgTabNotice {
    const char* name;
    MsgTabHandler handler;
    MsgTabEntry entry;
};

// The notices the tab follows, declared once: registration reads this table.
constexpr MsgTabNotice kMsgTabNotices[] = {
    {"kUpdateSendBrtStatusNotification", &ZKMsgViewController::sendBrtMsgHandler, MsgTabEntry::Poster},
    {"kUpdateReceiveBrtMsgNotification", &ZKMsgViewController::recvBrtMsgHandler, MsgTabEntry::MainAsync},
    {"kReceiveKovaltSystemMsg", &ZKMsgViewController::recvSysMsgHandler, MsgTabEntry::MainWait},
    {"kReceiveOrgUpdateSystemMsg", &ZKMsgViewController::recvSysMsgHandler, MsgTabEntry::MainWait},
    {"kReceiveMemoSystemMsg", &ZKMsgViewController::recvSysMsgHandler, MsgTabEntry::MainWait},
    {"kUpdateReceiveSucMsgNotification", &ZKMsgViewController::recvSucMsgHandler, MsgTabEntry::MainAsync},
    {"kUpdateSendSucMsgStatusNotification", &ZKMsgViewController::sendSucMsgHandler, MsgTabEntry::MainAsync},
    {"kDidSendMessage", &ZKMsgViewController::updateUIHandler, MsgTabEntry::MainWait},
    {"kMessageStatusChanged", &ZKMsgViewController::updateUIHandler, MsgTabEntry::MainWait},
    // Nothing posts this one; it refreshes like the others.
    {"kDidReceiveNewMessage", &ZKMsgViewController::updateUIHandler, MsgTabEntry::MainWait},
    {"kDidUpdateRecentMsgList", &ZKMsgViewController::updateUIHandler, MsgTabEntry::MainWait},
    {"kUpdateContactsOnlineStatus", &ZKMsgViewController::updateUIHandler, MsgTabEntry::MainWait},
    {"kStartLoginNotification", &ZKMsgViewController::startLoginHandler, MsgTabEntry::MainWait},
    {"kEndLoginNotification", &ZKMsgViewController::endLoginHandler, MsgTabEntry::MainWait},
    {"kLoginErrorNotification", &ZKMsgViewController::loginErrorHandler, MsgTabEntry::MainWait},
    {"kCleanAllRecordNotification", &ZKMsgViewController::cleanAllRecordHandler, MsgTabEntry::MainAsync},
    {"kWillSendBrtStatusNotification", &ZKMsgViewController::willSendBrtMsgHandler, MsgTabEntry::Poster},
    {"kSelectedDockMenuItemNotification", &ZKMsgViewController::selectedDockItemHandler, MsgTabEntry::Poster},
    {"NewBrtViewControllerClosedNotification", &ZKMsgViewController::newBrtViewControllerClosedNotification,
     MsgTabEntry::MainWait},
};

constexpr const char* kMsgTabUnreadNotice = "kUpdateTabUnreadCountNotification";
constexpr const char* kMsgTabMucUnreadNotice = "kUpdateTabMucUnreadCountNotification";

gfx::Color msgTabRgb(int r, int g, int b) { return gfx::Color::rgb(r / 255.0, g / 255.0, b / 255.0); }

// The time a row is sorted by; none for anything without one.
std::optional<ns::Date> msgTabStamp(const ns::Object* row)
{
    if (const auto* user = dynamic_cast<const CEIMUserMsg*>(row)) return user->Stamp();
    if (const auto* sys = dynamic_cast<const CEIMSysMsg*>(row)) return sys->Stamp();
    return std::nullopt;
}

template <class T>
ZKMsgViewController::Rows msgTabRows(const std::vector<std::shared_ptr<T>>& list)
{
    ZKMsgViewController::Rows rows;
    rows.reserve(list.size());
    for (const auto& item : list) {
        if (item) rows.push_back(item);
    }
    return rows;
}

// A page of a list from the store: the single chats or the broadcasts and system messages;
// nullopt when the store could not be read (not an empty page, which ends the list).
std::optional<ZKMsgViewController::Rows> msgTabReadPage(bool chat, int offset, int length)
{
    auto& service = KovaltService::sharedKovaltService();
    const KovaltService::Range range{offset, length};
    if (chat) {
        const auto page = service.tryLoadSUCMsgList(range);
        return page ? std::optional(msgTabRows(*page)) : std::nullopt;
    }
    const auto page = service.tryLoadHistroyAppMessage(range);
    return page ? std::optional(msgTabRows(*page)) : std::nullopt;
}

// What makes two rows one: the peer of a chat (one row per peer), the record of a stored
// broadcast or system message. Empty for anything else (a broadcast not stored yet, the
// load-more row), which is never taken for another row.
std::string msgTabRowKey(const ns::Object* row)
{
    if (const auto* chat = dynamic_cast<const CEIMSUCMsg*>(row)) {
        const auto peer = contact(*chat);
        const std::string jid = peer ? peer->JID() : chat->FromJID();
        return jid.empty() ? std::string() : "peer " + jid;
    }
    if (const auto* brt = dynamic_cast<const CEIMBrtMsg*>(row))
        return brt->RecordID() > 0 ? "brt " + std::to_string(brt->RecordID()) : std::string();
    if (const auto* sys = dynamic_cast<const CEIMSysMsg*>(row))
        return sys->RecordID() > 0 ? "sys " + std::to_string(sys->RecordID()) : std::string();
    return {};
}

}  // namespace

// One segment's list, its table, its load-more row and its flags.
struct ZKMsgViewController::Pager {
    bool chat;
    Rows& rows;
    const std::shared_ptr<ui::TableView>& table;
    const std::shared_ptr<ZKLoadMoreCell>& more;
    bool& canLoadMore;
    bool& loading;
    std::uint64_t& generation;
};

ZKMsgViewController::ZKMsgViewController() = default;

ZKMsgViewController::~ZKMsgViewController() { removeObservers(); }

ZKMsgViewController::Pager ZKMsgViewController::chatPager()
{
    return {true, SucMsgArr_, chatView(), chatMoreCell(), chatCanLoadMore_, chatLoading_, chatGeneration_};
}

ZKMsgViewController::Pager ZKMsgViewController::otherPager()
{
    return {false, otherMsgArr_, otherView(), otherMoreCell(), otherCanLoadMore_, otherLoading_, otherGeneration_};
}

ZKMsgViewController::Pager ZKMsgViewController::pagerOf(const ui::TableView& table)
{
    return &table == otherView_.get() ? otherPager() : chatPager();
}

// ---- Set-up -------------------------------------------------------------------------------------

void ZKMsgViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(gfx::Color::white(1));
    loadingView()->rotateToOrientation(interfaceOrientation());
    if (auto* nav = navigationController()) nav->navigationBar()->setTranslucent(false);
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    (void)titleView();
    (void)chatPanel();
    (void)otherPanel();
    if (GlobalCore::sharedInstance().step() == GlobalCore::kStepLoggingIn) showBanner(stringWithKey("STR_PUBLIC_LoginIn"));
    loadFirstPage(otherPager());
    loadFirstPage(chatPager());
    addObservers();
    postMucUnreadCount();
    updateUI();
}

void ZKMsgViewController::loadFirstPage(const Pager& pager)
{
    const std::optional<Rows> page = msgTabReadPage(pager.chat, 0, kPageSize);
    // Nothing could be read: the load-more row stands for the rows, so that showing it reads
    // them again (an empty list would claim there are none).
    const bool full = !page || static_cast<int>(page->size()) == kPageSize;
    if (page) pager.rows.insert(pager.rows.end(), page->begin(), page->end());
    if (full) {
        pager.canLoadMore = true;
        pager.loading = false;
        pager.rows.push_back(pager.more);
    }
}

const std::shared_ptr<ui::View>& ZKMsgViewController::titleView()
{
    if (titleView_) return titleView_;
    const double width = view()->bounds().width();
    titleView_ = std::make_shared<ui::View>(gfx::Rect{0, 0, width, kTitleHeight});
    titleView_->setBackgroundColor(gfx::Color::white(1));
    titleView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    segment_ = std::make_shared<ZKSegmentedControl>(
        std::vector<std::string>{stringWithKey("STR_Public_ChatMsg"), stringWithKey("STR_Public_AppMsg")});
    segment_->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
    segment_->setSelectedSegmentIndex(0);
    gfx::Rect frame = segment_->frame();
    frame.size.width += 40;
    frame.origin.x = std::floor((width - frame.width()) / 2);
    frame.origin.y = std::floor((kTitleHeight - frame.height()) / 2);
    segment_->setFrame(frame);
    segment_->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin);
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    segment_->addTarget(ui::ControlEventValueChanged, [weak](ui::Control&, const ui::Event*) {
        if (const auto tab = std::static_pointer_cast<ZKMsgViewController>(weak.lock())) tab->segmentAction();
    });
    titleView_->addSubview(segment_);
    auto line = std::make_shared<ui::View>(gfx::Rect{0, kTitleHeight - 1, width, 1});
    line->setBackgroundColor(UIColorAdditions::colorWithHexString("cacaca"));
    line->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    titleView_->addSubview(line);
    view()->addSubview(titleView_);
    return titleView_;
}

std::shared_ptr<ui::TableView> ZKMsgViewController::makeTable()
{
    const gfx::Rect box = view()->bounds();
    const gfx::Rect title = titleView()->frame();
    auto table = std::make_shared<ui::TableView>(
        gfx::Rect{0, title.maxY(), box.width(), std::max(0.0, box.height() - title.height())}, ui::TableViewStyle::Plain);
    const auto self = std::static_pointer_cast<ZKMsgViewController>(shared_from_this());
    table->setDelegate(self);
    table->setDataSource(self);
    table->setDelaysContentTouches(false);
    table->setBackgroundView(nullptr);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight |
                               ui::AutoresizingFlexibleBottomMargin);
    table->setBackgroundColor(msgTabRgb(247, 247, 247));
    view()->addSubview(table);
    return table;
}

std::shared_ptr<PromptPanel> ZKMsgViewController::makePanel(ui::TableView& table)
{
    auto panel =
        PromptPanel::promptWithImagetextdetailinView(skinImage("msg_none"), stringWithKey("STR_MessageList_NoneData"), "", table);
    const gfx::Rect box = table.bounds();
    panel->setFrame({0, (box.height() - kPromptPanelHeight) / 2, box.width(), kPromptPanelHeight});
    panel->setAutoresizingMask(ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin |
                               ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                               ui::AutoresizingFlexibleWidth);
    table.addSubview(panel);
    return panel;
}

const std::shared_ptr<ui::TableView>& ZKMsgViewController::chatView()
{
    if (!chatView_) chatView_ = makeTable();
    return chatView_;
}

const std::shared_ptr<ui::TableView>& ZKMsgViewController::otherView()
{
    if (!otherView_) otherView_ = makeTable();
    return otherView_;
}

const std::shared_ptr<PromptPanel>& ZKMsgViewController::chatPanel()
{
    if (!chatPanel_) chatPanel_ = makePanel(*chatView());
    return chatPanel_;
}

const std::shared_ptr<PromptPanel>& ZKMsgViewController::otherPanel()
{
    if (!otherPanel_) otherPanel_ = makePanel(*otherView());
    return otherPanel_;
}

const std::shared_ptr<ZKLoadMoreCell>& ZKMsgViewController::chatMoreCell()
{
    if (!chatMoreCell_) {
        chatMoreCell_ = std::make_shared<ZKLoadMoreCell>(ui::TableViewCellStyle::Default, "ZKLoadMoreCell");
        chatMoreCell_->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    return chatMoreCell_;
}

const std::shared_ptr<ZKLoadMoreCell>& ZKMsgViewController::otherMoreCell()
{
    if (!otherMoreCell_) {
        otherMoreCell_ = std::make_shared<ZKLoadMoreCell>(ui::TableViewCellStyle::Default, "ZKLoadMoreCell");
        otherMoreCell_->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    return otherMoreCell_;
}

const std::shared_ptr<ZKLoadingView>& ZKMsgViewController::loadingView()
{
    if (!loadingView_) {
        loadingView_ = std::make_shared<ZKLoadingView>();
        loadingView_->setHidden(true);
        view()->addSubview(loadingView_);
    }
    return loadingView_;
}

int ZKMsgViewController::unreadSucCount() const
{
    return static_cast<int>(KovaltService::sharedKovaltService().fetchSUCMessageUnreadCount());
}

int ZKMsgViewController::unreadOtherCount() const
{
    return static_cast<int>(KovaltService::sharedKovaltService().fetchHistroyAppMessageUnreadCount());
}

// ---- Display ------------------------------------------------------------------------------------

void ZKMsgViewController::segmentAction() { updateUI(); }

const std::shared_ptr<ui::TableView>& ZKMsgViewController::tableView()
{
    return segment_ && segment_->selectedSegmentIndex() == 1 ? otherView() : chatView();
}

void ZKMsgViewController::postUnreadTotal()
{
    const int total = segment_->sucMsgUnreadCount() + segment_->appMsgUnreadCount();
    ns::NotificationCenter::defaultCenter().postNotificationName(kMsgTabUnreadNotice, std::make_shared<AppNumber>(total));
}

void ZKMsgViewController::postMucUnreadCount()
{
    const unsigned count = KovaltService::sharedKovaltService().fetchMUCMessageUnreadCount();
    ns::NotificationCenter::defaultCenter().postNotificationName(kMsgTabMucUnreadNotice, std::make_shared<AppNumber>(count));
}

void ZKMsgViewController::updateUI()
{
    const bool other = segment_ && segment_->selectedSegmentIndex() == 1;
    const auto& table = other ? otherView() : chatView();
    const Rows& rows = other ? otherMsgArr_ : SucMsgArr_;
    const auto& panel = other ? otherPanel() : chatPanel();
    panel->setHidden(!rows.empty());
    table->setScrollEnabled(!rows.empty());
    view()->bringSubviewToFront(table.get());
    table->reloadData();
    segment_->setSucMsgUnreadCount(unreadSucCount());
    segment_->setAppMsgUnreadCount(unreadOtherCount());
    postUnreadTotal();
    selectChosenRow(false);
}

// Selects the chosen item's row in the current list: a chat by its peer contact, a broadcast
// by its RecordID, anything else (and everything when `byIdentity`) by the object itself.
void ZKMsgViewController::selectChosenRow(bool byIdentity)
{
    const auto chosen = GlobalCore::sharedInstance().userInfo();
    if (!chosen) return;
    const auto& table = tableView();
    const Rows& rows = table == otherView_ ? otherMsgArr_ : SucMsgArr_;
    const auto chosenChat = std::dynamic_pointer_cast<CEIMSUCMsg>(chosen);
    const auto chosenBrt = std::dynamic_pointer_cast<CEIMBrtMsg>(chosen);
    const auto peer = chosenChat && !byIdentity ? contact(*chosenChat) : nullptr;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        bool match = rows[i] == chosen;
        if (!byIdentity && chosenChat) {
            const auto row = std::dynamic_pointer_cast<CEIMSUCMsg>(rows[i]);
            match = row && peer && contact(*row) == peer;
        } else if (!byIdentity && chosenBrt) {
            const auto row = std::dynamic_pointer_cast<CEIMBrtMsg>(rows[i]);
            match = row && row->RecordID() == chosenBrt->RecordID();
        }
        if (match) {
            table->selectRowAtIndexPathanimatedscrollPosition({0, static_cast<int>(i)}, true, ui::TableViewScrollPosition::None);
            return;
        }
    }
}

void ZKMsgViewController::deleteRows(ui::TableView& table, const std::vector<ui::IndexPath>& paths)
{
    const bool other = segment_->selectedSegmentIndex() == 1;
    const Rows& rows = other ? otherMsgArr_ : SucMsgArr_;
    (other ? otherPanel() : chatPanel())->setHidden(!rows.empty());
    (other ? otherView() : chatView())->setScrollEnabled(!rows.empty());
    table.deleteRowsAtIndexPathswithRowAnimation(paths, ui::TableViewRowAnimation::None);
    segment_->setSucMsgUnreadCount(unreadSucCount());
    segment_->setAppMsgUnreadCount(unreadOtherCount());
    postUnreadTotal();
    selectChosenRow(true);
}

void ZKMsgViewController::userInfoChanged()
{
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    const auto work = [weak] {
        const auto tab = std::static_pointer_cast<ZKMsgViewController>(weak.lock());
        if (!tab) return;
        if (!tab->ignoreUserInfoChanged_ && tab->isViewLoaded()) tab->updateUI();
        tab->ignoreUserInfoChanged_ = false;
    };
    // Inline on the main thread; from elsewhere queued, not waited for (see MsgTabEntry).
    dispatch::onMain(work);
}

// ---- Table --------------------------------------------------------------------------------------

std::shared_ptr<ns::Object> ZKMsgViewController::rowObject(const ui::TableView& table, const ui::IndexPath& indexPath)
{
    const Rows& rows = &table == otherView_.get() ? otherMsgArr_ : SucMsgArr_;
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size())) return nullptr;
    return rows[static_cast<std::size_t>(indexPath.row)];
}

int ZKMsgViewController::tableViewnumberOfRowsInSection(ui::TableView& tableView, int)
{
    return static_cast<int>((&tableView == otherView_.get() ? otherMsgArr_ : SucMsgArr_).size());
}

double ZKMsgViewController::tableViewheightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    const auto object = rowObject(tableView, indexPath);
    if (std::dynamic_pointer_cast<ZKLoadMoreCell>(object)) return ZKLoadMoreCell::tableViewrowHeightForObject(tableView, object);
    return kRowHeight;
}

std::shared_ptr<ui::TableViewCell> ZKMsgViewController::tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                                      const ui::IndexPath& indexPath)
{
    const auto object = rowObject(tableView, indexPath);
    if (const auto more = std::dynamic_pointer_cast<ZKLoadMoreCell>(object)) return more;
    return CSTableViewCell::dequeueOrMake<ZKMsgCell>(tableView, object);
}

void ZKMsgViewController::tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    if (!cellHandler()) return;
    const auto object = rowObject(tableView, indexPath);
    if (!object || std::dynamic_pointer_cast<ZKLoadMoreCell>(object)) return;
    const auto brt = std::dynamic_pointer_cast<CEIMBrtMsg>(object);
    if (&tableView == otherView_.get() && brt && brt->Status() == kMsgStatusFailed) {
        tableView.deselectRowAtIndexPathanimated(indexPath, true);
    } else {
        GlobalCore::sharedInstance().setUserInfo(object);
    }
    cellHandler()(ns::Value(object));
}

void ZKMsgViewController::tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& tableView, ui::TableViewCell& cell,
                                                                   const ui::IndexPath&)
{
    const Pager pager = pagerOf(tableView);
    if (&cell == pager.more.get() && !pager.loading) loadNextPage(pager);
}

bool ZKMsgViewController::tableViewcanEditRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    const auto object = rowObject(tableView, indexPath);
    return object && !std::dynamic_pointer_cast<ZKLoadMoreCell>(object);
}

void ZKMsgViewController::tableViewcommitEditingStyleforRowAtIndexPath(ui::TableView& tableView, ui::TableViewCellEditingStyle,
                                                                       const ui::IndexPath& indexPath)
{
    const auto object = rowObject(tableView, indexPath);
    if (!object || std::dynamic_pointer_cast<ZKLoadMoreCell>(object)) return;
    const bool other = &tableView == otherView_.get();
    if (!other) {
        const auto chat = std::dynamic_pointer_cast<CEIMSUCMsg>(object);
        const auto peer = chat ? contact(*chat) : nullptr;
        if (!peer) return;
        KovaltService::sharedKovaltService().deleteChatHistroyWithContact(peer);
    } else if (const auto brt = std::dynamic_pointer_cast<CEIMBrtMsg>(object)) {
        deleteFromDatabase(*brt);
    } else if (const auto sys = std::dynamic_pointer_cast<CEIMSysMsg>(object)) {
        deleteFromDatabase(*sys);
    } else {
        return;
    }
    Rows& rows = other ? otherMsgArr_ : SucMsgArr_;
    rows.erase(rows.begin() + indexPath.row);
    ++(other ? otherGeneration_ : chatGeneration_);
    ignoreUserInfoChanged_ = true;
    if (GlobalCore::sharedInstance().userInfo() == object) GlobalCore::sharedInstance().setUserInfo(nullptr);
    deleteRows(tableView, {indexPath});
}

std::string ZKMsgViewController::tableViewtitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&, const ui::IndexPath&)
{
    return stringWithKey("STR_MessageList_Delete");
}

// ---- Pages --------------------------------------------------------------------------------------

int ZKMsgViewController::messageCount(const Rows& rows, const ns::Object* moreRow)
{
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [moreRow](const auto& row) { return row.get() != moreRow; }));
}

void ZKMsgViewController::sortByStamp(Rows& rows, const ns::Object* moreRow)
{
    const bool moreLast = !rows.empty() && rows.back().get() == moreRow;
    if (moreLast) rows.pop_back();
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        const auto sa = msgTabStamp(a.get());
        const auto sb = msgTabStamp(b.get());
        if (!sb) return bool(sa);
        return sa && *sa > *sb;
    });
    if (moreLast) rows.push_back(std::const_pointer_cast<ns::Object>(moreRow->shared_from_this()));
}

void ZKMsgViewController::loadNextPage(const Pager& pager)
{
    pager.loading = true;
    const int offset = messageCount(pager.rows, pager.more.get());
    const bool chat = pager.chat;
    const std::uint64_t generation = pager.generation;
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    dispatch::globalQueue().async([weak, chat, offset, generation] {
        std::optional<Rows> page = msgTabReadPage(chat, offset, kPageSize);
        dispatch::mainQueue().async([weak, chat, generation, page = std::move(page)] {
            const auto tab = std::static_pointer_cast<ZKMsgViewController>(weak.lock());
            if (!tab) return;
            const Pager pager = chat ? tab->chatPager() : tab->otherPager();
            pager.loading = false;
            // Rows left the list while the page was read: read from the offset counted before, it
            // would skip rows (a delete) or bring cleared ones back. It is read again from the
            // rows as they are now, while the list still has a further page.
            if (pager.generation != generation) {
                if (pager.canLoadMore) tab->loadNextPage(pager);
                return;
            }
            // A page that could not be read changes nothing: the rows and the load-more row stay,
            // and the row asks again when it is shown again.
            if (!page) return;
            pager.canLoadMore = static_cast<int>(page->size()) == kPageSize;
            if (!pager.rows.empty() && pager.rows.back() == pager.more) pager.rows.pop_back();
            appendPage(pager.rows, *page);
            if (pager.canLoadMore) pager.rows.push_back(pager.more);
            tab->updateUI();
        });
    });
}

// Rows that arrived while the page was read moved the stored rows down: the page may then begin
// with rows listed already, which keep their one row.
void ZKMsgViewController::appendPage(Rows& rows, const Rows& page)
{
    std::unordered_set<std::string> listed;
    for (const auto& row : rows) {
        if (std::string key = msgTabRowKey(row.get()); !key.empty()) listed.insert(std::move(key));
    }
    for (const auto& row : page) {
        const std::string key = msgTabRowKey(row.get());
        if (key.empty() || listed.insert(key).second) rows.push_back(row);
    }
}

// ---- Notices ------------------------------------------------------------------------------------

void ZKMsgViewController::addObservers()
{
    if (observing_) return;
    observing_ = true;
    auto& center = ns::NotificationCenter::defaultCenter();
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    for (const MsgTabNotice& notice : kMsgTabNotices) {
        center.addObserver(
            this,
            [weak, handler = notice.handler, entry = notice.entry](const ns::Notification& n) {
                const auto run = [weak, handler, n] {
                    auto tab = std::static_pointer_cast<ZKMsgViewController>(weak.lock());
                    if (!tab) return;
                    ((*tab).*handler)(n);
                    // The tab goes away on the main thread only, even when this was its last owner.
                    if (!dispatch::isMainThread()) dispatch::mainQueue().async([tab = std::move(tab)] {});
                };
                if (entry == MsgTabEntry::Poster || (entry == MsgTabEntry::MainWait && dispatch::isMainThread())) {
                    run();
                } else {
                    dispatch::mainQueue().async(run);
                }
            },
            notice.name);
    }
    GlobalCore::sharedInstance().addUserInfoObserver(this, [weak](const std::shared_ptr<ns::Object>&, const std::shared_ptr<ns::Object>&) {
        if (const auto tab = std::static_pointer_cast<ZKMsgViewController>(weak.lock())) tab->userInfoChanged();
    });
}

void ZKMsgViewController::removeObservers()
{
    if (!observing_) return;
    observing_ = false;
    GlobalCore::sharedInstance().removeUserInfoObserver(this);
    ns::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZKMsgViewController::recvSucMsgHandler(const ns::Notification& notification)
{
    const auto msg = std::dynamic_pointer_cast<CEIMSUCMsg>(notification.object);
    if (!msg) return;
    // The peer's row, by the peer's JID: a row read before the directory came may hold another
    // object of the same person.
    const std::string key = msgTabRowKey(msg.get());
    const auto same = std::find_if(SucMsgArr_.begin(), SucMsgArr_.end(),
                                   [&](const auto& row) { return !key.empty() && msgTabRowKey(row.get()) == key; });
    if (same != SucMsgArr_.end()) SucMsgArr_.erase(same);
    SucMsgArr_.insert(SucMsgArr_.begin(), msg);
    updateUI();
}

void ZKMsgViewController::sendSucMsgHandler(const ns::Notification& notification) { recvSucMsgHandler(notification); }

void ZKMsgViewController::recvBrtMsgHandler(const ns::Notification& notification)
{
    const auto brt = std::dynamic_pointer_cast<CEIMBrtMsg>(notification.object);
    if (!brt) return;
    if (brt->NcType() == kNcTypeReply) {
        const std::string quoted = brt->ReBrtMsg() ? brt->ReBrtMsg()->Mid() : std::string();
        const auto row = std::find_if(otherMsgArr_.begin(), otherMsgArr_.end(), [&](const auto& r) {
            const auto b = std::dynamic_pointer_cast<CEIMBrtMsg>(r);
            return b && b->Mid() == quoted;
        });
        if (row != otherMsgArr_.end()) {
            const auto original = std::static_pointer_cast<CEIMBrtMsg>(*row);
            auto replies = original->RevertMsgList();
            replies.insert(replies.begin(), brt);
            original->setRevertMsgList(std::move(replies));
            if (row != otherMsgArr_.begin()) std::rotate(otherMsgArr_.begin(), row, row + 1);
        } else if (const auto stored = KovaltService::sharedKovaltService().loadBrtMessageWithMid(quoted)) {
            otherMsgArr_.insert(otherMsgArr_.begin(), stored);
        }
    } else {
        otherMsgArr_.insert(otherMsgArr_.begin(), brt);
    }
    sortByStamp(otherMsgArr_, otherMoreCell().get());
    updateUI();
}

void ZKMsgViewController::willSendBrtMsgHandler(const ns::Notification& notification)
{
    const auto brt = std::dynamic_pointer_cast<CEIMBrtMsg>(notification.object);
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    // The lists and flags are the main thread's; a broadcast screen posts there, so this runs at once.
    dispatch::onMain([weak, brt] {
        const auto tab = std::static_pointer_cast<ZKMsgViewController>(weak.lock());
        if (!tab) return;
        tab->otherLoading_ = false;
        if (brt && brt->NcType() == kNcTypeReply) {
            tab->isReBrtMsg_ = true;
        } else {
            tab->isReBrtMsg_ = false;
            if (brt && brt->Status() != kMsgStatusFailed) tab->otherMsgArr_.insert(tab->otherMsgArr_.begin(), brt);
        }
        dispatch::mainQueue().async([weak] {
            if (const auto t = std::static_pointer_cast<ZKMsgViewController>(weak.lock())) t->tableView()->reloadData();
        });
    });
}

void ZKMsgViewController::sendBrtMsgHandler(const ns::Notification& notification)
{
    const auto result = std::dynamic_pointer_cast<CEIMUIBrtStatus>(notification.object);
    if (!result) return;
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    const std::int64_t recordId = result->recordID;
    // The list is read on the main thread, the store on the global queue, the answer applied on
    // the main queue.
    dispatch::onMain([weak, recordId] {
        const auto tab = std::static_pointer_cast<ZKMsgViewController>(weak.lock());
        if (!tab) return;
        const Rows& rows = tab->otherMsgArr_;
        const int count = static_cast<int>(rows.size());
        const bool found = std::any_of(rows.begin(), rows.end(), [recordId](const auto& row) {
            const auto brt = std::dynamic_pointer_cast<CEIMBrtMsg>(row);
            return brt && brt->RecordID() == recordId;
        });
        const bool hadMoreRow = !rows.empty() && rows.back() == tab->otherMoreCell();
        const int length = tab->isReBrtMsg_ || found ? count : count + 1;
        dispatch::globalQueue().async([weak, length, hadMoreRow] {
            std::optional<Rows> read = msgTabReadPage(false, 0, length);
            // Unread, the list stays as it is.
            if (!read) return;
            dispatch::mainQueue().async([weak, length, hadMoreRow, answer = std::move(*read)]() mutable {
                const auto t = std::static_pointer_cast<ZKMsgViewController>(weak.lock());
                if (!t) return;
                sortByStamp(answer, nullptr);
                const bool full = static_cast<int>(answer.size()) == length;
                t->otherMsgArr_ = std::move(answer);
                ++t->otherGeneration_;
                // The older rows stay reachable: the load-more row comes back when the list had
                // one and the answer filled what was asked.
                t->otherCanLoadMore_ = hadMoreRow && full;
                if (t->otherCanLoadMore_) t->otherMsgArr_.push_back(t->otherMoreCell());
                t->updateUI();
            });
        });
    });
}

void ZKMsgViewController::recvSysMsgHandler(const ns::Notification& notification)
{
    const auto sys = std::dynamic_pointer_cast<CEIMSysMsg>(notification.object);
    if (!sys) return;
    otherMsgArr_.insert(otherMsgArr_.begin(), sys);
    sortByStamp(otherMsgArr_, otherMoreCell().get());
    updateUI();
}

void ZKMsgViewController::updateUIHandler(const ns::Notification&)
{
    if (isViewLoaded()) updateUI();
}

void ZKMsgViewController::newBrtViewControllerClosedNotification(const ns::Notification& notification)
{
    updateUIHandler(notification);
}

void ZKMsgViewController::cleanAllRecordHandler(const ns::Notification&)
{
    SucMsgArr_.clear();
    otherMsgArr_.clear();
    chatCanLoadMore_ = otherCanLoadMore_ = false;
    ++chatGeneration_;
    ++otherGeneration_;
    chatView()->reloadData();
    otherView()->reloadData();
    updateUI();
    postMucUnreadCount();
}

void ZKMsgViewController::selectedDockItemHandler(const ns::Notification& notification)
{
    const auto number = std::dynamic_pointer_cast<AppNumber>(notification.object);
    if (!number || number->value != 0) return;
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    dispatch::globalQueue().async([weak] {
        dispatch::mainQueue().async([weak] {
            const auto tab = std::static_pointer_cast<ZKMsgViewController>(weak.lock());
            if (!tab || !tab->segment_) return;
            tab->segment_->setSelectedSegmentIndex(1);
            tab->updateUI();
        });
    });
}

void ZKMsgViewController::loadMoreChatMsgHandler(const ns::Notification&)
{
    if (!SucMsgArr_.empty() && SucMsgArr_.back() == chatMoreCell_) SucMsgArr_.pop_back();
    chatLoading_ = false;
    updateUI();
}

void ZKMsgViewController::loadMoreOtherMsgHandler(const ns::Notification&)
{
    if (!otherMsgArr_.empty() && otherMsgArr_.back() == otherMoreCell_) otherMsgArr_.pop_back();
    otherLoading_ = false;
    updateUI();
}

// ---- Login banner -------------------------------------------------------------------------------

void ZKMsgViewController::showBanner(const std::string& text)
{
    const auto& banner = loadingView();
    banner->setHidden(false);
    banner->setText(text);
    const gfx::Rect box = view()->bounds();
    const double top = titleView()->frame().height();
    banner->setFrame({0, top, box.width(), kBannerHeight});
    view()->bringSubviewToFront(banner.get());
    const double bottom = banner->frame().maxY();
    const gfx::Rect tables{0, bottom, box.width(), box.height() - bottom};
    chatView()->setFrame(tables);
    otherView()->setFrame(tables);
}

void ZKMsgViewController::hideBanner()
{
    loadingView()->setHidden(true);
    const gfx::Rect box = view()->bounds();
    const double top = titleView()->frame().height();
    const gfx::Rect tables{0, top, box.width(), box.height() - top};
    chatView()->setFrame(tables);
    otherView()->setFrame(tables);
}

void ZKMsgViewController::startLoginHandler(const ns::Notification&) { showBanner(stringWithKey("STR_PUBLIC_LoginIn")); }

void ZKMsgViewController::endLoginHandler(const ns::Notification&) { hideBanner(); }

void ZKMsgViewController::loginErrorHandler(const ns::Notification& notification)
{
    const auto text = std::dynamic_pointer_cast<AppText>(notification.object);
    if (!text) return;
    showBanner(text->text);
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    dispatch::after(kBannerHideDelay, dispatch::mainQueue(), [weak] {
        if (const auto tab = std::static_pointer_cast<ZKMsgViewController>(weak.lock())) tab->hideBanner();
    });
}
