#include "EIMOperat/CNetDataProcess.h"

#include <optional>
#include <string>

#include "EIMOperat/CEIMLogin.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CHttpNet.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/CTcpNet.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/IqProcess.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"
#include "platform/foundation/SystemLog.h"

namespace {

constexpr std::string_view kNsStreams = "http://etherx.jabber.org/streams";
constexpr std::string_view kNsTls = "urn:ietf:params:xml:ns:xmpp-tls";
constexpr std::string_view kNsSasl = "urn:ietf:params:xml:ns:xmpp-sasl";

CEIMLoginInfo* asLogin(void* userdata)
{
    return static_cast<CEIMLoginInfo*>(userdata);
}

// The login part, for the stream-level login elements (nothing when it has gone).
template <class Fn>
void withLogin(Fn&& fn)
{
    if (auto login = CGlbParam::instance().EIMLogin()) fn(*login);
}

using Router = CNetDataProcess;

void answer(Router&, tagXmlNode* n, CEIMLoginInfo* u) { IqProcess::ProcessIqUserData(n, u); }
void message(Router& r, tagXmlNode* n, CEIMLoginInfo* u) { r.ProcessMessageUserData(n, u); }
void presence(Router& r, tagXmlNode* n, CEIMLoginInfo* u) { r.ProcessPresenceUserData(n, u); }
void notice(Router& r, tagXmlNode* n, CEIMLoginInfo* u) { r.RecvIQ_ProTavorMsgUserData(n, u); }
void sync(Router& r, tagXmlNode* n, CEIMLoginInfo* u) { r.ProTavorSyncUserData(n, u); }
void stopService(Router& r, tagXmlNode* n, CEIMLoginInfo* u) { r.ProTavorStop_serviceUserData(n, u); }
void fileTransfer(Router& r, tagXmlNode* n, CEIMLoginInfo* u) { r.ProTavor_FRUserData(n, u); }
void systemMessage(Router& r, tagXmlNode* n, CEIMLoginInfo* u) { r.ProTavorSysMsgUserData(n, u); }
void groupEvent(Router& r, tagXmlNode* n, CEIMLoginInfo* u) { r.ProTavorEventUserData(n, u); }
void tlsProceed(Router&, tagXmlNode* n, CEIMLoginInfo* u)
{
    withLogin([&](CEIMLogin& l) { l.processRequestTSLNodeUserData(n, u); });
}
void loginFailure(Router&, tagXmlNode* n, CEIMLoginInfo* u)
{
    withLogin([&](CEIMLogin& l) { (void)l.ProcessFailureUserData(n, u); });
}
void saslChallenge(Router&, tagXmlNode* n, CEIMLoginInfo* u)
{
    withLogin([&](CEIMLogin& l) { l.processStartTSLNodeUserData(n, u); });
}
void saslSuccess(Router&, tagXmlNode* n, CEIMLoginInfo* u)
{
    withLogin([&](CEIMLogin& l) { l.processFirstResponseUserData(n, u); });
}
// The features of the stream reopened after a SASL success: bind the resource.
void reopenedFeatures(Router&, tagXmlNode*, CEIMLoginInfo*)
{
    CGlbParam& glb = CGlbParam::instance();
    auto tcp = glb.TcpNet();
    if (tcp && tcp->secondResetStream()) withLogin([](CEIMLogin& l) { l.RequestXmppBind(); });
}

constexpr unsigned kAfterTls = kPhaseAuthenticating | kPhaseLoggedIn;

using S = EIMSender;
using T = EIMTlsNeed;

// Every element the engine acts on. The first row that matches an element decides; an answer
// row matches only an iq whose id names a request still registered.
constexpr EIMRoute kRoutes[] = {
    // element      namespace              type   sender        TLS           phases          handler
    {"iq",         "",                     "",    S::ById,      T::WhereUsed, kAfterTls,      answer},
    {"message",    "",                     "",    S::AnyUser,   T::WhereUsed, kPhaseLoggedIn, message},
    {"presence",   "",                     "",    S::AnyUser,   T::WhereUsed, kPhaseLoggedIn, presence},
    {"iq",         "tavor:msg",            "set", S::OwnServer, T::WhereUsed, kPhaseLoggedIn, notice},
    {"iq",         "tavor:sync",           "set", S::OwnServer, T::WhereUsed, kPhaseLoggedIn, sync},
    {"iq",         "tavor:stop_service",   "set", S::OwnServer, T::WhereUsed, kAfterTls,      stopService},
    {"iq",         "tavor:ft",             "set", S::OwnServer, T::WhereUsed, kPhaseLoggedIn, fileTransfer},
    {"iq",         "tavor:sys_msg",        "set", S::OwnServer, T::WhereUsed, kPhaseLoggedIn, systemMessage},
    {"iq",         "tavor:event",          "set", S::OwnServer, T::WhereUsed, kPhaseLoggedIn, groupEvent},
    {"features",   kNsStreams,             "",    S::OwnServer, T::NotNeeded, kPhaseSecuring, nullptr},
    {"features",   kNsStreams,             "",    S::OwnServer, T::WhereUsed, kPhaseAuthenticating, reopenedFeatures},
    {"proceed",    kNsTls,                 "",    S::OwnServer, T::NotNeeded, kPhaseSecuring, tlsProceed},
    {"failure",    kNsTls,                 "",    S::OwnServer, T::NotNeeded, kPhaseSecuring, loginFailure},
    {"failure",    kNsSasl,                "",    S::OwnServer, T::WhereUsed, kPhaseAuthenticating, loginFailure},
    {"challenge",  kNsSasl,                "",    S::OwnServer, T::WhereUsed, kPhaseAuthenticating, saslChallenge},
    {"success",    kNsSasl,                "",    S::OwnServer, T::WhereUsed, kPhaseAuthenticating, saslSuccess},
};

// The namespace a route compares: an iq's query child's, any other element's own.
std::optional<std::string> routedNamespace(const tagXmlNode* node)
{
    if (node->name == "iq") return CXmlNodeOperat::XmlGetAttrValueMyKey(CXmlNodeOperat::XmlGetChildNodeTag(node, "query"), "xmlns");
    return CXmlNodeOperat::XmlGetAttrValueMyKey(node, "xmlns");
}

// The first row that takes `node`, with the registration of an answer when it is one.
const EIMRoute* findRoute(const tagXmlNode* node, std::optional<EIM_IQINFO>& registration)
{
    const auto xmlns = routedNamespace(node);
    const auto type = CXmlNodeOperat::XmlGetAttrValueMyKey(node, "type");
    for (const EIMRoute& route : kRoutes) {
        if (route.element != node->name) continue;
        if (route.sender == EIMSender::ById) {
            registration = IqProcess::IqFetchInfo(IqProcess::IqIdOf(node));
            if (registration) return &route;
            continue;
        }
        if (!route.xmlns.empty() && xmlns != std::optional<std::string>(route.xmlns)) continue;
        if (!route.type.empty() && type != std::optional<std::string>(route.type)) continue;
        return &route;
    }
    return nullptr;
}

// Whether `node` comes from the account's own server: no "from", the service's domain (the
// configured one, or the domain of the account's JID), or the account's own bare JID. A user
// address of anybody else never passes.
bool fromOwnServer(const tagXmlNode* node, const EIMStreamFacts& facts)
{
    const auto from = CXmlNodeOperat::XmlGetAttrValueMyKey(node, "from");
    if (!from) return true;
    const std::string bare = from->substr(0, from->find('/'));
    if (!facts.serverDomain.empty() && engine::sameJid(bare, facts.serverDomain)) return true;
    if (facts.ownJid.empty()) return false;
    if (engine::sameJid(bare, facts.ownJid)) return true;
    const auto at = facts.ownJid.find('@');
    return at != std::string::npos && engine::sameJid(bare, facts.ownJid.substr(at + 1));
}

// Whether an answer comes from the address its request went to: `responder` (the request's
// "to"), or for a request to the own server (no responder, or the own bare JID) the own server
// as fromOwnServer says.
bool fromAskedAddress(const tagXmlNode* node, const std::string& responder, const EIMStreamFacts& facts)
{
    if (responder.empty() || (!facts.ownJid.empty() && engine::sameJid(responder, facts.ownJid))) {
        return fromOwnServer(node, facts);
    }
    const auto from = CXmlNodeOperat::XmlGetAttrValueMyKey(node, "from");
    return from && engine::sameJid(*from, responder);
}

// Why `route` must not take `node` under `facts`, or nullptr when it may.
const char* refusal(const EIMRoute& route, const tagXmlNode* node, const EIMStreamFacts& facts,
                    const std::optional<EIM_IQINFO>& registration)
{
    unsigned phases = route.phases;
    if (registration && registration->LoginStep) phases = kPhaseAuthenticating;
    if ((phases & facts.phase) == 0) return "not expected in this phase of the connection";
    if (route.tls == EIMTlsNeed::WhereUsed && facts.tlsUsed && !facts.tlsValidated) {
        return "the stream is not secured yet";
    }
    if (route.sender == EIMSender::OwnServer && !fromOwnServer(node, facts)) return "not sent by the own server";
    if (registration && !fromAskedAddress(node, registration->Responder, facts)) {
        return "not sent by the address the request went to";
    }
    return nullptr;
}

// Answers an iq get or set that no route took with the error every XMPP entity owes a request
// it does not serve: "service-unavailable", type "cancel". Only on a logged-in stream that is
// secured where the connect type secures it (before that nothing but the login's own elements
// is written); never for any other element or type, so that an error is never answered.
void refuseUnservedRequest(const tagXmlNode* node, const EIMStreamFacts& facts)
{
    if (node->name != "iq") return;
    const auto type = CXmlNodeOperat::XmlGetAttrValueMyKey(node, "type");
    if (type != std::optional<std::string>("get") && type != std::optional<std::string>("set")) return;
    if (facts.phase != kPhaseLoggedIn || (facts.tlsUsed && !facts.tlsValidated)) return;
    auto queue = CGlbParam::instance().SendQueue();
    if (!queue) return;
    const auto from = CXmlNodeOperat::XmlGetAttrValueMyKey(node, "from");
    const auto id = CXmlNodeOperat::XmlGetAttrValueMyKey(node, "id");
    const std::string answer = "<iq type='error'" + (from ? " to='" + KArith::URLEncode(*from) + "'" : std::string()) +
                               (id ? " id='" + KArith::URLEncode(*id) + "'" : std::string()) +
                               "><error code='503' type='cancel'><service-unavailable "
                               "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>";
    if (queue->AddDataToQueueIqId(answer, 0) != kEIMAccepted) {
        ns::logWarning("[EIMOperat] no room in the send queue for the refusal of an unserved request");
    }
}

}  // namespace

std::span<const EIMRoute> EIMRoutes()
{
    return kRoutes;
}

EIMStreamFacts EIMStreamFacts::current()
{
    CGlbParam& glb = CGlbParam::instance();
    EIMStreamFacts facts;
    const int connectType = glb.ConnectType();
    auto tcp = connectType == kConnectTypeTcp ? glb.TcpNet() : nullptr;
    facts.tlsUsed = connectType != kConnectTypeHttp;
    facts.tlsValidated = connectType == kConnectTypeHttps || (tcp && tcp->tslStarted());
    switch (glb.EIMStatus()) {
    case kEIMStatusLoggedIn: facts.phase = kPhaseLoggedIn; break;
    case kEIMStatusConnecting:
    case kEIMStatusLoggingIn:
        facts.phase = connectType == kConnectTypeTcp && !facts.tlsValidated ? kPhaseSecuring : kPhaseAuthenticating;
        break;
    default: facts.phase = kPhaseNone; break;
    }
    facts.serverDomain = glb.ServerName();
    if (auto login = glb.LoginInfo()) {
        const std::string jid = login->JID();
        facts.ownJid = jid.substr(0, jid.find('/'));
    }
    return facts;
}

bool CNetDataProcess::routeElement(tagXmlNode* node, CEIMLoginInfo* user, const EIMStreamFacts& facts)
{
    if (node == nullptr) return false;
    std::optional<EIM_IQINFO> registration;
    const EIMRoute* route = findRoute(node, registration);
    if (route == nullptr) {
        refuseUnservedRequest(node, facts);
        return false;
    }
    if (const char* why = refusal(*route, node, facts, registration)) {
        ns::logWarning("[EIMOperat] {}{}{} dropped: {}", route->element, route->xmlns.empty() ? "" : " ", route->xmlns,
                       why);
        refuseUnservedRequest(node, facts);
        return false;
    }
    if (route->handle != nullptr) route->handle(*this, node, user);
    return true;
}

void CNetDataProcess::handleXmlNodeuserdata(tagXmlNode* node, void* userdata)
{
    if (node == nullptr) return;
    CGlbParam& glb = CGlbParam::instance();
    const int state = glb.EIMStatus();
    if (state == kEIMStatusClosed || state == kEIMStatusPaused) return;
    CEIMLoginInfo* user = asLogin(userdata);
    const int connectType = glb.ConnectType();
    if (isHttpConnectType(connectType)) {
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
        // Facts are taken per element: the sign-in's answer changes the phase for what follows.
        for (tagXmlNode* child : node->child) {
            if (child != nullptr) (void)routeElement(child, user, EIMStreamFacts::current());
        }
        return;
    }
    if (connectType == kConnectTypeTcp) (void)routeElement(node, user, EIMStreamFacts::current());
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
