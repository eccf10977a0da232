#include "EIMOperat/CNetDataProcess.h"

#include <optional>
#include <string>

#include "EIMOperat/CEIMLogin.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CHttpNet.h"
#include "EIMOperat/CTcpNet.h"
#include "EIMOperat/IqProcess.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

CEIMLoginInfo* asLogin(void* userdata)
{
    return static_cast<CEIMLoginInfo*>(userdata);
}

}  // namespace

void CNetDataProcess::handleXmlNodeuserdata(tagXmlNode* node, void* userdata)
{
    if (node == nullptr) return;
    CGlbParam& glb = CGlbParam::instance();
    const int state = glb.EIMStatus();
    if (state == kEIMStatusClosed || state == kEIMStatusPaused) return;
    CEIMLoginInfo* user = asLogin(userdata);
    const int connectType = glb.ConnectType();
    if (connectType == kConnectTypeHttp || connectType == kConnectTypeHttps) {
        // `node` is the body of one HTTP reply. The first session id starts the poll; later
        // ones change nothing.
        if (auto sid = CXmlNodeOperat::XmlGetAttrValueMyKey(node, "sid"); sid && !glb.HasSignIn()) {
            glb.setSessionID(*sid);
            glb.setHasSignIn(true);
            if (auto http = glb.HttpNet()) http->StartHttpThrd();
        }
        if (CXmlNodeOperat::XmlGetAttrValueMyKey(node, "type") == std::optional<std::string>("terminate")) {
            glb.disconnect();
            return;
        }
        for (tagXmlNode* child : node->child) {
            if (child == nullptr) continue;
            if (child->name == "message") {
                ProcessMessageUserData(child, user);
            } else if (child->name == "presence") {
                ProcessPresenceUserData(child, user);
            } else if (child->name == "iq") {
                IqProcess::ProcessIqUserData(child, user);
            }
        }
        return;
    }
    if (connectType != kConnectTypeTcp) return;
    const std::string& name = node->name;
    if (name == "message") {
        ProcessMessageUserData(node, user);
    } else if (name == "presence") {
        ProcessPresenceUserData(node, user);
    } else if (name == "iq") {
        IqProcess::ProcessIqUserData(node, user);
    } else if (name == "features") {
        auto tcp = glb.TcpNet();
        auto login = glb.EIMLogin();
        if (tcp && login && tcp->tslStarted() && tcp->secondResetStream()) login->RequestXmppBind();
    } else if (name == "failure" || name == "proceed" || name == "challenge" || name == "success") {
        auto login = glb.EIMLogin();
        if (!login) return;
        if (name == "failure") {
            (void)login->ProcessFailureUserData(node, user);
        } else if (name == "proceed") {
            login->processRequestTSLNodeUserData(node, user);
        } else if (name == "challenge") {
            login->processStartTSLNodeUserData(node, user);
        } else {
            login->processFirstResponseUserData(node, user);
        }
    }
}

// The processors of pushed stanzas live beside their subject:
//   ProcessMessageUserData: NetDataProcessMessage.cpp; ProcessPresenceUserData:
//   NetDataProcessPresence.cpp; ProcessMUCMessageUserData and ProcessMUCPresenceUserData:
//   NetDataProcessRoom.cpp; RecvIQ_ProTavorMsgUserData: NetDataProcessNotice.cpp;
//   ProTavorStop_serviceUserData and ProTavorSysMsgUserData: NetDataProcessSystem.cpp;
//   ProTavor_FRUserData: NetDataProcessFileTransfer.cpp; ProTavorEventUserData:
//   NetDataProcessEvent.cpp; ProTavorSyncUserData: NetDataProcessSync.cpp.

void CProcessStreamOpen::handleXmlNodeuserdata(tagXmlNode* node, void* /*userdata*/)
{
    if (node == nullptr) return;
    CGlbParam& glb = CGlbParam::instance();
    if (glb.EIMStatus() == kEIMStatusClosed) return;
    auto events = glb.EventProcess();
    const int openId = glb.OpenEIMStreamIqId();
    if (node->name == "restore_session" || node->name == "stream") {
        if (auto id = CXmlNodeOperat::XmlGetAttrValueMyKey(node, "id")) {
            if (events) events->DelEventInfoByID(openId);
            glb.setEIMStreamID(*id);
            auto tcp = glb.TcpNet();
            if (!(tcp && tcp->tslStarted())) {
                if (auto login = glb.EIMLogin()) login->TcpLogin_RequestTSL();
            }
            return;
        }
        glb.setEIMStatus(kEIMStatusOpen);
        if (events) {
            events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(openId, true, kEventStatusFailed,
                                                                        kEventErrorNoStreamId, nullptr);
        }
        return;
    }
    glb.setEIMStatus(kEIMStatusOpen);
    if (events) {
        events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(openId, true, kEventStatusFailed,
                                                                    kEventErrorPaused, nullptr);
    }
}

void CProcessStreamClose::handleXmlNodeuserdata(tagXmlNode* /*node*/, void* /*userdata*/)
{
    CGlbParam& glb = CGlbParam::instance();
    const int state = glb.EIMStatus();
    // A stream ending after the engine was closed or paused must not revive it.
    if (state != kEIMStatusClosed && state != kEIMStatusPaused) glb.setEIMStatus(kEIMStatusOpen);
}
