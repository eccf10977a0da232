#include "app/Controllers/ZKSucViewController.h"

#include <cerrno>
#include <cstdio>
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
constexpr int kSucActionCamera = 1;
constexpr int kSucActionLibrary = 2;

// Runs `work` on the screen on the main thread (at once when already there), if it still lives.
void sucOnMain(const std::weak_ptr<ns::Object>& weak, std::function<void(ZKSucViewController&)> work)
{
    dispatch::onMain([weak, work = std::move(work)] {
        if (const auto self = std::static_pointer_cast<ZKSucViewController>(weak.lock())) work(*self);
    });
}

// Writes `bytes` to `path` only when nothing is there yet: false when the name is taken or the
// write failed (`taken` tells which).
bool sucWriteNewFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, bool& taken)
{
    taken = false;
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) {
        taken = errno == EEXIST;
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return false;
}

}  // namespace

ZKSucViewController::ZKSucViewController() = default;

ZKSucViewController::~ZKSucViewController()
{
    if (statusToken_ && statusObserved_) statusObserved_->removeObserver(statusToken_);
    auto& center = ns::NotificationCenter::defaultCenter();
    for (const auto& token : notificationTokens_) center.removeObserver(token);
}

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
    if (!peer) return;
    navigationItem()->setTitleView(ZKTitleView::viewWithContact(peer));
    if (peer->Status() == kContactStatusStopped) applyContactStatus(kContactStatusStopped);

    const std::weak_ptr<ns::Object> weak = weak_from_this();
    statusObserved_ = peer;
    statusToken_ = peer->addObserver("Status", ns::ObserveNew, [weak](const ns::Change& change) {
        const int status = int(change.newValue.intValue());
        sucOnMain(weak, [status](ZKSucViewController& self) { self.applyContactStatus(status); });
    });
    setMessagesStatusRead(*peer);

    // Listening starts before the first page is shown: showing it may ask for the next page at
    // once, whose answer must not come before anyone listens.
    auto& center = ns::NotificationCenter::defaultCenter();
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
    if (const auto last = lastMsg()) {
        loadSUCMessageHistoryoffset(*peer, page, 1);
    } else {
        loadSUCMessageHistroy(*peer, page);
    }
    const bool full = page.size() >= std::size_t(kPageSize);
    auto& rows = dataSourceArr();
    rows.assign(page.begin(), page.end());
    if (const auto last = lastMsg()) rows.push_back(last);
    if (full) {
        setCanLoadMore(true);
        setLoading(false);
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
    if (status == kContactStatusActive) {
        bar->exchangeWithTypeuserInfo(0, "");
    } else if (status == kContactStatusStopped) {
        bar->exchangeWithTypeuserInfo(1, stringWithKey("STR_Suc_Tips"));
        bar->endEditing(true);
    }
}

// ---- rows ----

int ZKSucViewController::tableViewnumberOfRowsInSection(ui::TableView&, int) { return int(dataSourceArr().size()); }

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
    markTimeRow(std::size_t(indexPath.row));
    return SucMsgCell::tableViewrowHeightForObject(table, row);
}

std::shared_ptr<ui::TableViewCell> ZKSucViewController::tableViewcellForRowAtIndexPath(ui::TableView& table,
                                                                                      const ui::IndexPath& indexPath)
{
    const auto& row = dataSourceArr()[std::size_t(indexPath.row)];
    if (row == moreCell()) return moreCell();
    auto cell = std::dynamic_pointer_cast<SucMsgCell>(table.dequeueReusableCellWithIdentifier("SucMsgCell"));
    if (!cell) cell = CSTableViewCell::make<SucMsgCell>(ui::TableViewCellStyle::Default);
    cell->setObjectforIndexPath(row, indexPath);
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
    if (&cell != moreCell().get() || isLoading() || !isViewLoaded()) return;
    const auto peer = contact();
    if (!peer) return;
    setLoading(true);
    KovaltService::sharedKovaltService().loadNextPageSucMessagesoffset(peer->JID(), int(dataSourceArr().size()) - 1);
}

// ---- sending ----

std::string ZKSucViewController::contentOfMsgWithObject(CEIMSUCMsg& message)
{
    const std::string text = inputBackgroundView()->text();
    if (text.empty()) return {};
    return translate(text, &message);
}

void ZKSucViewController::showFailureHUD(const std::string& text)
{
    auto hud = ui::ProgressHUD::showHUDAddedToanimated(*view(), true);
    hud->setMode(ui::ProgressHUDMode::CustomView);
    hud->setCustomView(std::make_shared<ui::ImageView>(skinImage("tips_failed")));
    hud->setLabelText(text);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hideafterDelay(true, kHUDSeconds);
}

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

std::shared_ptr<CEIMSUCMsg> ZKSucViewController::sendMsgWithImage(const gfx::Image& image)
{
    const auto peer = contact();
    const auto first = newPictureFile();
    const std::vector<std::uint8_t> jpeg = image.isNull() ? std::vector<std::uint8_t>() : image.jpegData(1.0);
    std::optional<std::filesystem::path> path;
    if (peer && first && !jpeg.empty()) {
        // Two pictures within one second would get one name: a taken name gets a counter
        // before its extension instead of being overwritten.
        const std::filesystem::path stem = first->parent_path() / first->stem();
        for (int n = 1; n < 1000 && !path; ++n) {
            const std::filesystem::path candidate =
                n == 1 ? *first : std::filesystem::path(stem.string() + " (" + std::to_string(n) + ").jpg");
            bool taken = false;
            if (sucWriteNewFile(candidate, jpeg, taken)) path = candidate.lexically_normal();
            else if (!taken) break;
        }
    }
    if (!path) {
        ns::logWarning("picture not sent: its file could not be written");
        showFailureHUD(stringWithKey("STR_PUBLIC_FileError"));
        return nullptr;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(*path, error);

    const std::string id = crypto::uuidString();
    const ns::Date now = KArith::localCurrentData();
    auto task = std::make_shared<CEIMFTTask_Image>();
    task->setTaskID(id);
    task->setImgID(id);
    task->setFormType(kFTFormSingleChat);
    task->setTaskType(kFTTaskSend);
    task->setFileType(kFTFileImage);
    task->setSendTime(now);
    const auto& file = task->FileInfo();
    file->setFileName(path->filename().string());
    file->setFilePathName(path->string());
    file->setFileHash(KArith::FileMD5(path->string()).value_or(""));
    file->setFileModifyTime(now);
    file->setFileSize(error ? 0 : std::int32_t(size));
    auto to = std::make_shared<CEIMToElementInfo>();
    to->setToCompany(false);
    to->setCompanyType(1);
    if (const auto company = peer->Company().lock()) to->setCompanyID(company->ObjID());
    to->setToUserNames(peer->Name());
    to->setToUsers(peer->ObjID());
    task->Tos()->setToElementList({to});

    auto message = std::make_shared<CEIMSUCMsg>();
    message->setMsg(id);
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
    rows.push_back(message);
    const auto& table = tableView();
    table->beginUpdates();
    table->insertRowsAtIndexPathswithRowAnimation({ui::IndexPath(0, int(rows.size()) - 1)},
                                                  ui::TableViewRowAnimation::None);
    table->endUpdates();
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    dispatch::after(kSucScrollAfterPictureDelay, dispatch::mainQueue(), [weak] {
        if (const auto self = std::static_pointer_cast<ZKSucViewController>(weak.lock()))
            UITableViewAdditions::scrollToBottom(*self->tableView(), false);
    });
    return message;
}

void ZKSucViewController::morePicked(int action)
{
    inputBackgroundView()->endEditing(true);
    const std::int64_t free = KArith::freeDiskSpaceInBytes();
    if (free < 0 || free < ZKKeyboardView::kFreeSpaceThreshold) {
        showFailureHUD(stringWithKey("STR_PUBLIC_DiskFull"));
        return;
    }
    ui::ImagePickerControllerSourceType source;
    if (action == kSucActionLibrary) {
        source = ui::ImagePickerControllerSourceType::PhotoLibrary;
    } else if (action == kSucActionCamera) {
        if (!ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::Camera)) return;
        source = ui::ImagePickerControllerSourceType::Camera;
    } else {
        return;
    }
    picker_ = std::make_shared<ui::ImagePickerController>();
    picker_->setSourceType(source);
    picker_->setPickerDelegate(std::dynamic_pointer_cast<ui::ImagePickerControllerDelegate>(shared_from_this()));
    presentViewControlleranimatedcompletion(picker_, true, [] {
        if (const auto app = ZKAppDelegate::sharedInstance()) app->setGlobalButton(nullptr);
    });
}

void ZKSucViewController::closePicker()
{
    // The picker may answer while it is still being presented; it is taken down once that
    // presentation is over.
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    dispatch::mainQueue().async([weak, picker = picker_] {
        const auto self = std::static_pointer_cast<ZKSucViewController>(weak.lock());
        if (!self || !picker) return;
        // The outermost controller (the navigation controller) presented it.
        ui::ViewController* presenter = self.get();
        while (presenter->parentViewController()) presenter = presenter->parentViewController();
        if (presenter->presentedViewController() == picker) presenter->dismissViewControllerAnimatedcompletion(true);
    });
    picker_.reset();
    if (const auto app = ZKAppDelegate::sharedInstance()) {
        if (const auto& button = app->globalButton()) button->setHidden(false);
    }
}

void ZKSucViewController::imagePickerControllerdidFinishPickingMediaWithInfo(ui::ImagePickerController&,
                                                                             const ui::ImagePickerInfo& info)
{
    closePicker();
    const auto original = info.find(ui::kImagePickerControllerOriginalImage);
    if (original == info.end() || original->second.isNull()) return;
    (void)sendMsgWithImage(UIImageUtils::autoScale(original->second));
}

void ZKSucViewController::imagePickerControllerDidCancel(ui::ImagePickerController&) { closePicker(); }

// ---- the service's notifications ----

void ZKSucViewController::recvSucMsgHandler(const ns::Notification& notification)
{
    const auto message = std::dynamic_pointer_cast<CEIMSUCMsg>(notification.object);
    if (!message) return;
    sucOnMain(weak_from_this(), [message](ZKSucViewController& self) {
        const auto peer = self.contact();
        if (peer && message->FromJID() == peer->JID()) self.updateUIForRecvSucMsg(message);
    });
}

void ZKSucViewController::updateUIForRecvSucMsg(const std::shared_ptr<CEIMSUCMsg>& message)
{
    dataSourceArr().push_back(message);
    const auto& table = tableView();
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
    if (page.userInfo.isArray()) {
        for (const ns::Value& value : page.userInfo.array()) {
            const auto message = value.objectAs<CEIMSUCMsg>();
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
    const auto& table = tableView();
    const double contentBefore = table->contentSize().height;
    const double offsetBefore = table->contentOffset().y;
    const std::size_t at = !rows.empty() && rows.front() == moreCell() ? 1 : 0;
    rows.insert(rows.begin() + std::ptrdiff_t(at), messages.begin(), messages.end());
    table->reloadData();
    setLoading(false);
    // The row that was at the top stays where it was.
    const double contentAfter = table->contentSize().height;
    table->scrollRectToVisible({0, contentAfter - (contentBefore - offsetBefore), table->bounds().width(),
                                table->bounds().height()},
                               false);
}

void ZKSucViewController::transferResultHandler(const ns::Notification& notification)
{
    const auto task = std::dynamic_pointer_cast<CEIMFTTask>(notification.object);
    if (!task || (task->FormType() != 0 && task->FormType() != kFTFormSingleChat)) return;
    std::optional<int> code;
    if (notification.userInfo.isDictionary()) {
        if (const ns::Value* value = notification.userInfo.dictionary().find("code"); value && value->isNumber())
            code = int(value->intValue());
    }
    sucOnMain(weak_from_this(), [task, code](ZKSucViewController& self) {
        self.updateTransferResult(*task);
        if (code && *code != 0) self.fileTransferFailed(*code);
    });
}

void ZKSucViewController::updateTransferResult(const CEIMFTTask&)
{
    updateUI();
    if (isBottomed()) UITableViewAdditions::scrollToBottom(*tableView(), true);
}

void ZKSucViewController::fileTransferFailed(int code)
{
    inputBackgroundView()->endEditing(true);
    if (code == kStorageUnavailableCode) showFailureHUD(stringWithKey("STR_Suc_StorageUnavailable"));
}
