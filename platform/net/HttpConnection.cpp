#include "platform/net/HttpConnection.h"

#include <atomic>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"

namespace net {

// The events are produced on the client's worker (head, body pieces) and on a global-queue
// worker (the outcome), and each is performed on the loop. The worker performs the head and the
// pieces before the transfer ends, and the outcome is performed only after it ended, so the loop
// sees them in order. Every performed event checks `done` on the loop's thread, where cancel()
// sets it, so nothing runs after a cancel.
struct HttpConnection::State {
    Handlers handlers;
    std::shared_ptr<dispatch::RunLoop> loop;
    HttpClient::RequestId id = 0;
    std::atomic<bool> done{false};  // set on the loop thread (or by a last cancel from the owner)
    std::atomic<bool> stopped{false};  // read by the worker: no more pieces are wanted

    template <class Fn>
    void deliver(const std::shared_ptr<State>& self, Fn fn)
    {
        loop->perform([self, fn = std::move(fn)]() mutable {
            if (!self->done) fn(*self);
        });
    }
};

HttpConnection::HttpConnection(HttpClient& client, std::shared_ptr<State> state)
    : client_(client), state_(std::move(state))
{
}

HttpConnection::~HttpConnection()
{
    cancel();
}

std::shared_ptr<HttpConnection> HttpConnection::start(HttpClient& client, HttpRequest request, Handlers handlers,
                                                      std::shared_ptr<dispatch::RunLoop> loop)
{
    auto state = std::make_shared<State>();
    state->handlers = std::move(handlers);
    state->loop = std::move(loop);
    request.onHead = [state](int status, const HttpHeaders& headers) {
        state->deliver(state, [status, headers](State& s) {
            if (s.handlers.onResponse) s.handlers.onResponse(status, headers);
        });
        return !state->stopped.load();
    };
    request.onData = [state](std::string_view chunk) {
        state->deliver(state, [data = std::string(chunk)](State& s) {
            if (s.handlers.onData) s.handlers.onData(data);
        });
        return !state->stopped.load();
    };
    state->id = client.start(
        std::move(request),
        [state](HttpResponse response) {
            state->deliver(state, [response = std::move(response)](State& s) {
                s.done = true;
                const Handlers handlers = std::move(s.handlers);
                if (!response.ok()) {
                    if (handlers.onFailure) handlers.onFailure(response.error, response.errorMessage);
                } else if (handlers.onFinish) {
                    handlers.onFinish();
                }
            });
        },
        dispatch::globalQueue());
    return std::shared_ptr<HttpConnection>(new HttpConnection(client, std::move(state)));
}

void HttpConnection::cancel()
{
    if (state_->done) return;
    // The handlers are kept (one may be running: cancel() can come from inside a handler); none
    // is called again.
    state_->done = true;
    state_->stopped = true;
    client_.cancel(state_->id);
}

bool HttpConnection::isDone() const
{
    return state_->done;
}

}  // namespace net
