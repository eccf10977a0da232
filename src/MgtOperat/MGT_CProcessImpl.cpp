/*
 * Sends management requests over HTTP POST and turns each reply into one delegate call. A public
 * query builds its fields and URL from the locked configuration and passes them to the common send
 * method, which blocks its caller while turning that thread's run loop. When the transfer
 * finishes, the body is either handed on raw (type 20) or read as XML, whose action element
 * selects the record to build; failures and timeouts are reported after the wait. The result of a
 * request therefore reaches the caller through the delegate, before the method returns, and not
 * through the return value. Configure the site before querying, since the URLs come from there.
 */
#include "MgtOperat/MGT_CProcessImpl.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "KovaltService/serviceimpl/Module/Mgt/WebNetDelegate.h"
#include "LoginCheck/CLoginCheckProcess.h"
#include "MgtOperat/MGT_CRecvDataParse.h"
#include "MgtOperat/MgtRequest.h"
#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"
#include "XmlParser/XmlState.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/TimeZone.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/HttpForm.h"

// How a request runs: the transfer is started on the calling thread with its events delivered
// to that thread's run loop; the thread turns its loop in short slices, checking after each the
// request's status and the time since the start. Everything a request touches after its start
// (its status, its data, the XML reader, the parser and the report) happens on that thread, so
// a request needs no lock of its own; the list of requests in flight and the configuration are
// shared between threads and locked.
//
// How a failure is contained: a reply that is not 200, a failed or idle transfer, and a wait
// that reaches its limit all end in one failure report (status 1, or 2 for the wait); a reply
// that arrives whole but yields no record is reported as a failure too, so every request is
// heard exactly once. The XML reader stops at the first fault of a reply; nothing it read is
// kept past the report.

namespace {

// The value itself begins with two dashes. The body puts two more in front of it for every
// delimiter line, while the Content-Type header must name it without them; adding the dashes to
// the header too would leave the parts unrecognised.
constexpr const char* kMultipartBoundary = "--MULTI-PARTS-FORM-DATA-BOUNDARY";
// Longest single turn of the run loop, in seconds. It limits how long the wait goes without
// checking the elapsed time.
constexpr double kWaitSlice = 0.05;

// The default host belongs to the process, not to an instance, so it has its own mutex beside the
// per-instance configMutex_.
std::mutex gDefaultHostMutex;
std::string gDefaultFormHost = "127.0.0.1";

struct UrlParts {
    std::string host;
    int port = 80;
    std::string path;
};

// Host, port (80 when none is named) and path (without the query) of an absolute URL.
UrlParts splitUrl(const std::string& url)
{
    // For "host:8080/mgt/x?y" the result is host "host", port 8080 and path "/mgt/x". Without a
    // scheme the authority is taken to start at the first character.
    UrlParts parts;
    std::size_t at = url.find("://");
    at = at == std::string::npos ? 0 : at + 3;
    // The authority ends at the first slash, question mark or hash, whichever comes first, so a
    // URL with a query but no path is still split correctly and keeps an empty path.
    const std::size_t pathAt = url.find_first_of("/?#", at);
    std::string authority = url.substr(at, pathAt == std::string::npos ? std::string::npos : pathAt - at);
    // Drops a user name and password. This must come before the search for the port, because they
    // may contain a colon themselves.
    if (const std::size_t user = authority.rfind('@'); user != std::string::npos) authority.erase(0, user + 1);
    const std::size_t colon = authority.rfind(':');
    // A colon with a closing bracket after it lies inside an IPv6 literal such as "[::1]" and does
    // not start a port, so the port stays 80 there.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        parts.port = std::atoi(authority.c_str() + colon + 1);
        authority.resize(colon);
    }
    parts.host = authority;
    if (pathAt != std::string::npos && url[pathAt] == '/') {
        const std::size_t end = url.find_first_of("?#", pathAt);
        parts.path = url.substr(pathAt, end == std::string::npos ? std::string::npos : end - pathAt);
    }
    return parts;
}

// ASCII: every character outside it becomes one "?".
std::string toAscii(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        // Works on UTF-8: a three-byte character gives one "?" from its lead byte, and its two
        // continuation bytes, of the form 10xxxxxx, are dropped.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if ((c & 0xC0) != 0x80) {
            out.push_back('?');  // the lead byte of a multi-byte character
        }
    }
    return out;
}

int localOffsetSeconds()
{
    // Seconds east of GMT, sent to the server as timeZone: a zone at UTC+8 gives 28800, one west
    // of GMT a negative number.
    return ns::TimeZone::local().secondsFromGMT();
}

}  // namespace

// What the reply dispatch needs of the request whose reply is being read.
struct MGT_CProcessImpl::ReplyContext {
    std::shared_ptr<ns::Object> inParam;
    // Set once a node of the reply has led to a report. It stops later nodes from reporting again
    // and tells handleFinished whether a failure is still owed.
    bool reported = false;
};

MGT_CProcessImpl::MGT_CProcessImpl() = default;
MGT_CProcessImpl::~MGT_CProcessImpl() = default;

void MGT_CProcessImpl::installMGT_CProcessFactory()
{
    // The installed maker creates a new instance on each call, so configuration set on one is not
    // seen by another; only the default host is shared.
    SeamFactory<MGT_CProcess>::install([] { return std::make_shared<MGT_CProcessImpl>(); });
}

void MGT_CProcessImpl::setDefaultFormHost(std::string host)
{
    std::lock_guard lock(gDefaultHostMutex);
    gDefaultFormHost = std::move(host);
}

std::string MGT_CProcessImpl::defaultFormHost()
{
    // Returned by value: the copy is made while the lock is still held, whereas a reference would
    // let the caller read the string during a change.
    std::lock_guard lock(gDefaultHostMutex);
    return gDefaultFormHost;
}

// ---- configuration ----

std::string MGT_CProcessImpl::initFormainURL(const std::string& site)
{
    // The result always ends in "?", so callers append their query parameters directly. An empty
    // site falls back to the default host, and a slash is added only when the site lacks one.
    if (site.empty()) return fmt::format("http://{}/mgt/tavorimclient?", defaultFormHost());
    if (site.back() == '/') return site + "tavorimclient?";
    return site + "/tavorimclient?";
}

std::string MGT_CProcessImpl::initDyncURL(const std::string& site)
{
    std::string base = site;
    // A site names "/mgt/" at its end: what stands before it is the web site's root.
    if (base.find("/mgt/") != std::string::npos) base.resize(base.size() - 5);
    // A site ending in "host/mgt/" loses those last five characters and gives
    // "host/module/MobileChannel/".
    return base + "/module/MobileChannel/";
}

int MGT_CProcessImpl::MGT_InitNetTypeWapProxyIPWapProxyPortMgtSite(int connectType, int netType,
                                                                   const std::optional<std::string>& wapProxyIp,
                                                                   int wapProxyPort, const std::string& mgtSite)
{
    std::string proxy;
    // A proxy is used only with both a non-empty address and a positive port; otherwise the
    // default one is taken. The scheme is added when the address lacks it.
    if (wapProxyIp && !wapProxyIp->empty() && wapProxyPort > 0) {
        proxy = wapProxyIp->find("http://") != std::string::npos ? fmt::format("{}:{}", *wapProxyIp, wapProxyPort)
                                                                 : fmt::format("http://{}:{}", *wapProxyIp, wapProxyPort);
    } else {
        proxy = CLoginCheckProcess::defaultWapProxy();
    }
    std::string formUrl = initFormainURL(mgtSite);
    // Split before the next line may rewrite the URL: the real host and port are needed for the
    // X-Online-Host header. With netType 2 the form URL then points at the proxy and keeps only
    // the original path, as in proxy + "/mgt/tavorimclient?".
    const UrlParts parts = splitUrl(formUrl);
    if (netType == 2) formUrl = fmt::format("{}{}?", proxy, parts.path);

    // The default host's mutex was taken and released earlier, inside initFormainURL, so the two
    // locks are not nested here. Writing all the fields under one lock keeps a sending thread from
    // seeing half of a new configuration.
    std::lock_guard lock(configMutex_);
    connectType_ = connectType;
    netType_ = netType;
    wapProxyAddress_ = proxy;
    wap_X_Online_Host_ = fmt::format("{}:{}", parts.host, parts.port);
    formMainURL_ = formUrl;
    dyncChnURL_ = initDyncURL(mgtSite);
    return 0;
}

void MGT_CProcessImpl::setMGTAddress(const std::string& address)
{
    std::lock_guard lock(configMutex_);
    formMainURL_ = initFormainURL(address);
    dyncChnURL_ = initDyncURL(address);
}

void MGT_CProcessImpl::setOs(const std::string& os)
{
    std::lock_guard lock(configMutex_);
    os_ = os;
}

void MGT_CProcessImpl::setCompanyID(const std::string& companyId)
{
    std::lock_guard lock(configMutex_);
    companyID_ = companyId;
}

void MGT_CProcessImpl::setDelegate(WebNetDelegate* delegate)
{
    // Stored as a raw pointer without the configuration lock. The delegate must stay alive while a
    // request may still report to it; with null, report() does nothing.
    delegate_ = delegate;
}

// Each getter copies its member under the lock. Two getters called in a row take the lock twice,
// so a change of configuration can fall between them; read related values under a single lock when
// they must match.
#define MGT_LOCKED_GETTER(Type, Name, Member) \
    Type MGT_CProcessImpl::Name() const       \
    {                                         \
        std::lock_guard lock(configMutex_);   \
        return Member;                        \
    }
MGT_LOCKED_GETTER(std::optional<std::string>, os, os_)
MGT_LOCKED_GETTER(std::optional<std::string>, companyID, companyID_)
MGT_LOCKED_GETTER(std::int32_t, connectType, connectType_)
MGT_LOCKED_GETTER(std::int32_t, netType, netType_)
MGT_LOCKED_GETTER(std::string, wapProxyAddress, wapProxyAddress_)
MGT_LOCKED_GETTER(std::string, wap_X_Online_Host, wap_X_Online_Host_)
MGT_LOCKED_GETTER(std::string, formMainURL, formMainURL_)
MGT_LOCKED_GETTER(std::string, dyncChnURL, dyncChnURL_)
#undef MGT_LOCKED_GETTER

void MGT_CProcessImpl::setLimits(double waitSeconds, double idleSeconds)
{
    // A request reads both limits once at its start, so a change affects later requests and not
    // those already waiting.
    std::lock_guard lock(configMutex_);
    waitSeconds_ = waitSeconds;
    idleSeconds_ = idleSeconds;
}

std::size_t MGT_CProcessImpl::requestCount() const
{
    // A request is counted from before its transfer starts until after its report, so a delegate
    // that asks during its callback still sees that request in the count.
    std::lock_guard lock(requestMutex_);
    return requestArray_.size();
}

// ---- queries ----

std::string MGT_CProcessImpl::postDataDict(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& fields) const
{
    // A field without a value is left out entirely, while an empty string is kept and sent as an
    // empty field. With no company id set, for instance, "cid" does not appear in the body.
    net::HttpForm::Fields present;
    for (const auto& [key, value] : fields)
        if (value) present.emplace_back(key, *value);
    return net::HttpForm::encode(present);
}

int MGT_CProcessImpl::queryChannels(std::int32_t type, const char* action,
                                    std::vector<std::pair<std::string, std::optional<std::string>>> extra)
{
    // The four fields common to the channel queries come first and the extra ones follow in the
    // order given. os and cid may have no value and are then dropped by postDataDict.
    std::vector<std::pair<std::string, std::optional<std::string>>> fields = {
        {"type", std::string("mobile-channel")}, {"action", std::string(action)}, {"os", os()}, {"cid", companyID()}};
    fields.insert(fields.end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
    return MGT_SendRequesturlSendBufDataTypeinParam(type, dyncChnURL(), postDataDict(fields), 0, nullptr);
}

int MGT_CProcessImpl::MGT_QueryApplicationVersionInfo(const std::string& trigger)
{
    const std::string body =
        postDataDict({{"type", std::string("mobile-version")}, {"action", std::string("poll")}, {"os", os()}});
    // The trigger is wrapped in an object so that it can travel as the request's in-parameter and
    // come back with the report, which lets the delegate see what caused the query.
    return MGT_SendRequesturlSendBufDataTypeinParam(17, dyncChnURL(), body, 0, EIM_StringRecord::make(trigger));
}

int MGT_CProcessImpl::MGT_Query_DynamicChannelVersion()
{
    return queryChannels(18, "version", {});
}

int MGT_CProcessImpl::MGT_Query_EachDynamicChannel_Version()
{
    return queryChannels(19, "channelversion", {});
}

int MGT_CProcessImpl::MGT_Query_DynamicChannel_InfochnIDs(const std::optional<std::string>& version,
                                                          const std::optional<std::string>& chnIds)
{
    // Missing arguments are sent as "0", so unlike os and cid these two fields are present in
    // every request of this kind.
    return queryChannels(20, "poll", {{"ver", version.value_or("0")}, {"ids", chnIds.value_or("0")}});
}

// ---- work log ----

int MGT_CProcessImpl::MGT_WorkLog_ViewWorkLogID(const std::optional<std::string>& token, std::int32_t workLogId)
{
    // A refused argument returns 1 at once: nothing is sent and the delegate hears nothing, so
    // this is the one failure the caller must take from the return value.
    if (!token || token->empty() || workLogId < 0) return 1;
    const std::string url = formMainURL() + "token=" + net::HttpForm::escapeUrlComponent(*token);
    const std::string body =
        fmt::format("type=workLog&action=view&id={}&timeZone={}", workLogId, localOffsetSeconds());
    return MGT_SendRequesturlSendBufDataTypeinParam(1, url, body, 0, nullptr);
}

int MGT_CProcessImpl::MGT_WorkLog_AddWorkLogContentAttachFilePath(const std::optional<std::string>& token,
                                                                  const std::optional<std::string>& content,
                                                                  const std::optional<std::string>&)
{
    const std::string url =
        formMainURL() + "type=workLog&action=add&token=" + net::HttpForm::escapeUrlComponent(token.value_or(""));
    // The content is percent-escaped even inside a multipart body. The send method reduces this
    // body to ASCII, and unescaped Chinese text would arrive as question marks.
    const std::pair<const char*, std::string> parts[] = {
        {"type", "workLog"},
        {"action", "add"},
        {"newContent", net::HttpForm::escapeUrlComponent(content.value_or(""))},
        {"attachment", ""},
        {"timeZone", std::to_string(localOffsetSeconds())},
    };
    std::string body;
    for (const auto& [name, value] : parts) {
        body += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", kMultipartBoundary,
                            name, value);
    }
    // The closing delimiter carries two extra dashes at its end, which mark the end of the
    // multipart body.
    body += fmt::format("--{}--\r\n", kMultipartBoundary);
    return MGT_SendRequesturlSendBufDataTypeinParam(2, url, body, 1, nullptr);
}

int MGT_CProcessImpl::MGT_WorkLog_EditSegmentContentTypeWorkLogIDWorkLogContent(
    const std::optional<std::string>& token, std::uint32_t contentType, std::int32_t workLogId,
    const std::optional<std::string>& content)
{
    if (!token || token->empty() || !content || content->empty()) return 1;
    // With the id -1 the caller's content type is overridden by 3, whatever was passed.
    if (workLogId == -1) contentType = 3;
    const std::string url = formMainURL() + "token=" + net::HttpForm::escapeUrlComponent(*token);
    const std::string body = fmt::format("type=workLog&action=editSegment&contentType={}&id={}&content={}&timeZone={}",
                                         contentType, workLogId, net::HttpForm::escapeUrlComponent(*content),
                                         localOffsetSeconds());
    return MGT_SendRequesturlSendBufDataTypeinParam(3, url, body, 0, nullptr);
}

// ---- sending and waiting ----

int MGT_CProcessImpl::MGT_SendRequesturlSendBufDataTypeinParam(std::int32_t type, const std::string& url,
                                                               const std::string& body, int dataType,
                                                               std::shared_ptr<ns::Object> inParam)
{
    // The configuration is copied out under the lock and the lock released before the transfer.
    // Holding it through the wait would block every getter and setter, including those a delegate
    // calls from its callback.
    double waitSeconds = 0, idleSeconds = 0;
    std::optional<std::string> os;
    std::string onlineHost;
    {
        std::lock_guard lock(configMutex_);
        waitSeconds = waitSeconds_;
        idleSeconds = idleSeconds_;
        os = os_;
        onlineHost = wap_X_Online_Host_;
    }
    // Data type 0 sends the body as it is; any other value reduces it to ASCII first.
    net::HttpRequest http = net::HttpRequest::post(url, dataType == 0 ? body : toAscii(body));
    http.timeoutSeconds = 0;  // the wait below bounds the request
    http.idleSeconds = idleSeconds;
    http.acceptCompressed = false;
    http.headers.set("Accept", "*/*");
    http.headers.set("Accept-Charset", "utf-8");
    http.headers.set("Accept-Language", "zh-cn");
    // The header depends on the request type and not on dataType, so type 2 has to come with a
    // multipart body built on the same boundary.
    http.headers.set("Content-Type", type == 2 ? fmt::format("multipart/form-data; boundary={}", kMultipartBoundary)
                                               : std::string("application/x-www-form-urlencoded;charset=utf-8"));
    // An os without a value equals neither name, so no User-Agent is set here in that case or for
    // any other system.
    if (os == "iphone") http.headers.set("User-Agent", "KovaltiPhoneMGT");
    if (os == "ipad") http.headers.set("User-Agent", "KovaltiPadMGT");
    http.headers.set("Connection", "Keep-Alive");
    http.headers.set("X-Online-Host", onlineHost);

    auto request = std::make_shared<MgtRequest>();
    request->setType(type);
    request->setInParam(std::move(inParam));
    {
        std::lock_guard lock(requestMutex_);
        requestArray_.push_back(request);
    }
    // The handlers capture the request by reference. This is valid because this frame owns it
    // until after the connection is cancelled, and it avoids a cycle in which the request, its
    // connection and the handlers could keep each other alive.
    MgtRequest& r = *request;
    net::HttpConnection::Handlers handlers;
    handlers.onResponse = [&r](int status, const net::HttpHeaders&) {
        r.setStatus(status == 200 ? MgtRequest::kAnswered : MgtRequest::kFailed);
    };
    handlers.onData = [&r](const std::string& data) {
        // Once the status is failed, the body of the error reply is ignored. Without this check
        // the next data would set the status back to receiving and the failure would be lost.
        if (r.status() == MgtRequest::kFailed) return;
        r.data() += data;
        r.setStatus(MgtRequest::kReceiving);
    };
    handlers.onFailure = [&r](net::HttpError, const std::string&) { r.setStatus(MgtRequest::kFailed); };
    handlers.onFinish = [this, &r] {
        if (r.status() == MgtRequest::kFailed) return;
        // The reply is parsed and reported before the status becomes finished, so a finished
        // request has already been reported and is not reported again after the loop.
        handleFinished(r);
        r.setStatus(MgtRequest::kFinished);
    };
    const std::shared_ptr<dispatch::RunLoop> loop = dispatch::RunLoop::current();
    request->setConnection(net::HttpConnection::start(net::HttpClient::shared(), std::move(http), std::move(handlers), loop));

    const auto ended = [&r] { return r.status() == MgtRequest::kFailed || r.status() == MgtRequest::kFinished; };
    const double start = dispatch::clock()->now();
    while (!ended()) {
        // The absolute value keeps a clock that was set back from giving a negative elapsed time,
        // which would prolong the wait.
        const double elapsed = std::abs(dispatch::clock()->now() - start);
        if (elapsed >= waitSeconds) {
            r.setStatus(MgtRequest::kTimedOut);
            break;
        }
        // Returns early once the request has ended. The last slice is shortened to fit: with a
        // limit of 10 s and 9.98 s elapsed, it is 0.02 s and not 0.05 s.
        loop->runUntil(ended, std::min(kWaitSlice, waitSeconds - elapsed));
    }
    // The transfer is stopped whatever the outcome; no event of it runs after this.
    request->connection()->cancel();
    // Only the two outcomes that handleFinished has not reported are handled here. The delegate
    // gets no out-record with them.
    if (r.status() == MgtRequest::kTimedOut || r.status() == MgtRequest::kFailed) {
        report(type, r.inParam(), r.status() == MgtRequest::kTimedOut ? 2 : 1, nullptr);
    }
    {
        std::lock_guard lock(requestMutex_);
        std::erase(requestArray_, request);
    }
    // Says that the request was carried through, not that it succeeded: a failed or timed-out
    // request also returns 0.
    return 0;
}

void MGT_CProcessImpl::handleFinished(MgtRequest& request)
{
    // The reply to a dynamic channel query is not parsed here. The whole body goes to the delegate
    // as a string record with status 0, so the receiver has to judge its content.
    if (request.type() == 20) {
        report(20, nullptr, 0, EIM_StringRecord::make(request.data()));
        return;
    }
    // The context lives on this stack frame and is passed to the callback as a bare pointer, which
    // is valid because parsing ends before the method returns.
    ReplyContext context{request.inParam()};
    tagXmlState state;
    CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
    if (CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(&state, 1, CXmlNodeOperat::kXmlCallbackClose,
                                                                             this, &context)) {
        CXmlParser reader;
        // A reply is read as UTF-8 whatever its declaration says (an ASCII reply labelled GB2312
        // reads as it should; other bytes than UTF-8 are malformed either way).
        reader.setRefusesDeclaredEncodings(false);
        // The parser's result is ignored on purpose: whether a record was reported decides the
        // outcome, so a fault late in a reply does not undo a report already made. The reader goes
        // out of scope before the state it points to is destroyed.
        reader.SetXmlProState(&state);
        (void)reader.ParseData(std::string_view(request.data()));
    }
    CXmlNodeOperat::XmlDestroyState(&state);
    // A reply that yields no record still ends the request: the caller hears a failure.
    if (!context.reported) report(request.type(), request.inParam(), 1, nullptr);
}

void MGT_CProcessImpl::handleXmlNodeuserdata(tagXmlNode* node, void* userdata)
{
    auto* context = static_cast<ReplyContext*>(userdata);
    // After the first report the remaining nodes of the reply are skipped, which keeps a reply
    // with several matching elements to one report.
    if (!node || !context || context->reported) return;
    const tagXmlNode* action = CXmlNodeOperat::XmlGetChildNodeTag(node, "action");
    if (!action) return;
    // The text of the action element selects the parser, with missing text read as empty. When the
    // dispatch answers false, the flag stays clear and handleFinished reports the failure.
    context->reported =
        MGT_CRecvDataParse::dispatchReply(node, action->text.value_or(""), context->inParam, delegate_.load());
}

void MGT_CProcessImpl::report(std::int32_t event, const std::shared_ptr<ns::Object>& in, int status,
                              const std::shared_ptr<ns::Object>& out)
{
    // The pointer is loaded once into a local, so the delegate tested for null is the one called
    // even if another thread replaces it in between. The error code passed on is always 0; only
    // the status tells the outcome.
    if (WebNetDelegate* delegate = delegate_.load()) {
        delegate->handleMGTNetDataInParamOutStatusOutErrorCodeOutParam(event, in, status, 0, out);
    }
}

// ---- date helpers ----

MGT_CProcessImpl::DateComponents MGT_CProcessImpl::getDateComponents(ns::Date date)
{
    // Formatting in GMT reads the calendar day from the date as it stands. For dates already
    // shifted to local time that is the local day; the local zone would apply the offset a second
    // time.
    const ns::DateFormatter formatter("yyyy-MM-dd", ns::TimeZone::gmt());
    DateComponents parts;
    std::sscanf(formatter.stringFromDate(date).c_str(), "%d-%d-%d", &parts.year, &parts.month, &parts.day);
    return parts;
}

std::optional<ns::Date> MGT_CProcessImpl::getDateStart(ns::Date date)
{
    // Goes through text to cut off the time of day: any moment of 5 March 2024 becomes "2024-03-05
    // 00:00:00", parsed in the same GMT zone it was read in. The result has no value if the text
    // cannot be parsed.
    const DateComponents d = getDateComponents(date);
    return ns::DateFormatter("yyyy-MM-dd HH:mm:ss", ns::TimeZone::gmt())
        .dateFromString(fmt::format("{:04d}-{:02d}-{:02d} 00:00:00", d.year, d.month, d.day));
}

std::optional<ns::Date> MGT_CProcessImpl::getDateEnd(ns::Date date)
{
    // Gives the last whole second of the day, 86399 seconds after getDateStart for the same date.
    // A comparison with it should include the end itself.
    const DateComponents d = getDateComponents(date);
    return ns::DateFormatter("yyyy-MM-dd HH:mm:ss", ns::TimeZone::gmt())
        .dateFromString(fmt::format("{:04d}-{:02d}-{:02d} 23:59:59", d.year, d.month, d.day));
}

ns::Date MGT_CProcessImpl::getCurrentTime()
{
    const ns::Date now = ns::Date::now();
    // The offset is the one in force at this moment, so daylight saving counts. At UTC+8 the
    // result lies 28800 seconds before the actual instant, so do not mix it with unshifted times
    // when measuring a duration.
    return now.dateByAddingTimeInterval(-ns::TimeZone::local().secondsFromGMTForDate(now));
}
