#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KovaltService/serviceimpl/Module/Mgt/MGT_CProcess.h"
#include "XmlParser/XmlParseDelegate.h"
#include "platform/foundation/Date.h"

class MgtRequest;
class WebNetDelegate;

// The older management client: form-encoded (one request multipart) HTTP POSTs to the
// management site with XML replies, each turned into its result record (MGT_CRecvDataParse)
// and reported to the delegate, the net center. It implements the messaging service's
// MGT_CProcess interface; installMGT_CProcessFactory() makes it the class the net center creates.
//
// Every request blocks its calling thread: the transfer is started there, the thread's run loop
// turns in slices until the reply has ended, the transfer failed or the wait limit (10 s) passed,
// and the report reaches the delegate on that thread before the request operation returns. A
// transfer that moves no byte for the idle limit (2 s, connection set-up included) fails.
//
// Threads: requests may run on several threads at once (the net center sends the user's poll
// and the post-login poll from pool threads); the request list and the configuration are
// guarded by locks, each request waits on its own thread. The delegate is not owned; it must
// outlive the client or be cleared first.
//
// Outside input: form values and a work-log token placed in a URL are percent-encoded; an https
// site's certificate is validated. A finished reply that yields no record (not well-formed, its
// root never closed, no "action", a pair no parser takes) is reported as a failure (status 1).
class MGT_CProcessImpl : public MGT_CProcess, public XmlParseDelegate {
public:
    static constexpr double kDefaultWaitSeconds = 10;
    static constexpr double kDefaultIdleSeconds = 2;

    MGT_CProcessImpl();
    ~MGT_CProcessImpl() override;
    const char* className() const override { return "MGT_CProcess"; }

    // Makes this class the one MGT_CProcess::create() answers with (at start-up).
    static void installMGT_CProcessFactory();

    // The host (and port) of the default form URL, used for a site that is none or empty.
    static void setDefaultFormHost(std::string host);
    static std::string defaultFormHost();

    // ---- configuration (MGT_CProcess) ----
    // Proxy address, form URL, dynamic-channel URL and X-Online-Host from the arguments; with net
    // type 2 the form URL goes through the proxy. Returns 0.
    int MGT_InitNetTypeWapProxyIPWapProxyPortMgtSite(int connectType, int netType,
                                                     const std::optional<std::string>& wapProxyIp, int wapProxyPort,
                                                     const std::string& mgtSite) override;
    void setOs(const std::string& os) override;
    // Rebuilds the form and dynamic-channel URLs from `address`; the X-Online-Host value and the
    // proxy rewrite stay as the initialisation left them.
    void setMGTAddress(const std::string& address) override;
    void setCompanyID(const std::string& companyId) override;
    void setDelegate(WebNetDelegate* delegate) override;

    std::optional<std::string> os() const;
    std::optional<std::string> companyID() const;
    WebNetDelegate* delegate() const { return delegate_.load(); }
    std::int32_t connectType() const;
    std::int32_t netType() const;
    std::string wapProxyAddress() const;
    std::string wap_X_Online_Host() const;
    std::string formMainURL() const;
    std::string dyncChnURL() const;

    // ---- requests ----
    // The version poll (type 17); `trigger` comes back as the report's in-parameter (an
    // EIM_StringRecord). Returns 0 once the request has ended and been reported.
    int MGT_QueryApplicationVersionInfo(const std::string& trigger) override;
    // Dynamic channels: total version (18), each channel's version (19), channel information (20,
    // reported as the reply's raw bytes in an EIM_StringRecord). Return 0.
    int MGT_Query_DynamicChannelVersion() override;
    int MGT_Query_EachDynamicChannel_Version() override;
    int MGT_Query_DynamicChannel_InfochnIDs(const std::optional<std::string>& version,
                                            const std::optional<std::string>& chnIds) override;
    // Work log: view (1; refused with 1 for a none or empty token or a negative id), add (2, a
    // multipart body; the attachment path is not read), edit (3; refused with 1 for a none or
    // empty token or content; id -1 sends content type 3). Otherwise 0 once reported.
    int MGT_WorkLog_ViewWorkLogID(const std::optional<std::string>& token, std::int32_t workLogId);
    int MGT_WorkLog_AddWorkLogContentAttachFilePath(const std::optional<std::string>& token,
                                                    const std::optional<std::string>& content,
                                                    const std::optional<std::string>& attachFilePath);
    int MGT_WorkLog_EditSegmentContentTypeWorkLogIDWorkLogContent(const std::optional<std::string>& token,
                                                                  std::uint32_t contentType, std::int32_t workLogId,
                                                                  const std::optional<std::string>& content);

    // ---- date helpers (GMT) ----
    struct DateComponents {
        int year = 0, month = 0, day = 0;
    };
    static DateComponents getDateComponents(ns::Date date);
    static std::optional<ns::Date> getDateStart(ns::Date date);  // 00:00:00 of the day, GMT
    static std::optional<ns::Date> getDateEnd(ns::Date date);    // 23:59:59 of the day, GMT
    static ns::Date getCurrentTime();  // the current GMT wall time read as local time

    // The limits of a request's wait and of its idle transfer, in seconds (10 and 2 unless set).
    void setLimits(double waitSeconds, double idleSeconds);
    // Requests in flight.
    std::size_t requestCount() const;

    // XmlParseDelegate: the reply's root element has closed.
    void handleXmlNodeuserdata(tagXmlNode* node, void* userdata) override;

private:
    struct ReplyContext;
    // Sends the body (UTF-8 for data type 0, else ASCII) to `url`, waits, reports, returns 0.
    int MGT_SendRequesturlSendBufDataTypeinParam(std::int32_t type, const std::string& url, const std::string& body,
                                                 int dataType, std::shared_ptr<ns::Object> inParam);
    std::string postDataDict(const std::vector<std::pair<std::string, std::optional<std::string>>>& fields) const;
    int queryChannels(std::int32_t type, const char* action,
                      std::vector<std::pair<std::string, std::optional<std::string>>> extra);
    void handleFinished(MgtRequest& request);
    void report(std::int32_t event, const std::shared_ptr<ns::Object>& in, int status,
                const std::shared_ptr<ns::Object>& out);
    static std::string initFormainURL(const std::string& site);
    static std::string initDyncURL(const std::string& site);

    std::atomic<WebNetDelegate*> delegate_{nullptr};

    mutable std::mutex configMutex_;
    std::int32_t connectType_ = 0;
    std::int32_t netType_ = 0;
    std::string wapProxyAddress_;
    std::string wap_X_Online_Host_;
    std::optional<std::string> companyID_;
    std::optional<std::string> os_;
    std::string dyncChnURL_;
    std::string formMainURL_;
    double waitSeconds_ = kDefaultWaitSeconds;
    double idleSeconds_ = kDefaultIdleSeconds;

    mutable std::mutex requestMutex_;
    std::vector<std::shared_ptr<MgtRequest>> requestArray_;
};
