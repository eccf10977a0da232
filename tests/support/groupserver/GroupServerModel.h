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

class FileServer;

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
//   message files ("tavor:gs:ft", with          a member's upload (new job) is registered with
//     Hooks::files)                              the file server under a new id ("gf1", ...)
//                                                and answered with it and the file server as
//                                                stream host; its activation with the range
//                                                still missing. Once the file server holds the
//                                                whole file, every other member's connection
//                                                is told of its image id (push_new). A member's
//                                                download of a message file by image id is
//                                                answered <upload-not-complete/> until then,
//                                                and afterwards with a download registered for
//                                                that member ("gd1", ...) and the file's size
//                                                and MD5; the download's activation starts the
//                                                file server's stream. Over TCP only (the
//                                                sandbox's group link): the HTTP forms are
//                                                refused with <feature-not-implemented/>.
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
        // The file server that carries the group message files; null: the transfer requests
        // are answered as any other request. It must outlive the hooks (setHooks({}) first).
        FileServer* files = nullptr;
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

    // The file server holds the whole upload with this id: its group's other members are told
    // and may download it (the file server's upload-complete report, Hooks::files).
    void fileUploaded(const std::string& uploadId);

    // A group message as the server pushes it (with the history mark when `history`).
    static std::string messageStanza(const std::string& gid, const Message& message, bool history);

private:
    using After = std::vector<std::function<void()>>;
    GroupServer::Reply answer(const GroupStanza& stanza);
    // Under the lock: the reply, with what must run after the lock is released in `after`.
    GroupServer::Reply answerLocked(const GroupStanza& stanza, After& after);
    // A group message file: uploaded by a member, offered to the others once complete.
    struct MessageFile {
        std::string gid, imgid, kind, senderJID, senderName;
        std::int64_t size = 0;
        bool complete = false;
    };
    // The answer to a transfer request ("tavor:gs:ft") of the member `speaker` in group `gid`.
    GroupServer::Reply answerTransferLocked(const GroupStanza& stanza, const std::string& gid, const Group& group,
                                            const std::string& speaker);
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
    std::map<std::string, MessageFile> messageFiles_;  // by upload id (the file server's fid)
    int nextFile_ = 1;
    std::int64_t clockMillis_ = 1700000000000;
};

}  // namespace kvtest
