/*
 * Shows one broadcast as a header above a table of its replies, and lets the reader write, send
 * and retry a reply. Rows, heights and cells are computed from the broadcast's RevertMsgList at
 * each request, so a change replaces that list and then reloads the table. inputView() decides
 * anew at each call whether the input bar exists, from the broadcast's state and the user's own
 * reply in the list. Sending puts the reply into the list first and hands it over afterwards; the
 * result comes back as a notification, matched by RecordID on the main queue.
 */
#include "app/Controllers/BrtMsgViewController.h"

#include <algorithm>
#include <cmath>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"
#include "PubArith/KArith.h"
#include "app/Controllers/ToMembersController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIBarButtonItem+Helpers.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Views/BrtHeadView.h"
#include "app/Views/ZKKeyboardView.h"
#include "app/Views/ZKTableView.h"
#include "app/Views/cells/BrtReMsgCell.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Font.h"
#include "platform/ui/GrowingTextView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/categories/UIColorAdditions.h"
#include "platform/ui/categories/UITableViewAdditions.h"

namespace {

constexpr const char* kBrtReceiveNotification = "kUpdateReceiveBrtMsgNotification";
constexpr const char* kBrtSendStatusNotification = "kUpdateSendBrtStatusNotification";
constexpr const char* kBrtWillSendNotification = "kWillSendBrtStatusNotification";
constexpr double kBrtCaptionFontSize = 17;

// Runs `work` on the screen on the main queue, later, if the screen still lives.
void brtLaterOnMain(const std::weak_ptr<ns::Object>& weak, std::function<void(BrtMsgViewController&)> work)
{
    // The weak pointer is locked when the block runs, not when it is queued, so queued work does
    // not keep a closed screen alive, while the lock holds the screen until `work` returns.
    dispatch::mainQueue().async([weak, work = std::move(work)] {
        if (const auto self = std::static_pointer_cast<BrtMsgViewController>(weak.lock())) work(*self);
    });
}

}  // namespace

BrtMsgViewController::BrtMsgViewController() = default;

BrtMsgViewController::~BrtMsgViewController()
{
    auto& center = ns::NotificationCenter::defaultCenter();
    // The handlers hold the screen weakly, so they would do nothing after this point, but their
    // registrations would stay in the shared centre without this loop.
    for (const auto& token : notificationTokens_) center.removeObserver(token);
}

void BrtMsgViewController::initWithBrtMsg(std::shared_ptr<ns::Object> brtMsg)
{
    // The object is kept even when it is no broadcast. brtMsg() then yields null and no command is
    // made, which is why the methods below test for null before they use either.
    setUserInfo(ns::Value(brtMsg));
    const auto broadcast = std::dynamic_pointer_cast<CEIMBrtMsg>(brtMsg);
    if (!broadcast) return;
    // The command holds the screen weakly (null when the screen is not held by a shared owner).
    auto command = std::make_shared<BrtCommand>(std::dynamic_pointer_cast<BrtCommandDelegate>(weak_from_this().lock()));
    command->setUserInfo(broadcast);
    setCommand(std::move(command));
}

std::shared_ptr<CEIMBrtMsg> BrtMsgViewController::brtMsg() const { return userInfo().objectAs<CEIMBrtMsg>(); }

// ---- opening ----

void BrtMsgViewController::viewDidLoad()
{
    // The compose base makes the table (above the bar when there is one), the close button, the
    // bar's handlers and the table's content-size observation.
    ZKComposeViewController::viewDidLoad();
    view()->setBackgroundColor(UIColorAdditions::colorWithHexString("eeeeee"));
    const auto broadcast = brtMsg();
    const auto& table = tableView();
    table->setBackgroundColor(view()->backgroundColor());
    headView_ = BrtHeadView::initWithObject(broadcast);
    table->setTableHeaderView(headView_);

    // Without listed receivers there is nobody to show, so the button is not made.
    if (broadcast && !receiversList(*broadcast).empty()) {
        const std::weak_ptr<ns::Object> weakSelf = weak_from_this();
        navigationItem()->setLeftBarButtonItem(UIBarButtonItemHelpers::itemWithTargetselectortitleimage(
            this, "leftBarButtonItemTap:",
            [weakSelf] {
                if (const auto self = std::static_pointer_cast<BrtMsgViewController>(weakSelf.lock()))
                    self->leftBarButtonItemTap();
            },
            stringWithKey("STR_Broadcast_Receive"), gfx::Image()));
    }

    auto& center = ns::NotificationCenter::defaultCenter();
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    // Registers a member function for one notification name, whoever posts it. The handler runs on
    // the posting thread, so it must not touch the views or the reply list itself; both handlers
    // pass that part on through brtLaterOnMain. The tokens are kept for the destructor.
    const auto listen = [&](const char* name, void (BrtMsgViewController::*handler)(const ns::Notification&)) {
        notificationTokens_.push_back(center.addObserverForName(name, nullptr, [weak, handler](const ns::Notification& n) {
            if (const auto self = std::static_pointer_cast<BrtMsgViewController>(weak.lock())) ((*self).*handler)(n);
        }));
    };
    listen(kBrtReceiveNotification, &BrtMsgViewController::recvBrtMsgHandler);
    listen(kBrtSendStatusNotification, &BrtMsgViewController::handleSendBrtRevert);

    setTitle(stringWithKey("STR_Broadcast_Title"));
    if (broadcast) setRead(broadcast);
    table->reloadData();
}

// ---- the input bar ----

bool BrtMsgViewController::hasOwnReply() const
{
    // Senders are compared by JID, since two contact objects may stand for the same user. A null
    // reply or one without a sender is passed over, and without a current contact the answer is
    // false, so the bar is not withheld on that account.
    const auto broadcast = brtMsg();
    const auto own = KovaltService::sharedKovaltService().curContact();
    if (!broadcast || !own) return false;
    const auto& replies = broadcast->RevertMsgList();
    return std::any_of(replies.begin(), replies.end(), [&](const std::shared_ptr<CEIMBrtMsg>& reply) {
        const auto sender = reply ? reply->SenderContact() : nullptr;
        return sender && sender->JID() == own->JID();
    });
}

void BrtMsgViewController::dropInputView()
{
    // The bar is let go completely, not just hidden, so a later inputView() that allows a reply
    // builds a fresh one with empty geometry changes.
    if (!inputView_) return;
    inputView_->setHidden(true);
    inputView_->removeFromSuperview();
    inputView_.reset();
}

// Answers by state and changes the screen on the way: an allowed reply that already stands in the
// list drops the bar, an allowed reply not yet written builds the bar on first use, and otherwise
// a bar already made is hidden. The result refers to the member itself, so a reference kept over a
// later call can turn null.
const std::shared_ptr<ZKKeyboardView>& BrtMsgViewController::inputView()
{
    const auto broadcast = brtMsg();
    const bool mayReply = broadcast && broadcast->MsgSubType() == kMsgSubTypeReceived &&
                          broadcast->NcType() == kNcTypeAsksReply && broadcast->NcStatus() == kNcNotReplied;
    if (mayReply && hasOwnReply()) {
        dropInputView();
        return inputView_;
    }
    if (mayReply) {
        // Built once and reused. The shift below must stay inside this branch, or each call would
        // move the text field another kCameraGap to the left.
        if (!inputView_) {
            inputView_ = ZKKeyboardView::initWithView(view());
            // No camera here: the button is hidden, and the text field takes its place.
            if (const auto& camera = inputView_->camera()) camera->setHidden(true);
            inputView_->setCamera(nullptr);
            for (ui::View* part : {static_cast<ui::View*>(inputView_->textViewBackgroundView().get()),
                                   static_cast<ui::View*>(inputView_->textView().get())}) {
                if (!part) continue;
                gfx::Rect f = part->frame();
                // Moving the left edge and widening by the same amount keeps the right edge in
                // place: a field at x 60 with width 200 becomes x 7 with width 253, and both end
                // at 260.
                f.origin.x -= kCameraGap;
                f.size.width += kCameraGap;
                part->setFrame(f);
            }
        }
        return inputView_;
    }
    if (inputView_) inputView_->setHidden(true);
    // No reply is possible here, so the table takes the whole view. It is resized only if it
    // exists already; this call does not cause it to be made.
    if (const auto& table = tableViewIfMade()) table->setFrame(view()->bounds());
    return inputView_;
}

std::string BrtMsgViewController::contentOfBrtWithObject(CEIMBrtMsg& message)
{
    // The text is read from the bar at the moment of the call, so this has to run before
    // sendTypedText() empties the bar. Without a bar the content is empty.
    const auto& bar = inputView();
    return bar ? translate(bar->text(), &message) : std::string();
}

std::shared_ptr<CEIMToInfo> BrtMsgViewController::tos()
{
    auto info = std::make_shared<CEIMToInfo>();
    const auto broadcast = brtMsg();
    if (!broadcast) return info;
    // A reply has exactly one recipient, the publisher of the broadcast. A JID from which no UID
    // can be taken leaves the user id empty.
    auto element = std::make_shared<CEIMToElementInfo>();
    element->setToUsers(CMobileDB::UIDFromJID(broadcast->FromJID()).value_or(""));
    element->setToUserNames(broadcast->FromName());
    // The sender may be no contact the directory knows: then no company id, and the own
    // company's type.
    const auto sender = KovaltService::sharedKovaltService().contact(broadcast->FromJID());
    const auto company = sender ? sender->Company().lock() : nullptr;
    element->setCompanyID(company ? company->ObjID() : std::string());
    // Only a known company of a type other than kObjTypeLocCompany counts as a partner; a missing
    // company and a local one both give kToOwnCompany.
    element->setCompanyType(company && company->Type() != kObjTypeLocCompany ? kToPartnerCompany : kToOwnCompany);
    info->setToElementList({element});
    return info;
}

void BrtMsgViewController::sendTypedText()
{
    const auto broadcast = brtMsg();
    const auto& cmd = command();
    if (!broadcast || !cmd) return;
    // The reply is built while the bar still holds the typed text. A null result leaves the bar,
    // the list and the typed text as they were.
    const auto reply = std::dynamic_pointer_cast<CEIMBrtMsg>(cmd->excute());
    if (!reply) return;

    const auto& root = view();
    const auto& table = tableView();
    // This must come before the reply enters the list: once the user's own reply stands there,
    // inputView() drops the bar and there would be nothing left to clear or move.
    if (const auto& bar = inputView()) {
        bar->setText("");
        bar->endEditing(true);
        bar->layer().setShadowOpacity(0);
        // Below the visible area while the reply is sent.
        bar->setFrame({0, root->bounds().height(), root->bounds().width(), bar->frame().height()});
    }
    table->setFrame(root->bounds());

    auto replies = broadcast->RevertMsgList();
    // The newest reply goes to the front, the same newest-first order that handleSendBrtRevert()
    // sorts into after a success.
    replies.insert(replies.begin(), reply);
    broadcast->setRevertMsgList(std::move(replies));
    table->reloadData();
    // Posted after the list holds the reply and before it is sent, so observers see the reply in
    // its broadcast before any result can arrive.
    ns::NotificationCenter::defaultCenter().postNotificationName(kBrtWillSendNotification, reply);
    (void)send(reply);

    // The reply is in the list by now, so if its sender is the user this call removes the bar and
    // returns null; otherwise the bar is emptied once more.
    if (const auto& bar = inputView()) bar->setText("");
    table->setFrame(root->bounds());
    UITableViewAdditions::scrollToBottom(*table, true);
}

void BrtMsgViewController::retryWithCell(SucMsgCell& cell)
{
    endInputEditing();
    const auto broadcast = brtMsg();
    const auto& table = tableView();
    const auto indexPath = table->indexPathForCell(&cell);
    if (!broadcast || !indexPath) return;
    // Row 0 is the caption, so row 3 shows reply 2. The caption itself would give -1, which the
    // range check below turns away.
    const int at = indexPath->row - 1;
    auto replies = broadcast->RevertMsgList();
    if (at < 0 || std::size_t(at) >= replies.size()) return;
    const auto failed = replies[std::size_t(at)];
    if (!failed) return;

    // The same object is sent again and keeps its position, so reloading its one row is enough.
    if (failed->Face() == kFaceImage || failed->Face() == kFaceVoice) {
        (void)send(failed);
        table->reloadRowsAtIndexPathswithRowAnimation({*indexPath}, ui::TableViewRowAnimation::None);
        return;
    }
    // The copy keeps the failed reply's RecordID: sending it rewrites that record.
    const auto again = std::dynamic_pointer_cast<CEIMBrtMsg>(failed->copy());
    if (!again) return;
    again->setStamp(KArith::localCurrentData());
    again->setStatus(kMsgStatusSending);
    // For a while the failed reply and its copy stand in the list together: from [F, B] to [F, B,
    // A], and to [B, A] once F is removed. Both carry the same RecordID in between, but a send
    // result is applied later on the main queue, when only the copy is left.
    replies.push_back(again);
    broadcast->setRevertMsgList(replies);
    ns::NotificationCenter::defaultCenter().postNotificationName(kBrtWillSendNotification, again);
    (void)send(again);
    // Read anew, because the observers of the notification and the sending have run since the list
    // was last set. The old reply is found by pointer, as its RecordID would match the copy too.
    auto remaining = broadcast->RevertMsgList();
    if (const auto old = std::find(remaining.begin(), remaining.end(), failed); old != remaining.end()) remaining.erase(old);
    broadcast->setRevertMsgList(std::move(remaining));
    table->reloadData();
    UITableViewAdditions::scrollToBottom(*table, true);
}

// ---- the service's notifications ----

void BrtMsgViewController::recvBrtMsgHandler(const ns::Notification& notification)
{
    const auto arrived = std::dynamic_pointer_cast<CEIMBrtMsg>(notification.object);
    const auto broadcast = brtMsg();
    if (!arrived || !broadcast) return;
    // Only ids are compared off the main thread; the list itself is the recent tab's to change.
    const std::string mid = broadcast->Mid();
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    dispatch::globalQueue().async([weak, arrived, mid] {
        const auto quoted = arrived->ReBrtMsg();
        // An empty id matches nothing; otherwise a broadcast without an id would claim every
        // quoted message that lacks one.
        if (!quoted || mid.empty() || quoted->Mid() != mid) return;
        // Marking as read does not depend on the screen: it happens even if the screen has gone by
        // then, and only the reload is skipped.
        setRead(arrived);
        brtLaterOnMain(weak, [](BrtMsgViewController& self) { self.tableView()->reloadData(); });
    });
}

void BrtMsgViewController::handleSendBrtRevert(const ns::Notification& notification)
{
    const auto status = std::dynamic_pointer_cast<CEIMUIBrtStatus>(notification.object);
    if (!status) return;
    brtLaterOnMain(weak_from_this(), [status](BrtMsgViewController& self) {
        const auto broadcast = self.brtMsg();
        // Sorting happens on success only; after a failure the replies keep their places.
        if (status->succeed && broadcast) {
            auto replies = broadcast->RevertMsgList();
            std::stable_sort(replies.begin(), replies.end(), [](const auto& a, const auto& b) {
                const double ta = a && a->Stamp() ? a->Stamp()->timeIntervalSince1970() : 0;
                const double tb = b && b->Stamp() ? b->Stamp()->timeIntervalSince1970() : 0;
                // Newest first. A missing reply or stamp counts as time 0 and sinks to the end, so
                // stamps 100, none, 300 become 300, 100, none; the stable sort leaves equal times
                // in their present order.
                return ta > tb;
            });
            broadcast->setRevertMsgList(std::move(replies));
        }
        self.updateUIForBrtRevert(*status);
    });
}

void BrtMsgViewController::updateUIForBrtRevert(const CEIMUIBrtStatus& status)
{
    const auto broadcast = brtMsg();
    if (!broadcast || broadcast->RevertMsgList().empty()) return;
    bool matched = false;
    for (const auto& reply : broadcast->RevertMsgList()) {
        // Every reply with this record is updated, as the loop does not stop at the first match.
        if (!reply || reply->RecordID() != status.recordID) continue;
        reply->setStatus(status.succeed ? kMsgStatusSent : kMsgStatusFailed);
        matched = true;
    }
    // The notification reaches this screen for any broadcast's reply. Without a match the result
    // belongs elsewhere, and neither NcStatus nor the layout may change.
    if (!matched) return;
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    dispatch::after(kReloadDelay, dispatch::mainQueue(), [weak] {
        if (const auto self = std::static_pointer_cast<BrtMsgViewController>(weak.lock())) self->tableView()->reloadData();
    });
    if (status.succeed) {
        // From here on inputView() no longer allows a reply, whatever the list holds.
        broadcast->setNcStatus(kNcReplied);
        return;
    }
    broadcast->setNcStatus(kNcNotReplied);
    const auto& root = view();
    // Stays 0 when inputView() gives no bar, as when the failed reply is the user's own and still
    // in the list, and the table then fills the view. With a bar of 50 in a view 568 high, the bar
    // starts at 518 and the table is 518 high.
    double barHeight = 0;
    if (const auto& bar = inputView()) {
        barHeight = bar->frame().height();
        bar->layer().setShadowOpacity(0.3);
        bar->setFrame({0, root->bounds().height() - barHeight, bar->frame().width(), barHeight});
    }
    tableView()->setFrame({0, 0, root->bounds().width(), root->bounds().height() - barHeight});
}

void BrtMsgViewController::leftBarButtonItemTap()
{
    auto* navigation = navigationController();
    const auto broadcast = brtMsg();
    if (!navigation || !broadcast) return;
    auto members = std::make_shared<ToMembersController>();
    members->initWithObject(broadcast);
    navigation->pushViewControlleranimated(members, true);
}

// ---- rows ----

int BrtMsgViewController::tableViewnumberOfRowsInSection(ui::TableView&, int)
{
    const auto broadcast = brtMsg();
    const std::size_t replies = broadcast ? broadcast->RevertMsgList().size() : 0;
    // The caption counts as a row only when there are replies: none gives 0 rows, three give 4.
    return replies == 0 ? 0 : int(replies) + 1;
}

double BrtMsgViewController::tableViewheightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    if (indexPath.row == 0) return kCaptionHeight;
    const auto broadcast = brtMsg();
    const std::size_t at = std::size_t(indexPath.row - 1);
    // The list may have become shorter since the table last asked for its row count; such a row
    // gets no height.
    if (!broadcast || at >= broadcast->RevertMsgList().size()) return 0;
    return BrtReMsgCell::tableViewrowHeightForObject(table, broadcast->RevertMsgList()[at]);
}

std::shared_ptr<ui::TableViewCell> BrtMsgViewController::tableViewcellForRowAtIndexPath(ui::TableView& table,
                                                                                       const ui::IndexPath& indexPath)
{
    const auto broadcast = brtMsg();
    const std::size_t at = std::size_t(indexPath.row - 1);
    // Row 0 makes `at` wrap round to a huge value, so it is tested first. A row past the end of
    // the list also gets a caption cell, because the table must be given some cell; its height is
    // 0.
    if (indexPath.row == 0 || !broadcast || at >= broadcast->RevertMsgList().size()) {
        // The caption above the replies, made anew each time.
        auto caption = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "BrtCaption");
        caption->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        caption->contentView()->setBackgroundColor(view()->backgroundColor());
        const gfx::Font font = gfx::Font::systemFont(kBrtCaptionFontSize);
        auto label = std::make_shared<ui::Label>();
        label->setFont(font);
        label->setTextColor(UIColorAdditions::colorWithHexString("000000"));
        label->setTextAlignment(gfx::TextAlignment::Left);
        label->setBackgroundColor(gfx::Color::clearColor());
        label->setText(stringWithKey("STR_Brt_Feedback_Content"));
        // Centres one line of text in the caption: with a line height of 20 the label starts at
        // round((44 - 20) / 2) = 12.
        label->setFrame({16, std::round((kCaptionHeight - font.lineHeight()) / 2), 80, std::round(font.lineHeight())});
        caption->contentView()->addSubview(label);
        // One point high at y 43, this is the last line of the 44 point caption row and parts it
        // from the first reply.
        auto rule = std::make_shared<ui::View>(gfx::Rect{15, 43, 595, 1});
        rule->setBackgroundColor(UIColorAdditions::colorWithHexString("cacaca"));
        caption->contentView()->addSubview(rule);
        return caption;
    }
    auto cell = std::dynamic_pointer_cast<BrtReMsgCell>(
        table.dequeueReusableCellWithIdentifier(CSTableViewCell::cellIdentifier<BrtReMsgCell>()));
    // Nothing to reuse, or a cell of another class, ends in a new cell; either kind is then filled
    // with its reply.
    if (!cell) cell = CSTableViewCell::make<BrtReMsgCell>(ui::TableViewCellStyle::Default);
    cell->setObjectforIndexPath(broadcast->RevertMsgList()[at], indexPath);
    return cell;
}

double BrtMsgViewController::tableViewheightForHeaderInSection(ui::TableView&, int) { return 0; }

double BrtMsgViewController::tableViewheightForFooterInSection(ui::TableView&, int) { return kFooterHeight; }

std::shared_ptr<ui::View> BrtMsgViewController::tableViewviewForFooterInSection(ui::TableView&, int)
{
    auto footer = std::make_shared<ui::View>(gfx::Rect{0, 0, view()->bounds().width(), 33});
    footer->setBackgroundColor(gfx::Color::clearColor());
    return footer;
}
