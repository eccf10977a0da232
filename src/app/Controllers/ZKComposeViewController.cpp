/*
 * Runs a conversation screen: a message table that ends at an input bar, the sending and resending
 * of messages, picture picking, and the refresh after file transfers. The messages live in
 * dataSourceArr_, and code that adds or drops one changes that array before it tells the table.
 * Content size changes, bar moves and view resizes end in tableViewAutoSize(), which places the
 * table from the bar's current top, while a change of the bar's height is handled before the bar
 * moves. Table and bar are made on first use, and the screen must already be held by a shared_ptr,
 * as its handlers take weak references to it.
 */
#include "app/Controllers/ZKComposeViewController.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <unordered_set>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"
#include "PubArith/KArith.h"
#include "app/Command/Command.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIBarButtonItem+Helpers.h"
#include "app/Helpers/UIImage+UIImageUtils.h"
#include "app/Views/GlobalButton.h"
#include "app/Views/ZKKeyboardView.h"
#include "app/Views/ZKTableView.h"
#include "app/Views/cells/ZKLoadMoreCell.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf16.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "app/ZKAppDelegate.h"
#include "platform/ui/categories/UITableViewAdditions.h"

namespace {

// Observers match these names by their exact spelling, so the one without a leading k has to stay
// that way.
constexpr const char* kComposeSucStatusNotification = "kUpdateSendSucMsgStatusNotification";
constexpr const char* kComposeMucStatusNotification = "updateSendMucMsgStatusNotification";
constexpr const char* kComposeMucSendNotification = "kUpdateSendMucMsgNotification";

// The size test comes first because text.size() - tail.size() is unsigned and would wrap for a
// text shorter than the tail.
bool composeEndsWith(const std::string& text, std::string_view tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether `path` names a regular file (after following links) inside `folder`.
bool composeIsRegularFileInside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    // accountFolder() answers an empty path when no account is known, and then no file counts as
    // inside.
    if (folder.empty()) return false;
    std::error_code error;
    // Resolving links and ".." on both sides before comparing means that a link inside the folder
    // that leads elsewhere is judged by its target. A path that doesn't exist fails here too.
    const auto file = std::filesystem::canonical(path, error);
    if (error || !std::filesystem::is_regular_file(file, error) || error) return false;
    const auto root = std::filesystem::canonical(folder, error);
    if (error) return false;
    // The comparison goes by path components, not characters: with the root /data/ann, the file
    // /data/ann/a.jpg matches to the root's end, while /data/anna/a.jpg differs at the second
    // component and is refused.
    const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    return rootEnd == root.end() && fileAt != file.end();
}

// morePicked() receives these as a plain int and ignores other values.
constexpr int kComposeActionCamera = 1;
constexpr int kComposeActionLibrary = 2;

// Writes `bytes` to `path` only when nothing is there yet: false when the name is taken or the
// write failed (`taken` tells which).
bool composeWriteNewFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, bool& taken)
{
    taken = false;
    // The x flag makes the creation fail if the name exists, so testing for the name and claiming
    // it are one step, and a file made meanwhile by someone else is not overwritten.
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) {
        // errno has to be read before another library call can change it. Only EEXIST makes it
        // worth trying a further name.
        taken = errno == EEXIST;
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here
    // although fwrite reported success. The file is closed even after a short write.
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    std::error_code ignored;
    // Removes the partial file, so that a failed write neither leaves a broken picture nor keeps
    // the name occupied.
    std::filesystem::remove(path, ignored);
    return false;
}

// The root view of a conversation screen. When its size changes, its subviews follow by their
// autoresizing masks one after the other, the table first (it lies behind the bar), and a new
// table width reaches the screen as a new content size, so the table gets fitted to the bar's
// old place on the way; this view reports the change once all of them have moved, for the
// screen to fit the table again. It also reports its first entry into a window (the screen
// opening). The handlers hold the screen weakly.
class ComposeRootView : public ui::View {
public:
    struct Handlers {
        std::function<bool()> endShown;                       // asked before a change of size
        std::function<void(gfx::Size, bool)> didResize;       // the old size, the answer above
        std::function<void()> didEnterWindow;                  // the first time only
    };
    ComposeRootView(const gfx::Rect& frame, Handlers handlers) : ui::View(frame), handlers_(std::move(handlers)) {}

    void setBounds(const gfx::Rect& bounds) override
    {
        // Both the old size and the answer about the table's end must be taken before the base
        // call, since that call moves the subviews and changes them. The size is copied, not
        // referenced, for the same reason.
        const gfx::Size old = this->bounds().size;
        const bool endShown = handlers_.endShown && handlers_.endShown();
        ui::View::setBounds(bounds);
        // A change of origin alone, or setting the same size again, reports nothing.
        if (this->bounds().size != old && handlers_.didResize) handlers_.didResize(old, endShown);
    }
    void didMoveToWindow() override
    {
        ui::View::didMoveToWindow();
        // Leaving a window also arrives here, with window() null, and must not use up the one
        // report. The flag is set before the handler runs, so a nested call can't report twice.
        if (!window() || enteredWindow_) return;
        enteredWindow_ = true;
        if (handlers_.didEnterWindow) handlers_.didEnterWindow();
    }

private:
    Handlers handlers_;
    bool enteredWindow_ = false;
};

}  // namespace

ZKComposeViewController::ZKComposeViewController() = default;

ZKComposeViewController::~ZKComposeViewController()
{
    // Before viewDidLoad() has run there is no token and nothing to remove.
    if (contentSizeToken_ && tableView_) tableView_->removeObserver(contentSizeToken_);
}

// ---- parts ----

const std::shared_ptr<ZKTableView>& ZKComposeViewController::tableView()
{
    // Made on the first call and returned from then on. It needs view() and, through
    // shared_from_this(), an owning shared_ptr, so it can't be called from the constructor. As the
    // delegate and data source are set here, the table may ask this screen for rows from this
    // point on.
    if (tableView_) return tableView_;
    const auto& root = view();
    // Asking for the bar here creates it if the screen has one. Its height is left free at the
    // bottom; without a bar the table fills the whole view.
    const double barHeight = inputBackgroundView() ? inputBackgroundView()->frame().height() : 0;
    tableView_ = std::make_shared<ZKTableView>(
        gfx::Rect(0, 0, root->bounds().width(), root->bounds().height() - barHeight), ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    tableView_->setBackgroundColor(gfx::Color::rgb(kBackgroundGrey, kBackgroundGrey, kBackgroundGrey));
    const auto self = shared_from_this();
    tableView_->setDelegate(std::dynamic_pointer_cast<ui::TableViewDelegate>(self));
    tableView_->setDataSource(std::dynamic_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelaysContentTouches(false);
    root->addSubview(tableView_);
    return tableView_;
}

const std::shared_ptr<ZKKeyboardView>& ZKComposeViewController::inputBackgroundView()
{
    // A screen whose hasInputBar() is false gets null from every call, which is why callers test
    // the result before using it.
    if (!inputBackgroundView_ && hasInputBar()) inputBackgroundView_ = ZKKeyboardView::initWithView(view());
    return inputBackgroundView_;
}

const std::shared_ptr<ZKLoadMoreCell>& ZKComposeViewController::moreCell()
{
    // One cell instance serves the screen for its whole life, so whatever state it holds survives
    // table reloads.
    if (!moreCell_) {
        moreCell_ = std::make_shared<ZKLoadMoreCell>(ui::TableViewCellStyle::Default, "ZKLoadMoreCell");
        moreCell_->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    return moreCell_;
}

// ---- set-up ----

void ZKComposeViewController::loadView()
{
    // The screen owns its view and the view owns these handlers, so a strong reference here would
    // be a cycle that keeps both alive. Each handler locks the reference for the length of its
    // call and does nothing once the screen is gone.
    const std::weak_ptr<ns::Object> weakSelf = weak_from_this();
    const auto screen = [weakSelf] { return std::static_pointer_cast<ZKComposeViewController>(weakSelf.lock()); };
    ComposeRootView::Handlers handlers;
    handlers.endShown = [screen] {
        const auto self = screen();
        return self && self->tableShowsItsEnd();
    };
    handlers.didResize = [screen](gfx::Size oldSize, bool endShown) {
        if (const auto self = screen()) self->viewDidResize(oldSize, endShown);
    };
    handlers.didEnterWindow = [screen] {
        if (const auto self = screen()) self->viewDidEnterWindow();
    };
    setView(std::make_shared<ComposeRootView>(ui::Screen::mainScreen().bounds(), std::move(handlers)));
}

void ZKComposeViewController::viewDidLoad()
{
    ZKUserInfoViewController::viewDidLoad();
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    (void)tableView();
    view()->setBackgroundColor(gfx::Color::rgb(kBackgroundGrey, kBackgroundGrey, kBackgroundGrey));
    if (auto* navigation = navigationController()) navigation->navigationBar()->setTranslucent(false);

    // The close button asks the container of the navigation controller (the home screen) to
    // close its detail pane; the container is looked up at the tap, the screen being pushed
    // after it was made.
    const std::weak_ptr<ns::Object> weakSelf = weak_from_this();
    // The target is only a raw pointer taken now and may be null; the action below does not use it
    // but finds the home screen again when it runs.
    const void* target = navigationController() ? navigationController()->parentViewController() : nullptr;
    navigationItem()->setRightBarButtonItem(UIBarButtonItemHelpers::itemWithTargetselectortitleimage(
        target, "close",
        [weakSelf] {
            const auto self = std::static_pointer_cast<ZKComposeViewController>(weakSelf.lock());
            auto* navigation = self ? self->navigationController() : nullptr;
            if (auto* home = navigation ? dynamic_cast<ZKHomeViewController*>(navigation->parentViewController()) : nullptr)
                home->close();
        },
        stringWithKey("STR_Login_Close"), gfx::Image()));
    // No cell has been displayed yet, so a newly opened conversation counts as standing at its end
    // until tableViewwillDisplayCellforRowAtIndexPath() says otherwise.
    bottomed_ = true;

    const auto screen = [weakSelf] { return std::static_pointer_cast<ZKComposeViewController>(weakSelf.lock()); };
    // New rows, removed rows and reloads that alter the content height all refit the table by way
    // of this observer. The token is kept so that the destructor can take the observer off the
    // table.
    contentSizeToken_ = tableView_->addObserver("contentSize", ns::ObserveNew, [screen](const ns::Change&) {
        if (const auto self = screen()) self->onMainFitTable();
    });
    const auto& bar = inputBackgroundView();
    // Without a bar there is nothing to type into, and tableViewAutoSize() returns early, so the
    // table stays under its autoresizing mask alone.
    if (!bar) return;
    bar->addViewSendTextHandler([screen](const std::string&) {
        if (const auto self = screen()) self->sendTypedText();
    });
    bar->addViewDidMoveHandler([screen](bool) {
        if (const auto self = screen()) self->onMainFitTable();
    });
    bar->addViewHeightChangedHandler([screen](double difference) {
        if (const auto self = screen()) self->inputHeightChanged(difference);
    });
    // textRange_ remembers where the caret was last reported, which is where insertEmoticon() puts
    // its text.
    bar->addTextViewDidChangedHandler([screen](ns::Range range) {
        if (const auto self = screen()) self->textRange_ = range;
    });
    bar->addEmoticonDidPickedHandler([screen](const std::string& text) {
        if (const auto self = screen()) self->insertEmoticon(text);
    });
}

void ZKComposeViewController::onMainFitTable()
{
    // On the main thread the fit happens before the call returns, so the code that follows sees
    // the new frame. From another thread it is queued, with a weak reference, because the views
    // may only be touched on the main thread.
    if (dispatch::isMainThread()) {
        tableViewAutoSize();
        return;
    }
    const std::weak_ptr<ns::Object> weakSelf = weak_from_this();
    dispatch::onMain([weakSelf] {
        if (const auto self = std::static_pointer_cast<ZKComposeViewController>(weakSelf.lock())) self->tableViewAutoSize();
    });
}

// ---- the input bar ----

int ZKComposeViewController::sectionOfMessage(const CEIMUserMsg& message)
{
    // Room messages are shown in section 1 and everything else in section 0. The inserted row must
    // use the same section as the data source, or the table's counts won't agree.
    return dynamic_cast<const CEIMMUCMsg*>(&message) ? 1 : 0;
}

// The result of send() is dropped and the notifications go out either way, so observers must read
// the outcome from the message itself. A room message is announced under two names, a single chat
// under one, and a message of neither kind is not sent at all.
void ZKComposeViewController::sendAndAnnounce(const std::shared_ptr<CEIMUserMsg>& message)
{
    auto& center = ns::NotificationCenter::defaultCenter();
    if (const auto chat = std::dynamic_pointer_cast<CEIMSUCMsg>(message)) {
        (void)send(chat, nullptr);
        center.postNotificationName(kComposeSucStatusNotification, chat);
    } else if (const auto room = std::dynamic_pointer_cast<CEIMMUCMsg>(message)) {
        (void)send(room, nullptr);
        center.postNotificationName(kComposeMucStatusNotification, room);
        center.postNotificationName(kComposeMucSendNotification, room);
    }
}

void ZKComposeViewController::sendTypedText()
{
    if (!command_ || !inputBackgroundView()) return;
    const auto message = command_->excute();
    // Without a message the method stops before the bar is cleared, so the typed text stays for
    // another try.
    if (!message) return;
    sendAndAnnounce(message);
    inputBackgroundView()->setText("");

    // The array grows before the table hears of the new row, as the table may ask its data source
    // for the new count during the update. With 5 messages shown, the new one becomes row 5.
    dataSourceArr_.push_back(message);
    const int row = static_cast<int>(dataSourceArr_.size()) - 1;
    const auto& table = tableView();
    table->beginUpdates();
    table->insertRowsAtIndexPathswithRowAnimation({ui::IndexPath{sectionOfMessage(*message), row}},
                                                  ui::TableViewRowAnimation::None);
    table->endUpdates();
    UITableViewAdditions::scrollToLastRow(*table, false);
}

void ZKComposeViewController::insertEmoticon(const std::string& emoticon)
{
    const auto& bar = inputBackgroundView();
    if (!bar) return;
    const std::string text = bar->text();
    // Lengths and positions are counted in UTF-16 units, like the range the bar reports, not in
    // the bytes of the std::string. A character outside the basic plane counts as 2.
    const std::size_t length = ns::utf16Length(text);
    const std::size_t added = ns::utf16Length(emoticon);
    // An emoticon that doesn't fit whole is dropped rather than cut, since a part of its text
    // would no longer stand for it.
    if (length + added > ZKKeyboardView::kTextLimit) return;

    std::string result;
    const std::size_t at = textRange_.location;
    // Inserts at the caret if that lies inside the text. For "Hello" with the caret at 2 and a
    // 3-unit emoticon, the result is "He", the emoticon, "llo", and the caret moves to 5. An
    // unknown position, or one at or past the end, appends instead.
    if (at != kZKEmojiRangeNotFound && at != ns::Range::NotFound && at < length) {
        result = ns::utf16Substring(text, 0, at) + emoticon + ns::utf16Substring(text, at, length - at);
        textRange_ = {at + added, textRange_.length};
    } else {
        result = text + emoticon;
        textRange_ = {length + added, textRange_.length};
    }
    // The bar gets the new range before the new text, and textRange_ already holds it, so a second
    // emoticon picked straight after goes behind the first.
    bar->setEmojiRange(textRange_);
    bar->setText(result);
}

// Keeps the last message visible while the bar changes height. The difference is negative for a
// growing bar. With the bar's top at 350, a content height of 340 and a difference of -20, the
// table's top goes to min(0, 350 - 20 - 340) = -10, so the content ends at 330, the bar's coming
// top.
void ZKComposeViewController::inputHeightChanged(double difference)
{
    if (!inputBackgroundView()) return;
    const auto& table = tableView();
    // The bar has not moved yet: its top is still the old one.
    const double barTop = inputBackgroundView()->frame().minY();
    const double content = table->contentSize().height;
    gfx::Rect frame = table->frame();
    if (content < barTop) {
        // Content that ends between the bar's old and new top would go under the grown bar.
        frame = {0, std::min(0.0, barTop + difference - content), frame.width(), barTop};
    } else {
        // A table pushed up over a grown bar's overlap comes down no further than the top.
        frame.origin.y = std::min(0.0, frame.origin.y + difference);
    }
    // This frame is provisional: once the bar reports its move, tableViewAutoSize() computes the
    // place afresh from the bar's real top.
    table->setFrame(frame);
}

// ---- layout ----

void ZKComposeViewController::tableViewAutoSize()
{
    const auto& root = view();
    const auto& table = tableView();
    const auto& bar = inputBackgroundView();
    if (!bar) return;
    const double width = root->bounds().width();
    const double space = root->bounds().height() - bar->frame().height();
    const double content = table->contentSize().height;
    const double barTop = bar->frame().minY();
    if (content > space) {
        table->setFrame({0, barTop - space, width, space});
    } else {
        table->setFrame({0, std::min(0.0, barTop - content), width, space});
    }
    // With short content the lower part of the table reaches below the bar's top, so the table has
    // to lie behind the bar to leave it visible and tappable.
    root->sendSubviewToBack(table.get());
}

bool ZKComposeViewController::tableShowsItsEnd() const
{
    // Offsets are sums of row heights: a fraction of a point off is still the end.
    return tableView_ && tableView_->contentOffset().y >= tableView_->maximumContentOffset().y - 0.5;
}

void ZKComposeViewController::scrollTableToEnd()
{
    if (!tableView_) return;
    // Not animated, so the offset is final when the call returns. The horizontal offset is left as
    // it was.
    tableView_->setContentOffset({tableView_->contentOffset().x, tableView_->maximumContentOffset().y}, false);
}

// The order matters: the reload settles the content height, the fit settles the frame, and the
// furthest offset depends on both, so scrolling comes last. endShown is the answer from before the
// change; a reader who had scrolled up is not pulled to the end.
void ZKComposeViewController::viewDidResize(gfx::Size oldSize, bool endShown)
{
    if (!tableView_) return;
    // The bubbles wrap to the table's width: rows measured at another width would be cut or
    // overlap, and the content size would not reach the last row's end.
    if (view()->bounds().width() != oldSize.width) tableView_->reloadData();
    // Fitted while the view was changing (the new content size is observed), the table went by
    // the bar's old place.
    tableViewAutoSize();
    if (endShown) scrollTableToEnd();
}

// Opens the conversation at its newest message. The frame is fitted first because the furthest
// offset depends on the table's height. Screens without a bar keep their starting position.
void ZKComposeViewController::viewDidEnterWindow()
{
    if (!tableView_ || !inputBackgroundView()) return;
    tableViewAutoSize();
    scrollTableToEnd();
}

// ---- actions ----

void ZKComposeViewController::endInputEditing()
{
    if (const auto& bar = inputBackgroundView()) bar->endEditing(true);
}

// Compares identity, not content, so a copy of a message is not mistaken for the original. Answers
// -1 when the object isn't in the array.
int ZKComposeViewController::indexOfObject(const ns::Object* object) const
{
    for (std::size_t i = 0; i < dataSourceArr_.size(); ++i) {
        if (dataSourceArr_[i].get() == object) return static_cast<int>(i);
    }
    return -1;
}

void ZKComposeViewController::retryWithCell(SucMsgCell& cell)
{
    endInputEditing();
    const auto& table = tableView();
    const auto indexPath = table->indexPathForCell(&cell);
    // The cell may have left the table, or the array may have shrunk, since the tap. The row
    // number is used directly as an index into dataSourceArr_, whatever the section.
    if (!indexPath || indexPath->row < 0 || std::size_t(indexPath->row) >= dataSourceArr_.size()) return;
    const auto message = std::dynamic_pointer_cast<CEIMUserMsg>(dataSourceArr_[std::size_t(indexPath->row)]);
    if (!message) return;

    // Pictures and voice messages are sent again as the same object, so they keep their place in
    // the list and only their own row is redrawn.
    if (message->Face() == kFaceImage || message->Face() == kFaceVoice) {
        (void)reSend(message);
        table->reloadRowsAtIndexPathswithRowAnimation({*indexPath}, ui::TableViewRowAnimation::None);
        return;
    }

    // Other messages go out as a fresh copy at the end of the list, and the old entry is dropped:
    // from A, B, C a retry of B leads to A, B, C, B' and then to A, C, B'. The old object stays
    // untouched, and a failed copy changes nothing.
    const auto copy = std::dynamic_pointer_cast<CEIMUserMsg>(message->copy());
    if (!copy) return;
    if (const auto room = std::dynamic_pointer_cast<CEIMMUCMsg>(copy)) room->setIsMe(true);
    // The new time matches the copy's new place at the end, and the status makes it show as under
    // way before reSend() is called.
    copy->setStamp(KArith::localCurrentData());
    copy->setStatus(kMsgStatusSending);
    dataSourceArr_.push_back(copy);
    (void)reSend(copy);
    auto& center = ns::NotificationCenter::defaultCenter();
    if (std::dynamic_pointer_cast<CEIMSUCMsg>(copy)) {
        center.postNotificationName(kComposeSucStatusNotification, copy);
    } else if (std::dynamic_pointer_cast<CEIMMUCMsg>(copy)) {
        center.postNotificationName(kComposeMucStatusNotification, copy);
        center.postNotificationName(kComposeMucSendNotification, copy);
    }
    // The position is looked up again by identity rather than taken from indexPath, so it still
    // holds if the list changed during the sending or the notifications.
    const int old = indexOfObject(message.get());
    if (old >= 0) dataSourceArr_.erase(dataSourceArr_.begin() + old);
    table->reloadData();
    UITableViewAdditions::scrollToBottom(*table, true);
}

std::filesystem::path ZKComposeViewController::accountFolder() const
{
    const auto own = KovaltService::sharedKovaltService().curContact();
    // The empty path is the sign for "no account"; composeIsRegularFileInside() then refuses
    // whatever it is asked about.
    if (!own || own->JID().empty()) return {};
    return KSHomeDirectoryForJID(own->JID(), false);
}

// Handles the links tapped in message bubbles by their form. A leading slash is tested first, so a
// local path that happens to end in "reload" is still treated as a picture and not as a command.
void ZKComposeViewController::openURL(const std::string& url)
{
    if (!url.empty() && url.front() == '/') {
        const std::filesystem::path path(url);
        const std::string extension = path.extension().string();
        // Only a picture the account itself holds opens: any other path (another account's
        // files, a device file, a FIFO that would block the main thread) opens nothing.
        if (extension.size() <= 1 || !composeIsRegularFileInside(path, accountFolder())) return;
        const auto window = ui::Application::shared().keyWindow();
        const auto root = window ? window->rootViewController() : nullptr;
        if (!root) return;
        const auto& rootView = root->view();
        auto viewer = ZKImageView::initWithFrame(rootView->bounds());
        // An unreadable picture leaves the viewer empty, to be closed by a tap.
        viewer->setImagewithBackground(gfx::Image::fromFile(path), gfx::Color::blackColor());
        viewer->setDelegate(std::dynamic_pointer_cast<ZKImageViewDelegate>(shared_from_this()));
        viewer->setAlpha(0);
        // Added to the window's root view, not to this screen's own, so the viewer covers the
        // navigation bar and the neighbouring panes as well. It is added fully transparent so that
        // the fade has something to start from.
        rootView->addSubview(viewer);
        viewer_ = viewer;
        ui::View::animate(kViewerFadeDuration, [&viewer] { viewer->setAlpha(1); });
        return;
    }
    if (url.rfind("Location", 0) == 0) return;
    if (composeEndsWith(url, "hitToLoad") || composeEndsWith(url, "reload")) {
        tableView()->reloadData();
        return;
    }
    // Web addresses, numbers and anything else: no browser, dialler or mail starts from here.
}

// Starts only the transfers whose cells are on screen, so scrolling past old files doesn't fetch
// them all. A transfer that is in any state but waiting is left alone, which keeps repeated calls
// from starting it twice.
void ZKComposeViewController::performReceiveTask()
{
    if (!receivesAutomatically()) return;
    const auto& table = tableView();
    for (const auto& visible : table->visibleCells()) {
        const auto cell = std::dynamic_pointer_cast<SucMsgCell>(visible);
        const auto message = cell ? cell->userInfo() : nullptr;
        const auto task = message ? message->FTTask() : nullptr;
        if (task && task->Status() == kFTStatusWaiting) (void)startReceive(*task, true);
    }
    table->reloadData();
}

void ZKComposeViewController::updateUI()
{
    // Uses the member and not tableView(), so an update that arrives before the view is loaded
    // doesn't force the table into being.
    if (tableView_) tableView_->reloadData();
}

void ZKComposeViewController::tapHandler(ZKImageView& viewer)
{
    // The completion runs after the fade, when the viewer may already be gone, so it holds a weak
    // reference. The fade block itself uses the plain reference.
    const std::weak_ptr<ns::Object> weakViewer = viewer.weak_from_this();
    ui::View::animate(kViewerFadeDuration, [&viewer] { viewer.setAlpha(0); }, [weakViewer](bool) {
        if (const auto closing = std::static_pointer_cast<ui::View>(weakViewer.lock())) closing->removeFromSuperview();
    });
}

void ZKComposeViewController::onMainIfAlive(std::weak_ptr<ns::Object> weak,
                                            std::function<void(ZKComposeViewController&)> work)
{
    // The weak reference is locked on the main thread just before the work runs, so the screen
    // stays alive for the whole of it and is never touched from the calling thread.
    dispatch::onMain([weak, work = std::move(work)] {
        if (const auto self = std::static_pointer_cast<ZKComposeViewController>(weak.lock())) work(*self);
    });
}

// Tells a missing code from a code of 0: no dictionary, no "code" entry or a value that isn't a
// number all give nullopt.
std::optional<int> ZKComposeViewController::transferCode(const ns::Notification& notification)
{
    if (!notification.userInfo.isDictionary()) return std::nullopt;
    const ns::Value* value = notification.userInfo.dictionary().find("code");
    if (!value || !value->isNumber()) return std::nullopt;
    return int(value->intValue());
}

// ---- pictures and transfers ----

void ZKComposeViewController::showFailureHUD(const std::string& text)
{
    auto hud = ui::ProgressHUD::showHUDAddedToanimated(*view(), true);
    hud->setMode(ui::ProgressHUDMode::CustomView);
    hud->setCustomView(std::make_shared<ui::ImageView>(skinImage("tips_failed")));
    hud->setLabelText(text);
    // The HUD takes itself out of the view when it hides, so nothing has to keep or clean up a
    // reference to it.
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hideafterDelay(true, kHUDSeconds);
}

void ZKComposeViewController::updateTransferResult(const CEIMFTTask&)
{
    updateUI();
    if (isBottomed()) UITableViewAdditions::scrollToBottom(*tableView(), true);
}

void ZKComposeViewController::fileTransferFailed(int code)
{
    endInputEditing();
    // Only this one code is explained to the user; other failures just close the keyboard. An
    // empty text from the string table also shows no HUD.
    if (code != kStorageUnavailableCode) return;
    const std::string text = stringWithKey("STR_Suc_StorageUnavailable");
    if (!text.empty()) showFailureHUD(text);
}

// Finds a free name by trying to create it. For pic.jpg the attempts are pic.jpg, pic (2).jpg, pic
// (3).jpg and so on up to pic (999).jpg. The result is the path really written, which may differ
// from the one asked for, so callers must go on with the returned path.
std::optional<std::filesystem::path> ZKComposeViewController::writeNewPictureFile(const std::filesystem::path& first,
                                                                                  const std::vector<std::uint8_t>& jpeg)
{
    if (first.empty() || jpeg.empty()) return std::nullopt;
    const std::filesystem::path stem = first.parent_path() / first.stem();
    const std::string extension = first.extension().string();
    for (int n = 1; n < 1000; ++n) {
        const std::filesystem::path candidate =
            n == 1 ? first : std::filesystem::path(stem.string() + " (" + std::to_string(n) + ")" + extension);
        bool taken = false;
        if (composeWriteNewFile(candidate, jpeg, taken)) return candidate.lexically_normal();
        // A failure other than a taken name, such as a full disk or a missing folder, would meet
        // the next name as well, so the search ends.
        if (!taken) break;
    }
    return std::nullopt;
}

// Describes a picture that is already on disk; the file must be completely written before this is
// called, since its size and hash are read from it here. If they can't be read, the task carries
// size 0 or an empty hash instead of failing.
std::shared_ptr<CEIMFTTask_Image> ZKComposeViewController::pictureTask(const std::filesystem::path& path,
                                                                       const std::string& taskID, int formType,
                                                                       const ns::Date& now)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    auto task = std::make_shared<CEIMFTTask_Image>();
    task->setTaskID(taskID);
    task->setImgID(taskID);
    task->setFormType(formType);
    task->setTaskType(kFTTaskSend);
    task->setFileType(kFTFileImage);
    task->setSendTime(now);
    const auto& file = task->FileInfo();
    file->setFileName(path.filename().string());
    file->setFilePathName(path.string());
    file->setFileHash(KArith::FileMD5(path.string()).value_or(""));
    file->setFileModifyTime(now);
    file->setFileSize(error ? 0 : std::int32_t(size));
    return task;
}

void ZKComposeViewController::insertRowsKeepingPosition(std::size_t at, const std::vector<std::shared_ptr<ns::Object>>& rows)
{
    const auto& table = tableView();
    // Height and offset are taken before the array changes, because the correction at the end
    // needs the distance from the old top row to the end of the content.
    const double contentBefore = table->contentSize().height;
    const double offsetBefore = table->contentOffset().y;
    // A position past the end, such as 50 in a list of 20, becomes an append.
    at = std::min(at, dataSourceArr_.size());
    // Left out, a repeated row also keeps the count the next page is asked from right.
    std::unordered_set<std::int32_t> shown;
    for (const auto& row : dataSourceArr_) {
        if (const auto* message = dynamic_cast<const CEIMMsgBase*>(row.get()); message && message->RecordID() != 0)
            shown.insert(message->RecordID());
    }
    std::vector<std::shared_ptr<ns::Object>> fresh;
    for (const auto& row : rows) {
        const auto* message = dynamic_cast<const CEIMMsgBase*>(row.get());
        // Rows that aren't messages, and messages with record ID 0, can't be matched and are let
        // through.
        if (!message || message->RecordID() == 0 || !shown.count(message->RecordID())) fresh.push_back(row);
    }
    dataSourceArr_.insert(dataSourceArr_.begin() + std::ptrdiff_t(at), fresh.begin(), fresh.end());
    table->reloadData();
    setLoading(false);
    // The row that was at the top stays where it was.
    const double contentAfter = table->contentSize().height;
    // What lies below the inserted rows keeps its height, so the distance to the end stays the
    // same. With a height of 1000 and an offset of 100 that distance is 900; when the height grows
    // to 1600, the new offset is 1600 - 900 = 700, which is the old offset plus the 600 added
    // above.
    table->scrollRectToVisible({0, contentAfter - (contentBefore - offsetBefore), table->bounds().width(),
                                table->bounds().height()},
                               false);
}

void ZKComposeViewController::morePicked(int action)
{
    endInputEditing();
    const std::int64_t free = KArith::freeDiskSpaceInBytes();
    // A negative value means that the free space couldn't be read, and it is treated like a full
    // disk. The test comes before the picker opens, so nobody chooses a picture that can't be
    // stored.
    if (free < 0 || free < ZKKeyboardView::kFreeSpaceThreshold) {
        showFailureHUD(stringWithKey("STR_PUBLIC_DiskFull"));
        return;
    }
    ui::ImagePickerControllerSourceType source;
    if (action == kComposeActionLibrary) {
        source = ui::ImagePickerControllerSourceType::PhotoLibrary;
    } else if (action == kComposeActionCamera) {
        // On a device without a camera the choice does nothing.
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

void ZKComposeViewController::closePicker()
{
    // The picker may answer while it is still being presented; it is taken down once that
    // presentation is over.
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    // The closure takes its own copy of picker_ before the reset below. This keeps the picker
    // alive while it is still inside its delegate call and until it has been dismissed.
    dispatch::mainQueue().async([weak, picker = picker_] {
        const auto self = std::static_pointer_cast<ZKComposeViewController>(weak.lock());
        if (!self || !picker) return;
        // The outermost controller (the navigation controller) presented it.
        ui::ViewController* presenter = self.get();
        while (presenter->parentViewController()) presenter = presenter->parentViewController();
        // The comparison makes sure that only this picker is dismissed, not something else that
        // the presenter has put up in the meantime.
        if (presenter->presentedViewController() == picker) presenter->dismissViewControllerAnimatedcompletion(true);
    });
    picker_.reset();
    if (const auto app = ZKAppDelegate::sharedInstance()) {
        if (const auto& button = app->globalButton()) button->setHidden(false);
    }
}

void ZKComposeViewController::imagePickerControllerdidFinishPickingMediaWithInfo(ui::ImagePickerController&,
                                                                                 const ui::ImagePickerInfo& info)
{
    // Closing comes before the checks, so the picker also goes away when it delivers no usable
    // picture.
    closePicker();
    const auto original = info.find(ui::kImagePickerControllerOriginalImage);
    if (original == info.end() || original->second.isNull()) return;
    sendPickedImage(UIImageUtils::autoScale(original->second));
}

void ZKComposeViewController::imagePickerControllerDidCancel(ui::ImagePickerController&) { closePicker(); }

// ---- table defaults ----

int ZKComposeViewController::tableViewnumberOfRowsInSection(ui::TableView&, int) { return 0; }

// These answers describe an empty table; a screen that shows messages overrides them together,
// since the row count, the heights and the cells have to agree.
double ZKComposeViewController::tableViewheightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return 0; }

std::shared_ptr<ui::TableViewCell> ZKComposeViewController::tableViewcellForRowAtIndexPath(ui::TableView&,
                                                                                          const ui::IndexPath&)
{
    return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cellIdentifier");
}

// The cell displayed last decides: of 20 messages, row 19 sets bottomed_ to true and row 18 sets
// it back to false. With no messages the unsigned size() - 1 wraps to the largest value, so the
// answer is false.
void ZKComposeViewController::tableViewwillDisplayCellforRowAtIndexPath(ui::TableView&, ui::TableViewCell&,
                                                                        const ui::IndexPath& indexPath)
{
    // Compared unsigned, as the count may be 0.
    bottomed_ = static_cast<std::size_t>(indexPath.row) >= dataSourceArr_.size() - 1;
}

void ZKComposeViewController::scrollViewWillBeginDragging(ui::ScrollView&) { endInputEditing(); }

// Receiving waits until the scrolling has come to rest, since performReceiveTask() goes by the
// visible cells and reloads the table, which would disturb a moving list. Scrolling done by code
// ends in the next method instead.
void ZKComposeViewController::scrollViewDidEndDecelerating(ui::ScrollView&) { performReceiveTask(); }

void ZKComposeViewController::scrollViewDidEndScrollingAnimation(ui::ScrollView&) { performReceiveTask(); }

// A touch that reaches the screen itself, in whichever phase, puts the keyboard away.
void ZKComposeViewController::touchesBegan(const ui::TouchSet&, const ui::Event*) { endInputEditing(); }

void ZKComposeViewController::touchesMoved(const ui::TouchSet&, const ui::Event*) { endInputEditing(); }

void ZKComposeViewController::touchesEnded(const ui::TouchSet&, const ui::Event*) { endInputEditing(); }

void ZKComposeViewController::touchesCancelled(const ui::TouchSet&, const ui::Event*) { endInputEditing(); }
