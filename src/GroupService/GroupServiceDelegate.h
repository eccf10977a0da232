#pragma once

#include <memory>

class GroupService;
namespace ns {
class Object;
}

// Hears every result of the group service: a request's answer, failure or time-out, and the
// server's pushes, with the request's event type, a status (0 done, 1 failed, 2 timed out), an
// error code, the request's input record and the answer record. Called on the thread that
// finished the request (the main thread for answers and pushes, the library's timer queue for
// time-outs, a global-queue worker for requests failed by a closing connection), so it must
// accept calls from any thread. The defaults do nothing.
class GroupServiceDelegate {
public:
    virtual ~GroupServiceDelegate() = default;

    // A group server refused the token (error code 1); a new one comes back through
    // GroupService::setToken.
    virtual void groupServiceDidFaildAuth() {}

    virtual void groupServicetypestatuserrorCodeinParamoutParam(GroupService* /*service*/, int /*type*/,
                                                                int /*status*/, int /*errorCode*/,
                                                                const std::shared_ptr<ns::Object>& /*inParam*/,
                                                                const std::shared_ptr<ns::Object>& /*outParam*/)
    {
    }
};
