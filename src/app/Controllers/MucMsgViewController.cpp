/*
 * Shows the user's rooms in a table: running rooms first, earlier rooms below, and a load-more row
 * while earlier rooms may remain in the store. A full read fills both lists from the service;
 * further pages are read on the global queue and come back as a notification that the tab matches
 * against its pending request. Other notices re-sort the lists, move one room between them or
 * start a full read, and are brought to the main thread before they touch the lists. Choosing a
 * row stores the room in GlobalCore and passes it to the cell handler.
 */
#include "app/Controllers/MucMsgViewController.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomActions.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Models/CEIMMUCRoom+CEIMMUCRoomUtils.h"
#include "app/Views/PromptPanel.h"
#include "app/Views/cells/ZKLoadMoreCell.h"
#include "app/Views/cells/ZKMsgCell.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Range.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/categories/UIColorAdditions.h"

namespace {

// Posted by updateUI with the service's unread room message count as an AppNumber.
constexpr const char* kRoomTabUnreadNotification = "kUpdateTabMucUnreadCountNotification";
// Both posted and observed by this tab: requestNextPage sends the finished page under this name
// and loadNextPageTableViewData receives it.
constexpr const char* kRoomTabPageNotification = "kUpdateMessageDataSourceNotification";
// The page of earlier rooms among the kinds of list page that notification carries.
constexpr int kRoomTabPageType = 1;

// Running rooms: being created or active. Every other status is an earlier room.
bool roomTabIsRunning(const CEIMMUCRoom& room)
{
    // This test decides the section of a room in sortMucArrayExchangeRoom and whether its row may
    // be deleted, so a status added here changes both.
    return room.Status() == kRoomStatusEntering || room.Status() == kRoomStatusIn;
}

// Sorts newest first by last message time, reading each room's time once (the time is read
// from the store); rooms without a time go last, equal times keep their order.
void roomTabSortNewestFirst(MucMsgViewController::RoomArray& rooms)
{
    // Pairs each time with its room, so the comparisons work on stored values. The array must hold
    // no null pointers, because each room is dereferenced for its time.
    std::vector<std::pair<std::optional<ns::Date>, std::shared_ptr<CEIMMUCRoom>>> keyed;
    keyed.reserve(rooms.size());
    // std::move only casts here; the pointer is taken inside emplace_back, after both arguments
    // are evaluated, so the time is read from a room that is still there.
    for (auto& room : rooms) keyed.emplace_back(lastMsgStamp(*room), std::move(room));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // When at least one time is absent, a goes first only if it alone has one. Two rooms
        // without a time compare as equal, as a strict ordering requires. Times 5, none, 9 end up
        // as 9, 5, none.
        if (!a.first || !b.first) return a.first.has_value() && !b.first.has_value();
        return *b.first < *a.first;
    });
    rooms.clear();
    for (auto& entry : keyed) rooms.push_back(std::move(entry.second));
}

// Blocks the calling (global-queue) thread for `seconds` of the dispatch clock.
void roomTabWaitOnClock(double seconds)
{
    // The deadline is measured on the dispatch clock while the sleep uses real time, so the wait
    // ends when that clock has advanced far enough, checked about every 5 ms.
    const double until = dispatch::clock()->now() + seconds;
    while (dispatch::clock()->now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

MucMsgViewController::MucMsgViewController() = default;

MucMsgViewController::~MucMsgViewController()
{
    // The three registrations have different keys: the tokens kept in observers_, and this
    // object's address in GlobalCore and in the notification center. Each needs its own removal,
    // or an entry for a destroyed tab would remain.
    removeObservers();
    GlobalCore::sharedInstance().removeUserInfoObserver(this);
    ns::NotificationCenter::defaultCenter().removeObserver(this);
}

void MucMsgViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    if (auto* navigation = navigationController()) navigation->navigationBar()->setTranslucent(false);
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    // Must come before tableView() is first called: that call builds the title bar, whose label
    // copies the title once.
    setTitle(stringWithKey("STR_Muc_Title"));
    view()->setBackgroundColor(gfx::Color::white(1));
    activeMucArray_.clear();
    inactiveMucArray_.clear();
    // Until the first read there are two sections and no load-more row, so laying out the table
    // cannot ask for a page before handleMucArrayChange has run.
    allLoaded_ = true;
    earlierRead_ = false;
    (void)tableView();
    (void)mucPanel();
    // Observing starts before the first read at the end of this method, so a change arriving in
    // between still leads to a refresh.
    addObservers();

    // The handlers hold the tab weakly: a strong pointer would keep it alive through its own
    // registrations, and the destructor that removes them would not run.
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    GlobalCore::sharedInstance().addUserInfoObserver(this, [weak](const auto&, const auto&) {
        const auto self = std::static_pointer_cast<MucMsgViewController>(weak.lock());
        if (!self) return;
        // A deletion swallows the change it makes (or, when the deleted room was not chosen,
        // the next one).
        if (self->ignoreUserInfoChanged_.exchange(false)) return;
        self->onMainThread([](MucMsgViewController& tab) { tab.updateUI(); });
    });
    ns::NotificationCenter::defaultCenter().addObserver(
        this, [weak](const ns::Notification&) {
            if (const auto self = std::static_pointer_cast<MucMsgViewController>(weak.lock())) self->orgChangeMessageHandler();
        },
        "kReceiveOrgChangeMessageNotification");
    handleMucArrayChange();
}

// ---- parts ----

const std::shared_ptr<ui::View>& MucMsgViewController::titleView()
{
    // Built once and added to the view here; later calls return the same bar. tableView() and
    // mucPanel() follow the same pattern, each creating the part it depends on first.
    if (titleView_) return titleView_;
    const double width = view()->bounds().width();
    titleView_ = std::make_shared<ui::View>(gfx::Rect{0, 0, width, kRoomTitleBarHeight});
    titleView_->setBackgroundColor(gfx::Color::white(1));
    titleView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    auto label = std::make_shared<ui::Label>(titleView_->bounds());
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setFont(gfx::Font::systemFont(21));
    label->setText(title());
    label->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    titleView_->addSubview(label);
    // The separator takes the last unit of the bar's height, so the table can start exactly at the
    // bar's lower edge.
    auto line = std::make_shared<ui::View>(gfx::Rect{0, kRoomTitleBarHeight - 1, width, 1});
    line->setBackgroundColor(UIColorAdditions::colorWithHexString("cacaca"));
    line->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    titleView_->addSubview(line);
    view()->addSubview(titleView_);
    return titleView_;
}

const std::shared_ptr<ui::TableView>& MucMsgViewController::tableView()
{
    if (tableView_) return tableView_;
    const gfx::Rect box = view()->bounds();
    // Asking for the title bar creates it if needed. The height below is clamped at 0, so a view
    // shorter than the bar gives an empty table instead of a negative size.
    const double top = titleView()->frame().height();
    tableView_ = std::make_shared<ui::TableView>(gfx::Rect{0, top, box.width(), std::max(0.0, box.height() - top)},
                                                 ui::TableViewStyle::Plain);
    // shared_from_this needs an owning shared_ptr, so the table cannot be built from the
    // constructor.
    const auto self = std::static_pointer_cast<MucMsgViewController>(shared_from_this());
    tableView_->setDelegate(self);
    tableView_->setDataSource(self);
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    tableView_->setDelaysContentTouches(false);
    tableView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    tableView_->setBackgroundColor(gfx::Color::rgb(247 / 255.0, 247 / 255.0, 247 / 255.0));
    view()->addSubview(tableView_);
    return tableView_;
}

const std::shared_ptr<PromptPanel>& MucMsgViewController::mucPanel()
{
    if (mucPanel_) return mucPanel_;
    const auto& table = tableView();
    mucPanel_ = PromptPanel::promptWithImagetextdetailinView(skinImage("muc_nonedata"), stringWithKey("STR_MessageList_NoneData"),
                                                            "", *table);
    mucPanel_->setHidden(false);
    // The panel is a subview of the table, so its center is computed from the table's bounds, not
    // from the tab's view.
    const gfx::Rect box = table->bounds();
    mucPanel_->setCenter({box.width() / 2, box.height() / 2});
    mucPanel_->setAutoresizingMask(ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin |
                                   ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                                   ui::AutoresizingFlexibleWidth);
    table->addSubview(mucPanel_);
    return mucPanel_;
}

const std::shared_ptr<ZKLoadMoreCell>& MucMsgViewController::moreCell()
{
    if (!moreCell_) moreCell_ = std::make_shared<ZKLoadMoreCell>(ui::TableViewCellStyle::Default, "LoadMoreCell");
    return moreCell_;
}

// ---- the sections ----

void MucMsgViewController::handleMucArrayChange()
{
    // The lock on the tab is taken first and the lock on the running list inside it. Code that
    // needs both must keep this order, or two threads could block each other.
    ns::synchronized(*this, [this] {
        activeMucArray_.clear();
        if (const auto running = KovaltService::sharedKovaltService().runningMUCRoomList()) {
            // Held over the whole loop so that count and index stay consistent while the list is
            // copied. Entries that are not rooms are left out, which keeps nulls away from the
            // sort.
            ns::synchronized(*running, [&] {
                for (std::int32_t i = 0; i < running->count(); ++i) {
                    if (auto room = running->objectAtIndexAs<CEIMMUCRoom>(i)) activeMucArray_.push_back(std::move(room));
                }
            });
        }
        // The first page brings the list to a multiple of 20 rows when the store holds enough
        // earlier rooms; a shorter answer means there are no more.
        const std::size_t asked = kRoomPageSize - activeMucArray_.size() % kRoomPageSize;
        // With 7 running rooms 13 earlier ones are asked for, making 20 rows; with 20 running the
        // remainder is 0 and a full 20 are asked for. The request is therefore never empty. An
        // empty optional-like answer means the read failed, which differs from a successful answer
        // with no rooms.
        if (auto earlier = KovaltService::sharedKovaltService().tryLoadMUCRoomRecentMsg(KovaltService::Range{0, std::int32_t(asked)})) {
            inactiveMucArray_ = std::move(*earlier);
            // If 13 were asked for, 12 rooms mean the end is reached, while exactly 13 leave the
            // load-more row in place. The next page may then turn out empty, and that empty page
            // removes the row.
            allLoaded_ = inactiveMucArray_.size() < asked;
            // Stays set until the view loads again, so a later failed read keeps the listed rooms
            // and their load-more state instead of starting over.
            earlierRead_ = true;
            // A page asked for the list as it was would not fit the list read now.
            pendingPage_.reset();
            // The outstanding request has just been disowned and its notice will be ignored, so
            // nothing else would clear this flag and the load-more row could not ask again.
            loading_ = false;
        } else if (!earlierRead_) {
            // Nothing read yet: the load-more row stands for the earlier rooms, so that showing
            // it tries again. Otherwise the rooms listed stay as they were.
            allLoaded_ = false;
        }
        sortMucArray();
        updateUI();
    });
}

void MucMsgViewController::sortMucArray()
{
    // The sections are sorted separately: a running room stays above an earlier one even if its
    // last message is older.
    roomTabSortNewestFirst(activeMucArray_);
    roomTabSortNewestFirst(inactiveMucArray_);
}

std::size_t MucMsgViewController::findRoominArray(const CEIMMUCRoom& room, const RoomArray& rooms)
{
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        // Rooms are matched by RoomID, not by pointer, so two objects standing for the same room
        // count as one row.
        if (rooms[i] && rooms[i]->RoomID() == room.RoomID()) return i;
    }
    return ns::Range::NotFound;
}

void MucMsgViewController::sortMucArrayExchangeRoom(const std::shared_ptr<CEIMMUCRoom>& room)
{
    if (!room) return;
    // The status at this moment picks the target. A room that has just closed goes from the
    // running list to the earlier one; a room that is already in the right list only gets sorted
    // again.
    RoomArray& to = roomTabIsRunning(*room) ? activeMucArray_ : inactiveMucArray_;
    RoomArray& from = roomTabIsRunning(*room) ? inactiveMucArray_ : activeMucArray_;
    if (const std::size_t at = findRoominArray(*room, from); at != ns::Range::NotFound) from.erase(from.begin() + long(at));
    // If the target already lists this RoomID, the object held there stays and the one passed in
    // is not stored.
    if (findRoominArray(*room, to) == ns::Range::NotFound) to.push_back(room);
    sortMucArray();
}

void MucMsgViewController::updatePromptPanel()
{
    // The load-more row alone (earlier rooms not read yet) is no empty list either.
    const bool any = !activeMucArray_.empty() || !inactiveMucArray_.empty() || !allLoaded_;
    // With nothing to list, the panel shows and scrolling is turned off; both are set on each
    // call, so they return to normal as soon as a room appears.
    mucPanel()->setHidden(any);
    tableView()->setScrollEnabled(any);
}

void MucMsgViewController::updateUI()
{
    updatePromptPanel();
    const auto& table = tableView();
    table->reloadData();
    auto& service = KovaltService::sharedKovaltService();
    ns::NotificationCenter::defaultCenter().postNotificationName(
        kRoomTabUnreadNotification, std::make_shared<AppNumber>(std::int64_t(service.fetchMUCMessageUnreadCount())));

    // The chosen object in GlobalCore may be something other than a room, in which case the cast
    // gives null and no row is selected.
    const auto chosen = std::dynamic_pointer_cast<CEIMMUCRoom>(GlobalCore::sharedInstance().userInfo());
    if (!chosen) return;
    std::optional<ui::IndexPath> place;
    // The chosen room is looked up again by RoomID because sorting may have moved its row or
    // changed its section. Found at index 2 of the earlier rooms, it becomes section 1, row 2. If
    // it is in neither list, nothing is selected.
    if (const std::size_t at = findRoominArray(*chosen, activeMucArray_); at != ns::Range::NotFound) {
        place = ui::IndexPath{0, int(at)};
    } else if (const std::size_t earlier = findRoominArray(*chosen, inactiveMucArray_); earlier != ns::Range::NotFound) {
        place = ui::IndexPath{1, int(earlier)};
    }
    if (place) table->selectRowAtIndexPathanimatedscrollPosition(*place, true, ui::TableViewScrollPosition::None);
}

// ---- pages of earlier rooms ----

void MucMsgViewController::requestNextPage()
{
    // Set before the read starts, so showing the load-more row again meanwhile does not ask for
    // the same page twice.
    loading_ = true;
    // The offset is the number of earlier rooms already listed: after a first read of 13, the next
    // request covers 20 rooms from offset 13. It is computed here because the queued block must
    // not touch the lists.
    const KovaltService::Range range{std::int32_t(inactiveMucArray_.size()), std::int32_t(kRoomPageSize)};
    // The page's notice is this very object: the tab knows its own answer by it. Filled on the
    // global queue before it is posted, read on the main thread after.
    auto info = CEIMUILoadInfo::itemWithTypeisAllLoaded(kRoomTabPageType, false);
    // Replacing the pointer also disowns any page still on its way, since its notice will no
    // longer match.
    pendingPage_ = info;
    // Captures only the range and the info object, not the tab, so the read can finish after the
    // tab has gone.
    dispatch::globalQueue().async([range, info] {
        const auto rooms = KovaltService::sharedKovaltService().tryLoadMUCRoomRecentMsg(range);
        if (rooms) {
            // A full page of 20 leaves open whether more exist; 8 of 20 means the end.
            info->allLoaded = rooms->size() < std::size_t(range.length);
            ns::Array list;
            list.reserve(rooms->size());
            for (const auto& room : *rooms) list.emplace_back(room);
            info->userInfo = ns::Value(std::move(list));
        } else {
            // A failed read is posted too, because the notice is what clears loading_ on the tab.
            info->failed = true;
        }
        ns::NotificationCenter::defaultCenter().postNotificationName(kRoomTabPageNotification, info);
    });
}

void MucMsgViewController::loadNextPageTableViewData(const ns::Notification& notification)
{
    const auto info = std::dynamic_pointer_cast<CEIMUILoadInfo>(notification.object);
    if (!info || info->type != kRoomTabPageType) return;
    // Only the page this tab asked for, and only while the list is the one it was asked for:
    // a page read before the list was read again would list rooms twice or skip some.
    if (info != pendingPage_) return;
    // Cleared before the failure test, so a failed page also leaves the tab ready for another
    // request.
    pendingPage_.reset();
    loading_ = false;
    // A page that could not be read changes nothing; the load-more row stays and asks again
    // when it is shown again.
    if (info->failed) return;
    // The rooms are appended in the order they arrive; they are merged by time only when one of
    // the later notices sorts the lists.
    allLoaded_ = info->allLoaded;
    if (info->userInfo.isArray()) {
        for (const auto& element : info->userInfo.array()) {
            const auto room = element.objectAs<CEIMMUCRoom>();
            // A room listed meanwhile (moved here by a notice, or read by a reload after the
            // page was asked for) keeps its one row.
            if (room && findRoominArray(*room, inactiveMucArray_) == ns::Range::NotFound &&
                findRoominArray(*room, activeMucArray_) == ns::Range::NotFound)
                inactiveMucArray_.push_back(room);
        }
    }
    tableView()->reloadData();
}

// ---- notifications ----

void MucMsgViewController::onMainThread(std::function<void(MucMsgViewController&)> work)
{
    if (dispatch::isMainThread()) {
        work(*this);
        return;
    }
    // The work may run after the caller has returned, so it must capture what it needs by value.
    // It is dropped if the tab has gone by then.
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    dispatch::onMain([weak, work = std::move(work)] {
        if (const auto self = std::static_pointer_cast<MucMsgViewController>(weak.lock())) work(*self);
    });
}

void MucMsgViewController::orgChangeMessageHandler()
{
    onMainThread([](MucMsgViewController& tab) { tab.updateUI(); });
}

void MucMsgViewController::updateUIHandler()
{
    onMainThread([](MucMsgViewController& tab) { tab.updateUI(); });
}

void MucMsgViewController::cleanAllRecordHandler()
{
    onMainThread([](MucMsgViewController& tab) { tab.handleMucArrayChange(); });
}

unsigned MucMsgViewController::unreadOtherCount() { return KovaltService::sharedKovaltService().fetchHistroyAppMessageUnreadCount(); }

void MucMsgViewController::addObservers()
{
    // A second registration would make each notice run its reaction twice.
    if (observing_) return;
    observing_ = true;
    using Reaction = void (*)(MucMsgViewController&, const ns::Notification&);
    struct Observed {
        const char* name;
        Reaction reaction;
    };
    // For message notices: the rooms stay in their sections, but a new last message time can
    // change the order.
    static constexpr Reaction resort = [](MucMsgViewController& tab, const ns::Notification&) {
        tab.sortMucArray();
        tab.updateUI();
    };
    // These notices wrap the room in a CEIMUIRoomInfo, whereas those of exchangeRoom carry the
    // room itself. An object of another type moves nothing, but the table is still refreshed.
    static constexpr Reaction exchangeRoomInfo = [](MucMsgViewController& tab, const ns::Notification& n) {
        if (const auto info = std::dynamic_pointer_cast<CEIMUIRoomInfo>(n.object)) tab.sortMucArrayExchangeRoom(info->room);
        tab.updateUI();
    };
    static constexpr Reaction exchangeRoom = [](MucMsgViewController& tab, const ns::Notification& n) {
        tab.sortMucArrayExchangeRoom(std::dynamic_pointer_cast<CEIMMUCRoom>(n.object));
        tab.updateUI();
    };
    static constexpr Reaction page = [](MucMsgViewController& tab, const ns::Notification& n) {
        tab.loadNextPageTableViewData(n);
    };
    static constexpr Reaction refresh = [](MucMsgViewController& tab, const ns::Notification&) { tab.updateUI(); };
    static constexpr Reaction reload = [](MucMsgViewController& tab, const ns::Notification&) { tab.handleMucArrayChange(); };
    // Binds each notice to one reaction. The reactions capture nothing, which lets them convert to
    // plain function pointers and be stored in a constexpr table.
    static constexpr Observed kRoomTabObserved[] = {
        {"kUpdateReceiveMucMsgNotification", resort},
        {"updateSendMucMsgStatusNotification", resort},
        {"kUpdateMucRoomCreateRetNotification", exchangeRoomInfo},
        {"kUpdateMucRoomCloseNotification", exchangeRoomInfo},
        {"kUpdateMucRoomCreateNotification", exchangeRoom},
        {"kUpdateMeInvitedNotification", exchangeRoom},
        {"kUpdateMucRoomExitNotification", exchangeRoom},
        {kRoomTabPageNotification, page},
        {"kMessageStatusChanged", refresh},
        {"kCleanAllRecordNotification", reload},
        {"kUPdateMucRoomListNotification", reload},
        {"kReceiveMemberListForMucRoom", reload},
        {"kUpdateEnterMucRoomNotification", reload},
    };
    auto& center = ns::NotificationCenter::defaultCenter();
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    for (const Observed& observed : kRoomTabObserved) {
        const Reaction reaction = observed.reaction;
        observers_.push_back(center.addObserverForName(observed.name, nullptr, [weak, reaction](const ns::Notification& n) {
            const auto self = std::static_pointer_cast<MucMsgViewController>(weak.lock());
            if (!self) return;
            // The notification is copied into the work, since a queued reaction runs after this
            // handler has returned.
            self->onMainThread([reaction, n](MucMsgViewController& tab) { reaction(tab, n); });
        }));
    }
}

void MucMsgViewController::removeObservers()
{
    auto& center = ns::NotificationCenter::defaultCenter();
    for (const auto& token : observers_) center.removeObserver(token);
    observers_.clear();
    observing_ = false;
}

// ---- table ----

std::shared_ptr<CEIMMUCRoom> MucMsgViewController::roomAt(const ui::IndexPath& indexPath) const
{
    // Gives null for the load-more section and for rows outside the lists, so callers must test
    // the result before using it as a room.
    const RoomArray* rooms = indexPath.section == 0 ? &activeMucArray_ : indexPath.section == 1 ? &inactiveMucArray_ : nullptr;
    if (!rooms || indexPath.row < 0 || std::size_t(indexPath.row) >= rooms->size()) return nullptr;
    return (*rooms)[std::size_t(indexPath.row)];
}

// The load-more row is its own last section, so its coming and going does not shift the section
// numbers of the two lists.
int MucMsgViewController::numberOfSectionsInTableView(ui::TableView&) { return allLoaded_ ? 2 : 3; }

int MucMsgViewController::tableViewnumberOfRowsInSection(ui::TableView&, int section)
{
    if (section == 0) return int(activeMucArray_.size());
    if (section == 1) return int(inactiveMucArray_.size());
    return 1;
}

double MucMsgViewController::tableViewheightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    if (indexPath.section == 2) return ZKLoadMoreCell::tableViewrowHeightForObject(tableView, nullptr);
    return kRoomRowHeight;
}

std::shared_ptr<ui::TableViewCell> MucMsgViewController::tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                                       const ui::IndexPath& indexPath)
{
    // The tab keeps this single cell itself; room cells are reused through the table.
    if (indexPath.section == 2) return moreCell();
    return CSTableViewCell::dequeueOrMake<ZKMsgCell>(tableView, roomAt(indexPath));
}

void MucMsgViewController::tableViewwillDisplayCellforRowAtIndexPath(ui::TableView&, ui::TableViewCell&,
                                                                     const ui::IndexPath& indexPath)
{
    // Displaying the row is what starts a page. After a failed page loading_ is false again, so
    // the next display retries.
    if (indexPath.section == 2 && !loading_) requestNextPage();
}

void MucMsgViewController::showFailedRoomHint()
{
    auto hud = std::make_shared<ui::ProgressHUD>(*view());
    view()->addSubview(hud);
    hud->setMode(ui::ProgressHUDMode::CustomView);
    hud->setLabelText(stringWithKey("STR_MessageList_MUCHit"));
    hud->setCustomView(std::make_shared<ui::ImageView>(skinImage("tips_failed")));
    hud->setRemoveFromSuperViewOnHide(true);
    // The hint stays up for as long as the block runs, so the block does nothing but wait; it must
    // not run on the main thread, which it would freeze.
    hud->showWhileExecuting([] { roomTabWaitOnClock(kFailedRoomHintSeconds); }, true);
}

void MucMsgViewController::tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    if (!cellHandler()) return;
    const auto room = roomAt(indexPath);
    // A failed room is not made the chosen one and does not reach the handler. The final updateUI
    // puts the selection back on the room chosen before, if it is listed.
    if (room && room->Status() == kRoomStatusFailed) {
        showFailedRoomHint();
        tableView.deselectRowAtIndexPathanimated(indexPath, true);
        updateUI();
        return;
    }
    // Set before the handler runs, so the handler already finds the new room in GlobalCore. The
    // load-more row gives null here, which clears the choice and passes an empty value on.
    GlobalCore::sharedInstance().setUserInfo(room);
    cellHandler()(room ? ns::Value(std::shared_ptr<ns::Object>(room)) : ns::Value());
}

bool MucMsgViewController::tableViewcanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    const auto room = roomAt(indexPath);
    // Only earlier rooms can be deleted; running rooms and the load-more row refuse editing.
    return room && !roomTabIsRunning(*room);
}

void MucMsgViewController::tableViewcommitEditingStyleforRowAtIndexPath(ui::TableView& tableView,
                                                                        ui::TableViewCellEditingStyle,
                                                                        const ui::IndexPath& indexPath)
{
    const auto room = roomAt(indexPath);
    if (!room) return;
    // The removal comes before the page is asked for again below, so the new offset and the stored
    // rooms both leave this room out. The local pointer keeps the room alive after it is erased
    // from the list.
    removeMUCRoom(room->RoomID());
    for (RoomArray* rooms : {&activeMucArray_, &inactiveMucArray_}) {
        if (const std::size_t at = findRoominArray(*room, *rooms); at != ns::Range::NotFound) rooms->erase(rooms->begin() + long(at));
    }
    // A page on its way was asked from the offset before this room went: it would skip the
    // room that moved up into its place. It is asked again from the rooms as they are now.
    if (pendingPage_) requestNextPage();
    // Must be set before setUserInfo, whose observer reads and clears it; otherwise that observer
    // would call updateUI and reload the table around the row animation.
    ignoreUserInfoChanged_.store(true);
    auto& core = GlobalCore::sharedInstance();
    const auto chosen = std::dynamic_pointer_cast<CEIMMUCRoom>(core.userInfo());
    if (chosen && chosen->RoomID() == room->RoomID()) core.setUserInfo(nullptr);
    // The lists are already shorter at this point: the table checks its row counts against the
    // data source when the updates end, so the room has to be gone by then.
    tableView.beginUpdates();
    tableView.deleteRowsAtIndexPathswithRowAnimation({indexPath}, ui::TableViewRowAnimation::Fade);
    tableView.endUpdates();
    // Deleting the last room brings up the empty panel. updateUI would do this too, but it also
    // reloads the whole table.
    updatePromptPanel();
}

std::string MucMsgViewController::tableViewtitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&,
                                                                                           const ui::IndexPath&)
{
    return stringWithKey("STR_MessageList_Delete");
}
