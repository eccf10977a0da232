#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/HttpRequest.h"
#include "platform/ui/View.h"

namespace ui {

class ScrollView;
class WebView;

// How a load came about (the toolkit's numbering).
enum class WebViewNavigationType { LinkClicked = 0, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// Why a load failed, with the toolkit's URL error codes.
struct WebError {
    static constexpr const char* kDomain = "NSURLErrorDomain";
    static constexpr int kUnknown = -1;
    static constexpr int kCancelled = -999;
    static constexpr int kBadURL = -1000;
    static constexpr int kTimedOut = -1001;
    static constexpr int kCannotConnectToHost = -1004;
    static constexpr int kSecureConnectionFailed = -1200;

    int code = kUnknown;
    std::string domain = kDomain;
    std::string description;
};

// What a web view asks and tells its delegate for each load, in the toolkit's order: should
// start (with the request and how it came about; no: nothing happens), did start, then did
// finish or did fail. Every method is optional.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool webViewshouldStartLoadWithRequestnavigationType(WebView&, const net::HttpRequest&,
                                                                 WebViewNavigationType)
    {
        return true;
    }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void webViewdidFailLoadWithError(WebView&, const WebError&) {}
};

// A model of a web page view. A load fetches the page through the HTTP client (TLS validated as
// everywhere) to learn whether it loads and its title: any answer of the server finishes the
// load (an error page is a page), while a failure to reach it or to trust it fails the load.
// Nothing of a page ever runs: script evaluation answers "document.title" with the page's title
// and anything else with "". While the application opens addresses in the system browser (the
// desktop), each page loaded is also opened there. Back and forward walk the history of loaded
// addresses. The delegate is held weakly; its calls come on the main queue. Main thread only.
class WebView : public View {
public:
    // The most of a page kept to find its title.
    static constexpr std::size_t kMaxPageBytes = 1 << 20;

    WebView();
    explicit WebView(const gfx::Rect& frame);
    ~WebView() override;

    const char* className() const override { return "WebView"; }

    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // The scroll view the page would scroll in (its bounces flag is the page's).
    const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }

    void loadRequest(const net::HttpRequest& request);
    void reload();
    // Stops a load under way; the delegate hears did fail with the cancelled error.
    void stopLoading();
    void goBack();
    void goForward();
    bool canGoBack() const { return index_ > 0; }
    bool canGoForward() const { return index_ + 1 < history_.size(); }
    bool isLoading() const { return loading_; }
    // The request shown (or being loaded); empty URL before the first load.
    const net::HttpRequest& request() const { return request_; }
    const std::vector<std::string>& history() const { return history_; }

    std::string stringByEvaluatingJavaScriptFromString(std::string_view script) const;

    void layoutSubviews() override;

private:
    void start(net::HttpRequest request, WebViewNavigationType type, std::size_t historyIndex);
    void finished(std::uint64_t generation, int status, int error, const std::string& message);

    std::weak_ptr<WebViewDelegate> delegate_;
    std::shared_ptr<ScrollView> scrollView_;
    net::HttpRequest request_;
    std::vector<std::string> history_;
    std::size_t index_ = 0;
    bool loading_ = false;
    std::uint64_t requestId_ = 0;
    std::uint64_t generation_ = 0;  // the load under way; answers of older loads are dropped
    std::string title_;
    std::shared_ptr<std::string> page_;
};

}  // namespace ui
