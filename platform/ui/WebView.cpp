/*
 * Loads web pages in one of two ways: a helper process shows the page in a window kept placed over
 * the view, or, without it, the page is fetched over HTTP and only its title is read. Every load
 * passes through start, which asks the delegate, updates the history and takes a new generation
 * number, so that late reports about an earlier load can be told apart. A load ends in pageMessage
 * or pageHelperGone on the helper's side and in finished for HTTP, with loading_ guarding against
 * a second end. Script calls and snapshots wait in maps, by id, until the helper answers or ends.
 */
#include "platform/ui/WebView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/SystemLog.h"
#include "platform/net/HtmlTitle.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/PageHelper.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// One host shared by all web views; while it is empty, placements use a default PageHost.
std::optional<PageHost>& pageHost()
{
    static std::optional<PageHost> host;
    return host;
}

bool& sandboxSetting()
{
    static bool on = true;
    return on;
}

// The web views that drive a page helper, for placing their pages when the client's window moves.
std::vector<std::weak_ptr<ns::Object>>& pageViews()
{
    // Weak references, so that the list keeps no view alive; placeAllPages drops the expired ones.
    static std::vector<std::weak_ptr<ns::Object>> views;
    return views;
}

// The result points into `message` and is valid only as long as that lives. A missing field and
// one of another type both give null, so callers need a single check.
const std::string* stringField(const nlohmann::json& message, const char* name)
{
    const auto it = message.find(name);
    return it != message.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::optional<std::uint64_t> numberField(const nlohmann::json& message, const char* name)
{
    const auto it = message.find(name);
    // Only non-negative whole numbers pass: -1, 2.0 and "2" are all treated as missing.
    if (it == message.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

// The error code of each reason the helper gives for a failed load.
int codeForFailure(const std::string& reason)
{
    if (reason == "not-trusted") return WebError::kSecureConnectionFailed;
    if (reason == "cancelled") return WebError::kCancelled;
    if (reason == "refused-scheme") return WebError::kUnsupportedURL;
    if (reason == "network") return WebError::kCannotConnectToHost;
    return WebError::kUnknown;  // refused, sandbox unavailable, the page's process ended
}

WebError errorFor(net::HttpError error, const std::string& message)
{
    WebError e;
    e.description = message;
    switch (error) {
    case net::HttpError::Timeout: e.code = WebError::kTimedOut; break;
    case net::HttpError::Cancelled: e.code = WebError::kCancelled; break;
    case net::HttpError::CouldNotConnect: e.code = WebError::kCannotConnectToHost; break;
    case net::HttpError::TlsFailed: e.code = WebError::kSecureConnectionFailed; break;
    // Errors without a case of their own, HttpError::Other among them, end up here.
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
    // The request's callback holds the view weakly and would find nothing to report to, so the
    // transfer is ended. The delegate is not told.
    if (loading_ && !helper_) net::HttpClient::shared().cancel(requestId_);
}

void WebView::setPageHost(const PageHost* host)
{
    // The host is copied, so the caller's object need not outlive the call. Null returns to the
    // defaults.
    pageHost() = host ? std::optional<PageHost>(*host) : std::nullopt;
    placeAllPages();
}

// Read when a helper is started and sent to it once, so a change does not reach a helper already
// running.
void WebView::setPageSandboxEnabled(bool on) { sandboxSetting() = on; }

bool WebView::pageSandboxEnabled() { return sandboxSetting(); }

pid_t WebView::pageHelperPid() const { return helper_ ? helper_->pid() : -1; }

// The page is not part of the view tree, so whatever may move or hide it has to call placePage:
// layout, frame, window, hiding and drawing all do. Repeated calls are cheap, as an unchanged
// placement sends nothing.
void WebView::layoutSubviews()
{
    scrollView_->setFrame(bounds());
    placePage();
}

void WebView::setFrame(const gfx::Rect& frame)
{
    View::setFrame(frame);
    placePage();
}

void WebView::didMoveToWindow()
{
    View::didMoveToWindow();
    placePage();
}

void WebView::setHidden(bool hidden)
{
    View::setHidden(hidden);
    placePage();
}

void WebView::drawRect(gfx::Context& context, const gfx::Rect& rect)
{
    View::drawRect(context, rect);
    // Drawn: the view is on the screen where it is drawn, which its page follows (the views
    // above it are placed again once the whole screen is drawn, placeAllPages).
    placePage();
}

void WebView::placeAllPages()
{
    auto& views = pageViews();
    std::erase_if(views, [](const std::weak_ptr<ns::Object>& v) { return v.expired(); });
    // Works on a copy, so the list may change while pages are placed. The cast below relies on
    // ensurePageHelper adding web views only.
    for (const auto& weak : std::vector<std::weak_ptr<ns::Object>>(views)) {
        if (auto view = std::static_pointer_cast<WebView>(weak.lock())) view->placePage();
    }
}

// Works out where the page belongs in the host's pixels and sends the helper just the differences
// from the last placement. With a host origin of 100 and a scale of 2, a page at x 30 goes to 100
// + 30 * 2 = 160.
void WebView::placePage()
{
    if (!helper_) return;
    Placement p;
    p.shown = window() != nullptr;
    // One hidden ancestor is enough to hide the page; the helper's window would not follow the
    // view tree by itself.
    for (const View* v = this; v && p.shown; v = v->superview()) p.shown = !v->isHidden();
    if (p.shown && window()->isHidden()) p.shown = false;
    const PageHost host = pageHost().value_or(PageHost{});
    const gfx::Rect page = transformToScreen().apply(bounds());
    p.x = std::lround(host.originPixels.x + page.origin.x * host.scale);
    p.y = std::lround(host.originPixels.y + page.origin.y * host.scale);
    p.width = std::lround(bounds().size.width * host.scale);
    p.height = std::lround(bounds().size.height * host.scale);
    if (p.width <= 0 || p.height <= 0) p.shown = false;
    if (p.shown) {
        // The holes are relative to the page's own corner, in pixels. At a scale of 1.5, a cover
        // from 10.5 to 20.5 spans 15.75 to 30.75 and becomes 15 to 31, a width of 16. A page that
        // is not shown gets no holes.
        for (const gfx::Rect& r : coveringRects(page)) {
            // Whole pixels, rounded outwards: a view's edge is never left under the page.
            const long left = std::lround(std::floor((r.origin.x - page.origin.x) * host.scale));
            const long top = std::lround(std::floor((r.origin.y - page.origin.y) * host.scale));
            const long right = std::lround(std::ceil((r.maxX() - page.origin.x) * host.scale));
            const long bottom = std::lround(std::ceil((r.maxY() - page.origin.y) * host.scale));
            if (right > left && bottom > top) p.holes.push_back({left, top, right - left, bottom - top});
        }
    }
    // placed_ is false for a fresh helper, which has heard nothing yet, so it gets everything
    // whatever placement_ still holds from before.
    if (placed_ && p == placement_) return;
    // An empty size is not sent; the page is just hidden and the helper keeps its last frame. Once
    // the view has a size again it differs from placement_, and the frame goes out.
    if (p.width > 0 && p.height > 0 &&
        (!placed_ || p.x != placement_.x || p.y != placement_.y || p.width != placement_.width ||
         p.height != placement_.height)) {
        helper_->send({{"op", "frame"}, {"x", p.x}, {"y", p.y}, {"width", p.width}, {"height", p.height}});
    }
    // The holes before the window shows, so that it never lies over them.
    if (!placed_ || p.holes != placement_.holes) helper_->send({{"op", "cover"}, {"rects", p.holes}});
    if (!placed_ || p.shown != placement_.shown) helper_->send({{"op", p.shown ? "show" : "hide"}});
    placement_ = std::move(p);
    placed_ = true;
}

namespace {

// Whether a view draws anything of its own (beyond its subviews): a background, a border, a
// shadow or sublayers, or drawing of its class's. Plain containers without those draw nothing.
bool drawsOwnContent(const View& view)
{
    if (const auto color = view.presentationBackgroundColor(); color && color->alpha() > 0.01) return true;
    const Layer& layer = view.layer();
    if (layer.borderWidth() > 0 || layer.shadowOpacity() > 0 || !layer.sublayers().empty()) return true;
    const std::string_view name = view.className();
    // The class is told by its className, so a subclass that draws in drawRect must override
    // className to get a hole in the page.
    return name != "View" && name != "Window" && name != "ScrollView";
}

// Adds the screen rectangles of the views drawn after `skip` (once `*above` is set by passing
// it) that meet `page`, walking `view`'s tree in drawing order; `clip` is what the ancestors
// let show.
void collectCovering(const View& view, const View* skip, const gfx::Rect& clip, const gfx::Rect& page, bool* above,
                     std::vector<gfx::Rect>& out)
{
    // Reaching `skip` flips the flag for the rest of the walk: what was visited before lies under
    // the page, what comes after lies over it.
    if (&view == skip) {
        *above = true;  // the page lies over this view's own subtree
        return;
    }
    // Subviews go with a hidden or fully transparent view, so the whole branch is left out.
    if (view.isHidden() || view.presentationAlpha() < 0.01) return;
    const gfx::Rect box = view.transformToScreen().apply(view.bounds());
    const gfx::Rect seen = box.intersection(clip);
    if (*above && drawsOwnContent(view) && seen.intersects(page)) {
        const gfx::Rect over = seen.intersection(page);
        if (!over.isEmpty()) out.push_back(over);
    }
    // A view that does not clip lets its subviews reach outside its box, so they inherit the
    // ancestors' clip unchanged.
    const gfx::Rect inner = view.clipsToBounds() ? seen : clip;
    if (inner.isEmpty() && view.clipsToBounds()) return;
    for (const auto& subview : std::vector<std::shared_ptr<View>>(view.subviews())) {
        collectCovering(*subview, skip, inner, page, above, out);
    }
}

}  // namespace

std::vector<gfx::Rect> WebView::coveringRects(const gfx::Rect& page) const
{
    std::vector<gfx::Rect> rects;
    bool above = false;
    // Stands for no clip at all: it reaches from -1e6 to 1e6 both ways, far beyond a screen.
    const gfx::Rect everywhere{-1e6, -1e6, 2e6, 2e6};
    // The windows lowest level first, as the screen draws them.
    for (const auto& window : Application::shared().windows()) {
        if (window->isHidden()) continue;
        // `above` carries over from window to window, so every visible window drawn after this
        // view's own counts as lying over the page.
        collectCovering(*window, this, everywhere, page, &above, rects);
    }
    return rects;
}

bool WebView::usesPageHelper() const
{
    // Once a helper runs, the view stays with it even if the application's setting is turned off
    // later.
    if (helper_) return true;
    if (!Application::shared().pageHelperEnabled()) return false;
    const char* display = std::getenv("DISPLAY");
    // The helper's page needs an X display to show on, so an unset or empty DISPLAY means the HTTP
    // way.
    return display && *display && PageHelper::programAvailable();
}

// Starts the helper at the first load that needs it, and again after one has ended. On failure it
// returns false, with helper_ still null.
bool WebView::ensurePageHelper(std::string* error)
{
    if (helper_) return true;
    // The callbacks hold the view weakly: the view owns the helper, and a strong reference would
    // keep both alive for good.
    std::weak_ptr<ns::Object> weak = weak_from_this();
    const PageHost host = pageHost().value_or(PageHost{});
    helper_ = PageHelper::start(
        host.xWindow,
        [weak](const nlohmann::json& message) {
            if (auto view = std::static_pointer_cast<WebView>(weak.lock())) view->pageMessage(message);
        },
        [weak](const std::string& reason) {
            if (auto view = std::static_pointer_cast<WebView>(weak.lock())) view->pageHelperGone(reason);
        },
        error);
    if (!helper_) return false;
    // The helper trusts what the HTTP client trusts: the system's store and the CA file (by an
    // absolute path, as GLib reads only those).
    std::string ca = net::HttpClient::shared().defaultCaFile();
    if (!ca.empty()) {
        std::error_code ec;
        // The error code form does not throw; a failure leaves an empty path.
        ca = std::filesystem::absolute(ca, ec).string();
    }
    // Sent here, before start can send its first load, so no page is requested ahead of these
    // settings.
    helper_->send({{"op", "trust"}, {"ca", ca}, {"sandbox", sandboxSetting()}});
    if (!sandboxSetting()) ns::logWarning("web pages run without WebKit's process sandbox (WebPageSandbox is NO)");
    // Forces placePage to send the full placement to the new helper.
    placed_ = false;
    placePage();
    auto& views = pageViews();
    views.push_back(weak);
    return true;
}

// Handles one message from the helper. Fields are checked for presence and type before use, and
// reports about a load count only when their seq matches the current generation, so a page left
// behind cannot change the title, the progress or the loading state.
void WebView::pageMessage(const nlohmann::json& message)
{
    // Delegates and completions called below may drop the last reference to the view; this keeps
    // it alive until the method returns.
    auto self = sharedFromThis();
    const std::string* op = stringField(message, "op");
    if (!op) return;
    const auto seq = numberField(message, "seq");
    const bool current = seq && *seq == generation_;
    if (*op == "title") {
        if (const std::string* title = stringField(message, "title"); title && current) title_ = *title;
    } else if (*op == "progress") {
        const auto it = message.find("value");
        if (current && it != message.end() && it->is_number()) {
            const double value = it->get<double>();
            // The finite check comes first because clamp would let a NaN through.
            if (std::isfinite(value)) progress_ = std::clamp(value, 0.0, 1.0);
        }
    } else if (*op == "finished") {
        // After stopLoading or a failure loading_ is already false, so a late report for the same
        // generation is not passed to the delegate.
        if (!current || !loading_) return;
        loading_ = false;
        progress_ = 1;
        if (auto d = delegate()) d->webViewDidFinishLoad(*this);
    } else if (*op == "failed") {
        if (!current || !loading_) return;
        const std::string* reason = stringField(message, "reason");
        const std::string* text = stringField(message, "text");
        failLoad(codeForFailure(reason ? *reason : std::string()), text ? *text : "the page did not load");
    } else if (*op == "navigate") {
        // A link or form the user followed in the page: a load of the view's like any other.
        const std::string* url = stringField(message, "url");
        const std::string* type = stringField(message, "type");
        if (!url) return;
        // Goes through start, so the delegate can refuse it and the history grows as for
        // loadRequest. A missing or unknown type counts as a link.
        start(net::HttpRequest::get(*url),
              type && *type == "form" ? WebViewNavigationType::FormSubmitted : WebViewNavigationType::LinkClicked,
              history_.empty() ? 0 : index_ + 1);
    } else if (*op == "visible") {
        const auto it = message.find("value");
        const bool visible = it != message.end() && it->is_boolean() && it->get<bool>();
        // The delegate hears only of the change from not visible to visible. A missing or
        // non-boolean value counts as not visible.
        if (visible == pageVisible_) return;
        pageVisible_ = visible;
        if (auto d = delegate(); d && visible) d->webViewDidShowPage(*this);
    } else if (*op == "message") {
        const std::string* text = stringField(message, "text");
        if (text && messageHandler_) {
            // Called through a copy, since the handler may replace itself with
            // setScriptMessageHandler, which would destroy the function while it runs.
            const auto handler = messageHandler_;
            handler(*text);
        }
    } else if (*op == "evaluated" || *op == "snapshot") {
        const auto id = numberField(message, "id");
        const auto ok = message.find("ok");
        const bool succeeded = ok != message.end() && ok->is_boolean() && ok->get<bool>();
        const std::string* error = stringField(message, "error");
        const std::string why = error ? *error : "the page could not do it";
        if (!id) return;
        if (*op == "evaluated") {
            const auto it = evaluations_.find(*id);
            if (it == evaluations_.end()) return;
            // Taken out of the map before it is called, so it runs once and may itself evaluate
            // another script, which changes the map.
            const auto completion = std::move(it->second);
            evaluations_.erase(it);
            const std::string* value = stringField(message, "value");
            completion(succeeded ? ScriptResult{true, value ? *value : std::string(), {}} : ScriptResult{false, {}, why});
        } else {
            const auto it = snapshots_.find(*id);
            if (it == snapshots_.end()) return;
            const auto completion = std::move(it->second);
            snapshots_.erase(it);
            // An empty string means success; otherwise the text is the reason.
            completion(succeeded ? std::string() : why);
        }
    } else if (*op == "error") {
        ns::logWarning("the page helper could not read a request of the web view");
    }
}

// Cleans up after the helper has ended. The helper and the placement state go first, so that a
// load started from one of the calls below gets a new helper. The delegate hears of a failed load
// before the waiting scripts and snapshots are answered.
void WebView::pageHelperGone(const std::string& reason)
{
    auto self = sharedFromThis();
    helper_.reset();
    placed_ = false;
    pageVisible_ = false;
    // Moved to locals, so that calls made by the completions land in the members and not in the
    // maps being walked. The clears are needed because a moved-from map has no specified content.
    auto evaluations = std::move(evaluations_);
    auto snapshots = std::move(snapshots_);
    evaluations_.clear();
    snapshots_.clear();
    if (loading_) failLoad(WebError::kUnknown, reason);
    for (auto& [id, completion] : evaluations) completion(ScriptResult{false, {}, reason});
    for (auto& [id, completion] : snapshots) completion(reason);
}

void WebView::failLoad(int code, const std::string& description)
{
    // Cleared before the delegate is told, so that it can start another load from there.
    loading_ = false;
    WebError e;
    e.code = code;
    e.description = description;
    if (auto d = delegate()) d->webViewdidFailLoadWithError(*this, e);
}

void WebView::evaluateJavaScript(std::string script, std::function<void(const ScriptResult&)> completion)
{
    if (!completion) completion = [](const ScriptResult&) {};
    if (!helper_) {
        // Reported from the main queue, so the completion does not run inside this call.
        dispatch::mainQueue().async([completion = std::move(completion)] { completion(ScriptResult{false, {}, "no page"}); });
        return;
    }
    // Scripts and snapshots share one counter, so an id is never used for both.
    const std::uint64_t id = ++nextCall_;
    // Stored before the request is sent, so the answer finds its completion.
    evaluations_[id] = std::move(completion);
    helper_->send({{"op", "evaluate"}, {"id", id}, {"script", std::move(script)}});
}

void WebView::setScriptMessageHandler(std::function<void(const std::string&)> handler)
{
    messageHandler_ = std::move(handler);
}

void WebView::snapshotToFile(std::string path, std::function<void(const std::string&)> completion)
{
    if (!completion) completion = [](const std::string&) {};
    if (!helper_) {
        dispatch::mainQueue().async([completion = std::move(completion)] { completion("no page"); });
        return;
    }
    const std::uint64_t id = ++nextCall_;
    snapshots_[id] = std::move(completion);
    helper_->send({{"op", "snapshot"}, {"id", id}, {"path", std::move(path)}});
}

std::string WebView::stringByEvaluatingJavaScriptFromString(std::string_view script) const
{
    // Only the title can be asked for; a trailing semicolon and spaces around are allowed.
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == ';')) s.remove_suffix(1);
        return s;
    };
    // No script is run: "document.title;" gives the title last stored, and anything else, such as
    // "document.title.length", gives an empty string.
    return trim(script) == "document.title" ? title_ : std::string();
}

void WebView::loadRequest(const net::HttpRequest& request)
{
    start(request, WebViewNavigationType::Other, history_.empty() ? 0 : index_ + 1);
}

void WebView::reload()
{
    // An empty address means that nothing has been loaded yet.
    if (request_.url.empty()) return;
    start(request_, WebViewNavigationType::Reload, index_);
}

void WebView::goBack()
{
    if (!canGoBack()) return;
    // The history keeps addresses only, so going back issues a plain GET whatever request first
    // led to the page.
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
    if (helper_) helper_->send({{"op", "stop"}});
    else net::HttpClient::shared().cancel(requestId_);
    // Ends the load at once under the current generation, without waiting for the helper or the
    // client; the delegate gets a failure with the cancelled code. What they report later finds
    // loading_ false and is dropped.
    finished(generation_, 0, static_cast<int>(net::HttpError::Cancelled), "stopped");
}

// The common path of all loads. `historyIndex` is the place the page takes in the history: for a
// new page the one after the current, otherwise that of an existing entry.
void WebView::start(net::HttpRequest request, WebViewNavigationType type, std::size_t historyIndex)
{
    auto self = std::static_pointer_cast<WebView>(sharedFromThis());
    // Asked before anything changes, so a refusal leaves the running load and the history as they
    // were.
    if (auto d = delegate(); d && !d->webViewshouldStartLoadWithRequestnavigationType(*this, request, type)) return;
    if (loading_ && !helper_) net::HttpClient::shared().cancel(requestId_);
    // A new page drops the pages ahead of the current one; back, forward and reload move in
    // the history as it is.
    if (type == WebViewNavigationType::Other || type == WebViewNavigationType::LinkClicked ||
        type == WebViewNavigationType::FormSubmitted) {
        // With A, B, C and the view at A, a link to D comes with index 1: the list is cut to A, D
        // is added and the index becomes 1. The minimum keeps resize from ever growing the list
        // with empty entries.
        if (!history_.empty()) history_.resize(std::min(history_.size(), historyIndex));
        history_.push_back(request.url);
        historyIndex = history_.size() - 1;
    }
    index_ = historyIndex;
    request_ = request;
    loading_ = true;
    const std::uint64_t generation = ++generation_;
    const bool realPage = usesPageHelper();
    if (auto d = delegate()) d->webViewDidStartLoad(*this);
    // Stopping clears loading_, and starting another load raises generation_, so the two tests
    // cover both.
    if (!loading_ || generation != generation_) return;  // the delegate moved on already

    if (realPage) {
        progress_ = 0;
        std::string error;
        if (!ensurePageHelper(&error)) return failLoad(WebError::kUnknown, error);
        // The address goes to the helper over its socket only.
        if (!helper_->send({{"op", "load"}, {"seq", generation}, {"url", request.url}}))
            return failLoad(WebError::kUnknown, "the page helper ended");
        return;
    }

    // Only the start of a page is kept: enough for its title, bounded whatever the server sends.
    auto page = std::make_shared<std::string>();
    // Each request gets its own buffer, shared with its onData, so late chunks of an earlier
    // request cannot mix into the new page.
    page_ = page;
    request.followRedirects = true;
    request.onData = [page](std::string_view chunk) {
        // The chunk that crosses the limit is cut to what still fits: with 10 bytes left, a chunk
        // of 100 adds 10. Later chunks are dropped.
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
    // Either the request belongs to an earlier load or this one has already ended, for instance
    // through stopLoading.
    if (generation != generation_ || !loading_) return;
    auto self = sharedFromThis();
    loading_ = false;
    const auto httpError = static_cast<net::HttpError>(error);
    // A status of 0 without an error means that no response came, and it is reported as
    // HttpError::Other. An HTTP error status such as 404 still counts as a finished load, since
    // the server did send a page.
    if (httpError != net::HttpError::None || status == 0) {
        const WebError e = errorFor(httpError == net::HttpError::None ? net::HttpError::Other : httpError, message);
        if (auto d = delegate()) d->webViewdidFailLoadWithError(*this, e);
        return;
    }
    title_ = page_ ? net::htmlDocumentTitle(*page_) : std::string();
    // The text was needed for the title only, so the view lets go of it.
    page_.reset();
    if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

}  // namespace ui
