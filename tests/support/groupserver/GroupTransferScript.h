#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/groupserver/GroupServer.h"

namespace kvtest {

class FileServer;

// The group server's side of the group file transfers ("tavor:gs:ft"), in front of another
// script (a GroupServerModel's), with the loopback file server behind it:
//
//   upload, new job     Tcp: a new session id ("up1", "up2", ...) registered with the file
//                       server as an upload of the announced size, answered with the id, a
//                       stamp and the file server as stream host; Http: the same kind of id as
//                       file id, answered with the file server's upload address and the
//                       challenge "c1"; Refuse: answered <not-allowed/>
//   upload activation   the range from 0 over the announced size (nothing while silenced)
//   download            of a message file (by image id) or a shared file (by file id): a file
//                       offered by offerDownload is registered with the file server under a
//                       new session id ("dn1", ...) and answered with that id, the sender, its
//                       size and MD5 and the stream host; a file marked pending is answered
//                       <upload-not-complete/>; any other <item-not-found/>
//
// Everything else (download activations included) goes to the inner script. Thread-safe.
class GroupTransferScript : public std::enable_shared_from_this<GroupTransferScript> {
public:
    enum class UploadMode { Tcp, Http, Refuse };

    // `uid` is the user id the client names itself with to the file server.
    GroupTransferScript(FileServer& files, std::string uid);

    void setUploadMode(UploadMode mode);
    void silenceActivations(bool on = true);
    // The server holds a file of `bytes` under `id` (an image id or a shared file's id); while
    // pending its sender's upload has not finished.
    void offerDownload(const std::string& id, std::string bytes, bool pending = false);
    void setPending(const std::string& id, bool pending);

    // The ids given to uploads, in order (session ids over TCP, file ids over HTTP).
    std::vector<std::string> uploadIds() const;

    GroupServer::Script script(GroupServer::Script inner);

    // The group server's push of an added message file (`kind` "simg", "uface", "audio", ...).
    static std::string messageFileAdded(const std::string& gid, const std::string& imgid, const std::string& kind);
    // The group server's push of an added (`added`) or deleted shared file.
    static std::string sharedFileChanged(const std::string& gid, const std::string& sid, bool added);

private:
    struct Offered {
        std::string bytes;
        bool pending = false;
    };
    std::optional<GroupServer::Reply> answer(const GroupStanza& stanza);

    FileServer& files_;
    const std::string uid_;
    mutable std::mutex mutex_;
    UploadMode mode_ = UploadMode::Tcp;
    bool silentActivations_ = false;
    std::map<std::string, Offered> offered_;
    std::map<std::string, std::int64_t> uploadSizes_;  // by session id
    std::vector<std::string> uploadIds_;
    int downloads_ = 0;
};

}  // namespace kvtest
