// The home screen's side that is not the master-detail frame: the panel of web-app channels,
// the app manager, a channel's web view, the quick actions (a new room, a new broadcast) and
// resending a failed broadcast.
#include <algorithm>
#include <utility>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomActions.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "PubArith/KArith.h"
#include "app/Controllers/AppManagerViewController.h"
#include "app/Controllers/AppPanelViewController.h"
#include "app/Controllers/NewBrtViewController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Controllers/ZKWebViewController.h"
#include "app/GlobalCore/AppHooks.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIButton+UIButtonHelpers.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/MGTExtension/impl/MGTServiceExtension.h"
#include "app/Models/AppPayloads.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "app/Views/Dock/ZKDockItem.h"
#include "app/Views/Dock/ZKDockView.h"
#include "app/Views/Dock/ZKMenuView.h"
#include "app/Views/GlobalButton.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

namespace {

constexpr const char* kHomeRoomCreateNotification = "kUpdateMucRoomCreateNotification";

}  // namespace

void ZKHomeViewController::buildChannelSide()
{
    std::weak_ptr<ZKHomeViewController> weak = self();
    auto& center = ns::NotificationCenter::defaultCenter();
    center.addObserver(this, [weak, gate = mainGate_](const ns::Notification&) {
        giveChannels(weak, gate, channelArr());
    }, kMGTServiceDidUpdateChannelHandledNotification);
    // Every channel the application opens itself comes here; its web view makes the address.
    center.addObserver(this, [weak](const ns::Notification& n) {
        const auto channel = std::dynamic_pointer_cast<MGTChannel>(n.object);
        if (!channel) return;
        dispatch::onMain([weak, channel] {
            if (const auto home = weak.lock()) home->openWebViewWithChannel(channel);
        });
    }, "kOpenWebViewWithChannelNotification");
    appHooks().worklogCountChanged = [weak] {
        dispatch::onMain([weak] {
            const auto home = weak.lock();
            if (home && home->appPanelVC_) home->appPanelVC_->updateWorklogUnreadCount();
        });
    };
}

std::vector<std::shared_ptr<MGTChannel>> ZKHomeViewController::channelArr()
{
    MGTService& service = sharedMGTService();
    auto all = channels(service);
    const auto& user = service.user();
    const std::optional<std::string> jid = user ? user->JID() : std::nullopt;
    std::vector<std::shared_ptr<MGTChannel>> ordered;
    std::vector<std::shared_ptr<MGTChannel>> shortcuts;
    for (auto& channel : all) {
        if (!channel) continue;
        (channel->forderWithJID(jid) == 0 ? ordered : shortcuts).push_back(std::move(channel));
    }
    ordered.insert(ordered.end(), std::make_move_iterator(shortcuts.begin()), std::make_move_iterator(shortcuts.end()));
    return ordered;
}

void ZKHomeViewController::refreshShortCutChannels()
{
    const std::weak_ptr<ZKHomeViewController> weak = self();
    giveChannels(weak, mainGate_, channelArr());
}

void ZKHomeViewController::giveChannels(const std::weak_ptr<ZKHomeViewController>& weak,
                                        const std::shared_ptr<ZKHomeMainGate>& gate,
                                        const std::vector<std::shared_ptr<MGTChannel>>& channels)
{
    homeRunOnMainWaiting(gate, [weak, &channels] {
        if (const auto home = weak.lock()) home->takeChannels(channels);
    });
}

void ZKHomeViewController::takeChannels(const std::vector<std::shared_ptr<MGTChannel>>& channels)
{
    if (!backgroundView_) return;
    if (!appManagerVC_) {
        appManagerVC_ = std::dynamic_pointer_cast<AppManagerViewController>(
            ns::ClassRegistry::shared().create("AppManagerViewController"));
        if (appManagerVC_) {
            addChildViewController(appManagerVC_);
            appManagerVC_->view()->setFrame({view()->bounds().width(), homeContentTop(), kManagerWidth, kContentHeight});
            view()->addSubview(appManagerVC_->view());
            appManagerVC_->didMoveToParentViewController(this);
        }
    }
    if (appManagerVC_) {
        appManagerVC_->setChannelArr(channels);
        appManagerVC_->tableView()->reloadData();
    }
    if (!appPanelVC_) {
        appPanelVC_ = std::dynamic_pointer_cast<AppPanelViewController>(
            ns::ClassRegistry::shared().create("AppPanelViewController"));
        if (!appPanelVC_) return;
        appPanelVC_->initWithChannel(channels);
        addChildViewController(appPanelVC_);
        appPanelVC_->view()->setFrame(backgroundView_->bounds());
        appPanelVC_->view()->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        backgroundView_->addSubview(appPanelVC_->view());
        backgroundView_->sendSubviewToBack(appPanelVC_->view().get());
        appPanelVC_->didMoveToParentViewController(this);
    } else {
        appPanelVC_->setChannelArray(channels);
    }
    if (!appButton_) {
        appButton_ = std::make_shared<ui::Button>(gfx::Rect{backgroundView_->bounds().width() - 38, 20, 23, 20});
        appButton_->setBackgroundImage(skinImage("app_default.png"), ui::ControlStateNormal);
        appButton_->setBackgroundImage(skinImage("app_pressed.png"), ui::ControlStateHighlighted);
        UIButtonHelpers::setEnlargeEdgeWithToprightbottomleft(*appButton_, 20, 15, 25, 20);
        appButton_->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin);
        appButton_->addTarget(this, "buttonPressed:", ui::ControlEventTouchUpInside,
                              [this](ui::Control&, const ui::Event*) { buttonPressed(); });
        backgroundView_->addSubview(appButton_);
    }
}

void ZKHomeViewController::buttonPressed()
{
    if (appPanelVC_) appPanelVC_->stopShaking();
    const bool opening = !visiable_;
    const double shift = opening ? -kManagerWidth : kManagerWidth;
    const double screenWidth = view()->bounds().width();
    ui::View::animate(
        kManagerDuration,
        [&] {
            for (const auto& moved : {backgroundView_, baffleView_}) {
                const gfx::Point c = moved->center();
                moved->setCenter({c.x + shift, c.y});
            }
            if (appManagerVC_) {
                const auto& manager = appManagerVC_->view();
                manager->setCenter({screenWidth + kManagerWidth * (opening ? -0.5 : 0.5), manager->center().y});
            }
            if (appPanelVC_) appPanelVC_->borderView()->setHidden(!opening);
            if (separatorLine_) separatorLine_->setHidden(opening);
        },
        [weak = std::weak_ptr<ZKHomeViewController>(self()), opening](bool) {
            const auto home = weak.lock();
            if (!home || opening) return;
            home->view()->sendSubviewToBack(home->baffleView_.get());
            if (home->separatorLine_) home->view()->bringSubviewToFront(home->separatorLine_.get());
        });
    visiable_ = opening;
    view()->bringSubviewToFront(visiable_ ? baffleView_.get() : backgroundView_.get());
}

void ZKHomeViewController::touchesBegan(const ui::TouchSet& touches, const ui::Event* event)
{
    const bool onBaffle = std::any_of(touches.begin(), touches.end(),
                                      [this](const auto& touch) { return touch && touch->view() == baffleView_; });
    if (visiable_ && onBaffle) {
        buttonPressed();
        return;
    }
    ui::ViewController::touchesBegan(touches, event);
}

void ZKHomeViewController::openWebViewWithChannel(const std::shared_ptr<MGTChannel>& channel)
{
    if (!channel) return;
    const auto web = std::dynamic_pointer_cast<ZKWebViewController>(ns::ClassRegistry::shared().create("ZKWebViewController"));
    if (!web) return;
    web->initWithChannel(channel);
    addChildViewController(web);
    const double top = homeContentTop();
    const gfx::Rect screen = view()->bounds();
    web->view()->setFrame({screen.width(), top, screen.width(), screen.height()});
    view()->addSubview(web->view());
    web->didMoveToParentViewController(this);
    view()->setUserInteractionEnabled(false);
    std::weak_ptr<ZKHomeViewController> weak = self();
    const auto webView = web->view();
    ui::View::animate(
        kWebViewDuration, [&] { webView->setFrame({0, top, screen.width(), screen.height() - top}); },
        [weak, webView](bool) {
            const auto home = weak.lock();
            if (!home) return;
            home->view()->setUserInteractionEnabled(true);
            home->view()->bringSubviewToFront(webView.get());
        });
}

// ---------------------------------------------------------------- quick actions

void ZKHomeViewController::presentSheet(const std::shared_ptr<ui::ViewController>& root, bool barShown, gfx::Size size,
                                        std::optional<gfx::Color> look)
{
    root->view()->setBackgroundColor(gfx::Color::white(1));
    auto navigation = std::make_shared<ui::NavigationController>(root);
    navigation->setNavigationBarHidden(!barShown);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    if (look) {
        navigation->setPreferredContentSize(size);
        navigation->view()->setBackgroundColor(*look);
        navigation->view()->layer().setCornerRadius(5);
        navigation->view()->setClipsToBounds(true);
    }
    presentAnimated(navigation);
}

void ZKHomeViewController::selectGlobalButtonWithItem(const std::shared_ptr<GlobalButtonItem>& item)
{
    if (!item) return;
    const std::uint32_t style = item->style();
    std::shared_ptr<ui::ViewController> root;
    if (style == 10) {
        const auto picker = std::dynamic_pointer_cast<ContactPickerController>(
            ns::ClassRegistry::shared().create("ContactPickerController"));
        if (!picker) return;
        picker->initWithStylecontacts(10, {});
        picker->setDelegate(std::static_pointer_cast<ContactPickerControllerDelegate>(self()));
        root = picker;
    } else if (style == 11) {
        const auto composer = std::dynamic_pointer_cast<NewBrtViewController>(
            ns::ClassRegistry::shared().create("NewBrtViewController"));
        if (!composer) return;
        composer->initWithBrtMsg(nullptr);
        root = composer;
    } else {
        return;
    }
    presentSheet(root, item->modal(), {660, 456}, gfx::Color::white(1));
}

void ZKHomeViewController::contactPickerControllerdidFinishPickingContacts(
    ContactPickerController& picker, const std::vector<std::shared_ptr<CEIMContact>>& contacts)
{
    const int style = picker.style();
    std::weak_ptr<ZKHomeViewController> weak = self();
    dismissViewControllerAnimatedcompletion(true, [weak, style, contacts] {
        const auto home = weak.lock();
        if (home && style == 10) home->createRoomWithContacts(contacts);
    });
}

void ZKHomeViewController::contactPickerControllerDidCancel(ContactPickerController&)
{
    dismissViewControllerAnimatedcompletion(true);
}

void ZKHomeViewController::createRoomWithContacts(const std::vector<std::shared_ptr<CEIMContact>>& contacts)
{
    auto room = std::make_shared<CEIMMUCRoom>();
    room->setRoomID(roomID());
    room->setStatus(kRoomStatusEntering);
    if (const auto own = KovaltService::sharedKovaltService().curContact()) {
        room->setAdminJID(own->JID());
        room->setAdminName(own->Name());
    }
    room->setStartTime(KArith::localCurrentData());
    room->setEnterPrompt(GlobalCore::sharedInstance().mucJoinAndOutNotifier());
    for (const auto& contact : contacts) {
        if (!contact) continue;
        auto member = std::make_shared<CEIMMUCContact>();
        member->setContact(contact);
        member->setisAdmin(isMe(*contact));
        member->setStatus(isOnline(*contact) ? 1 : 0);
        member->setChatToMUC(false);
        member->setRoom(room);
        room->MembersList()->appendaKey(member, contact->JID());
    }
    create(room);
    ns::NotificationCenter::defaultCenter().postNotificationName(kHomeRoomCreateNotification, room);

    const auto rooms = dockItemAt(ZKDockPlace::Rooms);
    const auto found = allChilds_.find(rooms->className);
    if (found != allChilds_.end() && found->second == currentChild_) {
        selectDetailChildWithIndexPath(ns::Value(std::shared_ptr<ns::Object>(room)));
        return;
    }
    selectChildWithItemwithSelectDetailChildItem(rooms, ns::Value(std::shared_ptr<ns::Object>(room)));
    ns::NotificationCenter::defaultCenter().postNotificationName(ZKMenuView::kSelectedDockMenuItemNotification,
                                                                 std::make_shared<AppNumber>(3));
}

void ZKHomeViewController::resendBrtMsg(const std::shared_ptr<CEIMBrtMsg>& brtMsg)
{
    const auto composer =
        std::dynamic_pointer_cast<NewBrtViewController>(ns::ClassRegistry::shared().create("NewBrtViewController"));
    if (!composer) return;
    composer->initWithBrtMsg(brtMsg);
    // The sheet of a new broadcast: the composer lays itself out 660 points wide.
    presentSheet(composer, true, {660, 456}, gfx::Color::white(1));
}
