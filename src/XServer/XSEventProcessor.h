#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

class XSEventInfo;
class XSEventProcessor;
namespace dispatch {
class Queue;
}

// Hears every finished, timed-out or posted event of a pending-request table.
class XSEventProcessorDelegate {
public:
    virtual ~XSEventProcessorDelegate() = default;
    virtual void xsEventProcessordidFinishEvent(XSEventProcessor* /*processor*/, const std::shared_ptr<XSEventInfo>& /*info*/) {}
};

// The table of the requests a group-server connection waits answers for, keyed by the decimal
// text of their event id ("%d"), each with a time-out.
//
// How it stays consistent across threads: the table is guarded by a re-entrant mutex. Finishes,
// explicit time-outs and removals report while holding it, so a receiver may register or
// remove requests from inside a report on the same thread. Time-outs run on the library's own
// timer queue (timerQueue()), through dispatch::after and the installed clock, so a request
// registered on any thread times out; such a time-out first claims the record's time-out handle
// under the lock (so a finish racing with it finds nothing pending), then reports without the
// lock and removes the record afterwards. Every record is therefore reported at most once.
//
// The delegate is held weakly: a facade that has gone or detached gets nothing, and time-outs
// still remove their records silently.
class XSEventProcessor : public ns::Object {
public:
    using EventDict = std::map<std::string, std::shared_ptr<XSEventInfo>>;

    const char* className() const override { return "XSEventProcessor"; }

    // The next event id of the process (the first is 1). Each id is handed out once, whatever
    // the number of threads drawing ids. Any thread.
    static int newEventID();
    // Sets the counter back to 0 (the next id is 1 again). Any thread.
    static void resetEventIDMaker();

    // The serial queue on which the library's time-outs and pinger timers run.
    static dispatch::Queue& timerQueue();

    void setDelegate(std::weak_ptr<XSEventProcessorDelegate> delegate);
    std::shared_ptr<XSEventProcessorDelegate> delegate() const;

    // Registers `info` under its sys_iqID (replacing a record under the same key, whose
    // time-out is disarmed) and arms a time-out of sys_iMaxDelayTime seconds. Any thread.
    void addEvent(const std::shared_ptr<XSEventInfo>& info);
    // The record pending under `key`, or null.
    std::shared_ptr<XSEventInfo> eventInfoWithID(const std::string& key) const;

    // Finishes the record under `key`: sets the outcome, disarms its time-out, reports it and
    // removes it. Nothing happens when no record is pending under the key.
    void finishEventWithEventIDstatuserrorCodeoutParam(const std::string& key, int status, int errorCode,
                                                         std::shared_ptr<ns::Object> outParam);
    // The same for the first record (in key order) whose extendID equals `extendID`; records
    // without an extendID never match, and an empty text matches nothing.
    void finishEventWithExtendIDstatuserrorCodeoutParam(const std::string& extendID, int status, int errorCode,
                                                          std::shared_ptr<ns::Object> outParam);
    // Reports the record under `key` as timed out (status 2) and removes it.
    void timeoutEventWithEventID(const std::string& key);
    // Reports a new record of `type` with status 0 and the result; it is never stored.
    void postEventWithEventTypeoutParam(int type, std::shared_ptr<ns::Object> outParam);

    // Disarms the record's time-out and removes it without a report.
    void removeEvent(const std::shared_ptr<XSEventInfo>& info);
    void removeEventFromArray(const std::vector<std::shared_ptr<XSEventInfo>>& infos);

    // Runs `fn` with the table while holding its lock (two names of one operation).
    void fetchEventDict(const std::function<void(EventDict&)>& fn);
    void fetchEventList(const std::function<void(EventDict&)>& fn) { fetchEventDict(fn); }

private:
    void report(const std::shared_ptr<XSEventInfo>& info);
    void processEventTimeout(const std::shared_ptr<XSEventInfo>& info);
    // Removes `info` from the table when it is still the record under its key. Lock held.
    void eraseIfCurrent(const std::shared_ptr<XSEventInfo>& info);
    // Sets the outcome, disarms, reports and removes. Lock held.
    void finishLocked(const std::shared_ptr<XSEventInfo>& info, int status, int errorCode,
                      std::shared_ptr<ns::Object> outParam, bool keepOutcome);

    mutable std::recursive_mutex mutex_;
    EventDict eventDict_;
    std::weak_ptr<XSEventProcessorDelegate> delegate_;
};
