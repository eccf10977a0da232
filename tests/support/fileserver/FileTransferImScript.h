#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fileserver/FileServer.h"
#include "tests/support/imserver/ImServer.h"

namespace kvtest {

// The IM server's side of file transfers over TCP, as a script for the loopback IM server on
// the loopback file server's catalogue. It answers the engine's "tavor:ft" requests:
//   upload request (a file announced by its hash)   -> a grant naming the file server, or a
//                                                      refusal code, or silence;
//   upload activation (hostid, sid)                 -> the offset the file server holds (or a
//                                                      planned one) and the length left;
//   download request (sid)                          -> a grant naming the file server, or a
//                                                      refusal code, or silence;
//   download activation (hostid, sid, offset)       -> starts the file server's stream of that
//                                                      file at the offset, and answers;
//   notify (sid, status)                            -> recorded: the receiver's outcome.
// It pushes offers (event 90) on demand. The file server's TCP downloads wait for their
// activation. Anything else goes to the IM server's built-in answers.
// Thread-safe: the plans may change while the IM server's threads run the script.
// How the IM server answers one file's request.
enum class FileTransferAnswer { Grant, Refuse, Silence };
struct FileTransferPlan {
    FileTransferAnswer answer = FileTransferAnswer::Grant;
    int errorCode = 0;                       // with Refuse: the iq error's code
    std::optional<std::int64_t> offset;      // upload activation: the offset answered
};

class FileTransferImScript {
public:
    using Answer = FileTransferAnswer;
    using Plan = FileTransferPlan;
    struct Outcome {
        std::string sid;
        std::string status;   // "success", "cancel", "error"
        std::string sender;
    };

    // `uid` is the user id the engine presents to the file server (the JID up to "@").
    FileTransferImScript(ImServer& im, FileServer& files, std::string uid);
    ~FileTransferImScript();
    FileTransferImScript(const FileTransferImScript&) = delete;
    FileTransferImScript& operator=(const FileTransferImScript&) = delete;

    // An upload of a file with this MD5 is granted under `sid` (or answered per the plan); the
    // file server expects `size` bytes and already holds `held`.
    void expectUpload(const std::string& hash, const std::string& sid, std::int64_t size, Plan plan = {},
                      std::string held = {});
    // The file server holds `content` under `sid`; a download request for it is answered per the
    // plan.
    void serveDownload(const std::string& sid, std::string content, Plan plan = {});
    // Pushes the offer of a file: form "chat" or "muc" (with roomId), type "simg", "uface", ...
    bool pushOffer(const std::string& sid, const std::string& senderJid, const std::string& senderName,
                   const std::string& form, const std::string& type, const std::string& roomId,
                   const std::string& name, std::int64_t size, const std::string& hash);

    // The receivers' outcomes the client reported, in order.
    std::vector<Outcome> outcomes() const;
    // Upload requests seen, by hash, in order.
    std::vector<std::string> uploadRequests() const;

private:
    ImServer::Reply answer(const ImStanza& stanza);

    ImServer& im_;
    FileServer& files_;
    std::string uid_;
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::string, Plan>> uploads_;   // hash -> (sid, plan)
    std::map<std::string, Plan> uploadPlansBySid_;
    std::map<std::string, Plan> downloads_;                          // sid -> plan
    std::vector<Outcome> outcomes_;
    std::vector<std::string> uploadRequests_;
};

}  // namespace kvtest
