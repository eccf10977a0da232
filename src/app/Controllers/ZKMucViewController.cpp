/*
 * Runs one chat room's screen: it fills the table from stored history, keeps it current from
 * service notifications and property observation, and sends pictures to the members. Opening goes
 * through commonInit, which subscribes first and then loads the first page, enters the room and
 * wires the input bar. Notification handlers cast their payload where they are called, then hop to
 * the main thread, where the room, the row list and the panels are used. The look of the bar,
 * button and "creating" panel is taken from a table keyed by room status, so a status change is a
 * lookup followed by three independent updates. The row list is shared by paging, arrivals and
 * sending; it stays oldest first, and its size doubles as the offset of the next history request.
 */
#include "app/Controllers/ZKMucViewController.h"

#include <algorithm>
#include <array>
#include <optional>

#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomActions.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"
#include "PubArith/KArith.h"
#include "app/Controllers/InfoViewController.h"
#include "app/Controllers/MucMembersController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSDate+NSDateUtils.h"
#include "app/Helpers/UIBarButtonItem+Helpers.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Models/CEIMMUCRoom+CEIMMUCRoomUtils.h"
#include "app/Views/ZKKeyboardView.h"
#include "app/Views/ZKTableView.h"
#include "app/Views/cells/MucMsgCell.h"
#include "app/Views/cells/ZKLoadMoreCell.h"
#include "platform/crypto/Random.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/Utf16.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Image.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"
#include "platform/ui/categories/UIColorAdditions.h"
#include "platform/ui/categories/UITableViewAdditions.h"

namespace {

// These strings must match the posting side exactly: a mistyped name still compiles and registers,
// but its handler is never called.
constexpr const char* kMucReceiveNotification = "kUpdateReceiveMucMsgNotification";
constexpr const char* kMucPageNotification = "kUpdateMucMessageNotification";
constexpr const char* kMucResultNotification = "kUpdateMucTransferResult";
constexpr const char* kMucMemberListNotification = "kReceiveMemberListForMucRoom";
constexpr const char* kMucEnterNotification = "kUpdateEnterMucRoomNotification";
constexpr const char* kMucExitNotification = "kUpdateExitMucRoomNotification";
constexpr const char* kMucInvitedNotification = "kUpdateMeInvitedNotification";
constexpr const char* kMucRoomListErrorNotification = "kUpdateMucRoomListErrorNotification";
// Posted by sendMsgWithImage rather than listened to here, which is why that method adds its own
// row instead of waiting for a notification.
constexpr const char* kMucSendNotification = "kUpdateSendMucMsgNotification";
constexpr const char* kMucSendStatusNotification = "updateSendMucMsgStatusNotification";
constexpr double kMucScrollAfterPictureDelay = 0.15;
constexpr int kMucCardStyle = 10;
// Taken off the view's height in tableViewAutoSize to get the table's height.
constexpr double kMucBarHeight = 64;
constexpr std::uint32_t kMucErrorLinkBlue = 0x1777BA;

// What a room status shows. The input bar: left alone, disabled, back to input, or replaced by
// a notice; the members button: left alone, disabled (grey title) or enabled (blue title); the
// "creating" panel: left alone, shown when none is up, hidden and forgotten, replaced by the
// failure panel when one is up, or hidden and kept.
enum class MucBar { Unchanged, Disabled, Input, Notice };
enum class MucButton { Unchanged, Disabled, Enabled };
enum class MucPanel { Unchanged, ShowCreating, Release, FailureIfCreating, HideKeep };
// One row of the status table. The three parts are applied independently, so a status can change
// the panel and leave the bar and button as an earlier status set them. The notice key is read for
// MucBar::Notice alone and may be null otherwise.
struct MucStatusDisplay {
    std::int32_t status;
    MucBar bar;
    const char* notice;  // the bar's notice text key
    MucButton button;
    MucPanel panel;
};
// Keep the array size equal to the number of rows: with fewer rows than the size, the spare
// entries are zero-filled and would answer for status 0 if no earlier row does.
constexpr std::array<MucStatusDisplay, 8> kMucStatusDisplays{{
    {kRoomStatusNone, MucBar::Disabled, nullptr, MucButton::Disabled, MucPanel::Unchanged},
    {kRoomStatusEntering, MucBar::Disabled, nullptr, MucButton::Disabled, MucPanel::ShowCreating},
    {kRoomStatusIn, MucBar::Input, nullptr, MucButton::Enabled, MucPanel::Release},
    {kRoomStatusFailed, MucBar::Unchanged, nullptr, MucButton::Unchanged, MucPanel::FailureIfCreating},
    {kRoomStatusLeft, MucBar::Notice, "STR_Muc_ExitWith", MucButton::Unchanged, MucPanel::HideKeep},
    {kRoomStatusEnded, MucBar::Notice, "STR_Muc_ExitWith", MucButton::Unchanged, MucPanel::HideKeep},
    {kRoomStatusClosed, MucBar::Notice, "STR_Muc_CloseWith", MucButton::Unchanged, MucPanel::HideKeep},
    {kRoomStatusClosedByOther, MucBar::Notice, "STR_Muc_CloseWith", MucButton::Unchanged, MucPanel::HideKeep},
}};
// The fallback for a status outside the table: a "creating" panel is taken down, while bar and
// button stay as they are. Its -1 is never compared with a room's status, since the lookup walks
// the table alone.
constexpr MucStatusDisplay kMucOtherStatus{-1, MucBar::Unchanged, nullptr, MucButton::Unchanged, MucPanel::Release};

// Returns a reference to static data, so callers may hold it without copying. The first matching
// row wins.
const MucStatusDisplay& mucStatusDisplay(std::int32_t status)
{
    for (const auto& display : kMucStatusDisplays) {
        if (display.status == status) return display;
    }
    return kMucOtherStatus;
}

// Narrows the base class's main-thread helper to this screen. The static cast is unchecked, so
// `weak` must come from a ZKMucViewController.
void mucOnMain(const std::weak_ptr<ns::Object>& weak, std::function<void(ZKMucViewController&)> work)
{
    ZKComposeViewController::onMainIfAlive(weak, [work = std::move(work)](ZKComposeViewController& screen) {
        work(static_cast<ZKMucViewController&>(screen));
    });
}

// `list` split at ",", without its first entry equal to `own`.
std::vector<std::string> mucOthers(const std::string& list, const std::string& own)
{
    // "a,b,a" with own "a" gives {"b","a"}, as one match is removed. An empty list gives no
    // entries, not one empty entry, while "a,,b" keeps its empty middle one.
    std::vector<std::string> parts;
    if (!list.empty()) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = list.find(',', from);
            parts.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
    }
    // When `own` is not in the list, the list comes back whole.
    if (const auto at = std::find(parts.begin(), parts.end(), own); at != parts.end()) parts.erase(at);
    return parts;
}

// The inverse of the split in mucOthers. The comma depends on the text so far, not on the index,
// so empty leading parts leave no comma: {"","b"} gives "b", while {"a","","b"} gives "a,,b".
std::string mucJoined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += ',';
        out += part;
    }
    return out;
}

}  // namespace

ZKMucViewController::ZKMucViewController() = default;

ZKMucViewController::~ZKMucViewController()
{
    // The panels hold their delegate by address and may outlive the screen in a view.
    if (creatingPanel_) creatingPanel_->setDelegate(nullptr);
    if (infoPanel_) infoPanel_->setDelegate(nullptr);
    // Observation tokens belong to the room and notification tokens to the shared center. Both can
    // outlive the screen, so each set is handed back here; the callbacks hold weak references in
    // any case.
    unregisterFromKVO();
    auto& center = ns::NotificationCenter::defaultCenter();
    for (const auto& token : notificationTokens_) center.removeObserver(token);
}

void ZKMucViewController::initWithObjectwithMsg(std::shared_ptr<ns::Object> room, std::shared_ptr<ns::Object> msg)
{
    initWithObject(std::move(room));
    // A null or differently typed message leaves lastMsg_ null, and commonInit then loads the
    // ordinary first page.
    lastMsg_ = std::dynamic_pointer_cast<CEIMMUCMsg>(msg);
}

// Looked up from userInfo on each call, because an invitation can replace the room while the
// screen is open. It is null when userInfo holds no room, so callers test it and should not cache
// it across main-thread hops.
std::shared_ptr<CEIMMUCRoom> ZKMucViewController::room() const { return userInfo().objectAs<CEIMMUCRoom>(); }

// ---- opening ----

void ZKMucViewController::viewDidLoad()
{
    ZKComposeViewController::viewDidLoad();
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    // The handler holds the screen weakly: the button belongs to the screen's own navigation item,
    // and a strong reference would keep the two alive through each other.
    navigationItem()->setLeftBarButtonItem(UIBarButtonItemHelpers::itemWithTargetselectortitleimage(
        this, "leftBarButtonClick:",
        [weak] {
            if (const auto self = std::static_pointer_cast<ZKMucViewController>(weak.lock())) self->leftBarButtonClick();
        },
        stringWithKey("STR_Muc_Show"), gfx::Image()));
    // Comes after the left button is installed, because commonInit may disable that button and
    // setMembersButtonEnabled does nothing while there is no item.
    commonInit();
}

// Runs at each appearance, also on return from the members screen or a contact card, so the title
// is recounted and the messages that came in meanwhile are marked read.
void ZKMucViewController::viewWillAppear(bool animated)
{
    ZKComposeViewController::viewWillAppear(animated);
    setTitleFromRoom();
    if (const auto current = room()) setMessagesStatusRead(*current);
    UITableViewAdditions::scrollToLastRow(*tableView(), false);
    performReceiveTask();
}

void ZKMucViewController::leftBarButtonClick()
{
    const auto current = room();
    auto* navigation = navigationController();
    if (!current || !navigation) return;
    auto members = std::make_shared<MucMembersController>();
    members->initWithMucRoom(current);
    navigation->pushViewControlleranimated(members, true);
}

std::string ZKMucViewController::titleText() const
{
    const auto current = room();
    // Counts the members validMembers accepts, not the raw member list. Without a room the title
    // shows 0.
    const std::size_t count = current ? validMembers(*current).size() : 0;
    return stringWithKeyFormat("STR_Muc_Title1", {std::to_string(count)});
}

void ZKMucViewController::setTitleFromRoom() { navigationItem()->setTitle(titleText()); }

void ZKMucViewController::setMembersButtonEnabled(bool enabled)
{
    const auto& item = navigationItem()->leftBarButtonItem();
    if (!item) return;
    item->setEnabled(enabled);
    // The item wraps a custom button, so the enabled state is set on both and the title colour is
    // changed by hand. An item without such a button just gets the enabled state.
    if (const auto button = std::dynamic_pointer_cast<ui::Button>(item->customView())) {
        button->setEnabled(enabled);
        button->setTitleColor(enabled ? gfx::Color::rgb(0, 122.0 / 255, 251.0 / 255) : gfx::Color::grayColor(),
                              ui::ControlStateNormal);
    }
}

// Called once, from commonInit. A second call would register each handler again and so handle each
// notification twice; the tokens collected here are given back in the destructor alone.
void ZKMucViewController::listen()
{
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    auto& center = ns::NotificationCenter::defaultCenter();
    // Wraps a handler so that the center holds the screen weakly: a notification arriving after
    // the screen is gone does nothing. The handler runs on the posting thread with the screen
    // locked alive for the call, so it should unpack the payload and leave screen work to the main
    // thread.
    const auto add = [&](const char* name, std::function<void(ZKMucViewController&, const ns::Notification&)> handler) {
        notificationTokens_.push_back(center.addObserverForName(name, nullptr, [weak, handler](const ns::Notification& n) {
            if (const auto self = std::static_pointer_cast<ZKMucViewController>(weak.lock())) handler(*self, n);
        }));
    };
    // The room id a handler compares is read on the main thread: an invitation may replace the
    // room there.
    add(kMucReceiveNotification, [](ZKMucViewController& self, const ns::Notification& n) {
        const auto message = std::dynamic_pointer_cast<CEIMMUCMsg>(n.object);
        if (!message) return;
        mucOnMain(self.weak_from_this(), [message](ZKMucViewController& screen) {
            const auto current = screen.room();
            if (current && message->RoomID() == current->RoomID()) screen.updateUIForRecvMucMsg(message);
        });
    });
    add(kMucPageNotification, [](ZKMucViewController& self, const ns::Notification& n) {
        const auto page = std::dynamic_pointer_cast<CEIMUILoadInfo>(n.object);
        if (!page) return;
        mucOnMain(self.weak_from_this(), [page](ZKMucViewController& screen) { screen.updateUIForLoadMoreMucMsg(*page); });
    });
    add(kMucResultNotification, [](ZKMucViewController& self, const ns::Notification& n) {
        const auto task = std::dynamic_pointer_cast<CEIMFTTask>(n.object);
        // The code is read separately from the task because a failure is reported even when the
        // notification carries no task. An absent code and code 0 both show no failure.
        const std::optional<int> code = transferCode(n);
        mucOnMain(self.weak_from_this(), [task, code](ZKMucViewController& screen) {
            const auto current = screen.room();
            if (task && current && task->FormType() == kFTFormRoom && task->RoomID() == current->RoomID())
                screen.updateTransferResult(*task);
            // Failures show whatever room the task belongs to.
            if (code && *code != 0) screen.fileTransferFailed(*code);
        });
    });
    add(kMucMemberListNotification, [](ZKMucViewController& self, const ns::Notification& n) {
        const auto changed = std::dynamic_pointer_cast<CEIMMUCRoom>(n.object);
        if (!changed) return;
        mucOnMain(self.weak_from_this(), [changed](ZKMucViewController& screen) {
            const auto current = screen.room();
            if (current && changed->RoomID() == current->RoomID()) screen.updateUIForMemberListChanged();
        });
    });
    // Entering and leaving share one handler; the info's own enter flag, not the notification
    // name, later picks the text.
    for (const char* name : {kMucEnterNotification, kMucExitNotification}) {
        add(name, [](ZKMucViewController& self, const ns::Notification& n) {
            const auto info = std::dynamic_pointer_cast<CEIMUIMUCInfo>(n.object);
            if (!info) return;
            mucOnMain(self.weak_from_this(), [info](ZKMucViewController& screen) {
                const auto current = screen.room();
                if (current && info->roomID == current->RoomID()) screen.updateUIForEnterOrExitMuc(*info);
            });
        });
    }
    // A room created or closed needs no handler: its Status observation shows the outcome.
    add(kMucInvitedNotification, [](ZKMucViewController& self, const ns::Notification& n) {
        const auto invited = std::dynamic_pointer_cast<CEIMMUCRoom>(n.object);
        if (!invited) return;
        const std::weak_ptr<ns::Object> screenWeak = self.weak_from_this();
        // Always queued, even when the post came from the main thread, so the room and its
        // observations are swapped after the posting call has returned.
        dispatch::mainQueue().async([screenWeak, invited] {
            const auto screen = std::static_pointer_cast<ZKMucViewController>(screenWeak.lock());
            const auto current = screen ? screen->room() : nullptr;
            if (current && invited->RoomID() == current->RoomID()) screen->updateUIForMeInvited(invited);
        });
    });
    add(kInfoPanelDidDisappear, [](ZKMucViewController& self, const ns::Notification& n) {
        mucOnMain(self.weak_from_this(), [n](ZKMucViewController& screen) { screen.infoPanelDidDisappear(n); });
    });
    add(kMucRoomListErrorNotification, [](ZKMucViewController& self, const ns::Notification&) {
        const std::weak_ptr<ns::Object> screenWeak = self.weak_from_this();
        dispatch::mainQueue().async([screenWeak] {
            if (const auto screen = std::static_pointer_cast<ZKMucViewController>(screenWeak.lock()))
                screen->updateMucRoomListError();
        });
    });
}

// Must follow any change of room, with unregisterFromKVO called before the change. ObserveInitial
// makes both keys report at once, so the current status and title are shown without waiting for a
// change.
void ZKMucViewController::registerForKVO()
{
    const auto current = room();
    if (!current) return;
    // The observed room is kept apart from userInfo, so the tokens are later removed from the very
    // object that issued them, even if userInfo already holds another room.
    observed_ = current;
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    for (const char* key : {"Status", "MembersName"}) {
        // The "room." prefix is what updateUIForKeypath compares against; a key without a branch
        // there is ignored.
        const std::string path = std::string("room.") + key;
        roomTokens_.push_back(current->addObserver(key, ns::ObserveNew | ns::ObserveOld | ns::ObserveInitial,
                                                   [weak, path](const ns::Change&) {
                                                       // The change's values are dropped and the room is
                                                       // read again on the main thread, so a late update
                                                       // shows the room's present state, not an outdated
                                                       // one.
                                                       mucOnMain(weak, [path](ZKMucViewController& screen) {
                                                           screen.updateUIForKeypath(path);
                                                       });
                                                   }));
    }
}

// Harmless when nothing is observed or when called twice, as the tokens and the observed room are
// cleared together.
void ZKMucViewController::unregisterFromKVO()
{
    if (observed_) {
        for (const auto& token : roomTokens_) observed_->removeObserver(token);
    }
    roomTokens_.clear();
    observed_.reset();
}

// Does nothing without a room: no listening, no history, no command and no picker handler.
void ZKMucViewController::commonInit()
{
    const auto current = room();
    if (!current) return;
    // Listening starts before the first page is shown: showing it may ask for the next page at
    // once, whose answer must not come before anyone listens.
    listen();
    registerForKVO();

    // The first page, oldest first. Opened with the latest message, the page before it decides
    // whether older history remains, whatever the latest message adds.
    std::vector<std::shared_ptr<CEIMMUCMsg>> page;
    if (lastMsg_) {
        // Offset 1 skips the newest stored message, which is lastMsg_ and is appended below;
        // loading from 0 would show it twice.
        loadMUCMessageHistroyoffset(*current, page, 1);
    } else {
        loadMUCMessageHistroy(*current, page);
    }
    auto& rows = dataSourceArr();
    rows.assign(page.begin(), page.end());
    if (lastMsg_) rows.push_back(lastMsg_);
    // A full page means older history may remain. With a page size of 20, 20 stored rows plus
    // lastMsg_ give 21 rows and a load-more row, whereas 19 plus lastMsg_ give 20 rows and none,
    // since the page is tested and not the row list.
    if (page.size() >= std::size_t(kPageSize)) {
        setCanLoadMore(true);
        setLoading(false);
    }
    tableView()->reloadData();

    // The status table leaves the button alone for a failed room, so a room that has already
    // failed when the screen opens gets its button disabled here.
    if (current->Status() == kRoomStatusFailed || current->Status() == kRoomStatusNone) setMembersButtonEnabled(false);
    (void)enterMUCRoom(*current);
    preemptExecuteFTTask(*current);

    // shared_from_this requires the screen to be owned by a shared_ptr by now, so this cannot move
    // into the constructor. The command keeps its own reference to the room, which
    // updateUIForMeInvited must renew.
    auto command = std::make_shared<MucCommand>(std::dynamic_pointer_cast<MucCommandDelegate>(shared_from_this()));
    command->setUserInfo(current);
    setCommand(std::move(command));

    const std::weak_ptr<ns::Object> weak = weak_from_this();
    inputBackgroundView()->addMoreDidPickedHandler([weak](int action) {
        mucOnMain(weak, [action](ZKMucViewController& self) { self.morePicked(action); });
    });
    UITableViewAdditions::scrollToLastRow(*tableView(), false);
}

// ---- the room's state ----

void ZKMucViewController::updateUIForKeypath(const std::string& keyPath)
{
    const auto current = room();
    if (!current) return;
    if (keyPath == "room.MembersName") {
        setTitleFromRoom();
        return;
    }
    if (keyPath != "room.Status") return;
    const MucStatusDisplay& display = mucStatusDisplay(current->Status());
    const auto& bar = inputBackgroundView();
    switch (display.bar) {
    case MucBar::Unchanged:
        break;
    case MucBar::Disabled:
        bar->setEnabled(false);
        break;
    case MucBar::Input:
        bar->exchangeWithTypeuserInfo(0, "");
        bar->setEnabled(true);
        break;
    case MucBar::Notice:
        bar->exchangeWithTypeuserInfo(1, stringWithKey(display.notice));
        // Ends editing so that the keyboard does not stay up over a room that takes no more input.
        bar->endEditing(true);
        break;
    }
    if (display.button != MucButton::Unchanged) setMembersButtonEnabled(display.button == MucButton::Enabled);
    switch (display.panel) {
    case MucPanel::Unchanged:
        break;
    case MucPanel::ShowCreating:
        // A repeated "entering" status finds the panel already there and does not stack a second
        // one.
        if (!creatingPanel_) {
            creatingPanel_ = InfoPanel::showPanelInViewtypetitlebuttonTitlehideAfter(*view(), 1, stringWithKey("STR_Muc_Creating"),
                                                                                     std::nullopt, 0);
        }
        break;
    case MucPanel::Release:
        if (creatingPanel_) creatingPanel_->hidePanel();
        creatingPanel_.reset();
        break;
    case MucPanel::FailureIfCreating:
        // Without a "creating" panel the failure is not announced. The new panel takes the old
        // one's place in creatingPanel_, so a later "in" status hides it too.
        if (creatingPanel_) {
            creatingPanel_->hidePanel();
            creatingPanel_ = InfoPanel::showPanelInViewtypetitlebuttonTitlehideAfter(
                *view(), 1, stringWithKey("STR_Muc_CreateFaild"), std::nullopt, 0);
            // The panel keeps this address and not an owning pointer, so the destructor has to
            // clear it.
            creatingPanel_->setDelegate(this);
        }
        break;
    case MucPanel::HideKeep:
        if (creatingPanel_) creatingPanel_->hidePanel();
        break;
    }
}

void ZKMucViewController::updateUIForEnterOrExitMuc(const CEIMUIMUCInfo& info)
{
    setTitleFromRoom();
    const auto current = room();
    const auto own = KovaltService::sharedKovaltService().curContact();
    // Information without a contact counts as the user's own. That test also comes first to
    // protect the JID comparison and the name used below from a null contact. When the own contact
    // is unknown, any named contact counts as somebody else.
    const bool isMe = !info.contact || (own && info.contact->JID() == own->JID());
    // The title is refreshed in each case; the short notice is for other people's moves, and only
    // if the room has its prompt switched on.
    if (isMe || !current || !current->EnterPrompt()) return;
    const std::string text = stringWithKeyFormat(info.enter ? "STR_Muc_Enter" : "STR_Muc_Exit", {info.contact->Name()});
    (void)InfoPanel::showPanelInViewtypetitlebuttonTitlehideAfter(*view(), 1, text, std::nullopt, kNoticeSeconds);
}

void ZKMucViewController::updateUIForMemberListChanged()
{
    setTitleFromRoom();
    updateUIForKeypath("room.Status");
}

// Replaces the room object by the invited one, which the listener has matched by room id, so the
// rows already shown still belong to it. The order matters: stop observing the old object, swap,
// point the command at the new one, then observe again, which also applies the new object's
// status.
void ZKMucViewController::updateUIForMeInvited(const std::shared_ptr<CEIMMUCRoom>& invited)
{
    unregisterFromKVO();
    setUserInfo(ns::Value(std::static_pointer_cast<ns::Object>(invited)));
    if (const auto& sender = command()) sender->setUserInfo(invited);
    registerForKVO();
    setTitleFromRoom();
    // Cells are given the room object when they are built, so they are rebuilt to let go of the
    // replaced one.
    tableView()->reloadData();
}

void ZKMucViewController::updateMucRoomListError()
{
    // Shown only while the screen is in a window, and one panel at a time: repeated errors are
    // ignored until infoPanelDidDisappear clears infoPanel_.
    if (!isViewLoaded() || !view()->window() || infoPanel_) return;
    const std::string text = ns::utf16Truncate(stringWithKey("STR_Muc_RoomList_Error2"), kErrorTitleLength);
    gfx::AttributedString title(text, gfx::Color::whiteColor());
    // The limits count UTF-16 units but the colour range uses the string's own byte offsets, hence
    // the size of the shortened text. With 14 characters of three bytes each, white is 30 and the
    // blue part covers the remaining 12 bytes. A text of 10 units or fewer gets an empty blue
    // range.
    const std::size_t white = ns::utf16Truncate(text, kErrorTitleWhite).size();
    title.addColor(UIColorAdditions::colorWithHex(kMucErrorLinkBlue), white, text.size() - white);
    infoPanel_ = InfoPanel::showPanelInViewtypeattributedTitlebuttonTitlehideAfter(*view(), 0, title, std::nullopt, 0);
    infoPanel_->setDelegate(this);
}

void ZKMucViewController::infoPanelDidDisappear(const ns::Notification& notification)
{
    // Other panels post this notification too, the "creating" one and the short notices among
    // them, so the sender is compared with the error panel.
    if (!infoPanel_ || notification.object != infoPanel_) return;
    infoPanel_->setDelegate(nullptr);
    // Cleared before the list is fetched again, so that another failure can show a new panel.
    infoPanel_.reset();
    (void)KovaltService::sharedKovaltService().fetchMUCRoomListFromServer();
}

// ---- rows ----

int ZKMucViewController::numberOfSectionsInTableView(ui::TableView&) { return 2; }

int ZKMucViewController::tableViewnumberOfRowsInSection(ui::TableView&, int section)
{
    // The load-more row stays during a request as well, so it does not vanish while the answer is
    // awaited.
    if (section == 0) return canLoadMore() || isLoading() ? 1 : 0;
    return int(dataSourceArr().size());
}

// Decides whether a row shows its time, from the gap to the row directly above. Stamps 100 and 130
// are exactly 30 seconds apart and show none; 100 and 131 do. The first row, and a pair in which
// either stamp is missing, shows it. The result is stored in the message, so it must be worked out
// again whenever a row is inserted above.
void ZKMucViewController::markTimeRow(std::size_t row)
{
    const auto& rows = dataSourceArr();
    const auto message = std::dynamic_pointer_cast<CEIMMUCMsg>(rows[row]);
    if (!message) return;
    const auto above = row > 0 ? std::dynamic_pointer_cast<CEIMMUCMsg>(rows[row - 1]) : nullptr;
    bool show = true;
    if (above && above->Stamp() && message->Stamp()) {
        show = message->Stamp()->timeIntervalSince1970() - above->Stamp()->timeIntervalSince1970() > kTimeRowGap;
    }
    message->setDispTime(show);
}

double ZKMucViewController::tableViewheightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    if (indexPath.section == 0) return ZKLoadMoreCell::tableViewrowHeightForObject(table, moreCell());
    const auto& rows = dataSourceArr();
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= rows.size()) return 0;
    // Marked before measuring, so the height is asked with the flag matching the row's present
    // neighbour. Reloading the table asks for heights again and thereby renews the flags.
    markTimeRow(std::size_t(indexPath.row));
    return MucMsgCell::tableViewrowHeightForObject(table, rows[std::size_t(indexPath.row)]);
}

std::shared_ptr<ui::TableViewCell> ZKMucViewController::tableViewcellForRowAtIndexPath(ui::TableView& table,
                                                                                      const ui::IndexPath& indexPath)
{
    if (indexPath.section == 0) return moreCell();
    auto cell = std::dynamic_pointer_cast<MucMsgCell>(
        table.dequeueReusableCellWithIdentifier(CSTableViewCell::cellIdentifier<MucMsgCell>()));
    if (!cell) cell = CSTableViewCell::make<MucMsgCell>(ui::TableViewCellStyle::Default);
    cell->setRoom(room());
    cell->setObjectforIndexPath(dataSourceArr()[std::size_t(indexPath.row)], indexPath);
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    // Set on each use, as the cell may be a recycled one. The handler works on the message it is
    // passed and not on a captured one, and it holds the screen weakly because the screen's table
    // owns the cell.
    cell->setAvatarHandler([weak](const std::shared_ptr<CEIMUserMsg>& message) {
        const auto self = std::static_pointer_cast<ZKMucViewController>(weak.lock());
        const auto sender = message ? message->SenderContact() : nullptr;
        if (!self || !sender || !self->navigationController()) return;
        auto card = std::make_shared<InfoViewController>();
        card->initWithObjectstyle(sender, kMucCardStyle);
        self->navigationController()->pushViewControlleranimated(card, true);
    });
    return cell;
}

void ZKMucViewController::tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& table, ui::TableViewCell& cell,
                                                                    const ui::IndexPath& indexPath)
{
    ZKComposeViewController::tableViewwillDisplayCellforRowAtIndexPath(table, cell, indexPath);
    // Scrolling the load-more row in and out during a request must not send a second one, so a
    // running load ends the method here.
    if (indexPath.section != 0 || !canLoadMore() || isLoading() || !isViewLoaded()) return;
    const auto current = room();
    if (!current) return;
    // Set before the request goes out: updateUIForLoadMoreMucMsg discards any page that arrives
    // while the flag is off.
    setLoading(true);
    // The offset is the number of messages already shown, arrivals and sent pictures included;
    // after opening with 20 stored rows and lastMsg_ it is 21.
    KovaltService::sharedKovaltService().loadNextPageMucMessagesoffset(current->RoomID(), int(dataSourceArr().size()));
}

void ZKMucViewController::tableViewAutoSize()
{
    const auto& root = view();
    const auto& table = tableView();
    const double height = root->bounds().height();
    const double barTop = inputBackgroundView()->frame().minY();
    const double content = table->contentSize().height;
    const double space = height - kMucBarHeight;
    // Moves the table and keeps its height. With a view 568 high, space is 504. With the bar at
    // 302 and 1000 of content, y is -202, so the table's bottom edge meets the bar. With 400 of
    // content y is -98, so the content ends at the bar; with 200 it would be 102 and is held at 0,
    // the top of the view.
    const double y = content > space ? barTop - space : std::min(barTop - content, 0.0);
    table->setFrame({0, y, root->bounds().width(), space});
    // The table's frame can reach under the input bar when the content is short, so it is kept
    // behind its sibling views.
    root->sendSubviewToBack(table.get());
}

// ---- arrivals and pages ----

void ZKMucViewController::updateUIForRecvMucMsg(const std::shared_ptr<CEIMMUCMsg>& message)
{
    auto& rows = dataSourceArr();
    // After the last shown message not later than it; first when every one is later.
    std::size_t at = 0;
    for (std::size_t i = rows.size(); i > 0; --i) {
        const auto shown = std::dynamic_pointer_cast<CEIMMUCMsg>(rows[i - 1]);
        if (!shown) continue;
        const double shownStamp = shown->Stamp() ? shown->Stamp()->timeIntervalSince1970() : 0;
        const double stamp = message->Stamp() ? message->Stamp()->timeIntervalSince1970() : 0;
        if (shownStamp <= stamp) {
            at = i;
            break;
        }
    }
    rows.insert(rows.begin() + std::ptrdiff_t(at), message);
    const auto& table = tableView();
    // Read before the reload, because the added row changes where the bottom is. A reader who has
    // scrolled up is left in place.
    const bool follow = isBottomed();
    table->reloadData();
    if (follow) UITableViewAdditions::scrollToLastRow(*table, true);
}

void ZKMucViewController::updateUIForLoadMoreMucMsg(const CEIMUILoadInfo& page)
{
    // Only the answer to this screen's own request, with this room's messages.
    const auto current = room();
    if (!isLoading() || !current) return;
    std::vector<std::shared_ptr<ns::Object>> messages;
    if (page.userInfo.isArray()) {
        for (const ns::Value& value : page.userInfo.array()) {
            const auto message = value.objectAs<CEIMMUCMsg>();
            // One message from another room rejects the whole page before anything is changed. The
            // loading flag stays on, so the answer for this room is still accepted.
            if (!message || message->RoomID() != current->RoomID()) return;
            messages.push_back(message);
        }
    }
    // Set before the rows go in, so the load-more section already has its new row count when the
    // table is updated.
    setCanLoadMore(!page.allLoaded);
    insertRowsKeepingPosition(0, messages);
}

// ---- sending ----

std::string ZKMucViewController::contentOfMsgWithObject(CEIMMUCMsg& message)
{
    const std::string text = inputBackgroundView()->text();
    // No text gives an empty result without calling translate, so the message is left untouched.
    if (text.empty()) return {};
    return translate(text, &message);
}

// Writes the picture to the room's folder, builds the transfer task and the message that carries
// it, sends, and then shows the row. The outcome of the transfer comes later, through the transfer
// result notification.
std::shared_ptr<CEIMMUCMsg> ZKMucViewController::sendMsgWithImage(const gfx::Image& image)
{
    const auto current = room();
    const auto own = KovaltService::sharedKovaltService().curContact();
    std::optional<std::filesystem::path> path;
    if (current && own) {
        const auto folder = KSImageRoomDirectory(own->JID(), current->RoomID());
        const auto name = formatWithExtension(ns::Date::now(), std::string("jpg"));
        const std::vector<std::uint8_t> jpeg = image.isNull() ? std::vector<std::uint8_t>() : image.jpegData(1.0);
        if (!folder.empty() && name) path = writeNewPictureFile(folder / *name, jpeg);
    }
    // This one test covers a missing room, own contact, folder or file name as well as a failed
    // write, since path is set only when all of them are there. The code below relies on it when
    // it uses current and own unchecked.
    if (!path) {
        ns::logWarning("room picture not sent: its file could not be written");
        showFailureHUD(stringWithKey("STR_PUBLIC_FileError"));
        return nullptr;
    }
    // The same id goes into the transfer task and into the message text, and both carry the same
    // time, which ties the message to its transfer.
    const std::string id = crypto::uuidString();
    const ns::Date now = KArith::localCurrentData();
    auto task = pictureTask(*path, id, kFTFormRoom, now);
    task->setRoomID(current->RoomID());
    auto to = std::make_shared<CEIMToElementInfo>();
    to->setToCompany(false);
    to->setCompanyType(1);
    // The company is held weakly by the contact; when it is gone, the company id is left unset.
    if (const auto company = own->Company().lock()) to->setCompanyID(company->ObjID());
    // The user is taken out of the recipients, by JID in one list and by name in the other:
    // members "a,b,c" with own "b" are sent as "a,c".
    to->setToUsers(mucJoined(mucOthers(current->MembersJID(), own->JID())));
    to->setToUserNames(mucJoined(mucOthers(current->MembersName(), own->Name())));
    task->Tos()->setToElementList({to});

    auto message = std::make_shared<CEIMMUCMsg>();
    message->setMsg(id);
    message->setFromJID(own->JID());
    message->setFromUID(own->ObjID());
    message->setFromName(own->Name());
    message->setFace(kFaceImage);
    message->setStamp(now);
    message->setMTime(now);
    message->setStatus(kMsgStatusSending);
    message->setMsgType(2);
    message->setMsgSubType(kMsgSubTypeSent);
    message->setRoomID(current->RoomID());
    message->setIsMe(true);
    // Attached before sending, so that the message handed to send and to the notifications already
    // carries its transfer.
    message->setFTTask(task);
    message->setSenderContact(own);
    (void)send(message, nullptr);
    auto& center = ns::NotificationCenter::defaultCenter();
    center.postNotificationName(kMucSendNotification, message);
    center.postNotificationName(kMucSendStatusNotification, message);

    auto& rows = dataSourceArr();
    // The row list must grow before the table is told of the insertion, because the table checks
    // its row count against the data source when the updates end. The new row is the last of
    // section 1.
    rows.push_back(message);
    const auto& table = tableView();
    table->beginUpdates();
    table->insertRowsAtIndexPathswithRowAnimation({ui::IndexPath{1, int(rows.size()) - 1}}, ui::TableViewRowAnimation::None);
    table->endUpdates();
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    // The scroll waits a moment so the inserted row can be laid out first. The weak reference lets
    // the screen close in the meantime.
    dispatch::after(kMucScrollAfterPictureDelay, dispatch::mainQueue(), [weak] {
        if (const auto self = std::static_pointer_cast<ZKMucViewController>(weak.lock()))
            UITableViewAdditions::scrollToLastRow(*self->tableView(), false);
    });
    return message;
}
