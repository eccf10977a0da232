/*
 * Shows a room's members as a grid inside a table, with a footer for the join/leave prompt switch,
 * leaving and, for the administrator, closing the room. The central step is updataTableFooterView,
 * which refills dataSource_ from the room, picks the footer and reloads the table; status changes
 * of the room, room notices and login notices lead to it. The table callbacks read only
 * dataSource_, so they show what the last refresh left there. Notices and room changes reach the
 * screen through weak references and are handled on the main thread, so work for a screen that is
 * gone is dropped. Leaving and closing first ask in an alert, whose tag carries the choice to the
 * answer.
 */
#include "app/Controllers/MucMembersController.h"

#include <cmath>
#include <utility>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "KovaltService/KSError.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomActions.h"
#include "app/Controllers/InfoViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIBarButtonItem+Helpers.h"
#include "app/Helpers/UIButton+UIButtonHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Models/CEIMMUCRoom+CEIMMUCRoomUtils.h"
#include "app/Views/ZKCardRowBackground.h"
#include "app/Views/cells/ContactGridCell.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/Switch.h"
#include "platform/ui/categories/UIColorAdditions.h"

namespace {

// Takes a level from 0 to 255 and scales it to 0..1; the divisor is a double, so 238 gives about
// 0.933 where integer division would give 0.
gfx::Color membersGrey(int level) { return gfx::Color::rgb(level / 255.0, level / 255.0, level / 255.0); }

// The footer's boxes: the switch's, the close and the leave button share x, width and height.
constexpr double kMembersBoxX = 21.5;
constexpr double kMembersBoxWidth = 585;
constexpr double kMembersBoxHeight = 50;
constexpr double kMembersBoxGap = 33;
constexpr double kMembersCardInset = 20;
// The first button's y (the box's bottom + the gap), and the leave button's under the close
// button.
constexpr double kMembersFirstButtonY = kMembersBoxGap + kMembersBoxHeight + kMembersBoxGap;
// The close button sits at 33 + 50 + 33 = 116 and ends at 166, so a leave button at 200 stands 34
// below it. Without a close button the leave button takes the 116 itself.
constexpr double kMembersAdminLeaveY = 200;
// Used when a button is built and again by setFooterEnabled, so a button that is enabled again
// gets back the colour it started with.
constexpr const char* kMembersActionColor = "ff6222";
// The messaging service's status while logged in.
constexpr int kMembersServiceOnline = 3;

// Serves as footer panel, section header, blank footer and cell background; the clear colour lets
// the grey of the screen show through.
std::shared_ptr<ui::View> membersClearView(const gfx::Rect& frame)
{
    auto view = std::make_shared<ui::View>(frame);
    view->setBackgroundColor(gfx::Color::clearColor());
    return view;
}

// The room id a notice's object names: a room, a room-status record or a member record.
std::string membersNoticeRoomId(const std::shared_ptr<ns::Object>& object)
{
    // The casts also fail on a null object, so a notice without an object, or with one of another
    // type, falls through to the empty id, which isThisRoom refuses.
    if (const auto room = std::dynamic_pointer_cast<CEIMMUCRoom>(object)) return room->RoomID();
    if (const auto info = std::dynamic_pointer_cast<CEIMUIRoomInfo>(object)) return info->room ? info->room->RoomID() : "";
    if (const auto info = std::dynamic_pointer_cast<CEIMUIMUCInfo>(object)) return info->roomID;
    return {};
}

// The caller adds the target and the subview. No look is set for the disabled state here:
// setFooterEnabled recolours the title of the normal state instead.
std::shared_ptr<ui::Button> membersActionButton(double y, const std::string& titleKey)
{
    auto button = std::make_shared<ui::Button>(gfx::Rect{kMembersBoxX, y, kMembersBoxWidth, kMembersBoxHeight});
    UIButtonHelpers::setBackgroundColorforState(*button, gfx::Color::white(1), ui::ControlStateNormal);
    UIButtonHelpers::setBackgroundColorforState(*button, gfx::Color::lightGrayColor(), ui::ControlStateHighlighted);
    button->setTitle(stringWithKey(titleKey), ui::ControlStateNormal);
    button->setTitleColor(UIColorAdditions::colorWithHexString(kMembersActionColor), ui::ControlStateNormal);
    button->titleLabel()->setFont(gfx::Font::systemFont(16));
    button->layer().setCornerRadius(5);
    // The corner radius alone rounds only the layer's own background; clipping makes the state
    // backgrounds follow the rounded corners too.
    button->setClipsToBounds(true);
    return button;
}

}  // namespace

// Ends both kinds of subscription. Callbacks that are already queued hold only weak references, so
// they find no screen and do nothing.
MucMembersController::~MucMembersController()
{
    if (statusObservation_) statusObservation_->cancel();
    ns::NotificationCenter::defaultCenter().removeObserver(this);
}

// Needs a screen that is already owned by a shared_ptr: shared_from_this() throws otherwise, so
// neither this nor the views that set their delegate through it can be used from a constructor.
std::shared_ptr<MucMembersController> MucMembersController::self()
{
    return std::static_pointer_cast<MucMembersController>(shared_from_this());
}

// Runs work with the screen on the main thread, or drops it when the screen has gone by then. With
// queueAlways the work is put on the main queue even when the caller is on the main thread, so it
// runs after the current call has returned; otherwise dispatch::onMain decides.
void MucMembersController::onMainThread(std::function<void(MucMembersController&)> work, bool queueAlways)
{
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    auto run = [weak, work = std::move(work)] {
        // The locked pointer lives until work returns, so the screen cannot be destroyed halfway
        // through it.
        if (const auto screen = std::static_pointer_cast<MucMembersController>(weak.lock())) work(*screen);
    };
    if (queueAlways) dispatch::mainQueue().async(std::move(run));
    else dispatch::onMain(std::move(run));
}

// ---------------------------------------------------------------- room

void MucMembersController::initWithMucRoom(std::shared_ptr<CEIMMUCRoom> room) { room_ = std::move(room); }

// Replaces the room and moves the status observation with it. Before the view is loaded only the
// pointer changes, because viewDidLoad starts the observation itself.
void MucMembersController::setRoom(std::shared_ptr<CEIMMUCRoom> room)
{
    // Has to come before the assignment: the observation is removed through room_, which must
    // still be the room it was made on.
    stopObservingRoom();
    room_ = std::move(room);
    if (isViewLoaded()) observeRoom();
}

void MucMembersController::observeRoom()
{
    if (!room_) return;
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    // ObserveInitial reports the current status at registration as well, so a status that changed
    // before this call still leads to a refresh. The callback holds the screen weakly; a strong
    // reference could keep the screen alive through the room it owns.
    statusObservation_ =
        room_->addObserver("Status", ns::ObserveNew | ns::ObserveOld | ns::ObserveInitial, [weak](const ns::Change&) {
            // Heard on the thread that changed the room.
            dispatch::onMain([weak] {
                if (const auto screen = std::static_pointer_cast<MucMembersController>(weak.lock()))
                    screen->updataTableFooterView();
            });
        });
}

void MucMembersController::stopObservingRoom()
{
    if (room_ && statusObservation_) room_->removeObserver(statusObservation_);
    statusObservation_.reset();
}

// Compares ids, not pointers, since a notice can bring another object for the same room. An empty
// id never matches, so a notice that names no room is ignored even if the shown room has no id
// yet.
bool MucMembersController::isThisRoom(const std::string& roomId) const
{
    return room_ && !roomId.empty() && roomId == room_->RoomID();
}

// ---------------------------------------------------------------- views

const std::shared_ptr<ui::TableView>& MucMembersController::tableView()
{
    // Built on first use, which is the first refresh in viewDidLoad; later calls return the same
    // table.
    if (!tableView_) {
        tableView_ = std::make_shared<ui::TableView>(view()->bounds(), ui::TableViewStyle::Plain);
        tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self()));
        tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self()));
        // The frame is taken from the view's bounds once, so the flexible width and height are
        // what keep the table filling the view when that is resized.
        tableView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
        tableView_->setDelaysContentTouches(false);
        tableView_->setShowsVerticalScrollIndicator(true);
        tableView_->setDirectionalLockEnabled(true);
        tableView_->setBackgroundColor(gfx::Color::clearColor());
        view()->addSubview(tableView_);
    }
    return tableView_;
}

const std::shared_ptr<ui::Switch>& MucMembersController::notifiSwitch()
{
    if (!notifiSwitch_) {
        notifiSwitch_ = std::make_shared<ui::Switch>();
        const std::weak_ptr<ns::Object> weak = weak_from_this();
        notifiSwitch_->addTarget(this, "notifiSwitch:", ui::ControlEventValueChanged, [weak](ui::Control&, const ui::Event*) {
            if (const auto screen = std::static_pointer_cast<MucMembersController>(weak.lock()))
                screen->notifiSwitchChanged();
        });
    }
    return notifiSwitch_;
}

// Builds the panel once and keeps it, so later refreshes reuse the same buttons and switch. It
// holds the switch's box, the close button for an administrator and the leave button.
const std::shared_ptr<ui::View>& MucMembersController::footerView()
{
    if (footerView_) return footerView_;
    footerView_ = membersClearView({0, 0, kContentWidth, kAdminFooterHeight});
    // Decided once: a later change of administrator neither adds nor removes the close button.
    const auto me = KovaltService::sharedKovaltService().curContact();
    // The test for an empty JID matters: without it, a user and a room that both have an empty id
    // would compare equal and the close button would appear.
    const bool admin = room_ && me && !me->JID().empty() && room_->AdminJID() == me->JID();
    footerView_->setFrame({0, 0, kContentWidth, admin ? kAdminFooterHeight : kMemberFooterHeight});

    auto box = std::make_shared<ui::View>(gfx::Rect{kMembersBoxX, kMembersBoxGap, kMembersBoxWidth, kMembersBoxHeight});
    box->setBackgroundColor(gfx::Color::white(1));
    box->layer().setCornerRadius(5);
    box->setClipsToBounds(true);
    const gfx::Font font = gfx::Font::systemFont(16);
    const double lineHeight = std::ceil(font.lineHeight());
    // The label is centred by its line height: a height of 20 gives y = (50 - 20) / 2 = 15.
    // Rounding the height up keeps the text from being cut at the bottom.
    auto label = std::make_shared<ui::Label>(
        gfx::Rect{20, (kMembersBoxHeight - lineHeight) / 2, 150, lineHeight});
    label->setText(stringWithKey("STR_Muc_JoinAndOutNotifier"));
    label->setFont(font);
    label->setTextColor(membersGrey(90));
    label->setBackgroundColor(gfx::Color::clearColor());
    box->addSubview(label);
    const auto& toggle = notifiSwitch();
    const double switchWidth = toggle->frame().width();
    // Places the switch by its right edge, at x = 570 in the 585 wide box, whatever width the
    // toolkit gives it: a width of 50 puts the centre at 545 and leaves 15 free on the right.
    toggle->setCenter({570 - switchWidth / 2, kMembersBoxHeight / 2});
    toggle->setOn(room_ && room_->EnterPrompt());
    box->addSubview(toggle);
    footerView_->addSubview(box);

    const std::weak_ptr<ns::Object> weak = weak_from_this();
    double leaveY = kMembersFirstButtonY;
    if (admin) {
        auto close = membersActionButton(kMembersFirstButtonY, "STR_Muc_More_Close");
        close->addTarget(this, "endButtonClick:", ui::ControlEventTouchUpInside, [weak](ui::Control&, const ui::Event*) {
            if (const auto screen = std::static_pointer_cast<MucMembersController>(weak.lock())) screen->endButtonClick();
        });
        footerView_->addSubview(close);
        leaveY = kMembersAdminLeaveY;
    }
    auto leave = membersActionButton(leaveY, "STR_Muc_More_Out");
    leave->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Center);
    leave->addTarget(this, "exitButtonClick:", ui::ControlEventTouchUpInside, [weak](ui::Control&, const ui::Event*) {
        if (const auto screen = std::static_pointer_cast<MucMembersController>(weak.lock())) screen->exitButtonClick();
    });
    footerView_->addSubview(leave);
    return footerView_;
}

// Order matters at the end: the first refresh creates the table and footer, and observeRoom then
// adds the status observation, whose initial report asks for one more refresh.
void MucMembersController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // The grid starts under the navigation bar, not behind it.
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    view()->setBackgroundColor(membersGrey(238));
    addObservers();
    updataTableFooterView();
    navigationItem()->setTitle(stringWithKey("STR_MucRoom_Info"));
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    navigationItem()->setLeftBarButtonItem(UIBarButtonItemHelpers::itemWithTargetselectortitleimage(
        this, "leftBarButtonClick:",
        [weak] {
            if (const auto screen = std::static_pointer_cast<MucMembersController>(weak.lock()))
                screen->leftBarButtonClick();
        },
        stringWithKey("STR_PUBLIC_BACK"), gfx::Image()));
    observeRoom();
}

void MucMembersController::leftBarButtonClick()
{
    // Does nothing when the screen is not inside a navigation controller.
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// The two bits add up to 8 + 16 = 24; the bits of other orientations stay clear.
unsigned MucMembersController::supportedInterfaceOrientations()
{
    // The toolkit's landscape mask: landscape left and right.
    return (1u << 3) | (1u << 4);
}

void MucMembersController::setFooterEnabled(bool enabled)
{
    // Asking for the panel builds it if needed, even while the table shows the blank footer. The
    // first refresh therefore also settles whether there is a close button.
    const auto& panel = footerView();
    for (const auto& sub : panel->subviews()) {
        // The box around the switch is a subview too, but not a button, so the cast skips it; the
        // switch inside it is handled after the loop.
        const auto button = std::dynamic_pointer_cast<ui::Button>(sub);
        if (!button) continue;
        button->setEnabled(enabled);
        button->setTitleColor(enabled ? UIColorAdditions::colorWithHexString(kMembersActionColor) : gfx::Color::grayColor(),
                              ui::ControlStateNormal);
    }
    notifiSwitch()->setEnabled(enabled);
}

// Rebuilds the list from the room's current state instead of changing it step by step, so repeated
// calls are harmless to the data. It touches views and dataSource_ and so belongs on the main
// thread; without a room the list ends up empty and the table has no rows.
void MucMembersController::updataTableFooterView()
{
    dataSource_.clear();
    if (room_) {
        for (const auto& member : validMembers(*room_)) dataSource_.push_back(member);
    }
    const auto& table = tableView();
    if (room_ && room_->Status() == kRoomStatusIn) {
        // Added after the members so that it takes the last place of the grid. It exists only
        // while the user is in the room, so nobody can be invited from outside it.
        dataSource_.push_back(gridAddPlace());
        table->setTableFooterView(footerView());
    } else {
        table->setTableFooterView(membersClearView({0, 0, view()->bounds().width(), kHeaderHeight}));
    }
    // Enabling depends on the service, not on the room: a panel that stays in place through a lost
    // login goes grey and comes back with the next refresh while online.
    setFooterEnabled(KovaltService::sharedKovaltService().serviceStatus() == kMembersServiceOnline);
    // Comes last, because the row count and the cells are computed from the list filled above.
    table->reloadData();
}

// ---------------------------------------------------------------- table

int MucMembersController::tableViewnumberOfRowsInSection(ui::TableView&, int)
{
    // Rounds up, so a partly filled row still counts: with 4 places to a row, 9 entries give (9 +
    // 3) / 4 = 3 rows, and an empty list gives 0.
    return static_cast<int>((dataSource_.size() + kPlacesPerRow - 1) / kPlacesPerRow);
}

std::shared_ptr<ui::View> MucMembersController::tableViewviewForHeaderInSection(ui::TableView&, int)
{
    return membersClearView({0, 0, kContentWidth, kHeaderHeight});
}

std::shared_ptr<ui::TableViewCell> MucMembersController::tableViewcellForRowAtIndexPath(ui::TableView& table,
                                                                                      const ui::IndexPath& indexPath)
{
    static const std::string kIdentifier = "ContactGridCell";
    auto cell = std::dynamic_pointer_cast<ContactGridCell>(table.dequeueReusableCellWithIdentifier(kIdentifier));
    if (!cell) {
        cell = std::make_shared<ContactGridCell>(kGridStyle, kIdentifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        const std::weak_ptr<ns::Object> weak = weak_from_this();
        // Set only when a cell is created. The handler receives the tapped object and keeps no row
        // number, so it stays right when the cell is reused for another row.
        cell->setHandler([weak](const std::shared_ptr<ns::Object>& object) {
            const auto screen = std::static_pointer_cast<MucMembersController>(weak.lock());
            if (!screen) return;
            // A member opens the contact's card. Otherwise the object is compared by pointer with
            // the add place, which relies on gridAddPlace() returning the same object as at the
            // refresh.
            if (const auto member = std::dynamic_pointer_cast<CEIMMUCContact>(object)) {
                auto card = std::make_shared<InfoViewController>();
                card->initWithObjectstyle(member->Contact(), InfoViewController::kStylePushed);
                if (auto* navigation = screen->navigationController()) navigation->pushViewControlleranimated(card, true);
            } else if (object == gridAddPlace()) {
                screen->pickerForNewMembers();
            }
        });
    }
    const std::size_t first = static_cast<std::size_t>(indexPath.row) * kPlacesPerRow;
    std::vector<std::shared_ptr<ns::Object>> row;
    // Stops at the end of the list as well as at the end of the row: with 4 places to a row and 9
    // entries, row 2 starts at 8 and gets one object.
    for (std::size_t i = first; i < dataSource_.size() && i < first + kPlacesPerRow; ++i) row.push_back(dataSource_[i]);
    cell->setContacts(std::move(row));
    return cell;
}

// Draws the row's slice of one white card that spans all rows, inset by 20 on both sides. This is
// done at display time because the cell's final height is needed for the shape.
void MucMembersController::tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& table, ui::TableViewCell& cell,
                                                                     const ui::IndexPath& indexPath)
{
    if (&table != tableView_.get()) return;
    cell.setBackgroundColor(gfx::Color::clearColor());
    const double height = cell.bounds().height();
    const gfx::Rect card{kMembersCardInset, 0, kContentWidth - 2 * kMembersCardInset, height};
    const int rows = tableViewnumberOfRowsInSection(table, indexPath.section);
    // Tells the path which ends of the card this row forms; with a single row both flags are true,
    // with three rows the middle one has neither.
    const bool first = indexPath.row == 0;
    const bool last = indexPath.row == rows - 1;
    auto shape = std::make_shared<ui::ShapeLayer>();
    shape->setFrame({0, 0, kContentWidth, height});
    shape->setPath(ZKCardRowBackground::path(card, first, last));
    shape->setLineWidth(0.6);
    shape->setFillColor(gfx::Color::white(1));
    if (!first && !last) shape->setStrokeColor(gfx::Color::white(1));
    auto* grid = dynamic_cast<ContactGridCell*>(&cell);
    if (!grid) return;
    // A reused cell already has its background view, so only the shape is put into it; a new cell
    // gets the view first.
    if (const auto& background = grid->BGView()) {
        ZKCardRowBackground::putFirstSublayer(*background, shape);
        return;
    }
    auto background = membersClearView(cell.bounds());
    ZKCardRowBackground::putFirstSublayer(*background, shape);
    grid->setBGView(background);
}

// ---------------------------------------------------------------- actions

void MucMembersController::notifiSwitchChanged()
{
    if (room_) room_->setEnterPrompt(notifiSwitch()->isOn());
}

// Shared by leaving and closing. The tag is the only thing that tells the two apart when
// alertViewclickedButtonAtIndex gets the answer, so each action needs its own.
void MucMembersController::showConfirmation(const std::string& titleKey, int tag)
{
    auto alert = std::make_shared<ui::AlertView>(stringWithKey(titleKey), std::string(),
                                                 std::static_pointer_cast<ui::AlertViewDelegate>(self()),
                                                 stringWithKey("STR_PUBLIC_CANCLE"),
                                                 std::vector<std::string>{stringWithKey("STR_OptionView_OK")});
    alert->setTag(tag);
    if (const auto app = ZKAppDelegate::sharedInstance()) app->setGlobalAlertView(alert);
    alert->show();
}

void MucMembersController::exitButtonClick() { showConfirmation("STR_Muc_ExistNotifier", kLeaveAlertTag); }

void MucMembersController::endButtonClick() { showConfirmation("STR_Muc_CloseNotifier", kCloseAlertTag); }

// Shows a message for two codes of the room error domain and stays silent for others. The caller
// supplies the text key for a missing network, since the alert's and the invitation's wording
// differ.
void MucMembersController::showRoomError(const KSError& error, const char* noNetworkKey)
{
    if (error.domain != kKSMUCRoomErrorDomain) return;
    const char* key = error.code == kRoomErrorNoNetwork          ? noNetworkKey
                      : error.code == kRoomErrorRoomListNotReady ? "STR_PUBLIC_RoomList_IsLoading"
                                                                 : nullptr;
    if (!key) return;
    if (const auto app = ZKAppDelegate::sharedInstance()) app->showHUDWithString(stringWithKey(key));
}

// Carries out the confirmed action. Cancel, a missing room or an unknown tag end it without
// effect; a refused request shows its error and skips both the notice and the refresh.
void MucMembersController::alertViewclickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex)
{
    if (buttonIndex == alertView.cancelButtonIndex() || !room_) return;
    const int tag = alertView.tag();
    if (tag != kCloseAlertTag && tag != kLeaveAlertTag) return;
    const auto room = room_;  // a refresh below may not replace what was asked about
    KSError error;
    const bool asked = tag == kCloseAlertTag ? close(room, &error) : exit(room, &error);
    if (!asked) {
        showRoomError(error, "STR_PUBLIC_CanNotConnect");
        return;
    }
    // Only leaving is announced from here; closing goes straight to the refresh.
    if (tag == kLeaveAlertTag)
        ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateMucRoomExitNotification", room);
    updataTableFooterView();
}

// Opens the picker with the contacts of the present members, leaving out members that have no
// contact. The picker sits in its own navigation controller, which is what gets presented as a
// form sheet.
void MucMembersController::pickerForNewMembers()
{
    if (!room_) return;
    std::vector<std::shared_ptr<CEIMContact>> members;
    for (const auto& member : validMembers(*room_))
        if (member->Contact()) members.push_back(member->Contact());
    auto picker = std::make_shared<ContactPickerController>();
    picker->initWithStylecontacts(kPickerStyle, std::move(members));
    picker->setDelegate(std::static_pointer_cast<ContactPickerControllerDelegate>(self()));
    picker->view()->setBackgroundColor(gfx::Color::white(1));
    picker->view()->layer().setBorderWidth(2);
    picker->view()->layer().setBorderColor(membersGrey(238));
    auto navigation = std::make_shared<ui::NavigationController>(picker);
    navigation->setNavigationBarHidden(false);
    navigation->view()->setAutoresizingMask(ui::AutoresizingNone);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    navigation->setPreferredContentSize({kPickerWidth, kPickerHeight});
    navigation->view()->setBackgroundColor(gfx::Color::white(1));
    navigation->view()->layer().setCornerRadius(5);
    navigation->view()->setClipsToBounds(true);
    presentViewControlleranimatedcompletion(navigation, true);
}

void MucMembersController::contactPickerControllerdidFinishPickingContacts(
    ContactPickerController&, const std::vector<std::shared_ptr<CEIMContact>>& contacts)
{
    if (!room_) return;
    // Keeps the room alive and unchanged for the request and the notice, even if a handler
    // replaces room_ in between.
    const auto room = room_;
    const std::vector<std::shared_ptr<CEIMContact>> picked = contacts;  // the picker's list changes later
    KSError error;
    const bool asked = inviteContactserror(room, picked, &error);
    // Posted whether or not the request was accepted. This screen listens to it as well, so
    // memberListChangedNotification asks for a refresh in both cases.
    ns::NotificationCenter::defaultCenter().postNotificationName("kReceiveMemberListForMucRoom", room);
    if (asked) {
        // Queued rather than run at once, so the list is read again after the picker's callback
        // has returned.
        onMainThread([](MucMembersController& screen) { screen.updataTableFooterView(); }, true);
    } else {
        // The error is captured by value, because the local one may be gone when the block runs.
        dispatch::onMain([error] { showRoomError(error, "STR_PUBLIC_NetConnectFailed"); });
    }
}

void MucMembersController::contactPickerControllerDidCancel(ContactPickerController& picker)
{
    // The sheet is presented by the outermost controller above this screen: dismissed from the
    // picker's side, it finds its presenter.
    picker.dismissViewControllerAnimatedcompletion(true);
}

// ---------------------------------------------------------------- notices

void MucMembersController::addObservers()
{
    if (observersAdded_) return;
    observersAdded_ = true;
    auto& center = ns::NotificationCenter::defaultCenter();
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    using Handler = void (MucMembersController::*)(const ns::Notification&);
    const std::pair<const char*, Handler> notices[] = {
        {"kUpdateContactsOnlineStatus", &MucMembersController::onlineStatusNotification},
        {"kReceiveOrgChangeMessageNotification", &MucMembersController::orgChangeMessageHandler},
        {"kReceiveMemberListForMucRoom", &MucMembersController::memberListChangedNotification},
        {"kFailToEnterRoomMemberList", &MucMembersController::enterMUCRoomFailHandler},
        {"kUpdateMucRoomCloseNotification", &MucMembersController::mucRoomCloseNotification},
        {"kUpdateEnterMucRoomNotification", &MucMembersController::enterMucHandler},
        {"kUpdateExitMucRoomNotification", &MucMembersController::exitMucHandler},
        {"kUpdateMeInvitedNotification", &MucMembersController::meInvitedHandler},
        {"kLoginErrorUpdateUIForEIMSwitchNotification", &MucMembersController::updateUIForServiceStatus},
        {"kStartLoginNotification", &MucMembersController::updateUIForServiceStatus},
        {"kEndLoginNotification", &MucMembersController::updateUIForServiceStatus},
        {"kLoginErrorNotification", &MucMembersController::updateUIForServiceStatus},
        {"kKovaltServiceIsLogoutNotification", &MucMembersController::KovaltServiceIsLogout},
    };
    for (const auto& notice : notices) {
        // Copied so that the lambda can keep it: the notices array is local and ends with this
        // function, while the handlers are called long after.
        const auto handler = notice.second;
        const auto& name = notice.first;
        center.addObserver(
            this,
            [weak, handler](const ns::Notification& n) {
                if (const auto screen = std::static_pointer_cast<MucMembersController>(weak.lock())) ((*screen).*handler)(n);
            },
            name);
    }
}

void MucMembersController::onlineStatusNotification(const ns::Notification&)
{
    // Presence changes who is shown as online, not who is a member, so the cells are redrawn from
    // the existing list without a refill. The notice is not examined; a change of any contact
    // reloads the table.
    onMainThread([](MucMembersController& screen) { screen.tableView()->reloadData(); });
}

void MucMembersController::orgChangeMessageHandler(const ns::Notification&)
{
    onMainThread([](MucMembersController& screen) { screen.tableView()->reloadData(); });
}

void MucMembersController::memberListChangedNotification(const ns::Notification& notification)
{
    // Narrower than the other room handlers: status and member records are turned away here,
    // although membersNoticeRoomId could read an id from them.
    if (!std::dynamic_pointer_cast<CEIMMUCRoom>(notification.object)) return;
    if (!isThisRoom(membersNoticeRoomId(notification.object))) return;
    onMainThread([](MucMembersController& screen) { screen.updataTableFooterView(); });
}

// The room is checked on the thread that posted the notice; only the refresh moves to the main
// thread. The close, enter and exit handlers work the same way.
void MucMembersController::enterMUCRoomFailHandler(const ns::Notification& notification)
{
    if (!isThisRoom(membersNoticeRoomId(notification.object))) return;
    onMainThread([](MucMembersController& screen) { screen.updataTableFooterView(); });
}

void MucMembersController::mucRoomCloseNotification(const ns::Notification& notification)
{
    if (!isThisRoom(membersNoticeRoomId(notification.object))) return;
    onMainThread([](MucMembersController& screen) { screen.updataTableFooterView(); });
}

void MucMembersController::enterMucHandler(const ns::Notification& notification)
{
    if (!isThisRoom(membersNoticeRoomId(notification.object))) return;
    onMainThread([](MucMembersController& screen) { screen.updataTableFooterView(); });
}

void MucMembersController::exitMucHandler(const ns::Notification& notification)
{
    if (!isThisRoom(membersNoticeRoomId(notification.object))) return;
    onMainThread([](MucMembersController& screen) { screen.updataTableFooterView(); });
}

// The notice may bring a new object for the room already shown. setRoom takes it over and moves
// the status observation, so that later changes are heard from the new object; the refresh then
// reads its members.
void MucMembersController::meInvitedHandler(const ns::Notification& notification)
{
    const auto room = std::dynamic_pointer_cast<CEIMMUCRoom>(notification.object);
    if (!room) return;
    // Tested on the main queue: the room shown may change meanwhile.
    onMainThread(
        [room](MucMembersController& screen) {
            if (!screen.isThisRoom(room->RoomID())) return;
            screen.setRoom(room);
            screen.updataTableFooterView();
        },
        true);
}

// Serves four login notices with one method. It does not look at which one came, because the
// refresh asks the service for its current status.
void MucMembersController::updateUIForServiceStatus(const ns::Notification&)
{
    onMainThread([](MucMembersController& screen) { screen.updataTableFooterView(); });
}

// Disables the footer outright instead of asking for the service status, and leaves dataSource_ as
// it is, so the members stay visible after the logout.
void MucMembersController::KovaltServiceIsLogout(const ns::Notification&)
{
    onMainThread(
        [](MucMembersController& screen) {
            screen.setFooterEnabled(false);
            screen.tableView()->reloadData();
        },
        true);
}
