/*
 * Starts the sandbox program as a separate process through SandboxProcess and checks it from
 * outside, by its ports, its files and its exit status. Raw sockets serve for the peers' TCP side
 * and HttpClient for HTTPS, where the sandbox's own CA file has to be given with each request. A
 * test first calls start(), then reads ports and addresses with port() and value(); after a
 * restart these must be read again, since a port may have changed. When a start fails or the
 * program has ended, exitStatus() holds a raw wait status, which the tests take apart with
 * WIFEXITED and WEXITSTATUS.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/net/HttpClient.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/imserver/LoopbackListener.h"

namespace {

using kvtest::SandboxProcess;

bool acceptsConnections(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Sends `text` over a plain TCP connection to the port and reads what comes back until the
// server closes or has been silent for two seconds.
std::string exchange(int port, const std::string& text)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // One send may take only part of a large text, so the loop goes on from the first unsent
        // byte.
        for (std::size_t sent = 0; sent < text.size();) {
            // A server that refuses the input may close while text is still being sent; without
            // MSG_NOSIGNAL the resulting SIGPIPE would end the whole test process.
            const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            // Leaves only the sending loop: an error answer written before the close is still
            // looked for below.
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        char buffer[4096];
        pollfd readable{fd, POLLIN, 0};
        // The two seconds start afresh with each wait, so they bound the silence between pieces
        // and not the whole exchange.
        while (::poll(&readable, 1, 2000) > 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

// The whole file as a string; a file that cannot be opened gives an empty string, not an error.
std::string fileText(const std::filesystem::path& path)
{
    std::ostringstream out;
    out << std::ifstream(path).rdbuf();
    return out.str();
}

// A location lookup at the sandbox's control server over HTTPS, trusting only its CA.
net::HttpResponse locationLookup(const SandboxProcess& sandbox, const std::string& name)
{
    net::HttpRequest request;
    request.method = "POST";
    request.url = sandbox.value("control") + "/client/eim/login";
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    // `name` goes into the form body as it is, so it must hold no character that needs form
    // encoding, such as '&' or '%'.
    request.body = "action=location&client=mobile&type=user&name=" + name;
    request.caFile = sandbox.caFile().string();
    return net::HttpClient::shared().performSync(std::move(request), 20);
}

}  // namespace

TEST(SandboxProgram, EveryPeerListensOnItsOwnLoopbackPortAndTheControlServerAnnouncesTheImServers)
{
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.start()) << sandbox.describe();

    std::set<int> ports;
    for (const char* peer : {"control", "mgt", "mgt_files", "im_tcp", "im_https", "file_tcp", "file_https", "group_tcp",
                             "group_https"}) {
        SCOPED_TRACE(peer);
        const int port = sandbox.port(peer);
        ASSERT_GT(port, 0) << sandbox.describe();
        // insert() reports false for a number already in the set, which is how two peers sharing a
        // port would show.
        EXPECT_TRUE(ports.insert(port).second);
        EXPECT_TRUE(acceptsConnections(port));
    }
    EXPECT_EQ(sandbox.caFile(), sandbox.dataRoot() / "sandbox" / "ca.pem");
    EXPECT_FALSE(sandbox.value("login").empty());

    const net::HttpResponse answer = locationLookup(sandbox, sandbox.value("login"));
    ASSERT_EQ(answer.error, net::HttpError::None) << answer.errorMessage;
    EXPECT_EQ(answer.status, 200);
    // The closing quote is part of the searched text, so that port 5222 is not found inside
    // port='52221'.
    EXPECT_NE(answer.body.find("proto='tcp' host='127.0.0.1' port='" + std::to_string(sandbox.port("im_tcp")) + "'"),
              std::string::npos)
        << answer.body;
    EXPECT_NE(answer.body.find("proto='https' host='127.0.0.1' port='" + std::to_string(sandbox.port("im_https")) + "'"),
              std::string::npos)
        << answer.body;
    EXPECT_NE(answer.body.find("<mgt-web-site>" + sandbox.value("mgt") + "</mgt-web-site>"), std::string::npos)
        << answer.body;
}

TEST(SandboxProgram, StopsCleanlyByItsPidAndKeepsItsCertificatesForTheNextStart)
{
    // Declared before the sandbox and so destroyed after it: the directory object outlives the
    // process object that uses it.
    kvtest::TempDir root;
    SandboxProcess::Options options;
    options.dataRoot = root.path();
    SandboxProcess sandbox(options);
    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    const std::string ca = fileText(sandbox.caFile());
    // Also guards the comparison after the restart: two unreadable files would both read as empty
    // and count as equal.
    ASSERT_NE(ca.find("BEGIN CERTIFICATE"), std::string::npos);
    const auto keyPermissions = std::filesystem::status(root.path() / "sandbox" / "server-key.pem").permissions();
    // Only the group and other bits survive the mask: mode 0600 leaves nothing, while 0640 leaves
    // 040 and fails.
    EXPECT_EQ(keyPermissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);

    const std::optional<int> status = sandbox.stop();
    ASSERT_TRUE(status.has_value());
    // The exit code means something only after a normal exit, so a sandbox ended by a signal fails
    // here too.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << sandbox.describe();

    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    EXPECT_EQ(fileText(sandbox.caFile()), ca);
    // An HTTPS lookup that trusts only this CA shows that the restarted server still presents a
    // certificate the kept CA vouches for.
    const net::HttpResponse answer = locationLookup(sandbox, "demo");
    EXPECT_EQ(answer.error, net::HttpError::None) << answer.errorMessage;
}

// What a client may send wrongly gets the answer the service's own servers give, and the
// sandbox goes on serving.
TEST(SandboxProgram, BadInputGetsTheServersErrorAnswersAndLeavesThePeersServing)
{
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    // The stream is opened but never closed, so an answer cannot be put down to the client having
    // ended it.
    const std::string head = "<stream:stream to='es' xmlns='jabber:client' "
                             "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";
    struct Case {
        const char* name;
        std::string text;
        // The start of the expected answer, cut off inside a tag so that further attributes do not
        // matter.
        std::string expected;
    };
    // The large body is 1100 * 1024 = 1,126,400 bytes, just over 1 MiB (1,048,576). Its element is
    // left unclosed, so the refusal has to come from the size alone, before any end tag.
    const Case cases[] = {
        {"malformed XML", head + "<message id='m1'><<body>x</body></message>", "<stream:error><xml-not-well-formed"},
        {"an element too large", head + "<message id='m2'><body>" + std::string(1100 * 1024, 'a'),
         "<stream:error><policy-violation"},
        {"an unknown request", head + "<iq type='get' id='u1'><query xmlns='kovalt:no-such-thing'/></iq>",
         "<iq type='error' id='u1' from='es'><error code='501' type='cancel'><feature-not-implemented"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(exchange(sandbox.port("im_tcp"), c.text).find(c.expected), std::string::npos);
    }

    // Bodies beyond what each HTTP peer takes are refused before they are read.
    const auto post = [&](const std::string& url, std::size_t bytes) {
        net::HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.body = std::string(bytes, '<');
        request.caFile = sandbox.caFile().string();
        return net::HttpClient::shared().performSync(std::move(request), 20).status;
    };
    // The sizes are 2 << 20 = 2,097,152 bytes here and 1 << 20 = 1,048,576 bytes for the control
    // server; each peer's limit must stay below its figure for the 413 to come.
    EXPECT_EQ(post(sandbox.value("im_https") + "/", 2 << 20), 413);
    EXPECT_EQ(post(sandbox.value("control") + "/client/eim/login", 1 << 20), 413);

    const net::HttpResponse answer = locationLookup(sandbox, "demo");
    EXPECT_EQ(answer.error, net::HttpError::None) << answer.errorMessage;
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(sandbox.running());
    EXPECT_FALSE(sandbox.exitStatus().has_value()) << sandbox.describe();
}

TEST(SandboxProgram, RefusesBadOptionsWithAUsageErrorAndNoReadyFile)
{
    // Covers a value that is no number, a zero, a negative number, options listed without a value,
    // and an unknown option.
    const std::vector<std::vector<std::string>> cases{
        {"--users", "many"}, {"--users", "0"}, {"--delay", "-5"}, {"--delay"}, {"--bogus"}, {"--ready"},
    };
    for (const auto& arguments : cases) {
        SandboxProcess::Options options;
        options.arguments = arguments;
        SandboxProcess sandbox(options);
        SCOPED_TRACE(arguments.front());
        EXPECT_FALSE(sandbox.start());
        // Must be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(sandbox.exitStatus().has_value()) << sandbox.describe();
        // Status 2 marks a usage error, apart from the 1 that a taken port gives in the test of
        // two sandboxes.
        EXPECT_TRUE(WIFEXITED(*sandbox.exitStatus()) && WEXITSTATUS(*sandbox.exitStatus()) == 2) << sandbox.describe();
    }
}

namespace {

// A socket listening on 127.0.0.1:`port` for the life of the object (a program holding a port).
class PortHolder {
public:
    // A failed bind or listen is not thrown; callers learn of it from held().
    explicit PortHolder(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        held_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 1) == 0;
    }
    // Closing the socket frees the port, so a temporary PortHolder takes it only for the length of
    // one expression.
    ~PortHolder() { ::close(fd_); }
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

const char* const kPeers[] = {"control", "mgt", "mgt_files", "im_tcp", "im_https",
                              "file_tcp", "file_https", "group_tcp", "group_https"};

}  // namespace

// Two sandboxes on the same fixed ports: the second refuses to start and says which port is
// taken and by whom; the first goes on answering every lookup.
TEST(SandboxProgram, ASecondStartOnTheSameFixedPortsFailsNamingThePortAndTheOtherProcess)
{
    kvtest::TempDir bundle;
    const int control = kvtest::LoopbackListener::freePort();
    const int site = kvtest::LoopbackListener::freePort();
    ASSERT_GT(control, 0);
    // The two calls are independent and could return the same number, which would give two peers
    // one port.
    ASSERT_NE(control, site);
    std::string plist = fileText(kvtest::sourceDir() / "resources" / "Kovalt.plist");
    for (const auto& [from, to] : {std::pair{std::string(":47443"), ":" + std::to_string(control)},
                                   std::pair{std::string(":47444"), ":" + std::to_string(site)}}) {
        // The search resumes behind the inserted text. Were the new port 47443 itself, searching
        // again from `at` would find the same place for ever.
        for (auto at = plist.find(from); at != std::string::npos; at = plist.find(from, at + to.size()))
            plist.replace(at, from.size(), to);
    }
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before a sandbox reads it.
    std::ofstream(bundle / "Kovalt.plist") << plist;
    SandboxProcess::Options options;
    options.arguments = {"--resources", bundle.path().string(), "--quiet"};
    options.freePorts = false;
    SandboxProcess first(options);
    ASSERT_TRUE(first.start()) << first.describe();
    // Shows that the port really came from the edited plist; otherwise the second start would not
    // meet the first on it.
    ASSERT_EQ(first.port("control"), control);

    SandboxProcess second(options);
    EXPECT_FALSE(second.start());
    ASSERT_TRUE(second.exitStatus().has_value()) << second.describe();
    EXPECT_TRUE(WIFEXITED(*second.exitStatus()) && WEXITSTATUS(*second.exitStatus()) == 1) << second.describe();
    const std::string said = second.describe();
    EXPECT_NE(said.find("127.0.0.1:" + std::to_string(control)), std::string::npos) << said;
    EXPECT_NE(said.find("pid " + std::to_string(first.pid())), std::string::npos) << said;

    // Every lookup reaches the first.
    for (int i = 0; i < 8; ++i) {
        const net::HttpResponse answer = locationLookup(first, "demo");
        ASSERT_EQ(answer.error, net::HttpError::None) << answer.errorMessage;
        // The IM port in the answer tells which sandbox gave it, since only the first one's port
        // is accepted.
        EXPECT_NE(answer.body.find("port='" + std::to_string(first.port("im_tcp")) + "'"), std::string::npos) << i;
    }
}

// A restart on the same data root gives every peer the port it had, so that clients that kept
// the addresses reach it again; a port another program took meanwhile is given up for a free one.
TEST(SandboxProgram, ARestartTakesEachPeersPortAgainWhileItIsFree)
{
    kvtest::TempDir root;
    SandboxProcess::Options options;
    options.dataRoot = root.path();
    options.arguments = {"--quiet"};
    SandboxProcess sandbox(options);
    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    // Tests run side by side: a port that some other program on the machine holds at the restart
    // (a connection's own port, say) is rightly given up too.
    const auto keptOrTaken = [&](const char* peer, int port) {
        // An unchanged port passes without a bind. A changed one is excused only if the old port
        // cannot be bound now: a peer that moved from 40001 to 40002 while 40001 is free fails.
        return sandbox.port(peer) == port || !PortHolder(port).held();
    };
    std::map<std::string, int> before;
    for (const char* peer : kPeers) before[peer] = sandbox.port(peer);
    ASSERT_TRUE(sandbox.stop().has_value());

    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    for (const char* peer : kPeers) EXPECT_TRUE(keptOrTaken(peer, before[peer])) << peer;
    // Read again and not taken from `before`, because the second run may rightly have given up a
    // port.
    std::map<std::string, int> last;
    for (const char* peer : kPeers) last[peer] = sandbox.port(peer);
    ASSERT_TRUE(sandbox.stop().has_value());

    // Takes the port only after the stop has freed it, and keeps it to the end of the test, so the
    // next start finds it in use.
    PortHolder other(last["im_tcp"]);
    ASSERT_TRUE(other.held());
    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    EXPECT_NE(sandbox.port("im_tcp"), last["im_tcp"]);
    EXPECT_TRUE(acceptsConnections(sandbox.port("im_tcp")));
    // One taken port must not make the other peers move.
    EXPECT_TRUE(keptOrTaken("group_tcp", last["group_tcp"]));
    const net::HttpResponse answer = locationLookup(sandbox, "demo");
    // The control server has to announce the new port, or clients would be sent to the program now
    // holding the old one.
    EXPECT_NE(answer.body.find("port='" + std::to_string(sandbox.port("im_tcp")) + "'"), std::string::npos)
        << answer.body;
}
