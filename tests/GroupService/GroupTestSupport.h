#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GroupService/GSServerConnectionDelegate.h"
#include "GroupService/GroupServiceDelegate.h"

namespace kvtest {

// Records what group-server connections and the group service report, as short lines, from
// any thread:
//   "auth"                                  a connection authenticated
//   "finish <type> <status> <code> <gid>"   a finished request (connection or service report)
//   "disconnect <domain> <code>"            a connection is down ("disconnect none": no error)
//   "refused"                               a token was refused
class GroupReportLog : public GSServerConnectionDelegate, public GroupServiceDelegate {
public:
    struct Result {
        int type;
        int status;
        int errorCode;
        std::shared_ptr<ns::Object> inParam;
        std::shared_ptr<ns::Object> outParam;
    };

    void gsServerConnectionDidAuthSuccess(GSServerConnection*) override { add("auth"); }
    void gsServerConnectiondidFinishEventInfo(GSServerConnection*, const std::shared_ptr<XSEventInfo>& info) override;
    void gsServerConnectionDidDisconnectWithError(GSServerConnection*,
                                                  const std::optional<GSConnectionError>& error) override;
    void gsServerConnectiondidFailedToAuthWithErrorCode(GSServerConnection*, int) override { add("refused"); }

    void groupServiceDidFaildAuth() override { add("refused"); }
    void groupServicetypestatuserrorCodeinParamoutParam(GroupService*, int type, int status, int errorCode,
                                                        const std::shared_ptr<ns::Object>& inParam,
                                                        const std::shared_ptr<ns::Object>& outParam) override;

    std::vector<std::string> lines() const;
    std::vector<Result> results() const;
    // Pumps the main loop (bounded by real time) until `count` lines have been recorded.
    bool waitForLines(std::size_t count, double seconds = 10.0) const;
    bool waitFor(const std::function<bool(const std::vector<std::string>&)>& predicate, double seconds = 10.0) const;

private:
    void add(std::string line);

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<Result> results_;
};

}  // namespace kvtest
