#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EIMOperat/GUIEventInfo.h"

// The table of pending requests and the event thread that reports them to the delegate.
//
// A request records an entry under its iq id before its stanza is queued; whoever recognises
// the answer marks it replied (ModifyEventInfoByID...); the event thread reports replied
// entries and overdue ones (status 2) and removes them with their IQ handlers.
// Each tick delivers every replied and every overdue entry (not one entry per tick), so that
// an answered request is never reported as timed out because many others were waiting.
// Times come from the dispatch clock, so a test's ManualClock drives the time-outs.
// Threads: any thread; one mutex guards the table and is never held while the delegate is
// called (Pause and Close collect their reports and make them after releasing it).
class CEventProcess : public std::enable_shared_from_this<CEventProcess> {
public:
    CEventProcess() = default;
    // Stops and joins the thread.
    ~CEventProcess();
    CEventProcess(const CEventProcess&) = delete;
    CEventProcess& operator=(const CEventProcess&) = delete;

    // Starts the event thread (ticks of 50 ms until Close or engine state 0).
    void Open();
    // Stops and joins the thread (detaches it when called on it), then empties the table:
    // answered entries are reported with their answer, the others except login steps (event 1)
    // as failed (status 1, error 1).
    void Close();
    // Empties the table as Close does; it stays usable.
    void Pause();
    // Gives every entry its full delay again from now.
    void Resume();

    void AddEventInfo(GUIEventInfo info);
    void AddEventInfoEventTypeInParamMaxDelayTimeDelInParamDelOutParam(int iqId, int eventType,
                                                                      std::shared_ptr<ns::Object> inParam,
                                                                      int maxDelay, bool delIn, bool delOut);
    void AddEventInfoEventTypeInParamMaxDelayTime(int iqId, int eventType, std::shared_ptr<ns::Object> inParam,
                                                  int maxDelay);
    // Maximum delay: CGlbParam's PUB_EVENT_MAXDELAY.
    void AddEventInfoEventTypeInParam(int iqId, int eventType, std::shared_ptr<ns::Object> inParam);
    void AddEventInfoEventType(int iqId, int eventType);

    // Removes the first entry of `iqId` without a report.
    void DelEventInfoByID(int iqId);
    // Sets reply, status, error and result on the first entry of `iqId`; nothing when none.
    void ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(int iqId, bool reply, std::uint8_t status,
                                                             int errorCode, std::shared_ptr<ns::Object> outParam);
    // A copy of the first entry of `iqId`.
    std::optional<GUIEventInfo> GetEventByID(int iqId) const;
    // Completes the first pending room message (event 75) whose token is `token` as done and
    // stores `msgID` on its request record when that is a room message. Nothing for an empty token.
    void receiveMUCResponsemsgID(const std::string& token, const std::string& msgID);

    std::size_t count() const;

    // One tick of the event thread: reports every replied entry and every entry whose delay
    // has passed, in table order, and removes them with their IQ handlers. Returns how many
    // were reported. Any thread (tests call it directly).
    std::size_t ProcessDueEvents();

private:
    void ProEventThrd();
    // Closes a TCP connection whose server never sent its stream head (state back to 1).
    static void closeSilentConnection();
    // Empties the table and reports its entries: answered ones with their answer, the others
    // (but unanswered login steps) as failed with error 1. Outside the lock.
    void reportAllAsEnded();
    // Removes every entry; returns those to report (all but unanswered login steps).
    std::vector<GUIEventInfo> takeAllForFailure();

    mutable std::mutex mutex_;
    std::vector<GUIEventInfo> eventList_;
    std::condition_variable wake_;
    bool stopEventThrd_ = true;  // guarded by mutex_
    std::thread thread_;
    std::mutex threadMutex_;     // guards thread_ (start and join)
};
