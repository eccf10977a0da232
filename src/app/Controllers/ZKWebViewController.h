#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "MgtService/MGTEventService.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace ui {
class ActivityIndicatorView;
class Button;
class Label;
}  // namespace ui
class MGTChannel;
class MGTHttpRespose;
class WebChannelButton;

// The embedded web page of one management channel, over the whole screen: a left rail with the
// channel's icon and name (a tap loads the channel again), a refresh button that turns into a
// stop button while a reload runs, and a close button that slides the page out.
//
// A channel that needs authorisation (`auth` 1) is opened after a fresh management login, with
// the new token in its address. The controller that waits for a token is one process-wide weak
// reference: the newest request wins, and the answer to an older request, or to a controller
// that was closed or released meanwhile, opens nothing. Failed logins are counted for the
// opening under way (the count is shared by the controllers, and every opening of a channel
// starts it again); after five retries in a row the token alert shows (once made per
// controller), and its dismissal closes the page. The address carrying
// the token is only ever handed to the web view (whose page helper gets it over its socket): it
// is never opened in the system browser and never logged.
//
// The page talks to the native side over the management bridge (MGTEventService): the page's
// messages are handed to the bridge and the replies are evaluated in the page.
//
// Main thread only. Held by std::shared_ptr (the parent controller keeps it while it shows).
class ZKWebViewController : public ui::ViewController,
                            public ui::WebViewDelegate,
                            public ui::AlertViewDelegate,
                            public MGTEventServiceDelegate {
public:
    // Failed token logins retried in a row before the alert shows.
    static constexpr int kMaxTokenRetries = 5;
    static constexpr double kCloseDuration = 0.5;
    // The reply code of the bridge's location answers: this client has no location service.
    static constexpr std::int32_t kNoLocationServiceCode = 1;
    // The reply code of a token renewal that got no token although the login answered.
    static constexpr std::int32_t kNoTokenCode = -1;

    ZKWebViewController();
    ~ZKWebViewController() override;
    const char* className() const override { return "ZKWebViewController"; }

    // Keeps the channel and its address; the page loads when the view does.
    void initWithChannel(std::shared_ptr<MGTChannel> channel);

    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
    const std::shared_ptr<MGTChannel>& channel() const { return channel_; }
    // Made on first use.
    const std::shared_ptr<ui::ActivityIndicatorView>& activity();
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<WebChannelButton>& channelButton() const { return channelButton_; }
    // The token alert; null until it first shows.
    const std::shared_ptr<ui::AlertView>& alertView() const { return alertView_; }
    // The title a page without a channel shows (else the page's own title).
    const std::optional<std::string>& webTitle() const { return webTitle_; }
    void setWebTitle(std::optional<std::string> title) { webTitle_ = std::move(title); }
    const std::shared_ptr<ui::Button>& refreshButton() const { return refreshButton_; }
    // The channel's `url` as it was when the controller was given the channel.
    const std::optional<std::string>& loadingURL() const { return loadingURL_; }
    // Whether the refresh button now stops a load (its stop look) rather than reloading.
    bool refreshButtonStops() const { return refreshStops_; }
    // The bridge the page's messages go to.
    MGTEventService& eventService() { return eventService_; }

    void viewDidLoad() override;
    // Builds the layout, loads the channel and starts the activity indicator.
    void commonInit();
    // Loads the channel from its `url` again (after a new login when it needs a token, tried up
    // to kMaxTokenRetries + 1 times for this opening); nothing without a channel.
    void reloadChannel();
    // The token login, then the channel's address with the new token.
    void openURLWithChannel(const std::shared_ptr<MGTChannel>& channel);
    void openURL(const std::string& url);
    void openRequest(const net::HttpRequest& request);
    // Reloads the page; the refresh button stops the reload on its next tap.
    void refreshAction();
    // Stops loading; the refresh button reloads again.
    void stopAction();
    void backAction();
    void forwardAction();
    // Slides the view out to the right in 0.5 s, then leaves the parent controller and the screen.
    // A token login still running then opens nothing.
    void closeButtonClick();

    // The whole process's count of failed token logins in a row.
    static int tokenRetries();
    // Forgets the waiting controller and the count (tests).
    static void resetForTesting();

    // Web view delegate.
    bool webViewshouldStartLoadWithRequestnavigationType(ui::WebView&, const net::HttpRequest&,
                                                         ui::WebViewNavigationType) override;
    void webViewDidStartLoad(ui::WebView&) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void webViewdidFailLoadWithError(ui::WebView& webView, const ui::WebError&) override;
    void webViewDidShowPage(ui::WebView& webView) override;

    // The token alert's button closes the page.
    void alertViewwillDismissWithButtonIndex(ui::AlertView&, int buttonIndex) override;

    // The page's requests (see the .cpp for each answer).
    void servicetokenInvalideWithObject(MGTEventService&, const Body& body) override;
    void servicesetNativeTitleWithObject(MGTEventService&, const Body& body) override;
    void servicegotoNativeMainViewWithObject(MGTEventService&, const Body& body) override;
    void servicerequsetLocationWithObject(MGTEventService&, const Body& body) override;
    void servicerequestLocationStatusWithObject(MGTEventService&, const Body& body) override;
    void servicerequestSIMInfoWithObject(MGTEventService&, const Body& body) override;
    void servicerequestContactListWithObject(MGTEventService&, const Body& body) override;
    void servicedidRegisterOKWithObject(MGTEventService&, const Body& body) override;

private:
    // Runs a reply of the bridge in the page shown (nothing for no reply).
    void answerPage(const std::optional<std::string>& script);
    std::shared_ptr<ZKWebViewController> self();
    void tokenLoginAnswered(std::uint64_t request, const std::shared_ptr<MGTChannel>& channel, int code,
                            const std::shared_ptr<MGTHttpRespose>& response);
    void showTokenAlert();
    // The end of a load: the title, the spinner (unless the page is yet to paint), the refresh look.
    void loadEnded(ui::WebView& webView, bool failed);
    void showRefreshLook();
    void showStopLook();
    void renewTokenForPage();

    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<MGTChannel> channel_;
    std::shared_ptr<ui::ActivityIndicatorView> activity_;
    std::shared_ptr<ui::Button> closeButton_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<WebChannelButton> channelButton_;
    std::shared_ptr<ui::AlertView> alertView_;
    std::optional<std::string> webTitle_;
    std::shared_ptr<ui::Button> refreshButton_;
    std::optional<std::string> loadingURL_;
    bool refreshStops_ = false;
    bool closing_ = false;
    MGTEventService eventService_;
};
