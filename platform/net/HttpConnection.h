#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/net/HttpClient.h"

namespace dispatch {
class RunLoop;
}

namespace net {

// One request of an HttpClient whose events are delivered to a run loop, in order: the
// response head, each piece of the body as it arrives, then either the end or the failure. A
// caller that waits for its answer on its own thread runs that thread's loop (in slices, with its
// own time limit) and hears the events there, as the platform's URL connection delivered them
// on the starting thread's run loop.
//
// Threads: start() and cancel() on the thread that runs `loop`; the handlers run there. A loop
// that never runs never delivers. After cancel() no handler runs any more.
class HttpConnection {
public:
    struct Handlers {
        std::function<void(int status, const HttpHeaders& headers)> onResponse;
        std::function<void(const std::string& data)> onData;
        std::function<void(HttpError error, const std::string& message)> onFailure;
        std::function<void()> onFinish;
    };

    // Starts `request` (its onHead and onData are replaced) on `client`; events go to `loop`.
    static std::shared_ptr<HttpConnection> start(HttpClient& client, HttpRequest request, Handlers handlers,
                                                 std::shared_ptr<dispatch::RunLoop> loop);

    // Stops the transfer; no handler of this connection runs after this returns.
    void cancel();
    // True once the end or the failure was delivered, or after cancel().
    bool isDone() const;

    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

private:
    struct State;
    HttpConnection(HttpClient& client, std::shared_ptr<State> state);
    HttpClient& client_;
    std::shared_ptr<State> state_;
};

}  // namespace net
