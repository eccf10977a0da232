/*
 * Carries group-server traffic as separate HTTP posts. A write is one request whose completion
 * reports the finished tag and then any body, while setSessionid starts a poll whose successful
 * completion hands over the body and starts the next. Session id, time-outs and the poll's
 * generation live in a State shared with the poll's completions, which run on the main queue and
 * hold the transport weakly. Both posting paths use shared_from_this, so a shared_ptr must own the
 * object first.
 */
#include "XServer/XSHTTPConnection.h"

#include <utility>

#include "EIMOperat/CGlbParam.h"
#include "XServer/XSConnectionDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpForm.h"
#include "platform/net/SocketError.h"

namespace {

constexpr const char* kUserAgent = "dIvizeZOdivez";

net::HttpRequest makePost(const std::string& url, const std::string& body, double timeout)
{
    net::HttpRequest request = net::HttpRequest::post(url, body);
    request.headers.add("User-Agent", kUserAgent);
    request.headers.add("Connection", "Keep-Alive");
    request.timeoutSeconds = timeout;
    request.connectTimeoutSeconds = timeout;
    request.acceptCompressed = false;
    request.caFile = CGlbParam::instance().TrustedCAFile();
    return request;
}

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

// What the completions need, shared with them: they may arrive after the transport has gone.
// `generation` moves on at every disconnect, so a poll started before it ends silently.
struct XSHTTPConnection::State {
    std::mutex mutex;
    std::string sessionid;
    double requestTimeout = kRequestTimeout;
    double pollTimeout = kPollTimeout;
    std::uint64_t generation = 0;
    bool polling = false;
    net::HttpClient::RequestId pollId = 0;
};

XSHTTPConnection::XSHTTPConnection() : XSConnection(2), state_(std::make_shared<State>()) {}

// A running poll does not keep the transport alive, so one can still be in flight here and is
// cancelled.
XSHTTPConnection::~XSHTTPConnection()
{
    disconnect();
}

// No request is made: the delegate hears of the connection on the caller's thread, before this
// returns true.
bool XSHTTPConnection::connectServererror(const std::string& /*address*/, net::SocketError* error)
{
    if (error) *error = {};
    if (const auto delegate = connectionDelegate()) delegate->xsconnectionDidConnectToServer(this);
    return true;
}

void XSHTTPConnection::writeDatatag(const std::string& data, long tag)
{
    std::string url = serverAddress().text;
    double timeout;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->sessionid.empty()) url += "?" + net::HttpForm::escapeUrlComponent(state_->sessionid);
        timeout = state_->requestTimeout;
    }
    const std::weak_ptr<XSConnection> weakSelf = std::static_pointer_cast<XSConnection>(shared_from_this());
    net::HttpClient::shared().start(
        makePost(url, data, timeout),
        [weakSelf, tag](net::HttpResponse response) {
            const auto self = weakSelf.lock();
            if (!self) return;
            const auto delegate = self->connectionDelegate();
            if (!delegate) return;
            // Comes before the status check, so the receiver also learns that a failed request is
            // no longer in flight.
            delegate->xsconnectiondidFinishRequestWithTag(self.get(), tag);
            // A failed request is dropped: its pending request then times out.
            if (!response.ok() || response.status < 200 || response.status >= 300) return;
            // An empty answer is not passed on here, unlike in poll; the bytes carry tag 0, not
            // the write's tag.
            if (!response.body.empty()) delegate->xsconnectiondidReadDatawithTag(self.get(), bytesOf(response.body), 0);
        },
        dispatch::mainQueue());
}

void XSHTTPConnection::setSessionid(const std::string& sessionid)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->sessionid = sessionid;
    }
    // poll takes the same non-recursive mutex, so the lock is released first.
    poll();
}

std::string XSHTTPConnection::sessionid() const
{
    std::lock_guard lock(state_->mutex);
    return state_->sessionid;
}

void XSHTTPConnection::poll()
{
    std::uint64_t generation;
    net::HttpRequest request;
    {
        std::lock_guard lock(state_->mutex);
        // Read under the same lock that builds the request: a disconnect after this makes the
        // numbers differ, for example 3 here and 4 in the state, and the completion then stops.
        generation = state_->generation;
        state_->polling = true;
        request = makePost(serverAddress().text + "?sid=" + net::HttpForm::escapeUrlComponent(state_->sessionid),
                           "<body/>", state_->pollTimeout);
    }
    request.headers.add("Accept", "*/*");
    request.headers.add("Content-Type", "text/xml; charset=uft-8");
    const std::weak_ptr<XSConnection> weakSelf = std::static_pointer_cast<XSConnection>(shared_from_this());
    const auto state = state_;
    const auto id = net::HttpClient::shared().start(
        std::move(request),
        [weakSelf, state, generation](net::HttpResponse response) {
            {
                std::lock_guard lock(state->mutex);
                if (state->generation != generation || !state->polling) return;
                // A failed poll (network error, time-out, error status) ends the polling.
                if (!response.ok() || response.status < 200 || response.status >= 300) {
                    state->polling = false;
                    return;
                }
            }
            const auto self = std::static_pointer_cast<XSHTTPConnection>(weakSelf.lock());
            if (!self) return;
            if (const auto delegate = self->connectionDelegate()) {
                delegate->xsconnectiondidReadDatawithTag(self.get(), bytesOf(response.body), 0);
            }
            {
                // The delegate may have disconnected while handling the body; without this second
                // check the polling would start again.
                std::lock_guard lock(state->mutex);
                if (state->generation != generation || !state->polling) return;
            }
            self->poll();
        },
        dispatch::mainQueue());
    std::lock_guard lock(state_->mutex);
    // A disconnect since the generation was read has already reset pollId, so the outdated id is
    // not stored.
    if (state_->generation == generation) state_->pollId = id;
}

// The answer follows the address given to setServerAddress, so it is false until one with the
// scheme "https" is set.
bool XSHTTPConnection::isSecure() const
{
    return serverAddress().scheme == "https";
}

// Cancels only the poll; writes under way still complete and report. A later setSessionid starts
// polling again under the new generation.
void XSHTTPConnection::disconnect()
{
    net::HttpClient::RequestId pollId = 0;
    {
        std::lock_guard lock(state_->mutex);
        ++state_->generation;
        state_->polling = false;
        pollId = std::exchange(state_->pollId, 0);
    }
    // Cancelled outside the lock, which the poll's completion takes as well.
    if (pollId != 0) net::HttpClient::shared().cancel(pollId);
}

double XSHTTPConnection::requestTimeout() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requestTimeout;
}

void XSHTTPConnection::setRequestTimeout(double seconds)
{
    std::lock_guard lock(state_->mutex);
    state_->requestTimeout = seconds;
}

double XSHTTPConnection::pollTimeout() const
{
    std::lock_guard lock(state_->mutex);
    return state_->pollTimeout;
}

void XSHTTPConnection::setPollTimeout(double seconds)
{
    std::lock_guard lock(state_->mutex);
    // A poll under way keeps the limit it started with; the next round reads the new one.
    state_->pollTimeout = seconds;
}
