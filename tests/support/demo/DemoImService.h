#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
};

// The demo company's IM service on the loopback IM servers: it answers every request the
// client's login download makes (organisation, partner companies, contact groups, presence,
// signatures, cards, company information, rooms, offline messages, broadcasts), the directory
// lookups, and file-transfer requests over TCP and over HTTP (granted on the file server); it
// routes chats and room messages between the sessions, keeps chats for users who are not online
// and hands them over at their next login. The assistant (the company's second user) is always online: it greets a
// newcomer with an offline message and answers chats, and room messages that name it, after a
// short delay. Unless quiet, a few colleagues come online and go away now and then.
//
// Sessions: every TCP connection that logged in is one session (its connection number); the
// HTTP long-poll server holds one session at a time. Room messages go to every session of the
// room's members. A stanza is checked against its session
// in one place (handle): before the login only the login is answered, and a session speaks
// only as its own user (the "from" the service stamps on what it routes).
//
// Bad input: an iq get or set the service does not know gets the server's error answer (501
// feature-not-implemented), as does anything but the login before it; a stanza that names no known user or room is dropped or refused, never
// routed. Every text taken from a stanza is escaped again before it is written.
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
    // (a TCP connection number; kHttpSession for the long poll). Returns what goes back to that
    // session; what goes to others is delivered as usual. Used by the scripts and by tests.
    static constexpr int kHttpSession = -1;
    std::string handle(int session, const kvtest::ImStanza& stanza);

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
    using Out = std::vector<Delivery>;

    // The request handlers; each appends what it sends to `out` (under mutex_).
    void login(int session, const kvtest::ImStanza& s, Out& out);
    // Keeps the assistant's welcome for a user's first login of this run.
    void greet(const DemoUser& user);
    void iq(int session, Session& who, const kvtest::ImStanza& s, Out& out);
    void presence(int session, Session& who, const kvtest::ImStanza& s, Out& out);
    void message(int session, Session& who, const kvtest::ImStanza& s, Out& out);
    void roomMessage(Session& who, const std::string& roomJid, const kvtest::ImStanza& s, Out& out);
    void fileTransfer(int session, Session& who, const kvtest::ImStanza& s, Out& out);
    static std::string newChallenge();
    void offlineStore(int session, Session& who, const kvtest::ImStanza& s, Out& out);

    // Chats to `toJid` from `fromJid`: to its sessions, or kept for its next login.
    void route(const std::string& fromJid, const std::string& fromResource, const std::string& toJid,
               const std::string& body, int face, const std::string& id, Out& out);
    void assistantHeard(const std::string& fromJid, const std::string& text, int face);
    void assistantInRoom(const std::string& roomJid, const std::string& text);
    void churn();
    void checkUploads();

    // Sends `out` (without mutex_ held). Deliveries to a closed session are kept offline.
    void send(Out out);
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
    std::map<std::string, std::set<std::string>> broadcastsTaken_;     // user -> broadcast ids confirmed
    std::map<std::string, std::vector<DemoRoomMessage>> roomHistory_;  // by room JID
    std::map<std::string, std::set<std::string>> roomMembers_;         // room JID -> uids
    std::map<std::string, Upload> uploads_;                             // by sid
    std::map<std::string, std::vector<std::string>> pendingOffers_;     // user -> offers to push
    std::set<std::string> churned_;                                     // colleagues online by churn
    std::vector<Job> jobs_;
    std::uint64_t counter_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kvdemo
