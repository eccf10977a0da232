#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LoginCheck/LoginCheckDelegate.h"
#include "LoginCheck/LoginCheckStruct.h"
#include "XmlParser/XmlParseDelegate.h"

namespace net {
class HttpClient;
class HttpConnection;
}
struct tagXmlNode;

// Asks the service's control servers over HTTP(S) where an account's IM servers are (the
// lookup), whether the service is under maintenance (the service-status query) and which
// client version and web-app channels are current (the version check).
//
// Every question runs synchronously on the calling thread: the request goes out through the
// HTTP client, the call turns the calling thread's run loop in 0.1 s slices until the answer
// has been read (the client's completion is forwarded to that loop), parses the XML reply and
// reports the outcome to the delegate before it returns. Each call reports exactly one outcome.
//
// Moving to the next control server happens on a non-200 answer, on an answer without a
// usable reply and on an answer with code 1 or 2; a transport failure, the request time-out
// and the end of the wait are reported at once.
//
// Threads: one caller at a time; no locks. The delegate is not owned and must outlive the
// calls; the HTTP client is not owned either (the process-wide one by default).
class CLoginCheckProcess : public XmlParseDelegate {
public:
    // The time limits, in seconds. Tests make them short.
    struct Limits {
        double requestTimeout = 10;        // lookup and version request
        double waitLimit = 15;             // the wait for an answer
        double queryServiceTimeout = 60;   // service-status request
    };

    explicit CLoginCheckProcess(net::HttpClient* client = nullptr);
    ~CLoginCheckProcess() override;
    CLoginCheckProcess(const CLoginCheckProcess&) = delete;
    CLoginCheckProcess& operator=(const CLoginCheckProcess&) = delete;

    LoginCheckDelegate* delegate = nullptr;   // not owned

    void setLimits(const Limits& limits) { limits_ = limits; }
    const Limits& limits() const { return limits_; }

    // Seeds the shuffle of the server list; without a seed it is the current time in seconds.
    void setShuffleSeed(std::optional<unsigned> seed) { shuffleSeed_ = seed; }

    // The carrier's WAP gateway used for net type 2 when the call names no proxy (for example
    // "http://10.0.0.172:80"). Empty (the default): net type 2 then goes direct.
    static void setDefaultWapProxy(std::string proxyBase);
    static std::string defaultWapProxy();

    // The lookup. An empty list reports a failure (kind 1, status 1) and returns 0; otherwise
    // returns 1 after the lookup has run and reported.
    int ConnectControlLoginNameNetTypeWapProxyIPWapProxyPort(const std::vector<std::string>& controlList,
                                                             const std::string& loginName, int netType,
                                                             const std::string& wapProxyIP, int wapProxyPort);

    // The service-status query; returns 1 after it has run and reported.
    int QueryServiceNetTypeWapProxyIPWapProxyPort(const std::string& queryServiceURL, int netType,
                                                  const std::string& wapProxyIP, int wapProxyPort);

    // The version check: 0 for an empty list (nothing reported), otherwise 1 after it has run
    // and reported.
    int VersionUpdateVersionNetTypeWapProxyIPWapProxyPort(const std::vector<std::string>& urlList,
                                                          const std::string& version, int netType,
                                                          const std::string& wapProxyIP, int wapProxyPort);

    // Shuffles in place: element i is exchanged with element i + random() % (n - i), the
    // generator seeded with `seed`.
    static void ScrambleControlList(std::vector<std::string>& list, unsigned seed);

    // The parsed answers of the last lookup and version check (null when none was usable).
    const std::shared_ptr<const LoginCheckResult>& controlResult() const { return controlResult_; }
    const std::shared_ptr<const LoginCheckResult>& verupdateResult() const { return verupdateResult_; }

    // XML handler: the document element of an answer.
    void handleXmlNodeuserdata(tagXmlNode* node, void* userdata) override;

    // Request states.
    enum : int {
        kStateSent = 0,
        kStateAnswered = 1,    // HTTP status 200
        kStateFailed = 2,
        kStateTimedOut = 3,
        kStateReceiving = 4,
        kStateParsed = 5,
        kStateNextServer = 6,  // the attempt ended; the next server is to be asked
    };

private:
    enum class Kind { Control, QueryService, Version };

    // One attempt of a lookup or a version check against one server.
    struct Attempt {
        Kind kind;
        int reportKind;        // kLoginCheckControl or kLoginCheckVersion
        std::string url;       // the server
        int netType;
        std::string proxyIP;
        int proxyPort;
        const char* path;      // appended to the server (or proxy) base
        std::string body;
        const char* userAgent;
        int stateOnWaitEnd;    // the state when the wait runs out
    };

    // One attempt against one server; returns the state the wait ended with.
    int ConnectOneControlControlParam(const std::string& url);
    int ConnectOneVerUpdateURLVerUpdateParam(const std::string& url);
    void tryToConnectNextControl();
    void tryToVersionUpdateNextControl();

    // Shuffles `servers` and runs `attempt` on each in turn, removing it from the list, while
    // the attempts end by moving on to the next server.
    void askServersInTurn(std::vector<std::string>& servers, const std::function<int(const std::string&)>& attempt);
    // kStateNextServer while servers remain to be asked, else kStateFailed.
    static int nextServerState(const std::vector<std::string>* remaining);
    // Sends the attempt's request and waits; a failure or time-out is reported at once.
    int attemptServer(const Attempt& attempt);

    // Sends a request of `kind` and waits for its end; returns the final state.
    int runRequest(Kind kind, const std::string& url, const std::string& hostValue, const std::string& body,
                   const std::string& userAgent, double timeout, int stateOnWaitEnd);
    std::string requestBase(const std::string& serverUrl, int netType, const std::string& proxyIP,
                            int proxyPort) const;
    void cancelConnection(Kind kind);

    // Connection callbacks, on the calling thread's run loop.
    void connectiondidReceiveResponse(Kind kind, int status);
    void connectiondidReceiveData(Kind kind, const std::string& data);
    void connectiondidFailWithError(Kind kind);
    void connectionDidFinishLoading(Kind kind);

    // Reads `bytes` as the answer to a question of `kind`: a document element of another
    // question's kind is ignored.
    void parseAnswer(Kind kind, const std::string& bytes);
    void Process_Control_DataUserData(tagXmlNode* node);
    void Process_Error_DataUserData(tagXmlNode* node);
    void Process_QueryService_DataUserData(tagXmlNode* node);
    void Process_Update_Version_DataUserData(tagXmlNode* node);

    void report(int kind, int status, std::shared_ptr<const LoginCheckResult> result);
    int& stateOf(Kind kind);
    std::string& bufferOf(Kind kind);

    net::HttpClient* client_;
    Limits limits_;
    std::optional<unsigned> shuffleSeed_;

    std::unique_ptr<ControlThrdArg> ControlThrdArg_;
    std::shared_ptr<const LoginCheckResult> controlResult_;
    std::unique_ptr<VerUpdateThrdArg> VerUpdateThrdArg_;
    std::shared_ptr<const LoginCheckResult> verupdateResult_;
    bool queryServiceReported_ = false;
    Kind answering_ = Kind::Control;  // the question whose answer is being parsed

    std::shared_ptr<net::HttpConnection> controlConnection_;
    std::shared_ptr<net::HttpConnection> queryServiceConnection_;
    std::shared_ptr<net::HttpConnection> versionUpdateConnection_;

    std::string controlResponseData_;
    std::string queryServiceResponseData_;
    std::string verUpdateResponseData_;

    int controlConnectStatus_ = kStateSent;
    int queryServiceStatus_ = kStateSent;
    int verUpdateStatus_ = kStateSent;
};
