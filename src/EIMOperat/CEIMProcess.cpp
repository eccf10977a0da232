/*
 * Drives the engine's life cycle from open through login, pause and resume to close, with all
 * state held in the CGlbParam singleton rather than in this class. Opening stores the account and
 * settings and builds the shared parts; starting a login then uses the transport and login part
 * found there. The status value gates these calls: a login is refused once the engine has moved
 * too far on, and resuming returns it to open. Return codes tell only whether a step was started,
 * since the login outcome reaches the delegate later as an event.
 */
#include "EIMOperat/CEIMProcess.h"

#include "EIMOperat/CEIMLogin.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CHttpNet.h"
#include "EIMOperat/CNetDataProcess.h"
#include "EIMOperat/CPing.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/CTcpNet.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqProcess.h"
#include "PubArith/KArith.h"
#include "platform/foundation/SystemLog.h"

namespace {

std::string proxyAddress(const std::string& ip, int port)
{
    if (!ip.empty() && port > 0) {
        if (ip.find("http://") == std::string::npos) return "http://" + ip + ":" + std::to_string(port);
        return ip + ":" + std::to_string(port);
    }
    return "http://10.0.0.172:80";  // the carrier's WAP gateway; stored only
}

}  // namespace

void CEIMProcess::setDelegate(const std::shared_ptr<EIMNetDelegate>& delegate)
{
    CGlbParam::instance().setEIMNetDataDelegate(delegate);
}

// Picks the prefix for iq ids: 0 gives "mip_", 1 gives "pip_". Any other value leaves the current
// prefix as it is.
void CEIMProcess::setClientResource(unsigned int resource)
{
    if (resource == 0) CGlbParam::instance().setIqidStr("mip_");
    if (resource == 1) CGlbParam::instance().setIqidStr("pip_");
}

std::string CEIMProcess::extrastr(const std::string& text) const
{
    return text.empty() ? std::string() : KArith::URLEncode(text);
}

void CEIMProcess::setTrustedCAFile(const std::string& path)
{
    CGlbParam::instance().setTrustedCAFile(path);
}

// StartLogin reads this flag when the connect type is plain HTTP, so it has to be set before that
// call to have an effect on it.
void CEIMProcess::setAllowsUnencryptedTransport(bool allowed)
{
    CGlbParam::instance().setAllowsUnencryptedTransport(allowed);
}

// Prepares the engine without connecting. Parts are created only where none exists, so opening
// again replaces the settings and the login info but keeps the queue, ping, event and transport
// objects already there. A null loginInfo is turned away before any state changes.
int CEIMProcess::OpenConnectTypeNetTypeWapProxyIPWapProxyPort(const std::shared_ptr<CEIMLoginInfo>& loginInfo,
                                                              int connectType, int netType, const std::string& proxyIP,
                                                              int proxyPort)
{
    return engine::guarded("engine call", [&] {
        if (!loginInfo) return kEIMMissingArgument;
        CGlbParam& glb = CGlbParam::instance();
        glb.setEIMStatus(kEIMStatusOpen);
        IqProcess::Open();
        glb.setConnectType(connectType);
        glb.setNetType(netType);
        // The engine works on its own object, so setters called later on the caller's one do not
        // reach it. The password hash is set explicitly, so it does not depend on what copy()
        // carries over.
        auto copy = std::dynamic_pointer_cast<CEIMLoginInfo>(loginInfo->copy());
        if (!copy) return kEIMMissingArgument;
        copy->setPswd_Hash(loginInfo->Pswd_Hash());
        glb.setLoginInfo(copy);
        glb.setFT_Ranged(true);
        const bool http = isHttpConnectType(connectType);
        if (http) {
            glb.setWapProxyAddress(proxyAddress(proxyIP, proxyPort));
            // Host and port joined by a colon: host "h" with port 80 gives "h:80".
            glb.setWap_X_Online_Host(loginInfo->Http_ServerHost() + ":" + std::to_string(loginInfo->Http_ServerPort()));
        }
        if (http || connectType == kConnectTypeTcp) {
            glb.setPUB_EVENT_MAXDELAY(kMaxDelayPublic);
            glb.setDEPT_EVENT_MAXDELAY(kMaxDelayDirectory);
            glb.setUDEF_EVENT_MAXDELAY(kMaxDelayUdef);
            glb.setVCARD_EVENT_MAXDELAY(kMaxDelayVCard);
        }
        if (!glb.SendQueue()) {
            auto queue = std::make_shared<CQueue>();
            glb.setSendQueue(queue);
            queue->Open();
        }
        if (!glb.Ping()) glb.setPing(std::make_shared<CPing>());
        if (!glb.EventProcess()) {
            auto events = std::make_shared<CEventProcess>();
            glb.setEventProcess(events);
            events->Open();
        }
        if (!glb.NetProcess()) glb.setNetProcess(std::make_shared<CNetDataProcess>());
        // Only the transport for the chosen connect type is made here. StartLogin over TCP returns
        // kEIMMissingArgument when this one is absent.
        if (connectType == kConnectTypeTcp && !glb.TcpNet()) glb.setTcpNet(CTcpNet::create());
        if (http && !glb.HttpNet()) glb.setHttpNet(std::make_shared<CHttpNet>());
        return kEIMAccepted;
    });
}

// Over TCP the status goes to connecting, the socket connect is started, and the login steps
// follow from its callbacks. Over HTTP there is no connect phase: the status goes straight to
// logging in and the sign-in iq is queued at once.
int CEIMProcess::StartLogin(std::uint8_t signMode)
{
    return engine::guarded("engine call", [&]() -> int {
        CGlbParam& glb = CGlbParam::instance();
        const int connectType = glb.ConnectType();
        if (connectType == kConnectTypeTcp) {
            const int state = glb.EIMStatus();
            // The check relies on the numeric order of the status constants: anything above paused
            // counts as a login under way or done. The HTTP branch below has its own limit,
            // connecting.
            if (state > kEIMStatusPaused) {
                ns::logInfo("[CGlbParam instance]._EIMStatus = {}", state);
                return kEIMWrongState;
            }
            auto tcp = glb.TcpNet();
            if (!tcp) return kEIMMissingArgument;
            // The login part runs before the connect starts, so that the socket's callbacks
            // (on the transport's queue) find it ready whichever thread called.
            auto login = glb.EIMLogin();
            if (!login) {
                login = std::make_shared<CEIMLogin>();
                glb.setEIMLogin(login);
            }
            login->Open(signMode);
            // Set before the connect begins, because a callback on another thread may change the
            // status at once and a later write here would overwrite it.
            glb.setEIMStatus(kEIMStatusConnecting);
            if (tcp->ConnectEIMServer() != 0) {
                // Undoes the two steps above: the status returns to open and the login thread is
                // stopped. The login object stays registered, and the next attempt opens it again.
                glb.setEIMStatus(kEIMStatusOpen);
                login->Close();
                return kEIMConnectNotStarted;
            }
            // A connect refused at once may already have been handled (the engine paused and
            // the loss reported) on another thread: the status then stays as that left it.
            (void)glb.advanceEIMStatus(kEIMStatusConnecting, kEIMStatusLoggingIn);
            return kEIMAccepted;
        }
        if (glb.EIMStatus() > kEIMStatusConnecting) return kEIMWrongState;
        // Plain HTTP sends the password hash and puts the session id in the URL in clear: only
        // when the configuration allows it, and refused before anything is sent otherwise.
        if (connectType == kConnectTypeHttp && !glb.AllowsUnencryptedTransport()) {
            ns::logWarning("[EIMOperat] login refused: unencrypted transport is not allowed");
            return kEIMUnencryptedRefused;
        }
        glb.setEIMStatus(kEIMStatusLoggingIn);
        auto login = glb.EIMLogin();
        if (!login) {
            login = std::make_shared<CEIMLogin>();
            glb.setEIMLogin(login);
        }
        login->Open(signMode);
        if (isHttpConnectType(connectType)) {
            // The sign-in goes out through the login part's list; its answer carries the
            // session id that starts the poll.
            const int rc = login->StartHttpLogin(signMode);
            if (rc != kEIMAccepted) {
                login->Close();
                glb.setEIMLogin(nullptr);
                return rc;
            }
        }
        return kEIMAccepted;
    });
}

int CEIMProcess::Pause()
{
    return engine::guarded("engine call", [] {
        CGlbParam::instance().PauseEIM();
        return kEIMAccepted;
    });
}

// Brings the engine back after a pause, possibly on another transport. Going from TCP to HTTP, for
// example, resumes or creates the HTTP transport, then closes and drops the TCP one; with an
// unchanged type the existing transport is just resumed. It does not log in again.
int CEIMProcess::ResumeNetTypeWapProxyIPWapProxyPort(int connectType, int netType, const std::string& proxyIP,
                                                     int proxyPort)
{
    return engine::guarded("engine call", [&] {
        CGlbParam& glb = CGlbParam::instance();
        // Has to be read before the new type is stored, since the branches below use it to decide
        // whether the other transport was the active one and must be shut down.
        const int oldConnectType = glb.ConnectType();
        glb.setConnectType(connectType);
        glb.setNetType(netType);
        glb.setDataComunicationTime(std::nullopt);
        if (connectType == kConnectTypeTcp) {
            if (auto tcp = glb.TcpNet()) {
                tcp->Resume();
            } else {
                glb.setTcpNet(CTcpNet::create());
            }
            auto http = glb.HttpNet();
            if (http && isHttpConnectType(oldConnectType)) {
                // The local shared pointer keeps the transport alive while its thread is stopped
                // and the global reference is cleared.
                http->StopHttpThrd();
                glb.setHttpNet(nullptr);
            }
            glb.setPUB_EVENT_MAXDELAY(kMaxDelayPublic);
            glb.setDEPT_EVENT_MAXDELAY(kMaxDelayDirectory);
        } else if (isHttpConnectType(connectType)) {
            glb.setWapProxyAddress(proxyAddress(proxyIP, proxyPort));
            if (auto http = glb.HttpNet()) {
                http->Resume();
            } else {
                glb.setHttpNet(std::make_shared<CHttpNet>());
            }
            if (auto tcp = glb.TcpNet(); tcp && oldConnectType == kConnectTypeTcp) {
                tcp->Close();
                glb.setTcpNet(nullptr);
            }
            glb.setPUB_EVENT_MAXDELAY(kMaxDelayPublic);
            glb.setDEPT_EVENT_MAXDELAY(kMaxDelayDirectory);
        }
        if (auto login = glb.EIMLogin()) login->Resume();
        if (auto queue = glb.SendQueue()) queue->Resume();
        if (auto events = glb.EventProcess()) events->Resume();
        // Set last, once the transport and the parts are back in place. The status is open rather
        // than logged in, so the caller has to use StartLogin again.
        glb.setEIMStatus(kEIMStatusOpen);
        return kEIMAccepted;
    });
}

int CEIMProcess::Close()
{
    return engine::guarded("engine call", [] {
        CGlbParam& glb = CGlbParam::instance();
        // The status changes first, so code on other threads that checks it sees a closed engine
        // while the parts are being torn down.
        glb.setEIMStatus(kEIMStatusClosed);
        IqProcess::Close();
        glb.Close();
        return kEIMAccepted;
    });
}

int CEIMProcess::GetEIMStatus() const
{
    return CGlbParam::instance().EIMStatus();
}

// Sends a ping on a logged-in session. A missing queue, a missing ping part and any other status
// all give the same kEIMMissingArgument, so callers cannot tell them apart. Acceptance means the
// ping was handed over, not that the server answered.
int CEIMProcess::TestLink()
{
    return engine::guarded("engine call", [] {
        CGlbParam& glb = CGlbParam::instance();
        auto ping = glb.Ping();
        if (!glb.SendQueue() || glb.EIMStatus() != kEIMStatusLoggedIn || !ping) return kEIMMissingArgument;
        ping->send();
        return kEIMAccepted;
    });
}
