/*
 * Keeps the list of requests that wait for an answer and reports how they ended through
 * CGlbParam::reportEvent. Callers add an entry under its iq id; an incoming answer only marks that
 * entry, and the next tick of the thread takes answered and expired entries out and reports them.
 * Pause and Close empty the list at once instead. The list and the stop flag are guarded by
 * mutex_, the thread handle by threadMutex_; reports go out after mutex_ is released, so a
 * callback may call back into this class.
 */
#include "EIMOperat/CEventProcess.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "EIMObject/CEIMMUCMsg.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CTcpNet.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqProcess.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/SystemLog.h"

namespace {

double now()
{
    return dispatch::clock()->now();
}

// Status, error code and result are passed apart from the entry because a time-out or a pause
// reports other values than those stored in it.
void reportEntry(const GUIEventInfo& e, int status, int errorCode, std::shared_ptr<ns::Object> out)
{
    CGlbParam::instance().reportEvent(static_cast<std::int16_t>(e.sys_EventType), e.in_pParam, status, errorCode,
                                      std::move(out));
}

}  // namespace

CEventProcess::~CEventProcess()
{
    // The running thread holds a reference, so the last one may be dropped on that very thread;
    // Close then detaches it instead of joining.
    Close();
}

void CEventProcess::Open()
{
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    // A thread whose loop has ended is still joinable, so Close must run before Open can start
    // another.
    if (thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Must be cleared before the thread starts, or its first wait would end the loop.
        stopEventThrd_ = false;
    }
    // The thread holds the object, so a Close made from its own callback (which detaches
    // instead of joining) cannot free it under the running thread.
    thread_ = std::thread([self = shared_from_this()] { self->ProEventThrd(); });
}

void CEventProcess::Close()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under mutex_ so that the change cannot slip in between the thread's check of the
        // flag and its wait.
        stopEventThrd_ = true;
    }
    wake_.notify_all();
    {
        std::lock_guard<std::mutex> threadLock(threadMutex_);
        // mutex_ must not be held here: the thread needs it to finish its tick.
        engine::joinOrDetach(thread_);
    }
    reportAllAsEnded();
}

void CEventProcess::Pause()
{
    // The thread keeps running; only the entries go.
    reportAllAsEnded();
}

void CEventProcess::reportAllAsEnded()
{
    for (GUIEventInfo& e : takeAllForFailure()) {
        if (e.sys_bHasReply) {
            reportEntry(e, e.out_bExecStatus, e.out_iErrorCode, std::move(e.out_pParam));
        } else {
            reportEntry(e, kEventStatusFailed, kEventErrorPaused, nullptr);
        }
    }
}

std::vector<GUIEventInfo> CEventProcess::takeAllForFailure()
{
    std::vector<GUIEventInfo> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap empties the list in one step, so no entry can be reported both here and by a
        // tick.
        all.swap(eventList_);
    }
    // Unanswered login steps go silently (the disconnect event tells the story); an answered
    // entry keeps its answer, so a login completed just before the loss is still reported.
    std::erase_if(all, [](const GUIEventInfo& e) { return e.sys_EventType == kEventTcpLogin && !e.sys_bHasReply; });
    return all;
}

void CEventProcess::Resume()
{
    const double t = now();
    std::lock_guard<std::mutex> lock(mutex_);
    // Every delay starts again in full: an entry that had used 15 of its 20 seconds gets 20 more.
    for (GUIEventInfo& e : eventList_) e.sys_tHappendTime = t;
}

void CEventProcess::AddEventInfo(GUIEventInfo info)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids are not checked for duplicates; a lookup finds the oldest entry only.
    eventList_.push_back(std::move(info));
}

void CEventProcess::AddEventInfoEventTypeInParamMaxDelayTimeDelInParamDelOutParam(
    int iqId, int eventType, std::shared_ptr<ns::Object> inParam, int maxDelay, bool delIn, bool delOut)
{
    GUIEventInfo info;
    info.sys_iqID = iqId;
    info.sys_EventType = eventType;
    info.sys_tHappendTime = now();
    info.sys_iMaxDelayTime = maxDelay;
    info.sys_bDelInParam = delIn;
    info.sys_bDelOutParam = delOut;
    info.in_pParam = std::move(inParam);
    AddEventInfo(std::move(info));
}

void CEventProcess::AddEventInfoEventTypeInParamMaxDelayTime(int iqId, int eventType,
                                                             std::shared_ptr<ns::Object> inParam, int maxDelay)
{
    AddEventInfoEventTypeInParamMaxDelayTimeDelInParamDelOutParam(iqId, eventType, std::move(inParam), maxDelay,
                                                                 true, true);
}

void CEventProcess::AddEventInfoEventTypeInParam(int iqId, int eventType, std::shared_ptr<ns::Object> inParam)
{
    AddEventInfoEventTypeInParamMaxDelayTime(iqId, eventType, std::move(inParam),
                                             CGlbParam::instance().PUB_EVENT_MAXDELAY());
}

void CEventProcess::AddEventInfoEventType(int iqId, int eventType)
{
    AddEventInfoEventTypeInParam(iqId, eventType, nullptr);
}

// The caller holds mutex_ and keeps it for as long as it uses the iterator.
std::vector<GUIEventInfo>::iterator CEventProcess::findLocked(int iqId)
{
    return std::find_if(eventList_.begin(), eventList_.end(),
                        [iqId](const GUIEventInfo& e) { return e.sys_iqID == iqId; });
}

void CEventProcess::MarkEventQueuedByID(int iqId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // While logged in, a queued entry does not time out until StartEventDelayByID clears the mark.
    if (auto it = findLocked(iqId); it != eventList_.end()) it->sys_bQueued = true;
}

void CEventProcess::StartEventDelayByID(int iqId)
{
    const double t = now();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = findLocked(iqId);
    // Only a queued entry is restarted, so a second call cannot extend the delay. Marked at 0 and
    // started at 12 with a delay of 5, an entry expires at 17.
    if (it == eventList_.end() || !it->sys_bQueued) return;
    it->sys_bQueued = false;
    it->sys_tHappendTime = t;
}

void CEventProcess::DelEventInfoByID(int iqId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Removes the entry without any report.
    if (auto it = findLocked(iqId); it != eventList_.end()) eventList_.erase(it);
}

void CEventProcess::ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(int iqId, bool reply, std::uint8_t status,
                                                                        int errorCode,
                                                                        std::shared_ptr<ns::Object> outParam)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = findLocked(iqId);
    // An answer that comes after the time-out finds no entry and is dropped.
    if (it == eventList_.end()) return;
    // With `reply` false the entry goes on waiting, but the error code stored below is still used
    // if it times out.
    it->sys_bHasReply = reply;
    it->out_bExecStatus = status;
    it->out_iErrorCode = errorCode;
    it->out_pParam = std::move(outParam);
}

std::optional<GUIEventInfo> CEventProcess::GetEventByID(int iqId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const GUIEventInfo& e : eventList_) {
        if (e.sys_iqID == iqId) return e;
    }
    return std::nullopt;
}

void CEventProcess::receiveMUCResponsemsgID(const std::string& token, const std::string& msgID)
{
    // An empty token would match entries that carry none.
    if (token.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (GUIEventInfo& e : eventList_) {
        if (e.sys_EventType != kEventMUCSendMsg || e.tmp_pParam != token) continue;
        e.sys_bHasReply = true;
        e.out_bExecStatus = kEventStatusDone;
        e.out_iErrorCode = kEventErrorNone;
        e.out_pParam = nullptr;
        // Under the message's own lock: the messaging service may be reading the ids of its
        // messages still waiting for their answer.
        if (auto msg = std::dynamic_pointer_cast<CEIMMUCMsg>(e.in_pParam))
            ns::synchronized(*msg, [&] { msg->setMsgID(msgID); });
        return;
    }
}

std::size_t CEventProcess::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return eventList_.size();
}

// A server that never opened its stream holds a connection that cannot be used: close it
// before the time-out is reported (without a lost-connection event: the time-out is the
// report), so that the login can be started again.
void CEventProcess::closeSilentConnection()
{
    CGlbParam& glb = CGlbParam::instance();
    if (glb.ConnectType() != kConnectTypeTcp) return;
    if (auto tcp = glb.TcpNet()) tcp->Pause();
    const int state = glb.EIMStatus();
    // Only a login under way falls back to open; a closed or logged-in engine keeps its state.
    if (state == kEIMStatusConnecting || state == kEIMStatusLoggingIn) glb.setEIMStatus(kEIMStatusOpen);
}

std::size_t CEventProcess::ProcessDueEvents()
{
    struct Report {
        GUIEventInfo entry;
        int status;
        int errorCode;
        std::shared_ptr<ns::Object> out;
    };
    std::vector<Report> reports;
    const double t = now();
    const int streamOpenId = CGlbParam::instance().OpenEIMStreamIqId();
    // The send queue moves only while logged in; then a queued stanza is on its way.
    const bool queueMoving = CGlbParam::instance().EIMStatus() == kEIMStatusLoggedIn;
    bool streamHeadMissing = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = eventList_.begin(); it != eventList_.end();) {
            // Checked before the time, so an answer that arrived before this tick wins over an
            // expired delay.
            if (it->sys_bHasReply) {
                reports.push_back({*it, it->out_bExecStatus, it->out_iErrorCode, it->out_pParam});
                it = eventList_.erase(it);
                continue;
            }
            // Whole seconds count: with a delay of 5, 4.9 stays and 5.0 expires. A clock set back
            // by 8 also counts as 8 elapsed.
            const double elapsed = std::trunc(std::fabs(t - it->sys_tHappendTime));
            if (elapsed >= it->sys_iMaxDelayTime && !(it->sys_bQueued && queueMoving)) {
                const bool streamHead = it->sys_EventType == kEventTcpLogin && it->sys_iqID == streamOpenId;
                streamHeadMissing = streamHeadMissing || streamHead;
                reports.push_back({*it, kEventStatusTimedOut, streamHead ? kEventErrorNoStreamHead : it->out_iErrorCode,
                                   nullptr});
                it = eventList_.erase(it);
                continue;
            }
            ++it;
        }
    }
    if (streamHeadMissing) closeSilentConnection();
    for (Report& r : reports) {
        // Outside the try block, so it runs for each entry whether or not its report then fails.
        IqProcess::IqDelete(r.entry.sys_iqID);
        try {
            reportEntry(r.entry, r.status, r.errorCode, std::move(r.out));
        } catch (const std::exception& e) {
            // One failing report must not keep the remaining ones from going out.
            ns::logWarning("[EIMOperat] event {} report failed: {}", r.entry.sys_EventType, e.what());
        }
    }
    return reports.size();
}

void CEventProcess::ProEventThrd()
{
    for (;;) {
        // Entries still listed stay there until Close reports them.
        if (CGlbParam::instance().EIMStatus() == kEIMStatusClosed) break;
        try {
            ProcessDueEvents();
        } catch (const std::exception& e) {
            // An exception leaving the thread function would end the whole process.
            ns::logWarning("[EIMOperat] event tick failed: {}", e.what());
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate also catches a stop requested during the tick, before this wait began;
        // otherwise the loop goes on after kTick.
        if (wake_.wait_for(lock, engine::kTick, [this] { return stopEventThrd_; })) break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    stopEventThrd_ = true;
}
