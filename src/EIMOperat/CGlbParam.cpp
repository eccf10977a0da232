#include "EIMOperat/CGlbParam.h"

#include <exception>
#include <vector>

#include "EIMOperat/CEIMLogin.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CHttpNet.h"
#include "EIMOperat/CMUCRoomList.h"
#include "EIMOperat/CPing.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/CTcpNet.h"
#include "EIMOperat/EIMNetDelegate.h"
#include "EIMOperat/IqProcess.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/SystemLog.h"

CGlbParam::CGlbParam() = default;

CGlbParam& CGlbParam::instance()
{
    static CGlbParam* shared = new CGlbParam();  // kept until the process ends
    return *shared;
}

namespace {

struct PendingReport {
    std::int16_t event;
    std::shared_ptr<ns::Object> inParam;
    int status;
    int errorCode;
    std::shared_ptr<ns::Object> outParam;
};

// The reports held back on this thread, and how many EIMDeferredReports live on it.
thread_local int deferralDepth = 0;
thread_local std::vector<PendingReport> heldBack;

void deliver(PendingReport report)
{
    auto delegate = CGlbParam::instance().EIMNetDataDelegate();
    if (!delegate) return;
    try {
        delegate->handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(report.event, std::move(report.inParam),
                                                                       report.status, report.errorCode,
                                                                       std::move(report.outParam));
    } catch (const std::exception& e) {
        ns::logWarning("[EIMOperat] event {} delegate failed: {}", report.event, e.what());
    }
}

}  // namespace

EIMDeferredReports::EIMDeferredReports()
{
    ++deferralDepth;
}

EIMDeferredReports::~EIMDeferredReports()
{
    if (--deferralDepth > 0) return;
    // Reports made by the delegate meanwhile are delivered at once (the depth is 0 again).
    std::vector<PendingReport> reports;
    reports.swap(heldBack);
    for (PendingReport& report : reports) deliver(std::move(report));
}

void CGlbParam::reportEvent(std::int16_t event, std::shared_ptr<ns::Object> inParam, int status, int errorCode,
                            std::shared_ptr<ns::Object> outParam) const
{
    PendingReport report{event, std::move(inParam), status, errorCode, std::move(outParam)};
    if (deferralDepth > 0) {
        heldBack.push_back(std::move(report));
        return;
    }
    deliver(std::move(report));
}

void CGlbParam::Close()
{
    // The HTTP transport stops first: an HTTP send in progress on the login or queue thread
    // then ends at once instead of holding up their joins for its whole time-out.
    if (auto http = HttpNet()) {
        http->StopHttpThrd();
        setHttpNet(nullptr);
    }
    if (auto login = EIMLogin()) {
        login->Close();
        setEIMLogin(nullptr);
    }
    if (auto queue = SendQueue()) {
        queue->Close();
        setSendQueue(nullptr);
    }
    if (auto events = EventProcess()) {
        events->Close();
        setEventProcess(nullptr);
    }
    if (auto tcp = TcpNet()) {
        tcp->Close();
        setTcpNet(nullptr);
    }
    if (auto ping = Ping()) ping->reset();
    CMUCRoomList::instance().clear();  // rooms must be entered again after a new login
    setHasSignIn(false);
    setUserStatus(0);
    setSessionID({});
    setEIMStatus(kEIMStatusClosed);
}

void CGlbParam::PauseEIM()
{
    if (EIMStatus() == kEIMStatusClosed) return;
    try {
        // The registry drops the ordinary handlers only while the state is not yet "paused".
        IqProcess::Pause();
        setEIMStatus(kEIMStatusPaused);
        setUserStatus(0);
        setSessionID({});
        setHasSignIn(false);
        if (auto login = EIMLogin()) login->Pause();
        if (auto queue = SendQueue()) queue->Pause();
        if (auto events = EventProcess()) events->Pause();
        if (auto http = HttpNet()) http->Pause();
        if (auto tcp = TcpNet()) tcp->Pause();
        if (auto ping = Ping()) ping->reset();
        CMUCRoomList::instance().clear();  // the server forgets the occupancy with the connection
    } catch (const std::exception& e) {
        ns::logWarning("[EIMOperat] pause failed: {}", e.what());
    } catch (...) {
        ns::logWarning("[EIMOperat] pause failed");
    }
}

void CGlbParam::disconnect(int errorCode)
{
    // The failures of the pending requests and the 142 reach the delegate after the lock is
    // released, in that order.
    EIMDeferredReports afterUnlock;
    {
        std::lock_guard<std::mutex> lock(disconnectMutex_);
        const int state = EIMStatus();
        if (state == kEIMStatusClosed || state == kEIMStatusPaused) return;
        PauseEIM();
    }
    reportEvent(kEventDisconnect, nullptr, kEventStatusFailed, errorCode, nullptr);
}

void CGlbParam::resetForTesting()
{
    setEIMStatus(kEIMStatusClosed);
    setConnectType(kConnectTypeTcp);
    setNetType(1);
    setUserStatus(0);
    setHasSignIn(false);
    setHttpIdleTime(0);
    setHttpWaitTime(0);
    setOpenEIMStreamIqId(0);
    setFTOpen(true);
    setFT_Ranged(false);
    setPUB_EVENT_MAXDELAY(kMaxDelayPublic);
    setSendQueueLimit(kSendQueueLimit);
    setDEPT_EVENT_MAXDELAY(kMaxDelayDirectory);
    setUDEF_EVENT_MAXDELAY(kMaxDelayUdef);
    setVCARD_EVENT_MAXDELAY(kMaxDelayVCard);
    setRapidReconnect(false);
    setDataComunicationTime(std::nullopt);
    setWapProxyAddress({});
    setWap_X_Online_Host({});
    setServerName("es");
    setCurCompanyID({});
    setSessionID({});
    setEIMStreamID({});
    setNonSASLPreLoginName({});
    setNonSASLPreText({});
    setIqidStr({});
    setReconnectSessionID({});
    setLoginInfo(nullptr);
    setEIMNetDataDelegate(nullptr);
    setEIMLogin(nullptr);
    setSendQueue(nullptr);
    setPing(nullptr);
    setEventProcess(nullptr);
    setNetProcess(nullptr);
    setTcpNet(nullptr);
    setHttpNet(nullptr);
    setHttpPollTimeout(kHttpPollTimeout);
    setHttpSendTimeout(kHttpSendTimeout);
    setTcpConnectTimeout(kTcpConnectTimeout);
    setAllowsUnencryptedTransport(false);
}
