/*
 * Runs uploads through the engine against a local FileServer, over TCP and HTTP, and compares the
 * delegate's reports and the offset in the task record with what the server stored or logged. The
 * server's expectation and the local file are set up before start(), since the transfer can run
 * from that call on. Results come from worker threads, so a test blocks in resultOf() or
 * waitForIdleWorkers() before it judges them. The delegate keeps its reports until clear(), so a
 * test that runs several uploads clears it between them.
 */
#include "FileTransfer/FTWireFormat.h"
#include "tests/FileTransfer/FileTransferTestSupport.h"

namespace fttest {
namespace {

namespace fs = std::filesystem;
using kvtest::FileServer;
using kvtest::FileServerFaults;
using kvtest::FileServerRequest;

// The helpers below read the whole record of the delegate or the server, not that of one task.
// They give a usable answer only with a cleared delegate and a server used for one upload.
class Upload : public EngineTest {
protected:
    // Starts an upload of task `id` the way the owner does: TCP after the handshake with the
    // offset of the server's activation, HTTP with the address and challenge of its answer.
    void start(bool tcp, FileServer& server, const std::shared_ptr<FT_UploadTaskInfo>& info, std::int32_t offset)
    {
        const std::string id = info->taskInfo()->TaskID();
        if (tcp) {
            // A failed ASSERT leaves start() only; the calling test runs on to its own check of
            // the result.
            ASSERT_EQ(engine->connectFileServerWithSock5Verification(
                          serverInfo(id, info->taskInfo()->SID(), "127.0.0.1", server.tcpPort())),
                      0);
            // A return of 0 above is not yet a connection: the outcome arrives later as a Connect
            // report. Index 0 is this task's report only if the delegate held no older one.
            ASSERT_TRUE(delegate.waitFor(Report::Kind::Connect));
            ASSERT_EQ(delegate.of(Report::Kind::Connect)[0].code, 0);
            engine->uploadFileTcplenoffset(id, info->taskInfo()->FileInfo()->FileSize(), offset);
        } else {
            info->setuploadHttpURL(server.uploadUrl());
            // The characters &, space and = would break the query string if sent raw, so this
            // challenge arrives intact only when it was escaped.
            info->setuploadHttpChallenge("ch&1 =");
            info->taskInfo()->setTransOffset(offset);
            // Address and challenge are taken from the task's info set above, not from these
            // arguments; with "ignored" as the address no segment could reach the server.
            engine->uploadFileHttpuploadHttpChallengeuploadHttpURL(id, "ignored", "ignored");
        }
    }

    std::vector<std::int32_t> progressTotals() const
    {
        std::vector<std::int32_t> totals;
        for (const Report& r : delegate.of(Report::Kind::Progress)) totals.push_back(r.total);
        return totals;
    }

    static std::vector<FileServerRequest> posts(const FileServer& server)
    {
        std::vector<FileServerRequest> found;
        for (const auto& r : server.requests())
            if (r.kind == FileServerRequest::Kind::HttpPost) found.push_back(r);
        return found;
    }
};

struct UploadCase {
    const char* name;
    std::string fileName;
    std::int32_t size;
    std::int32_t offset;               // what the server already holds
    std::vector<std::string> ranges;   // HTTP Content-Range values
    // Totals count from the start of the file, not of this transfer: resumed at 10240, the first
    // report is already 20480.
    std::vector<std::int32_t> progress;
};

// (size, offset, file name) -> bytes the server holds, segments, multipart head, progress, result.
TEST_F(Upload, SegmentsReachTheServerFromItsOffset)
{
    // A segment holds at most 10240 bytes and a range names its last byte inclusively. 25000 bytes
    // therefore make 10240 + 10240 + 4520, the last one being 20480-24999. A resume at 10240
    // leaves out the first segment only.
    const UploadCase cases[] = {
        {"whole file", "photo.jpg", 25000, 0, {"0-10239/25000", "10240-20479/25000", "20480-24999/25000"},
         {10240, 20480, 25000}},
        {"resumed at 10240", "a\"b.txt", 25000, 10240, {"10240-20479/25000", "20480-24999/25000"}, {20480, 25000}},
        {"small file, hostile name", "x\r\ny.txt", 10, 0, {"0-9/10"}, {10}},
    };
    int n = 0;
    for (const bool tcp : {true, false}) {
        for (const UploadCase& c : cases) {
            SCOPED_TRACE(std::string(tcp ? "tcp: " : "http: ") + c.name);
            // The running number gives each case its own task id, folder and byte pattern, so
            // bytes left from another case cannot pass for this one's.
            const std::string id = "u" + std::to_string(++n);
            const std::string content = patternBytes(static_cast<std::size_t>(c.size), static_cast<unsigned>(n));
            const fs::path path = dir / id / c.fileName;
            writeFile(path, content);
            FileServer server;
            // The server starts with the first `offset` bytes. Its content can equal the whole
            // file at the end only if the upload continued exactly there, with no byte repeated or
            // skipped.
            server.expectUpload(id, "u1", id, c.size, content.substr(0, static_cast<std::size_t>(c.offset)), "ch&1 =");
            delegate.clear();
            const auto info = upload(id, id, path, c.size, tcp ? kFTConnectTcp : kFTConnectHttp);
            start(tcp, server, info, c.offset);
            // Waiting for the result first means that the progress reports made before it are
            // already recorded when they are compared.
            ASSERT_EQ(resultOf(id), 0);
            EXPECT_EQ(progressTotals(), c.progress);
            EXPECT_EQ(info->taskInfo()->TransOffset(), c.size);
            ASSERT_TRUE(waitForIdleWorkers());
            EXPECT_EQ(server.content(id), content);
            if (tcp) continue;
            const auto segments = posts(server);
            ASSERT_EQ(segments.size(), c.ranges.size());
            for (std::size_t i = 0; i < segments.size(); ++i) {
                SCOPED_TRACE(i);
                // A copy, because the lookups with [] below may insert a missing key and the
                // elements of `segments` are const. A missing header then shows up as an empty
                // value.
                auto r = segments[i];
                EXPECT_EQ(r.headers["content-range"], c.ranges[i]);
                EXPECT_EQ(r.headers["content-type"], "multipart/form-data; boundary=\"MULTI-PARTS-FORM-DATA-BOUNDARY\"");
                EXPECT_EQ(r.headers["user-agent"], "KovaltIphoneUploadFile");
                EXPECT_EQ(r.headers["accept"], "*/*");
                EXPECT_EQ(r.headers["accept-charset"], "utf-8");
                EXPECT_EQ(r.headers["accept-encoding"], "gzip,deflate");
                EXPECT_EQ(r.headers["accept-language"], "zh-cn");
                EXPECT_EQ(r.headers["connection"], "Keep-Alive");
                EXPECT_EQ(r.query["challenge"], "ch&1 =");
                EXPECT_EQ(r.query["fid"], id);
                EXPECT_EQ(r.partName, "httpfile");
                EXPECT_EQ(r.partType, "*/*");
                // The name is sent in its cleaned form: a"b.txt arrives as a%22b.txt, and x, CR,
                // LF, y.txt arrives as xy.txt.
                EXPECT_EQ(r.fileName, ftwire::multipartFileName(path.string()));
            }
        }
    }
}

TEST_F(Upload, RefusalsAndShortFilesEndWithOne)
{
    {
        SCOPED_TRACE("status 500 for the first segment");
        FileServer server;
        FileServerFaults faults;
        // Requests are counted from 1, so this refuses the very first segment. No bytes were
        // accepted, hence the offset stays 0 and no progress is reported.
        faults.statusForRequest[1] = 500;
        server.setFaults(faults);
        server.expectUpload("s1", "u1", "s1", 25000);
        writeFile(dir / "a.bin", patternBytes(25000));
        // Task id and sid differ here: the engine's reports carry "a", while the server knows the
        // upload as "s1".
        const auto info = upload("a", "s1", dir / "a.bin", 25000, kFTConnectHttp);
        start(false, server, info, 0);
        EXPECT_EQ(resultOf("a"), 1);
        EXPECT_EQ(info->taskInfo()->TransOffset(), 0);
        EXPECT_TRUE(delegate.of(Report::Kind::Progress).empty());
    }
    {
        SCOPED_TRACE("a challenge other than the upload's");
        FileServer server;
        server.expectUpload("s2", "u1", "s2", 25000, {}, "another");
        writeFile(dir / "c.bin", patternBytes(25000));
        // Without this, the result of "a" would satisfy the wait in resultOf() at once, and the
        // search for "c" could return -1 before its own result came.
        delegate.clear();
        const auto info = upload("c", "s2", dir / "c.bin", 25000, kFTConnectHttp);
        // start() gives the challenge "ch&1 =" while the server expects "another", so the first
        // post is answered with 403 and nothing is stored.
        start(false, server, info, 0);
        EXPECT_EQ(resultOf("c"), 1);
        EXPECT_EQ(posts(server).at(0).status, 403);
        EXPECT_TRUE(server.content("s2").empty());
    }
    for (const bool tcp : {true, false}) {
        SCOPED_TRACE(tcp ? "tcp: file shorter than announced" : "http: file shorter than announced");
        FileServer server;
        const std::string id = tcp ? "st" : "sh";
        server.expectUpload(id, "u1", id, 30000);
        // 15000 of the announced 30000 bytes exist. The first segment is complete, but the second
        // would need bytes up to 20479 and only 4760 are left, so the offset stays at 10240.
        writeFile(dir / (id + ".bin"), patternBytes(15000));
        delegate.clear();
        const auto info = upload(id, id, dir / (id + ".bin"), 30000, tcp ? kFTConnectTcp : kFTConnectHttp);
        start(tcp, server, info, 0);
        EXPECT_EQ(resultOf(id), 1);
        EXPECT_EQ(info->taskInfo()->TransOffset(), 10240);
    }
}

TEST_F(Upload, NothingToSend)
{
    {
        SCOPED_TRACE("http: empty file");
        FileServer server;
        writeFile(dir / "e.bin", "");
        const auto info = upload("e", "e", dir / "e.bin", 0, kFTConnectHttp);
        start(false, server, info, 0);
        // An empty file succeeds over HTTP without a single request, which is why the server needs
        // no expectation here.
        EXPECT_EQ(resultOf("e"), 0);
        EXPECT_TRUE(server.requests().empty());
    }
    for (const std::int32_t size : {0, 5000}) {
        SCOPED_TRACE("tcp: offset equal to the size " + std::to_string(size));
        FileServer server;
        const std::string id = "t" + std::to_string(size);
        // The server already holds the whole file, so the offset equals the size both for the
        // empty file and for 5000 bytes.
        server.expectUpload(id, "u1", id, size, patternBytes(static_cast<std::size_t>(size)));
        writeFile(dir / (id + ".bin"), patternBytes(static_cast<std::size_t>(size)));
        delegate.clear();
        const auto info = upload(id, id, dir / (id + ".bin"), size, kFTConnectTcp);
        start(true, server, info, size);
        EXPECT_EQ(resultOf(id), 0);
        EXPECT_TRUE(delegate.of(Report::Kind::Progress).empty());
        ASSERT_EQ(server.requests().size(), 1u);
        // 50 bytes are the 3 of the greeting and the 47 of the connect request. Over TCP the
        // handshake takes place even when no file data follows.
        EXPECT_EQ(server.requests()[0].handshake.size(), 50u);   // no byte after the handshake
    }
}

// A voice clip's result waits for the server to close the connection; another file's does not.
TEST_F(Upload, AVoiceClipReportsAfterTheServerClosed)
{
    auto settings = quickSettings();
    // One second instead of the 2 of quickSettings(). The server below stays open, so a voice clip
    // sits out this whole wait, and the bounds of 1.0 and 0.9 seconds further down depend on this
    // value.
    settings.closeWaitSeconds = 1;
    engine->setSettings(settings);
    for (const bool voice : {false, true}) {
        SCOPED_TRACE(voice ? "voice clip" : "picture");
        FileServer server;
        const std::string id = voice ? "v" : "p";
        server.expectUpload(id, "u1", id, 2000);   // expects more than comes: never closes
        writeFile(dir / (id + ".amr"), patternBytes(1000));
        delegate.clear();
        const auto info = upload(id, id, dir / (id + ".amr"), 1000, kFTConnectTcp);
        // The type goes into the record shared with the engine's task, and has to be there before
        // start() sets the upload going.
        if (voice) info->taskInfo()->setFileType(kFTFileVoice);
        const auto begin = std::chrono::steady_clock::now();
        start(true, server, info, 0);
        ASSERT_EQ(resultOf(id), 0);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (voice) {
            EXPECT_GE(took, 1.0);
        } else {
            EXPECT_LT(took, 0.9);
        }
        ASSERT_TRUE(waitForIdleWorkers());
        // Counted after the workers ended, so a second report made when the closing wait runs out
        // would be seen.
        EXPECT_EQ(delegate.of(Report::Kind::Result).size(), 1u);
    }
}

TEST_F(Upload, CancelDuringASegmentReportsNothing)
{
    FileServer server;
    FileServerFaults faults;
    faults.stall = true;
    server.setFaults(faults);
    server.expectUpload("c", "u1", "c", 25000);
    writeFile(dir / "c.bin", patternBytes(25000));
    const auto info = upload("c", "c", dir / "c.bin", 25000, kFTConnectHttp);
    start(false, server, info, 0);
    // Gives the request time to reach the stalling server, so that the cancel meets a segment
    // under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    engine->cancelTransferTask("c");
    // The bound of 3 seconds must stay below the 5 of httpTimeoutSeconds in quickSettings();
    // otherwise a request that merely timed out would pass as stopped.
    ASSERT_TRUE(waitForIdleWorkers(3));   // the request was stopped, not waited out
    EXPECT_TRUE(delegate.reports().empty());
}

}  // namespace
}  // namespace fttest
