#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/imserver/ImServer.h"

namespace kvtest {

// A group as the IM server lists it.
struct ImGroup {
    std::string id;
    std::string name;
    std::string addr;  // the group server's address ("127.0.0.1:TCPPORT:HTTPPORT:HTTPSPORT")
    std::string code;
};

// A member change of a pushed "gs_user_update": type "new", "exit", "remove", "add_admin" or
// "delete_admin".
struct ImMemberChange {
    std::string jid;
    std::string name;
    std::string type;
};

// The IM server's side of the user-defined groups, as a script for the loopback IM server. It
// answers the engine's group requests from its own model:
//   "tavor:gs:list" (the list)         -> the listed groups with the quota, or an error code
//                                         for the next failing requests;
//   "tavor:gs:list" (one group id)     -> that group (listed or only known), else error 404;
//   "tavor:gs:auth"                    -> the current token, or an error for the next failing
//                                         requests;
//   "tavor:gs:mobile_push" poll        -> the push state (0 or 1) of each asked group;
//   "tavor:gs:mobile_push" update      -> a result; the states are recorded;
//   "tavor:event" receive              -> a result; the acknowledgement (event name, mid) is
//                                         recorded;  "tavor:event" poll -> an empty result;
//   "tavor:gs:manage" create_group     -> the group set by setCreatedGroup, else not-allowed.
// It pushes the group events the engine reads as events 127 to 141 ("tavor:event" sets).
// Everything else goes to the fallback script (the IM server's built-in answers when none).
// Thread-safe: the model may change while the IM server's threads run the script.
class GroupImScript {
public:
    struct Ack {
        std::string event;  // "gs_msg_offline", ...
        std::string mid;
    };

    // Installs itself as the script of `im`; `clientJid` is the full JID pushes are sent to.
    GroupImScript(ImServer& im, std::string clientJid);
    ~GroupImScript();
    GroupImScript(const GroupImScript&) = delete;
    GroupImScript& operator=(const GroupImScript&) = delete;

    void setFallback(ImServer::Script fallback);

    // ---- the model ----
    // The groups of the list answer, in order (replacing the previous list), and the quota.
    void setGroups(std::vector<ImGroup> groups, int total = 50, int available = 48);
    // A group the single-group request knows without it being listed.
    void addKnownGroup(ImGroup group);
    // The next `count` list requests are answered with an error of `code`.
    void failLists(int count, int code = 503);
    // The list requests are not answered at all (until false).
    void silenceLists(bool on);
    void setToken(std::string token);
    // The next `count` token requests are answered with an error of `code`.
    void failTokens(int count, int code = 503);
    // The push state (0 off, 1 on) the poll answers for a group.
    void setPushState(const std::string& gid, int state);
    // The group the next group creations answer with (none: they are refused with not-allowed).
    void setCreatedGroup(std::optional<ImGroup> group);

    // ---- records ----
    int listRequests() const;
    int tokenRequests() const;
    std::vector<std::string> singleGroupRequests() const;  // group ids, in order
    std::vector<Ack> acks() const;
    std::vector<std::string> pushStateUpdates() const;   // "gid=status", in order

    // ---- pushes ----
    // Pushes a "tavor:event" set of `event`; a non-empty mid asks for an acknowledgement.
    bool push(const std::string& event, const std::string& mid, const std::string& payload);
    // Payloads of the events, as the engine reads them.
    static std::string groupUpdate(const std::string& gid, const std::string& name, const std::string& title,
                                   const std::string& notice);                                     // 127
    static std::string serviceMove(const std::string& gid, const std::string& newAddr);           // 128
    static std::string resources(int available, int total);                                      // 129
    static std::string groupOnly(const std::string& gid);                                        // 130, 135, 136
    static std::string invitation(const ImGroup& group, const std::string& title, const std::string& notice,
                                  const std::string& ownerName, const std::string& ownerJid, int members,
                                  int limit, const std::string& fromName, const std::string& fromJid);  // 131
    static std::string memberChanges(const ImGroup& group, const std::vector<ImMemberChange>& changes);  // 133
    static std::string ownerChange(const std::string& gid, const std::string& ownerName,
                                   const std::string& ownerJid);                                 // 134
    static std::string fileChange(const std::string& gid, const std::string& sid);               // 139, 140
    static std::string messageFile(const std::string& gid, const std::string& imgid);            // 141

    // Text escaped for an XML attribute or element.
    static std::string escape(const std::string& text);

private:
    ImServer::Reply answer(const ImStanza& stanza);
    std::string groupElement(const ImGroup& group) const;

    ImServer& im_;
    std::string clientJid_;
    mutable std::mutex mutex_;
    ImServer::Script fallback_;
    std::vector<ImGroup> groups_;
    std::map<std::string, ImGroup> known_;
    int total_ = 50;
    int available_ = 48;
    int failingLists_ = 0;
    int listErrorCode_ = 503;
    bool silentLists_ = false;
    std::string token_ = "token-1";
    int failingTokens_ = 0;
    int tokenErrorCode_ = 503;
    std::map<std::string, int> pushStates_;
    std::optional<ImGroup> created_;
    int listRequests_ = 0;
    int tokenRequests_ = 0;
    std::vector<std::string> singleRequests_;
    std::vector<Ack> acks_;
    std::vector<std::string> pushUpdates_;
};

}  // namespace kvtest
