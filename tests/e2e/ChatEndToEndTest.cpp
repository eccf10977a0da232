// Chat between two whole clients through the sandbox: each client is a kv_e2e_client process
// with a data root of its own (the messaging service is one per process), logged in as a demo
// user through the control lookup; the sandbox runs as a child process on free ports.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/e2e/SandboxClients.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/demo/ClientProcess.h"
#include "tests/support/demo/DemoCompany.h"

namespace {

constexpr double kChatWait = kvtest::SandboxClients::kWait;

// The texts a client reported as received from `jid`, in the order they came.
std::vector<std::string> receivedFrom(const kvdemo::ClientProcess& c, const std::string& jid)
{
    std::vector<std::string> out;
    const std::string prefix = "received " + jid + " ";
    for (const std::string& line : c.lines()) {
        if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    }
    return out;
}

// Waits (bounded) until `done` holds, pumping the client's output meanwhile; no longer than
// until the client has ended (it says nothing more then).
bool eventually(kvdemo::ClientProcess& c, const std::function<bool()>& done, double seconds = kChatWait)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        (void)c.waitFor([](const std::string&) { return false; }, 0.5);
        if (c.ended() != "running") return done();
    }
    return true;
}

class ChatThroughTheSandbox : public kvtest::SandboxClients {
protected:
    void SetUp() override
    {
        std::vector<std::string> pace;
        if (const int delay = peerDelay(); delay > 0) pace = {"--delay", std::to_string(delay)};
        ASSERT_NO_FATAL_FAILURE(startSandbox(pace));
    }
    // How late (ms) every peer answers; 0: at once.
    virtual int peerDelay() const { return 0; }

    // A client logged in as `login` over "tcp" or the "https" long poll.
    std::unique_ptr<kvdemo::ClientProcess> loggedIn(const std::string& name, const std::string& login,
                                                    const std::string& protocol = "tcp")
    {
        return SandboxClients::loggedIn(name, login, {"--protocol", protocol});
    }
    // A stored chat row: "<sub type> <status> <text>".
    struct Row {
        std::string subType, status, text;
    };
    static std::vector<Row> rows(kvdemo::ClientProcess& c, const std::string& command)
    {
        std::vector<Row> out;
        for (const std::string& line : listing(c, command)) {
            const auto a = line.find(' ');
            const auto b = line.find(' ', a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            out.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
        }
        return out;
    }

    // A client of the text rounds below: every text names its sender and addressee by `name`.
    struct Peer {
        std::string name, login, protocol, jid;
        std::unique_ptr<kvdemo::ClientProcess> client;
    };
    // "first" and "second" on the HTTPS long poll, "third" over TCP, each logged in.
    std::vector<Peer> twoHttpsClientsAndATcpClient()
    {
        std::vector<Peer> peers;
        for (const auto& [name, user, protocol] : {std::tuple{"first", 0, "https"}, std::tuple{"second", 2, "https"},
                                                   std::tuple{"third", 3, "tcp"}}) {
            const kvdemo::DemoUser& u = company_.users[static_cast<std::size_t>(user)];
            peers.push_back({name, u.login, protocol, company_.jidOf(u), nullptr});
            peers.back().client = loggedIn(name, u.login, protocol);
        }
        return peers;
    }
    // A round of texts: sends `count` texts each way between every pair of `peers`, interleaved,
    // then checks that each addressee received the round's texts of each sender once, in the order
    // written, that every sender holds them as sent, and that nobody received a text addressed to
    // someone else.
    void exchange(std::vector<Peer>& peers, const std::string& round, int count)
    {
        const auto text = [&](const Peer& from, const Peer& to, int i) {
            return round + "-" + from.name + "-to-" + to.name + "-" + std::to_string(i);
        };
        std::map<std::pair<std::size_t, std::size_t>, std::vector<std::string>> sent;
        for (int i = 1; i <= count; ++i) {
            for (std::size_t f = 0; f < peers.size(); ++f) {
                for (std::size_t t = 0; t < peers.size(); ++t) {
                    if (f == t) continue;
                    sent[{f, t}].push_back(text(peers[f], peers[t], i));
                    peers[f].client->command("send " + peers[t].jid + " " + sent[{f, t}].back());
                }
            }
        }
        for (const auto& [pair, texts] : sent) {
            Peer& from = peers[pair.first];
            Peer& to = peers[pair.second];
            SCOPED_TRACE(round + " " + from.name + " to " + to.name);
            // Read from every line so far: listing the rows of an earlier pair skipped some.
            const std::string last = "received " + from.jid + " " + texts.back();
            ASSERT_TRUE(eventually(*to.client, [&] {
                const auto& lines = to.client->lines();
                return std::find(lines.begin(), lines.end(), last) != lines.end();
            })) << to.name << " " << said(*to.client) << from.name << " " << said(*from.client);
            std::vector<std::string> got;
            for (const std::string& t : receivedFrom(*to.client, from.jid)) {
                if (t.rfind(round + "-", 0) == 0) got.push_back(t);
            }
            EXPECT_EQ(got, texts);
            // The sender holds each as sent (sub type 1), sent (status 6).
            std::vector<Row> stored;
            const bool settled = eventually(*from.client, [&] {
                stored.clear();
                for (const Row& r : rows(*from.client, "history " + to.jid)) {
                    if (r.subType == "1" && r.text.rfind(round + "-", 0) == 0) stored.push_back(r);
                }
                return stored.size() == texts.size() &&
                       std::all_of(stored.begin(), stored.end(), [](const Row& r) { return r.status == "6"; });
            });
            std::map<std::string, int> byStatus;
            for (const Row& r : stored) ++byStatus[r.status];
            EXPECT_TRUE(settled) << stored.size() << " of " << texts.size() << " stored, by status "
                                 << ::testing::PrintToString(byStatus);
        }
        // Nobody received a text addressed to someone else.
        for (const Peer& p : peers) {
            for (const std::string& line : p.client->lines()) {
                if (line.rfind("received ", 0) != 0 || line.find(" " + round + "-") == std::string::npos) continue;
                EXPECT_NE(line.find("-to-" + p.name + "-"), std::string::npos) << p.name << " got " << line;
            }
        }
    }

    const std::string alice_ = company_.jidOf(company_.users[0]);   // "demo"
    const std::string bob_ = company_.jidOf(company_.users[2]);     // "user00003"
};

// The same with the peers answering at once and late.
class ChatAtAPace : public ChatThroughTheSandbox, public ::testing::WithParamInterface<int> {
protected:
    int peerDelay() const override { return GetParam(); }
};

TEST_P(ChatAtAPace, TextsAndARoomMessageArriveOnceInOrderAndSurviveARestartOfTheReceiver)
{
    auto alice = loggedIn("alice", "demo");
    auto bob = loggedIn("bob", company_.users[2].login);
    const std::string room = company_.rooms[0].jid;   // both are members

    for (const char* text : {"one", "two", "three"}) alice->command("send " + bob_ + " " + text);
    // A room message goes out once the room list has come.
    ASSERT_TRUE(alice->waitForPrefix("rooms 0 ", kChatWait)) << ::testing::PrintToString(alice->lines());
    alice->command("room " + room + " to the room");
    ASSERT_TRUE(bob->waitForLine("roomreceived " + room + " " + company_.users[0].uid + " to the room", kChatWait))
        << ::testing::PrintToString(bob->lines());
    ASSERT_TRUE(bob->waitForLine("received " + alice_ + " three", kChatWait)) << ::testing::PrintToString(bob->lines());
    std::vector<std::string> live;
    for (const std::string& line : bob->lines()) {
        if (line.rfind("received " + alice_ + " ", 0) == 0) live.push_back(line.substr(10 + alice_.size()));
    }
    EXPECT_EQ(live, (std::vector<std::string>{"one", "two", "three"}));

    // A later start of the receiving client reads them back from its database, each once.
    bob->stop();
    bob = loggedIn("bob", company_.users[2].login);
    std::vector<std::string> stored;
    for (const Row& row : rows(*bob, "history " + alice_)) stored.push_back(row.subType + " " + row.text);
    EXPECT_EQ(stored, (std::vector<std::string>{"2 one", "2 two", "2 three"}));
    const auto roomRows = listing(*bob, "roomhistory " + room);
    EXPECT_EQ(std::count(roomRows.begin(), roomRows.end(), company_.users[0].uid + " to the room"), 1);
}

INSTANTIATE_TEST_SUITE_P(Pace, ChatAtAPace, ::testing::Values(0, 200), [](const ::testing::TestParamInfo<int>& info) {
    return info.param == 0 ? std::string("PeersAnswerAtOnce") : std::string("PeersAnswerLate");
});

TEST_F(ChatThroughTheSandbox, AfterADroppedConnectionBothClientsComeBackAndNothingSentIsLost)
{
    auto alice = loggedIn("alice", "demo");
    auto bob = loggedIn("bob", company_.users[2].login);
    std::vector<std::string> sent;
    const auto send = [&](int i) {
        sent.push_back("m" + std::to_string(i));
        alice->command("send " + bob_ + " " + sent.back());
    };
    for (int i = 1; i <= 5; ++i) send(i);
    ASSERT_TRUE(bob->waitForLine("received " + alice_ + " m5", kChatWait)) << ::testing::PrintToString(bob->lines());
    // The sandbox closes every session; what the sender writes while it is away goes out once it
    // is back. (A message written in the instant the connection breaks can read sent without the
    // server having read it: the service confirms no chat; see the README.)
    sandbox_->signal(SIGUSR1);
    ASSERT_TRUE(alice->waitForLine("disconnect YES", kChatWait)) << ::testing::PrintToString(alice->lines());
    for (int i = 6; i <= 10; ++i) send(i);
    // Both clients come back by themselves: a new authentication after the drop.
    for (kvdemo::ClientProcess* c : {alice.get(), bob.get()}) {
        const auto back = c->waitFor(
            [&](const std::string&) {
                const auto& lines = c->lines();
                const auto drop = std::find(lines.begin(), lines.end(), "disconnect YES");
                return drop != lines.end() && std::find(drop, lines.end(), "phase 0 YES") != lines.end();
            },
            kChatWait);
        ASSERT_TRUE(back) << ::testing::PrintToString(c->lines());
    }
    // The sender's rows say what it holds as sent (status 6; one the drop cut off reads failed,
    // 5): each of those reaches the receiver's database, live or held for its next login.
    std::vector<std::string> confirmed;
    for (int attempt = 0; attempt < 30; ++attempt) {
        confirmed.clear();
        bool settled = true;
        for (const Row& row : rows(*alice, "history " + bob_)) {
            if (row.status == "6") confirmed.push_back(row.text);
            settled = settled && (row.status == "6" || row.status == "5");
        }
        if (settled) break;
        (void)alice->waitFor([](const std::string&) { return false; }, 1.0);   // a bounded pause
    }
    EXPECT_FALSE(confirmed.empty());
    std::vector<std::string> arrived;
    for (int attempt = 0; attempt < 30; ++attempt) {
        arrived.clear();
        for (const Row& row : rows(*bob, "history " + alice_)) arrived.push_back(row.text);
        const bool all = std::all_of(confirmed.begin(), confirmed.end(), [&](const std::string& text) {
            return std::find(arrived.begin(), arrived.end(), text) != arrived.end();
        });
        if (all) break;
        (void)bob->waitFor([](const std::string&) { return false; }, 1.0);
    }
    for (const std::string& text : confirmed) {
        EXPECT_NE(std::find(arrived.begin(), arrived.end(), text), arrived.end()) << text << " was lost";
    }
    for (const std::string& text : arrived) {
        EXPECT_NE(std::find(sent.begin(), sent.end(), text), sent.end()) << text << " was never sent";
        EXPECT_EQ(std::count(arrived.begin(), arrived.end(), text), 1) << text << " arrived more than once";
    }
}

TEST_F(ChatThroughTheSandbox, ABurstDeliveredInOneGoIsStoredOnceInOrderOnBothSides)
{
    auto alice = loggedIn("alice", "demo");
    auto bob = loggedIn("bob", company_.users[2].login);
    alice->command("send " + bob_ + " first");
    ASSERT_TRUE(bob->waitForLine("received " + alice_ + " first", kChatWait)) << ::testing::PrintToString(bob->lines());

    // The server is held still while alice writes 200 texts, so that it reads them, and hands
    // them on to bob, in one go.
    constexpr int kBurst = 200;
    std::vector<std::string> sent{"first"};
    sandbox_->signal(SIGSTOP);
    for (int i = 1; i <= kBurst; ++i) {
        sent.push_back("burst " + std::to_string(i));
        alice->command("send " + bob_ + " " + sent.back());
    }
    // Every row reads sent once the engine has written it to the (stopped) server's socket.
    const auto allWritten = [&] {
        const auto stored = rows(*alice, "history " + bob_);
        return stored.size() == sent.size() &&
               std::all_of(stored.begin(), stored.end(), [](const Row& r) { return r.status == "6"; });
    };
    const bool written = eventually(*alice, allWritten);
    sandbox_->signal(SIGCONT);
    if (!written) {
        // Which rows are missing or not yet sent, by status.
        std::map<std::string, int> byStatus;
        const auto stored = rows(*alice, "history " + bob_);
        for (const Row& r : stored) ++byStatus[r.status];
        FAIL() << stored.size() << " of " << sent.size() << " rows stored, by status "
               << ::testing::PrintToString(byStatus);
    }

    ASSERT_TRUE(bob->waitForLine("received " + alice_ + " " + sent.back(), kChatWait))
        << ::testing::PrintToString(bob->lines());
    EXPECT_EQ(receivedFrom(*bob, alice_), sent);
    for (kvdemo::ClientProcess* c : {alice.get(), bob.get()}) {
        const std::string peer = c == alice.get() ? bob_ : alice_;
        std::vector<std::string> stored;
        for (const Row& row : rows(*c, "history " + peer)) stored.push_back(row.text);
        EXPECT_EQ(stored, sent) << (c == alice.get() ? "alice" : "bob");
    }
}

TEST_F(ChatThroughTheSandbox, LineEndsArriveAndAreStoredByteForByte)
{
    // Texts as the clients' command lines write them: "\r" and "\n" stand for the bytes.
    const std::vector<std::string> texts{"crlf\\r\\nend", "lone\\rcr", "double\\r\\r\\nend", "\\r\\nleading",
                                         "lf\\nonly", "mixed\\n\\r\\n\\rback\\\\slash"};
    auto alice = loggedIn("alice", "demo");
    auto bob = loggedIn("bob", company_.users[2].login);
    for (const std::string& text : texts) alice->command("send " + bob_ + " " + text);
    ASSERT_TRUE(bob->waitForLine("received " + alice_ + " " + texts.back(), kChatWait))
        << ::testing::PrintToString(bob->lines());
    EXPECT_EQ(receivedFrom(*bob, alice_), texts);
    for (kvdemo::ClientProcess* c : {alice.get(), bob.get()}) {
        const std::string peer = c == alice.get() ? bob_ : alice_;
        std::vector<std::string> stored;
        for (const Row& row : rows(*c, "history " + peer)) stored.push_back(row.text);
        EXPECT_EQ(stored, texts) << (c == alice.get() ? "alice" : "bob");
    }

    // A room text keeps its line ends too.
    const std::string room = company_.rooms[0].jid;
    ASSERT_TRUE(alice->waitForPrefix("rooms 0 ", kChatWait)) << ::testing::PrintToString(alice->lines());
    alice->command("room " + room + " " + texts[2]);
    EXPECT_TRUE(bob->waitForLine("roomreceived " + room + " " + company_.users[0].uid + " " + texts[2], kChatWait))
        << ::testing::PrintToString(bob->lines());
}

// The sandbox closes every session while alice is sending: a text reads sent only if it
// reached the server, and bob holds exactly those, once each, in order. Texts the close cut off
// (left in the socket, or written while the session is made again) read failed.
TEST_F(ChatThroughTheSandbox, SessionsClosedWhileSendingLoseNothingAndStoreEachTextOnce)
{
    auto alice = loggedIn("alice", "demo");
    auto bob = loggedIn("bob", company_.users[2].login);
    std::vector<std::string> sent;
    const auto send = [&](int from, int to) {
        for (int i = from; i <= to; ++i) {
            sent.push_back("t" + std::to_string(i));
            alice->command("send " + bob_ + " " + sent.back());
        }
    };
    // The first texts are out before the close, so that some surely read sent.
    send(1, 20);
    ASSERT_TRUE(eventually(*alice, [&] {
        const std::vector<Row> out = rows(*alice, "history " + bob_);
        return out.size() == 20 && std::all_of(out.begin(), out.end(), [](const Row& r) { return r.status == "6"; });
    }));
    sandbox_->signal(SIGUSR1);
    send(21, 60);
    ASSERT_TRUE(alice->waitForLine("disconnect YES", kChatWait)) << ::testing::PrintToString(alice->lines());
    // Alice's rows settle: each text once, sent (6) or, cut off by the drop, failed (5).
    std::vector<Row> aliceRows;
    const bool settled = eventually(*alice, [&] {
        aliceRows = rows(*alice, "history " + bob_);
        return aliceRows.size() == sent.size() && std::all_of(aliceRows.begin(), aliceRows.end(), [](const Row& r) {
                   return r.status == "6" || r.status == "5";
               });
    });
    ASSERT_TRUE(settled) << ::testing::PrintToString(aliceRows.size());
    std::vector<std::string> aliceTexts, confirmed;
    for (const Row& row : aliceRows) {
        aliceTexts.push_back(row.text);
        if (row.status == "6") confirmed.push_back(row.text);
    }
    EXPECT_EQ(aliceTexts, sent);
    EXPECT_FALSE(confirmed.empty());
    // Bob's database holds each confirmed text once, in the order sent, and nothing else.
    std::vector<std::string> arrived;
    const bool all = eventually(*bob, [&] {
        arrived.clear();
        for (const Row& row : rows(*bob, "history " + alice_)) arrived.push_back(row.text);
        return arrived.size() >= confirmed.size();
    });
    EXPECT_TRUE(all) << ::testing::PrintToString(arrived) << ::testing::PrintToString(bob->lines());
    EXPECT_EQ(arrived, confirmed);
}

// Two clients on the HTTPS long poll and one over TCP, all signed in at once: each long-poll
// client has a session of its own, so every text reaches its addressee alone, once, in the
// order written, and every sender's rows read sent; a burst of 40 each way travels the same.
// Then the first HTTPS client signs in again while the second keeps polling: the second's
// session goes on, and texts to and from the new session reach only their addressees.
TEST_F(ChatThroughTheSandbox, TwoHttpsClientsAndATcpClientEachGetExactlyTheTextsAddressedToThem)
{
    std::vector<Peer> peers = twoHttpsClientsAndATcpClient();
    ASSERT_NO_FATAL_FAILURE(exchange(peers, "one", 1));
    ASSERT_NO_FATAL_FAILURE(exchange(peers, "burst", 40));

    // The first HTTPS client starts again and signs in anew while the second one polls on.
    peers[0].client->stop();
    peers[0].client = loggedIn(peers[0].name, peers[0].login, peers[0].protocol);
    ASSERT_NO_FATAL_FAILURE(exchange(peers, "again", 3));
}

// Holds a loopback port by listening on it (accepting nobody) until released, so that a
// program starting meanwhile has to take another one. Connections to it are made by the system
// (up to its backlog) and then hear nothing.
class HeldPort {
public:
    explicit HeldPort(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        held_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(fd_, 8) == 0;
    }
    ~HeldPort() { release(); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    bool held() const { return held_; }
    // From now on a connection to the port is refused.
    void release()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    bool held_ = false;
};

// The sandbox is killed and started again under three signed-in clients, two on the HTTPS long
// poll and one over TCP, while a program holds its old IM port: its IM server comes back on
// another port (the control server keeps its address; the long poll's server takes its port
// again). The holder lets go at once (the old port refuses from then on), or holds on until the
// clients are back (the old port accepts and says nothing): either way every client logs in
// again by itself, the TCP client at the new port that the control server names, and the texts
// written afterwards reach exactly their addressees, once each, in the order written. The
// reconnection marks the whole directory offline while the client's other threads read and
// update it: a client that printed a sanitizer report on the way fails the test when it is
// stopped (see ClientProcess).
class ChatThroughARestartedSandbox : public ChatThroughTheSandbox, public ::testing::WithParamInterface<bool> {
protected:
    // A login after a restart, under the sanitizers on a loaded machine, waits out a silent
    // port's connection time-out and the reconnection's pauses before its lookup.
    static constexpr double kBackWait = 3 * kChatWait;
};

TEST_P(ChatThroughARestartedSandbox, EveryClientLogsInAgainByItselfAndGetsExactlyTheTextsAddressedToIt)
{
    const bool oldPortSilent = GetParam();
    std::vector<Peer> peers = twoHttpsClientsAndATcpClient();
    ASSERT_NO_FATAL_FAILURE(exchange(peers, "before", 1));

    const std::string control = sandbox_->value("control");
    const int oldIm = sandbox_->port("im_tcp");
    std::vector<std::size_t> linesBefore;
    for (const Peer& p : peers) linesBefore.push_back(p.client->lines().size());
    sandbox_->signal(SIGKILL);
    const std::optional<int> killed = sandbox_->stop();   // reaped: its ports are closed
    ASSERT_TRUE(killed && WIFSIGNALED(*killed) && WTERMSIG(*killed) == SIGKILL) << sandbox_->describe();
    HeldPort holder(oldIm);
    ASSERT_TRUE(holder.held());
    ASSERT_TRUE(sandbox_->start()) << sandbox_->describe();
    if (!oldPortSilent) holder.release();
    ASSERT_EQ(sandbox_->value("control"), control) << sandbox_->describe();
    ASSERT_NE(sandbox_->port("im_tcp"), oldIm);

    // Each client saw its connection go, and a login after that.
    for (std::size_t i = 0; i < peers.size(); ++i) {
        kvdemo::ClientProcess& c = *peers[i].client;
        const auto back = [&] {
            const auto& lines = c.lines();
            const auto from = lines.begin() + static_cast<std::ptrdiff_t>(linesBefore[i]);
            const auto drop = std::find(from, lines.end(), "disconnect YES");
            return drop != lines.end() && std::find(drop, lines.end(), "phase 0 YES") != lines.end();
        };
        ASSERT_TRUE(eventually(c, back, kBackWait)) << peers[i].name << " " << said(c);
    }
    ASSERT_NO_FATAL_FAILURE(exchange(peers, "after", 5));
}

INSTANTIATE_TEST_SUITE_P(OldPort, ChatThroughARestartedSandbox, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Silent") : std::string("Refusing");
                         });

// Pictures between the two clients, over each transport: the sender on one, the receiver on the
// other (the sandbox's long poll holds one session at a time), so that uploads and downloads
// each travel once over TCP and once over HTTPS.
struct Transports {
    const char* name;
    const char* sender;
    const char* receiver;
    int peerDelay = 0;   // ms every peer answers late
};

class PicturesThroughTheSandbox : public ChatThroughTheSandbox, public ::testing::WithParamInterface<Transports> {
protected:
    int peerDelay() const override { return GetParam().peerDelay; }
    // A picture file of `size` bytes under the test's folder: a PNG signature, then bytes that
    // differ from file to file.
    std::filesystem::path picture(const std::string& name, std::size_t size, unsigned seed)
    {
        std::string bytes = "\x89PNG\r\n\x1a\n";
        for (std::size_t i = bytes.size(); i < size; ++i) bytes += static_cast<char>((i * 31 + seed * 7 + i / 251) % 256);
        const auto dir = root_.path() / "originals";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    static std::string contents(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // "files" rows: "<sub type> <face> <task status> <size> <path>".
    static std::vector<std::vector<std::string>> fileRows(kvdemo::ClientProcess& c, const std::string& jid)
    {
        std::vector<std::vector<std::string>> out;
        for (const std::string& line : listing(c, "files " + jid)) {
            std::vector<std::string> fields;
            std::size_t at = 0;
            for (int i = 0; i < 4; ++i) {
                const auto space = line.find(' ', at);
                fields.push_back(line.substr(at, space - at));
                at = space == std::string::npos ? line.size() : space + 1;
            }
            fields.push_back(line.substr(at));
            out.push_back(fields);
        }
        return out;
    }
    // The task id the client answered to "picture JID PATH".
    static std::string sendPicture(kvdemo::ClientProcess& c, const std::string& jid, const std::filesystem::path& file)
    {
        c.skipRead();
        c.command("picture " + jid + " " + file.string());
        const auto line = c.waitForPrefix("picture ", kChatWait);
        return line ? line->substr(8) : std::string();
    }
};

TEST_P(PicturesThroughTheSandbox, ArriveOnceInOrderWithTheSameBytesAndSurviveARestartOfTheReceiver)
{
    const Transports& t = GetParam();
    auto alice = loggedIn("alice", "demo", t.sender);
    auto bob = loggedIn("bob", company_.users[2].login, t.receiver);
    // One picture smaller than a transfer block, one of many blocks, one sent while the receiver
    // is away.
    const std::filesystem::path originals[] = {picture("small.png", 700, 1), picture("large.png", 150000, 2),
                                               picture("away.png", 30000, 3)};
    const auto sendAndWait = [&](const std::filesystem::path& original) {
        const std::string task = sendPicture(*alice, bob_, original);
        ASSERT_FALSE(task.empty()) << ::testing::PrintToString(alice->lines());
        ASSERT_TRUE(alice->waitForLine("transfer " + task + " 1 0", kChatWait)) << ::testing::PrintToString(alice->lines());
    };
    // The receiver is offered the picture and takes it, as a tap on it does.
    const auto take = [&](const std::filesystem::path& original) {
        const std::string offered = "offered " + alice_ + " ";
        const auto offer = bob->waitFor(
            [&](const std::string& l) {
                return l.rfind(offered, 0) == 0 && l.substr(l.rfind(' ') + 1) == original.filename().string();
            },
            kChatWait);
        ASSERT_TRUE(offer) << ::testing::PrintToString(bob->lines());
        const std::string task = offer->substr(offered.size(), offer->rfind(' ') - offered.size());
        bob->command("receive " + task);
        ASSERT_TRUE(bob->waitForLine("transfer " + task + " 2 0", kChatWait)) << ::testing::PrintToString(bob->lines());
    };
    // What the receiver's database holds: each picture once, finished, with the original bytes
    // in its own data root, in the order sent between the texts.
    const auto expectStored = [&](std::size_t pictures, const std::vector<std::string>& texts) {
        const auto files = fileRows(*bob, alice_);
        ASSERT_EQ(files.size(), pictures) << ::testing::PrintToString(bob->lines());
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i][0], "2");   // received
            EXPECT_EQ(files[i][1], "3");   // a picture
            EXPECT_EQ(files[i][2], "3");   // finished
            const std::filesystem::path copy = files[i][4];
            EXPECT_EQ(copy.filename(), originals[i].filename());
            EXPECT_EQ(copy.string().rfind((root_.path() / "bob").string(), 0), 0u) << copy;
            EXPECT_EQ(contents(copy), contents(originals[i])) << copy;
        }
        std::vector<std::string> order;
        for (const Row& row : rows(*bob, "history " + alice_)) order.push_back(row.subType + " " + row.text);
        ASSERT_EQ(order.size(), texts.size()) << ::testing::PrintToString(order);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (!texts[i].empty()) {
                EXPECT_EQ(order[i], "2 " + texts[i]) << i;
            }
        }
    };

    alice->command("send " + bob_ + " before");
    ASSERT_TRUE(bob->waitForLine("received " + alice_ + " before", kChatWait)) << ::testing::PrintToString(bob->lines());
    for (const auto& original : {originals[0], originals[1]}) {
        ASSERT_NO_FATAL_FAILURE(sendAndWait(original));
        ASSERT_NO_FATAL_FAILURE(take(original));
    }
    alice->command("send " + bob_ + " after");
    ASSERT_TRUE(bob->waitForLine("received " + alice_ + " after", kChatWait)) << ::testing::PrintToString(bob->lines());
    const auto aliceFiles = fileRows(*alice, bob_);
    ASSERT_EQ(aliceFiles.size(), 2u);
    for (const auto& row : aliceFiles) EXPECT_EQ(row[2], "3") << row[4];
    {
        SCOPED_TRACE("live");
        expectStored(2, {"before", "", "", "after"});
    }

    // Away: the offer waits for the receiver's next login; what it held is read back from its
    // database.
    bob->stop();
    ASSERT_NO_FATAL_FAILURE(sendAndWait(originals[2]));
    bob = loggedIn("bob", company_.users[2].login, t.receiver);
    ASSERT_NO_FATAL_FAILURE(take(originals[2]));
    SCOPED_TRACE("after a restart");
    expectStored(3, {"before", "", "", "after", ""});
}

INSTANTIATE_TEST_SUITE_P(Transports, PicturesThroughTheSandbox,
                         ::testing::Values(Transports{"HttpsSender", "https", "tcp"},
                                           Transports{"HttpsReceiver", "tcp", "https"},
                                           Transports{"HttpsSenderPeersAnswerLate", "https", "tcp", 200}),
                         [](const ::testing::TestParamInfo<Transports>& info) { return std::string(info.param.name); });

}  // namespace
