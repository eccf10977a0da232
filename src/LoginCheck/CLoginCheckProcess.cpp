#include "LoginCheck/CLoginCheckProcess.h"

#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <utility>

#include "PubArith/KArith.h"
#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"
#include "XmlParser/XmlState.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/HttpClient.h"

namespace {

std::mutex gWapProxyMutex;
std::string gDefaultWapProxy;

// The text of the first child `tag`; nullopt when the child is absent or has no text.
std::optional<std::string> childText(const tagXmlNode* node, std::string_view tag)
{
    const tagXmlNode* child = CXmlNodeOperat::XmlGetChildNodeTag(node, tag);
    if (child == nullptr) return std::nullopt;
    return child->text;
}

// The leading decimal integer (optional sign) after white space, as the server's numbers are
// read; 0 when there is none.
long long leadingInt(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (value > 100000000000LL) return 0;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

int intOf(const std::optional<std::string>& text)
{
    return text ? static_cast<int>(leadingInt(*text)) : 0;
}

// The host named by a server address: the text after its first "http://", else after its
// first "https://", else the address itself. Sent as "X-Online-Host" for a WAP gateway.
std::string hostValue(const std::string& url)
{
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        const std::size_t at = url.find(scheme);
        if (at != std::string::npos) return url.substr(at + scheme.size());
    }
    return url;
}

std::string loginCheckLower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

CLoginCheckProcess::CLoginCheckProcess(net::HttpClient* client)
    : client_(client != nullptr ? client : &net::HttpClient::shared())
{
}

CLoginCheckProcess::~CLoginCheckProcess()
{
    cancelConnection(Kind::Control);
    cancelConnection(Kind::QueryService);
    cancelConnection(Kind::Version);
}

void CLoginCheckProcess::setDefaultWapProxy(std::string proxyBase)
{
    std::lock_guard<std::mutex> lock(gWapProxyMutex);
    gDefaultWapProxy = std::move(proxyBase);
}

std::string CLoginCheckProcess::defaultWapProxy()
{
    std::lock_guard<std::mutex> lock(gWapProxyMutex);
    return gDefaultWapProxy;
}

void CLoginCheckProcess::ScrambleControlList(std::vector<std::string>& list, unsigned seed)
{
    // The generator of srandom/random, with a state of its own so that other users of random()
    // neither disturb nor see this sequence.
    char stateBuffer[128] = {};
    random_data data{};
    initstate_r(seed, stateBuffer, sizeof stateBuffer, &data);
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::int32_t r = 0;
        random_r(&data, &r);
        std::swap(list[i], list[i + static_cast<std::size_t>(r) % (n - i)]);
    }
}

int CLoginCheckProcess::ConnectControlLoginNameNetTypeWapProxyIPWapProxyPort(
    const std::vector<std::string>& controlList, const std::string& loginName, int netType,
    const std::string& wapProxyIP, int wapProxyPort)
{
    if (controlList.empty()) {
        // A login that asked must learn that there is nothing to ask.
        report(kLoginCheckControl, kLoginCheckFailed, nullptr);
        return 0;
    }
    ControlThrdArg_ = std::make_unique<ControlThrdArg>();
    ControlThrdArg_->ControlURLList = controlList;
    ControlThrdArg_->LoginName = loginName;
    ControlThrdArg_->NetType = netType;
    ControlThrdArg_->WapProxyIP = wapProxyIP;
    ControlThrdArg_->WapProxyPort = wapProxyPort;
    askServersInTurn(ControlThrdArg_->ControlURLList,
                     [this](const std::string& url) { return ConnectOneControlControlParam(url); });
    return 1;
}

int CLoginCheckProcess::ConnectOneControlControlParam(const std::string& url)
{
    const ControlThrdArg& arg = *ControlThrdArg_;
    return attemptServer({Kind::Control, kLoginCheckControl, url, arg.NetType, arg.WapProxyIP, arg.WapProxyPort,
                          "/client/eim/login",
                          "action=location&client=mobile&type=user&name=" + KArith::escapedURLString(arg.LoginName),
                          "KovaltiPhoneControl", kStateTimedOut});
}

void CLoginCheckProcess::tryToConnectNextControl()
{
    controlConnectStatus_ = nextServerState(ControlThrdArg_ ? &ControlThrdArg_->ControlURLList : nullptr);
}

int CLoginCheckProcess::QueryServiceNetTypeWapProxyIPWapProxyPort(const std::string& queryServiceURL, int netType,
                                                                  const std::string& wapProxyIP, int wapProxyPort)
{
    queryServiceReported_ = false;
    const std::string url = requestBase(queryServiceURL, netType, wapProxyIP, wapProxyPort);
    const int state = runRequest(Kind::QueryService, url, hostValue(queryServiceURL), "action=eim",
                                 "KovaltiPhoneControl", limits_.queryServiceTimeout, kStateFailed);
    if (state == kStateFailed) cancelConnection(Kind::QueryService);
    // A failed request, or an answer without a service-status record, is reported as a failure
    // so that the login that asked always learns an outcome.
    if (!queryServiceReported_) report(kLoginCheckQueryService, kLoginCheckFailed, nullptr);
    return 1;
}

int CLoginCheckProcess::VersionUpdateVersionNetTypeWapProxyIPWapProxyPort(const std::vector<std::string>& urlList,
                                                                          const std::string& version, int netType,
                                                                          const std::string& wapProxyIP,
                                                                          int wapProxyPort)
{
    if (urlList.empty()) return 0;
    VerUpdateThrdArg_ = std::make_unique<VerUpdateThrdArg>();
    VerUpdateThrdArg_->VerUpdateURLList = urlList;
    VerUpdateThrdArg_->version = version;
    VerUpdateThrdArg_->NetType = netType;
    VerUpdateThrdArg_->WapProxyIP = wapProxyIP;
    VerUpdateThrdArg_->WapProxyPort = wapProxyPort;
    askServersInTurn(VerUpdateThrdArg_->VerUpdateURLList,
                     [this](const std::string& url) { return ConnectOneVerUpdateURLVerUpdateParam(url); });
    return 1;
}

int CLoginCheckProcess::ConnectOneVerUpdateURLVerUpdateParam(const std::string& url)
{
    const VerUpdateThrdArg& arg = *VerUpdateThrdArg_;
    // The version text goes into a form body: escaped like the login name.
    return attemptServer({Kind::Version, kLoginCheckVersion, url, arg.NetType, arg.WapProxyIP, arg.WapProxyPort,
                          "/client/eim/version/update",
                          "action=mobile-client-update&os=" + KArith::escapedURLString(arg.version), "KovaltControl",
                          kStateFailed});
}

void CLoginCheckProcess::tryToVersionUpdateNextControl()
{
    verUpdateStatus_ = nextServerState(VerUpdateThrdArg_ ? &VerUpdateThrdArg_->VerUpdateURLList : nullptr);
}

void CLoginCheckProcess::askServersInTurn(std::vector<std::string>& servers,
                                          const std::function<int(const std::string&)>& attempt)
{
    ScrambleControlList(servers, shuffleSeed_ ? *shuffleSeed_ : static_cast<unsigned>(std::time(nullptr)));
    // Each attempt that moves on ends with kStateNextServer and the next one starts here, so a
    // question reports one outcome however many servers it asked.
    int state = kStateNextServer;
    while (state == kStateNextServer && !servers.empty()) {
        const std::string url = servers.front();
        servers.erase(servers.begin());
        state = attempt(url);
    }
}

int CLoginCheckProcess::nextServerState(const std::vector<std::string>* remaining)
{
    return remaining != nullptr && !remaining->empty() ? kStateNextServer : kStateFailed;
}

int CLoginCheckProcess::attemptServer(const Attempt& attempt)
{
    const std::string base = requestBase(attempt.url, attempt.netType, attempt.proxyIP, attempt.proxyPort);
    (attempt.kind == Kind::Control ? controlResult_ : verupdateResult_).reset();
    const int state = runRequest(attempt.kind, base + attempt.path, hostValue(attempt.url), attempt.body,
                                 attempt.userAgent, limits_.requestTimeout, attempt.stateOnWaitEnd);
    if (state == kStateFailed || state == kStateTimedOut) {
        cancelConnection(attempt.kind);
        report(attempt.reportKind, state == kStateTimedOut ? kLoginCheckTimedOut : kLoginCheckFailed, nullptr);
    }
    return state;
}

std::string CLoginCheckProcess::requestBase(const std::string& serverUrl, int netType, const std::string& proxyIP,
                                            int proxyPort) const
{
    if (netType != 2) return serverUrl;
    std::string proxy;
    if (!proxyIP.empty() && proxyPort > 0) {
        proxy = proxyIP.find("http://") != std::string::npos ? fmt::format("{}:{}", proxyIP, proxyPort)
                                                             : fmt::format("http://{}:{}", proxyIP, proxyPort);
    } else {
        proxy = defaultWapProxy();
    }
    // Without a configured gateway, net type 2 goes direct.
    return proxy.empty() ? serverUrl : proxy;
}

int CLoginCheckProcess::runRequest(Kind kind, const std::string& url, const std::string& host,
                                   const std::string& body, const std::string& userAgent, double timeout,
                                   int stateOnWaitEnd)
{
    net::HttpRequest request = net::HttpRequest::post(url, body);
    request.timeoutSeconds = timeout;
    request.headers.set("Accept", "*/*");
    request.headers.set("Accept-Charset", "utf-8");
    request.headers.set("Accept-Language", "zh-cn");
    request.headers.set("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    request.headers.set("User-Agent", userAgent);
    request.headers.set("X-Online-Host", host);

    int& state = stateOf(kind);
    state = kStateSent;
    cancelConnection(kind);
    bufferOf(kind).clear();

    // The connection's events are delivered to this thread's run loop, where the callbacks run
    // while the wait below turns it.
    net::HttpConnection::Handlers handlers;
    handlers.onResponse = [this, kind](int status, const net::HttpHeaders&) { connectiondidReceiveResponse(kind, status); };
    handlers.onData = [this, kind](const std::string& data) { connectiondidReceiveData(kind, data); };
    handlers.onFailure = [this, kind](net::HttpError, const std::string&) { connectiondidFailWithError(kind); };
    handlers.onFinish = [this, kind] { connectionDidFinishLoading(kind); };
    std::shared_ptr<dispatch::RunLoop> loop = dispatch::RunLoop::current();
    (kind == Kind::Control        ? controlConnection_
     : kind == Kind::QueryService ? queryServiceConnection_
                                  : versionUpdateConnection_) =
        net::HttpConnection::start(*client_, std::move(request), std::move(handlers), loop);

    const auto ended = [&state] {
        return state == kStateFailed || state == kStateParsed || state == kStateNextServer;
    };
    const double start = dispatch::clock()->now();
    while (!ended()) {
        if (dispatch::clock()->now() - start >= limits_.waitLimit) {
            state = stateOnWaitEnd;
            break;
        }
        loop->runUntil(ended, 0.1);
    }
    return state;
}

void CLoginCheckProcess::cancelConnection(Kind kind)
{
    std::shared_ptr<net::HttpConnection>& connection = kind == Kind::Control        ? controlConnection_
                                              : kind == Kind::QueryService ? queryServiceConnection_
                                                                           : versionUpdateConnection_;
    if (!connection) return;
    connection->cancel();
    connection.reset();
}

int& CLoginCheckProcess::stateOf(Kind kind)
{
    return kind == Kind::Control ? controlConnectStatus_ : kind == Kind::QueryService ? queryServiceStatus_
                                                                                      : verUpdateStatus_;
}

std::string& CLoginCheckProcess::bufferOf(Kind kind)
{
    return kind == Kind::Control        ? controlResponseData_
           : kind == Kind::QueryService ? queryServiceResponseData_
                                        : verUpdateResponseData_;
}

void CLoginCheckProcess::connectiondidReceiveResponse(Kind kind, int status)
{
    if (status == 200) {
        stateOf(kind) = kStateAnswered;
        return;
    }
    // An error status ends this connection: its body is not an answer.
    cancelConnection(kind);
    switch (kind) {
    case Kind::Control: tryToConnectNextControl(); break;
    case Kind::Version: tryToVersionUpdateNextControl(); break;
    case Kind::QueryService: queryServiceStatus_ = kStateFailed; break;
    }
}

void CLoginCheckProcess::connectiondidReceiveData(Kind kind, const std::string& data)
{
    stateOf(kind) = kStateReceiving;
    bufferOf(kind) += data;
}

void CLoginCheckProcess::connectiondidFailWithError(Kind kind)
{
    stateOf(kind) = kStateFailed;
}

void CLoginCheckProcess::connectionDidFinishLoading(Kind kind)
{
    parseAnswer(kind, bufferOf(kind));
    stateOf(kind) = kStateParsed;
    switch (kind) {
    case Kind::Control: {
        const auto* result = controlResult_ ? std::get_if<ControlResultInfo>(controlResult_.get()) : nullptr;
        if (result != nullptr && result->code != 1 && result->code != 2)
            report(kLoginCheckControl, kLoginCheckDone, controlResult_);
        else
            tryToConnectNextControl();
        break;
    }
    case Kind::QueryService: break;  // the reader has reported
    case Kind::Version:
        if (verupdateResult_ && std::holds_alternative<VerUpdateResultInfo>(*verupdateResult_))
            report(kLoginCheckVersion, kLoginCheckDone, verupdateResult_);
        else
            tryToVersionUpdateNextControl();
        break;
    }
}

void CLoginCheckProcess::parseAnswer(Kind kind, const std::string& bytes)
{
    answering_ = kind;
    tagXmlState state;
    CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
    if (!CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(&state, 1, CXmlNodeOperat::kXmlCallbackClose,
                                                                             this, nullptr))
        return;
    {
        auto parser = std::make_shared<CXmlParser>();
        // An answer is read as UTF-8 whatever its declaration says (an ASCII answer labelled
        // GB2312 reads as it should; other bytes than UTF-8 are malformed either way).
        parser->setRefusesDeclaredEncodings(false);
        parser->SetXmlProState(&state);
        // A malformed answer delivers nothing usable; the caller treats it as such.
        (void)parser->ParseData(std::string_view(bytes));
        parser->SetXmlProState(nullptr);
    }
    CXmlNodeOperat::XmlDestroyState(&state);
}

void CLoginCheckProcess::handleXmlNodeuserdata(tagXmlNode* node, void*)
{
    if (node == nullptr) return;
    // Only a document that answers the question being read is read: another question's answer
    // would report an outcome nobody asked for, or replace what another question learnt.
    switch (answering_) {
    case Kind::Control:
        if (node->name == "location")
            Process_Control_DataUserData(node);
        else if (node->name == "result")
            Process_Error_DataUserData(node);
        break;
    case Kind::Version:
        if (node->name == "mobile-client-update") Process_Update_Version_DataUserData(node);
        break;
    case Kind::QueryService:
        if (node->name == "eim") Process_QueryService_DataUserData(node);
        break;
    }
}

void CLoginCheckProcess::Process_Control_DataUserData(tagXmlNode* node)
{
    ControlResultInfo result;
    result.code = intOf(childText(node, "code"));
    if (CXmlNodeOperat::XmlGetChildNodeTag(node, "info") != nullptr) {
        if (auto info = childText(node, "info")) result.Http_EimServerHost = std::move(info);
        result.download_url = childText(node, "download-url");
        result.product_link = childText(node, "product-link");
        // Taken as it stands: an "https://" management site stays https, so the management
        // token never travels in the clear.
        result.mgt_web_site = childText(node, "mgt-site");
    } else {
        const tagXmlNode* servers = CXmlNodeOperat::XmlGetChildNodeTag(node, "eim-server");
        if (servers == nullptr) {
            controlResult_.reset();
            return;
        }
        for (const tagXmlNode* item : servers->child) {
            if (item->name != "item") continue;
            const std::string proto = loginCheckLower(CXmlNodeOperat::XmlGetAttrValueMyKey(item, "proto").value_or(""));
            std::optional<std::string>* host = nullptr;
            int* port = nullptr;
            if (proto == "http") {
                host = &result.Http_EimServerHost;
                port = &result.Http_EimServerPort;
            } else if (proto == "tcp") {
                host = &result.Tcp_EimServerHost;
                port = &result.Tcp_EimServerPort;
            } else if (proto == "https") {
                host = &result.Https_EimServerHost;
                port = &result.Https_EimServerPort;
            } else {
                continue;
            }
            if (auto value = CXmlNodeOperat::XmlGetAttrValueMyKey(item, "host")) *host = std::move(value);
            if (auto value = CXmlNodeOperat::XmlGetAttrValueMyKey(item, "port")) *port = intOf(value);
        }
        if (!result.Tcp_EimServerHost || result.Tcp_EimServerHost->empty())
            result.Tcp_EimServerHost = result.Http_EimServerHost;
        result.mgt_web_site = childText(node, "mgt-web-site");
        result.mgt_wap_site = childText(node, "mgt-wap-site");
    }
    controlResult_ = std::make_shared<const LoginCheckResult>(std::move(result));
}

void CLoginCheckProcess::Process_Error_DataUserData(tagXmlNode* node)
{
    ControlResultInfo result;
    result.code = intOf(childText(node, "code"));
    result.Http_EimServerHost = childText(node, "info");
    controlResult_ = std::make_shared<const LoginCheckResult>(std::move(result));
}

void CLoginCheckProcess::Process_QueryService_DataUserData(tagXmlNode* node)
{
    QueryServiceResultInfo result;
    if (auto code = childText(node, "code")) result.code = intOf(code);
    if (auto status = childText(node, "status")) result.status = intOf(status);
    if (auto start = childText(node, "starttime")) result.StartTime = KArith::IsoToLocalTime(*start);
    if (auto end = childText(node, "endtime")) result.EndTime = KArith::IsoToLocalTime(*end);
    result.URL = childText(node, "url");
    queryServiceReported_ = true;
    report(kLoginCheckQueryService, kLoginCheckDone, std::make_shared<const LoginCheckResult>(std::move(result)));
}

void CLoginCheckProcess::Process_Update_Version_DataUserData(tagXmlNode* node)
{
    VerUpdateResultInfo result;
    if (const tagXmlNode* update = CXmlNodeOperat::XmlGetChildNodeTag(node, "update")) {
        result.OSVersion = childText(update, "os");
        result.ClientVersion = childText(update, "ver");
        result.DownloadUrl = childText(update, "download-url");
    }
    if (const tagXmlNode* channels = CXmlNodeOperat::XmlGetChildNodeTag(node, "channels")) {
        for (const tagXmlNode* item : channels->child) {
            if (item->name != "item") continue;
            auto id = CXmlNodeOperat::XmlGetAttrValueMyKey(item, "id");
            if (!id) continue;
            WapChannelItem channel;
            channel.ID = std::move(*id);
            channel.Auth = CXmlNodeOperat::XmlGetAttrValueMyKey(item, "auth").value_or("") == "1";
            channel.Name = CXmlNodeOperat::XmlGetAttrValueMyKey(item, "name");
            channel.Url = CXmlNodeOperat::XmlGetAttrValueMyKey(item, "url");
            channel.Stamp = CXmlNodeOperat::XmlGetAttrValueMyKey(item, "imgv");
            if (auto v = CXmlNodeOperat::XmlGetAttrValueMyKey(item, "moduleid"))
                channel.moduleid = static_cast<std::uint8_t>(leadingInt(*v));
            if (auto v = CXmlNodeOperat::XmlGetAttrValueMyKey(item, "viewmode"))
                channel.viewmode = static_cast<std::uint8_t>(leadingInt(*v));
            result.wapChannelList.push_back(std::move(channel));
        }
    }
    verupdateResult_ = std::make_shared<const LoginCheckResult>(std::move(result));
}

void CLoginCheckProcess::report(int kind, int status, std::shared_ptr<const LoginCheckResult> result)
{
    if (delegate != nullptr)
        delegate->handleLoginCheckNetDataInParamOutStatusOutErrorCodeOutParam(kind, nullptr, status, 0,
                                                                              std::move(result));
}
