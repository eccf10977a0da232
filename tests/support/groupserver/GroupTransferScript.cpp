/*
 * Answers the file-transfer queries a client sends to the group server and hands other stanzas to
 * an inner script. The closure from script() calls answer() first, which builds its XML reply from
 * the stanza and the maps behind mutex_. A new upload job gets an id, its size is recorded and the
 * file server is told to expect it; a later activation looks that size up by the same id. A
 * download succeeds once offerDownload has stored the bytes and they are not pending.
 */
#include "tests/support/groupserver/GroupTransferScript.h"

#include <utility>

#include "tests/support/fileserver/FileServer.h"
#include "tests/support/imserver/ImXmlScanner.h"

namespace kvtest {

namespace {

constexpr const char* kTransferNs = "tavor:gs:ft";
constexpr const char* kGroupStamp = "20130405T08:30:00";

std::string encodeText(const std::string& text) { return ImXmlScanner::encode(text); }

// Borrows the hash of FileServerEntry, so the digest announced in a download answer comes from the
// file server's own code.
std::string md5(const std::string& bytes)
{
    FileServerEntry entry;
    entry.content = bytes;
    return entry.md5();
}

}  // namespace

GroupTransferScript::GroupTransferScript(FileServer& files, std::string uid) : files_(files), uid_(std::move(uid)) {}

void GroupTransferScript::setUploadMode(UploadMode mode)
{
    std::lock_guard lock(mutex_);
    mode_ = mode;
}

void GroupTransferScript::silenceActivations(bool on)
{
    std::lock_guard lock(mutex_);
    silentActivations_ = on;
}

void GroupTransferScript::offerDownload(const std::string& id, std::string bytes, bool pending)
{
    std::lock_guard lock(mutex_);
    // A second offer under the same id replaces both the bytes and the pending flag.
    offered_[id] = Offered{std::move(bytes), pending};
}

void GroupTransferScript::setPending(const std::string& id, bool pending)
{
    std::lock_guard lock(mutex_);
    // An id not offered yet gets an entry without bytes here; a later offerDownload overwrites
    // that entry whole, flag included.
    offered_[id].pending = pending;
}

std::vector<std::string> GroupTransferScript::uploadIds() const
{
    std::lock_guard lock(mutex_);
    return uploadIds_;
}

GroupServer::Script GroupTransferScript::script(GroupServer::Script inner)
{
    // The closure shares ownership of this object, so the object must already be held by a
    // shared_ptr when script() is called.
    return [self = shared_from_this(), inner = std::move(inner)](const GroupStanza& stanza) {
        // An empty optional means the stanza is not for this script. answer() has released mutex_
        // by then, so the inner script may call this object's methods.
        if (auto reply = self->answer(stanza)) return *reply;
        return inner ? inner(stanza) : GroupServer::Reply{};
    };
}

std::string GroupTransferScript::messageFileAdded(const std::string& gid, const std::string& imgid,
                                                  const std::string& kind)
{
    return "<iq type='set' from='gs'><query xmlns='tavor:gs:ft'><action type='push_new'/><group id='" + encodeText(gid) +
           "'/><file imgid='" + encodeText(imgid) + "' type='" + encodeText(kind) + "'/></query></iq>";
}

std::string GroupTransferScript::sharedFileChanged(const std::string& gid, const std::string& sid, bool added)
{
    return std::string("<iq type='set' from='gs'><query xmlns='tavor:gs:ft'><action type='") +
           (added ? "push_new" : "push_delete") + "'/><group id='" + encodeText(gid) + "'/><file sid='" + encodeText(sid) +
           "' type='normal'/></query></iq>";
}

std::optional<GroupServer::Reply> GroupTransferScript::answer(const GroupStanza& stanza)
{
    using Reply = GroupServer::Reply;
    if (stanza.name != "iq" || stanza.queryNamespace() != kTransferNs) return std::nullopt;
    const std::string action = stanza.childAttribute("action", "type");
    const std::string gid = stanza.childAttribute("group", "id");
    const std::string head = "<iq type='result' id='" + encodeText(stanza.attribute("id")) + "' from='gs' to='" +
                             encodeText(stanza.attribute("from")) + "'><query xmlns='tavor:gs:ft'><group id='" + encodeText(gid) +
                             "'/>";
    const std::string tail = "</query></iq>";
    const std::string streamHost =
        "<streamhost host='127.0.0.1' id='fs1' port='" + std::to_string(files_.tcpPort()) + "' ranged='1'/>";
    const bool upload = action == "upload" || action == "http-upload";
    const bool activation = stanza.contains("<activate/>");
    std::lock_guard lock(mutex_);

    if (upload && activation) {
        // The empty text still counts as an answer, which keeps the stanza from reaching the inner
        // script.
        if (silentActivations_) return Reply{Reply::Action::Answer, ""};
        const std::string sid = stanza.childText("sid");
        const auto size = uploadSizes_.find(sid);
        if (size == uploadSizes_.end()) return Reply{Reply::Action::Answer, head + "<error><item-not-found/></error>" + tail};
        return Reply{Reply::Action::Answer, head + "<sid>" + encodeText(sid) + "</sid><range offset='0' length='" +
                                                std::to_string(size->second) + "'/>" + tail};
    }
    if (upload && stanza.contains("job='new'")) {
        if (mode_ == UploadMode::Refuse) return Reply{Reply::Action::Answer, head + "<error><not-allowed/></error>" + tail};
        // Numbered from the uploads accepted so far: with two in the list the next is "up3". A
        // refused job returns above and uses up no number.
        const std::string id = "up" + std::to_string(uploadIds_.size() + 1);
        // The leading "0" makes a missing size parse as 0 instead of throwing, and leaves a real
        // one unchanged: "1024" becomes "01024", read in decimal as 1024.
        const std::int64_t size = std::stoll("0" + stanza.childAttribute("file", "size"));
        uploadIds_.push_back(id);
        uploadSizes_[id] = size;
        // Registered before the reply is returned, so the file server knows the id by the time the
        // client can use it.
        files_.expectUpload(id, uid_, id, size);
        if (mode_ == UploadMode::Tcp) {
            return Reply{Reply::Action::Answer, head + "<action type='upload'/><sid>" + id + "</sid><stamp>" + kGroupStamp +
                                                    "</stamp>" + streamHost + tail};
        }
        return Reply{Reply::Action::Answer, head + "<action type='http-upload'/><fid>" + id + "</fid><url>" +
                                                encodeText(files_.uploadUrl()) + "</url><challenge>c1</challenge>" + tail};
    }
    const bool messageFile = action == "download_msg_file";
    if ((messageFile || action == "download") && !activation) {
        const std::string id = stanza.childText(messageFile ? "imgid" : "sid");
        const auto file = offered_.find(id);
        if (file == offered_.end()) return Reply{Reply::Action::Answer, head + "<error><item-not-found/></error>" + tail};
        if (file->second.pending) {
            return Reply{Reply::Action::Answer, head + "<error><upload-not-complete/></error>" + tail};
        }
        // Each granted request takes a new number, so asking twice for one file gives two separate
        // sessions, such as "dn1" and "dn2".
        const std::string sid = "dn" + std::to_string(++downloads_);
        files_.addDownload(sid, uid_, sid, file->second.bytes);
        return Reply{Reply::Action::Answer,
                     head + "<action type='" + action + "'/><sid>" + sid +
                         "</sid><sender name='Bob'>bob@company1</sender><file size='" +
                         std::to_string(file->second.bytes.size()) + "' hash='" + md5(file->second.bytes) +
                         "' imgid='" + encodeText(id) + "'/>" + streamHost + tail};
    }
    // Download activations and unknown actions in this namespace end up here and go to the inner
    // script.
    return std::nullopt;
}

}  // namespace kvtest
