/*
 * Drives the home screen's two changing columns. A dock choice swaps a cached list into the master
 * column; a choice in that list picks a detail screen by the object's type and slides it in. The
 * open detail is detailChild_, whose root is published under a lock for readers on other threads.
 * Clearing the shared user info comes back through an observer, which closes the detail that
 * showed it. Threads that wait for the main thread do so through a gate that the destructor
 * closes. The background view must exist before a list or detail is chosen, since both are placed
 * by it.
 */
#include "app/Controllers/ZKHomeViewController.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "app/Controllers/BrtMsgViewController.h"
#include "app/Controllers/InfoViewController.h"
#include "app/Controllers/SecurityPswd/SecurityPswdViewController.h"
#include "app/Controllers/ZKCellHandlerScreen.h"
#include "app/Controllers/ZKExtViewController.h"
#include "app/Controllers/ZKMucViewController.h"
#include "app/Controllers/ZKSucViewController.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "app/Models/CEIMSUCMsg+Helpers.h"
#include "app/Views/Dock/ZKDockItem.h"
#include "app/Views/Dock/ZKDockView.h"
#include "app/Views/Dock/ZKMenuView.h"
#include "app/Views/GlobalButton.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/categories/UIColorAdditions.h"

namespace {

// The first controller of the detail of the home screen that appears, for readers on any thread.
std::mutex shownDetailLock;
// A strong reference, so a reader's copy stays usable after the detail closes. It must therefore
// be replaced or cleared when the detail changes or the screen disappears, or it would keep a
// closed screen alive.
std::shared_ptr<ui::ViewController> shownDetail;  // shownDetailLock

// The detail area's grey and the sheets' grey.
gfx::Color homeGreyLevel(int level) { return gfx::Color::rgb(level / 255.0, level / 255.0, level / 255.0); }

// The object a detail's root shows (its userInfo), null for another kind of screen.
ns::Value homeDetailUserInfo(const std::shared_ptr<ui::NavigationController>& detail)
{
    // A navigation controller with an empty stack counts as no detail; front() on an empty stack
    // would be undefined.
    if (!detail || detail->viewControllers().empty()) return {};
    return detail->viewControllers().front()->valueForKey("userInfo");
}

std::shared_ptr<ui::ViewController> homeDetailRoot(const std::shared_ptr<ui::NavigationController>& detail)
{
    if (!detail || detail->viewControllers().empty()) return nullptr;
    return detail->viewControllers().front();
}

// Gives null when the registry's object is not a Screen, so callers test the result before they
// initialise it.
template <class Screen>
std::shared_ptr<Screen> makeHomeScreen(const char* name)
{
    return std::dynamic_pointer_cast<Screen>(ns::ClassRegistry::shared().create(name));
}

// Two separate objects match when both are CEIMContacts with the same JID. An empty JID matches
// nothing but the very same object, so two contacts without one are not taken for each other.
bool homeSameContact(const std::shared_ptr<ns::Object>& a, const std::shared_ptr<ns::Object>& b)
{
    if (!a || !b) return false;
    if (a == b) return true;
    const auto ca = std::dynamic_pointer_cast<CEIMContact>(a);
    const auto cb = std::dynamic_pointer_cast<CEIMContact>(b);
    return ca && cb && !ca->JID().empty() && ca->JID() == cb->JID();
}

// Null, a value that is not an object and a RoomID that is not a string all give an empty id,
// which the caller must treat as no room rather than compare.
std::string homeRoomIdOf(const ns::Value& value)
{
    const ns::Value id = value.isObject() && value.object() ? value.object()->valueForKey("RoomID") : ns::Value();
    return id.isString() ? id.string() : std::string();
}

}  // namespace

// Held by shared_ptr apart from the screen, so a waiting thread can still use the mutex and
// condition after the screen is destroyed.
struct ZKHomeMainGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;  // mutex
};

void homeRunOnMainWaiting(const std::shared_ptr<ZKHomeMainGate>& gate, const std::function<void()>& task)
{
    // Queueing the task and then waiting here would block the main thread on work that only it can
    // run.
    if (dispatch::isMainThread()) {
        task();
        return;
    }
    // Shared rather than on the stack: when the gate closes, the waiter returns early while the
    // queued task may still run and write the flag. For the same reason the task itself must not
    // refer to the waiter's locals.
    auto done = std::make_shared<bool>(false);  // gate->mutex
    dispatch::mainQueue().async([gate, done, task] {
        task();
        {
            // Written under the mutex the waiter holds while testing its condition, so the wake-up
            // cannot fall between its test and its sleep.
            std::lock_guard lock(gate->mutex);
            *done = true;
        }
        gate->changed.notify_all();
    });
    std::unique_lock lock(gate->mutex);
    gate->changed.wait(lock, [&] { return *done || gate->closed; });
}

ZKHomeViewController::ZKHomeViewController() : mainGate_(std::make_shared<ZKHomeMainGate>()) {}

ZKHomeViewController::~ZKHomeViewController()
{
    {
        // Releases the threads waiting in homeRunOnMainWaiting. Their queued tasks may still run
        // later, find the weak reference expired and do nothing.
        std::lock_guard lock(mainGate_->mutex);
        mainGate_->closed = true;
    }
    mainGate_->changed.notify_all();
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    GlobalCore::sharedInstance().removeUserInfoObserver(this);
    // Only while still appeared: after viewWillDisappear the entry is already cleared, and another
    // home screen may have published its own detail since.
    if (isAppeared()) publishShownDetail(false);
    // The quick-action button belongs to this login (its handler with it): a new one is made
    // for the next.
    if (const auto delegate = ZKAppDelegate::sharedInstance()) delegate->setGlobalButton(nullptr);
}

// Needs a shared_ptr that already owns the screen, so it cannot be used in the constructor or
// destructor.
std::shared_ptr<ZKHomeViewController> ZKHomeViewController::self()
{
    return std::static_pointer_cast<ZKHomeViewController>(shared_from_this());
}

void ZKHomeViewController::handOverQuickActions(GlobalButton& button)
{
    button.setButtonHandler([weak = std::weak_ptr<ZKHomeViewController>(self())](const std::shared_ptr<GlobalButtonItem>& item) {
        if (const auto home = weak.lock()) home->selectGlobalButtonWithItem(item);
    });
}

void ZKHomeViewController::loadView()
{
    auto view = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
    view->setBackgroundColor(gfx::Color::white(1));
    setView(view);
}

void ZKHomeViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    std::weak_ptr<ZKHomeViewController> weak = self();
    auto& center = ns::NotificationCenter::defaultCenter();
    // The observer takes the gate and a weak reference, not the screen. A strong one held by a
    // waiting thread would put off the destructor that closes the gate, and could make that thread
    // the one to destroy the screen.
    center.addObserver(this, [weak, gate = mainGate_](const ns::Notification&) {
        homeRunOnMainWaiting(gate, [weak] {
            if (const auto home = weak.lock()) home->close();
        });
    }, "kCleanAllRecordNotification");
    buildChannelSide();

    if (GlobalCore::sharedInstance().firstLogin()) {
        // Kept in a member so that the button callback can tell this alert from others by its
        // address.
        firstLoginAlert_ = std::make_shared<ui::AlertView>(
            stringWithKey("STR_Setting_Pswd"), stringWithKey("STR_SecurityPswd_Alert"),
            std::static_pointer_cast<ui::AlertViewDelegate>(self()), stringWithKey("STR_Setting_Title"),
            std::vector<std::string>{stringWithKey("STR_About_Cancel")});
        firstLoginAlert_->show();
    }
    setEdgesForExtendedLayout(ui::RectEdgeNone);

    const double top = homeContentTop();
    baffleView_ = std::make_shared<ui::View>(view()->bounds());
    baffleView_->setBackgroundColor(gfx::Color::clearColor());
    baffleView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    view()->addSubview(baffleView_);
    if (top > 0) {
        statusStrip_ = std::make_shared<ui::View>(gfx::Rect{0, 0, view()->bounds().width(), top});
        statusStrip_->setBackgroundColor(gfx::Color::blackColor());
        statusStrip_->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
        view()->addSubview(statusStrip_);
    }
    // The detail area takes what the dock and master list leave: on a view 1024 wide, 1024 - 399 =
    // 625 points.
    backgroundView_ = std::make_shared<ui::View>(gfx::Rect{kDetailX, top, view()->bounds().width() - kDetailX, kContentHeight});
    backgroundView_->setBackgroundColor(homeGreyLevel(251));
    // Details start and end their slide at negative x inside this view; without clipping they
    // would be drawn across the master list and the dock.
    backgroundView_->setClipsToBounds(true);
    view()->addSubview(backgroundView_);
    view()->bringSubviewToFront(backgroundView_.get());

    refreshShortCutChannels();
    if (const auto delegate = ZKAppDelegate::sharedInstance()) handOverQuickActions(*delegate->globalButton());

    dockView_ = std::make_shared<ZKDockView>();
    // Weak, because the screen owns the dock and the dock owns this handler; a strong reference
    // would keep both alive for good.
    dockView_->dockItemHandler = [weak](const std::shared_ptr<ZKDockItem>& item) {
        if (const auto home = weak.lock()) home->selectChildWithItem(item);
    };
    dockView_->rotateToOrientation(interfaceOrientation());
    view()->addSubview(dockView_);

    const auto messages = dockItemAt(ZKDockPlace::Messages);
    // Comes after the background view and dock exist, since selecting a list inserts its view
    // below the background view.
    selectChildWithItem(
        ZKDockItem::itemWithIconhighlightIconclassName(messages->icon, messages->highlightIcon, messages->className));

    GlobalCore::sharedInstance().addUserInfoObserver(
        this, [weak](const std::shared_ptr<ns::Object>& newValue, const std::shared_ptr<ns::Object>& oldValue) {
            // Queued even when the change is made on the main thread, so a selection that changes
            // the user info midway finishes first and userInfoChanged sees the new detail, not the
            // one being replaced.
            dispatch::mainQueue().async([weak, newValue, oldValue] {
                if (const auto home = weak.lock()) home->userInfoChanged(newValue, oldValue);
            });
        });
}

void ZKHomeViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // A detail chosen before the screen appeared, when showDetail and setDetailChild publish
    // nothing, becomes visible to other threads here.
    publishShownDetail(true);
}

void ZKHomeViewController::viewWillDisappear(bool animated)
{
    publishShownDetail(false);
    ui::ViewController::viewWillDisappear(animated);
    // A sheet goes with the screen, unless it is just coming in.
    if (presentedViewController() && !sheetComingIn_) dismissViewControllerAnimatedcompletion(false);
}

void ZKHomeViewController::presentAnimated(const std::shared_ptr<ui::ViewController>& sheet)
{
    // One sheet at a time: a request made while another is up is dropped, not queued.
    if (presentedViewController()) return;
    // Set before presenting, because viewWillDisappear may run as part of it and would otherwise
    // dismiss the very sheet being shown.
    sheetComingIn_ = true;
    std::weak_ptr<ZKHomeViewController> weak = self();
    presentViewControlleranimatedcompletion(sheet, true, [weak] {
        if (const auto home = weak.lock()) home->sheetComingIn_ = false;
    });
}

void ZKHomeViewController::willRotateToInterfaceOrientationduration(int orientation, double duration)
{
    if (!dockView_) return;
    const auto dock = dockView_;
    ui::View::animate(duration, [dock, orientation] { dock->rotateToOrientation(orientation); });
}

// ---------------------------------------------------------------- master list

void ZKHomeViewController::selectChildWithItem(const std::shared_ptr<ZKDockItem>& item)
{
    // The null detail means that switching to another list also closes the open detail.
    selectChildWithItemwithSelectDetailChildItem(item, {});
}

void ZKHomeViewController::selectChildWithItemwithSelectDetailChildItem(const std::shared_ptr<ZKDockItem>& item,
                                                                         const ns::Value& detail)
{
    if (!item) return;
    // The avatar item has no list of its own, so the current one stays. Wrapping the contact in an
    // array takes the card branch of selectDetailChildWithIndexPath, which also clears the shared
    // user info.
    if (item->className == "InfoViewController") {
        const auto own = KovaltService::sharedKovaltService().curContact();
        if (own) selectDetailChildWithIndexPath(ns::Value(ns::Array{ns::Value(std::shared_ptr<ns::Object>(own))}));
        return;
    }
    std::shared_ptr<ui::NavigationController> child;
    if (const auto found = allChilds_.find(item->className); found != allChilds_.end()) child = found->second;
    if (!child) {
        const auto object = ns::ClassRegistry::shared().create(item->className);
        const auto screen = std::dynamic_pointer_cast<ui::ViewController>(object);
        if (!screen) return;
        if (const auto list = std::dynamic_pointer_cast<ZKCellHandlerScreen>(object)) {
            std::weak_ptr<ZKHomeViewController> weak = self();
            // Every choice in a list comes back through this handler. It is weak because the home
            // screen keeps the list in allChilds_.
            list->initWithCellHandler([weak](const ns::Value& chosen) {
                if (const auto home = weak.lock()) home->selectDetailChildWithIndexPath(chosen);
            });
        }
        child = std::make_shared<ui::NavigationController>(screen);
        child->setNavigationBarHidden(!item->modal);
        screen->view()->setBackgroundColor(gfx::Color::white(1));
        if (item->modal) {
            child->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
            child->setPreferredContentSize({420, 436});
            child->view()->setBackgroundColor(homeGreyLevel(78));
            child->view()->layer().setCornerRadius(5);
            child->view()->setClipsToBounds(true);
            // Returns before the cache is filled: a modal item gets a new screen on each choice,
            // and the current list and detail stay as they are.
            presentAnimated(child);
            return;
        }
        addChildViewController(child);
        child->didMoveToParentViewController(this);
        allChilds_[item->className] = child;
    }
    // Choosing the list already on screen changes nothing, and the open detail stays.
    if (child == currentChild_) return;
    if (currentChild_ && currentChild_->isViewLoaded()) currentChild_->view()->removeFromSuperview();
    if (!detail.isNull()) selectDetailChildWithIndexPath(detail);
    else close();
    // The list fills the gap between dock and detail exactly: 71 + 328 = 399, which is kDetailX.
    child->view()->setFrame({kDockWidth, homeContentTop(), kMasterWidth, kContentHeight});
    view()->insertSubviewBelow(child->view(), backgroundView_.get());
    ensureSeparatorLine();
    currentChild_ = child;
}

void ZKHomeViewController::ensureSeparatorLine()
{
    if (!separatorLine_) {
        separatorLine_ = std::make_shared<ui::View>(gfx::Rect{kDetailX, homeContentTop(), 1, kContentHeight});
        separatorLine_->setBackgroundColor(UIColorAdditions::colorWithHexString("cacaca"));
        view()->addSubview(separatorLine_);
    }
    // Repeated at each switch, as the line lies on the detail area's left edge and would be hidden
    // by a view above it.
    view()->bringSubviewToFront(separatorLine_.get());
}

// ---------------------------------------------------------------- detail

bool ZKHomeViewController::showsAlready(const ns::Value& object) const
{
    const auto root = homeDetailRoot(detailChild_);
    if (!root) return false;
    const ns::Value shown = root->valueForKey("userInfo");
    // A card's userInfo is read as an array with the contact first. A bare contact matches an open
    // card only when it is the user's own, because a bare contact of anyone else opens a chat
    // instead.
    if (std::dynamic_pointer_cast<InfoViewController>(root)) {
        const auto cardContact =
            shown.isArray() && !shown.array().empty() ? shown.array().front().object() : std::shared_ptr<ns::Object>();
        if (object.isArray()) return !object.array().empty() && object.array().front().object() == cardContact;
        const auto contact = object.objectAs<CEIMContact>();
        return contact && contact == cardContact && isMe(*contact);
    }
    if (!object.isObject() || !object.object()) return false;
    if (shown.isObject() && shown.object() == object.object()) return true;
    const auto newBrt = object.objectAs<CEIMBrtMsg>();
    const auto shownBrt = shown.objectAs<CEIMBrtMsg>();
    // Broadcasts, and rooms below, are compared by id, so a second object for the same record does
    // not slide in the same detail again.
    if (newBrt && shownBrt) return newBrt->RecordID() == shownBrt->RecordID();
    const auto newRoom = object.objectAs<CEIMMUCRoom>();
    const auto shownRoom = shown.objectAs<CEIMMUCRoom>();
    return newRoom && shownRoom && newRoom->RoomID() == shownRoom->RoomID();
}

void ZKHomeViewController::selectDetailChildWithIndexPath(const ns::Value& object)
{
    // Choices made during a slide are dropped, so at most one detail is on its way in.
    if (detailChildPushing_) return;
    if (showsAlready(object)) return;
    std::shared_ptr<ui::ViewController> root;
    const auto own = KovaltService::sharedKovaltService().curContact();
    // The type tests run in order and the first match decides. Without a known own contact, each
    // contact opens a chat rather than the card.
    if (const auto contact = object.objectAs<CEIMContact>()) {
        if (own && contact->JID() == own->JID()) {
            if (const auto card = makeHomeScreen<InfoViewController>("InfoViewController")) {
                card->initWithObjectstyle(contact, 12);
                root = card;
            }
        } else if (const auto chat = makeHomeScreen<ZKSucViewController>("ZKSucViewController")) {
            chat->initWithObject(contact);
            root = chat;
        }
    } else if (const auto sucMsg = object.objectAs<CEIMSUCMsg>()) {
        if (const auto chat = makeHomeScreen<ZKSucViewController>("ZKSucViewController")) {
            // The global qualifier is needed: the contact variable from the first condition is
            // still in scope in the else branches and hides the helper function.
            chat->initWithObjectwithMsg(::contact(*sucMsg), sucMsg);
            root = chat;
        }
    } else if (const auto sysMsg = object.objectAs<CEIMSysMsg>()) {
        if (const auto ext = makeHomeScreen<ZKExtViewController>("ZKExtViewController")) {
            ext->initWithObject(sysMsg);
            root = ext;
        }
    } else if (const auto brtMsg = object.objectAs<CEIMBrtMsg>()) {
        // This status opens the composer through resendBrtMsg and leaves the current detail in
        // place.
        if (brtMsg->Status() == 5) {
            resendBrtMsg(brtMsg);
            return;
        }
        if (const auto detail = makeHomeScreen<BrtMsgViewController>("BrtMsgViewController")) {
            detail->initWithBrtMsg(brtMsg);
            root = detail;
        }
    } else if (const auto room = object.objectAs<CEIMMUCRoom>()) {
        if (const auto chat = makeHomeScreen<ZKMucViewController>("ZKMucViewController")) {
            chat->initWithObject(room);
            root = chat;
            GlobalCore::sharedInstance().setUserInfo(room);
        }
    } else if (object.isArray() && !object.array().empty()) {
        if (const auto contact = object.array().front().objectAs<CEIMContact>()) {
            if (const auto card = makeHomeScreen<InfoViewController>("InfoViewController")) {
                // The observer later sees a change to null, but by then the card is the detail,
                // which userInfoChanged does not close.
                GlobalCore::sharedInstance().setUserInfo(nullptr);
                card->initWithObjectstyle(contact, 12);
                root = card;
            }
        }
    }
    // An object of no known type, or a screen that could not be made, leaves the open detail
    // untouched.
    if (root) showDetail(std::move(root));
}

void ZKHomeViewController::showDetail(std::shared_ptr<ui::ViewController> root)
{
    detailChildPushing_ = true;
    auto detail = std::make_shared<ui::NavigationController>(std::move(root));
    detail->navigationBar()->setTranslucent(false);
    addChildViewController(detail);
    const gfx::Rect area = backgroundView_->bounds();
    // Starts one full width to the left: in an area 625 wide the new detail goes from x -625 to 0,
    // while the old one is shifted by -625.
    detail->view()->setFrame({-area.width(), 0, area.width(), area.height()});
    backgroundView_->addSubview(detail->view());
    detail->didMoveToParentViewController(this);

    // The new detail is current from the start of the slide, so other threads and close() already
    // deal with it; the old one lives on in the completion block until it is removed.
    auto previous = std::exchange(detailChild_, detail);
    if (isAppeared()) publishShownDetail(true);
    std::weak_ptr<ZKHomeViewController> weak = self();
    ui::View::animate(
        kSlideDuration,
        [&] {
            detail->view()->setFrame({0, 0, area.width(), area.height()});
            if (previous) previous->view()->setTransform(gfx::AffineTransform::makeTranslation(-area.width(), 0));
        },
        [weak, previous](bool finished) {
            const auto home = weak.lock();
            if (!home) return;
            if (finished && previous) {
                previous->view()->removeFromSuperview();
                previous->removeFromParentViewController();
            }
            // Cleared even when the animation did not finish; otherwise
            // selectDetailChildWithIndexPath would refuse all later choices.
            home->detailChildPushing_ = false;
        });
}

void ZKHomeViewController::close()
{
    if (!detailChild_) return;
    const auto detail = detailChild_;
    const double width = detail->view()->bounds().width();
    std::weak_ptr<ZKHomeViewController> weak = self();
    ui::View::animate(
        kSlideDuration, 0, ui::AnimationOptionCurveLinear,
        [&] { detail->view()->setTransform(gfx::AffineTransform::makeTranslation(-width, 0)); },
        [weak, detail](bool finished) {
            const auto home = weak.lock();
            // An interrupted slide leaves the detail in place and current, with the user info
            // unchanged.
            if (!home || !finished) return;
            detail->view()->removeFromSuperview();
            detail->removeFromParentViewController();
            // Closing does not block new choices, so another detail may have been opened during
            // the slide; only the one that slid out is forgotten.
            if (home->detailChild_ == detail) {
                home->detailChild_ = nullptr;
                if (home->isAppeared()) home->publishShownDetail(true);
            }
            GlobalCore::sharedInstance().setUserInfo(nullptr);
        });
}

void ZKHomeViewController::setDetailChild(std::shared_ptr<ui::NavigationController> detail)
{
    if (detail == detailChild_) return;
    // Forces the view to load, since backgroundView_ is made in viewDidLoad and is used below.
    view();
    if (detailChild_) {
        detailChild_->view()->removeFromSuperview();
        detailChild_->removeFromParentViewController();
    }
    detailChild_ = std::move(detail);
    if (detailChild_) {
        addChildViewController(detailChild_);
        detailChild_->view()->setFrame(backgroundView_->bounds());
        backgroundView_->addSubview(detailChild_->view());
        detailChild_->didMoveToParentViewController(this);
    }
    if (isAppeared()) publishShownDetail(true);
}

void ZKHomeViewController::userInfoChanged(const std::shared_ptr<ns::Object>& newValue,
                                           const std::shared_ptr<ns::Object>& oldValue)
{
    // Only a change from some object to null can close a detail; replacing one object with another
    // leaves it open.
    if (!detailChild_ || newValue || !oldValue) return;
    const auto root = homeDetailRoot(detailChild_);
    const ns::Value shown = homeDetailUserInfo(detailChild_);
    bool closes = false;
    if (std::dynamic_pointer_cast<ZKExtViewController>(root) || std::dynamic_pointer_cast<BrtMsgViewController>(root)) {
        // Notices and broadcasts must be the very object that was cleared; an equal id is not
        // enough here.
        closes = shown.isObject() && shown.object() == oldValue;
    } else if (std::dynamic_pointer_cast<ZKSucViewController>(root)) {
        // The cleared object may be a message, the contact itself or something that offers a
        // contact by key; each is reduced to the peer before it is compared with the chat's.
        std::shared_ptr<ns::Object> peer;
        if (const auto msg = std::dynamic_pointer_cast<CEIMSUCMsg>(oldValue)) peer = contact(*msg);
        else if (std::dynamic_pointer_cast<CEIMContact>(oldValue)) peer = oldValue;
        else peer = oldValue->valueForKey("contact").object();
        closes = shown.isObject() && homeSameContact(shown.object(), peer);
    } else if (std::dynamic_pointer_cast<ZKMucViewController>(root)) {
        const std::string id = homeRoomIdOf(ns::Value(oldValue));
        // The empty test keeps two missing ids from matching and closing a room that has nothing
        // to do with the change.
        closes = !id.empty() && homeRoomIdOf(shown) == id;
    }
    if (closes) close();
}

void ZKHomeViewController::alertViewclickedButtonAtIndex(ui::AlertView& alert, int buttonIndex)
{
    // Button 0 of the first-login prompt opens the password sheet; other buttons and other alerts
    // are ignored.
    if (&alert != firstLoginAlert_.get() || buttonIndex != 0) return;
    const auto lock = makeHomeScreen<SecurityPswdViewController>("SecurityPswdViewController");
    if (!lock) return;
    lock->setMode(1);
    lock->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    presentAnimated(lock);
}

std::shared_ptr<ui::ViewController> ZKHomeViewController::shownDetailRoot()
{
    // The pointer is copied while the lock is held, so the caller owns its reference and needs no
    // lock afterwards.
    std::lock_guard lock(shownDetailLock);
    return shownDetail;
}

void ZKHomeViewController::publishShownDetail(bool shown)
{
    // Reads detailChild_ before taking the lock: that member belongs to the main thread, and the
    // lock guards only the published pointer.
    std::shared_ptr<ui::ViewController> root = shown ? homeDetailRoot(detailChild_) : nullptr;
    std::lock_guard lock(shownDetailLock);
    shownDetail = std::move(root);
}
