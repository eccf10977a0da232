#include "app/Controllers/ZKWebViewController.h"

#include <algorithm>
#include <utility>

#include "KMOObject/KMOMgtPub.h"
#include "KMPObject/KMPMWeb.h"
#include "MgtService/MGTHttpRespose.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/Views/WebChannelButton.h"
#include "app/ZKAppDelegate.h"
#include "platform/contacts/AddressBook.h"
#include "platform/foundation/SystemLog.h"
#include "platform/graphics/Font.h"
#include "platform/net/Carrier.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/categories/UIColorAdditions.h"

namespace {

// The layout, in the order the views are added.
constexpr gfx::Rect kWebTitleFrame{71, 0, 953, 38};
constexpr gfx::Rect kWebChannelButtonFrame{0, 10, 71, 80};
constexpr gfx::Rect kWebPageFrame{71, 0, 953, 748};
constexpr gfx::Rect kWebCloseFrame{17.5, 688, 36, 33};
constexpr gfx::Rect kWebRefreshFrame{17.5, 628, 36, 33};
// Where a closing page slides to: off the right edge, under the status bar.
constexpr gfx::Point kWebClosedOrigin{1024, 20};
constexpr const char* kWebLoadingTitle = "Loading...";

gfx::Color webRgb(int r, int g, int b) { return gfx::Color::rgb(r / 255.0, g / 255.0, b / 255.0); }

// The controller waiting for a token and its request: only the newest request's answer, to a
// controller still alive and not closed, opens a page. Main thread only, as the controllers.
struct WebTokenWait {
    std::weak_ptr<ZKWebViewController> controller;
    std::uint64_t request = 0;
    std::uint64_t lastRequest = 0;
    int retries = 0;  // failed token logins in a row of the opening under way
};

WebTokenWait& webTokenWait()
{
    static WebTokenWait wait;
    return wait;
}

// The management user every token login is made for: the application's.
std::shared_ptr<MGTUser> webTokenUser()
{
    if (const auto app = ZKAppDelegate::sharedInstance()) return app->user();
    return sharedMGTService().user();
}

// The login's granted info when the login succeeded: the transport answered, the site accepted
// the account and handed out a login body.
std::shared_ptr<KMOMgtPubLoginInfo> webGrantedLogin(int code, const std::shared_ptr<MGTHttpRespose>& response)
{
    if (code != 0 || !response || response->code() != 0) return nullptr;
    return response->outParam().objectAs<KMOMgtPubLoginInfo>();
}

// The channel's name in the user's language.
std::string webChannelName(const MGTChannel& channel)
{
    switch (GlobalCore::sharedInstance().lanType()) {
    case 3: return channel.name_en().value_or("");
    case 2: return channel.name_cht().value_or("");
    default: return channel.name_chs().value_or("");
    }
}

// A person's name as a page shows it: the formatted name, else first and last name, else the
// organisation.
std::string webContactName(const contacts::Person& person)
{
    if (!person.formattedName.empty()) return person.formattedName;
    std::string name = person.firstName;
    if (!person.lastName.empty()) name += (name.empty() ? "" : " ") + person.lastName;
    return name.empty() ? person.organization : name;
}

}  // namespace

ZKWebViewController::ZKWebViewController() { eventService_.setDelegate(this); }

ZKWebViewController::~ZKWebViewController()
{
    eventService_.setDelegate(nullptr);
    if (webView_) {
        webView_->setDelegate({});
        webView_->setScriptMessageHandler({});
    }
}

std::shared_ptr<ZKWebViewController> ZKWebViewController::self()
{
    return std::static_pointer_cast<ZKWebViewController>(shared_from_this());
}

void ZKWebViewController::initWithChannel(std::shared_ptr<MGTChannel> channel)
{
    channel_ = std::move(channel);
    loadingURL_ = channel_ ? channel_->url() : std::nullopt;
}

const std::shared_ptr<ui::ActivityIndicatorView>& ZKWebViewController::activity()
{
    if (!activity_) {
        activity_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
        activity_->setHidesWhenStopped(true);
        activity_->setCenter({kWebPageFrame.midX(), kWebPageFrame.midY()});
        view()->addSubview(activity_);
    }
    return activity_;
}

void ZKWebViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    commonInit();
}

void ZKWebViewController::commonInit()
{
    const auto& root = view();
    root->setBackgroundColor(UIColorAdditions::colorWithHex(0x3c3c3c));

    titleLabel_ = std::make_shared<ui::Label>(kWebTitleFrame);
    titleLabel_->setBackgroundColor(webRgb(249, 249, 249));
    titleLabel_->setFont(gfx::Font::systemFont(30));
    titleLabel_->setTextColor(webRgb(96, 110, 140));
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    titleLabel_->setText(kWebLoadingTitle);
    titleLabel_->layer().setBorderWidth(1);
    titleLabel_->layer().setBorderColor(webRgb(204, 204, 204));
    root->addSubview(titleLabel_);

    channelButton_ = std::make_shared<WebChannelButton>(kWebChannelButtonFrame);
    if (channel_) {
        channelButton_->setImage(channel_->imageOnList(), ui::ControlStateNormal);
        channelButton_->setTitle(channel_->name_chs(), ui::ControlStateNormal);
    }
    channelButton_->titleLabel()->setFont(gfx::Font::boldSystemFont(14));
    channelButton_->titleLabel()->setTextAlignment(gfx::TextAlignment::Center);
    channelButton_->setTitleColor(webRgb(250, 250, 250), ui::ControlStateNormal);
    channelButton_->addTarget(this, "reloadChannel:", ui::ControlEventTouchUpInside,
                              [this](ui::Control&, const ui::Event*) { reloadChannel(); });
    root->addSubview(channelButton_);

    webView_ = std::make_shared<ui::WebView>(kWebPageFrame);
    webView_->setDelegate(std::weak_ptr<ui::WebViewDelegate>(self()));
    webView_->scrollView()->setBounces(false);
    // The page's messages go to the bridge, which calls back on this controller.
    std::weak_ptr<ZKWebViewController> weak = self();
    webView_->setScriptMessageHandler([weak](const std::string& message) {
        if (const auto controller = weak.lock()) controller->eventService_.javascriptNotify(message);
    });
    root->addSubview(webView_);

    closeButton_ = std::make_shared<ui::Button>(kWebCloseFrame);
    closeButton_->setBackgroundImage(skinImage("web_close_nor"), ui::ControlStateNormal);
    closeButton_->setBackgroundImage(skinImage("web_close_pre"), ui::ControlStateHighlighted);
    closeButton_->addTarget(this, "closeButtonClick", ui::ControlEventTouchUpInside,
                            [this](ui::Control&, const ui::Event*) { closeButtonClick(); });
    root->addSubview(closeButton_);

    refreshButton_ = std::make_shared<ui::Button>(kWebRefreshFrame);
    showRefreshLook();
    root->addSubview(refreshButton_);

    reloadChannel();
    activity()->startAnimating();
}

void ZKWebViewController::reloadChannel()
{
    if (!channel_) return;
    if (channel_->auth() == 1) {
        // Each opening has its own tries: one that gave up leaves none spent for the next.
        webTokenWait().retries = 0;
        openURLWithChannel(channel_);
        return;
    }
    openURL(channel_->url().value_or(""));
}

void ZKWebViewController::openURLWithChannel(const std::shared_ptr<MGTChannel>& channel)
{
    if (!channel) return;
    WebTokenWait& wait = webTokenWait();
    const std::uint64_t request = ++wait.lastRequest;
    wait.controller = self();
    wait.request = request;
    std::weak_ptr<ZKWebViewController> weak = self();
    sharedMGTService().startLoginDelegateusingBlock(
        webTokenUser(), nullptr,
        [weak, request, channel](int code, const std::shared_ptr<MGTHttpRespose>& response) {
            if (const auto controller = weak.lock()) controller->tokenLoginAnswered(request, channel, code, response);
        });
}

void ZKWebViewController::tokenLoginAnswered(std::uint64_t request, const std::shared_ptr<MGTChannel>& channel,
                                             int code, const std::shared_ptr<MGTHttpRespose>& response)
{
    WebTokenWait& wait = webTokenWait();
    // A newer request took over, or this page was closed meanwhile.
    if (wait.request != request || wait.controller.lock().get() != this) return;
    if (const auto granted = webGrantedLogin(code, response)) {
        wait.controller.reset();
        wait.retries = 0;
        const auto user = webTokenUser();
        openURL(GlobalCore::sharedInstance().packageWithRootURLtokenuidcid(
            channel->url().value_or(""), granted->token(), user ? user->UID().value_or("") : std::string(),
            user ? user->CID().value_or("") : std::string()));
        return;
    }
    if (wait.retries < kMaxTokenRetries) {
        ++wait.retries;
        openURLWithChannel(channel);
        return;
    }
    wait.controller.reset();
    showTokenAlert();
}

void ZKWebViewController::showTokenAlert()
{
    if (!alertView_) {
        alertView_ = std::make_shared<ui::AlertView>(std::string(), stringWithKey("strWebTokenInvalidMsg"),
                                                     std::weak_ptr<ui::AlertViewDelegate>(self()),
                                                     stringWithKey("STR_PUBLIC_OK"), std::vector<std::string>{});
    }
    alertView_->show();
}

void ZKWebViewController::openURL(const std::string& url) { openRequest(net::HttpRequest::get(url)); }

void ZKWebViewController::openRequest(const net::HttpRequest& request)
{
    view();
    webView_->loadRequest(request);
}

void ZKWebViewController::showRefreshLook()
{
    refreshStops_ = false;
    refreshButton_->removeTarget(this, {}, ui::ControlEventTouchUpInside);
    refreshButton_->setBackgroundImage(skinImage("webView_refresh"), ui::ControlStateNormal);
    refreshButton_->setBackgroundImage(skinImage("webView_refresh_pre"), ui::ControlStateHighlighted);
    refreshButton_->addTarget(this, "refreshAction", ui::ControlEventTouchUpInside,
                              [this](ui::Control&, const ui::Event*) { refreshAction(); });
}

void ZKWebViewController::showStopLook()
{
    refreshStops_ = true;
    refreshButton_->removeTarget(this, {}, ui::ControlEventTouchUpInside);
    refreshButton_->setBackgroundImage(skinImage("webView_close"), ui::ControlStateNormal);
    refreshButton_->setBackgroundImage(skinImage("webView_close_pre"), ui::ControlStateHighlighted);
    refreshButton_->addTarget(this, "stopAction", ui::ControlEventTouchUpInside,
                              [this](ui::Control&, const ui::Event*) { stopAction(); });
}

void ZKWebViewController::refreshAction()
{
    view();
    // The stop look first: a reload that ends at once brings the refresh look back.
    showStopLook();
    webView_->reload();
}

void ZKWebViewController::stopAction()
{
    view();
    webView_->stopLoading();
    showRefreshLook();
}

void ZKWebViewController::backAction()
{
    if (webView_) webView_->goBack();
}

void ZKWebViewController::forwardAction()
{
    if (webView_) webView_->goForward();
}

void ZKWebViewController::closeButtonClick()
{
    if (closing_) return;
    closing_ = true;
    // A token login still running opens nothing in a closed page.
    WebTokenWait& wait = webTokenWait();
    if (wait.controller.lock().get() == this) wait.controller.reset();
    const auto& page = view();
    const gfx::Size size = page->frame().size;
    std::weak_ptr<ZKWebViewController> weak = self();
    ui::View::animate(
        kCloseDuration, [&] { page->setFrame({kWebClosedOrigin, size}); },
        [weak](bool) {
            const auto controller = weak.lock();
            if (!controller) return;
            controller->willMoveToParentViewController(nullptr);
            controller->view()->removeFromSuperview();
            controller->removeFromParentViewController();
        });
}

int ZKWebViewController::tokenRetries() { return webTokenWait().retries; }

void ZKWebViewController::resetForTesting() { webTokenWait() = WebTokenWait{}; }

// ---------------------------------------------------------------- web view

bool ZKWebViewController::webViewshouldStartLoadWithRequestnavigationType(ui::WebView&, const net::HttpRequest&,
                                                                          ui::WebViewNavigationType)
{
    return true;
}

void ZKWebViewController::webViewDidStartLoad(ui::WebView&)
{
    titleLabel_->setText(kWebLoadingTitle);
    activity()->startAnimating();
}

void ZKWebViewController::webViewDidFinishLoad(ui::WebView& webView) { loadEnded(webView, false); }

void ZKWebViewController::webViewdidFailLoadWithError(ui::WebView& webView, const ui::WebError&)
{
    loadEnded(webView, true);
}

// A real page's window shows only once the page has painted: the spinner turns until then.
void ZKWebViewController::webViewDidShowPage(ui::WebView& webView)
{
    if (!webView.isLoading()) activity()->stopAnimating();
}

void ZKWebViewController::loadEnded(ui::WebView& webView, bool failed)
{
    if (channel_) titleLabel_->setText(webChannelName(*channel_));
    else titleLabel_->setText(webTitle_ ? *webTitle_ : webView.stringByEvaluatingJavaScriptFromString("document.title"));
    // A failed load shows no page; a loaded one may not have painted yet (webViewDidShowPage).
    if (failed || webView.pageHelperPid() < 0 || webView.isPageVisible()) activity()->stopAnimating();
    showRefreshLook();
}

void ZKWebViewController::alertViewwillDismissWithButtonIndex(ui::AlertView&, int) { closeButtonClick(); }

// ---------------------------------------------------------------- the page's requests

void ZKWebViewController::answerPage(const std::optional<std::string>& script)
{
    if (script && webView_) webView_->evaluateJavaScript(*script, {});
}

// A page whose token the site refused asks for a new one: the same login as for opening an
// `auth` 1 channel, answered with the new token and 0, or with no token and the failure status
// (the transport's, else the site's, else kNoTokenCode).
void ZKWebViewController::servicetokenInvalideWithObject(MGTEventService&, const Body&) { renewTokenForPage(); }

void ZKWebViewController::renewTokenForPage()
{
    std::weak_ptr<ZKWebViewController> weak = self();
    sharedMGTService().startLoginDelegateusingBlock(
        webTokenUser(), nullptr, [weak](int code, const std::shared_ptr<MGTHttpRespose>& response) {
            const auto controller = weak.lock();
            if (!controller) return;
            const auto granted = webGrantedLogin(code, response);
            if (granted && granted->token()) {
                webTokenWait().retries = 0;
                auto token = std::make_shared<KMPMWebValideToken>();
                token->settoken(granted->token());
                controller->answerPage(MGTEventService::stringWithValideTokenwithCode(token, 0));
                return;
            }
            const std::int32_t status = code != 0 ? code : response && response->code() != 0 ? response->code() : kNoTokenCode;
            controller->answerPage(MGTEventService::stringWithValideTokenwithCode(nullptr, status));
        });
}

void ZKWebViewController::servicesetNativeTitleWithObject(MGTEventService&, const Body& body)
{
    const auto request = std::dynamic_pointer_cast<KMPMWebSetNativeTitle_RT>(body);
    if (!request) return;
    webTitle_ = request->title();
    // Only a page without a channel shows its own title.
    if (!channel_ && titleLabel_ && webTitle_) titleLabel_->setText(*webTitle_);
}

void ZKWebViewController::servicegotoNativeMainViewWithObject(MGTEventService&, const Body&) { closeButtonClick(); }

// No location service here: the request's ids come back with kNoLocationServiceCode.
void ZKWebViewController::servicerequsetLocationWithObject(MGTEventService&, const Body& body)
{
    const auto request = std::dynamic_pointer_cast<KMPMWebMyLocation_RT>(body);
    auto reply = std::make_shared<KMPMWebMyLocation>();
    if (request) {
        reply->setmoduleid(request->moduleid());
        reply->setreqid(request->reqid());
        reply->setrequest_location_type(request->request_location_type());
    }
    answerPage(MGTEventService::stringWithLocationwithCode(reply, kNoLocationServiceCode));
}

void ZKWebViewController::servicerequestLocationStatusWithObject(MGTEventService&, const Body& body)
{
    const auto request = std::dynamic_pointer_cast<KMPMWebLocationStatus_RT>(body);
    auto reply = std::make_shared<KMPMWebLocationStatus>();
    if (request) reply->setmoduleid(request->moduleid());
    answerPage(MGTEventService::stringWithLocationStatuswithCode(reply, kNoLocationServiceCode));
}

// The SIM card as the carrier setting describes it: with a carrier, one card whose `imsi` is the
// carrier's part of an IMSI (country and network codes; the subscriber's part and the device's
// identity are not known here); without one (the default), no card.
void ZKWebViewController::servicerequestSIMInfoWithObject(MGTEventService&, const Body& body)
{
    const auto request = std::dynamic_pointer_cast<KMPMWebSIMInfo_RT>(body);
    auto reply = std::make_shared<KMPMWebSIMInfo>();
    if (request) {
        reply->setmoduleid(request->moduleid());
        reply->setreqid(request->reqid());
    }
    const net::CarrierInfo carrier = net::Carrier::current();
    const std::string imsi = carrier.mobileCountryCode + carrier.mobileNetworkCode;
    if (!imsi.empty()) {
        auto card = std::make_shared<KMPPubMSIMInfo>();
        card->setimsi(imsi);
        reply->setsim({card});
    }
    answerPage(MGTEventService::stringWithSIMInfowithCode(reply, 0));
}

// One page of the device's address book, in the book's order: pages are numbered from 1 (a
// number below 1 asks for the first); a page size of 0 or less asks for everybody at once. A
// page past the end holds nobody; `total` is the book's size either way.
void ZKWebViewController::servicerequestContactListWithObject(MGTEventService&, const Body& body)
{
    const auto request = std::dynamic_pointer_cast<KMPMWebContactList_RT>(body);
    auto reply = std::make_shared<KMPMWebContactList>();
    const contacts::AddressBook book;
    const auto& people = book.people();
    const std::int32_t perPage = request ? request->count_perpage() : 0;
    const std::int32_t pageNumber = std::max<std::int32_t>(request ? request->page_number() : 1, 1);
    if (request) {
        reply->setmoduleid(request->moduleid());
        reply->setreqid(request->reqid());
    }
    reply->setpage_number(pageNumber);
    reply->setcount_perpage(perPage);
    reply->settotal(static_cast<std::int32_t>(people.size()));
    std::size_t first = 0;
    std::size_t last = people.size();
    if (perPage > 0) {
        first = std::min(people.size(), static_cast<std::size_t>(pageNumber - 1) * static_cast<std::size_t>(perPage));
        last = std::min(people.size(), first + static_cast<std::size_t>(perPage));
    }
    MgtList<KMPPubMContact> list;
    for (std::size_t i = first; i < last; ++i) {
        auto contact = std::make_shared<KMPPubMContact>();
        contact->setname(webContactName(people[i]));
        MgtList<KMPPubPhoneNumber> numbers;
        for (const auto& phone : people[i].phoneNumbers) {
            auto number = std::make_shared<KMPPubPhoneNumber>();
            number->setlabel(phone.label);
            number->setnumber(phone.number);
            numbers.push_back(std::move(number));
        }
        contact->setphone_number(std::move(numbers));
        list.push_back(std::move(contact));
    }
    reply->setcontact_list(std::move(list));
    answerPage(MGTEventService::stringWithContactswithCode(reply, 0));
}

// Logged without the password field (nor the account's phone number).
void ZKWebViewController::servicedidRegisterOKWithObject(MGTEventService&, const Body& body)
{
    const auto notice = std::dynamic_pointer_cast<KMPMWebRegisterSuccess_RT>(body);
    if (!notice) return;
    ns::logInfo("web page: registration done for {} of {}", notice->jid().value_or("(no jid)"),
                notice->company_name().value_or("(no company)"));
}
