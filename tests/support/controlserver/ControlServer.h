#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kvtest {

// One request the control server received, as it read it.
struct ControlRequest {
    enum class Kind {
        Location,       // POST /client/eim/login
        Version,        // POST /client/eim/version/update
        QueryService,   // any other POST: the service-status query
    };
    Kind kind = Kind::QueryService;
    std::uint64_t sequence = 0;   // process-wide arrival order across every control server
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;   // names in lower case
    std::string body;                              // as received
    std::map<std::string, std::string> form;       // the body's form fields, decoded by the server library
};

// One scripted answer.
struct ControlReply {
    int status = 200;
    std::string body;
    double delaySeconds = 0;   // answer only after this long (a stall: longer than any wait)

    // <location> with code and eim-server items, e.g. {{"tcp", "", "5222"}, {"http", "h", "80"}};
    // an empty host or port leaves that attribute out.
    struct Item {
        std::string proto;
        std::string host;
        std::string port;
    };
    static ControlReply servers(int code, const std::vector<Item>& items, const std::string& mgtWebSite = {},
                                const std::string& mgtWapSite = {});
    // <location> with code and info (and mgt-site, download-url, product-link when not empty).
    static ControlReply info(int code, const std::string& info, const std::string& mgtSite = {},
                             const std::string& downloadUrl = {}, const std::string& productLink = {});
    // <result> with code and info.
    static ControlReply result(int code, const std::string& info = {});
    // <eim> service-status record (times in "yyyyMMdd'T'HH:mm:ss", GMT).
    static ControlReply serviceStatus(int code, int status, const std::string& start = {}, const std::string& end = {},
                               const std::string& url = {});
    // <mobile-client-update> with update fields and channel items given as raw XML.
    static ControlReply version(const std::string& os, const std::string& ver, const std::string& downloadUrl,
                                const std::string& channelItems = {});
    static ControlReply httpError(int status);
    static ControlReply malformed();
    static ControlReply stall();                      // never answers while the server runs
    static ControlReply late(double seconds, ControlReply reply);
};

// A loopback control server over HTTP or HTTPS (cpp-httplib), answering from a script:
//   POST /client/eim/login          "action=location&client=mobile&type=user&name=N"
//                                    -> the reply scripted for login name N, else the default
//   POST /client/eim/version/update "action=mobile-client-update&os=V" -> the version reply
//   POST (any other path)           "action=eim" -> the service-status reply
// Unscripted requests get HTTP 404, bodies over 64 KiB 413. Every request is recorded.
//
// Listens on 127.0.0.1 on a free port, serves from its own threads until destroyed (a stalled
// answer is released at destruction). Every method may be called from any thread. The
// constructor throws std::runtime_error when it cannot listen (a broken test machine).
class ControlServer {
public:
    struct Options {
        bool tls = false;
        std::filesystem::path certificate;   // PEM, with TLS
        std::filesystem::path key;
        int port = 0;                        // 0: a free port (`preferredPort` while it is free)
        int preferredPort = 0;
    };

    ControlServer();
    explicit ControlServer(Options options);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    std::string url() const;
    int port() const;

    void setLocationReply(const std::string& loginName, ControlReply reply);
    void setDefaultLocationReply(ControlReply reply);
    void setVersionReply(ControlReply reply);
    void setQueryServiceReply(ControlReply reply);

    std::vector<ControlRequest> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kvtest
