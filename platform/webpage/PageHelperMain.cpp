// kovalt-webpage: shows one web view's pages for the client, in a window of its own placed over
// the view's frame. Started by the client with two arguments only: the descriptor of its end of
// a socket pair and the X id of the client's window (0: none). Everything else (the trusted CA
// file, addresses, scripts) arrives as messages on that socket (see platform/ui/PageFrames.h),
// never on the command line, in the environment or in a file.
//
// What of the window the user sees is its X shape: nothing until a page has painted (the window
// is mapped all the same, so that WebKit counts the page as visible and renders it), nothing
// again while a load has failed, and otherwise the window's rectangle less the holes the client
// names ("cover": its own views that lie over the page, which show and take clicks through the
// holes). The shape is set on the X window directly, not through GDK: GDK would stop painting a
// window it knew to be shaped away, and WebKit would then wait for frames that are never drawn.
// Whether a page has painted is asked of the page itself: once its document is parsed, two
// animation frames have passed (in a script world of the helper's own, out of the page's reach).
//
// WebKit runs with a runtime folder (XDG_RUNTIME_DIR) of the helper's own, removed when it ends:
// WebKit leaves a folder in it for every sandboxed page process it starts (PageHelperFolder.h).
//
// It ends when the socket reaches end-of-file or fails, on SIGTERM, SIGINT or SIGHUP, and when
// its parent dies.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gdk/gdkx.h>
#include <X11/extensions/shape.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "platform/ui/PageFrames.h"
#include "platform/ui/PageHelperFolder.h"
#include "platform/ui/PageLoadRetry.h"

namespace {

using json = nlohmann::json;

// Why a load failed, as the client reads it.
constexpr const char* kNetwork = "network";
constexpr const char* kNotTrusted = "not-trusted";
constexpr const char* kRefusedScheme = "refused-scheme";
constexpr const char* kRefused = "refused";
constexpr const char* kCancelled = "cancelled";
constexpr const char* kSandbox = "sandbox-unavailable";
constexpr const char* kCrashed = "page-process-ended";

// How long an attempt abandoned to load again may take to wind down.
constexpr guint kRetryFallbackMs = 2000;
// The most holes a "cover" may name.
constexpr std::size_t kMaxCoverRects = 256;
// The most times one load is started again after trusting a certificate of the configured CA.
constexpr int kMaxTrustRetries = 8;
// The script world the helper asks the page in (the page's own scripts do not see it).
constexpr const char* kHelperWorld = "kovalt-webpage";
// Resolves once the document is parsed and two animation frames have been rendered since.
constexpr const char* kPaintedScript =
    "if (document.readyState === 'loading')"
    "  await new Promise(r => document.addEventListener('DOMContentLoaded', r, {once: true}));"
    "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
    "return true;";

struct Helper {
    int fd = -1;
    unsigned long parentXid = 0;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    GTlsDatabase* trusted = nullptr;  // the client's CA file; null: only WebKit's own store
    bool sandbox = true;
    std::int64_t seq = 0;          // the client's number of the load under way
    std::string expectedUrl;       // the address the client asked for
    bool stopRequested = false;    // the client stopped the load: its cancellation is reported
    bool outcomeSent = false;      // this load's finished or failed went out
    bool tlsRetried = false;       // this load was let through once after checking its certificate
    bool cancelRetried = false;    // this load started again once after WebKit cancelled it itself
    int trustRetries = 0;          // times this load started again for a subresource's certificate
    // Until this load has started, WebKit's events are those of the load it replaced.
    bool awaitingStart = false;
    ui::PageLoadRetry retry;       // the address to load again once the abandoned attempt has ended
    bool pageCommitted = false;    // some page's content arrived (the web process ran)
    // What the user sees of the window: shownWanted is the client's show or hide; painted says
    // that the page on display has painted (false again while a load has failed).
    bool shownWanted = false;
    bool painted = false;
    bool visibleSent = false;      // what the client was last told of the page's visibility
    std::uint64_t paintProbe = 0;  // the newest question whether the page has painted
    long width = 0, height = 0;    // the window's size as the client gave it (pixels)
    std::vector<XRectangle> holes; // the client's views over the page, in window pixels
    // What the window's shape was last set to: whether it showed anything, and its holes then.
    bool shapeShown = false;
    std::vector<XRectangle> shapeHoles;
    // Set by the benchmark of the bridge only ("answer"): the page's messages are answered here
    // with this script instead of going to the client.
    std::string answerScript;
    ui::PageFrameReader reader;
};

Helper helper;

void quit()
{
    if (gtk_main_level() > 0) gtk_main_quit();
}

void send(const json& message)
{
    if (helper.fd < 0) return;
    const std::string frame = ui::encodePageFrame(message);
    std::size_t done = 0;
    while (done < frame.size()) {
        const ssize_t n = ::send(helper.fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{helper.fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        } else {
            // The client is gone.
            ::close(helper.fd);
            helper.fd = -1;
            quit();
            return;
        }
    }
}

void sendError(const std::string& text) { send({{"op", "error"}, {"text", text}}); }

// Whether changing the window's shape from (wasShown, oldHoles) to (shown, holes) brings some of
// it into sight: it comes into sight, or a hole closes or shrinks.
bool shapeGrows(bool wasShown, const std::vector<XRectangle>& oldHoles, bool shown, const std::vector<XRectangle>& holes)
{
    if (!shown) return false;
    if (!wasShown) return true;
    cairo_region_t* opened = cairo_region_create();
    for (const XRectangle& r : oldHoles) {
        const cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
        cairo_region_union_rectangle(opened, &rect);
    }
    for (const XRectangle& r : holes) {
        const cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
        cairo_region_subtract_rectangle(opened, &rect);
    }
    const bool grows = !cairo_region_is_empty(opened);
    cairo_region_destroy(opened);
    return grows;
}

// Sets the window's X shape (bounding and input alike) to what the user is to see of it, and
// tells the client when the page came into sight or left it.
//
// Where the shape grows (a hole closes, the window comes into sight) the X server asks for that
// part to be drawn. Drawn on its own, the part gets the window's background (#f6f5f4) but not the
// page: the web view brings its last frame back only when the whole window is drawn. So the whole
// window is drawn again then, and the page's own pixels show at once where a client's view was.
void applyShape()
{
    if (!helper.window || !gtk_widget_get_realized(helper.window)) return;
    GdkWindow* window = gtk_widget_get_window(helper.window);
    GdkDisplay* display = gdk_window_get_display(window);
    if (!GDK_IS_X11_DISPLAY(display)) return;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const Window xid = GDK_WINDOW_XID(window);
    const bool visible = helper.painted && helper.shownWanted;
    XRectangle whole{0, 0, static_cast<unsigned short>(std::clamp<long>(helper.width, 0, 65535)),
                     static_cast<unsigned short>(std::clamp<long>(helper.height, 0, 65535))};
    for (const int kind : {ShapeBounding, ShapeInput}) {
        XShapeCombineRectangles(x, xid, kind, 0, 0, &whole, visible ? 1 : 0, ShapeSet, Unsorted);
        if (visible && !helper.holes.empty())
            XShapeCombineRectangles(x, xid, kind, 0, 0, helper.holes.data(), static_cast<int>(helper.holes.size()),
                                    ShapeSubtract, Unsorted);
    }
    XFlush(x);
    if (shapeGrows(helper.shapeShown, helper.shapeHoles, visible, helper.holes))
        gdk_window_invalidate_rect(window, nullptr, TRUE);
    helper.shapeShown = visible;
    helper.shapeHoles = visible ? helper.holes : std::vector<XRectangle>{};
    if (visible != helper.visibleSent) {
        helper.visibleSent = visible;
        send({{"op", "visible"}, {"seq", helper.seq}, {"value", visible}});
    }
}

// Asks the page whether it has painted; the answer shows the window. Only the newest question's
// answer counts.
void onPaintedAnswer(GObject* object, GAsyncResult* result, gpointer data)
{
    const auto probe = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    // A document replaced before it answered is asked again when the next one arrives.
    if (!value || probe != helper.paintProbe) return;
    helper.painted = true;
    applyShape();
}

void askWhetherPainted()
{
    const std::uint64_t probe = ++helper.paintProbe;
    webkit_web_view_call_async_javascript_function(helper.view, kPaintedScript, -1, nullptr, kHelperWorld, nullptr,
                                                   nullptr, onPaintedAnswer,
                                                   reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(probe)));
}

void sendFailed(const char* reason, const std::string& text)
{
    if (helper.outcomeSent) return;
    helper.outcomeSent = true;
    send({{"op", "failed"}, {"seq", helper.seq}, {"reason", reason}, {"text", text}});
    // A stopped load, or one refused by policy (a download), leaves the page shown as it was;
    // any other failure hides the window until a page has painted again.
    if (std::strcmp(reason, kCancelled) != 0 && std::strcmp(reason, kRefused) != 0) {
        helper.painted = false;
        ++helper.paintProbe;
        applyShape();
    }
}

bool isWebScheme(const char* uri)
{
    gchar* scheme = uri ? g_uri_parse_scheme(uri) : nullptr;
    const bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
    g_free(scheme);
    return web;
}

// --- WebKit's signals

void loadAgain(const std::optional<std::string>& url);
void restartLoad(const std::string& url);

struct FinishData {
    std::int64_t seq;
    std::string url;
};

void onFinishedTitle(GObject* object, GAsyncResult* result, gpointer data)
{
    auto* finish = static_cast<FinishData*>(data);
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
    if (value && jsc_value_is_string(value)) {
        gchar* title = jsc_value_to_string(value);
        send({{"op", "title"}, {"seq", finish->seq}, {"title", title ? title : ""}});
        g_free(title);
    }
    if (value) g_object_unref(value);
    send({{"op", "finished"}, {"seq", finish->seq}, {"url", finish->url}});
    delete finish;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    const char* uri = webkit_web_view_get_uri(view);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        helper.awaitingStart = false;
        send({{"op", "started"}, {"seq", helper.seq}, {"url", uri ? uri : ""}});
        break;
    case WEBKIT_LOAD_COMMITTED:
        helper.pageCommitted = true;
        if (!helper.painted) askWhetherPainted();
        break;
    case WEBKIT_LOAD_FINISHED:
        if (helper.retry.isWaiting()) {
            loadAgain(helper.retry.attemptEnded());
            break;
        }
        if (helper.awaitingStart) break;
        send({{"op", "history"},
              {"back", static_cast<bool>(webkit_web_view_can_go_back(view))},
              {"forward", static_cast<bool>(webkit_web_view_can_go_forward(view))}});
        if (!helper.outcomeSent) {
            // The view's title can lag behind the end of the load: the page is asked for it, and
            // the title goes before the outcome.
            helper.outcomeSent = true;
            webkit_web_view_evaluate_javascript(view, "document.title", -1, nullptr, nullptr, nullptr, onFinishedTitle,
                                                new FinishData{helper.seq, uri ? uri : ""});
        }
        break;
    default:
        break;
    }
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer)
{
    if (helper.awaitingStart) return TRUE;
    const std::string text = error && error->message ? error->message : "the page did not load";
    if (error && error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
        // A load cut by the client's next one is not reported: the client moved on already.
        if (helper.stopRequested) sendFailed(kCancelled, text);
    } else if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && !helper.stopRequested &&
               !helper.cancelRetried && uri && helper.expectedUrl == uri) {
        // The connection of the page the client asked for was cancelled by WebKit's network
        // process itself, not by the client (seen on a busy machine before a server's certificate
        // was even checked): it gets one more attempt before a failure is reported.
        helper.cancelRetried = true;
        restartLoad(uri);
    } else if (error && error->domain == WEBKIT_POLICY_ERROR) {
        sendFailed(isWebScheme(uri) ? kRefused : kRefusedScheme, text);
    } else {
        sendFailed(kNetwork, text);
    }
    return TRUE;  // no error page of WebKit's own
}

// Loads the address that waited for an abandoned attempt to wind down (nothing when none did).
void loadAgain(const std::optional<std::string>& url)
{
    if (url) webkit_web_view_load_uri(helper.view, url->c_str());
}

gboolean onRetryFallback(gpointer data)
{
    loadAgain(helper.retry.fallbackFired(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data))));
    return G_SOURCE_REMOVE;
}

// Loads `url` again for the load under way once the current attempt has wound down (its
// LOAD_FINISHED, the last event WebKit gives a load, or at the latest after kRetryFallbackMs);
// nothing the abandoned attempt reports meanwhile is passed on. Loading again at once would let
// the abandoned attempt's late events pass for the new one's (a finish with an empty title). The
// fallback belongs to this abandonment only: a load abandoned again later arms its own.
void restartLoad(const std::string& url)
{
    helper.awaitingStart = true;
    const std::uint64_t number = helper.retry.abandon(url);
    g_timeout_add(kRetryFallbackMs, onRetryFallback, reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(number)));
}

// Whether `certificate`, presented for `uri`, is valid for its host under the client's CA file
// (the host's name and the validity period included). The host in *host; why not in *why.
bool trustedByConfiguredCa(const char* uri, GTlsCertificate* certificate, std::string* host, std::string* why)
{
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    *host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    const int port = parsed ? g_uri_get_port(parsed) : -1;
    if (parsed) g_uri_unref(parsed);
    if (!helper.trusted || host->empty()) return false;
    GSocketConnectable* identity = g_network_address_new(host->c_str(), static_cast<guint16>(port > 0 ? port : 443));
    GError* error = nullptr;
    const GTlsCertificateFlags flags =
        g_tls_database_verify_chain(helper.trusted, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                                    nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
    g_object_unref(identity);
    if (error) {
        *why = error->message;
        g_error_free(error);
        return false;
    }
    return flags == 0;
}

// A certificate WebKit's own store does not trust: checked against the client's CA file for the
// page's host; only a clean result lets it through, for that host, and the page loads again once.
gboolean onTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer)
{
    std::string host, why;
    if (!helper.tlsRetried && trustedByConfiguredCa(uri, certificate, &host, &why)) {
        helper.tlsRetried = true;
        webkit_web_context_allow_tls_certificate_for_host(helper.context, certificate, host.c_str());
        restartLoad(uri);
        return TRUE;
    }
    sendFailed(kNotTrusted, "the server's certificate is not trusted" + (why.empty() ? why : ": " + why));
    return TRUE;
}

// A script, picture, frame or request of the page from a host whose certificate WebKit's own
// store does not trust: one that the client's CA file vouches for (for that host) is let through
// for that host from now on, and a page still loading loads again so that it gets it. Anything
// else stays refused. The main resource is answered by onTlsErrors.
void onResourceTlsErrors(WebKitWebResource* resource, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer)
{
    if (resource == webkit_web_view_get_main_resource(helper.view)) return;
    std::string host, why;
    if (!trustedByConfiguredCa(webkit_web_resource_get_uri(resource), certificate, &host, &why)) return;
    webkit_web_context_allow_tls_certificate_for_host(helper.context, certificate, host.c_str());
    if (helper.outcomeSent || helper.awaitingStart || helper.trustRetries >= kMaxTrustRetries) return;
    ++helper.trustRetries;
    restartLoad(helper.expectedUrl);
    webkit_web_view_stop_loading(helper.view);
}

void onResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer)
{
    g_signal_connect(resource, "failed-with-tls-errors", G_CALLBACK(onResourceTlsErrors), nullptr);
}

void onTitle(WebKitWebView* view, GParamSpec*, gpointer)
{
    const char* title = webkit_web_view_get_title(view);
    send({{"op", "title"}, {"seq", helper.seq}, {"title", title ? title : ""}});
}

void onProgress(WebKitWebView* view, GParamSpec*, gpointer)
{
    send({{"op", "progress"}, {"seq", helper.seq}, {"value", webkit_web_view_get_estimated_load_progress(view)}});
}

// Pages load only what the client asked for: another scheme is refused, a link or form the
// user follows (and a page's request for a new window) goes to the client, which decides and
// loads it here; downloads are refused.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // What WebKit would save rather than show (a type it cannot show, or an answer marked
        // as an attachment) is refused: pages never download.
        SoupMessageHeaders* headers =
            webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(response));
        const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
        if (!webkit_response_policy_decision_is_mime_type_supported(response) ||
            (disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri ? uri : "";
    if (!isWebScheme(uri)) {
        if (url != "about:blank") webkit_policy_decision_ignore(decision);
        if (url == helper.expectedUrl) sendFailed(kRefusedScheme, "only http and https pages are shown");
        return url != "about:blank";
    }
    const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    const bool userAsked = webkit_navigation_action_is_user_gesture(action) &&
                           !webkit_navigation_action_is_redirect(action) && url != helper.expectedUrl;
    if (newWindow || userAsked) {
        webkit_policy_decision_ignore(decision);
        const auto kind = webkit_navigation_action_get_navigation_type(action);
        send({{"op", "navigate"},
              {"url", url},
              {"type", kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ? "form" : "link"}});
        return TRUE;
    }
    return FALSE;
}

// A page's script asking for a new window (window.open, let through by WebKit's pop-up blocker
// only for what the user did): no window is made; the address goes to the client like a followed
// link, to load in the same view.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer)
{
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (isWebScheme(uri)) send({{"op", "navigate"}, {"url", uri}, {"type", "link"}});
    return nullptr;
}

// A second guard beside the response policy: a download that starts all the same is cancelled.
void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)
{
    // A web process that ends before any page arrived could not start: under the sandbox, that is
    // the sandbox (no user namespaces here).
    if (!helper.pageCommitted && helper.sandbox) {
        sendFailed(kSandbox, "the web page sandbox could not start (set WebPageSandbox to NO to run without it)");
    } else {
        sendFailed(kCrashed, "the page's process ended");
    }
}

// WebKit ends this program (a fatal GLib error) when a page's process it started dies before it
// could say hello; under the sandbox, that is bubblewrap unable to start (no user namespaces
// here). The client hears why before the program ends.
void onLog(const gchar* domain, GLogLevelFlags level, const gchar* text, gpointer data)
{
    if ((level & G_LOG_LEVEL_ERROR) && helper.sandbox && helper.view && !helper.pageCommitted) {
        sendFailed(kSandbox, "the web page sandbox could not start (set WebPageSandbox to NO to run without it)");
    }
    g_log_default_handler(domain, level, text, data);
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // An attempt abandoned to load again (for a certificate just trusted) speaks no more.
    if (helper.awaitingStart || !jsc_value_is_string(value)) return;
    if (!helper.answerScript.empty()) {
        webkit_web_view_evaluate_javascript(helper.view, helper.answerScript.c_str(),
                                            static_cast<gssize>(helper.answerScript.size()), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
        return;
    }
    gchar* text = jsc_value_to_string(value);
    send({{"op", "message"}, {"text", text ? text : ""}});
    g_free(text);
}

struct CallData {
    json id;
    std::string path;
};

void onEvaluated(GObject* object, GAsyncResult* result, gpointer data)
{
    auto* call = static_cast<CallData*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
    json reply{{"op", "evaluated"}, {"id", call->id}};
    if (!value) {
        reply["ok"] = false;
        reply["error"] = error && error->message ? error->message : "the script failed";
    } else {
        reply["ok"] = true;
        std::string text;
        if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
            gchar* s = jsc_value_to_string(value);
            text = s ? s : "";
            g_free(s);
        }
        reply["value"] = text;
        g_object_unref(value);
    }
    if (error) g_error_free(error);
    send(reply);
    delete call;
}

void onSnapshot(GObject* object, GAsyncResult* result, gpointer data)
{
    auto* call = static_cast<CallData*>(data);
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(object), result, &error);
    json reply{{"op", "snapshot"}, {"id", call->id}, {"ok", false}};
    if (!surface) {
        reply["error"] = error && error->message ? error->message : "no picture of the page";
    } else if (cairo_surface_write_to_png(surface, call->path.c_str()) != CAIRO_STATUS_SUCCESS) {
        reply["error"] = "the picture could not be written";
    } else {
        reply["ok"] = true;
    }
    if (surface) cairo_surface_destroy(surface);
    if (error) g_error_free(error);
    send(reply);
    delete call;
}

// --- The client's messages

const std::string* stringField(const json& message, const char* name)
{
    const auto it = message.find(name);
    return it != message.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

bool intField(const json& message, const char* name, std::int64_t& out)
{
    const auto it = message.find(name);
    if (it == message.end() || !it->is_number_integer()) return false;
    out = it->get<std::int64_t>();
    return true;
}

// The holes of a "cover": [x, y, width, height] in the window's pixels, cut to the window's
// largest size. False for anything else.
bool coverRects(const json& message, std::vector<XRectangle>& out)
{
    const auto rects = message.find("rects");
    if (rects == message.end() || !rects->is_array() || rects->size() > kMaxCoverRects) return false;
    for (const auto& r : *rects) {
        if (!r.is_array() || r.size() != 4) return false;
        std::int64_t v[4];
        for (std::size_t i = 0; i < 4; ++i) {
            if (!r[i].is_number_integer()) return false;
            v[i] = r[i].get<std::int64_t>();
        }
        const std::int64_t left = std::clamp<std::int64_t>(v[0], 0, 65535);
        const std::int64_t top = std::clamp<std::int64_t>(v[1], 0, 65535);
        const std::int64_t right = std::clamp<std::int64_t>(v[0] + std::clamp<std::int64_t>(v[2], 0, 65535), 0, 65535);
        const std::int64_t bottom = std::clamp<std::int64_t>(v[1] + std::clamp<std::int64_t>(v[3], 0, 65535), 0, 65535);
        if (right <= left || bottom <= top) continue;
        out.push_back({static_cast<short>(std::min<std::int64_t>(left, 32767)),
                       static_cast<short>(std::min<std::int64_t>(top, 32767)),
                       static_cast<unsigned short>(right - left), static_cast<unsigned short>(bottom - top)});
    }
    return true;
}

void makeView(const std::string& caFile, bool sandbox)
{
    helper.sandbox = sandbox;
    // Nothing of a page (cache, cookies, history, local storage) is kept on disk.
    helper.context = webkit_web_context_new_ephemeral();
    if (sandbox) {
        webkit_web_context_set_sandbox_enabled(helper.context, TRUE);
        // WebKit takes a file /.flatpak-info at the root for Flatpak, whose own sandbox it then
        // relies on instead of bubblewrap: outside Flatpak (some containers carry the file) pages
        // run without a sandbox.
        if (g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS))
            std::fprintf(stderr, "kovalt-webpage: warning: /.flatpak-info is there: WebKit leaves the page sandbox to "
                                 "Flatpak and does not start bubblewrap\n");
    } else {
        std::fprintf(stderr, "kovalt-webpage: warning: web pages run without the process sandbox\n");
    }
    g_signal_connect(helper.context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
    if (!caFile.empty()) {
        GError* error = nullptr;
        helper.trusted = g_tls_file_database_new(caFile.c_str(), &error);
        if (error) {
            sendError(std::string("the CA file could not be read: ") + error->message);
            g_error_free(error);
        }
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "javascriptNotify");
    g_signal_connect(content, "script-message-received::javascriptNotify", G_CALLBACK(onScriptMessage), nullptr);
    helper.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", helper.context,
                                               "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(helper.view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(helper.view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    g_signal_connect(helper.view, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
    g_signal_connect(helper.view, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), nullptr);
    g_signal_connect(helper.view, "resource-load-started", G_CALLBACK(onResourceLoadStarted), nullptr);
    g_signal_connect(helper.view, "notify::title", G_CALLBACK(onTitle), nullptr);
    g_signal_connect(helper.view, "notify::estimated-load-progress", G_CALLBACK(onProgress), nullptr);
    g_signal_connect(helper.view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    g_signal_connect(helper.view, "create", G_CALLBACK(onCreate), nullptr);
    g_signal_connect(helper.view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);

    helper.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(helper.window), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(helper.window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(helper.window), TRUE);
    gtk_container_add(GTK_CONTAINER(helper.window), GTK_WIDGET(helper.view));
    gtk_widget_realize(helper.window);
    GdkDisplay* display = gtk_widget_get_display(helper.window);
    // The window says whose it is (window managers and tools find it by process).
    const gulong pid = static_cast<gulong>(::getpid());
    gdk_property_change(gtk_widget_get_window(helper.window), gdk_atom_intern_static_string("_NET_WM_PID"),
                        gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(&pid), 1);
    // Nothing of the window shows until a page has painted.
    applyShape();
    if (helper.parentXid != 0 && GDK_IS_X11_DISPLAY(display)) {
        if (GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, helper.parentXid)) {
            gdk_window_set_transient_for(gtk_widget_get_window(helper.window), parent);
            g_object_unref(parent);
        }
    }
    send({{"op", "ready"}});
}

void handle(const json& message)
{
    const std::string& op = message["op"].get_ref<const std::string&>();
    if (op == "trust") {
        if (helper.view) return sendError("trust comes once, first");
        const std::string* ca = stringField(message, "ca");
        const auto sandbox = message.find("sandbox");
        return makeView(ca ? *ca : std::string(), sandbox == message.end() || !sandbox->is_boolean() || sandbox->get<bool>());
    }
    if (!helper.view) return sendError("\"" + op + "\" before trust");
    std::int64_t x = 0, y = 0, w = 0, h = 0, seq = 0;
    if (op == "load") {
        const std::string* url = stringField(message, "url");
        if (!url || !intField(message, "seq", seq)) return sendError("load needs seq and url");
        helper.seq = seq;
        helper.expectedUrl = *url;
        helper.stopRequested = false;
        helper.outcomeSent = false;
        helper.tlsRetried = false;
        helper.cancelRetried = false;
        helper.trustRetries = 0;
        helper.retry.newLoad();
        if (!isWebScheme(url->c_str())) return sendFailed(kRefusedScheme, "only http and https pages are shown");
        helper.awaitingStart = true;
        webkit_web_view_load_uri(helper.view, url->c_str());
    } else if (op == "frame") {
        if (!intField(message, "x", x) || !intField(message, "y", y) || !intField(message, "width", w) ||
            !intField(message, "height", h) || w <= 0 || h <= 0 || w > 65535 || h > 65535 || x < -65535 || x > 65535 ||
            y < -65535 || y > 65535)
            return sendError("frame needs x, y, width and height");
        gtk_window_move(GTK_WINDOW(helper.window), static_cast<int>(x), static_cast<int>(y));
        gtk_window_resize(GTK_WINDOW(helper.window), static_cast<int>(w), static_cast<int>(h));
        helper.width = w;
        helper.height = h;
        applyShape();
    } else if (op == "cover") {
        std::vector<XRectangle> holes;
        if (!coverRects(message, holes)) return sendError("cover needs a list of at most 256 [x, y, width, height]");
        helper.holes = std::move(holes);
        applyShape();
    } else if (op == "show") {
        helper.shownWanted = true;
        applyShape();
        gtk_widget_show_all(helper.window);
    } else if (op == "hide") {
        helper.shownWanted = false;
        gtk_widget_hide(helper.window);
        applyShape();
    } else if (op == "stop") {
        helper.stopRequested = true;
        webkit_web_view_stop_loading(helper.view);
    } else if (op == "evaluate") {
        const std::string* script = stringField(message, "script");
        if (!script || !message.contains("id")) return sendError("evaluate needs id and script");
        webkit_web_view_evaluate_javascript(helper.view, script->c_str(), static_cast<gssize>(script->size()), nullptr,
                                            nullptr, nullptr, onEvaluated, new CallData{message["id"], {}});
    } else if (op == "answer") {
        // The benchmark of the bridge: the page's messages answered here, without the client.
        const std::string* script = stringField(message, "script");
        if (!script) return sendError("answer needs a script");
        helper.answerScript = *script;
    } else if (op == "snapshot") {
        const std::string* path = stringField(message, "path");
        if (!path || path->empty() || !message.contains("id")) return sendError("snapshot needs id and path");
        webkit_web_view_get_snapshot(helper.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                     onSnapshot, new CallData{message["id"], *path});
    } else {
        sendError("unknown op \"" + op + "\"");
    }
}

gboolean onReadable(gint fd, GIOCondition, gpointer)
{
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    if (n <= 0) {
        quit();  // the client closed its end or died
        return G_SOURCE_REMOVE;
    }
    helper.reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
    std::string payload;
    for (;;) {
        const auto next = helper.reader.next(payload);
        if (next == ui::PageFrameReader::Next::NeedMore) break;
        if (next == ui::PageFrameReader::Next::TooLarge) {
            // The stream cannot be followed past a frame it does not read: the connection ends.
            quit();
            return G_SOURCE_REMOVE;
        }
        std::string why;
        if (auto message = ui::decodePageFrame(payload, &why)) {
            handle(*message);
        } else {
            sendError("a message that could not be read: " + why);
        }
        if (helper.fd < 0) return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// An ending signal. The handler stays for the helper's whole life, through the winding down after
// the main loop: GLib gives a signal its default action back once its last handler is removed,
// and the same signal often comes again. The parent's death is told once for every thread of the
// parent the helper passes to while the parent ends (the thread that started it first, then each
// other one that ends after), so a client that quits sends SIGTERM several times within a moment;
// one arriving without a handler would end the helper at once and leave its runtime folder.
gboolean onTerminate(gpointer)
{
    quit();
    return G_SOURCE_CONTINUE;
}

// The helper's own runtime folder (PageHelperFolder.h), where WebKit makes the folders it never
// removes; removed when the helper ends. Made before GLib first reads the variable.
std::filesystem::path runtimeFolder;

void makeRuntimeFolder()
{
    const std::filesystem::path base = ui::pageHelperFolderBase();
    // Folders of helpers that were killed before they could remove theirs (one bearing this
    // helper's number included).
    ui::removeEndedPageHelperFolders(base, ::getpid());
    runtimeFolder = ui::makePageHelperFolder(base, ::getpid());
    if (runtimeFolder.empty()) {
        std::fprintf(stderr, "kovalt-webpage: warning: no runtime folder of its own could be made in %s\n",
                     base.c_str());
        return;
    }
    // What the session keeps in its runtime folder (the session bus, sound, settings, the
    // accessibility bus) stays where WebKit and its page processes look for it, through links;
    // WebKit's own folders are made anew in the helper's.
    const char* session = std::getenv("XDG_RUNTIME_DIR");
    if (session && base == std::filesystem::path(session)) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name == ".flatpak" || name == "webkitgtk" || ui::isPageHelperFolderName(name)) continue;
            std::error_code linkError;
            std::filesystem::create_symlink(it->path(), runtimeFolder / name, linkError);
        }
    }
    ::setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
}

// Called when the main loop ends and again at exit. WebKit's process launcher may still be making
// a page process's folder in it on a thread of its own (with its parents, so the folder comes
// back): removed until it is gone and stays gone for a moment.
void removeRuntimeFolder()
{
    if (runtimeFolder.empty()) return;
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::error_code ec;
        std::filesystem::remove_all(runtimeFolder, ec);  // links are removed, not followed
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!ec && !std::filesystem::exists(runtimeFolder, ec)) break;
    }
}

bool parseNumber(const char* text, unsigned long& out)
{
    const std::string_view s(text);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// An ending signal that came before the main loop's handlers were in place (GTK starting).
volatile sig_atomic_t endAskedEarly = 0;

void onEarlyEnding(int) { endAskedEarly = 1; }

}  // namespace

int main(int argc, char** argv)
{
    // The signals that end the helper are only noted until the main loop's handlers replace this
    // one (after GTK starts), and acted on then: one ending the helper at once would leave its
    // runtime folder behind. A handler, not a blocked mask: the signal goes to the process, and
    // a thread that GTK's libraries start with the signal open would take it with its default
    // action.
    struct sigaction early {};
    early.sa_handler = onEarlyEnding;
    sigemptyset(&early.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &early, nullptr);
    // A second guard beside the socket: the parent's death ends the helper.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    unsigned long fd = 0;
    if (argc != 3 || !parseNumber(argv[1], fd) || fd < 3 || fd > 65535 || !parseNumber(argv[2], helper.parentXid) ||
        ::fcntl(static_cast<int>(fd), F_GETFD) < 0) {
        std::fprintf(stderr, "usage: kovalt-webpage SOCKET-FD PARENT-X-WINDOW (started by the client)\n");
        return 2;
    }
    helper.fd = static_cast<int>(fd);
    ::fcntl(helper.fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(helper.fd, F_SETFL, ::fcntl(helper.fd, F_GETFL) | O_NONBLOCK);
    if (::getppid() == 1) return 0;  // the parent died before the guard was set
    makeRuntimeFolder();
    // Also when GDK ends the program (the display's connection lost).
    std::atexit(removeRuntimeFolder);

    // The page's window is placed by X window ids and screen pixels.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "kovalt-webpage: no display\n");
        removeRuntimeFolder();
        return 3;
    }
    g_log_set_default_handler(onLog, nullptr);
    g_unix_fd_add(helper.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onReadable, nullptr);
    g_unix_signal_add(SIGTERM, onTerminate, nullptr);
    g_unix_signal_add(SIGINT, onTerminate, nullptr);
    g_unix_signal_add(SIGHUP, onTerminate, nullptr);
    if (endAskedEarly) {
        g_idle_add(
            [](gpointer) -> gboolean {
                quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    }
    gtk_main();
    if (helper.window) gtk_widget_destroy(helper.window);
    if (helper.trusted) g_object_unref(helper.trusted);
    if (helper.context) g_object_unref(helper.context);
    if (helper.fd >= 0) ::close(helper.fd);
    removeRuntimeFolder();
    return 0;
}
