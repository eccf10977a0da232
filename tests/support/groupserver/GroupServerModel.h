#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/groupserver/GroupServer.h"

namespace kvtest {

// The groups a loopback group server serves, and how it answers the group-service requests,
// as a script for GroupServer (setScript(model->script())).
//
//   group information ("tavor:gs:info", poll)  the group with its name, title, notice, owner,
//                                                creation time and member count
//   member list ("tavor:gs:user", poll)        the members with their roles
//   history ("tavor:gs:history")               each stored message, marked as history, then
//                                                the result
//   group message                              stored with a new id ("m1", ...) and the time
//                                                in milliseconds, echoed with the sender's resp
//   shared-file list ("tavor:gs:fs_list")      the stored files (id, name, size, hash, sender,
//                                                stamp) with the list's version, limit and
//                                                update flag
//   invitation ("tavor:gs:user", invite with    the invitees are noted and told (Hooks::invited);
//     <request/> and <to>JID,...</to>)         the inviter gets a result (done); only a member
//                                                may invite
//   acceptance (invite with <accept/>)          an invitee becomes a member (Hooks::joined);
//                                                anyone else is refused with not-allowed
//   rejection (invite with <reject/>)           the invitation is forgotten (done)
//   every other request                        a result without a query (done)
//
// With Hooks set the server ties each connection to its user: an authentication is accepted
// only with the user's token (Hooks::tokenOf, for the bare JID of the stanza's from), and from
// then on what arrives on that connection speaks for that user. A group message of a member is
// echoed to its connection and pushed to every other connection of the group's members
// (Hooks::push); one of somebody else is refused with not-allowed.
//
// The token check and the pings are the server's defaults. A group can be failed with a
// chosen condition (every request of it, until cleared), "group-transfer" naming a new
// address included; a group can be made to go unanswered. Requests of groups it does not know
// are answered as failed with item-not-found. Thread-safe.
class GroupServerModel : public std::enable_shared_from_this<GroupServerModel> {
public:
    struct Message {
        std::string id;
        std::string fromJID;  // as the stanza's from attribute (with resource)
        std::string fromName;
        std::string text;
        std::int64_t millis = 0;
    };
    struct File {
        std::string fid, name, hash;
        std::int64_t size = 0;
        std::string senderJID, senderName;
        std::string stamp;  // "yyyyMMddTHH:mm:ss"
    };
    struct Group {
        std::string name, title, notice, ownerJID, ownerName;
        std::map<std::string, std::string> members;  // JID → role word ("owner", "admin", "member")
        std::map<std::string, std::string> memberNames;  // JID → name (none: no name sent)
        std::vector<Message> messages;
        std::vector<File> files;
        std::string filesVersion = "1";
        int filesLimit = 50;
        int filesUpdate = 1;  // the list answer's update flag
    };

    // How the model reaches beyond its server; each hook runs on a connection thread without
    // the model's lock, and may be empty.
    struct Hooks {
        // The token the user of that bare JID authenticates with; "" refuses the user.
        std::function<std::string(const std::string& bareJid)> tokenOf;
        // Writes text to one connection of the group server; false when it is gone.
        std::function<bool(int connection, const std::string& text)> push;
        // A member invited somebody into a group.
        std::function<void(const std::string& gid, const std::string& inviterJid, const std::string& inviteeJid)> invited;
        // Somebody accepted an invitation and is a member now.
        std::function<void(const std::string& gid, const std::string& jid)> joined;
    };
    void setHooks(Hooks hooks);

    void addGroup(const std::string& gid, Group group);
    std::optional<Group> group(const std::string& gid) const;
    // Every request of the group fails with <condition/> (a full element for group-transfer).
    void failGroup(const std::string& gid, const std::string& conditionElement);
    void transferGroup(const std::string& gid, const std::string& newAddress);
    void silenceGroup(const std::string& gid, bool silent = true);
    void clearFailures(const std::string& gid);

    GroupServer::Script script();

    // A group message as the server pushes it (with the history mark when `history`).
    static std::string messageStanza(const std::string& gid, const Message& message, bool history);

private:
    using After = std::vector<std::function<void()>>;
    GroupServer::Reply answer(const GroupStanza& stanza);
    // Under the lock: the reply, with what must run after the lock is released in `after`.
    GroupServer::Reply answerLocked(const GroupStanza& stanza, After& after);
    // The member connections of a group other than `except`.
    std::vector<int> memberConnections(const Group& group, int except) const;

    Hooks hooks_;
    std::map<int, std::string> users_;                              // connection -> bare JID
    std::map<std::string, std::map<std::string, std::string>> invited_;  // gid -> invitee -> inviter

    mutable std::mutex mutex_;
    std::map<std::string, Group> groups_;
    std::map<std::string, std::string> failures_;
    std::map<std::string, bool> silent_;
    int nextMessage_ = 1;
    std::int64_t clockMillis_ = 1700000000000;
};

}  // namespace kvtest
