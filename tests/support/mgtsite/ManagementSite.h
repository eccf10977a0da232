#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvtest {

// One request the management site received, as it read it.
struct MgtSiteRequest {
    std::uint64_t sequence = 0;   // arrival order at this site
    std::string method;
    std::string path;             // without the query
    std::string target;           // the request target as sent, query included
    // The query's keys, decoded (a form-encoded body's fields land here as well: the server
    // library reads both alike).
    std::multimap<std::string, std::string> query;
    std::multimap<std::string, std::string> headers;  // names in lower case, every occurrence
    std::string body;             // as received (after any request decoding)
    std::multimap<std::string, std::string> form;     // multipart/form-data fields, decoded
    std::chrono::steady_clock::time_point arrived;
    std::chrono::steady_clock::time_point answered;  // when its answer was handed to the server

    // The first value of a header (name in any case), or empty.
    std::string header(const std::string& name) const;
};

// One scripted answer.
struct MgtSiteReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;  // extra fields
    double delaySeconds = 0;  // answer only after this long (a stall: longer than any wait)
    double trickleSeconds = 0;  // send the body in ten pieces spread over this long (chunked)

    // A JSON reply of `text` as it stands.
    static MgtSiteReply json(std::string text, std::string contentType = "application/json; charset=utf-8");
    // The reply envelope {"ns":..,"type":..,"code":..,"body":..}; `bodyJson` is JSON text
    // written as it stands ("null" for a null body).
    static MgtSiteReply envelope(const std::string& nameSpace, const std::string& type, int code,
                                 const std::string& bodyJson);
    // `text` gzip-compressed, sent with "Content-Encoding: gzip".
    static MgtSiteReply gzipped(const std::string& text);
    // A 302 to `location`.
    static MgtSiteReply redirect(const std::string& location);
    // Never answers while the site runs.
    static MgtSiteReply stall();
    // An XML reply of the older client (text/xml, UTF-8) with `status`.
    static MgtSiteReply xml(std::string text, int status = 200);
};

// One account the site's login knows: the login name and the SHA-1 hex of its password, and
// what a successful login answers.
struct MgtSiteAccount {
    std::string loginName;
    std::string pswd;
    std::string jid;
    std::string account;
    std::string name;
    std::int64_t mgtTime = 1700000000000;  // milliseconds since 1970 GMT; 0 leaves it out
};

// A loopback management web site over HTTP or HTTPS (cpp-httplib), answering every request
// (any method) from a script by its path; unscripted paths get HTTP 404 with an empty body,
// bodies over 16 MiB get 413. Every request is recorded; the older client's form fields land
// decoded in `query`, its multipart fields in `form`. With a client CA the site asks for a client certificate and
// accepts only one signed by that CA.
//
// Once an account is added the site also plays the login: a POST to a path ending in
// "common/Login.json" is checked against the accounts (login name and password hash) and
// answered with a login body carrying a new token, or with code 10001 and no body; every other
// path then demands a valid token in its query (but those of setPublicReply) and answers a
// missing, unknown or expired one with code 600 in the namespace of the last expireTokens() ("kovalt.mobile.mgt.pub" until
// then). One-shot replies (queueReply) come before all of this; a standing script of the login
// path (setReply) replaces the site's own login; other standing scripts answer once the token
// was accepted.
//
// Listens on 127.0.0.1 on a free port and serves from its own threads until destroyed (a
// stalled answer is released at destruction). Every method may be called from any thread. The
// constructor throws std::runtime_error when it cannot listen (a broken test machine).
class ManagementSite {
public:
    struct Options {
        bool tls = false;
        std::filesystem::path certificate;   // PEM, with TLS
        std::filesystem::path key;
        std::filesystem::path clientCa;      // PEM; with TLS, require a client certificate
        int port = 0;                        // 0: a free port (`preferredPort` while it is free)
        int preferredPort = 0;
        double answerDelaySeconds = 0;       // every answer this much later (a slow site)
    };

    ManagementSite();
    explicit ManagementSite(Options options);
    ~ManagementSite();
    ManagementSite(const ManagementSite&) = delete;
    ManagementSite& operator=(const ManagementSite&) = delete;

    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", plus `path`.
    std::string url(const std::string& path = {}) const;
    int port() const;

    void setReply(const std::string& path, MgtSiteReply reply);
    // A standing answer made from each request to `path`, for answers that depend on what was
    // asked; it takes the place of setReply's script there. Called on the site's threads under
    // its lock: it must not call the site.
    void setResponder(const std::string& path, std::function<MgtSiteReply(const MgtSiteRequest&)> responder);
    // A standing script of `path` answered without a token even once accounts are added (a
    // page anyone may see).
    void setPublicReply(const std::string& path, MgtSiteReply reply);
    void setDefaultReply(MgtSiteReply reply);
    // Answers the next request to `path` with `reply`, once; several queue in order.
    void queueReply(const std::string& path, MgtSiteReply reply);

    // The login (see above).
    void addAccount(MgtSiteAccount account);
    // The tokens the next logins hand out, in order; after them "token-1", "token-2", ...
    void queueTokens(std::vector<std::string> tokens);
    // Every token issued so far stops being valid; refusals carry 600 in `nameSpace`.
    void expireTokens(const std::string& nameSpace = "kovalt.mobile.mgt.pub");
    // How many logins the site has answered with a token.
    int loginsGranted() const;

    std::vector<MgtSiteRequest> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kvtest
