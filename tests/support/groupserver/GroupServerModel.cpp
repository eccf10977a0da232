/*
 * Plays the group service for a loopback group server: it holds groups, members, messages and
 * files in memory and turns each stanza the script receives into a reply. A stanza passes from the
 * script through answer to answerLocked, which works out who speaks, applies silences and
 * failures, checks membership and then handles the request by namespace and action. File transfers
 * branch off to a second handler that works with a file server. One mutex guards the state. Pushes
 * and the invited and joined reports are collected under the lock and run after its release, so
 * those hooks may call back into the model.
 */
#include "tests/support/groupserver/GroupServerModel.h"

#include <ctime>

#include "tests/support/fileserver/FileServer.h"
#include "tests/support/groupserver/GroupTransferScript.h"
#include "tests/support/imserver/ImXmlScanner.h"

namespace kvtest {

namespace {

std::string enc(const std::string& text)
{
    return ImXmlScanner::encode(text);
}

// Cuts the resource off a JID: "ann@host/phone" gives "ann@host". Without a slash find returns
// npos and substr keeps the whole text.
std::string bareOf(const std::string& jid)
{
    return jid.substr(0, jid.find('/'));
}

// Splits at commas and drops empty pieces. For "a,,b" start takes the values 0, 2 and 3, giving
// "a" and "b", and then becomes 5, past the size of 4, which ends the loop. Empty text gives an
// empty list.
std::vector<std::string> splitComma(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(',', start), text.size());
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The largest message file taken (as the IM service's transfers).
constexpr std::int64_t kMaxMessageFile = std::int64_t{64} << 20;

// Now as the transfer answers write a time ("yyyyMMddTHH:mm:ss", UTC).
std::string transferStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    // strftime returns the number of characters written, 17 for this format, and that count sets
    // the string's length.
    return std::string(text, std::strftime(text, sizeof text, "%Y%m%dT%H:%M:%S", &parts));
}

}  // namespace

// Replaces the hooks as a whole. Actions already collected hold their own copies of the functions,
// so they may still run with the old ones after this returns.
void GroupServerModel::setHooks(Hooks hooks)
{
    std::lock_guard lock(mutex_);
    hooks_ = std::move(hooks);
}

// The caller must hold mutex_. A user authenticated on two connections appears once for each.
// Connections are numbered from 1, so an except of -1 leaves none out.
std::vector<int> GroupServerModel::memberConnections(const Group& group, int except) const
{
    std::vector<int> out;
    for (const auto& [connection, jid] : users_) {
        if (connection != except && group.members.count(jid) != 0) out.push_back(connection);
    }
    return out;
}

// An existing group with the same id is replaced, its stored messages and files included.
// Failures, silences and invitations are kept in separate maps by gid and stay in force.
void GroupServerModel::addGroup(const std::string& gid, Group group)
{
    std::lock_guard lock(mutex_);
    groups_[gid] = std::move(group);
}

// Hands out a copy taken under the lock, so later messages or joins do not show in it.
std::optional<GroupServerModel::Group> GroupServerModel::group(const std::string& gid) const
{
    std::lock_guard lock(mutex_);
    const auto it = groups_.find(gid);
    if (it == groups_.end()) return std::nullopt;
    return it->second;
}

// The text goes into the error element as it stands, so it must be a complete XML element such as
// "<not-allowed/>". The gid needs no added group: a failure is looked up before the group is
// reported as unknown.
void GroupServerModel::failGroup(const std::string& gid, const std::string& conditionElement)
{
    std::lock_guard lock(mutex_);
    failures_[gid] = conditionElement;
}

// Takes no lock itself, because failGroup locks the same non-recursive mutex. The two values are
// encoded here since failGroup's text is later written without encoding.
void GroupServerModel::transferGroup(const std::string& gid, const std::string& newAddress)
{
    failGroup(gid, "<group-transfer><group id='" + enc(gid) + "' new_addr='" + enc(newAddress) + "'/></group-transfer>");
}

void GroupServerModel::silenceGroup(const std::string& gid, bool silent)
{
    std::lock_guard lock(mutex_);
    silent_[gid] = silent;
}

// Lifts a silence as well as a failure.
void GroupServerModel::clearFailures(const std::string& gid)
{
    std::lock_guard lock(mutex_);
    failures_.erase(gid);
    silent_.erase(gid);
}

// Message fields are stored decoded, so each text is encoded again here. It touches no shared
// state and needs no lock.
std::string GroupServerModel::messageStanza(const std::string& gid, const Message& m, bool history)
{
    return "<message type='group' from='" + enc(m.fromJID) + "' gid='" + enc(gid) + "' id='" + enc(m.id) + "' t='" +
           std::to_string(m.millis) + "'>" + (history ? "<x xmlns='tavor:gs:history'/>" : "") + "<from name='" +
           enc(m.fromName) + "'/><body face='0'>" + enc(m.text) + "</body></message>";
}

// The script holds a shared_ptr to the model, which keeps the model alive as long as the server
// keeps the script. The model must therefore already be owned by a shared_ptr, or shared_from_this
// throws.
GroupServer::Script GroupServerModel::script()
{
    return [self = shared_from_this()](const GroupStanza& stanza) { return self->answer(stanza); };
}

// The lock is already released when answerLocked returns, so the collected actions run unlocked.
// They finish before the reply is handed back, which means the other members are pushed a message
// before its sender's echo is returned.
GroupServer::Reply GroupServerModel::answer(const GroupStanza& stanza)
{
    After after;
    GroupServer::Reply reply = answerLocked(stanza, after);
    for (const auto& run : after) run();
    return reply;
}

GroupServer::Reply GroupServerModel::answerLocked(const GroupStanza& stanza, After& after)
{
    using Reply = GroupServer::Reply;
    const std::string ns = stanza.queryNamespace();
    const std::string id = stanza.attribute("id");
    const std::string head = "<iq type='result' id='" + enc(id) + "' from='gs' to='" + enc(stanza.attribute("from")) + "'>";
    std::lock_guard lock(mutex_);
    // The tokenOf hook alone switches on the tie between connections and users. Without it the
    // stanza's from is taken at its word and membership is not checked.
    const bool routing = static_cast<bool>(hooks_.tokenOf);
    if (stanza.name == "iq" && ns == "tavor:gs:auth") {
        if (!routing) return {};  // the default
        const std::string jid = bareOf(stanza.attribute("from"));
        // This hook is called with mutex_ held, unlike the collected ones, so it must not call a
        // model method that takes the lock.
        const std::string token = hooks_.tokenOf(jid);
        if (jid.empty() || token.empty() || stanza.childText("token") != token) {
            // A failed attempt also unties a user who authenticated earlier on this connection,
            // and later group requests from it have no speaker.
            users_.erase(stanza.connection);
            return {Reply::Action::Answer,
                    head + "<query xmlns='tavor:gs:auth'><error><not-authorized/></error></query></iq>"};
        }
        users_[stanza.connection] = jid;
        return {Reply::Action::Answer, head + "<query xmlns='tavor:gs:auth'/></iq>"};
    }
    if (stanza.name == "iq" && ns == "tavor:ping") return {};  // the default
    const std::string gid = stanza.name == "message" ? stanza.attribute("gid") : stanza.childAttribute("group", "id");
    // Who speaks: the user the connection authenticated as (without routing, the stanza's from).
    std::string speaker = bareOf(stanza.attribute("from"));
    if (routing) {
        const auto user = users_.find(stanza.connection);
        speaker = user == users_.end() ? std::string() : user->second;
    }
    // An Answer with empty text sends nothing. Silence is tested first, so it also hides a failure
    // set for the same group.
    if (silent_[gid]) return {Reply::Action::Answer, ""};
    const auto group = groups_.find(gid);
    std::string condition;
    // A chosen failure takes precedence over item-not-found, and both take precedence over the
    // membership check.
    if (const auto failure = failures_.find(gid); failure != failures_.end()) condition = failure->second;
    if (group == groups_.end() && condition.empty()) condition = "<item-not-found/>";
    const std::string action = stanza.name == "iq" ? stanza.childAttribute("action", "type") : std::string();
    const bool accepting = ns == "tavor:gs:user" && action == "invite" && stanza.contains("<accept");
    // An empty condition means the group was found, so group may be dereferenced from here on. The
    // one request open to a non-member is accepting an invitation noted for that same user.
    if (condition.empty() && routing && group->second.members.count(speaker) == 0 &&
        !(accepting && invited_[gid].count(speaker) != 0)) {
        condition = "<not-allowed/>";
    }
    if (!condition.empty()) {
        if (stanza.name == "message") {
            return {Reply::Action::Answer,
                    "<message type='result' id='" + enc(id) + "'><error>" + condition + "</error></message>"};
        }
        return {Reply::Action::Answer,
                head + "<query xmlns='" + enc(ns) + "'><error>" + condition + "</error></query></iq>"};
    }
    Group& g = group->second;
    if (stanza.name == "iq" && ns == "tavor:gs:ft" && hooks_.files != nullptr) {
        return answerTransferLocked(stanza, gid, g, speaker);
    }
    if (stanza.name == "message") {
        Message message;
        message.id = "m" + std::to_string(nextMessage_++);
        // The server says who speaks: a from naming somebody else than the connection's user
        // is replaced by that user.
        message.fromJID = stanza.attribute("from");
        // Only the bare JIDs are compared, so a matching from keeps its resource. For the user
        // "ann@host", "ann@host/phone" stays, while "bob@host/pc" becomes "ann@host".
        if (routing && bareOf(message.fromJID) != speaker) message.fromJID = speaker;
        message.fromName = stanza.childAttribute("from", "name");
        message.text = stanza.childText("body");
        // Message time is a counter, not the wall clock: the first message gets 1700000001000 and
        // each later one, in whichever group, 1000 more. Tests thus see repeatable, strictly
        // rising times.
        message.millis = clockMillis_ += 1000;
        g.messages.push_back(message);
        // The echo keeps the sender's own from and body elements as they were written.
        const auto inner = stanza.text.find("<from");
        const auto close = stanza.text.rfind("</message>");
        // The slice is already XML and is copied without encoding, which would escape it twice.
        // From "<message gid='g'><from name='A'/><body>hi</body></message>" it keeps "<from
        // name='A'/><body>hi</body>". If either marker is absent the echo has no content.
        const std::string body =
            inner == std::string::npos || close == std::string::npos ? std::string() : stanza.text.substr(inner, close - inner);
        const std::string echo = "<message type='group' from='" + enc(message.fromJID) + "' gid='" + enc(gid) + "' id='" +
                                 message.id + "' t='" + std::to_string(message.millis) + "'>" + body + "</message>";
        if (routing && hooks_.push) {
            // Only the sending connection is left out, as it gets the echo as its reply. The
            // sender's other connections are pushed the message like those of other members.
            for (const int connection : memberConnections(g, stanza.connection)) {
                after.push_back([push = hooks_.push, connection, echo] { (void)push(connection, echo); });
            }
        }
        return {Reply::Action::Answer, echo};
    }
    if (stanza.name != "iq") return {};
    if (ns == "tavor:gs:user" && action == "invite") {
        if (accepting) {
            const auto invitation = invited_[gid].find(speaker);
            if (invitation != invited_[gid].end()) invited_[gid].erase(invitation);
            // Somebody who is already a member keeps the present role, and joined is not reported
            // again.
            if (g.members.count(speaker) == 0) {
                g.members[speaker] = "member";
                const std::string name = stanza.childAttribute("from", "name");
                if (!name.empty()) g.memberNames[speaker] = name;
                if (hooks_.joined) after.push_back([joined = hooks_.joined, gid, speaker] { joined(gid, speaker); });
            }
        } else if (stanza.contains("<request")) {
            // Present members are skipped. Inviting the same user again overwrites the noted
            // inviter and is reported once more.
            for (const std::string& to : splitComma(ImXmlScanner::childText(stanza.text, "to"))) {
                const std::string invitee = bareOf(to);
                if (g.members.count(invitee) != 0) continue;
                invited_[gid][invitee] = speaker;
                if (hooks_.invited) {
                    after.push_back([invited = hooks_.invited, gid, speaker, invitee] { invited(gid, speaker, invitee); });
                }
            }
        } else {
            invited_[gid].erase(speaker);
        }
        return {Reply::Action::Answer, head + "</iq>"};
    }
    if (ns == "tavor:gs:info" && action == "poll") {
        return {Reply::Action::Answer,
                head + "<query xmlns='tavor:gs:info'><group id='" + enc(gid) + "' name='" + enc(g.name) + "'><title>" +
                    enc(g.title) + "</title><notice>" + enc(g.notice) + "</notice><owner name='" + enc(g.ownerName) +
                    "'>" + enc(g.ownerJID) + "</owner><member count='" + std::to_string(g.members.size()) +
                    "'/></group></query></iq>"};
    }
    if (ns == "tavor:gs:user" && action == "poll") {
        std::string items;
        for (const auto& [jid, role] : g.members) {
            const auto name = g.memberNames.find(jid);
            // The name attribute is left out altogether, not sent empty, when no name is stored
            // for the member.
            items += "<u i='" + enc(jid) + "'" + (name == g.memberNames.end() ? "" : " n='" + enc(name->second) + "'") +
                     " r='" + enc(role) + "'/>";
        }
        return {Reply::Action::Answer,
                head + "<query xmlns='tavor:gs:user'><group id='" + enc(gid) + "'/><member>" + items + "</member></query></iq>"};
    }
    if (ns == "tavor:gs:history") {
        std::string out;
        for (const auto& m : g.messages) out += messageStanza(gid, m, true);
        // The stored messages, oldest first, and the closing result go out as one text. The result
        // comes last, so a client can take it as the end of the history.
        return {Reply::Action::Answer, out + head + "</iq>"};
    }
    if (ns == "tavor:gs:fs_list") {
        std::string files;
        for (const auto& f : g.files) {
            files += "<file id='" + enc(f.fid) + "' name='" + enc(f.name) + "' size='" + std::to_string(f.size) +
                     "' hash='" + enc(f.hash) + "' date='" + enc(f.stamp) + "'><sender name='" + enc(f.senderName) +
                     "'>" + enc(f.senderJID) + "</sender><stamp>" + enc(f.stamp) + "</stamp></file>";
        }
        return {Reply::Action::Answer,
                head + "<query xmlns='tavor:gs:fs_list'><group id='" + enc(gid) + "'><files ver='" + enc(g.filesVersion) +
                    "' limit='" + std::to_string(g.filesLimit) + "' update='" + std::to_string(g.filesUpdate) + "'>" +
                    files + "</files></group></query></iq>"};
    }
    // All three fields are overwritten, so an update without a name attribute empties the name.
    // The reply is the plain result below.
    if (ns == "tavor:gs:info" && action == "update") {
        g.name = stanza.childAttribute("group", "name");
        g.title = ImXmlScanner::childText(stanza.text, "title");
        g.notice = ImXmlScanner::childText(stanza.text, "notice");
    }
    return {Reply::Action::Answer, head + "</iq>"};
}

// Runs with mutex_ held and needs hooks_.files set. The file server must not call fileUploaded on
// this thread from within one of these calls, since that method takes the same lock.
GroupServer::Reply GroupServerModel::answerTransferLocked(const GroupStanza& stanza, const std::string& gid,
                                                          const Group& group, const std::string& speaker)
{
    using Reply = GroupServer::Reply;
    FileServer& files = *hooks_.files;
    const std::string head = "<iq type='result' id='" + enc(stanza.attribute("id")) + "' from='gs' to='" +
                             enc(stanza.attribute("from")) + "'><query xmlns='tavor:gs:ft'><group id='" + enc(gid) +
                             "'/>";
    // The head leaves the query element open and this closes it, so content must be whole
    // elements. refuse takes a bare condition name, unlike failGroup, which takes a full element.
    const auto answer = [&](const std::string& content) {
        return Reply{Reply::Action::Answer, head + content + "</query></iq>"};
    };
    const auto refuse = [&](const std::string& condition) { return answer("<error><" + condition + "/></error>"); };
    const std::string action = stanza.childAttribute("action", "type");
    // A transfer takes two requests with the same action: the first registers it and returns a
    // session id, the second carries this element and names that id.
    const bool activation = stanza.contains("<activate/>");
    // The member names itself to the file server with its user id.
    const std::string uid = speaker.substr(0, speaker.find('@'));
    const std::string streamHost =
        "<streamhost host='127.0.0.1' id='fs1' port='" + std::to_string(files.tcpPort()) + "' ranged='1'/>";

    if (action == "upload" && !activation) {
        if (stanza.childAttribute("range", "job") != "new") return refuse("item-not-found");  // nothing is kept to restart
        MessageFile file;
        file.gid = gid;
        file.imgid = stanza.childAttribute("file", "imgid");
        file.kind = stanza.childAttribute("file", "type");
        file.senderJID = speaker;
        const auto name = group.memberNames.find(speaker);
        file.senderName = name == group.memberNames.end() ? uid : name->second;
        const std::string size = stanza.childAttribute("file", "size");
        // At most 18 digits are accepted, which fit in 64 bits, so stoll cannot overflow or throw.
        // Empty, longer or non-digit text such as "12a" becomes 0 and is refused below.
        file.size = size.empty() || size.size() > 18 || size.find_first_not_of("0123456789") != std::string::npos
                        ? 0
                        : std::stoll(size);
        if (file.imgid.empty() || file.size <= 0 || file.size > kMaxMessageFile) return refuse("not-acceptable");
        // The id keys messageFiles_ and is also handed to the file server, which is how content
        // and fileUploaded find the same file later. Downloads draw on the same counter: after
        // "gf1" the next download is "gd2".
        const std::string id = "gf" + std::to_string(nextFile_++);
        files.expectUpload(id, uid, id, file.size);
        messageFiles_[id] = std::move(file);
        return answer("<action type='upload'/><sid>" + id + "</sid><stamp>" + transferStamp() + "</stamp>" + streamHost);
    }
    if (action == "upload") {
        const std::string id = stanza.childText("sid");
        const auto file = messageFiles_.find(id);
        // Only the member who registered the upload may activate it. Others get the same answer as
        // for an unknown id.
        if (file == messageFiles_.end() || file->second.senderJID != speaker) return refuse("item-not-found");
        const auto held = static_cast<std::int64_t>(files.content(id).size());
        // Asks for what is still missing: with 400 of 1000 bytes held, the offset is 400 and the
        // length 600.
        return answer("<sid>" + enc(id) + "</sid><range offset='" + std::to_string(held) + "' length='" +
                      std::to_string(file->second.size - held) + "'/>");
    }
    if (action == "download_msg_file") {
        const std::string imgid = stanza.childText("imgid");
        auto found = messageFiles_.end();
        for (auto it = messageFiles_.begin(); it != messageFiles_.end(); ++it) {
            // The loop does not stop at a match, so among uploads sharing an image id the last in
            // the map's string order is taken.
            if (it->second.gid == gid && it->second.imgid == imgid) found = it;
        }
        if (found == messageFiles_.end()) return refuse("item-not-found");
        if (!found->second.complete) return refuse("upload-not-complete");
        FileServerEntry served;
        served.content = files.content(found->first);
        // Each request registers a download of its own, tied to the asking member's user id. The
        // size and hash sent come from the bytes held, not from the size declared at upload.
        const std::string sid = "gd" + std::to_string(nextFile_++);
        files.addDownload(sid, uid, sid, served.content);
        const MessageFile& file = found->second;
        return answer("<action type='download_msg_file'/><sid>" + sid + "</sid><sender name='" + enc(file.senderName) +
                      "'>" + enc(file.senderJID) + "</sender><file size='" + std::to_string(served.content.size()) +
                      "' hash='" + served.md5() + "' imgid='" + enc(imgid) + "'/>" + streamHost);
    }
    if (action == "download" && activation) {
        // Starts the stream of this member's own download only (the file server knows it by
        // session id and user id).
        const std::string offset = stanza.childAttribute("range", "offset");
        // Same digit rule as for the upload size; an absent or malformed offset starts the stream
        // at 0.
        const bool number = !offset.empty() && offset.size() <= 18 && offset.find_first_not_of("0123456789") == std::string::npos;
        files.activateDownload(stanza.childText("sid"), uid, number ? std::stoll(offset) : 0);
        return answer("");
    }
    return refuse("feature-not-implemented");
}

void GroupServerModel::fileUploaded(const std::string& uploadId)
{
    std::vector<std::function<void()>> after;
    {
        std::lock_guard lock(mutex_);
        const auto file = messageFiles_.find(uploadId);
        // Unknown ids and repeated reports are ignored, so the members are told of a file at most
        // once.
        if (file == messageFiles_.end() || file->second.complete) return;
        // Set before the checks below, so the file can be downloaded even when there is no push
        // hook to announce it.
        file->second.complete = true;
        const auto group = groups_.find(file->second.gid);
        if (group == groups_.end() || !hooks_.push) return;
        const std::string added =
            GroupTransferScript::messageFileAdded(file->second.gid, file->second.imgid, file->second.kind);
        for (const int connection : memberConnections(group->second, -1)) {
            // Leaves out the sender on all of their connections, where a group message leaves out
            // just the sending one. The lookup adds no entry, because the connection numbers come
            // from users_ itself.
            if (users_[connection] == file->second.senderJID) continue;
            after.push_back([push = hooks_.push, connection, added] { (void)push(connection, added); });
        }
    }
    // Outside the block above, so the lock is free while the pushes run.
    for (const auto& run : after) run();
}

}  // namespace kvtest
