#include "EIMOperat/CQueue.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CHttpNet.h"
#include "EIMOperat/CPing.h"
#include "EIMOperat/CTcpNet.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqProcess.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/SystemLog.h"

namespace {

constexpr auto kIdleTick = std::chrono::milliseconds(500);

}  // namespace

CQueue::~CQueue()
{
    Close();
}

void CQueue::Open()
{
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    if (thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopQueueThrd_ = false;
    }
    // The thread holds the object, so a Close made from its own callback (which detaches
    // instead of joining) cannot free it under the running thread.
    thread_ = std::thread([self = shared_from_this()] { self->ProQueueThrd(); });
}

void CQueue::Close()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopQueueThrd_ = true;
        dataList_.clear();
        refusing_ = false;
    }
    wake_.notify_all();
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    engine::joinOrDetach(thread_);
}

void CQueue::Pause()
{
    ProcessMsgWhenPause();
}

int CQueue::AddDataToQueueIqId(const std::string& text, int iqId)
{
    return AddDataToQueueIqIddataType(text, iqId, kBufferTypeOther);
}

int CQueue::AddDataToQueueIqIddataType(const std::string& text, int iqId, int dataType)
{
    if (text.empty()) return kEIMAccepted;
    auto events = CGlbParam::instance().EventProcess();
    const std::size_t limit = CGlbParam::instance().SendQueueLimit();
    bool logRefusal = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (dataList_.size() < limit) {
            // Marked before it can be written, so that the write always finds the mark.
            if (events && iqId > 0) events->MarkEventQueuedByID(iqId);
            dataList_.push_back(CBufElement{text, iqId, dataType});
            return kEIMAccepted;
        }
        logRefusal = !refusing_;
        refusing_ = true;
    }
    if (logRefusal) ns::logWarning("[EIMOperat] send queue holds {} stanzas: new requests are refused", limit);
    if (iqId > 0) {
        if (events) events->DelEventInfoByID(iqId);
        IqProcess::IqDelete(iqId);
    }
    return kEIMQueueFull;
}

void CQueue::DelQueueDataIqId(std::size_t index, int iqId)
{
    if (index < dataList_.size()) dataList_.erase(dataList_.begin() + static_cast<std::ptrdiff_t>(index));
    if (auto events = CGlbParam::instance().EventProcess()) events->DelEventInfoByID(iqId);
    IqProcess::IqDelete(iqId);
}

int CQueue::SendEIMDataIqId(const std::string& text, int iqId, std::function<void()> written)
{
    CGlbParam& glb = CGlbParam::instance();
    const int connectType = glb.ConnectType();
    if (isHttpConnectType(connectType)) {
        if (auto http = glb.HttpNet()) {
            const int rc = http->SendDataIqIdAddBody(text, iqId, true);
            if (rc != 0) return rc;
        }
    } else if (connectType == kConnectTypeTcp) {
        if (auto tcp = glb.TcpNet()) {
            // The socket only queues the text: it is out when the socket says so.
            const int rc = written ? tcp->SendDataIqIdThen(text, std::exchange(written, {})) : tcp->SendDataIqId(text, iqId);
            if (rc != 0) return rc;
        }
    }
    // Like a missing transport, a write the transport took counts as done.
    glb.setDataComunicationTime(dispatch::clock()->now());
    if (written) written();
    return 0;
}

int CQueue::SendClosePushStatus(const std::string& text)
{
    CGlbParam& glb = CGlbParam::instance();
    const int connectType = glb.ConnectType();
    if (isHttpConnectType(connectType)) {
        if (auto http = glb.HttpNet()) (void)http->SendDataIqIdAddBody(text, kIqIdHttpClosePush, true);
    } else if (connectType == kConnectTypeTcp) {
        if (auto tcp = glb.TcpNet()) (void)tcp->SendDataIqId(text, kIqIdNone);
    }
    return 0;
}

int CQueue::SendOfflineData()
{
    CGlbParam& glb = CGlbParam::instance();
    const int connectType = glb.ConnectType();
    if (isHttpConnectType(connectType)) {
        // An HTTP send blocks until answered: it runs on the global queue, not the caller.
        if (auto http = glb.HttpNet()) {
            dispatch::globalQueue().async([http] {
                (void)http->SendDataIqIdAddBody("<body type='terminate'/>", kIqIdHttpTerminate, false);
            });
        }
    } else if (connectType == kConnectTypeTcp) {
        // The write only hands the text to the socket, which never blocks: no thread is needed.
        if (auto tcp = glb.TcpNet()) tcp->EndStream();
    }
    return 0;
}

void CQueue::ProcessMsgWhenPause()
{
    struct Failed {
        int event;
        std::shared_ptr<ns::Object> inParam;
    };
    std::vector<Failed> failed;
    auto events = CGlbParam::instance().EventProcess();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = 0; i < dataList_.size();) {
            const CBufElement& e = dataList_[i];
            if (e._BufferType == kBufferTypeSUCMsg || e._BufferType == kBufferTypeMUCMsg) {
                std::optional<GUIEventInfo> pending = events ? events->GetEventByID(e._IqId) : std::nullopt;
                if (!pending) {
                    ++i;
                    continue;
                }
                failed.push_back({pending->sys_EventType, pending->in_pParam});
                DelQueueDataIqId(i, e._IqId);
            } else if (e._BufferType == kBufferTypeBroadcast) {
                ++i;
            } else {
                DelQueueDataIqId(i, e._IqId);
            }
        }
        if (dataList_.size() < CGlbParam::instance().SendQueueLimit()) refusing_ = false;
    }
    for (const Failed& f : failed) {
        CGlbParam::instance().reportEvent(static_cast<std::int16_t>(f.event), f.inParam, kEventStatusFailed,
                                          kEventErrorNotWritten, nullptr);
    }
}

std::size_t CQueue::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dataList_.size();
}

std::vector<CBufElement> CQueue::queued() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return {dataList_.begin(), dataList_.end()};
}

bool CQueue::ProcessOneTick()
{
    std::lock_guard<std::mutex> tickLock(tickMutex_);
    CGlbParam& glb = CGlbParam::instance();
    if (auto ping = glb.Ping(); ping && ping->enabled()) {
        const double last = glb.DataComunicationTime().value_or(dispatch::clock()->now());
        const double idle = std::trunc(std::fabs(dispatch::clock()->now() - last));
        if (idle >= CPing::kIdleSeconds) ping->send();
    }
    CBufElement head;
    {
        // The head leaves the queue before it is written. From then on it is the transport's and
        // its pending entry's: a pause that comes during the write fails it with the requests
        // already written (the event process's pause), rather than dropping it with the queue's
        // unwritten ones and leaving its requester without an answer.
        std::lock_guard<std::mutex> lock(mutex_);
        if (dataList_.empty()) return false;
        head = std::move(dataList_.front());
        dataList_.pop_front();
        if (dataList_.size() < glb.SendQueueLimit()) refusing_ = false;
    }
    auto events = glb.EventProcess();
    // The request's delay counts from its write (an answer may come before the write returns).
    if (events && head._IqId > 0) events->StartEventDelayByID(head._IqId);
    // A chat message is sent once its bytes are out. One that the connection drops before
    // (the server closed it while the text waited in the socket) stays pending, and the
    // pause that follows the loss reports it failed: it never reads sent unless written.
    std::function<void()> written;
    if (head._BufferType == kBufferTypeSUCMsg && events) {
        written = [events, iqId = head._IqId] {
            events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusDone,
                                                                        kEventErrorNone, nullptr);
        };
    }
    const int rc = SendEIMDataIqId(head._Buffer, head._IqId, std::move(written));
    // A write refused because the engine was closed or paused meanwhile is the pause's to report.
    const int state = glb.EIMStatus();
    if (state == kEIMStatusClosed || state == kEIMStatusPaused) return true;
    if (rc != 0 && head._IqId >= 0 && events) {
        events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(head._IqId, true, kEventStatusFailed,
                                                                    kEventErrorNotWritten, nullptr);
    }
    return true;
}

void CQueue::ProQueueThrd()
{
    for (;;) {
        const int state = CGlbParam::instance().EIMStatus();
        if (state == kEIMStatusClosed) break;
        auto wait = engine::kTick;
        if (state != kEIMStatusLoggedIn) {
            wait = kIdleTick;
        } else {
            try {
                ProcessOneTick();
            } catch (const std::exception& e) {
                ns::logWarning("[EIMOperat] send tick failed: {}", e.what());
            }
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, wait, [this] { return stopQueueThrd_; })) break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    stopQueueThrd_ = true;
}
