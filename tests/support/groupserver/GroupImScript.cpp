/*
 * Answers a client's group requests on the loopback IM server and pushes group events to it. Tests
 * set the groups, token, push states and failures; answer(), installed as the IM server's script,
 * picks a reply by the namespace and type found in the stanza text and records what was asked.
 * Stanzas it does not recognise go to the fallback script, if there is one. In the other direction
 * push() wraps a payload in an event stanza, and the static builders at the end make those
 * payloads. One mutex guards the settings and the records.
 */
#include "tests/support/groupserver/GroupImScript.h"

#include <regex>
#include <utility>

#include "tests/support/imserver/ImXmlScanner.h"

namespace kvtest {

namespace {

// The word boundaries keep "group" from matching "<groups" and "id" from matching inside "gid=".
// Tag and key are spliced into the pattern, so they must be plain words. The value is decoded, and
// a missing attribute gives "".
std::string attributeIn(const std::string& text, const std::string& tag, const std::string& key)
{
    const std::regex pattern("<" + tag + "\\b[^>]*\\b" + key + "=['\"]([^'\"]*)['\"]");
    std::smatch match;
    return std::regex_search(text, match, pattern) ? ImXmlScanner::decode(match[1].str()) : std::string();
}

// Ends with the query element open; the caller adds the content and "</query></iq>". The id is
// echoed so that the client can match the answer to its request.
std::string resultHead(const ImStanza& stanza, const std::string& ns)
{
    return "<iq type='result' from='es' to='" + GroupImScript::escape(stanza.attribute("from")) + "' id='" +
           GroupImScript::escape(stanza.attribute("id")) + "'><query xmlns='" + ns + "'>";
}

std::string errorAnswer(const ImStanza& stanza, int code)
{
    return "<iq type='error' id='" + GroupImScript::escape(stanza.attribute("id")) + "'><error code='" +
           std::to_string(code) + "'/></iq>";
}

// An empty text still counts as handled: nothing is sent, and the IM server does not add an answer
// of its own.
ImServer::Reply answerWith(std::string text)
{
    ImServer::Reply reply;
    reply.action = ImServer::Reply::Action::Answer;
    reply.text = std::move(text);
    return reply;
}

}  // namespace

GroupImScript::GroupImScript(ImServer& im, std::string clientJid) : im_(im), clientJid_(std::move(clientJid))
{
    im_.setScript([this](const ImStanza& stanza) { return answer(stanza); });
}

// The installed lambda holds this, so the script is removed while the members still exist.
GroupImScript::~GroupImScript() { im_.setScript({}); }

void GroupImScript::setFallback(ImServer::Script fallback)
{
    std::lock_guard lock(mutex_);
    fallback_ = std::move(fallback);
}

void GroupImScript::setGroups(std::vector<ImGroup> groups, int total, int available)
{
    std::lock_guard lock(mutex_);
    // The totals are reported as given and are not derived from the list, so a test can announce
    // figures that differ from the number of groups.
    groups_ = std::move(groups);
    total_ = total;
    available_ = available;
}

void GroupImScript::addKnownGroup(ImGroup group)
{
    std::lock_guard lock(mutex_);
    // Found by single-group requests only, never part of the list. The key is read before the
    // group is moved from, as the move happens in the assignment, after operator[] has returned.
    known_[group.id] = std::move(group);
}

void GroupImScript::failLists(int count, int code)
{
    std::lock_guard lock(mutex_);
    // The next count list requests get this code, then lists work again. Single-group requests
    // neither fail nor use up the count.
    failingLists_ = count;
    listErrorCode_ = code;
}

void GroupImScript::silenceLists(bool on)
{
    std::lock_guard lock(mutex_);
    // Silence is checked before failures, so failures planned by failLists() are not used up while
    // it is on.
    silentLists_ = on;
}

void GroupImScript::setToken(std::string token)
{
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
}

void GroupImScript::failTokens(int count, int code)
{
    std::lock_guard lock(mutex_);
    failingTokens_ = count;
    tokenErrorCode_ = code;
}

void GroupImScript::setPushState(const std::string& gid, int state)
{
    std::lock_guard lock(mutex_);
    // A group without an entry here is reported with state 1. Updates sent by the client are only
    // recorded and do not change this map.
    pushStates_[gid] = state;
}

void GroupImScript::setCreatedGroup(std::optional<ImGroup> group)
{
    std::lock_guard lock(mutex_);
    // With no group set, a create request is answered with not-allowed.
    created_ = std::move(group);
}

int GroupImScript::listRequests() const
{
    std::lock_guard lock(mutex_);
    return listRequests_;
}

int GroupImScript::tokenRequests() const
{
    std::lock_guard lock(mutex_);
    return tokenRequests_;
}

std::vector<std::string> GroupImScript::singleGroupRequests() const
{
    std::lock_guard lock(mutex_);
    return singleRequests_;
}

std::vector<GroupImScript::Ack> GroupImScript::acks() const
{
    std::lock_guard lock(mutex_);
    return acks_;
}

std::vector<std::string> GroupImScript::pushStateUpdates() const
{
    std::lock_guard lock(mutex_);
    return pushUpdates_;
}

std::string GroupImScript::escape(const std::string& text) { return ImXmlScanner::encode(text); }

// Called by answer() with the mutex held, so it must not lock: std::mutex is not recursive.
std::string GroupImScript::groupElement(const ImGroup& group) const
{
    return "<group id='" + escape(group.id) + "' name='" + escape(group.name) + "' addr='" + escape(group.addr) +
           "' code='" + escape(group.code) + "'/>";
}

ImServer::Reply GroupImScript::answer(const ImStanza& stanza)
{
    ImServer::Script fallback;
    {
        std::lock_guard lock(mutex_);
        // Copied here and called after the block, so the fallback runs without the lock and may
        // use this object's methods. Recognised stanzas return from inside the block.
        fallback = fallback_;
        if (stanza.name == "iq" && stanza.contains("xmlns='tavor:gs:list'")) {
            if (stanza.contains("type='nopush'")) {
                // Counted before the silence and failure checks, so unanswered and refused list
                // requests are included.
                ++listRequests_;
                if (silentLists_) return answerWith("");
                if (failingLists_ > 0) {
                    --failingLists_;
                    return answerWith(errorAnswer(stanza, listErrorCode_));
                }
                std::string groups;
                for (const auto& group : groups_) groups += groupElement(group);
                return answerWith(resultHead(stanza, "tavor:gs:list") + "<resource total='" + std::to_string(total_) +
                                  "' avail='" + std::to_string(available_) + "'/><groups>" + groups +
                                  "</groups></query></iq>");
            }
            const std::string id = attributeIn(stanza.text, "group", "id");
            // Recorded even when the lookup fails; a request without a group id is recorded as "".
            singleRequests_.push_back(id);
            const ImGroup* found = nullptr;
            // The listed groups come before the known ones, and among duplicates the last one wins
            // as the loop does not stop. The pointer refers into the members, so it is valid only
            // under the lock.
            for (const auto& group : groups_) {
                if (group.id == id) found = &group;
            }
            if (auto it = known_.find(id); !found && it != known_.end()) found = &it->second;
            if (!found) return answerWith(errorAnswer(stanza, 404));
            return answerWith(resultHead(stanza, "tavor:gs:list") + groupElement(*found) + "</query></iq>");
        }
        if (stanza.name == "iq" && stanza.contains("xmlns='tavor:gs:auth'")) {
            ++tokenRequests_;
            if (failingTokens_ > 0) {
                --failingTokens_;
                return answerWith(errorAnswer(stanza, tokenErrorCode_));
            }
            return answerWith(resultHead(stanza, "tavor:gs:auth") + "<token>" + escape(token_) +
                              "</token></query></iq>");
        }
        if (stanza.name == "iq" && stanza.contains("xmlns='tavor:gs:mobile_push'")) {
            if (stanza.contains("type='poll_status'")) {
                std::string ids = attributeIn(stanza.text, "group", "ids");
                std::string groups;
                std::size_t start = 0;
                // Splits the comma-separated ids and drops empty ones: "7,,9" gives 7, then "" at
                // start 2, then 9. The <= lets a trailing comma end in an empty piece, and an
                // empty list yields an empty groups element.
                while (start <= ids.size()) {
                    const auto comma = ids.find(',', start);
                    const std::string gid = ids.substr(start, comma == std::string::npos ? std::string::npos
                                                                                          : comma - start);
                    if (!gid.empty()) {
                        const auto state = pushStates_.find(gid);
                        groups += "<group id='" + escape(gid) + "' status='" +
                                  std::to_string(state == pushStates_.end() ? 1 : state->second) + "'/>";
                    }
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
                return answerWith(resultHead(stanza, "tavor:gs:mobile_push") + "<groups>" + groups +
                                  "</groups></query></iq>");
            }
            // Static, so the pattern is compiled once. It expects id directly followed by status;
            // entries written otherwise are not recorded.
            static const std::regex entry("<group id=['\"]([^'\"]*)['\"] status=['\"]([^'\"]*)['\"]");
            for (auto it = std::sregex_iterator(stanza.text.begin(), stanza.text.end(), entry);
                 it != std::sregex_iterator(); ++it) {
                // Kept as "id=status", for example "g1=0", with the id as it stood in the XML, not
                // decoded.
                pushUpdates_.push_back((*it)[1].str() + "=" + (*it)[2].str());
            }
            return answerWith("<iq type='result' id='" + escape(stanza.attribute("id")) + "'/>");
        }
        if (stanza.name == "iq" && stanza.contains("xmlns='tavor:gs:manage'") && stanza.contains("type='create_group'")) {
            if (!created_) {
                // The refusal travels inside a result stanza, unlike the list and token failures,
                // which are iq errors.
                return answerWith(resultHead(stanza, "tavor:gs:manage") + "<error><not-allowed/></error></query></iq>");
            }
            return answerWith(resultHead(stanza, "tavor:gs:manage") + groupElement(*created_) + "</query></iq>");
        }
        if (stanza.name == "iq" && stanza.contains("xmlns='tavor:event'")) {
            if (stanza.contains("type='receive'")) {
                // This is the client's acknowledgement of an event that push() sent with a mid.
                acks_.push_back({attributeIn(stanza.text, "action", "event"), attributeIn(stanza.text, "action", "mid")});
                return answerWith("<iq type='result' id='" + escape(stanza.attribute("id")) + "'/>");
            }
            if (stanza.contains("type='poll'")) {
                // An empty query tells the client that no events are waiting. Any other event type
                // leaves the block and goes to the fallback.
                return answerWith(resultHead(stanza, "tavor:event") + "</query></iq>");
            }
        }
    }
    // Without a fallback the default reply leaves the stanza to the IM server's built-in answers.
    return fallback ? fallback(stanza) : ImServer::Reply{};
}

bool GroupImScript::push(const std::string& event, const std::string& mid, const std::string& payload)
{
    // Only an event with a mid asks for an acknowledgement; with an empty mid both attributes are
    // left out.
    const std::string ack = mid.empty() ? std::string() : " ack='1' mid='" + escape(mid) + "'";
    // The payload goes in unescaped because it is XML already. The builders below escape the texts
    // they are given, so tests pass plain text to them and the result straight to here.
    return im_.push("<iq type='set' from='es' to='" + escape(clientJid_) +
                    "' id='ev'><query xmlns='tavor:event'><action type='" + escape(event) + "'" + ack +
                    "/><stamp>20261201T08:30:00</stamp><payload>" + payload + "</payload></query></iq>");
}

std::string GroupImScript::groupUpdate(const std::string& gid, const std::string& name, const std::string& title,
                                       const std::string& notice)
{
    return "<group id='" + escape(gid) + "' name='" + escape(name) + "'/><title>" + escape(title) + "</title><notice>" +
           escape(notice) + "</notice>";
}

std::string GroupImScript::serviceMove(const std::string& gid, const std::string& newAddr)
{
    return "<action>reset</action><group id='" + escape(gid) + "' new_addr='" + escape(newAddr) + "'/>";
}

// Takes the available count first, the reverse of setGroups(); both are ints, so swapped arguments
// would still compile.
std::string GroupImScript::resources(int available, int total)
{
    return "<resource avail='" + std::to_string(available) + "' total='" + std::to_string(total) + "'/>";
}

std::string GroupImScript::groupOnly(const std::string& gid) { return "<group id='" + escape(gid) + "'/>"; }

// Title, notice, owner and member count sit inside the group element and only the sender follows
// it, whereas groupUpdate() puts title and notice beside the group.
std::string GroupImScript::invitation(const ImGroup& group, const std::string& title, const std::string& notice,
                                      const std::string& ownerName, const std::string& ownerJid, int members,
                                      int limit, const std::string& fromName, const std::string& fromJid)
{
    return "<group id='" + escape(group.id) + "' name='" + escape(group.name) + "' code='" + escape(group.code) +
           "' addr='" + escape(group.addr) + "'><title>" + escape(title) + "</title><notice>" + escape(notice) +
           "</notice><owner name='" + escape(ownerName) + "'>" + escape(ownerJid) +
           "</owner><createtime>20261201T08:30:00</createtime><member count='" + std::to_string(members) +
           "' limit='" + std::to_string(limit) + "'/></group><from name='" + escape(fromName) + "'>" +
           escape(fromJid) + "</from>";
}

std::string GroupImScript::memberChanges(const ImGroup& group, const std::vector<ImMemberChange>& changes)
{
    std::string out = "<group id='" + escape(group.id) + "' name='" + escape(group.name) + "' code='" +
                      escape(group.code) + "'/><member>";
    // The changes keep their order, and an empty list still gives "<member></member>".
    for (const auto& c : changes) {
        out += "<u i='" + escape(c.jid) + "' n='" + escape(c.name) + "' type='" + escape(c.type) + "'/>";
    }
    return out + "</member>";
}

std::string GroupImScript::ownerChange(const std::string& gid, const std::string& ownerName,
                                       const std::string& ownerJid)
{
    // The name is an attribute and the JID the element's text, as for the owner in invitation().
    return "<group id='" + escape(gid) + "'/><new_owner name='" + escape(ownerName) + "'>" + escape(ownerJid) +
           "</new_owner>";
}

std::string GroupImScript::fileChange(const std::string& gid, const std::string& sid)
{
    return "<group id='" + escape(gid) + "'/><sid>" + escape(sid) + "</sid>";
}

// Differs from fileChange() in naming the file by an imgid element instead of a sid.
std::string GroupImScript::messageFile(const std::string& gid, const std::string& imgid)
{
    return "<group id='" + escape(gid) + "'/><imgid>" + escape(imgid) + "</imgid>";
}

}  // namespace kvtest
