/*
 * Plays the server side of a messaging company for tests: it answers TCP and long-poll clients
 * from a read-only DemoCompany plus mutable state of its own, all guarded by one mutex. A stanza
 * enters through the scripts that attach() installs and passes through handle() to a handler,
 * which collects deliveries in an Out list. Once the lock is released, texts for the calling
 * session become its answer and the rest go to send(). A background thread runs delayed assistant
 * replies, turns finished uploads into offers and changes colleagues' presence. attach() comes
 * first; detach() stops the thread and removes the scripts.
 */
#include "tests/support/demo/DemoImService.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <random>
#include <utility>

#include "tests/support/fileserver/FileServer.h"
#include "tests/support/imserver/ImHttpServer.h"
#include "tests/support/imserver/ImServer.h"
#include "tests/support/imserver/ImXmlScanner.h"

// How a failure is contained: every stanza a client sends is handled under the service's lock
// by code that only reads the stanza's text through the scanner's helpers (missing parts read
// as ""), so a malformed or hostile stanza ends in an error answer or is dropped; nothing it
// carries is written back unescaped. What goes to other sessions is collected first and
// written after the lock is released, so that a slow or closed connection never holds up the
// others; a chat that no open session takes is kept for its recipient's next login.

namespace kvdemo {

namespace {

using kvtest::ImStanza;
using kvtest::ImXmlScanner;

// Serves both as the namespace of requests on single kept messages and, inside a disco#items
// query, as the mark of a request for their list.
constexpr const char* kOfflineNs = "http://jabber.org/protocol/offline";
// Marks the x element of room presences, member lists and invitations; invite() refuses a message
// whose x element lacks it.
constexpr const char* kMucUserNs = "http://jabber.org/protocol/muc#user";
// How many deliveries to a long-poll session are remembered until its client polls them.
constexpr std::size_t kHttpQueuedKept = 256;

// A file offer pushed to a receiver (kept for the next login when no session takes it).
bool isFileOffer(const std::string& text)
{
    // The match is on literal text, so it depends on the exact spelling checkUploads() gives the
    // offer: single quotes and nothing between the two tags. Change both together, or send() no
    // longer remembers offers queued for long-poll sessions.
    return text.find("xmlns='tavor:ft'><action type='push'/>") != std::string::npos;
}
// What the assistant says to a chat, in turn, when nothing in it asks for more.
constexpr const char* kAssistantLines[] = {
    "Interesting, tell me more.",
    "Noted. Anything else?",
    "I will pass that on to the team.",
    "Good question. The sandbox has about 300 colleagues you can browse in the directory.",
};

std::string enc(const std::string& text) { return ImXmlScanner::encode(text); }

// The decoded value of attribute `key` of the first element `tag` inside `text`, or "".
std::string attributeOf(const std::string& text, const std::string& tag, const std::string& key)
{
    // The space or slash after the name keeps a search for "action" from matching "<actions". An
    // element written without attributes, such as "<body>", is passed over, so its attributes read
    // as "" just like those of a missing element.
    std::size_t open = text.find("<" + tag + " ");
    if (open == std::string::npos) open = text.find("<" + tag + "/");
    if (open == std::string::npos) return {};
    const auto close = text.find('>', open);
    if (close == std::string::npos) return {};
    std::string name;
    std::map<std::string, std::string> attributes;
    // The piece handed over includes both angle brackets: for "<body face='0'>" starting at 5,
    // close is 19 and the length 19 - 5 + 1 = 15.
    ImXmlScanner::parseTag(std::string_view(text).substr(open, close - open + 1), name, attributes);
    const auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
}

// The raw text of the first element `tag` inside `text` ("<tag .../>" or "<tag ...>...</tag>"),
// or "" when there is none.
std::string elementOf(const std::string& text, const std::string& tag)
{
    // The spelling with attributes is looked for in the whole text before the plain and the
    // self-closing ones, so it wins even when another spelling stands earlier.
    std::size_t open = text.find("<" + tag + " ");
    if (open == std::string::npos) open = text.find("<" + tag + ">");
    if (open == std::string::npos) open = text.find("<" + tag + "/");
    if (open == std::string::npos) return {};
    const auto close = text.find('>', open);
    if (close == std::string::npos) return {};
    // A slash right before the bracket means the element is complete as it stands. Without this
    // check the search below would fail, or run on to the closing tag of a later element.
    if (text[close - 1] == '/') return text.substr(open, close - open + 1);
    const auto end = text.find("</" + tag + ">", close);
    if (end == std::string::npos) return {};
    // The 3 counts the "</" and ">" of the closing tag. For "<to>x</to>" at 0, end is 5 and the
    // length 5 + 2 + 3 = 10.
    return text.substr(open, end + tag.size() + 3 - open);
}

// The namespace of the iq's payload: the xmlns of its first child element.
std::string payloadNamespace(const ImStanza& s)
{
    // The first ">" ends the iq's own opening tag and the next "<" opens its payload. An iq
    // without a child gives "", which matches no branch of iq() and so ends in its 501.
    const auto start = s.text.find('>');
    if (start == std::string::npos) return {};
    const auto open = s.text.find('<', start);
    if (open == std::string::npos || s.text.compare(open, 2, "</") == 0) return {};
    const auto close = s.text.find('>', open);
    if (close == std::string::npos) return {};
    std::string name;
    std::map<std::string, std::string> attributes;
    ImXmlScanner::parseTag(std::string_view(s.text).substr(open, close - open + 1), name, attributes);
    return attributes["xmlns"];
}

// Splits at commas and leaves out empty items: "a,,b," gives a and b, and "" gives an empty list.
// Nothing is trimmed, so a space beside a comma stays part of the item.
std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // The comparison includes size() itself: after "a," start is 2, one more turn finds an empty
    // item and skips it, and start becomes 3, which ends the loop.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// Without a slash find() gives npos and substr() keeps the whole text, so a JID that is already
// bare passes unchanged.
std::string bareOf(const std::string& jid) { return jid.substr(0, jid.find('/')); }

// The reverse of splitList() for items without commas. The constructor uses it to bring a seeded
// broadcast's recipients into the comma-separated form that a client's delivery has.
std::string joinedList(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

// Compares whole items, so "d1" is not found in "d10,d2" as it would be by a substring search. An
// empty list contains nothing, which is why an absent recipient list selects nobody.
bool listed(const std::string& list, const std::string& id)
{
    const std::vector<std::string> items = splitList(list);
    return std::find(items.begin(), items.end(), id) != items.end();
}

// A GMT time written with strftime's `format`.
std::string gmtStamp(std::time_t seconds, const char* format)
{
    // gmtime_r() fills this local struct instead of a buffer shared between threads. The longer of
    // the two formats in use gives 20 characters for a four-digit year, which fits the 32 with its
    // terminator.
    std::tm gmt{};
    gmtime_r(&seconds, &gmt);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, format, &gmt);
    return stamp;
}

// Now in GMT in the protocol's form ("yyyyMMddTHH:mm:ss"), as the message store stamps what it
// hands over.
std::string protocolStampNow() { return gmtStamp(std::time(nullptr), "%Y%m%dT%H:%M:%S"); }

// Now in GMT as the company's records keep their times ("yyyy-MM-ddTHH:mm:ssZ").
std::string isoStampNow() { return gmtStamp(std::time(nullptr), "%Y-%m-%dT%H:%M:%SZ"); }

// A kept GMT stamp ("yyyy-MM-ddTHH:mm:ssZ") in the protocol's form, as every stamp the service
// writes into a stanza is.
std::string protocolStamp(const std::string& iso)
{
    // Leaving out the hyphens and the Z is the whole conversion: "yyyy-MM-ddT08:30:00Z" becomes
    // "yyyyMMddT08:30:00". A stamp already in the protocol's form passes unchanged.
    std::string out;
    for (const char c : iso) {
        if (c != '-' && c != 'Z') out += c;
    }
    return out;
}

// Only the text is lowered, so the word has to be passed in lower case. It is a substring match:
// "Helpful" mentions "help".
bool mentions(std::string text, std::string word)
{
    // Taking unsigned char keeps bytes above 127, as in UTF-8 text, within the range for which
    // tolower() is defined.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.find(word) != std::string::npos;
}

// The entry of a colleague in the answer to m-users. Partner directories write a shorter one
// without department and title, because there the department tree carries both.
std::string userElement(const DemoUser& u)
{
    return "<u i='" + enc(u.uid) + "' a='" + enc(u.login) + "' n='" + enc(u.name) + "' m='" + enc(u.mobile) + "' d='" +
           enc(u.deptId) + "' t='" + enc(u.titleId) + "'/>";
}

// The vCard fields both card answers share.
std::string cardFields(const DemoUser& u)
{
    std::string out = "<FN>" + enc(u.name) + "</FN><NICKNAME>" + enc(u.login) + "</NICKNAME><TEL><CELL/><NUMBER>" +
                      enc(u.mobile) + "</NUMBER></TEL>";
    // An absent email or photo leaves out its whole element instead of sending it empty. The photo
    // flag alone decides, as there is one shared picture, and its base64 text has no character
    // that needs escaping.
    if (!u.email.empty()) out += "<EMAIL><USERID>" + enc(u.email) + "</USERID></EMAIL>";
    if (u.photo) out += std::string("<PHOTO><TYPE>image/png</TYPE><BINVAL>") + kDemoPhoto + "</BINVAL></PHOTO>";
    return out;
}

// Only the names and the street vary; the rest is fixed text shared by the own company's card and
// the partners' cards. A partner passes its code as the short name.
std::string companyCard(const std::string& full, const std::string& shortName, const std::string& street)
{
    return "<addr><name><full>" + enc(full) + "</full><short>" + enc(shortName) + "</short></name><adr><street>" +
           enc(street) + "</street><locality>Harbour City</locality><pcode>10115</pcode><ctry>Demoland</ctry></adr>"
           "<tel><voice/><number>+49 30 1234567</number></tel><tel><fax/><number>+49 30 1234568</number></tel>"
           "<url>https://demo.kovalt.example</url></addr>";
}

}  // namespace

// Copies what will change (offline messages, broadcasts, room histories and members) out of the
// company, which is shared and const. Deliveries, removals and invitations then touch these copies
// only, so two services over one company do not disturb each other. The company must not be null,
// as it is read at once.
DemoImService::DemoImService(std::shared_ptr<const DemoCompany> company, DemoServiceOptions options)
    : company_(std::move(company)), options_(std::move(options))
{
    // Compressed once and reused in each m-company answer, which works because the company does
    // not change after it is made.
    orgPayload_ = company_->compressedOrgDocument();
    for (const DemoOfflineMessage& m : company_->offline) offline_[m.toJid].push_back(m);
    for (const DemoBroadcast& b : company_->broadcasts) {
        Broadcast seeded;
        seeded.mid = b.id;
        seeded.fromJid = b.fromJid;
        seeded.fromName = b.fromName;
        // Converted on the way in, because broadcastPush() writes the stamp as it finds it and
        // broadcasts from clients are stamped in this form too.
        seeded.stamp = protocolStamp(b.stamp);
        seeded.subject = b.subject;
        seeded.body = b.text;
        seeded.face = "0";
        seeded.toDepts = joinedList(b.toDeptIds);
        seeded.toUsers = joinedList(b.toUids);
        broadcasts_[b.id] = std::move(seeded);
        // The seeded ids are listed apart because these broadcasts count as addressed to everyone,
        // whatever recipients they name: waitingBroadcasts() hands them to each user, and
        // deliverBroadcast() lets each user reply to them.
        seededBroadcasts_.push_back(b.id);
    }
    for (const DemoRoom& room : company_->rooms) {
        roomHistory_[room.jid] = room.history;
        roomMembers_[room.jid] = std::set<std::string>(room.memberUids.begin(), room.memberUids.end());
        roomCreators_[room.jid] = room.creatorUid;
    }
    // A few colleagues are online from the start.
    for (std::size_t i = 7; i < company_->users.size() && churned_.size() < 24; i += 11)
        churned_.insert(company_->jidOf(company_->users[i]));
}

// The servers given to attach() must still exist here, even after an explicit detach(): the
// pointers are kept, and detach() calls into the servers again to remove the scripts.
DemoImService::~DemoImService() { detach(); }

// Connects the service to the servers and starts its thread. A second call returns at once because
// tcp_ stays set, also after detach(). http and files may be null: long-poll is then left out, and
// file transfer is refused with 501.
void DemoImService::attach(kvtest::ImServer& tcp, kvtest::ImHttpServer* http, kvtest::FileServer* files)
{
    {
        std::lock_guard lock(mutex_);
        if (tcp_ != nullptr) return;
        tcp_ = &tcp;
        http_ = http;
        files_ = files;
        stopping_ = false;
    }
    tcp.setScript([this](const ImStanza& s) {
        // Returned untouched, this default reply leaves the stanza to the server; the early
        // returns below all rely on that.
        kvtest::ImServer::Reply reply;
        // The stream, TLS and the keep-alive pings are the server's own business.
        if (s.kind != ImStanza::Kind::Stanza || s.name == "starttls") return reply;
        if (s.name == "iq" && s.contains("tavor:ping")) return reply;
        // Before the login only the login is the service's: the rest gets the server's own
        // refusal.
        if (!loggedIn(s.connection) && !(s.name == "iq" && s.contains("jabber:iq:auth"))) return reply;
        // handle() gives "" where the sender gets no direct reply, as for a chat passed on to a
        // colleague.
        reply.action = kvtest::ImServer::Reply::Action::Answer;
        reply.text = handle(s.connection, s);
        return reply;
    });
    if (http != nullptr) {
        // The long-poll server checks passwords itself and needs the accounts for it, while over
        // TCP login() of this service does the checking.
        for (const Account& a : accounts()) http->addAccount({a.login, a.password, a.jid, a.account, "pip"});
        // The server checks the sign-in and tells who holds each session it opens and when one
        // ends.
        http->setSessionEvents(
            {[this](const std::string& sid, const std::string& fullJid) { httpSessionStarted(sid, fullJid); },
             [this](const std::string& sid, std::vector<std::string> unpolled) { httpSessionEnded(sid, unpolled); }});
        http->setScript([this](const kvtest::ImHttpRequest& r) -> std::optional<kvtest::ImHttpServer::Reply> {
            // Returning nullopt hands the request back to the server. The query of a send is the
            // session id, the same id that httpSessionStarted() registered.
            if (r.kind != kvtest::ImHttpRequest::Kind::Send || r.query.empty()) return std::nullopt;
            // Who speaks is the session the id names: an id the service does not know is left
            // to the server (404), never taken as anyone's.
            int key = 0;
            {
                // The lock covers only the lookup. It has to be released before the stanzas are
                // handled, since handle() takes it itself and may sleep for answerDelay first.
                std::lock_guard lock(mutex_);
                const auto it = httpKeys_.find(r.query);
                if (it == httpKeys_.end()) return std::nullopt;
                key = it->second;
            }
            for (const ImStanza& s : r.stanzas) {
                std::string answer;
                if (s.name == "iq" && s.contains("tavor:ping")) {
                    // Pings are answered here because this script takes over the whole request;
                    // over TCP they are left to the server.
                    answer = "<iq type='result' id='" + enc(s.attribute("id")) + "' to='" + enc(s.attribute("from")) +
                             "' from='" + enc(options_.serverName) + "'><query xmlns='tavor:ping'/></iq>";
                } else {
                    answer = handle(key, s);
                }
                // The answer is queued on the session and reaches the client through its poll. The
                // request itself is then answered with an empty body and status 200.
                if (!answer.empty()) http_->pushTo(r.query, answer);
            }
            return kvtest::ImHttpServer::Reply{200, "<body/>", false};
        });
    }
    // A download then sends nothing until fileTransfer() activates it with the offset the client
    // asked for.
    if (files != nullptr) files->setDownloadsWaitForActivation(true);
    // Started last, so that the pointers the thread's work reads are already set.
    thread_ = std::thread([this] { runThread(); });
}

void DemoImService::detach()
{
    kvtest::ImServer* tcp = nullptr;
    kvtest::ImHttpServer* http = nullptr;
    {
        // The flag is set under the lock so that the thread cannot miss it between testing it and
        // starting to wait. The pointers are copied out because the servers are called below
        // without the lock, which a running script may be waiting for.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tcp = tcp_;
        http = http_;
    }
    wake_.notify_all();
    // The thread is not joinable if attach() never ran or detach() has run before, so a repeated
    // call, such as the destructor's, passes over this.
    if (thread_.joinable()) thread_.join();
    if (tcp != nullptr) tcp->setScript({});
    if (http != nullptr) {
        http->setScript({});
        http->setSessionEvents({});
    }
}

void DemoImService::httpSessionStarted(const std::string& sid, const std::string& fullJid)
{
    const std::string bare = bareOf(fullJid);
    // The resource is what follows the slash: in "u1@kovalt/pc" the bare part has 9 characters and
    // the resource starts at 10. Without a resource "pip" is used, as in login().
    const std::string resource = fullJid.size() > bare.size() ? fullJid.substr(bare.size() + 1) : std::string("pip");
    const DemoUser* user = company_->byJid(bare);
    if (user == nullptr) return;
    // The same user and resource signing in again replaces its earlier session (its client
    // ended without signing out, or starts anew).
    std::vector<std::string> replaced;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, id] : httpIds_) {
            const auto it = sessions_.find(key);
            if (id != sid && it != sessions_.end() && it->second.jid == bare && it->second.resource == resource)
                replaced.push_back(id);
        }
    }
    kvtest::ImHttpServer* http = nullptr;
    {
        std::lock_guard lock(mutex_);
        http = http_;
    }
    // The ids were collected first because ending a session can come back as httpSessionEnded(),
    // which takes the lock and erases from httpIds_, the map walked above.
    for (const std::string& id : replaced) {
        if (http != nullptr) http->endSession(id);
    }
    std::lock_guard lock(mutex_);
    // Long-poll sessions count downwards into negative keys, while TCP connections use their
    // positive numbers and 0 means no particular session. send() and dropSessions() tell the
    // transports apart by the sign alone.
    const int key = --lastHttpKey_;
    httpKeys_[sid] = key;
    httpIds_[key] = sid;
    sessions_[key] = Session{bare, resource, false, false, {}};
    greet(*user);
}

void DemoImService::httpSessionEnded(const std::string& sid, const std::vector<std::string>& unpolled)
{
    std::lock_guard lock(mutex_);
    const auto key = httpKeys_.find(sid);
    if (key != httpKeys_.end()) {
        sessions_.erase(key->second);
        httpIds_.erase(key->second);
        httpKeys_.erase(key);
    }
    // What its poll never took is kept for the addressee's next login, as for someone away,
    // unless another session of the addressee has it.
    std::deque<HttpQueued> queued = std::move(httpQueued_[sid]);
    httpQueued_.erase(sid);
    // Each text left over is matched with the record send() made of it. One without a record, such
    // as a presence, is dropped; a chat returns to the offline store and a file offer to the
    // pending pushes. Erasing the record lets two equal texts use up two records.
    for (const std::string& text : unpolled) {
        const auto it = std::find_if(queued.begin(), queued.end(), [&](const HttpQueued& q) { return q.delivery.text == text; });
        if (it == queued.end()) continue;
        if (!it->takenElsewhere) {
            if (it->delivery.keep) {
                offline_[it->delivery.keep->toJid].push_back(*it->delivery.keep);
            } else {
                pendingPushes_[it->delivery.jid].push_back(it->delivery.text);
            }
        }
        queued.erase(it);
    }
}

// The last field joins login and company code, "demo@kv" for the first user, the same account name
// that login() returns over TCP.
std::vector<DemoImService::Account> DemoImService::accounts() const
{
    std::vector<Account> out;
    out.reserve(company_->users.size());
    for (const DemoUser& u : company_->users)
        out.push_back({u.login, u.password, company_->jidOf(u), u.login + "@" + company_->code});
    return out;
}

int DemoImService::dropSessions()
{
    std::vector<int> tcpSessions;
    {
        // The sessions stop receiving before their connections close: what is routed from now
        // on is kept for the users' next login, not written into a connection that is going
        // away; what was already handed to a connection is written before it closes. What the
        // clients sent before the close is still read and routed.
        std::lock_guard lock(mutex_);
        for (auto& [key, session] : sessions_) {
            // Long-poll sessions have negative keys and are left alone; only TCP connections are
            // closed here.
            if (key <= 0) continue;
            tcpSessions.push_back(key);
            session.closing = true;
        }
    }
    int dropped = 0;
    // Runs after the lock is released and counts only the closes the server confirms, so the
    // result can be lower than the number of sessions marked.
    for (int key : tcpSessions) dropped += tcp_ != nullptr && tcp_->closeConnection(key) ? 1 : 0;
    return dropped;
}

// The set merges several sessions of one user and gives a sorted result. A closing session still
// counts until it is erased, while colleagues who are online only through churn() have no session
// and do not appear.
std::vector<std::string> DemoImService::onlineUsers() const
{
    std::lock_guard lock(mutex_);
    std::set<std::string> out;
    for (const auto& [key, session] : sessions_) {
        if (!session.jid.empty()) out.insert(session.jid);
    }
    return {out.begin(), out.end()};
}

// Counts kept chats only. Invitations and file offers wait in pendingPushes_ and are not included.
std::size_t DemoImService::offlineCount(const std::string& bareJid) const
{
    std::lock_guard lock(mutex_);
    const auto it = offline_.find(bareJid);
    return it == offline_.end() ? 0 : it->second.size();
}

// ---- the stanzas ----

std::string DemoImService::handle(int session, const ImStanza& s)
{
    // Both transports come in here; session is the TCP connection's number or the negative
    // long-poll key. The return value is the text for that session, and everything meant for
    // others has been passed to send() by then.
    if (s.kind != ImStanza::Kind::Stanza) return {};
    // Sleeps before the lock is taken, so that a delayed answer does not keep other clients from
    // the mutex.
    if (options_.answerDelay.count() > 0) std::this_thread::sleep_for(options_.answerDelay);
    Out out;
    {
        std::lock_guard lock(mutex_);
        const auto it = sessions_.find(session);
        if (it == sessions_.end() || it->second.jid.empty()) {
            // Before the login only the login is answered.
            if (s.name == "iq" && s.contains("jabber:iq:auth")) {
                login(session, s, out);
            } else if (s.name == "iq" && (s.attribute("type") == "get" || s.attribute("type") == "set")) {
                out.push_back({session, {}, error(session, s, 401), {}});
            }
            // Presences and messages before the login are dropped.
        } else if (s.name == "iq") {
            // The handlers receive a reference into sessions_. It stays good because none of them
            // adds or erases a session.
            iq(session, it->second, s, out);
        } else if (s.name == "presence") {
            presence(session, it->second, s, out);
        } else if (s.name == "message") {
            message(session, it->second, s, out);
        }
    }
    std::vector<DemoGroup> made;
    std::function<void(const DemoGroup&)> created;
    {
        std::lock_guard lock(mutex_);
        // Taken in a locked step of its own, so that each new group is reported once even when two
        // clients are handled together. Without a callback the list is emptied all the same, and a
        // callback set later does not hear of these groups.
        made = std::exchange(groupsMade_, {});
        created = groupCreated_;
    }
    if (created) {
        // Called without the lock, so the callback may use groups() or joinGroup(). It has
        // finished before the creator's client gets its answer.
        for (const DemoGroup& group : made) created(group);
    }
    std::string own;
    Out others;
    for (Delivery& d : out) {
        // Texts for the calling session are joined in the order they were made, so a room message
        // comes back to its sender in the answer. Chats carry session 0 and go to send(), even one
        // that users write to themselves.
        if (d.session == session) {
            own += d.text;
        } else {
            others.push_back(std::move(d));
        }
    }
    send(std::move(others));
    return own;
}

// Login takes two requests: "get" asks which fields are wanted, "set" brings the digest and opens
// the session. "get" answers alike for every name, and an unknown name gets the same 401 as a
// wrong digest.
void DemoImService::login(int session, const ImStanza& s, Out& out)
{
    const std::string type = s.attribute("type");
    const std::string loginName = s.childText("loginname");
    const std::string id = enc(s.attribute("id"));
    if (type == "get") {
        out.push_back({session, {},
                       "<iq type='result' id='" + id + "'><query xmlns='jabber:iq:auth'><loginname>" + enc(loginName) +
                           "</loginname><digest/></query></iq>",
                       {}});
        return;
    }
    if (type != "set") return;
    const DemoUser* user = company_->byLogin(loginName);
    // The digest is over the stream id the loopback server gives each connection.
    const std::string streamId = "kvstream" + std::to_string(session);
    // Expected is sha1Hex(streamId + sha1Hex(password)); on connection 3 the stream id is
    // "kvstream3". The null test comes first because an unknown user has no password to hash. The
    // texts must be equal, including the case of the hex digits.
    if (user == nullptr || s.childText("digest") != kvtest::ImServer::sha1Hex(streamId + kvtest::ImServer::sha1Hex(user->password))) {
        out.push_back({session, {},
                       "<iq type='error' id='" + id + "'><error code='401' type='auth'><not-authorized "
                       "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>",
                       {}});
        return;
    }
    std::string resource = s.childText("resource");
    if (resource.empty()) resource = "pip";
    const std::string jid = company_->jidOf(*user);
    // Both flags start false, neither available nor closing. Chats therefore reach the session at
    // once, while broadcasts, invitations and file offers wait for its first presence.
    sessions_[session] = Session{jid, resource, false, false, {}};
    greet(*user);
    out.push_back({session, {},
                   "<iq type='result' id='" + id + "' to='" + enc(jid + "/" + resource) +
                       "'><query xmlns='jabber:iq:auth'><account>" + enc(user->login + "@" + company_->code) +
                       "</account></query></iq>",
                   {}});
}

// Puts the assistant's welcome into the user's offline store, once per run, because insert()
// reports false for someone greeted before. Both ways of signing in call it before the client is
// told of its success, so the first list of offline messages already contains it. The caller holds
// the lock.
void DemoImService::greet(const DemoUser& user)
{
    const std::string jid = company_->jidOf(user);
    if (&user == &company_->assistant() || !greeted_.insert(jid).second) return;
    offline_[jid].push_back({"greet-" + std::to_string(++counter_), company_->jidOf(company_->assistant()),
                             company_->assistant().name, jid,
                             "Welcome to Kovalt, " + user.name + "! I am the assistant: write to me any time.", isoStampNow()});
}

// An unknown session gives "", so the 401 sent before the login has an empty "to". The caller
// holds the lock.
std::string DemoImService::fullJid(int session) const
{
    const auto it = sessions_.find(session);
    return it == sessions_.end() ? std::string() : it->second.jid + "/" + it->second.resource;
}

std::string DemoImService::answerFrom(const ImStanza& s) const
{
    // A server answers for the addresses it serves: a request to a user or a room is answered
    // from there, one to the server (or to nobody) from the server.
    const std::string asked = s.attribute("to");
    return asked.empty() ? options_.serverName : asked;
}

// The content goes in as finished XML, so callers escape their values before they pass it.
std::string DemoImService::result(int session, const ImStanza& s, const std::string& content) const
{
    return "<iq type='result' id='" + enc(s.attribute("id")) + "' from='" + enc(answerFrom(s)) + "' to='" +
           enc(fullJid(session)) + "'>" + content + "</iq>";
}

// Takes the lock itself and is meant for the TCP script. The handlers already hold the lock and
// look at the session directly.
bool DemoImService::loggedIn(int session) const
{
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(session);
    return it != sessions_.end() && !it->second.jid.empty();
}

std::string DemoImService::error(int session, const ImStanza& s, int code) const
{
    // A code outside this table keeps its number and reads as service-unavailable. The error type
    // is "cancel" throughout; answers that need "auth" are written out by their callers.
    const char* condition = code == 404   ? "item-not-found"
                            : code == 401 ? "not-authorized"
                            : code == 403 ? "forbidden"
                            : code == 406 ? "not-acceptable"
                            : code == 407 ? "registration-required"
                            : code == 501 ? "feature-not-implemented"
                                          : "service-unavailable";
    return "<iq type='error' id='" + enc(s.attribute("id")) + "' from='" + enc(answerFrom(s)) + "' to='" +
           enc(fullJid(session)) + "'><error code='" + std::to_string(code) + "' type='cancel'><" + condition +
           " xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>";
}

bool DemoImService::inRoom(const Session& session, const std::string& roomJid) const
{
    // Either having entered in this session or being listed as a member is enough, so a member
    // gets the room's messages without entering. Notices of who comes and goes look at
    // session.rooms alone.
    const auto members = roomMembers_.find(roomJid);
    return session.rooms.count(roomJid) != 0 ||
           (members != roomMembers_.end() && members->second.count(session.jid.substr(0, session.jid.find('@'))) != 0);
}

std::string DemoImService::presenceOf(const std::string& bareJid) const
{
    // The result is "10" for online and "" for not. The assistant has no session and always counts
    // as online, a user counts once a presence has been sent, and a churned colleague counts
    // without any session.
    if (bareJid == company_->jidOf(company_->assistant())) return "10";
    for (const auto& [key, session] : sessions_) {
        if (session.jid == bareJid && session.available) return "10";
    }
    return churned_.count(bareJid) != 0 ? "10" : "";
}

std::vector<int> DemoImService::sessionsOf(const std::string& bareJid) const
{
    // Availability is not asked for: a chat also reaches a session that has not sent a presence
    // yet. Closing sessions are left out, which sends a chat for them to the offline store.
    std::vector<int> out;
    for (const auto& [key, session] : sessions_) {
        if (session.jid == bareJid && !session.closing) out.push_back(key);
    }
    return out;
}

// Chooses the branch by the payload's namespace, then by the type of its action element. The
// caller holds the lock, and what is added to out for this session becomes the answer.
void DemoImService::iq(int session, Session& who, const ImStanza& s, Out& out)
{
    const std::string type = s.attribute("type");
    if (type != "get" && type != "set") return;  // answers to the service's own pushes
    const std::string ns = payloadNamespace(s);
    const std::string action = attributeOf(s.text, "action", "type");
    const DemoCompany& c = *company_;
    const auto answer = [&](const std::string& content) { out.push_back({session, {}, result(session, s, content), {}}); };
    const auto refuse = [&](int code) { out.push_back({session, {}, error(session, s, code), {}}); };

    if (ns == "tavor:dept") {
        if (action == "ver") {
            // The same version also comes with the full document in the next branch, so a client
            // can compare before it downloads.
            answer("<query xmlns='tavor:dept'><company id='" + enc(c.id) + "' ver='" + enc(c.orgVersion) + "'/></query>");
        } else if (action == "m-company") {
            answer("<query xmlns='tavor:dept'><company id='" + enc(c.id) + "' code='" + enc(c.code) + "' num='" +
                   std::to_string(c.users.size()) + "' ver='" + enc(c.orgVersion) + "'><data compress='zlib'>" +
                   orgPayload_ + "</data></company></query>");
        } else if (action == "m-users") {
            const std::string uid = s.childText("user");
            const std::string dept = s.childText("dept");
            std::string users;
            // A user id takes precedence: when both are given the department is ignored, and with
            // neither nothing matches and the answer is 404. A department means only its direct
            // members here, unlike in a broadcast.
            for (const DemoUser& u : c.users) {
                if ((!uid.empty() && u.uid == uid) || (uid.empty() && !dept.empty() && u.deptId == dept))
                    users += userElement(u);
            }
            if (users.empty()) {
                refuse(404);
            } else {
                answer("<query xmlns='tavor:dept'><us>" + users + "</us></query>");
            }
        } else {
            refuse(501);
        }
    } else if (ns == "tavor:un:list") {
        if (action == "org-ver") {
            const std::string org = s.childText("org");
            // Without an org element the request is for the version of the partner list, with one
            // for that partner's own version. The null kept for the first case is told from an
            // unknown partner by testing org again.
            const DemoPartner* partner = org.empty() ? nullptr : c.partnerOf(org);
            if (!org.empty() && partner == nullptr) {
                refuse(404);
            } else if (partner != nullptr) {
                answer("<query xmlns='tavor:un:list'><org gid='" + enc(partner->id) + "' ver='" + enc(partner->version) +
                       "'/></query>");
            } else {
                answer("<query xmlns='tavor:un:list'><list ver='" + enc(c.partnerListVersion) + "'/></query>");
            }
        } else if (action == "org-list") {
            std::string list = "<list ver='" + enc(c.partnerListVersion) + "'/>";
            for (const DemoPartner& p : c.partners) {
                list += "<company id='" + enc(p.id) + "' code='" + enc(p.code) + "' name='" + enc(p.name) + "' num='" +
                        std::to_string(p.users.size()) + "' ver='" + enc(p.version) + "'/>";
            }
            answer("<query xmlns='tavor:un:list'>" + list + "</query>");
        } else {
            refuse(501);
        }
    } else if (ns == "tavor:un:org:buddy") {
        const DemoPartner* p = c.partnerOf(attributeOf(s.text, "company", "id"));
        if (p == nullptr) {
            refuse(404);
            return;
        }
        // Users come first as a flat list with their details. The department tree after them
        // refers to them by id and adds the title.
        std::string body = "<company id='" + enc(p->id) + "' ver='" + enc(p->version) + "'><us>";
        for (const DemoUser& u : p->users)
            body += "<u i='" + enc(u.uid) + "' a='" + enc(u.login) + "' n='" + enc(u.name) + "' m='" + enc(u.mobile) + "'/>";
        body += "</us><ts>";
        for (const DemoTitle& t : p->titles) body += "<t i='" + enc(t.id) + "' n='" + enc(t.name) + "'/>";
        body += "</ts><ds>";
        // The lambda gets itself as an argument because it has no name to call itself by. Each
        // department writes its users and then its children, nested. Starting from departments
        // without a parent, one whose parent is not in the list is not reached.
        const auto writeDept = [&](const auto& self, const DemoDept& d) -> void {
            body += "<d i='" + enc(d.id) + "' n='" + enc(d.name) + "'>";
            for (const DemoUser& u : p->users) {
                if (u.deptId == d.id) body += "<u i='" + enc(u.uid) + "' f='" + enc(u.titleId) + "'/>";
            }
            for (const DemoDept& child : p->depts) {
                if (child.parentId == d.id) self(self, child);
            }
            body += "</d>";
        };
        for (const DemoDept& d : p->depts) {
            if (d.parentId.empty()) writeDept(writeDept, d);
        }
        answer("<query xmlns='tavor:un:org:buddy'>" + body + "</ds></company></query>");
    } else if (ns == "tavor:un:info:buddy") {
        const DemoPartner* p = c.partnerOf(s.childText("id"));
        if (p == nullptr) {
            refuse(404);
        } else {
            answer("<query xmlns='tavor:un:info:buddy'>" + companyCard(p->name, p->code, "7 Partner Lane") + "</query>");
        }
    } else if (ns == "tavor:un:info:card") {
        const std::string jid = s.childText("id");
        const DemoUser* u = c.byJid(jid);
        const DemoPartner* p = c.partnerOf(jid);
        // Someone of the own company has no partner and is refused here; the vcard-temp branch
        // serves whomever byJid() finds.
        if (u == nullptr || p == nullptr) {
            refuse(404);
            return;
        }
        std::string dept, title;
        // An id that matches no department leaves the name empty, and the title below works the
        // same way.
        for (const DemoDept& d : p->depts) dept = d.id == u->deptId ? d.name : dept;
        for (const DemoTitle& t : p->titles) title = t.id == u->titleId ? t.name : title;
        answer("<query xmlns='tavor:un:info:card'><id>" + enc(jid) + "</id>" + cardFields(*u) + "<org><name>" +
               enc(p->name) + "</name><dept>" + enc(dept) + "</dept><title>" + enc(title) + "</title></org></query>");
    } else if (ns == "tavor:presence") {
        std::string statuses;
        const auto add = [&](const std::string& jid) {
            // People who are offline are left out of the answer instead of being listed with
            // another status.
            if (presenceOf(jid).empty()) return;
            statuses += "<status user='" + enc(jid) + "/pip' id='10'/>";
        };
        if (action == "corp_online") {
            for (const std::string& cid : splitList(s.childText("cids"))) {
                if (const DemoPartner* p = c.partnerOf(cid)) {
                    for (const DemoUser& u : p->users) add(u.uid + "@" + p->id);
                }
            }
        } else {
            // A plain uid is completed with the own company's id, so "u00042" becomes
            // "u00042@kovalt". An item with an "@" is used as it stands, which lets a request name
            // partners' users too.
            for (const std::string& item : splitList(s.childText("users")))
                add(item.find('@') == std::string::npos ? item + "@" + c.id : item);
        }
        answer("<query xmlns='tavor:presence'>" + statuses + "</query>");
    } else if (ns == "tavor:mobile_push") {
        answer(action == "poll" ? "<query xmlns='tavor:mobile_push'><action type='poll'/><ids></ids></query>"
                                : "<query xmlns='tavor:mobile_push'/>");
    } else if (ns == "tavor:u_sign") {
        std::string signatures;
        for (const DemoUser& u : c.users) {
            if (!u.signature.empty()) signatures += "<u i='" + enc(c.jidOf(u)) + "'>" + enc(u.signature) + "</u>";
        }
        answer("<query xmlns='tavor:u_sign'>" + signatures + "</query>");
    } else if (ns == "vcard-temp") {
        // A changed card is acknowledged but not stored, as the company is read-only; the next
        // request returns the seeded card again.
        if (type == "set") {
            answer("<vCard xmlns='vcard-temp'/>");
            return;
        }
        const std::string jid = bareOf(s.attribute("to"));
        const DemoUser* u = c.byJid(jid);
        if (u == nullptr) {
            refuse(404);
            return;
        }
        // Written out instead of using answer(), because the sender here is the card owner's bare
        // JID, while result() would repeat the requested address with its resource.
        out.push_back({session, {},
                       "<iq type='result' id='" + enc(s.attribute("id")) + "' from='" + enc(jid) + "' to='" +
                           enc(fullJid(session)) + "'><vCard xmlns='vcard-temp'>" + cardFields(*u) + "</vCard></iq>",
                       {}});
    } else if (ns == "tavor:corp_info") {
        // Resource 100 switches file transfer on for the company; with a group server, 201 the
        // user-defined groups and 202 inviting partner companies' users into them.
        const std::string groups =
            options_.groupServerAddress.empty() ? std::string() : "<item id='201' value='1'/><item id='202' value='1'/>";
        answer("<query xmlns='tavor:corp_info'><resource><item id='100' value='1'/>" + groups + "</resource><space><storage "
               "status='normal' res='80'/><sms res='100'/></space>" +
               companyCard(c.name, c.shortName, "1 Harbour Road") + "</query>");
    } else if (ns == "tavor:muc") {
        if (action != "room_list") {
            refuse(501);
            return;
        }
        const std::string uid = who.jid.substr(0, who.jid.find('@'));
        std::string items;
        // Walks the live member lists, so rooms created since the start and memberships gained by
        // invitation are included. A created room has no seeded record and takes its name from the
        // part of its JID before the "@".
        for (const auto& [roomJid, members] : roomMembers_) {
            if (members.count(uid) == 0) continue;
            const DemoRoom* seeded = c.room(roomJid);
            const std::string creatorUid = roomCreators_[roomJid];
            const DemoUser* creator = c.byJid(creatorUid + "@" + c.id);
            // A running room reads status 1 (a closed one 0).
            items += "<item><room id='" + enc(seeded ? seeded->name : roomJid.substr(0, roomJid.find('@'))) +
                     "' jid='" + enc(roomJid) + "' status='1'/><creator name='" + enc(creator ? creator->name : "") +
                     "'>" + enc(creatorUid + "@" + c.id) + "</creator><record id='" +
                     std::to_string(roomHistory_[roomJid].size()) + "'/></item>";
        }
        answer("<query xmlns='tavor:muc'><room_list>" + items + "</room_list></query>");
    } else if (ns == "http://jabber.org/protocol/disco#items" && s.contains(kOfflineNs)) {
        // The list names the waiting messages without their text. The client then fetches each
        // with "view" and deletes it with "remove" in offlineStore(), so reading the list loses
        // nothing.
        std::string items;
        for (const DemoOfflineMessage& m : offline_[who.jid]) {
            items += "<item jid='" + enc(who.jid) + "' node='" + enc(protocolStamp(m.stamp)) + "' name='" + enc(m.fromJid + "/pip") +
                     "' id='" + enc(m.id) + "'/>";
        }
        answer("<query xmlns='http://jabber.org/protocol/disco#items' node='" + std::string(kOfflineNs) + "'>" + items +
               "</query>");
    } else if (ns == kOfflineNs) {
        offlineStore(session, who, s, out);
    } else if (ns == "tavor:udef") {
        const auto groups = c.contactGroups.find(who.jid);
        // Gives the reference below something to bind to when the user has no groups. It has to
        // live as long as that reference, so it cannot be a temporary.
        const std::vector<DemoContactGroup> none;
        const std::vector<DemoContactGroup>& list = groups == c.contactGroups.end() ? none : groups->second;
        const std::string ver = enc(c.contactGroupVersion);
        if (action == "group-ver") {
            answer("<query xmlns='tavor:udef'><contacts ver='" + ver + "'/></query>");
        } else if (action == "group-list" || action == "group-user") {
            // The members request names one group, or none for every group.
            const std::string asked = action == "group-user" ? s.childText("group") : std::string();
            const auto named = [&](const DemoContactGroup& g) { return asked.empty() || g.id == asked; };
            // Only a named group that does not exist is an error. Someone without groups who names
            // none gets an empty contacts element.
            if (!asked.empty() && std::none_of(list.begin(), list.end(), named)) {
                refuse(404);
                return;
            }
            std::string body;
            std::size_t total = 0;
            for (const DemoContactGroup& g : list) {
                if (!named(g)) continue;
                body += "<group gid='" + enc(g.id) + "' name='" + enc(g.name) + "' num='" + std::to_string(g.jids.size()) +
                        "' ver='" + ver + "'";
                total += g.jids.size();
                if (action == "group-list") {
                    body += "/>";
                    continue;
                }
                body += ">";
                for (const std::string& jid : g.jids) {
                    const DemoUser* u = c.byJid(jid);
                    if (u == nullptr) continue;
                    // Cut from the JID and not taken from the own company, as a contact may belong
                    // to a partner.
                    const std::string cid = jid.substr(jid.find('@') + 1);
                    body += "<user uid='" + enc(u->uid) + "' cid='" + enc(cid) + "' name='" + enc(u->name) + "' a='" +
                            enc(u->login) + "' m='" + enc(u->mobile) + "' d='" + enc(u->deptId) + "' t='" +
                            enc(u->titleId) + "'/>";
                }
                body += "</group>";
            }
            answer("<query xmlns='tavor:udef'><contacts ver='" + ver + "' num='" + std::to_string(total) + "'>" + body +
                   "</contacts></query>");
        } else {
            answer("<query xmlns='tavor:udef'/>");
        }
    } else if (ns == "tavor:msg") {
        if (action == "count") {
            const std::size_t waiting = waitingBroadcasts(who.jid).size();
            answer("<query xmlns='tavor:msg'><category name='general' num='" + std::to_string(waiting) + "'/></query>");
        } else if (action == "deliver" && type == "set") {
            deliverBroadcast(session, who, s, out);
        } else if (action == "receive") {
            // Keeps the broadcast out of waitingBroadcasts() from now on. Until this arrives it is
            // pushed again each time the user becomes available. A repeated receipt changes
            // nothing, as the ids form a set.
            broadcastsTaken_[who.jid].insert(s.childText("mid"));
            answer("<query xmlns='tavor:msg'/>");
        } else {
            answer("<query xmlns='tavor:msg'/>");
        }
    } else if (ns == "tavor:ft") {
        fileTransfer(session, who, s, out);
    } else if (groupRequest(session, who, ns, s, out)) {
    } else {
        refuse(501);   // what the service's server answers to a request it does not know
    }
}

// Seeded broadcasts come first, then those delivered to this user in order of arrival, less the
// ones already taken. The pointers lead into broadcasts_, so they are to be used while the lock is
// still held.
std::vector<const DemoImService::Broadcast*> DemoImService::waitingBroadcasts(const std::string& bareJid)
{
    std::vector<const Broadcast*> out;
    const std::set<std::string>& taken = broadcastsTaken_[bareJid];
    const auto add = [&](const std::string& mid) {
        const auto it = broadcasts_.find(mid);
        if (it != broadcasts_.end() && taken.count(mid) == 0) out.push_back(&it->second);
    };
    for (const std::string& mid : seededBroadcasts_) add(mid);
    for (const std::string& mid : broadcastsTo_[bareJid]) add(mid);
    return out;
}

// Builds the push of one broadcast for one session. The nc attribute and "require" mark a
// broadcast that asks for a reply; "revert" marks a reply, which also carries the quoted original.
// One to the whole company says just that, and otherwise only the lists that are not empty are
// written.
std::string DemoImService::broadcastPush(const Broadcast& b, const std::string& toFullJid) const
{
    const auto list = [](const char* tag, const std::string& ids) {
        return ids.empty() ? std::string() : "<" + std::string(tag) + ">" + enc(ids) + "</" + tag + ">";
    };
    const bool reply = !b.quoteMid.empty();
    std::string text = "<iq type='set' from='" + enc(options_.serverName) + "' to='" + enc(toFullJid) + "' id='" +
                       enc("push-" + b.mid) + "'><query xmlns='tavor:msg'><category>general</category>"
                       "<source>client</source><stamp>" + enc(b.stamp) + "</stamp><delivery reliable='1' nc='" +
                       (b.asksReply ? "1" : "0") + "'/>";
    if (b.asksReply) text += "<nc-type>require</nc-type>";
    if (reply) text += "<nc-type>revert</nc-type>";
    text += "<from name='" + enc(b.fromName) + "'>" + enc(b.fromJid) + "</from><mid>" + enc(b.mid) + "</mid><to>" +
            (b.toCompany ? std::string("<company>1</company>")
                         : list("depts", b.toDepts) + list("titles", b.toTitles) + list("users", b.toUsers)) +
            "</to>";
    // A broadcast that is no reply takes end() here, so the one test below skips the quote both
    // for it and for an original that is not found.
    const auto quoted = reply ? broadcasts_.find(b.quoteMid) : broadcasts_.end();
    if (quoted != broadcasts_.end()) {
        const Broadcast& q = quoted->second;
        text += "<require-payload><stamp>" + enc(q.stamp) + "</stamp><mid>" + enc(q.mid) + "</mid><form>multi</form>"
                "<subject>" + enc(q.subject) + "</subject><body face='" + enc(q.face) + "'>" + enc(q.body) +
                "</body></require-payload>";
    }
    return text + "<payload><form>multi</form><subject>" + enc(b.subject) + "</subject><body face='" + enc(b.face) +
           "'>" + enc(b.body) + "</body></payload></query></iq>";
}

// Takes a new broadcast or a reply from a client, works out who gets it, notes it for each of
// them, pushes it to those available and answers with its new id. Each refusal comes before
// anything is stored and leaves only a used counter value behind.
void DemoImService::deliverBroadcast(int session, Session& who, const ImStanza& s, Out& out)
{
    const DemoCompany& c = *company_;
    const auto refuse = [&](int code) { out.push_back({session, {}, error(session, s, code), {}}); };
    const DemoUser* sender = c.byJid(who.jid);
    if (sender == nullptr) {
        refuse(403);
        return;
    }
    // Subject and body are read from this element alone, so that elements of the same name
    // elsewhere in the stanza are not taken for them.
    const std::string payload = elementOf(s.text, "payload");
    Broadcast b;
    b.mid = "brt-" + std::to_string(++counter_) + "-" + runTag_;
    b.fromJid = who.jid;
    b.fromName = sender->name;
    b.stamp = protocolStampNow();
    b.subject = ImXmlScanner::childText(payload, "subject");
    b.body = ImXmlScanner::childText(payload, "body");
    b.face = attributeOf(payload, "body", "face");
    if (b.face.empty()) b.face = "0";
    const auto uidOf = [](const std::string& jid) { return jid.substr(0, jid.find('@')); };
    if (s.childText("nc-type") == "revert") {
        // A reply goes to the broadcast's sender alone, from one of its recipients, and a
        // reply is not answered again.
        b.quoteMid = s.childText("mid");
        const auto quoted = broadcasts_.find(b.quoteMid);
        if (quoted == broadcasts_.end()) {
            refuse(404);
            return;
        }
        const Broadcast& original = quoted->second;
        // The constructor leaves the recipients of seeded broadcasts empty, so being in the seeded
        // list counts as having received one.
        const bool seeded = std::find(seededBroadcasts_.begin(), seededBroadcasts_.end(), original.mid) !=
                            seededBroadcasts_.end();
        const bool recipient = seeded || std::find(original.recipients.begin(), original.recipients.end(), who.jid) !=
                                             original.recipients.end();
        if (!recipient || !original.quoteMid.empty() || s.childText("to") != uidOf(original.fromJid)) {
            refuse(403);
            return;
        }
        b.toUsers = uidOf(original.fromJid);
        b.recipients = {original.fromJid};
    } else {
        b.asksReply = s.childText("nc-type") == "require";
        // The own company's lists stand before any partner company's.
        const std::string to = elementOf(s.text, "to");
        // Without a buddy element find() gives npos and the whole text stays. The cut keeps a
        // partner's department or user list from being read as the own company's when the latter
        // is absent.
        const std::string own = to.substr(0, to.find("<buddy"));
        b.toCompany = ImXmlScanner::childText(own, "company") == "1";
        b.toDepts = ImXmlScanner::childText(own, "depts");
        b.toTitles = ImXmlScanner::childText(own, "titles");
        b.toUsers = ImXmlScanner::childText(own, "users");
        // A department stands for its sub-departments too.
        const auto inDepts = [&](std::string dept) {
            // Climbs from the user's department towards the top. For someone in d3 below d1, a
            // broadcast to d1 matches on the second turn. The depth limit ends the climb even if
            // parent links formed a circle.
            for (std::size_t depth = 0; !dept.empty() && depth <= c.depts.size(); ++depth) {
                if (listed(b.toDepts, dept)) return true;
                const auto d = std::find_if(c.depts.begin(), c.depts.end(), [&](const DemoDept& x) { return x.id == dept; });
                dept = d == c.depts.end() ? std::string() : d->parentId;
            }
            return false;
        };
        for (const DemoUser& u : c.users) {
            const std::string jid = c.jidOf(u);
            // Senders are left out even when they are named or the whole company is addressed, so
            // a broadcast that reaches only its sender ends in the 406 below.
            if (jid == who.jid) continue;
            if (b.toCompany || listed(b.toUsers, u.uid) || listed(b.toTitles, u.titleId) || inDepts(u.deptId))
                b.recipients.push_back(jid);
        }
        if (b.recipients.empty()) {
            refuse(406);
            return;
        }
    }
    for (const std::string& jid : b.recipients) {
        // Noted for every recipient, online or not. A push alone does not settle it: the broadcast
        // goes on waiting until the recipient's client reports "receive".
        broadcastsTo_[jid].push_back(b.mid);
        for (const auto& [key, other] : sessions_) {
            if (other.jid == jid && other.available && !other.closing)
                out.push_back({key, jid, broadcastPush(b, jid + "/" + other.resource), {}});
        }
    }
    out.push_back({session, {}, result(session, s, "<query xmlns='tavor:msg'><mid>" + enc(b.mid) + "</mid></query>"), {}});
    // Moved into the map last, because the pushes and the answer above still read from b.
    broadcasts_[b.mid] = std::move(b);
}

std::string DemoImService::groupElement(const DemoGroup& group) const
{
    return "<group id='" + enc(group.id) + "' name='" + enc(group.name) + "' addr='" + enc(options_.groupServerAddress) +
           "' code='" + enc(group.code) + "'/>";
}

// Handles the namespaces of user-defined groups for iq(). True means the request has been
// answered, be it with a refusal; false leaves it to iq(), which answers 501. The caller holds the
// lock.
bool DemoImService::groupRequest(int session, Session& who, const std::string& ns, const ImStanza& s, Out& out)
{
    const std::string action = attributeOf(s.text, "action", "type");
    const auto answer = [&](const std::string& content) { out.push_back({session, {}, result(session, s, content), {}}); };
    const auto isMember = [&](const DemoGroup& g) {
        return std::find(g.memberJids.begin(), g.memberJids.end(), who.jid) != g.memberJids.end();
    };
    if (ns == "tavor:gs:list") {
        const std::string gid = attributeOf(s.text, "group", "id");
        if (!gid.empty()) {
            const auto it = std::find_if(groups_.begin(), groups_.end(), [&](const DemoGroup& g) { return g.id == gid; });
            // A group the user does not belong to is answered just like one that does not exist.
            if (it == groups_.end() || !isMember(*it)) {
                out.push_back({session, {}, error(session, s, 404), {}});
            } else {
                answer("<query xmlns='tavor:gs:list'>" + groupElement(*it) + "</query>");
            }
            return true;
        }
        std::string list;
        int owned = 0;
        for (const DemoGroup& g : groups_) {
            if (!isMember(g)) continue;
            list += groupElement(g);
            // Only owned groups use up the quota, not those joined. With a quota of 5 and 2 owned
            // among 4 groups, the answer gives total 5 and avail 3.
            owned += g.ownerJid == who.jid ? 1 : 0;
        }
        answer("<query xmlns='tavor:gs:list'><resource total='" + std::to_string(options_.groupQuota) + "' avail='" +
               std::to_string(std::max(0, options_.groupQuota - owned)) + "'/><groups>" + list + "</groups></query>");
        return true;
    }
    if (ns == "tavor:gs:auth") {
        // One token per user and run: the group server learns from it who speaks.
        answer("<query xmlns='tavor:gs:auth'><token>" + enc(groupToken(who.jid)) + "</token></query>");
        return true;
    }
    if (ns == "tavor:gs:manage") {
        // A refusal here is an ordinary result whose query holds an error element, not an error
        // stanza as in iq().
        const auto refuse = [&](const char* condition) {
            answer(std::string("<query xmlns='tavor:gs:manage'><error><") + condition + "/></error></query>");
        };
        const std::string name = attributeOf(s.text, "group", "name");
        int owned = 0;
        for (const DemoGroup& g : groups_) owned += g.ownerJid == who.jid ? 1 : 0;
        if (action != "create_group" || options_.groupServerAddress.empty() || name.empty()) {
            refuse("not-allowed");
            return true;
        }
        if (owned >= options_.groupQuota) {
            refuse("user-over-limit");
            return true;
        }
        DemoGroup group;
        // Counting from the size gives new numbers as long as groups are only added: with the list
        // empty the first one is g1001 with code 880001. Removing groups would make numbers
        // repeat.
        group.id = "g" + std::to_string(1000 + groups_.size() + 1);
        group.code = std::to_string(880000 + groups_.size() + 1);
        group.name = name;
        group.title = s.childText("title");
        group.ownerJid = who.jid;
        group.memberJids.push_back(who.jid);
        // The members named at creation, of this company or a partner.
        for (const std::string& item : splitList(s.childText("user"))) {
            // A plain uid gets the own company's id, and a resource is cut off. People nobody
            // knows and repeats, including the creator, are then passed over without an error.
            const std::string jid = bareOf(item.find('@') == std::string::npos ? item + "@" + company_->id : item);
            if (company_->byJid(jid) != nullptr &&
                std::find(group.memberJids.begin(), group.memberJids.end(), jid) == group.memberJids.end())
                group.memberJids.push_back(jid);
        }
        answer("<query xmlns='tavor:gs:manage'>" + groupElement(group) + "</query>");
        // One copy stays in the service's list. The other goes to groupsMade_, from which handle()
        // reports it once the lock is released.
        groups_.push_back(group);
        groupsMade_.push_back(std::move(group));
        return true;
    }
    if (ns == "tavor:event") {
        if (action == "receive") {
            out.push_back({session, {}, "<iq type='result' id='" + enc(s.attribute("id")) + "'/>", {}});
        } else {
            answer("<query xmlns='tavor:event'/>");   // no group event waits
        }
        return true;
    }
    if (ns == "tavor:gs:mobile_push") {
        if (action == "poll_status") {
            std::string states;
            for (const std::string& gid : splitList(attributeOf(s.text, "group", "ids")))
                states += "<group id='" + enc(gid) + "' status='1'/>";
            answer("<query xmlns='tavor:gs:mobile_push'><groups>" + states + "</groups></query>");
        } else {
            answer("<query xmlns='tavor:gs:mobile_push'/>");
        }
        return true;
    }
    return false;
}

// Worked out from tokenSecret_ and the JID at each call, so nothing is stored per user and a
// repeated request gets the same token.
std::string DemoImService::groupToken(const std::string& bareJid) const
{
    // One token per user and run: the group server learns from it who speaks.
    return "gst-" + kvtest::ImServer::sha1Hex(tokenSecret_ + bareJid);
}

// Sends an invitation event to each available session of the invitee, or keeps it for the next
// presence. It does not add anyone to the group, which is for joinGroup() to do. With an unknown
// group, inviter or invitee nothing happens. It takes the lock itself, so it must not be called
// from a handler.
void DemoImService::inviteToGroup(const std::string& gid, const std::string& inviterJid, const std::string& inviteeJid)
{
    Out out;
    {
        std::lock_guard lock(mutex_);
        const auto group = std::find_if(groups_.begin(), groups_.end(), [&](const DemoGroup& g) { return g.id == gid; });
        const DemoUser* inviter = company_->byJid(inviterJid);
        // The test for end() is needed here already, because the check that returns for an unknown
        // group comes only after this line.
        const DemoUser* owner = group == groups_.end() ? nullptr : company_->byJid(group->ownerJid);
        if (group == groups_.end() || inviter == nullptr || company_->byJid(inviteeJid) == nullptr) return;
        const std::string mid = "gsinv-" + std::to_string(++counter_);
        // The time of the invitation in the protocol's form, in GMT.
        const std::string stamp = protocolStampNow();
        const std::string payload =
            "<group id='" + enc(group->id) + "' name='" + enc(group->name) + "' code='" + enc(group->code) + "' addr='" +
            enc(options_.groupServerAddress) + "'><title>" + enc(group->title) + "</title><notice></notice><owner name='" +
            enc(owner ? owner->name : std::string()) + "'>" + enc(group->ownerJid) + "</owner><createtime>" + stamp +
            "</createtime><member count='" + std::to_string(group->memberJids.size()) + "' limit='200'/></group>" +
            "<from name='" + enc(inviter->name) + "'>" + enc(inviterJid) + "</from>";
        // Written per address: an online session gets its full JID, the kept copy the bare one,
        // since the resource of the next login is not known yet.
        const auto text = [&](const std::string& to) {
            return "<iq type='set' from='" + enc(options_.serverName) + "' to='" + enc(to) + "' id='" + enc(mid) +
                   "'><query xmlns='tavor:event'><action type='gs_user_invite_request' ack='1' mid='" + enc(mid) +
                   "'/><stamp>" + stamp + "</stamp><payload>" + payload + "</payload></query></iq>";
        };
        bool online = false;
        for (const auto& [key, other] : sessions_) {
            if (other.jid == inviteeJid && other.available && !other.closing) {
                out.push_back({key, inviteeJid, text(inviteeJid + "/" + other.resource), {}});
                online = true;
            }
        }
        if (!online) pendingPushes_[inviteeJid].push_back(text(inviteeJid));
    }
    send(std::move(out));
}

// Joining twice or naming an unknown group changes nothing. New members see the group in their
// next tavor:gs:list answer.
void DemoImService::joinGroup(const std::string& gid, const std::string& jid)
{
    std::lock_guard lock(mutex_);
    for (DemoGroup& g : groups_) {
        if (g.id == gid && std::find(g.memberJids.begin(), g.memberJids.end(), jid) == g.memberJids.end()) {
            g.memberJids.push_back(jid);
        }
    }
}

std::vector<DemoGroup> DemoImService::groups() const
{
    // The result is a copy made under the lock, so the caller can walk it while clients go on
    // creating groups.
    std::lock_guard lock(mutex_);
    return groups_;
}

void DemoImService::setGroupCreated(std::function<void(const DemoGroup&)> created)
{
    std::lock_guard lock(mutex_);
    groupCreated_ = std::move(created);
}

// Works on one kept message at a time. "view" leaves the message in the store and only "remove"
// deletes it, so a client that stops in between finds it again. Removing an id that is not there
// succeeds as well, which makes a repeated request harmless.
void DemoImService::offlineStore(int session, Session& who, const ImStanza& s, Out& out)
{
    const std::string action = attributeOf(s.text, "item", "action");
    const std::string id = attributeOf(s.text, "item", "id");
    auto& kept = offline_[who.jid];
    const auto it = std::find_if(kept.begin(), kept.end(), [&](const DemoOfflineMessage& m) { return m.id == id; });
    const std::string done = "<iq type='result' id='" + enc(s.attribute("id")) + "'/>";
    if (action == "remove") {
        if (it != kept.end()) kept.erase(it);
        out.push_back({session, {}, done, {}});
        return;
    }
    if (action != "view" || it == kept.end()) {
        out.push_back({session, {}, error(session, s, 404), {}});
        return;
    }
    // The message and the result go out as one text with the message first, so the client has it
    // before its request completes.
    out.push_back({session, {},
                   "<message from='" + enc(it->fromJid + "/pip") + "' to='" + enc(fullJid(session)) +
                       "' type='chat' id='" + enc("m-" + it->id) + "' name='" + enc(it->fromName) +
                       "'><body face='0'>" + enc(it->text) + "</body><offline xmlns='" + kOfflineNs +
                       "'><item node='" + enc(protocolStamp(it->stamp)) + "' id='" + enc(it->id) + "'/></offline></message>" + done,
                   {}});
}

void DemoImService::presence(int session, Session& who, const ImStanza& s, Out& out)
{
    const std::string to = s.attribute("to");
    const std::string type = s.attribute("type");
    const DemoCompany& c = *company_;
    if (to.empty()) {
        // The user's own presence: seen by the others; the first one also hands over the
        // broadcasts still waiting.
        const bool wasAvailable = who.available;
        // Any type other than "unavailable" counts as being available.
        who.available = type != "unavailable";
        const std::string pushed = who.available ? "<presence from='" + enc(who.jid + "/" + who.resource) + "'><status id='10'/></presence>"
                                                 : "<presence from='" + enc(who.jid + "/" + who.resource) + "' type='unavailable'/>";
        for (const auto& [key, other] : sessions_) {
            // Other sessions of the same user are not told; only other people's available ones
            // are.
            if (key != session && other.available && other.jid != who.jid) out.push_back({key, other.jid, pushed, {}});
        }
        // Only the change from unavailable to available hands things over, so a repeated presence
        // brings nothing twice. Pending pushes are taken out of their list and go out once,
        // whereas broadcasts are pushed at each such change until they are received.
        if (who.available && !wasAvailable) {
            for (const Broadcast* b : waitingBroadcasts(who.jid))
                out.push_back({session, {}, broadcastPush(*b, who.jid + "/" + who.resource), {}});
            for (const std::string& offer : std::exchange(pendingPushes_[who.jid], {})) out.push_back({session, {}, offer, {}});
        }
        return;
    }
    // A room: entering (or creating) it, or leaving it.
    const std::string roomJid = bareOf(to);
    const std::string uid = who.jid.substr(0, who.jid.find('@'));
    const std::string id = enc(s.attribute("id"));
    if (!c.isRoomJid(roomJid)) {
        out.push_back({session, {},
                       "<presence from='" + enc(to) + "' id='" + id + "' type='error'><error code='404' type='cancel'/></presence>",
                       {}});
        return;
    }
    // Those in the room see who comes and goes.
    const auto tellOthers = [&](const std::string& text) {
        for (const auto& [key, other] : sessions_) {
            if (key != session && !other.closing && other.rooms.count(roomJid) != 0) out.push_back({key, other.jid, text, {}});
        }
    };
    if (type == "unavailable") {
        // Leaves the room for this session only. Membership stays in roomMembers_, so the user
        // still gets the room's messages and may enter again.
        who.rooms.erase(roomJid);
        const std::string left = "<presence from='" + enc(roomJid + "/" + uid) + "' type='unavailable'><x xmlns='" +
                                 kMucUserNs + "'><item affiliation='member' role='none'/></x></presence>";
        // The user's own copy repeats the id of the request; the one for the others has none.
        out.push_back({session, {},
                       "<presence from='" + enc(roomJid + "/" + uid) + "' id='" + id + "' type='unavailable'><x xmlns='" +
                           kMucUserNs + "'><item affiliation='member' role='none'/></x></presence>",
                       {}});
        tellOthers(left);
        return;
    }
    // The lookup creates an empty set for a room not known so far, and an empty set is what marks
    // a room as new. Whoever enters first thereby creates it and becomes its owner.
    auto& members = roomMembers_[roomJid];
    const bool created = members.empty();
    if (created) {
        members.insert(uid);
        // The bare lookup creates an empty history, so that the new room has an entry in all three
        // room maps.
        roomHistory_[roomJid];
        roomCreators_[roomJid] = uid;
    } else if (members.count(uid) == 0) {
        // Only members enter; invitations travel as messages and add the invitee.
        out.push_back({session, {},
                       "<presence from='" + enc(to) + "' id='" + id + "' type='error'><error code='407' type='auth'/></presence>",
                       {}});
        return;
    }
    who.rooms.insert(roomJid);
    const DemoRoom* known = c.room(roomJid);
    const bool owner = created || (known != nullptr && known->creatorUid == uid) || roomCreators_[roomJid] == uid;
    // Those inside, then the user's own entry, then the history.
    std::string answer;
    for (const std::string& member : members) {
        const std::string jid = member + "@" + c.id;
        // Users' own entries are skipped here, as they are written after the others with the
        // request's id and a status code.
        if (member == uid || presenceOf(jid).empty()) continue;
        const DemoUser* u = c.byJid(jid);
        answer += "<presence from='" + enc(roomJid + "/" + member) + "'><x xmlns='" + kMucUserNs +
                  "'><item affiliation='member' role='participant' cid='" + enc(c.id) + "' name='" +
                  enc(u ? u->name : member) + "'/></x></presence>";
    }
    const DemoUser* me = c.byJid(who.jid);
    // In the multi-user chat standard, status 201 says that the room has just been created and 110
    // that this presence is the receiver's own.
    answer += "<presence from='" + enc(roomJid + "/" + uid) + "' id='" + id + "'><x xmlns='" + kMucUserNs +
              "'><item affiliation='" + (owner ? "owner" : "member") + "' role='moderator' cid='" + enc(c.id) +
              "' name='" + enc(me ? me->name : uid) + "'/><status code='" + (created ? "201" : "110") + "'/></x></presence>";
    tellOthers("<presence from='" + enc(roomJid + "/" + uid) + "'><x xmlns='" + kMucUserNs +
               "'><item affiliation='" + (owner ? "owner" : "member") + "' role='participant' cid='" + enc(c.id) +
               "' name='" + enc(me ? me->name : uid) + "'/></x></presence>");
    // Every member, also those not in the room now: the presences name only those inside.
    answer += memberList(roomJid, who.jid + "/" + who.resource);
    // Each message under the id it was delivered with live.
    for (const DemoRoomMessage& m : roomHistory_[roomJid]) {
        const DemoUser* u = c.byJid(m.fromUid + "@" + c.id);
        answer += "<message from='" + enc(roomJid + "/" + m.fromUid) + "' to='" + enc(who.jid + "/" + who.resource) +
                  "' type='groupchat' id='" + enc(m.id) + "' name='" +
                  enc(u ? u->name : m.fromUid) + "'><body face='0'>" + enc(m.text) + "</body><x xmlns='jabber:x:delay' stamp='" +
                  enc(protocolStamp(m.stamp)) + "'/><x xmlns='tavor:muc_history'/></message>";
    }
    // Presences, member list and history form one delivery, which keeps their order and lets
    // nothing from other sessions come between them.
    out.push_back({session, {}, answer, {}});
}

// Gives the whole list each time, not the change. It is sent to a user who enters and, after an
// invitation, to everyone in the room. A room that is not known gives "".
std::string DemoImService::memberList(const std::string& roomJid, const std::string& toFullJid) const
{
    const auto members = roomMembers_.find(roomJid);
    if (members == roomMembers_.end()) return {};
    const DemoCompany& c = *company_;
    std::string items;
    for (const std::string& member : members->second) {
        const std::string jid = member + "@" + c.id;
        const DemoUser* u = c.byJid(jid);
        // 1: in the room now (the service counts whoever is online as inside); 0: a member who
        // is not.
        items += "<item name='" + enc(u ? u->name : member) + "' status='" + (presenceOf(jid).empty() ? "0" : "1") +
                 "'>" + enc(jid) + "</item>";
    }
    return "<message from='" + enc(roomJid) + "' to='" + enc(toFullJid) + "'><x xmlns='" + kMucUserNs + "'><member>" +
           items + "</member></x></message>";
}

void DemoImService::message(int session, Session& who, const ImStanza& s, Out& out)
{
    const std::string type = s.attribute("type");
    const std::string to = bareOf(s.attribute("to"));
    const std::string body = s.childText("body");
    // A missing or non-numeric face reads as 0, the value of a plain text. route() keeps only
    // messages with face 0 for the offline store.
    const int face = std::atoi(attributeOf(s.text, "body", "face").c_str());
    if (type == "groupchat") {
        roomMessage(who, to, s, out);
        return;
    }
    // Messages without a type pass because room invitations have none; one addressed to a person
    // is then treated as a chat.
    if (type != "chat" && !type.empty()) return;
    if (company_->isRoomJid(to)) {
        // Only an untyped message to a room can be an invitation. One of type "chat" sent to a
        // room's address is dropped without a reply.
        if (type.empty()) invite(session, who, to, s, out);
        return;
    }
    if (company_->byJid(to) == nullptr) {
        out.push_back({session, {},
                       "<message id='" + enc(s.attribute("id")) + "' type='error' from='" + enc(s.attribute("to")) +
                           "' to='" + enc(fullJid(session)) + "'><error code='404' type='cancel'/></message>",
                       {}});
        return;
    }
    route(who.jid, who.resource, to, body, face, s.attribute("id"), out);
}

// Sends a chat from one person to another, or to the assistant. The delivery names only the
// addressee's JID, so send() looks up the sessions when it writes and keeps the attached copy if
// none takes the text. The caller holds the lock, which counter_ and later() need.
void DemoImService::route(const std::string& fromJid, const std::string& fromResource, const std::string& toJid,
                          const std::string& body, int face, const std::string& id, Out& out)
{
    const DemoUser* from = company_->byJid(fromJid);
    const std::string fromName = from ? from->name : fromJid;
    if (toJid == company_->jidOf(company_->assistant())) {
        const std::string sender = fromJid;
        // The job holds copies, as it runs on the service's thread when the caller's strings are
        // gone.
        later(options_.assistantDelay, [this, sender, body, face] { assistantHeard(sender, body, face); });
        return;
    }
    // The counter in front keeps ids distinct even when clients reuse their own. With the counter
    // at 12 and the client's id "m1", the chat becomes "c12_m1" and its offline copy "off-12".
    const std::string serverId = "c" + std::to_string(++counter_) + "_" + id;
    DemoOfflineMessage keep{"off-" + std::to_string(counter_), fromJid, fromName, toJid, body, isoStampNow()};
    // Each delivery names the sender as the server knows it, never as the sender claimed.
    const std::string text = "<message from='" + enc(fromJid + "/" + fromResource) + "' to='" + enc(toJid) +
                             "' type='chat' id='" + enc(serverId) + "' name='" + enc(fromName) + "'><body face='" +
                             std::to_string(face) + "'>" + enc(body) + "</body></message>";
    // Only a chat with face 0 carries a copy to keep; any other reaches the sessions there are
    // now, or nobody.
    out.push_back({0, toJid, text, face == 0 ? std::optional<DemoOfflineMessage>(keep) : std::nullopt});
}

void DemoImService::roomMessage(Session& who, const std::string& roomJid, const ImStanza& s, Out& out)
{
    const std::string uid = who.jid.substr(0, who.jid.find('@'));
    const auto members = roomMembers_.find(roomJid);
    const DemoUser* me = company_->byJid(who.jid);
    // Only members can speak. A message to an unknown room or from someone outside it is dropped
    // without an error.
    if (me == nullptr || members == roomMembers_.end() || members->second.count(uid) == 0) return;
    const std::string body = s.childText("body");
    toRoom(roomJid, *me, body, attributeOf(s.text, "body", "face"), attributeOf(s.text, "body", "resp"), out);
    const std::string assistantUid = company_->assistant().uid;
    // The assistant speaks only in rooms it belongs to and only when the text names it. Its own
    // replies go straight to toRoom() and do not pass here, so it cannot set itself off.
    if (members->second.count(assistantUid) != 0 && mentions(body, "assistant")) {
        later(options_.assistantDelay, [this, roomJid, body] { assistantInRoom(roomJid, body); });
    }
}

void DemoImService::toRoom(const std::string& roomJid, const DemoUser& from, const std::string& body,
                           const std::string& face, const std::string& resp, Out& out)
{
    // As a room server names a message: its sending time in milliseconds and the sender, a
    // client taking its time from the id. Later ids stay later, so that no two collide, and
    // the history replays the message at that time.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch()).count();
    // With the last value at 5000, a message at 5000 gets 5001 and one at 7000 gets 7000. The rule
    // also holds when the system clock is set back.
    lastRoomMillis_ = std::max(now, lastRoomMillis_ + 1);
    const std::string id = std::to_string(lastRoomMillis_) + "_" + from.uid;
    const std::string stamp = gmtStamp(static_cast<std::time_t>(lastRoomMillis_ / 1000), "%Y-%m-%dT%H:%M:%SZ");
    roomHistory_[roomJid].push_back({from.uid, body, stamp, id});
    // This piece closes the face attribute and leaves its own value open for the quote that
    // follows: face 0 and resp "r1" give face='0' resp='r1'. Empty, it leaves the body with face
    // alone.
    const std::string respPart = resp.empty() ? std::string() : "' resp='" + enc(resp);
    for (const auto& [key, other] : sessions_) {
        // The sender is not left out, so senders get their own message back with the id and name
        // the room gave it.
        if (other.closing || !inRoom(other, roomJid)) continue;
        out.push_back({key, other.jid,
                       "<message from='" + enc(roomJid + "/" + from.uid) + "' to='" + enc(other.jid + "/" + other.resource) +
                           "' type='groupchat' id='" + enc(id) + "' name='" + enc(from.name) + "'><body face='" +
                           enc(face.empty() ? "0" : face) + respPart + "'>" + enc(body) + "</body></message>",
                       {}});
    }
}

// Adds each named colleague to the room, tells them by a push or keeps it for their next presence,
// and finally sends the new member list to those inside. The inviter only has to be a member, not
// the owner.
void DemoImService::invite(int session, Session& who, const std::string& roomJid, const ImStanza& s, Out& out)
{
    const std::string uid = who.jid.substr(0, who.jid.find('@'));
    const auto members = roomMembers_.find(roomJid);
    const std::string x = elementOf(s.text, "x");
    if (members == roomMembers_.end() || members->second.count(uid) == 0 || x.find(kMucUserNs) == std::string::npos) {
        out.push_back({session, {},
                       "<message id='" + enc(s.attribute("id")) + "' type='error' from='" + enc(roomJid) + "' to='" +
                           enc(fullJid(session)) + "'><error code='403' type='auth'><forbidden "
                           "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></message>",
                       {}});
        return;
    }
    const DemoUser* me = company_->byJid(who.jid);
    bool invited = false;
    // One message can carry several invitations. Moving on by 7, the length of "<invite", makes
    // the next search start behind the current one.
    for (std::size_t at = x.find("<invite"); at != std::string::npos; at = x.find("<invite", at + 7)) {
        const std::string one = elementOf(x.substr(at), "invite");
        const std::string to = bareOf(attributeOf(one, "invite", "to"));
        const DemoUser* invitee = company_->byJid(to);
        // Members are the company's own users, by uid.
        if (invitee == nullptr || to != company_->jidOf(*invitee) || to == who.jid) continue;
        // Membership starts with the invitation, without waiting for a reply, because presence()
        // turns away anyone who is not a member. Inviting a member again adds nothing, but the
        // invitation is still sent.
        members->second.insert(invitee->uid);
        const std::string text = "<message from='" + enc(roomJid) + "' to='" + enc(to) + "'><x xmlns='" + kMucUserNs +
                                 "'><invite from='" + enc(who.jid) + "' name='" + enc(me ? me->name : uid) +
                                 "'><reason>" + enc(ImXmlScanner::childText(one, "reason")) + "</reason>" +
                                 (one.find("<continue") != std::string::npos ? "<continue/>" : "") +
                                 "</invite></x></message>";
        bool online = false;
        for (const auto& [key, other] : sessions_) {
            if (other.jid == to && other.available && !other.closing) {
                out.push_back({key, to, text, {}});
                online = true;
            }
        }
        if (!online) pendingPushes_[to].push_back(text);
        invited = true;
    }
    // Those in the room learn who the members are now.
    if (!invited) return;
    for (const auto& [key, other] : sessions_) {
        if (!other.closing && other.rooms.count(roomJid) != 0)
            out.push_back({key, other.jid, memberList(roomJid, other.jid + "/" + other.resource), {}});
    }
}

// ---- file transfer ----

// Both transfer modes of a file: over TCP the grants name the file server's stream host and
// the transfers are activated here; over HTTP ("http-upload", "http-download", the long poll's
// mode) they name the file server's HTTPS addresses, an upload's with a challenge that the file
// server checks, and the client moves the bytes by itself.
void DemoImService::fileTransfer(int session, Session& who, const ImStanza& s, Out& out)
{
    const std::string action = attributeOf(s.text, "action", "type");
    const bool http = action.rfind("http-", 0) == 0;
    // "http-" has 5 characters, so "http-upload" becomes "upload" and both modes share the
    // branches below.
    const std::string kind = http ? action.substr(5) : action;
    const bool activation = s.contains("<activate/>");
    const bool restart = attributeOf(s.text, "range", "job") == "restart";
    const std::string sid = s.childText(http ? "fid" : "sid");
    const std::string uid = who.jid.substr(0, who.jid.find('@'));
    const auto answer = [&](const std::string& content) {
        out.push_back({session, {}, result(session, s, "<query xmlns='tavor:ft'>" + content + "</query>"), {}});
    };
    const auto refuse = [&](int code) { out.push_back({session, {}, error(session, s, code), {}}); };
    if (files_ == nullptr || (kind != "upload" && kind != "download" && action != "notify" && action != "poll")) {
        refuse(501);
        return;
    }
    if (action == "notify") {
        // An empty text adds nothing to the answer: a notify is accepted without a reply.
        out.push_back({session, {}, "", {}});
        return;
    }
    if (action == "poll") {
        answer("");
        return;
    }
    const std::string host =
        "<streamhost id='fs1' host='127.0.0.1' port='" + std::to_string(files_->tcpPort()) + "' ranged='1'/>";
    // The grant of an upload (new or restarted): where its bytes go, and from which offset.
    const auto uploadGrant = [&](const Upload& up) {
        if (!http) return "<sid>" + enc(up.sid) + "</sid><stamp>" + protocolStampNow() + "</stamp>" + host;
        // What the file server already holds sets where to continue: with 40 of 100 bytes there,
        // the grant gives offset 40 and length 60. A new upload starts at 0.
        const auto held = static_cast<std::int64_t>(files_->content(up.sid).size());
        return "<fid>" + enc(up.sid) + "</fid><url>" + enc(files_->uploadUrl()) + "</url><challenge>" +
               enc(up.challenge) + "</challenge><status>ready</status><range offset='" + std::to_string(held) +
               "' length='" + std::to_string(up.size - held) + "'/>";
    };
    if (kind == "upload" && restart) {
        // Only the sender can restart, and only until checkUploads() has collected the finished
        // file, as that erases the entry; after that the answer is 404.
        const auto it = uploads_.find(sid);
        if (it == uploads_.end() || it->second.senderJid != who.jid) {
            refuse(404);
            return;
        }
        answer(uploadGrant(it->second));
        return;
    }
    if (kind == "upload" && !activation) {
        Upload up;
        up.sid = "fs" + std::to_string(++counter_);
        up.senderJid = who.jid;
        const DemoUser* me = company_->byJid(who.jid);
        up.senderName = me ? me->name : uid;
        // A missing or non-numeric size reads as 0 and is turned down by the size check below.
        up.size = std::atoll(attributeOf(s.text, "file", "size").c_str());
        up.form = elementOf(s.text, "form");
        const std::string room = attributeOf(up.form, "form", "roomid");
        if (!room.empty()) {
            const auto members = roomMembers_.find(room);
            if (members == roomMembers_.end() || members->second.count(uid) == 0) {
                refuse(403);
                return;
            }
            // The receivers are the members at this moment, less the sender. Someone invited later
            // gets no offer of this file.
            for (const std::string& member : members->second) {
                const std::string jid = member + "@" + company_->id;
                if (jid != who.jid) up.receivers.push_back(jid);
            }
        } else {
            const std::string receiver = elementOf(s.text, "receiver");
            for (const char* tag : {"users", "none"}) {
                for (const std::string& item : splitList(ImXmlScanner::childText(receiver, tag)))
                    up.receivers.push_back(item.find('@') == std::string::npos ? item + "@" + company_->id : item);
            }
        }
        // Allows 1 byte up to 64 MiB, as 64 shifted by 20 is 67108864. The check stands before
        // expectUpload(), so a refused upload leaves no trace in the file server or in uploads_.
        if (up.size <= 0 || up.size > (std::int64_t{64} << 20)) {
            refuse(406);
            return;
        }
        // The file itself: name, size and hash as announced, for the offers.
        up.form += elementOf(s.text, "file");
        if (http) up.challenge = newChallenge();
        // The file server learns of the upload before the client gets its grant, so the id is
        // known when the first bytes arrive. For a stream upload the challenge stays empty.
        files_->expectUpload(up.sid, uid, up.sid, up.size, {}, up.challenge);
        answer(uploadGrant(up));
        // Moved only now, because the grant above still reads from up.
        uploads_[up.sid] = std::move(up);
        return;
    }
    if (kind == "upload") {
        const auto it = uploads_.find(sid);
        if (http || it == uploads_.end() || it->second.senderJid != who.jid) {
            refuse(404);
            return;
        }
        it->second.activated = true;
        answer("<sid>" + enc(sid) + "</sid><range offset='" + std::to_string(files_->content(sid).size()) +
               "' length='0'/>");
        return;
    }
    // Downloads: only by a receiver the sender named, once the file is complete.
    const std::string fid = sid + "-" + uid;
    if (!activation) {
        // checkUploads() registers a finished file once for each receiver under this combined id,
        // such as "fs7-u00042". It therefore has no content for anyone else, nor before the upload
        // is complete, and both cases get 404.
        if (files_->content(fid).empty()) {
            refuse(404);
        } else if (http) {
            answer("<action type='http-download'><fid>" + enc(sid) + "</fid><url>" + enc(files_->downloadUrl(fid)) +
                   "</url><timeout>60</timeout></action>");
        } else {
            answer("<sid>" + enc(sid) + "</sid>" + host);
        }
        return;
    }
    if (http) {
        refuse(404);   // an HTTP download asks for its ranges itself
        return;
    }
    const std::string offset = attributeOf(s.text, "range", "offset");
    // A request without an offset starts at the beginning; one with an offset resumes from there.
    files_->activateDownload(sid, uid, offset.empty() ? 0 : std::atoll(offset.c_str()));
    answer("");
}

std::string DemoImService::newChallenge()
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string out;
    // Each digit carries 4 random bits, 128 in all. They come from random_device and not from a
    // seeded generator, so they do not follow from the demo seed.
    for (int i = 0; i < 32; ++i) out += kHex[random() % 16];
    return out;
}

// Called on each pass of the service's thread. An upload whose announced bytes are all there
// becomes a download and an offer for each receiver, and its entry goes. Offers are sent and the
// assistant answers only after the lock is released, since both send() and assistantHeard() take
// it.
void DemoImService::checkUploads()
{
    Out out;
    std::vector<std::pair<std::string, bool>> assistantGot;   // sender, picture
    {
        std::lock_guard lock(mutex_);
        if (files_ == nullptr) return;
        for (auto it = uploads_.begin(); it != uploads_.end();) {
            const Upload& up = it->second;
            const std::string content = files_->content(up.sid);
            if (static_cast<std::int64_t>(content.size()) < up.size) {
                ++it;
                continue;
            }
            // up.form holds the form and the file element one after the other, as fileTransfer()
            // joined them. They are taken apart again because the offer has the stamp between
            // them.
            std::string form = elementOf(up.form, "form");
            const std::string file = elementOf(up.form, "file");
            for (const std::string& receiver : up.receivers) {
                const std::string uid = receiver.substr(0, receiver.find('@'));
                // The assistant has no client to download anything, so the file is only noted, as
                // a picture or not, and answered below.
                if (receiver == company_->jidOf(company_->assistant())) {
                    assistantGot.emplace_back(up.senderJid, form.find("simg") != std::string::npos);
                    continue;
                }
                // Registered before the offer goes out, so that a receiver who asks at once finds
                // the file.
                files_->addDownload(up.sid, uid, up.sid + "-" + uid, content);
                const std::string offer =
                    "<iq type='set' from='" + enc(options_.serverName) + "' to='" + enc(receiver) + "' id='" +
                    enc("push-" + up.sid) + "'><query xmlns='tavor:ft'><action type='push'/><sid>" + enc(up.sid) +
                    "</sid><sender name='" + enc(up.senderName) + "'>" + enc(up.senderJid) + "</sender>" + form +
                    "<stamp>" + protocolStampNow() + "</stamp>" + file + "</query></iq>";
                bool online = false;
                for (const auto& [key, session] : sessions_) {
                    if (session.jid == receiver && session.available) {
                        out.push_back({key, receiver, offer, {}});
                        online = true;
                    }
                }
                if (!online) pendingPushes_[receiver].push_back(offer);
            }
            // The upload is dropped once its downloads are registered. up refers into the entry
            // erased on the next line, so nothing may read it after that.
            files_->forget(up.sid);
            it = uploads_.erase(it);
        }
    }
    send(std::move(out));
    for (const auto& [sender, picture] : assistantGot)
        assistantHeard(sender, picture ? "/im:picture/" : "/file/", picture ? 1 : 0);
}

// ---- the assistant and the colleagues ----

void DemoImService::assistantHeard(const std::string& fromJid, const std::string& text, int face)
{
    Out out;
    {
        std::lock_guard lock(mutex_);
        const DemoUser* from = company_->byJid(fromJid);
        // The first name ends at the first space; a name without one is used whole.
        const std::string first = from ? from->name.substr(0, from->name.find(' ')) : std::string("there");
        std::string reply;
        // The order of the tests decides: a picture goes before any word, and a text with both
        // "hello" and "help" gets the help answer.
        if (face != 0 || text.find("/im:") != std::string::npos) {
            reply = "Thanks for the picture, " + first + "!";
        } else if (mentions(text, "help")) {
            reply = "Send me a text or a picture, or name me in one of our rooms and I will answer there.";
        } else if (mentions(text, "hello") || mentions(text, "hi")) {
            reply = "Hello " + first + "! I am the Kovalt assistant. Ask me for help any time.";
        } else {
            // counter_ moves on with every chat the service numbers, so the lines take turns. At
            // 10, with four lines, it is index 2, the third.
            reply = kAssistantLines[counter_ % std::size(kAssistantLines)];
        }
        route(company_->jidOf(company_->assistant()), "pip", fromJid, reply, 0, "a" + std::to_string(++counter_), out);
    }
    send(std::move(out));
}

void DemoImService::assistantInRoom(const std::string& roomJid, const std::string& text)
{
    Out out;
    {
        std::lock_guard lock(mutex_);
        const DemoUser& a = company_->assistant();
        const std::string reply = mentions(text, "help") ? "Happy to help: what do you need?" : "I am here. What can I do for this room?";
        toRoom(roomJid, a, reply, "0", "", out);
    }
    send(std::move(out));
}

// Changes the presence of one colleague per call: insert() succeeds for someone who was away and
// makes them come, and fails for someone who was there, who then leaves. A person with a real
// session is left alone, because that session decides their presence.
void DemoImService::churn()
{
    Out out;
    {
        std::lock_guard lock(mutex_);
        const auto& users = company_->users;
        // The first two users are never picked, so the remainder below is taken over size() - 2,
        // which must not be 0. With 300 users and the counter at 1 the index is 2 + 7919 % 298 =
        // 173.
        if (users.size() < 4) return;
        // Someone from the middle of the company: never the demo login or the assistant.
        const std::size_t index = 2 + static_cast<std::size_t>(counter_ * 7919 % (users.size() - 2));
        // Moves on before the return below, so that the next call picks someone else when this
        // person has a session.
        ++counter_;
        const std::string jid = company_->jidOf(users[index]);
        if (!sessionsOf(jid).empty()) return;
        const bool comes = churned_.insert(jid).second;
        if (!comes) churned_.erase(jid);
        const std::string pushed = comes ? "<presence from='" + enc(jid) + "/pip'><status id='10'/></presence>"
                                         : "<presence from='" + enc(jid) + "/pip' type='unavailable'/>";
        for (const auto& [key, session] : sessions_) {
            if (session.available) out.push_back({key, session.jid, pushed, {}});
        }
    }
    send(std::move(out));
}

// ---- delivery and the service's thread ----

void DemoImService::send(Out out)
{
    // To be called without the lock, which is taken here only in short steps and not while a text
    // is handed to a server. Each delivery goes through the same course: find its sessions, write
    // to each, then keep it if none took it.
    for (Delivery& d : out) {
        std::vector<std::pair<int, std::string>> targets;   // session key, long-poll session id
        {
            std::lock_guard lock(mutex_);
            // A session number names one target. 0 stands for every session the JID has now, which
            // can differ from when the delivery was made.
            for (const int key : d.session != 0 ? std::vector<int>{d.session} : sessionsOf(d.jid)) {
                const auto id = httpIds_.find(key);
                targets.emplace_back(key, id == httpIds_.end() ? std::string() : id->second);
            }
        }
        // Connections first: a long-poll session's record then knows whether one took it too.
        std::stable_partition(targets.begin(), targets.end(), [](const auto& t) { return t.first > 0; });
        // Only chats with a copy and file offers are worth a record. A presence or a room message
        // that its client never polls is given up.
        const bool keepable = d.keep || isFileOffer(d.text);
        std::vector<std::string> polledBy;   // the long-poll sessions that took it
        int taken = 0;
        for (const auto& [target, sid] : targets) {
            bool ok = false;
            if (target < 0) {
                // Remembered before it is queued: a session that ends at once finds it.
                const auto remember = [&](bool add) {
                    std::lock_guard lock(mutex_);
                    // The session may have ended since the targets were collected. Without this
                    // check the lookup below would create a queue for an id whose end has already
                    // been dealt with.
                    if (httpKeys_.count(sid) == 0) return;
                    auto& queued = httpQueued_[sid];
                    if (add) {
                        // The flag says whether a connection has taken the text before; several
                        // long-poll sessions taking it are marked further down, when the total is
                        // known. Beyond the limit the oldest record goes.
                        queued.push_back({d, taken > 0});
                        if (queued.size() > kHttpQueuedKept) queued.pop_front();
                    } else if (!queued.empty() && queued.back().delivery.text == d.text) {
                        // The push failed, so its record is withdrawn. The text is compared first
                        // because the lock was free in between and another thread may have added
                        // to the queue.
                        queued.pop_back();
                    }
                };
                if (keepable) remember(true);
                ok = http_ != nullptr && !sid.empty() && http_->pushTo(sid, d.text);
                if (ok) polledBy.push_back(sid);
                if (!ok && keepable) remember(false);
            } else if (tcp_ != nullptr) {
                ok = tcp_->pushTo(target, d.text);
            }
            if (ok) {
                ++taken;
                continue;
            }
            // A closed connection: its session ends here. A session being closed stays until its
            // connection ends: what its client still sends is read and routed meanwhile. (A
            // long-poll session that ended is gone already.)
            std::lock_guard lock(mutex_);
            const auto it = sessions_.find(target);
            if (target > 0 && it != sessions_.end() && !it->second.closing) sessions_.erase(it);
        }
        std::lock_guard lock(mutex_);
        if (taken > 1) {
            // Every long-poll session that took it: another session has it too.
            for (const std::string& sid : polledBy) {
                const auto queued = httpQueued_.find(sid);
                // A session that ended meanwhile has no queue any more, as httpSessionEnded() has
                // already dealt with its texts.
                if (queued == httpQueued_.end()) continue;
                for (HttpQueued& q : queued->second) q.takenElsewhere = q.takenElsewhere || q.delivery.text == d.text;
            }
        }
        // Also reached when sessions were found but none accepted the text, so a connection lost
        // at the moment of writing does not cost the chat.
        if (taken == 0 && d.keep) offline_[d.keep->toJid].push_back(*d.keep);
    }
}

void DemoImService::later(std::chrono::milliseconds delay, std::function<void()> run)
{
    // Called with mutex_ held (from the handlers) or not: the job list has its own place
    // under mutex_, so only the handlers, which hold it, may call this.
    jobs_.push_back({std::chrono::steady_clock::now() + delay, std::move(run)});
    // Waking the thread only makes it look at the list sooner. A job that is not due yet is picked
    // up by a later pass, up to about 100 ms after its time.
    wake_.notify_all();
}

// One pass waits up to 100 ms, takes the due jobs, runs them without the lock, looks for finished
// uploads and, unless quiet is set, lets a colleague come or go at each interval.
void DemoImService::runThread()
{
    auto nextChurn = std::chrono::steady_clock::now() + options_.churnInterval;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, std::chrono::milliseconds(100));
        // Tested again right after the wait, so that detach() does not have to wait for one more
        // pass of work.
        if (stopping_) break;
        const auto now = std::chrono::steady_clock::now();
        std::vector<Job> due;
        // Due jobs are moved out of the list before any of them runs, because a job can queue
        // another through later() and so change jobs_.
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if (it->due <= now) {
                due.push_back(std::move(*it));
                it = jobs_.erase(it);
            } else {
                ++it;
            }
        }
        // The jobs, checkUploads() and churn() each take the lock themselves, so it must be free
        // while they run.
        lock.unlock();
        for (Job& job : due) job.run();
        checkUploads();
        if (!options_.quiet && now >= nextChurn) {
            // Counted from this pass and not from the planned time, so that a long pass is
            // followed by one change and not by several to catch up.
            nextChurn = now + options_.churnInterval;
            churn();
        }
        lock.lock();
    }
}

}  // namespace kvdemo
