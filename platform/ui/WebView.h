#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/net/HttpRequest.h"
#include "platform/ui/View.h"

namespace ui {

class PageHelper;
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
    static constexpr int kUnsupportedURL = -1002;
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
    // Real pages only: the page helper's window came into sight, its page painted (after the
    // first load, and again after a failed load hid it). Not a toolkit call.
    virtual void webViewDidShowPage(WebView&) {}
};

// Where the client's window is on the X screen, for placing page windows over web views.
struct PageHost {
    unsigned long xWindow = 0;   // the client window's X id (0: none)
    gfx::Point originPixels;     // its top-left corner on the screen, in pixels
    double scale = 1;            // pixels per point
};

// What a script run in the page gave: its value as text ("" for undefined and null) or why it
// did not run.
struct ScriptResult {
    bool ok = false;
    std::string value;
    std::string error;
};

// A web page view, in one of two forms.
//
// The model (headless, and whenever no page helper can run): a load fetches the page through
// the HTTP client (TLS validated as everywhere) to learn whether it loads and its title: any
// answer of the server finishes the load (an error page is a page), while a failure to reach it
// or to trust it fails the load. Nothing of a page runs.
//
// Real pages (Application::pageHelperEnabled, a display and the helper program there): the view
// drives a page helper program (PageHelper, on WebKitGTK), started at its first load, whose
// undecorated window lies over the view's frame while the view is in a window. That window shows
// only once its page has painted (isPageVisible, webViewDidShowPage) and not while a load has
// failed; the views of the client drawn above the web view (later in its window, or in a window
// above) stay in sight and take the touches: the helper's window leaves a hole where each lies,
// kept up to date with every frame drawn. The helper trusts what the HTTP client trusts (its CA
// file) for the page and everything the page loads, refuses other schemes than http and https
// and downloads, and hands the page's script messages ("javascriptNotify") to the message
// handler. A helper that ends or talks nonsense fails the load under way; the next load starts
// a new one.
//
// Either way: the delegate hears should start, did start, then did finish or did fail, for each
// load, on the main queue; back and forward walk the view's own history of loaded addresses; the
// title is what stringByEvaluatingJavaScriptFromString("document.title") answers (anything else
// answers ""). No address ever goes to the system browser from here. The delegate is held
// weakly. Main thread only.
class WebView : public View {
public:
    // The most of a page kept to find its title.
    static constexpr std::size_t kMaxPageBytes = 1 << 20;

    // The client window page windows are placed against (DesktopWindow sets it and reports its
    // moves; null: none, pages are placed on the screen as if the window were at its origin).
    static void setPageHost(const PageHost* host);
    // Whether page helpers run their pages under WebKit's process sandbox (the default).
    static void setPageSandboxEnabled(bool on);
    static bool pageSandboxEnabled();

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

    // Runs a script in the page shown; the completion comes on the main queue (without a page
    // helper: an error, "no page").
    void evaluateJavaScript(std::string script, std::function<void(const ScriptResult&)> completion);
    // Receives the text of each window.webkit.messageHandlers.javascriptNotify.postMessage(text)
    // of the page shown, on the main queue.
    void setScriptMessageHandler(std::function<void(const std::string&)> handler);
    // Writes a PNG of the visible page to `path`; the completion (empty error: written) comes on
    // the main queue.
    void snapshotToFile(std::string path, std::function<void(const std::string& error)> completion);
    // The load's progress from 0 to 1 as the page helper tells it.
    double estimatedProgress() const { return progress_; }
    // The page helper's process, -1 without one.
    pid_t pageHelperPid() const;
    // Whether the page helper's window shows its page (it has painted); false without a helper.
    bool isPageVisible() const { return pageVisible_; }
    // Places every helper's window (its frame, and the holes for the client's views above the
    // web view) as the screen now is; called after each frame the screen draws.
    static void placeAllPages();

    void setFrame(const gfx::Rect& frame) override;
    void layoutSubviews() override;
    void didMoveToWindow() override;
    void setHidden(bool hidden) override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    struct Placement {
        bool shown = false;
        long x = 0, y = 0, width = 0, height = 0;
        std::vector<std::array<long, 4>> holes;  // x, y, width, height in the page's pixels
        bool operator==(const Placement&) const = default;
    };

    void start(net::HttpRequest request, WebViewNavigationType type, std::size_t historyIndex);
    void finished(std::uint64_t generation, int status, int error, const std::string& message);
    bool usesPageHelper() const;
    bool ensurePageHelper(std::string* error);
    void pageMessage(const nlohmann::json& message);
    void pageHelperGone(const std::string& reason);
    void failLoad(int code, const std::string& description);
    void placePage();
    // The screen rectangles of the client's views drawn above this one that meet its frame.
    std::vector<gfx::Rect> coveringRects(const gfx::Rect& page) const;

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

    std::unique_ptr<PageHelper> helper_;
    std::function<void(const std::string&)> messageHandler_;
    std::map<std::uint64_t, std::function<void(const ScriptResult&)>> evaluations_;
    std::map<std::uint64_t, std::function<void(const std::string&)>> snapshots_;
    std::uint64_t nextCall_ = 0;
    double progress_ = 0;
    bool pageVisible_ = false;
    Placement placement_;  // what the helper was last told
    bool placed_ = false;
};

}  // namespace ui
