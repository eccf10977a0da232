#include "platform/ui/WebView.h"

#include <algorithm>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Application.h"
#include "platform/net/HtmlTitle.h"
#include "platform/ui/ScrollView.h"

namespace ui {

namespace {

WebError errorFor(net::HttpError error, const std::string& message)
{
    WebError e;
    e.description = message;
    switch (error) {
    case net::HttpError::Timeout: e.code = WebError::kTimedOut; break;
    case net::HttpError::Cancelled: e.code = WebError::kCancelled; break;
    case net::HttpError::CouldNotConnect: e.code = WebError::kCannotConnectToHost; break;
    case net::HttpError::TlsFailed: e.code = WebError::kSecureConnectionFailed; break;
    default: e.code = WebError::kUnknown; break;
    }
    return e;
}

}  // namespace

WebView::WebView() : WebView(gfx::Rect{}) {}

WebView::WebView(const gfx::Rect& frame) : View(frame)
{
    setBackgroundColor(gfx::Color::whiteColor());
    scrollView_ = std::make_shared<ScrollView>(bounds());
    scrollView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    addSubview(scrollView_);
}

WebView::~WebView()
{
    if (loading_) net::HttpClient::shared().cancel(requestId_);
}

void WebView::layoutSubviews() { scrollView_->setFrame(bounds()); }

std::string WebView::stringByEvaluatingJavaScriptFromString(std::string_view script) const
{
    // Only the title can be asked for; a trailing semicolon and spaces around are allowed.
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == ';')) s.remove_suffix(1);
        return s;
    };
    return trim(script) == "document.title" ? title_ : std::string();
}

void WebView::loadRequest(const net::HttpRequest& request)
{
    start(request, WebViewNavigationType::Other, history_.empty() ? 0 : index_ + 1);
}

void WebView::reload()
{
    if (request_.url.empty()) return;
    start(request_, WebViewNavigationType::Reload, index_);
}

void WebView::goBack()
{
    if (!canGoBack()) return;
    start(net::HttpRequest::get(history_[index_ - 1]), WebViewNavigationType::BackForward, index_ - 1);
}

void WebView::goForward()
{
    if (!canGoForward()) return;
    start(net::HttpRequest::get(history_[index_ + 1]), WebViewNavigationType::BackForward, index_ + 1);
}

void WebView::stopLoading()
{
    if (!loading_) return;
    net::HttpClient::shared().cancel(requestId_);
    finished(generation_, 0, static_cast<int>(net::HttpError::Cancelled), "stopped");
}

void WebView::start(net::HttpRequest request, WebViewNavigationType type, std::size_t historyIndex)
{
    auto self = std::static_pointer_cast<WebView>(sharedFromThis());
    if (auto d = delegate(); d && !d->webViewshouldStartLoadWithRequestnavigationType(*this, request, type)) return;
    if (loading_) net::HttpClient::shared().cancel(requestId_);
    // A new page drops the pages ahead of the current one; back, forward and reload move in
    // the history as it is.
    if (type == WebViewNavigationType::Other || type == WebViewNavigationType::LinkClicked ||
        type == WebViewNavigationType::FormSubmitted) {
        if (!history_.empty()) history_.resize(std::min(history_.size(), historyIndex));
        history_.push_back(request.url);
        historyIndex = history_.size() - 1;
    }
    index_ = historyIndex;
    request_ = request;
    loading_ = true;
    const std::uint64_t generation = ++generation_;
    if (Application::shared().opensURLsInSystemBrowser()) Application::shared().openURL(request.url);
    if (auto d = delegate()) d->webViewDidStartLoad(*this);
    if (!loading_ || generation != generation_) return;  // the delegate moved on already

    // Only the start of a page is kept: enough for its title, bounded whatever the server sends.
    auto page = std::make_shared<std::string>();
    page_ = page;
    request.followRedirects = true;
    request.onData = [page](std::string_view chunk) {
        if (page->size() < kMaxPageBytes) page->append(chunk.substr(0, kMaxPageBytes - page->size()));
        return true;
    };
    std::weak_ptr<ns::Object> weak = weak_from_this();
    requestId_ = net::HttpClient::shared().start(
        std::move(request),
        [weak, generation](net::HttpResponse response) {
            auto view = std::static_pointer_cast<WebView>(weak.lock());
            if (!view) return;
            view->finished(generation, response.status, static_cast<int>(response.error), response.errorMessage);
        },
        dispatch::mainQueue());
}

void WebView::finished(std::uint64_t generation, int status, int error, const std::string& message)
{
    if (generation != generation_ || !loading_) return;
    auto self = sharedFromThis();
    loading_ = false;
    const auto httpError = static_cast<net::HttpError>(error);
    if (httpError != net::HttpError::None || status == 0) {
        const WebError e = errorFor(httpError == net::HttpError::None ? net::HttpError::Other : httpError, message);
        if (auto d = delegate()) d->webViewdidFailLoadWithError(*this, e);
        return;
    }
    title_ = page_ ? net::htmlDocumentTitle(*page_) : std::string();
    page_.reset();
    if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

}  // namespace ui
