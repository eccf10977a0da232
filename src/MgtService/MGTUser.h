#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"

class KMOMgtPubLoginInfo;

// The user every management request is made for: the JID (user id "@" company id), the login
// info the server granted (token, server time, the user record), the site address and the
// client identifier. The login name and password hash live in the login info's user record.
//
// Main thread only, as the management service that reads it. Held by std::shared_ptr.
class MGTUser : public ns::Object {
public:
    MGTUser() = default;
    // The plain constructor that also keeps the JID.
    explicit MGTUser(std::optional<std::string> jid) : JID_(std::move(jid)) {}
    // Creates nothing and returns null (kept as the protocol names it).
    static std::shared_ptr<MGTUser> objectWithJIDloginNamepassword(const std::optional<std::string>& jid,
                                                                  const std::optional<std::string>& loginName,
                                                                  const std::optional<std::string>& password);
    const char* className() const override { return "MGTUser"; }

    const std::optional<std::string>& JID() const { return JID_; }
    void setJID(std::optional<std::string> jid) { JID_ = std::move(jid); }
    // The login info; an empty one is made on first read.
    const std::shared_ptr<KMOMgtPubLoginInfo>& info();
    void setInfo(std::shared_ptr<KMOMgtPubLoginInfo> info) { info_ = std::move(info); }
    // The clear password; nothing in the system sets it.
    const std::optional<std::string>& passwd() const { return passwd_; }
    void setPasswd(std::optional<std::string> passwd) { passwd_ = std::move(passwd); }
    // The management site, ending with "/".
    const std::optional<std::string>& serviceSite() const { return serviceSite_; }
    void setServiceSite(std::optional<std::string> site) { serviceSite_ = std::move(site); }
    const std::optional<ns::Date>& tokenBeginDate() const { return tokenBeginDate_; }
    void setTokenBeginDate(std::optional<ns::Date> date) { tokenBeginDate_ = date; }
    // The client identifier; "mip" (the phone) is stored and returned while none is set.
    const std::string& client();
    void setClient(std::optional<std::string> client) { client_ = std::move(client); }

    // The JID before its first "@", and everything after it; none without a JID or an "@".
    std::optional<std::string> UID() const;
    std::optional<std::string> CID() const;

    // The user record's login name and password hash. Setting either while the login info has
    // no user record gives it an empty one first, except that setting no login name then
    // changes nothing.
    std::optional<std::string> loginName();
    void setLoginName(std::optional<std::string> name);
    std::optional<std::string> passwdHash();
    void setPasswdHash(std::optional<std::string> hash);

private:
    std::optional<std::string> JID_;
    std::shared_ptr<KMOMgtPubLoginInfo> info_;
    std::optional<std::string> passwd_;
    std::optional<std::string> serviceSite_;
    std::optional<ns::Date> tokenBeginDate_;
    std::optional<std::string> client_;
};
