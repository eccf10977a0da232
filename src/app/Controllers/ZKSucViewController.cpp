/*
 * Runs the chat with a single contact, which it takes from userInfo(). commonInit() starts
 * observing the contact and the service's notifications before it loads the first page of history.
 * The rows form one list, oldest first, whose front entry may be the load-more cell; displaying
 * that cell requests the next page. Incoming messages, pages and transfer results are checked
 * where they arrive and applied to the rows on the main thread. A picture is first written to a
 * file, then sent as a transfer task inside a message, and last added as a row.
 */
#include "app/Controllers/ZKSucViewController.h"

#include <system_error>

#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMContactActions.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"
#include "PubArith/KArith.h"
#include "app/Controllers/InfoViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSDate+NSDateUtils.h"
#include "app/Helpers/UIImage+UIImageUtils.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Views/GlobalButton.h"
#include "app/Views/ZKKeyboardView.h"
#include "app/Views/ZKTableView.h"
#include "app/Views/ZKTitleView.h"
#include "app/Views/cells/ZKLoadMoreCell.h"
#include "app/ZKAppDelegate.h"
#include "platform/crypto/Random.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/SystemLog.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/categories/UITableViewAdditions.h"

namespace {

constexpr const char* kSucReceiveNotification = "kUpdateReceiveSucMsgNotification";
constexpr const char* kSucPageNotification = "kUpdateSucMessageNotification";
constexpr const char* kSucProgressNotification = "kUpdateRecvTransferProgress";
constexpr const char* kSucResultNotification = "kUpdateTransferResult";
constexpr const char* kSucSendStatusNotification = "kUpdateSendSucMsgStatusNotification";
constexpr double kSucScrollAfterPictureDelay = 0.15;
constexpr int kSucCardStyle = 10;

// Runs `work` on the screen on the main thread (at once when already there), if it still lives.
void sucOnMain(const std::weak_ptr<ns::Object>& weak, std::function<void(ZKSucViewController&)> work)
{
    // The downcast is unchecked, so `weak` has to come from a ZKSucViewController, as the callers
    // ensure by passing their own weak_from_this().
    ZKComposeViewController::onMainIfAlive(weak, [work = std::move(work)](ZKComposeViewController& screen) {
        work(static_cast<ZKSucViewController&>(screen));
    });
}

}  // namespace

ZKSucViewController::ZKSucViewController() = default;

ZKSucViewController::~ZKSucViewController()
{
    // The token is handed back to the contact it came from. contact() would not do here, since it
    // reads userInfo() anew and could give another object.
    if (statusToken_ && statusObserved_) statusObserved_->removeObserver(statusToken_);
    auto& center = ns::NotificationCenter::defaultCenter();
    for (const auto& token : notificationTokens_) center.removeObserver(token);
}

// Null when msg_ is empty or holds another kind of message; commonInit() then loads the history
// without a latest message to add.
std::shared_ptr<CEIMSUCMsg> ZKSucViewController::lastMsg() const { return std::dynamic_pointer_cast<CEIMSUCMsg>(msg_); }

std::shared_ptr<CEIMContact> ZKSucViewController::contact() const { return userInfo().objectAs<CEIMContact>(); }

// ---- opening ----

void ZKSucViewController::viewDidLoad()
{
    ZKComposeViewController::viewDidLoad();
    commonInit();
}

void ZKSucViewController::viewWillAppear(bool animated)
{
    ZKComposeViewController::viewWillAppear(animated);
    UITableViewAdditions::scrollToBottom(*tableView(), false);
    performReceiveTask();
}

void ZKSucViewController::commonInit()
{
    const auto peer = contact();
    // Without a contact nothing below is set up: no rows, no listening and no command.
    if (!peer) return;
    navigationItem()->setTitleView(ZKTitleView::viewWithContact(peer));
    // The observer added below reports later changes, so a contact that is already stopped has to
    // be handled here.
    if (peer->Status() == kContactStatusStopped) applyContactStatus(kContactStatusStopped);

    const std::weak_ptr<ns::Object> weak = weak_from_this();
    statusObserved_ = peer;
    statusToken_ = peer->addObserver("Status", ns::ObserveNew, [weak](const ns::Change& change) {
        // The number is read out now because `change` is only a reference, and the block may run
        // after this call has returned.
        const int status = int(change.newValue.intValue());
        sucOnMain(weak, [status](ZKSucViewController& self) { self.applyContactStatus(status); });
    });
    setMessagesStatusRead(*peer);

    // Listening starts before the first page is shown: showing it may ask for the next page at
    // once, whose answer must not come before anyone listens.
    auto& center = ns::NotificationCenter::defaultCenter();
    // A handler runs on the thread its observer is called on, so it has to move to the main thread
    // itself before it touches the rows.
    const auto listen = [&](const char* name, void (ZKSucViewController::*handler)(const ns::Notification&)) {
        notificationTokens_.push_back(center.addObserverForName(name, nullptr, [weak, handler](const ns::Notification& n) {
            if (const auto self = std::static_pointer_cast<ZKSucViewController>(weak.lock())) ((*self).*handler)(n);
        }));
    };
    listen(kSucReceiveNotification, &ZKSucViewController::recvSucMsgHandler);
    listen(kSucPageNotification, &ZKSucViewController::loadMoreSucMsgHandler);
    listen(kSucProgressNotification, &ZKSucViewController::transferProgressHandler);
    listen(kSucResultNotification, &ZKSucViewController::transferResultHandler);

    // The first page, oldest first. Opened from the recent list, the page before the latest
    // message decides whether older history remains, whatever the latest message adds.
    std::vector<std::shared_ptr<CEIMSUCMsg>> page;
    // The latest message is appended separately further down, so the history is asked for from
    // offset 1 to keep that message from appearing twice.
    if (const auto last = lastMsg()) {
        loadSUCMessageHistoryoffset(*peer, page, 1);
    } else {
        loadSUCMessageHistroy(*peer, page);
    }
    // A full page is taken to mean that older history remains. If kPageSize were 20, 19 loaded
    // messages plus the latest would make 20 rows and still count as not full.
    const bool full = page.size() >= std::size_t(kPageSize);
    auto& rows = dataSourceArr();
    rows.assign(page.begin(), page.end());
    if (const auto last = lastMsg()) rows.push_back(last);
    if (full) {
        setCanLoadMore(true);
        setLoading(false);
        // Placed before the oldest message, where scrolling up reaches it. Other methods recognise
        // it by comparing a row with moreCell().
        rows.insert(rows.begin(), moreCell());
    }
    tableView()->reloadData();

    inputBackgroundView()->addMoreDidPickedHandler([weak](int action) {
        sucOnMain(weak, [action](ZKSucViewController& self) { self.morePicked(action); });
    });

    (void)checkVCardIsExistAndDownloadIfNot(*peer, true);
    preemptExecuteFTTask(*peer);

    auto command = std::make_shared<SucCommand>(std::dynamic_pointer_cast<SucCommandDelegate>(shared_from_this()));
    command->setUserInfo(peer);
    setCommand(std::move(command));
    UITableViewAdditions::scrollToBottom(*tableView(), false);
}

void ZKSucViewController::applyContactStatus(int status)
{
    const auto& bar = inputBackgroundView();
    // Statuses other than active and stopped leave the input bar as it is.
    if (status == kContactStatusActive) {
        bar->exchangeWithTypeuserInfo(0, "");
    } else if (status == kContactStatusStopped) {
        bar->exchangeWithTypeuserInfo(1, stringWithKey("STR_Suc_Tips"));
        bar->endEditing(true);
    }
}

// ---- rows ----

int ZKSucViewController::tableViewnumberOfRowsInSection(ui::TableView&, int) { return int(dataSourceArr().size()); }

// A message shows its time when it is the first row, follows the load-more cell, or when it or the
// message above has no stamp. Otherwise the gap must exceed kTimeRowGap: if that were 300, a
// message at 1300 after one at 1000 would show none, while one at 1301 would. A message older than
// the one above gives a negative gap and shows none.
void ZKSucViewController::markTimeRow(std::size_t row)
{
    const auto& rows = dataSourceArr();
    const auto message = std::dynamic_pointer_cast<CEIMSUCMsg>(rows[row]);
    if (!message) return;
    const auto above = row > 0 ? std::dynamic_pointer_cast<CEIMSUCMsg>(rows[row - 1]) : nullptr;
    bool show = true;
    if (above && above->Stamp() && message->Stamp()) {
        show = message->Stamp()->timeIntervalSince1970() - above->Stamp()->timeIntervalSince1970() > kTimeRowGap;
    }
    message->setDispTime(show);
}

double ZKSucViewController::tableViewheightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    const auto& rows = dataSourceArr();
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= rows.size()) return 0;
    const auto& row = rows[std::size_t(indexPath.row)];
    if (row == moreCell()) return ZKLoadMoreCell::tableViewrowHeightForObject(table, row);
    // Worked out again at each height request because the row above can change: a page inserted on
    // top gives the former first message a neighbour.
    markTimeRow(std::size_t(indexPath.row));
    return SucMsgCell::tableViewrowHeightForObject(table, row);
}

std::shared_ptr<ui::TableViewCell> ZKSucViewController::tableViewcellForRowAtIndexPath(ui::TableView& table,
                                                                                      const ui::IndexPath& indexPath)
{
    const auto& row = dataSourceArr()[std::size_t(indexPath.row)];
    // The load-more cell is itself an entry of the row list, so that one instance is returned and
    // no reused cell is taken.
    if (row == moreCell()) return moreCell();
    auto cell = std::dynamic_pointer_cast<SucMsgCell>(table.dequeueReusableCellWithIdentifier("SucMsgCell"));
    if (!cell) cell = CSTableViewCell::make<SucMsgCell>(ui::TableViewCellStyle::Default);
    cell->setObjectforIndexPath(row, indexPath);
    // The cell keeps this handler and the screen's table keeps the cell, so a strong pointer would
    // tie the screen to itself.
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    cell->setAvatarHandler([weak](const std::shared_ptr<CEIMUserMsg>& message) {
        const auto self = std::static_pointer_cast<ZKSucViewController>(weak.lock());
        const auto sender = message ? message->SenderContact() : nullptr;
        if (!self || !sender || !self->navigationController()) return;
        // The contact card, pushed over the chat.
        auto card = std::make_shared<InfoViewController>();
        card->initWithObjectstyle(sender, kSucCardStyle);
        self->navigationController()->pushViewControlleranimated(card, true);
    });
    return cell;
}

void ZKSucViewController::tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& table, ui::TableViewCell& cell,
                                                                    const ui::IndexPath& indexPath)
{
    ZKComposeViewController::tableViewwillDisplayCellforRowAtIndexPath(table, cell, indexPath);
    // Displaying the load-more cell is what asks for older messages; isLoading() holds back a
    // second request while one is under way.
    if (&cell != moreCell().get() || isLoading() || !isViewLoaded()) return;
    const auto peer = contact();
    if (!peer) return;
    // Set before the request goes out, because updateUIForLoadMoreSucMsg() drops a page that
    // arrives while the flag is off.
    setLoading(true);
    // The offset is the number of messages already held. The load-more cell is one of the rows and
    // is taken off: 21 rows mean 20 messages.
    KovaltService::sharedKovaltService().loadNextPageSucMessagesoffset(peer->JID(), int(dataSourceArr().size()) - 1);
}

// ---- sending ----

std::string ZKSucViewController::contentOfMsgWithObject(CEIMSUCMsg& message)
{
    const std::string text = inputBackgroundView()->text();
    if (text.empty()) return {};
    return translate(text, &message);
}

// Proposes a path named by the current time in the folder for this pair of contacts, without
// writing anything there itself. There is no value when either contact, the folder or the name is
// missing.
std::optional<std::filesystem::path> ZKSucViewController::newPictureFile() const
{
    const auto own = KovaltService::sharedKovaltService().curContact();
    const auto peer = contact();
    if (!own || !peer) return std::nullopt;
    const auto folder = KSImageUserDirectory(own->JID(), peer->JID());
    const auto name = formatWithExtension(ns::Date::now(), std::string("jpg"));
    if (folder.empty() || !name) return std::nullopt;
    return folder / *name;
}

// Returns null, with nothing sent and no row added, if the picture cannot be written to its file.
// The file comes first because the transfer task refers to it by path.
std::shared_ptr<CEIMSUCMsg> ZKSucViewController::sendMsgWithImage(const gfx::Image& image)
{
    const auto peer = contact();
    const auto first = newPictureFile();
    const std::vector<std::uint8_t> jpeg = image.isNull() ? std::vector<std::uint8_t>() : image.jpegData(1.0);
    // The path that comes back, and not `first`, is the one used from here on.
    const std::optional<std::filesystem::path> path = peer && first ? writeNewPictureFile(*first, jpeg) : std::nullopt;
    if (!path) {
        ns::logWarning("picture not sent: its file could not be written");
        showFailureHUD(stringWithKey("STR_PUBLIC_FileError"));
        return nullptr;
    }
    // The same id goes into the task and into the message as its text, which ties the two
    // together.
    const std::string id = crypto::uuidString();
    // One reading of the clock serves the task and both of the message's times, so they cannot
    // differ.
    const ns::Date now = KArith::localCurrentData();
    auto task = pictureTask(*path, id, kFTFormSingleChat, now);
    auto to = std::make_shared<CEIMToElementInfo>();
    to->setToCompany(false);
    to->setCompanyType(1);
    // The contact's link to its company is weak; if the company is gone, the id is left unset and
    // the picture is still sent.
    if (const auto company = peer->Company().lock()) to->setCompanyID(company->ObjID());
    to->setToUserNames(peer->Name());
    to->setToUsers(peer->ObjID());
    task->Tos()->setToElementList({to});

    auto message = std::make_shared<CEIMSUCMsg>();
    message->setMsg(id);
    // The From fields name the other side even though the user is sending: this screen matches
    // messages to the chat by FromJID(). The direction is given by the sub type below, and the
    // real sender by SenderContact.
    message->setFromJID(peer->JID());
    message->setFromUID(peer->ObjID());
    message->setFromName(peer->Name());
    message->setFace(kFaceImage);
    message->setStamp(now);
    message->setMTime(now);
    message->setStatus(kMsgStatusSending);
    message->setMsgType(1);
    message->setMsgSubType(kMsgSubTypeSent);
    message->setFTTask(task);
    message->setSenderContact(KovaltService::sharedKovaltService().curContact());
    (void)send(message, nullptr);
    ns::NotificationCenter::defaultCenter().postNotificationName(kSucSendStatusNotification, message);

    auto& rows = dataSourceArr();
    // The list must grow before the table is told, since the table checks the insertion against
    // the row count. With 5 rows before, the list now has 6 and the new index is 5.
    rows.push_back(message);
    const auto& table = tableView();
    table->beginUpdates();
    table->insertRowsAtIndexPathswithRowAnimation({ui::IndexPath{0, int(rows.size()) - 1}},
                                                  ui::TableViewRowAnimation::None);
    table->endUpdates();
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    // The screen may be closed before the delay has passed, so the block looks it up again through
    // a weak pointer.
    dispatch::after(kSucScrollAfterPictureDelay, dispatch::mainQueue(), [weak] {
        if (const auto self = std::static_pointer_cast<ZKSucViewController>(weak.lock()))
            UITableViewAdditions::scrollToBottom(*self->tableView(), false);
    });
    return message;
}

// ---- the service's notifications ----

void ZKSucViewController::recvSucMsgHandler(const ns::Notification& notification)
{
    const auto message = std::dynamic_pointer_cast<CEIMSUCMsg>(notification.object);
    if (!message) return;
    sucOnMain(weak_from_this(), [message](ZKSucViewController& self) {
        // The notification is not tied to one chat, so messages from other contacts are left out
        // here.
        const auto peer = self.contact();
        if (peer && message->FromJID() == peer->JID()) self.updateUIForRecvSucMsg(message);
    });
}

void ZKSucViewController::updateUIForRecvSucMsg(const std::shared_ptr<CEIMSUCMsg>& message)
{
    dataSourceArr().push_back(message);
    const auto& table = tableView();
    // Asked before the reload, while the table still has its old content; afterwards the new row
    // would already count as lying below. A user reading older messages is thus not pulled down to
    // the new one.
    const bool follow = isBottomed();
    table->reloadData();
    if (follow) UITableViewAdditions::scrollToBottom(*table, true);
}

void ZKSucViewController::loadMoreSucMsgHandler(const ns::Notification& notification)
{
    const auto page = std::dynamic_pointer_cast<ZKLoadInfo>(notification.object);
    if (!page) return;
    sucOnMain(weak_from_this(), [page](ZKSucViewController& self) { self.updateUIForLoadMoreSucMsg(*page); });
}

void ZKSucViewController::updateUIForLoadMoreSucMsg(const ZKLoadInfo& page)
{
    // Only the answer to this screen's own request, with this contact's messages.
    const auto peer = contact();
    if (!isLoading() || !peer) return;
    std::vector<std::shared_ptr<ns::Object>> messages;
    // A page that carries no array counts as having no messages, but its allLoaded flag is still
    // applied below.
    if (page.userInfo.isArray()) {
        for (const ns::Value& value : page.userInfo.array()) {
            const auto message = value.objectAs<CEIMSUCMsg>();
            // One entry of another kind or from another contact rejects the whole page. The rows
            // have not been touched at this point, and the loading flag stays on for the page
            // still awaited.
            if (!message || message->FromJID() != peer->JID()) return;
            messages.push_back(message);
        }
    }

    auto& rows = dataSourceArr();
    const bool moreCellShown = !rows.empty() && rows.front() == moreCell();
    if (page.allLoaded) {
        if (moreCellShown) rows.erase(rows.begin());
        setCanLoadMore(false);
    } else {
        setCanLoadMore(true);
    }
    // Older messages go in right after the load-more cell, or at the very top once it is gone.
    // Rows of cell, m3, m4 that receive m1, m2 become cell, m1, m2, m3, m4.
    const std::size_t at = !rows.empty() && rows.front() == moreCell() ? 1 : 0;
    insertRowsKeepingPosition(at, messages);
}

void ZKSucViewController::transferResultHandler(const ns::Notification& notification)
{
    const auto task = std::dynamic_pointer_cast<CEIMFTTask>(notification.object);
    // Form type 0 is accepted along with single chat; results of other forms are ignored.
    if (!task || (task->FormType() != 0 && task->FormType() != kFTFormSingleChat)) return;
    // Read before the hop to the main thread, because the notification is a reference that need
    // not outlive this call; the task is kept by its own shared pointer.
    const std::optional<int> code = transferCode(notification);
    sucOnMain(weak_from_this(), [task, code](ZKSucViewController& self) {
        self.updateTransferResult(*task);
        // A result without a code is not treated as a failure. A non-zero code is reported after
        // the update above has been made.
        if (code && *code != 0) self.fileTransferFailed(*code);
    });
}
