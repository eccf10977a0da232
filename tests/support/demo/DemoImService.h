#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/demo/DemoCompany.h"

namespace kvtest {
class FileServer;
class ImHttpServer;
class ImServer;
class ManagementSite;
struct ImStanza;
}  // namespace kvtest

namespace kvdemo {

struct DemoServiceOptions {
    std::string serverName = "es";   // "from" of the service's answers (the IM servers' name)
    bool quiet = false;              // no users coming and going
    // Every answer waits this long before it is written (the sandbox's slow-peers setting).
    std::chrono::milliseconds answerDelay{0};
    // How long the assistant "types" before it answers.
    std::chrono::milliseconds assistantDelay{700};
    // How often one of the colleagues comes online or goes away.
    std::chrono::milliseconds churnInterval{15000};
    // The group server the user-defined groups live on, as the group list names it
    // ("127.0.0.1:TCPPORT:HTTPPORT:HTTPSPORT"); empty: no group server, creations are refused.
    std::string groupServerAddress;
    // How many groups a user may own.
    int groupQuota = 50;
};

// A user-defined group of the demo company, as the IM service knows it.
struct DemoGroup {
    std::string id;
    std::string code;
    std::string name;
    std::string title;
    std::string ownerJid;
    std::vector<std::string> memberJids;   // the owner first
};

// The demo company's IM service on the loopback IM servers: it answers every request the
// client's login download makes (organisation, partner companies, contact groups, presence,
// signatures, cards, company information, rooms, offline messages, broadcasts), the directory
// lookups, and file-transfer requests over TCP and over HTTP (granted on the file server); it
// routes chats and room messages between the sessions, keeps chats for users who are not online
// and hands them over at their next login. Broadcasts a user sends go to the people, departments
// (with their sub-departments), titles or whole company of the own company they name (partner
// companies' lists are not routed), and a reply to a broadcast goes back to its sender, quoting
// it; each waits for its recipient's confirmation and comes again at each first presence until
// confirmed, as the seeded broadcasts do. Rooms may be the seeded ones or made by a client under
// its own name; a member invites others into a room with a message to it, and each invitee is
// told (at once, or at its next presence) and may then enter. Entering, a session hears who is
// inside, the room's member list (every member, inside or not; those inside again when someone
// is invited) and the history. Each room message keeps the id it
// was delivered with, and the history given on entering a room repeats it. For the user-defined
// groups it answers the group list (with the group server's address), the group server's token,
// the creation of a group, the push settings and the group-event poll. The assistant (the company's second user) is always online: it greets a
// newcomer with an offline message and answers chats, and room messages that name it, after a
// short delay. Unless quiet, a few colleagues come online and go away now and then.
//
// Sessions: every TCP connection that logged in is one session (its connection number), and so
// is every session the HTTP long-poll server opened at a sign-in (a negative key; each with its
// own session id, queue and poll, the server holding many at once). A user signing in over HTTP
// again (the same JID and resource) replaces its earlier HTTP session, as a server does with a
// resource signed in twice; what that session's poll never took is kept for the user, as for one
// away. Chats go to every session of their addressee alone; room messages to every session of
// the room's members. A stanza is checked against its session in one place (handle): before the
// login only the login is answered, and a session speaks only as its own user (the "from" the
// service stamps on what it routes); a long-poll send is taken only under the id of a session
// the service knows, and speaks as that session's user.
//
// Bad input: an iq get or set the service does not know gets the server's error answer (501
// feature-not-implemented), as does anything but the login before it; a stanza that names no known user or room is dropped or refused, never
// routed: a broadcast naming nobody gets 406, a reply to no known broadcast 404, one by someone
// who did not receive the broadcast, to someone else than its sender, or to a reply 403. Every text taken from a stanza is escaped again before it is written.
//
// Threads: the servers' connection threads run the scripts; the service's own thread runs the
// delayed work (assistant answers, coming and going, finished uploads). Every public method
// may be called from any thread. The servers must outlive the service or detach() must run
// first (the destructor calls it).
class DemoImService {
public:
    explicit DemoImService(std::shared_ptr<const DemoCompany> company, DemoServiceOptions options = {});
    ~DemoImService();
    DemoImService(const DemoImService&) = delete;
    DemoImService& operator=(const DemoImService&) = delete;

    // Installs the service's scripts on the TCP server and, when given, on the HTTP long-poll
    // server (whose sign-in learns every account) and the file server, and starts the service's
    // thread. Once only.
    void attach(kvtest::ImServer& tcp, kvtest::ImHttpServer* http = nullptr, kvtest::FileServer* files = nullptr);
    // Removes the scripts and stops the thread. Idempotent.
    void detach();

    const DemoCompany& company() const { return *company_; }

    // Closes every open IM session abruptly, as a broken network would; returns how many.
    int dropSessions();
    // The bare JIDs with a session now (the assistant is not counted).
    std::vector<std::string> onlineUsers() const;
    // Chats and notices waiting for `bareJid`'s next login.
    std::size_t offlineCount(const std::string& bareJid) const;

    // One stanza as the service answers it, without a network: `session` is the session key
    // (a TCP connection number; a negative key for a long-poll session). Returns what goes back
    // to that session; what goes to others is delivered as usual. Used by the scripts and by
    // tests.
    std::string handle(int session, const kvtest::ImStanza& stanza);

    // The groups made through the service, in the order made.
    std::vector<DemoGroup> groups() const;
    // Called (on a connection thread, without the service's lock) for every group made, so that
    // the group server can serve it.
    void setGroupCreated(std::function<void(const DemoGroup&)> created);
    // The group-server token the service gives `bareJid` (the group server checks it).
    std::string groupToken(const std::string& bareJid) const;
    // Tells `inviteeJid` (each of its sessions now, or at its next presence) that `inviterJid`
    // invited it into the group `gid`, as the IM server pushes a group invitation. Nothing for
    // a group or user the service does not know.
    void inviteToGroup(const std::string& gid, const std::string& inviterJid, const std::string& inviteeJid);
    // `jid` joined the group `gid`: the group list names the group for it from now on.
    void joinGroup(const std::string& gid, const std::string& jid);

    // The login names and passwords of the IM accounts (for a server that checks them itself).
    struct Account {
        std::string login, password, jid, account;
    };
    std::vector<Account> accounts() const;

private:
    struct Session {
        std::string jid;        // bare
        std::string resource;
        bool available = false; // sent its presence
        bool closing = false;   // its connection is being closed: nothing more is delivered to it
        std::set<std::string> rooms;
    };
    struct Upload {
        std::string sid;
        std::string senderJid;
        std::string senderName;
        std::int64_t size = 0;
        std::string form;       // the request's form element, copied into the offers
        std::vector<std::string> receivers;  // bare JIDs
        bool activated = false;
        std::string challenge;  // HTTP uploads: what the file server asks of each segment
    };
    struct Delivery {
        int session;            // 0: to every session of `jid`, else to that session only
        std::string jid;
        std::string text;
        // A chat kept for the recipient's next login when no session took it.
        std::optional<DemoOfflineMessage> keep;
    };
    struct Job {
        std::chrono::steady_clock::time_point due;
        std::function<void()> run;
    };
    // A broadcast or a reply as the service hands it over (seeded, or sent by a user); texts
    // as they are, escaped when written.
    struct Broadcast {
        std::string mid;
        std::string fromJid;
        std::string fromName;
        std::string stamp;      // GMT, "yyyyMMddTHH:mm:ss" (the protocol's form)
        std::string subject;
        std::string body;
        std::string face;
        bool asksReply = false;
        std::string quoteMid;   // a reply: the broadcast it answers; "" for a broadcast
        bool toCompany = false;
        std::string toDepts, toTitles, toUsers;   // comma lists of the own company's ids
        std::vector<std::string> recipients;      // bare JIDs, the sender left out
    };
    using Out = std::vector<Delivery>;

    // The request handlers; each appends what it sends to `out` (under mutex_).
    void login(int session, const kvtest::ImStanza& s, Out& out);
    // Keeps the assistant's welcome for a user's first login of this run.
    void greet(const DemoUser& user);
    void iq(int session, Session& who, const kvtest::ImStanza& s, Out& out);
    void presence(int session, Session& who, const kvtest::ImStanza& s, Out& out);
    void message(int session, Session& who, const kvtest::ImStanza& s, Out& out);
    void roomMessage(Session& who, const std::string& roomJid, const kvtest::ImStanza& s, Out& out);
    // A message without type to a room: the invitations of its muc#user element, from a member.
    void invite(int session, Session& who, const std::string& roomJid, const kvtest::ImStanza& s, Out& out);
    // A room message to every session in the room, kept in its history under the same id.
    void toRoom(const std::string& roomJid, const DemoUser& from, const std::string& body, const std::string& face,
                const std::string& resp, Out& out);
    // The room's member list as pushed to `toFullJid` (a muc#user "member" element: every member
    // with its name, status 1 when in the room now, else 0); "" for a room without members.
    std::string memberList(const std::string& roomJid, const std::string& toFullJid) const;
    void fileTransfer(int session, Session& who, const kvtest::ImStanza& s, Out& out);
    static std::string newChallenge();
    void offlineStore(int session, Session& who, const kvtest::ImStanza& s, Out& out);
    // A "tavor:msg" delivery from `who`: a broadcast to the recipients it names, or a reply to
    // the sender of the broadcast it answers; answered with the new id, or refused.
    void deliverBroadcast(int session, Session& who, const kvtest::ImStanza& s, Out& out);
    // The broadcasts `bareJid` has not confirmed, seeded ones first, in the order sent.
    std::vector<const Broadcast*> waitingBroadcasts(const std::string& bareJid);
    // The push of `b` to the session `toFullJid`.
    std::string broadcastPush(const Broadcast& b, const std::string& toFullJid) const;
    // The group requests ("tavor:gs:*", "tavor:event"); false when `ns` is none of them.
    bool groupRequest(int session, Session& who, const std::string& ns, const kvtest::ImStanza& s, Out& out);
    std::string groupElement(const DemoGroup& group) const;

    // Chats to `toJid` from `fromJid`: to its sessions, or kept for its next login.
    void route(const std::string& fromJid, const std::string& fromResource, const std::string& toJid,
               const std::string& body, int face, const std::string& id, Out& out);
    void assistantHeard(const std::string& fromJid, const std::string& text, int face);
    void assistantInRoom(const std::string& roomJid, const std::string& text);
    void churn();
    void checkUploads();

    // Sends `out` (without mutex_ held). Deliveries to a closed session are kept offline.
    void send(Out out);
    // The long-poll server opened session `sid` for `fullJid` (its sign-in), or ended it.
    void httpSessionStarted(const std::string& sid, const std::string& fullJid);
    void httpSessionEnded(const std::string& sid, const std::vector<std::string>& unpolled);
    void later(std::chrono::milliseconds delay, std::function<void()> run);
    void runThread();

    std::string result(int session, const kvtest::ImStanza& s, const std::string& content) const;
    std::string error(int session, const kvtest::ImStanza& s, int code = 501) const;
    // The "from" of an answer to `s`: its "to", or the server's name when it has none.
    std::string answerFrom(const kvtest::ImStanza& s) const;
    bool loggedIn(int session) const;
    std::string fullJid(int session) const;
    std::string presenceOf(const std::string& bareJid) const;   // "" when offline
    std::vector<int> sessionsOf(const std::string& bareJid) const;
    // Whether room messages of `roomJid` go to this session: it entered the room, or its user is
    // a member (a member's client keeps its rooms from the room list without entering them).
    bool inRoom(const Session& session, const std::string& roomJid) const;

    std::shared_ptr<const DemoCompany> company_;
    DemoServiceOptions options_;
    kvtest::ImServer* tcp_ = nullptr;
    kvtest::ImHttpServer* http_ = nullptr;
    kvtest::FileServer* files_ = nullptr;
    std::string orgPayload_;   // the compressed organisation, made once

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<int, Session> sessions_;
    std::set<std::string> greeted_;                            // bare JIDs greeted this run
    std::map<std::string, std::vector<DemoOfflineMessage>> offline_;   // by recipient
    // The long-poll sessions: their keys in sessions_ by session id, and back.
    std::map<std::string, int> httpKeys_;
    std::map<int, std::string> httpIds_;
    int lastHttpKey_ = 0;
    // Chats and file offers queued for a long-poll session's client, newest last (a bounded
    // window): a session that ends before its client polled them keeps them for the recipient's
    // next login instead of losing them, unless another session of the recipient took them.
    struct HttpQueued {
        Delivery delivery;
        bool takenElsewhere = false;
    };
    std::map<std::string, std::deque<HttpQueued>> httpQueued_;   // by session id
    std::map<std::string, std::set<std::string>> broadcastsTaken_;     // user -> broadcast ids confirmed
    std::map<std::string, Broadcast> broadcasts_;                       // by mid: seeded and sent
    std::vector<std::string> seededBroadcasts_;                         // mids, for everyone
    std::map<std::string, std::vector<std::string>> broadcastsTo_;      // recipient -> mids sent to it
    // Tells the ids this run gives apart from those of other runs (a client's store outlives a run).
    const std::string runTag_ = newChallenge().substr(0, 8);
    std::map<std::string, std::vector<DemoRoomMessage>> roomHistory_;  // by room JID
    std::map<std::string, std::set<std::string>> roomMembers_;         // room JID -> uids
    std::map<std::string, std::string> roomCreators_;                   // room JID -> uid
    std::map<std::string, Upload> uploads_;                             // by sid
    // Pushes for a user who was away: file offers and room invitations, written at the user's
    // first presence.
    std::map<std::string, std::vector<std::string>> pendingPushes_;
    std::set<std::string> churned_;                                     // colleagues online by churn
    std::vector<DemoGroup> groups_;
    std::function<void(const DemoGroup&)> groupCreated_;
    std::vector<DemoGroup> groupsMade_;   // made by the handler under the lock, reported after it
    const std::string tokenSecret_ = newChallenge();
    std::vector<Job> jobs_;
    std::uint64_t counter_ = 0;
    std::int64_t lastRoomMillis_ = 0;   // the time part of the last room message id handed out
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kvdemo
