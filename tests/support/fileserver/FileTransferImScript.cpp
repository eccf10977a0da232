/*
 * Plays the IM server's part in TCP file transfers between a client and the loopback file server.
 * A test registers uploads and downloads with their plans, and each registration goes into the
 * file server's catalogue as well as into the maps here. The constructor installs answer() as the
 * IM server's script; it turns tavor:ft requests into grants, refusals, offsets or silence, and on
 * a download activation starts the file server's stream. One mutex guards the plans and the
 * recorded requests and outcomes. Both servers are held by reference and have to outlive the
 * object.
 */
#include "tests/support/fileserver/FileTransferImScript.h"

#include <utility>

#include "tests/support/imserver/ImXmlScanner.h"

namespace kvtest {

namespace {

constexpr const char* kStamp = "20261214T08:30:00";

// Fills in the "{id}" placeholders. The search resumes behind the inserted id, so an id that
// itself contains "{id}" is not expanded again and the loop ends.
std::string withId(std::string text, const std::string& id)
{
    for (auto at = text.find("{id}"); at != std::string::npos; at = text.find("{id}", at + id.size())) {
        text.replace(at, 4, id);
    }
    return text;
}

// The value of attribute `key` inside the first `<tag ` of `text`, or "".
std::string attributeOf(const std::string& text, const std::string& tag, const std::string& key)
{
    // The space after the tag keeps "action" from matching a longer name such as "<actions".
    const auto open = text.find("<" + tag + " ");
    if (open == std::string::npos) return {};
    const auto close = text.find('>', open);
    const std::string element = text.substr(open, close - open);
    for (const char quote : {'\'', '"'}) {
        const std::string marker = " " + key + "=" + quote;
        const auto at = element.find(marker);
        if (at == std::string::npos) continue;
        const auto start = at + marker.size();
        return element.substr(start, element.find(quote, start) - start);
    }
    return {};
}

std::string escaped(const std::string& text) { return ImXmlScanner::encode(text); }

}  // namespace

FileTransferImScript::FileTransferImScript(ImServer& im, FileServer& files, std::string uid)
    : im_(im), files_(files), uid_(std::move(uid))
{
    // With this on, a stream starts only after answer() has passed on the activation, so the
    // offset the client asked for is known before the first byte goes out.
    files_.setDownloadsWaitForActivation(true);
    im_.setScript([this](const ImStanza& stanza) { return answer(stanza); });
}

// The script lambda holds this, so it is taken out before the members go.
FileTransferImScript::~FileTransferImScript() { im_.setScript({}); }

void FileTransferImScript::expectUpload(const std::string& hash, const std::string& sid, std::int64_t size, Plan plan,
                                        std::string held)
{
    // The sid doubles as the fid, which is what lets answer() call content(sid) later. The
    // catalogue entry is made before the plan, so a grant never names a file still to be added.
    files_.expectUpload(sid, uid_, sid, size, std::move(held));
    std::lock_guard lock(mutex_);
    // An upload request names the hash but its activation names the sid, so the plan is kept under
    // both. Registering a hash again replaces its grant.
    uploads_[hash] = {sid, plan};
    uploadPlansBySid_[sid] = plan;
}

void FileTransferImScript::serveDownload(const std::string& sid, std::string content, Plan plan)
{
    files_.addDownload(sid, uid_, sid, std::move(content));
    std::lock_guard lock(mutex_);
    downloads_[sid] = plan;
}

bool FileTransferImScript::pushOffer(const std::string& sid, const std::string& senderJid,
                                     const std::string& senderName, const std::string& form, const std::string& type,
                                     const std::string& roomId, const std::string& name, std::int64_t size,
                                     const std::string& hash)
{
    // Without a room the attribute is left out altogether rather than sent empty.
    const std::string room = roomId.empty() ? "" : " roomid='" + escaped(roomId) + "'";
    const std::string stanza =
        "<iq type='set' from='es' to='alice@company1/pip' id='push" + sid + "'><query xmlns='tavor:ft'>"
        "<action type='push'/><sid>" + escaped(sid) + "</sid><sender name='" + escaped(senderName) + "'>" +
        escaped(senderJid) + "</sender><form type='" + type + "'" + room + " imgid='img-" + escaped(sid) + "'>" + form +
        "</form><stamp>" + kStamp + "</stamp><file name='" + escaped(name) + "' size='" + std::to_string(size) +
        "' hash='" + hash + "' date='" + kStamp + "' num='1' pack='0'><desc/></file></query></iq>";
    return im_.push(stanza);
}

std::vector<FileTransferImScript::Outcome> FileTransferImScript::outcomes() const
{
    std::lock_guard lock(mutex_);
    return outcomes_;
}

std::vector<std::string> FileTransferImScript::uploadRequests() const
{
    std::lock_guard lock(mutex_);
    return uploadRequests_;
}

ImServer::Reply FileTransferImScript::answer(const ImStanza& s)
{
    ImServer::Reply reply;
    if (s.name != "iq" || !s.contains("tavor:ft")) return reply;
    const std::string ok = "<iq type='result' from='es' to='alice@company1/pip' id='{id}'><query xmlns='tavor:ft'>";
    const std::string host = "<streamhost id='fs1' host='127.0.0.1' port='" + std::to_string(files_.tcpPort()) +
                             "' ranged='1'/>";
    const auto refusal = [](const Plan& plan) {
        return "<iq type='error' from='es' to='alice@company1/pip' id='{id}'><error code='" +
               std::to_string(plan.errorCode) + "' type='cancel'/></iq>";
    };
    const std::string action = attributeOf(s.text, "action", "type");
    const bool activation = s.contains("<activate/>");
    const std::string sid = s.childText("sid");
    std::string text;
    // Held until the return: the plan references below point into the maps, and a test may
    // register another plan meanwhile.
    std::lock_guard lock(mutex_);
    if (action == "notify") {
        outcomes_.push_back({sid, attributeOf(s.text, "status", "type"), s.childText("sender")});
        reply.action = ImServer::Reply::Action::Answer;  // nothing is sent back
        return reply;
    }
    if (action == "upload" && !activation) {
        const std::string hash = attributeOf(s.text, "file", "hash");
        // Recorded before the lookup, so a hash nobody registered shows up in uploadRequests()
        // too.
        uploadRequests_.push_back(hash);
        const auto it = uploads_.find(hash);
        if (it == uploads_.end()) return reply;
        const auto& [grantSid, plan] = it->second;
        if (plan.answer == Answer::Silence) {
            reply.action = ImServer::Reply::Action::Answer;
            return reply;
        }
        text = plan.answer == Answer::Refuse ? refusal(plan)
                                             : ok + "<sid>" + grantSid + "</sid><stamp>" + kStamp + "</stamp>" + host +
                                                   "</query></iq>";
    } else if (action == "upload" && activation) {
        const auto it = uploadPlansBySid_.find(sid);
        if (it == uploadPlansBySid_.end()) return reply;
        const std::string held = files_.content(sid);
        // Without a planned offset the client resumes where the held bytes end: with "abcde" held,
        // the answer is offset='5'.
        const std::int64_t offset = it->second.offset.value_or(static_cast<std::int64_t>(held.size()));
        text = ok + "<sid>" + sid + "</sid><range offset='" + std::to_string(offset) + "' length='0'/></query></iq>";
    } else if (action == "download" && !activation) {
        const auto it = downloads_.find(sid);
        if (it == downloads_.end()) return reply;
        const Plan& plan = it->second;
        if (plan.answer == Answer::Silence) {
            reply.action = ImServer::Reply::Action::Answer;
            return reply;
        }
        text = plan.answer == Answer::Refuse ? refusal(plan) : ok + "<sid>" + sid + "</sid>" + host + "</query></iq>";
    } else if (action == "download" && activation) {
        const std::string offset = attributeOf(s.text, "range", "offset");
        // A missing offset means the whole file, from 0. The stream is released before the reply
        // is returned, so its bytes may reach the client ahead of the answer.
        files_.activateDownload(sid, uid_, offset.empty() ? 0 : std::stoll(offset));
        text = ok + "</query></iq>";
    } else {
        return reply;
    }
    reply.action = ImServer::Reply::Action::Answer;
    reply.text = withId(text, s.attribute("id"));
    return reply;
}

}  // namespace kvtest
