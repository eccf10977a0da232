#include "EIMOperat/CPing.h"

#include <memory>
#include <string>

#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CHttpNet.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/CTcpNet.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNodeOperat.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/SystemLog.h"

std::optional<double> CPing::lastSendTime() const
{
    const double t = lastSendTime_.load();
    return t < 0 ? std::nullopt : std::optional<double>(t);
}

int CPing::limitForConnectType(int connectType)
{
    if (connectType == kConnectTypeHttp || connectType == kConnectTypeHttps) return 3;
    if (connectType == kConnectTypeTcp) return 2;
    return 0;
}

void CPing::send()
{
    if (!enabled()) return;
    int status = status_.load();
    do {
        if (status == kEnding) return;   // the connection is being ended: nothing more to ask
    } while (!status_.compare_exchange_weak(status, kWaiting));
    CGlbParam& glb = CGlbParam::instance();
    pingBack_.store(false);
    const int iqId = IqProcess::NewIqId();
    std::string jid;
    std::string resource;
    if (auto login = glb.LoginInfo()) {
        jid = login->JID();
        resource = login->Resource();
    }
    const std::string stanza = "<iq type='set' from='" + KArith::URLEncode(jid) + "/" + KArith::URLEncode(resource) +
                               "' to='" + KArith::URLEncode(glb.ServerName()) + "' id='" +
                               KArith::URLEncode(IqProcess::IqIdText(iqId)) + "'><query xmlns='tavor:ping'/></iq>";
    IqProcess::IqAddIQCallback(iqId, std::make_shared<IqResultGetPing>());
    // Refused only by a full queue, which is being written: the link is not idle then.
    if (auto queue = glb.SendQueue()) (void)queue->AddDataToQueueIqId(stanza, iqId);
    lastSendTime_.store(dispatch::clock()->now());
    resendCount_.fetch_add(1);
    dispatch::after(kAnswerTimeout, dispatch::mainQueue(), [] {
        auto ping = CGlbParam::instance().Ping();
        if (ping && ping->status() == 1) ping->processPingTimeout();
    });
}

void CPing::processPingTimeout()
{
    if (!enabled() || pingBack()) return;
    CGlbParam& glb = CGlbParam::instance();
    const int limit = limitForConnectType(glb.ConnectType());
    if (resendCount() < limit) return;
    // The checks of the pings sent while the link was silent come due one after another: the
    // first ends the connection; the others, and those of the pings still in flight, find it
    // being ended. Ending it again would, once the engine has reconnected, end the new session
    // or the login making it.
    int waiting = kWaiting;
    if (!status_.compare_exchange_strong(waiting, kEnding)) return;
    ns::logInfo("[EIMOperat] keep-alive: {} pings unanswered, disconnecting", resendCount());
    // The end of the stream is written first; the disconnect follows once it has left.
    if (glb.ConnectType() == kConnectTypeTcp) {
        if (auto tcp = glb.TcpNet()) {
            tcp->SendDataThen("</stream:stream>", [] { CGlbParam::instance().disconnect(); });
            return;
        }
    }
    // Over HTTP the session's end is posted first. The post blocks for up to the send time-out,
    // so it runs on the global queue, never on the main queue that runs this time-out.
    // The session judged silent is the one ended: when the post runs, the engine may have lost
    // it another way already and signed in anew (the terminate would name the new session) or be
    // signing in (the disconnect would end that login).
    if ((glb.ConnectType() == kConnectTypeHttp || glb.ConnectType() == kConnectTypeHttps) && glb.HttpNet()) {
        auto http = glb.HttpNet();
        dispatch::globalQueue().async([http, session = glb.SessionID()] {
            CGlbParam& g = CGlbParam::instance();
            const auto judged = [&] { return session.empty() || g.SessionID() == session; };
            if (!judged()) return;
            (void)http->SendDataIqIdAddBody("<body type='terminate'/>", kIqIdHttpTerminate, false);
            if (judged()) g.disconnect();
        });
        return;
    }
    glb.disconnect();
}

void CPing::reset()
{
    resendCount_.store(0);
    status_.store(kIdle);
    pingBack_.store(true);
}

void IqResultGetPing::IQCallbackIqNodeUserData(int /*iqId*/, tagXmlNode* node, CEIMLoginInfo* /*userData*/)
{
    const auto type = CXmlNodeOperat::XmlGetAttrValueMyKey(node, "type");
    if (!type || *type == "result" || *type == "error") {
        if (auto ping = CGlbParam::instance().Ping()) ping->reset();
    }
}
