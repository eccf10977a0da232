/*
 * Turns the callbacks of group-server connections and the group service into text lines, and lets
 * a test block until those lines meet a condition. One mutex guards both the lines and the fuller
 * results, and readers get copies, so a test can inspect them while more reports arrive. Waiting
 * also runs the main queue, since reports delivered there could not arrive while the test blocks
 * that thread.
 */
#include "tests/GroupService/GroupTestSupport.h"

#include <thread>

#include "XServer/XSEventInfo.h"
#include "platform/dispatch/Dispatch.h"

namespace kvtest {

void GroupReportLog::gsServerConnectiondidFinishEventInfo(GSServerConnection*, const std::shared_ptr<XSEventInfo>& info)
{
    add("finish " + std::to_string(info->sys_EventType()) + " " + std::to_string(info->out_status()) + " " +
        std::to_string(info->out_errorCode()) + " " + info->groupID());
}

void GroupReportLog::gsServerConnectionDidDisconnectWithError(GSServerConnection*,
                                                              const std::optional<GSConnectionError>& error)
{
    add(error ? "disconnect " + error->domain + " " + std::to_string(error->code) : std::string("disconnect none"));
}

void GroupReportLog::groupServicetypestatuserrorCodeinParamoutParam(GroupService*, int type, int status, int errorCode,
                                                                    const std::shared_ptr<ns::Object>& inParam,
                                                                    const std::shared_ptr<ns::Object>& outParam)
{
    {
        // The lock ends with this block because add() takes the same mutex, which one thread must
        // not lock twice. Storing the result first means that whoever sees its line also finds it
        // in results().
        std::lock_guard lock(mutex_);
        results_.push_back({type, status, errorCode, inParam, outParam});
    }
    add("result " + std::to_string(type) + " " + std::to_string(status) + " " + std::to_string(errorCode));
}

void GroupReportLog::add(std::string line)
{
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<std::string> GroupReportLog::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<GroupReportLog::Result> GroupReportLog::results() const
{
    std::lock_guard lock(mutex_);
    return results_;
}

bool GroupReportLog::waitForLines(std::size_t count, double seconds) const
{
    return waitFor([count](const std::vector<std::string>& lines) { return lines.size() >= count; }, seconds);
}

bool GroupReportLog::waitFor(const std::function<bool(const std::vector<std::string>&)>& predicate,
                             double seconds) const
{
    // Reports arrive on the main thread (pumped here) and on other threads (polled): the pump
    // runs in short slices of real time so that either is seen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // The predicate gets a copy, so it runs without the lock held.
        if (predicate(lines())) return true;
        dispatch::drainMain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Catches lines recorded in the last slice, and decides alone when `seconds` is zero or less.
    return predicate(lines());
}

}  // namespace kvtest
