/*
 * Runs downloads through the engine against local servers and checks the result code, the progress
 * reports, the transfer offset and the files left on disk. A test normally puts content on a
 * server, registers a task with download(), starts it and waits in resultOf() before it looks at
 * files or offsets, because the work goes on in other threads. Over TCP a handshake has to succeed
 * before the download is started, while HTTP needs only a URL. Received bytes gather in the final
 * path plus ".tmp", and a failed download must not create the final path.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/crypto/Digest.h"
#include "tests/FileTransfer/FileTransferTestSupport.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/imserver/LoopbackListener.h"

namespace fttest {
namespace {

namespace fs = std::filesystem;
using kvtest::FileServer;
using kvtest::FileServerFaults;

enum class Transport { Tcp, Http, Https };

const char* nameOf(Transport t) { return t == Transport::Tcp ? "tcp" : t == Transport::Http ? "http" : "https"; }

class Download : public EngineTest {
protected:
    // A server of the transport's kind (HTTPS with the test CA trusted by the engine).
    std::unique_ptr<FileServer> serverFor(Transport transport)
    {
        // One kind of plain server serves both TCP and HTTP, through tcpPort() and downloadUrl().
        // Only HTTPS needs other options.
        if (transport != Transport::Https) return std::make_unique<FileServer>();
        auto settings = quickSettings();
        settings.caFile = certs.caFile().string();
        // The settings go in before the transfer starts, as the engine needs the test CA to accept
        // this server's certificate.
        engine->setSettings(settings);
        return std::make_unique<FileServer>(
            FileServer::Options{true, certs.server().certificate, certs.server().key});
    }

    // Starts the download of task `id` the way the owner does: TCP after the handshake, HTTP
    // with ranges.
    void start(Transport transport, FileServer& server, const std::string& id, const std::string& sid)
    {
        if (transport == Transport::Tcp) {
            ASSERT_EQ(engine->connectFileServerWithSock5Verification(serverInfo(id, sid, "127.0.0.1", server.tcpPort())), 0);
            // The return value 0 does not mean that the handshake was accepted. That outcome comes
            // later in the Connect report, so the download waits for it and checks its code first.
            ASSERT_TRUE(delegate.waitFor(Report::Kind::Connect));
            ASSERT_EQ(delegate.of(Report::Kind::Connect)[0].code, 0);
            engine->downloadFileTcp(id);
        } else {
            engine->downloadFileHttpurlresumeEnable(id, server.downloadUrl(sid), true);
        }
    }

    // Gives the progress reports in order of arrival as (bytes so far, file size), the form in
    // which the tests compare them.
    std::vector<std::pair<std::int32_t, std::int32_t>> progress() const
    {
        std::vector<std::pair<std::int32_t, std::int32_t>> seen;
        for (const Report& r : delegate.of(Report::Kind::Progress)) seen.emplace_back(r.total, r.expected);
        return seen;
    }

    kvtest::TestCertificates certs{"127.0.0.1"};
};

// Given passes the MD5 of the content, Wrong the MD5 of another text, and Absent no hash, in which
// case the bytes are accepted unchecked.
enum class Hash { Given, Absent, Wrong };

// One row of the outcome table. The offset must not exceed the size, because the first offset
// bytes of the content are written to the temporary file beforehand.
struct DownloadCase {
    const char* name;
    std::int32_t size;
    std::int32_t offset;     // bytes already in the temporary file
    bool alter;              // the server changes a byte
    Hash hash;
    int result;
};

// (size, start offset, fault, hash) -> result, closing reports, final file, temporary file.
TEST_F(Download, OutcomesOverEveryTransport)
{
    // With 30000 bytes and offset 20480, only 9520 bytes are left to fetch. The altered rows run
    // both from the start and from 10240, since the hash has to cover the bytes already on disk as
    // well as the new ones. Result 3 stands for content that does not match its hash.
    const DownloadCase cases[] = {
        {"whole file", 30000, 0, false, Hash::Given, 0},
        {"resumed at 20480", 30000, 20480, false, Hash::Given, 0},
        {"no hash: no check", 30000, 0, false, Hash::Absent, 0},
        {"one block", 100, 0, false, Hash::Given, 0},
        {"altered bytes", 30000, 0, true, Hash::Given, 3},
        {"altered bytes, resumed", 30000, 10240, true, Hash::Given, 3},
        {"wrong hash", 30000, 0, false, Hash::Wrong, 3},
    };
    int n = 0;
    for (Transport transport : {Transport::Tcp, Transport::Http, Transport::Https}) {
        for (const DownloadCase& c : cases) {
            SCOPED_TRACE(std::string(nameOf(transport)) + ": " + c.name);
            // The counter runs on across transports, from d1 to d21 for 3 transports of 7 cases.
            // Each run so has its own task, directory and server entry.
            const std::string id = "d" + std::to_string(++n);
            const std::string content = patternBytes(static_cast<std::size_t>(c.size), static_cast<unsigned>(n));
            auto server = serverFor(transport);
            FileServerFaults faults;
            faults.alterBytes = c.alter;
            server->setFaults(faults);
            // The server is given the same start offset as the task, so both sides agree on which
            // byte comes first.
            server->addDownload(id, "u1", id, content, c.offset);
            const fs::path finalPath = dir / id / "file.bin";
            // The state of an interrupted download is prepared here: exactly the first offset
            // bytes are in the temporary file. For offset 0 it holds nothing.
            writeFile(fs::path(finalPath.string() + ".tmp"), content.substr(0, static_cast<std::size_t>(c.offset)));
            const std::string hash =
                c.hash == Hash::Given ? crypto::md5(content) : c.hash == Hash::Wrong ? crypto::md5("other") : "";
            const auto info = download(id, id, finalPath, c.size, hash,
                                       transport == Transport::Tcp ? kFTConnectTcp : kFTConnectHttp, c.offset);
            // The offset is also set on the task info, the same field that must be back at 0 after
            // a failed hash check.
            info->taskInfo()->setTransOffset(c.offset);
            // Reports of the previous run are dropped. Left in place, they could end the waits
            // early and would mix into the progress list.
            delegate.clear();
            start(transport, *server, id, id);
            ASSERT_EQ(resultOf(id), c.result);

            const auto seen = progress();
            // Over TCP the last two reports are examined below, so at least two must exist. A
            // single HTTP range may give just one.
            ASSERT_GE(seen.size(), transport == Transport::Tcp ? 2u : 1u);
            // The closing report is one byte short of the size, so 30000 bytes end with (29999,
            // 30000). Over TCP the report just before it is the full (30000, 30000).
            EXPECT_EQ(seen.back(), std::make_pair(c.size - 1, c.size));
            if (transport == Transport::Tcp) {
                EXPECT_EQ(seen[seen.size() - 2], std::make_pair(c.size, c.size));
            }
            // The temporary file is gone after a success and after a failed hash check alike.
            // Bytes that fail the check are of no use for resuming.
            EXPECT_FALSE(fs::exists(finalPath.string() + ".tmp"));
            if (c.result == 0) {
                EXPECT_EQ(readFile(finalPath), content);
                EXPECT_EQ(info->transOffset(), c.size);
            } else {
                EXPECT_FALSE(fs::exists(finalPath));
                // Both offsets return to 0, so that a later attempt fetches the whole file again
                // and does not continue after bad bytes.
                EXPECT_EQ(info->transOffset(), 0);
                EXPECT_EQ(info->taskInfo()->TransOffset(), 0);
            }
            EXPECT_EQ(info->taskInfo()->FileInfo()->TempFilePathName(), finalPath.string() + ".tmp");
            // The task is cancelled while this run's server still exists, since the server is
            // destroyed at the end of the loop body.
            engine->cancelTransferTask(id);
        }
    }
}

TEST_F(Download, AFileAlreadyInPlaceNeedsNoConnection)
{
    FileServer server;
    const std::string content = patternBytes(5000);
    writeFile(dir / "have.bin", content);
    download("tcp", "s", dir / "have.bin", 5000, crypto::md5(content), kFTConnectTcp);
    download("http", "s", dir / "have.bin", 5000, crypto::md5(content), kFTConnectHttp);
    // No handshake comes before this call. The file with the right hash has to be noticed before a
    // connection would be needed.
    engine->downloadFileTcp("tcp");
    engine->downloadFileHttpurlresumeEnable("http", server.downloadUrl("s"), true);
    const auto results = delegate.of(Report::Kind::Result);   // reported on this thread, at start
    // There is no wait before this count, so a result reported later from a worker would fail
    // here.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].code, 0);
    EXPECT_EQ(results[1].code, 0);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(server.connections(), 0);
}

// 25000 bytes take three ranges of 10240. The last one asks up to byte 30719 although only 4520
// bytes are left, so the server's answer is shorter than the range.
TEST_F(Download, RangesOf10240BytesWithTheProductHeaders)
{
    FileServer server;
    const std::string content = patternBytes(25000);
    server.addDownload("s", "u1", "f", content);
    download("r", "s", dir / "r.bin", 25000, crypto::md5(content), kFTConnectHttp);
    engine->downloadFileHttpurlresumeEnable("r", server.downloadUrl("f"), true);
    ASSERT_EQ(resultOf("r"), 0);
    EXPECT_EQ(readFile(dir / "r.bin"), content);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const char* ranges[] = {"bytes=0-10239", "bytes=10240-20479", "bytes=20480-30719"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto headers = requests[i].headers;
        // Header names are looked up in lower case, whatever case the engine sends them in.
        EXPECT_EQ(headers["range"], ranges[i]);
        EXPECT_EQ(headers["connection"], "Keep-Alive");
        EXPECT_EQ(headers["accept"], "*/*");
        EXPECT_EQ(headers["accept-language"], "zh-cn");
        EXPECT_EQ(headers["accept-encoding"], "gzip,deflate");
        EXPECT_EQ(headers["x-online-host"], "127.0.0.1:80");
        EXPECT_EQ(headers["proxy-connection"], "Keep-Alive");
        EXPECT_EQ(headers["user-agent"], "KovaltiPhoneHttpFR");
    }
    // The first two ranges report the bytes so far. The last reports 24999, the closing value of
    // one less than the size, and no (25000, 25000) comes before it as it does over TCP.
    EXPECT_EQ(progress(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{10240, 25000}, {20480, 25000}, {24999, 25000}}));
}

TEST_F(Download, TheSizeIsLearntOnceFromContentRange)
{
    FileServer server;
    const std::string content = patternBytes(25000);
    server.addDownload("s", "u1", "f", content);
    // The size is given as 0, which leaves the engine to find it in the first answer.
    const auto info = download("r", "s", dir / "r.bin", 0, {}, kFTConnectHttp);
    engine->downloadFileHttpurlresumeEnable("r", server.downloadUrl("f"), true);
    ASSERT_EQ(resultOf("r"), 0);
    const auto sizes = delegate.of(Report::Kind::Size);
    // The 25000 bytes arrive in three answers, yet the size may be reported only for the first of
    // them.
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].total, 25000);
    // The learnt size is also stored in the task's file info, in place of the 0.
    EXPECT_EQ(info->taskInfo()->FileInfo()->FileSize(), 25000);
    EXPECT_EQ(readFile(dir / "r.bin"), content);
}

// A range answered with an error page, or without a size, is not stored as the file.
TEST_F(Download, HttpFailuresKeepOnlyTheGoodRanges)
{
    struct Case {
        const char* name;
        FileServerFaults faults;
        std::int32_t size;           // 0: learnt from the answer
        std::int32_t offsetAfter;
        bool tempKept;
    };
    FileServerFaults secondIs404;
    // Requests are numbered from 1 here, so this lets the first range through and fails the
    // second.
    secondIs404.statusForRequest[2] = 404;
    FileServerFaults firstIs500;
    firstIs500.statusForRequest[1] = 500;
    FileServerFaults noRange;
    noRange.noContentRange = true;
    // A 404 on the second range leaves the 10240 bytes of the first in place. A 500 on the first
    // leaves offset 0 and a temporary file with nothing in it, so the error page was not stored.
    // When the size is never learnt, the offset has reached 10240 but the temporary file is
    // removed.
    const Case cases[] = {
        {"404 on the second range", secondIs404, 25000, 10240, true},
        {"500 on the first range", firstIs500, 25000, 0, true},
        {"size never learnt", noRange, 0, 10240, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileServer server;
        server.setFaults(c.faults);
        const std::string content = patternBytes(25000);
        server.addDownload("s", "u1", "f", content);
        const std::string id = "h" + std::to_string(++n);
        const auto info = download(id, "s", dir / (id + ".bin"), c.size, crypto::md5(content), kFTConnectHttp);
        delegate.clear();
        engine->downloadFileHttpurlresumeEnable(id, server.downloadUrl("f"), true);
        ASSERT_EQ(resultOf(id), 1);
        EXPECT_EQ(info->transOffset(), c.offsetAfter);
        EXPECT_FALSE(fs::exists(dir / (id + ".bin")));
        // This is asserted because the next step reads the file. The content must then be a true
        // prefix of the original, as long as the offset says.
        ASSERT_EQ(fs::exists(dir / (id + ".bin.tmp")), c.tempKept);
        if (c.tempKept) {
            EXPECT_EQ(readFile(dir / (id + ".bin.tmp")), content.substr(0, static_cast<std::size_t>(c.offsetAfter)));
        }
    }
}

// A whole-file answer (no ranges) that ends before the file's announced size, whether its body
// is cut short of its own Content-Length or is whole but shorter: the transfer fails, once,
// and nothing is put at the final path.
TEST_F(Download, AWholeFileAnswerShorterThanTheFileFailsOnce)
{
    struct Case {
        const char* name;
        std::size_t contentLength;  // announced in the answer's header
        std::size_t sent;           // body bytes sent before the server closes
    };
    // The file is 30000 bytes and 12000 are sent in both cases. Only the announced length differs,
    // so the second answer is complete as HTTP and can be found short only by comparing it with
    // the file's size.
    const Case cases[] = {
        {"cut short of its Content-Length", 30000, 12000},
        {"whole, but shorter than the file", 12000, 12000},
    };
    const std::string content = patternBytes(30000);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "w" + std::to_string(++n);
        const auto listener = kvtest::LoopbackListener::open(1, "short answer");
        // A hand-written server gives exact control over the announced length and the bytes sent.
        // It captures local variables by reference, so it has to be joined before the loop body
        // ends.
        std::thread server([&] {
            pollfd waiting{listener.fd, POLLIN, 0};
            // The wait for a connection is limited to 10 seconds. Without a limit, join() below
            // would hang if the engine never connected.
            if (::poll(&waiting, 1, 10000) != 1) return;
            const int fd = ::accept(listener.fd, nullptr, nullptr);
            if (fd < 0) return;
            std::string request;
            char buffer[1024];
            // The request is read up to the blank line that ends its headers. Closing a socket
            // with unread data can reset the connection and lose the answer.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.contentLength) +
                                       "\r\nConnection: close\r\n\r\n" + content.substr(0, c.sent);
            (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(fd);
        });
        download(id, "s", dir / (id + ".bin"), 30000, crypto::md5(content), kFTConnectHttp);
        delegate.clear();
        // The last argument is false, so the file is asked for as a whole and not in ranges.
        engine->downloadFileHttpurlresumeEnable(id, "http://127.0.0.1:" + std::to_string(listener.port) + "/f", false);
        // This must stay an EXPECT. An ASSERT would leave the test with the thread still joinable,
        // and destroying such a thread ends the program.
        EXPECT_EQ(resultOf(id, 5), 1);
        server.join();
        ::close(listener.fd);
        // A second result could still come from a worker that is finishing, so the reports are
        // counted only when the workers are idle.
        ASSERT_TRUE(waitForIdleWorkers());
        EXPECT_EQ(delegate.of(Report::Kind::Result).size(), 1u);
        EXPECT_FALSE(fs::exists(dir / (id + ".bin")));
    }
}

TEST_F(Download, ACertificateFromAnotherCaIsRefused)
{
    auto settings = quickSettings();
    settings.caFile = certs.caFile().string();
    engine->setSettings(settings);
    // The server's certificate comes from the other CA, while the engine has been told to trust
    // the one in caFile.
    FileServer server({true, certs.otherServer().certificate, certs.otherServer().key});
    server.addDownload("s", "u1", "f", patternBytes(100));
    download("x", "s", dir / "x.bin", 100, {}, kFTConnectHttp);
    engine->downloadFileHttpurlresumeEnable("x", server.downloadUrl("f"), true);
    EXPECT_EQ(resultOf("x"), 1);
    EXPECT_FALSE(fs::exists(dir / "x.bin"));
}

TEST_F(Download, AnEarlyCloseOverTcpGivesTwoAfterTheGraceTime)
{
    FileServer server;
    FileServerFaults faults;
    faults.dropAfterBytes = 15000;
    server.setFaults(faults);
    const std::string content = patternBytes(30000);
    server.addDownload("s", "u1", "f", content);
    const auto info = download("e", "s", dir / "e.bin", 30000, crypto::md5(content), kFTConnectTcp);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(engine->connectFileServerWithSock5Verification(serverInfo("e", "s", "127.0.0.1", server.tcpPort())), 0);
    ASSERT_TRUE(delegate.waitFor(Report::Kind::Connect));
    engine->downloadFileTcp("e");
    ASSERT_EQ(resultOf("e"), 2);
    // Only a lower limit is checked: result 2 must not come before the configured wait is over.
    // The clock starts before the handshake, so the time measured also includes connecting.
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              quickSettings().serverClosedWaitSeconds);
    // The offset equals the number of bytes in the temporary file, which is what a later resume
    // from 15000 relies on.
    EXPECT_EQ(info->transOffset(), 15000);
    EXPECT_EQ(readFile(dir / "e.bin.tmp"), content.substr(0, 15000));
}

TEST_F(Download, AnOccupiedFinalPathFailsAndKeepsTheTemporaryFile)
{
    FileServer server;
    const std::string content = patternBytes(12000);
    server.addDownload("s", "u1", "f", content);
    // The file in the way has other content and so does not match the hash. The download therefore
    // runs in full, and the conflict appears only when the finished file is to be put in place.
    writeFile(dir / "o.bin", "someone else's file");
    download("o", "s", dir / "o.bin", 12000, crypto::md5(content), kFTConnectHttp);
    engine->downloadFileHttpurlresumeEnable("o", server.downloadUrl("f"), true);
    EXPECT_EQ(resultOf("o"), 1);
    EXPECT_EQ(readFile(dir / "o.bin"), "someone else's file");
    // All 12000 bytes stay in the temporary file, so the failure at the last step does not lose
    // what was fetched.
    EXPECT_EQ(readFile(dir / "o.bin.tmp"), content);
}

TEST_F(Download, PauseHoldsTheNextRangeUntilResume)
{
    FileServer server;
    FileServerFaults faults;
    faults.stall = true;
    faults.stallSeconds = 0.2;
    server.setFaults(faults);
    const std::string content = patternBytes(30000);
    server.addDownload("s", "u1", "f", content);
    download("p", "s", dir / "p.bin", 30000, {}, kFTConnectHttp);
    // Paused as the first range is reported, before the worker looks for the next one.
    std::once_flag once;
    // The handler is set before the download starts, or the first report could be missed. It
    // pauses once only, because pausing again at the reports after the resume would stop the
    // transfer for good.
    delegate.onProgress = [&](const FT_TransferProgress&) {
        std::call_once(once, [&] { engine->pauseTransferTask("p"); });
    };
    engine->downloadFileHttpurlresumeEnable("p", server.downloadUrl("f"), true);
    ASSERT_TRUE(delegate.waitFor(Report::Kind::Progress));
    // The sleep is twice the server's stallSeconds, which gives a range requested in spite of the
    // pause time to show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(delegate.of(Report::Kind::Result).empty());
    engine->resumeTransferTask("p");
    ASSERT_EQ(resultOf("p"), 0);
    // The 30000 bytes need ranges of 10240, 10240 and 9520. Three requests in total mean that the
    // first range was not fetched again after the resume.
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(readFile(dir / "p.bin"), content);
}

}  // namespace
}  // namespace fttest
