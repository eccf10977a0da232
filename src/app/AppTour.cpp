#include "app/AppTour.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMunCompany.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMDept.h"
#include "app/Controllers/BrtMsgViewController.h"
#include "app/Controllers/ContactPickerController.h"
#include "app/Controllers/InfoViewController.h"
#include "app/Controllers/MucMembersController.h"
#include "app/Controllers/OrgController/OrgCells.h"
#include "app/Controllers/OrgController/OrgController.h"
#include "app/Controllers/ZKConfigureViewController.h"
#include "app/Controllers/FeedbackViewController.h"
#include "app/Controllers/OrgViewController.h"
#include "app/Views/cells/DeptCheckCell.h"
#include "app/Controllers/LoginViewController.h"
#include "app/Controllers/PrivacyViewController.h"
#include "app/Controllers/WarnSettingViewController.h"
#include "app/Controllers/ZKAboutViewController.h"
#include "app/Controllers/ZKUNCompanyController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Controllers/ZKSucViewController.h"
#include "app/Controllers/ZKMsgViewController.h"
#include "app/Controllers/ZKMucViewController.h"
#include "app/Controllers/ZKWebViewController.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/Views/Dock/ZKDockItem.h"
#include "app/Views/Dock/ZKDockView.h"
#include "app/Views/Dock/ZKMenuView.h"
#include "app/Views/GlobalButton.h"
#include "app/Views/ZKSegmentedControl.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/ResidentMemory.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationMain.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace {

constexpr double kPoll = 0.1;

struct Tour {
    AppTourOptions options;
    std::string user;
    std::string password;
    int stop = 0;
    double deadline = 0;
    std::string name;
};

std::shared_ptr<ui::ViewController> root()
{
    const auto app = ZKAppDelegate::sharedInstance();
    return app ? app->rootViewController() : nullptr;
}

void finish(int code, const std::string& message)
{
    std::cout << message << std::endl;
    ui::requestApplicationExit(code);
}

// Draws one frame of the screen as it is, then ends with 0 reporting the resident memory then.
void finishDrawn(const std::string& screen)
{
    (void)ui::Renderer::renderScreen(1);
    finish(0, screen + " drawn: resident " + std::to_string(ns::residentMemoryBytes()));
}

// Writes the screen's picture and prints "tour: <name> <path>", followed by `note` when given.
void snapshot(const Tour& tour, const std::string& name, const std::string& note = {})
{
    const auto path = *tour.options.folder / (name + ".png");
    if (!ui::Renderer::writeScreenPng(path)) std::cerr << "tour: cannot write " << path << "\n";
    std::cout << "tour: " << name << " " << path.string() << (note.empty() ? "" : " ") << note << std::endl;
}

// The root of the detail pane's screen, once it is one of class T and its slide has ended;
// null when it is not (yet).
template <class T>
std::shared_ptr<T> tourDetailRoot(const std::shared_ptr<ZKHomeViewController>& home)
{
    const auto detail = home->currentDetail();
    if (!detail || detail->viewControllers().empty() || home->detailChildPushing()) return nullptr;
    return std::dynamic_pointer_cast<T>(detail->viewControllers().front());
}

// Closes the detail pane, so that the channel panel and its app button show again.
void closeDetail(const std::shared_ptr<ZKHomeViewController>& home)
{
    if (!home->currentDetail()) return;
    home->close();
    (void)dispatch::runMainUntil([&] { return !home->currentDetail() && !home->detailChildPushing(); }, 5);
    dispatch::runMainFor(0.3);
}

// A tap on a bar button item where the user sees it (its own view), else its action.
void tapBarItem(const std::shared_ptr<ui::BarButtonItem>& item)
{
    if (!item) return;
    if (const auto& view = item->customView(); view && view->window()) ui::Application::shared().tapView(*view);
    else item->sendAction();
}

// The dock item of the list screen of class `className`, tapped; false without one.
bool tapDockItem(const std::shared_ptr<ZKHomeViewController>& home, const std::string& className)
{
    for (const auto& item : home->dockView()->menuView()->itemViews()) {
        if (item->dockItem()->className != className) continue;
        ui::Application::shared().tapView(*item);
        dispatch::runMainFor(0.4);
        return true;
    }
    return false;
}

// The list screen the dock shows, when it is of class T.
template <class T>
std::shared_ptr<T> tourListScreen(const std::shared_ptr<ZKHomeViewController>& home)
{
    const auto& navigation = home->currentChild();
    if (!navigation || navigation->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<T>(navigation->viewControllers().front());
}

// What the top department row of the organisation tab shows, in words: "<name> online N of M";
// empty when the tab or its tree has no department row.
std::string topDeptRowText(const std::shared_ptr<ZKHomeViewController>& home)
{
    const auto tab = tourListScreen<OrgViewController>(home);
    if (!tab || !tab->orgController()) return {};
    for (ns::Object* row : tab->orgController()->groupList()) {
        if (const auto* dept = dynamic_cast<const CEIMDept*>(row)) {
            return dept->Name() + " online " + std::to_string(dept->OnlineTotalContactCount()) + " of " +
                   std::to_string(dept->TotalContactCount());
        }
    }
    return {};
}

// The server-address form, opened by a double tap on the login screen's picture
// ("server-address.png"), then closed. False when it did not open.
bool snapshotServerAddressForm(const Tour& tour, const std::shared_ptr<LoginViewController>& login)
{
    auto& app = ui::Application::shared();
    app.tapView(*login->portraitView());
    app.tapView(*login->portraitView());
    std::shared_ptr<ZKConfigureViewController> form;
    (void)dispatch::runMainUntil([&] {
        const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(login->presentedViewController());
        form = sheet ? std::dynamic_pointer_cast<ZKConfigureViewController>(sheet->topViewController()) : nullptr;
        return form != nullptr;
    }, 5);
    if (!form) return false;
    dispatch::runMainFor(0.5);
    snapshot(tour, "server-address");
    form->close();
    (void)dispatch::runMainUntil([&] { return !login->presentedViewController(); }, 5);
    dispatch::runMainFor(0.3);
    return true;
}

// The organisation tab, and a colleague's card opened by a tap on a picture in its tree, as
// the user opens one ("card.png"); then closed and the messages tab chosen again. False when
// no card opened.
bool snapshotCard(const Tour& tour, const std::shared_ptr<ZKHomeViewController>& home)
{
    if (!tapDockItem(home, "OrgViewController")) return false;
    const auto tab = tourListScreen<OrgViewController>(home);
    if (!tab || !tab->orgController()) return false;
    const auto& table = tab->orgController()->orgTableView();
    table->layoutIfNeeded();
    // The first person whose row lies wholly below the departments stuck over the tree's top.
    const gfx::Rect shown = table->convertRectTo(table->bounds(), nullptr);
    std::shared_ptr<OrgContactCell> person;
    for (const auto& cell : table->visibleCells()) {
        const auto row = std::dynamic_pointer_cast<OrgContactCell>(cell);
        if (!row || !row->cellView()) continue;
        const gfx::Rect place = row->convertRectTo(row->bounds(), nullptr);
        if (place.minY() < shown.minY() + 100 || place.maxY() > shown.maxY()) continue;
        if (!person || place.minY() < person->convertRectTo(person->bounds(), nullptr).minY()) person = row;
    }
    if (!person) return false;
    ui::Application::shared().tapView(*person->cellView()->imageControl());
    std::shared_ptr<InfoViewController> card;
    (void)dispatch::runMainUntil([&] { return (card = tourDetailRoot<InfoViewController>(home)) != nullptr; }, 5);
    if (!card) return false;
    dispatch::runMainFor(0.8);
    snapshot(tour, "card");
    closeDetail(home);
    (void)tapDockItem(home, "ZKMsgViewController");
    return true;
}

// The broadcast waiting for the user, opened from the messages tab's second segment
// ("broadcast.png"); then closed and the chats chosen again. False without one.
bool snapshotBroadcast(const Tour& tour, const std::shared_ptr<ZKHomeViewController>& home)
{
    const auto tab = tourListScreen<ZKMsgViewController>(home);
    if (!tab || !tab->segment()) return false;
    const auto& segment = *tab->segment();
    const auto tapSegment = [&segment](int index) {
        const gfx::Rect box = segment.segmentRects().at(static_cast<std::size_t>(index));
        ui::Application::shared().tap(segment.convertPointToScreen({box.midX(), box.midY()}));
        dispatch::runMainFor(0.4);
    };
    tapSegment(1);
    const auto& table = tab->tableView();
    table->layoutIfNeeded();
    std::shared_ptr<BrtMsgViewController> detail;
    for (const auto& path : table->indexPathsForVisibleRows()) {
        const auto cell = table->cellForRowAtIndexPath(path);
        if (!cell) continue;
        ui::Application::shared().tapView(*cell);
        (void)dispatch::runMainUntil([&] { return (detail = tourDetailRoot<BrtMsgViewController>(home)) != nullptr; }, 3);
        if (detail) break;
        closeDetail(home);  // a system message: the next row
    }
    if (detail) {
        dispatch::runMainFor(0.8);
        snapshot(tour, "broadcast");
        closeDetail(home);
    }
    tapSegment(0);
    return detail != nullptr;
}

// The room's members screen, opened from the room's bar button ("room-members.png").
// False when it did not open.
bool snapshotRoomMembers(const Tour& tour, const std::shared_ptr<ZKHomeViewController>& home,
                         const std::shared_ptr<ZKMucViewController>& room)
{
    tapBarItem(room->navigationItem()->leftBarButtonItem());
    std::shared_ptr<MucMembersController> members;
    (void)dispatch::runMainUntil([&] {
        const auto detail = home->currentDetail();
        members = detail ? std::dynamic_pointer_cast<MucMembersController>(detail->topViewController()) : nullptr;
        return members != nullptr;
    }, 5);
    if (!members) return false;
    dispatch::runMainFor(0.8);
    snapshot(tour, "room-members");
    return true;
}

// The partner companies tab with its first company opened, its contacts loaded first when they
// are not yet ("dock-partners-open.png"); nothing without a partner company.
void snapshotPartnerSection(const Tour& tour, const std::shared_ptr<ZKHomeViewController>& home)
{
    const auto navigation = home->currentChild();
    if (!navigation || navigation->viewControllers().empty()) return;
    const auto tab = std::dynamic_pointer_cast<ZKUNCompanyController>(navigation->viewControllers().front());
    if (!tab || tab->dataSource().empty()) return;
    const auto company = tab->dataSource().front()->company;
    const auto header = [&] { return tab->tableView()->headerViewForSection(0); };
    auto& app = ui::Application::shared();
    if (company->LoadStatus() != kOrgLoadLoaded && header()) {
        app.tapView(*header());
        (void)dispatch::runMainUntil([&] { return company->LoadStatus() == kOrgLoadLoaded; }, 10);
        dispatch::runMainFor(0.3);
    }
    if (!company->IsExpended() && header()) app.tapView(*header());
    dispatch::runMainFor(0.4);
    snapshot(tour, "dock-partners-open");
}

// The peer of the newest single chat in the recent list; null when there is none.
std::shared_ptr<CEIMContact> tourNewestChatPeer()
{
    auto& service = KovaltService::sharedKovaltService();
    const auto list = service.recentMsgList();
    if (!list) return nullptr;
    for (std::int32_t i = 0; i < list->count(); ++i) {
        const auto row = list->objectAtIndexAs<CEIMRecentMsg>(i);
        if (!row || row->MsgType() != kMsgTypeSUC) continue;
        if (const auto chat = std::dynamic_pointer_cast<CEIMSUC>(row->MsgObj()); chat && chat->ToContact())
            return chat->ToContact();
        if (auto peer = service.contact(row->FromJID())) return peer;
    }
    return nullptr;
}

// The newest single chat (on a first login the assistant's welcome) opened in the detail pane,
// its history shown ("chat.png"); nothing without one.
void snapshotChat(const Tour& tour, const std::shared_ptr<ZKHomeViewController>& home)
{
    std::shared_ptr<CEIMContact> peer;
    (void)dispatch::runMainUntil([&] { return (peer = tourNewestChatPeer()) != nullptr; }, 10);
    if (!peer) {
        std::cerr << "tour: no single chat to open\n";
        return;
    }
    home->selectDetailChildWithIndexPath(ns::Value(peer));
    dispatch::runMainFor(0.6);
    snapshot(tour, "chat");
    closeDetail(home);
}

// The messages tab's second segment (broadcasts and system messages), chosen by a tap on it
// ("dock-messages-apps.png"), then the chats again.
void snapshotMessageSegments(const Tour& tour, const std::shared_ptr<ZKHomeViewController>& home)
{
    const auto& child = home->currentChild();
    const auto tab = child ? std::dynamic_pointer_cast<ZKMsgViewController>(child->viewControllers().front()) : nullptr;
    if (!tab || !tab->segment()) return;
    const auto& segment = *tab->segment();
    const auto tapSegment = [&segment](int index) {
        const gfx::Rect box = segment.segmentRects().at(static_cast<std::size_t>(index));
        ui::Application::shared().tap(segment.convertPointToScreen({box.midX(), box.midY()}));
    };
    tapSegment(1);
    dispatch::runMainFor(0.4);
    snapshot(tour, "dock-messages-apps");
    tapSegment(0);
    dispatch::runMainFor(0.2);
}

// The organisation tab with a deepest department chosen from its department list: its path
// opened (in memory), the tree scrolled so that its ancestors stick as breadcrumbs over the top,
// then a little further so that it sticks too ("dock-org-crumbs.png"); nothing without a
// department.
void snapshotOrgCrumbs(const Tour& tour, const std::shared_ptr<ZKHomeViewController>& home)
{
    const auto navigation = home->currentChild();
    if (!navigation || navigation->viewControllers().empty()) return;
    const auto tab = std::dynamic_pointer_cast<OrgViewController>(navigation->viewControllers().front());
    if (!tab || !tab->orgController() || tab->locateDeptArray().empty()) return;
    const auto& depts = tab->locateDeptArray();
    int deepest = 0;
    for (int i = 0; i < static_cast<int>(depts.size()); ++i) {
        if (depts[i]->Level() > depts[deepest]->Level()) deepest = i;
    }
    const auto& table = tab->orgController()->orgTableView();
    tab->tableViewdidSelectRowAtIndexPath(*table, {0, deepest});
    dispatch::runMainFor(0.6);
    const gfx::Point offset = table->contentOffset();
    const double room = table->contentSize().height - table->bounds().height();
    table->setContentOffset({offset.x, std::max(0.0, std::min(offset.y + 60, room))}, false);
    dispatch::runMainFor(0.3);
    snapshot(tour, "dock-org-crumbs");
}

// The contact picker as the quick-action button opens it, the first own department checked
// (everyone below it picked) and the grid of picks raised ("picker-grid.png"), then closed.
void snapshotPicker(const Tour& tour, const std::shared_ptr<ZKHomeViewController>& home)
{
    home->selectGlobalButtonWithItem(GlobalButtonItem::itemWithStyleclassNamemodal(10, "ContactPickerController", true));
    dispatch::runMainFor(0.6);
    const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(home->presentedViewController());
    const auto picker =
        sheet ? std::dynamic_pointer_cast<ContactPickerController>(sheet->topViewController()) : nullptr;
    if (!picker) return;
    const auto& rows = picker->deptDataSource();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const auto dept = std::dynamic_pointer_cast<CEIMDept>(rows[i]);
        if (!dept || dept->ObjID() == "0") continue;  // the group of people without a department
        const auto& left = picker->deptTableView();
        left->scrollToRowAtIndexPathatScrollPositionanimated({0, i}, ui::TableViewScrollPosition::Top, false);
        left->layoutIfNeeded();
        if (const auto cell = std::dynamic_pointer_cast<DeptCheckCell>(left->cellForRowAtIndexPath({0, i}))) {
            ui::Application::shared().tapView(*cell->checkBox());
        }
        break;
    }
    dispatch::runMainFor(0.3);
    // The grid's button in the dock, tapped.
    ui::Application::shared().tapView(*picker->expandButton());
    dispatch::runMainFor(0.6);
    snapshot(tour, "picker-grid");
    home->dismissViewControllerAnimatedcompletion(false);
    dispatch::runMainFor(0.3);
}

// Each page the settings sheet opens, pushed on the sheet's stack and drawn
// ("settings-<page>.png"), then popped.
void snapshotSettingsPages(const Tour& tour, const std::shared_ptr<ZKHomeViewController>& home)
{
    const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(home->presentedViewController());
    if (!sheet) return;
    const std::pair<const char*, std::function<std::shared_ptr<ui::ViewController>()>> pages[] = {
        {"alert", [] { return std::make_shared<WarnSettingViewController>(); }},
        {"privacy", [] { return std::make_shared<PrivacyViewController>(); }},
        {"feedback", [] { return std::make_shared<FeedbackViewController>(); }},
        {"about", [] { return std::make_shared<ZKAboutViewController>(); }},
    };
    for (const auto& [name, make] : pages) {
        sheet->pushViewControlleranimated(make(), false);
        dispatch::runMainFor(0.4);
        snapshot(tour, std::string("settings-") + name);
        sheet->popViewControllerAnimated(false);
    }
    dispatch::runMainFor(0.2);
}

// Every dock item chosen in turn, each screen drawn ("dock-<class>.png"), the messages list
// chosen again at the end; the settings sheet is closed after its picture.
void snapshotDockItems(const Tour& tour, const std::shared_ptr<ZKHomeViewController>& home)
{
    auto& app = ui::Application::shared();
    const auto& dock = home->dockView();
    const auto items = dock->menuView()->itemViews();
    for (const auto& item : items) {
        app.tapView(*item);
        dispatch::runMainFor(0.4);
        // The organisation tab's line names its top department row's online count, so that a run
        // can be read without its pictures.
        const bool organisation = item->dockItem()->className == std::string("OrgViewController");
        snapshot(tour, "dock-" + item->dockItem()->className, organisation ? topDeptRowText(home) : std::string());
        if (item->dockItem()->className == std::string("ZKUNCompanyController")) snapshotPartnerSection(tour, home);
        if (item->dockItem()->className == std::string("ZKMsgViewController")) snapshotMessageSegments(tour, home);
        if (organisation) snapshotOrgCrumbs(tour, home);
    }
    for (const auto& button : dock->composeView()->btns()) {
        app.tapView(*button);
        dispatch::runMainFor(0.5);
        snapshot(tour, "dock-settings");
        snapshotSettingsPages(tour, home);
        home->dismissViewControllerAnimatedcompletion(false);
    }
    if (!items.empty()) app.tapView(*items.front());
    dispatch::runMainFor(0.3);
}

// The app manager opened beside the app panel ("apps.png"), by the button the user taps when
// the channels have made it, then closed again.
bool snapshotApps(const Tour& tour, const std::shared_ptr<ZKHomeViewController>& home)
{
    if (const auto& button = home->appButton()) ui::Application::shared().tapView(*button);
    else home->buttonPressed();
    dispatch::runMainFor(0.4);
    if (!home->visiable()) return false;
    snapshot(tour, "apps");
    home->buttonPressed();
    dispatch::runMainFor(0.3);
    return true;
}

// Types the account and the password into the login screen's fields as the user does, and
// taps the login button.
void typeLogin(LoginViewController& login, const std::string& user, const std::string& password)
{
    auto& app = ui::Application::shared();
    login.accountTextField()->setText("");
    app.tapView(*login.accountTextField());
    app.sendText(user);
    app.tapView(*login.passwordTextField());
    login.passwordTextField()->setText("");
    app.sendText(password);
    app.tapView(*login.loginButton());
}

void expect(const std::shared_ptr<Tour>& tour, std::string name, double seconds)
{
    tour->name = std::move(name);
    tour->deadline = dispatch::clock()->now() + seconds;
}

void step(const std::shared_ptr<Tour>& tour);

void again(const std::shared_ptr<Tour>& tour)
{
    dispatch::after(kPoll, dispatch::mainQueue(), [tour] { step(tour); });
}

// One look at the screen: a stop reached moves on; past the stop's bound the tour fails.
void step(const std::shared_ptr<Tour>& tour)
{
    const auto current = root();
    const auto login = std::dynamic_pointer_cast<LoginViewController>(current);
    const bool home = std::dynamic_pointer_cast<ZKHomeViewController>(current) != nullptr;
    auto& app = ui::Application::shared();
    if (!tour->options.folder) {
        if (home && tour->options.exitWhenHome) return finishDrawn("home");
        if (login && tour->options.exitWhenLogin && login->isViewLoaded()) return finishDrawn("login");
    } else {
        switch (tour->stop) {
        case 0:  // the login screen (an automatic login is logged out first)
            if (home) {
                if (const auto delegate = ZKAppDelegate::sharedInstance()) delegate->startLogout();
                expect(tour, "login", 30);
                tour->stop = 1;
                break;
            }
            [[fallthrough]];
        case 1:
            if (login && login->isViewLoaded() && !login->isSpinnerPageShowing()) {
                dispatch::runMainFor(0.3);
                snapshot(*tour, "login");
                if (!snapshotServerAddressForm(*tour, login)) return finish(3, "tour: stop server-address not reached");
                // A password the server refuses first: the strip says why ("login-failed.png").
                typeLogin(*login, tour->user, tour->password + "-wrong");
                tour->stop = 2;
                expect(tour, "login-failed", 60);
            }
            break;
        case 2:
            // Back on the fields with the strip lowered over the panel: its text is the refusal.
            if (login && !login->isSpinnerPageShowing() && login->promptLabel()->superview()->transform().ty > 0) {
                dispatch::runMainFor(0.3);
                snapshot(*tour, "login-failed");
                typeLogin(*login, tour->user, tour->password);
                // The spinner page shows at once; its picture is taken once the slide has ended
                // (a known account may already be past it by then, which the picture then shows).
                if (!login->isSpinnerPageShowing()) {
                    expect(tour, "spinner", 0);
                    break;
                }
                dispatch::runMainFor(0.3);
                snapshot(*tour, "spinner");
                tour->stop = 3;
                expect(tour, "home", 60);
            } else if (home) {
                tour->deadline = 0;  // the refused password logged in
            }
            break;
        case 3:
            // Back on the fields after the tap: the login was refused, the strip says why.
            if (login && !login->isSpinnerPageShowing()) tour->deadline = 0;
            if (home) {
                dispatch::runMainFor(0.5);
                const auto homeScreen = std::static_pointer_cast<ZKHomeViewController>(current);
                // A first login asks for a lock code over the home screen: pictured, then declined.
                if (const auto& prompt = homeScreen->firstLoginAlert(); prompt && prompt->isVisible()) {
                    snapshot(*tour, "prompt");
                    app.tapView(*prompt->buttons().at(1));
                    dispatch::runMainFor(0.3);
                }
                snapshot(*tour, "home");
                snapshotDockItems(*tour, homeScreen);
                if (!snapshotCard(*tour, homeScreen)) return finish(3, "tour: stop card not reached");
                if (!snapshotBroadcast(*tour, homeScreen)) return finish(3, "tour: stop broadcast not reached");
                snapshotChat(*tour, homeScreen);
                snapshotPicker(*tour, homeScreen);
                if (!snapshotApps(*tour, homeScreen)) return finish(3, "tour: stop apps not reached");
                // The quick-action button's fan, opened by a tap where the user sees the button.
                if (const auto delegate = ZKAppDelegate::sharedInstance()) {
                    app.tapView(*delegate->globalButton()->centerButton());
                }
                tour->stop = 4;
                expect(tour, "fan", 10);
            }
            break;
        case 4:
            if (const auto delegate = ZKAppDelegate::sharedInstance(); delegate && home) {
                const auto& button = delegate->globalButton();
                if (button->isFanOpen() && button->animationEnd() > 0) {
                    dispatch::runMainFor(0.3);
                    snapshot(*tour, "fan");
                    button->click(nullptr);
                    dispatch::runMainFor(0.3);
                    // The unlock screen over its background picture, then both taken away.
                    delegate->showSecurityPswdViewController();
                    dispatch::runMainFor(0.5);
                    snapshot(*tour, "lock");
                    if (const auto& picture = delegate->modalImageView()) picture->removeFromSuperview();
                    current->dismissViewControllerAnimatedcompletion(false);
                    tour->stop = 5;
                    expect(tour, "app", 60);
                }
            }
            break;
        case 5:
            // A management channel in its embedded page (the first that needs a token, else
            // the first), once the company's channels are stored; its picture once it has
            // loaded and, with real pages, painted ("app.png", the client's screen, where the
            // page's own window is not drawn; beside it "app-page.png", the page helper's picture
            // of the page), then closed.
            if (const auto homeScreen = std::dynamic_pointer_cast<ZKHomeViewController>(current)) {
                std::shared_ptr<ZKWebViewController> page;
                for (const auto& child : homeScreen->childViewControllers()) {
                    if (auto web = std::dynamic_pointer_cast<ZKWebViewController>(child)) page = web;
                }
                if (!page) {
                    const auto channels = ZKHomeViewController::channelArr();
                    if (!channels.empty()) {
                        auto chosen = channels.front();
                        for (const auto& channel : channels) {
                            if (channel->auth() == 1) {
                                chosen = channel;
                                break;
                            }
                        }
                        homeScreen->openWebViewWithChannel(chosen);
                    }
                } else if (const auto& view = page->webView();
                           !view->isLoading() && (view->pageHelperPid() < 0 || view->isPageVisible()) &&
                           page->channel() && page->titleLabel()->text() == page->channel()->name_chs().value_or("")) {
                    dispatch::runMainFor(0.6);
                    snapshot(*tour, "app");
                    if (view->pageHelperPid() >= 0) {
                        const auto path = *tour->options.folder / "app-page.png";
                        std::optional<std::string> error;
                        view->snapshotToFile(path.string(), [&error](const std::string& e) { error = e; });
                        (void)dispatch::runMainUntil([&error] { return error.has_value(); }, 20);
                        if (error && error->empty()) std::cout << "tour: app-page " << path.string() << std::endl;
                        else std::cerr << "tour: no picture of the page: " << error.value_or("no answer") << "\n";
                    }
                    page->closeButtonClick();
                    dispatch::runMainFor(0.6);
                    tour->stop = 6;
                    expect(tour, "room", 60);
                }
            }
            break;
        case 6:
            // A room of the user's room list in the detail pane, once its messages show.
            if (const auto homeScreen = std::dynamic_pointer_cast<ZKHomeViewController>(current)) {
                const auto detail = homeScreen->currentDetail();
                const auto chat = detail ? std::dynamic_pointer_cast<ZKMucViewController>(detail->topViewController())
                                         : nullptr;
                if (!chat) {
                    const auto rooms = KovaltService::sharedKovaltService().runningMUCRoomList();
                    const auto room = rooms && rooms->count() > 0 ? rooms->objectAtIndexAs<CEIMMUCRoom>(0) : nullptr;
                    if (room && !homeScreen->detailChildPushing()) homeScreen->selectDetailChildWithIndexPath(ns::Value(room));
                } else if (!chat->dataSourceArr().empty() && !homeScreen->detailChildPushing()) {
                    dispatch::runMainFor(0.6);
                    snapshot(*tour, "room");
                    if (!snapshotRoomMembers(*tour, homeScreen, chat)) return finish(3, "tour: stop room-members not reached");
                    homeScreen->close();
                    dispatch::runMainFor(0.6);
                    return finish(0, "tour: every stop reached");
                }
            }
            break;
        }
    }
    if (dispatch::clock()->now() > tour->deadline) {
        // The login screen's message strip says why, when it says something.
        std::string why;
        if (login && login->promptLabel()) why = " (login screen: " + login->promptLabel()->text() + ")";
        return finish(3, "tour: stop " + tour->name + " not reached" + why);
    }
    again(tour);
}

const char* env(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

}  // namespace

void installAppTour(const AppTourOptions& options)
{
    if (!options.folder && !options.exitWhenHome && !options.exitWhenLogin) return;
    auto tour = std::make_shared<Tour>();
    tour->options = options;
    tour->user = env("KV_TOUR_USER", "demo");
    tour->password = env("KV_TOUR_PASSWORD", "kovalt-demo");
    if (options.folder) {
        std::error_code ec;
        std::filesystem::create_directories(*options.folder, ec);
    }
    dispatch::mainQueue().async([tour] {
        const bool login = tour->options.folder || tour->options.exitWhenLogin;
        expect(tour, login ? "login" : "home", tour->options.folder ? 30 : 90);
        step(tour);
    });
}
