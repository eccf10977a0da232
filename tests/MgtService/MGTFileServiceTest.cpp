// Ranged downloads and segment uploads of the management file service against the loopback
// management file server: what lands on disk, what each block is told, and what the server saw.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "MgtService/MGTFileService.h"
#include "NetDriver/HttpTransportCode.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/Dispatch.h"
#include "tests/support/TestSupport.h"
#include "tests/support/mgtsite/MgtFileServer.h"

using kvtest::MgtFileFaults;
using kvtest::MgtFileServer;

namespace {

// The i / 7 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256 is 36,
// where i * 131 alone would give 0 for both. Data put at a wrong offset is therefore likely to
// fail the comparison.
std::string fileContent(std::size_t size)
{
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return content;
}

std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, so a missing delivery shows up as a
    // content mismatch and not as an exception.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, const std::string& content)
{
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
    // before the service opens the file. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << content;
}

// What the blocks of one transfer were told.
struct FileOutcome {
    // Tells which block ran, not whether the transfer succeeded: a length or MD5 mismatch arrives
    // through Completion with an error set. None means that no block has run yet.
    enum class Block { None, Completion, Failure };
    Block block = Block::None;
    std::optional<NetDriverError> error;
    std::optional<ns::Value> object;
    // Pairs of (done, total) in the order reported. For downloads done is the end of the block
    // just received, for uploads the start of a segment.
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    bool onMainThread = false;
    // Both recorders raise this one counter, and the waits end as soon as it leaves zero.
    int calls = 0;

    // Gives an empty string when there is no object, no dictionary or no such key, so a comparison
    // with the expected path fails without dereferencing anything.
    std::string pathName() const
    {
        if (!object || !object->isDictionary()) return {};
        const ns::Value* path = object->dictionary().find("pathName");
        return path ? path->stringValue() : std::string();
    }
};

class MGTFileServiceTest : public ::testing::Test {
protected:
    // The seed is fixed because download block sizes vary. The timeout of 5 is kept below the
    // limit of 20 given to the waits, so a stalled request can report itself before the wait runs
    // out.
    void SetUp() override
    {
        files_.httpService()->setBlockSizeSeed(7);
        files_.httpService()->setFileTimeoutSeconds(5);
    }

    // Builds the completion and the failure block alike, differing only in the tag they store. The
    // block writes into the fixture through this, so the fixture has to outlive the transfer.
    FileTaskBlock record(FileOutcome::Block which)
    {
        return [this, which](std::optional<NetDriverError> error, std::optional<ns::Value> object) {
            ++outcome_.calls;
            outcome_.block = which;
            outcome_.error = std::move(error);
            outcome_.object = std::move(object);
            outcome_.onMainThread = dispatch::isMainThread();
        };
    }
    FileProgressBlock progress()
    {
        return [this](std::int64_t done, std::int64_t total) { outcome_.progress.emplace_back(done, total); };
    }

    // Runs one download to its first final block and returns a copy of what was recorded. A total
    // of 0 leaves the size to be learned from the server. A caller's onProgress replaces the
    // default recorder, so it must fill outcome_.progress itself if the test reads it.
    FileOutcome download(const std::string& url, std::optional<std::string> checksum, std::int64_t total = 0,
                     FileProgressBlock onProgress = nullptr)
    {
        // Must come before the start: a call count left from an earlier transfer would end the
        // wait at once and return the old result.
        outcome_ = FileOutcome{};
        files_.startDownloadWithURLtotalchecksumdestinationPathtemporaryFileDownloadPathincrementedBlockreceivedBlockcompletionBlockfailedBlock(
            url, total, checksum, destination().string(), temporary().string(), nullptr,
            onProgress ? std::move(onProgress) : progress(), record(FileOutcome::Block::Completion),
            record(FileOutcome::Block::Failure));
        // The blocks are delivered on the main thread, so the test has to run that queue while it
        // waits. ASSERT_TRUE cannot be used in a function that returns a value; after a timeout
        // the caller gets Block::None.
        EXPECT_TRUE(dispatch::runMainUntil([this] { return outcome_.calls > 0; }, 20));
        return outcome_;
    }

    // Counterpart of download() for the file at source(), which the test has to write first. It
    // resets the shared outcome and waits in the same way.
    FileOutcome upload(const std::string& url, std::int64_t offset = 0)
    {
        outcome_ = FileOutcome{};
        files_.startUploadWithURLtransOffsetdestinationPathincrementedBlocksentBlockcompletionBlockfailedBlock(
            url, offset, source().string(), nullptr, progress(), record(FileOutcome::Block::Completion),
            record(FileOutcome::Block::Failure));
        EXPECT_TRUE(dispatch::runMainUntil([this] { return outcome_.calls > 0; }, 20));
        return outcome_;
    }

    std::filesystem::path destination() const { return dir_ / "icons.zip"; }
    std::filesystem::path temporary() const { return dir_ / "icons.tmp"; }
    std::filesystem::path source() const { return dir_ / "clip.bin"; }

    // Members are destroyed in reverse order, so the service goes before the server it talks to
    // and the directory it writes to.
    kvtest::TempDir dir_;
    MgtFileServer server_;
    MGTFileService files_;
    FileOutcome outcome_;
};

// One row of the download table: the state of server and disk before the start, then the expected
// ending. Empty faults leave the server behaving normally.
struct DownloadCase {
    const char* name;
    MgtFileFaults faults;
    std::size_t partial;          // bytes of the file already in the temporary file
    int existing;                 // files already at the destination: none, "x", "x(1)"
    bool goodChecksum;            // the server's MD5, else a wrong one; with noChecksum neither
    bool noChecksum;
    // Checked apart from the error, since the two are independent: the length and MD5 rows
    // complete with an error, while the 500 row fails without one.
    FileOutcome::Block block;
    std::optional<NetDriverError> error;  // compared by domain and code
    const char* finalName;        // the file delivered, or nullptr: none
    bool temporaryLeft;
};

// The descriptions stay empty because only domain and code are compared. The length and MD5 errors
// are expected in the completion block, the token error in the failure block with the HTTP status
// as its code.
const NetDriverError kLength{kNetDriverFileServiceError, 14, {}};
const NetDriverError kMD5{kNetDriverDownloadFileError, 13, {}};
const NetDriverError kToken{kDownloadFileTokenInvalied, 401, {}};

}  // namespace

// Every way a 25000-byte download ends: where the file lands, which block hears it with which
// error, and whether the temporary file is left for a later resume.
TEST_F(MGTFileServiceTest, DownloadsEndAsTheServerAndTheDiskDecide)
{
    // With blocks of 10240 to 14336 bytes, 25000 bytes take two or three requests, so a fresh
    // download has to join blocks.
    const std::string content = fileContent(25000);
    server_.addFile("/files/icons.zip", content);
    const DownloadCase cases[] = {
        {"fresh download in contiguous blocks", {}, 0, 0, true, false, FileOutcome::Block::Completion, {}, "icons.zip", false},
        {"a destination that exists gets (1)", {}, 0, 1, true, false, FileOutcome::Block::Completion, {}, "icons(1).zip", false},
        {"and then (2)", {}, 0, 2, true, false, FileOutcome::Block::Completion, {}, "icons(2).zip", false},
        {"a resumed download keeps its first 5000 bytes", {}, 5000, 0, true, false, FileOutcome::Block::Completion, {},
         "icons.zip", false},
        {"a server ignoring the range on a resumed file sends it whole", {.ignoreRange = true}, 5000, 0, true, false,
         FileOutcome::Block::Completion, {}, "icons.zip", false},
        {"no Content-Length", {.noContentLength = true}, 0, 0, true, false, FileOutcome::Block::Completion, kLength, nullptr,
         false},
        {"empty blocks with bytes still due", {.emptyBlocks = true}, 0, 0, true, false, FileOutcome::Block::Completion,
         kLength, nullptr, false},
        {"wrong bytes against the MD5", {.wrongBytes = true}, 0, 0, true, false, FileOutcome::Block::Completion, kMD5, nullptr,
         false},
        {"wrong bytes without a checksum are delivered", {.wrongBytes = true}, 0, 0, false, true,
         FileOutcome::Block::Completion, {}, "icons.zip", false},
        {"401", {.status = 401}, 0, 0, true, false, FileOutcome::Block::Failure, kToken, nullptr, true},
        {"500 fails without an error", {.status = 500}, 0, 0, true, false, FileOutcome::Block::Failure, {}, nullptr, true},
    };
    for (const DownloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with an empty directory. Otherwise a delivered icons.zip would push the
        // next row to icons(1).zip, and the temporary file left by the 401 row would turn the 500
        // row into a resume.
        std::filesystem::remove_all(dir_.path());
        std::filesystem::create_directories(dir_.path());
        server_.setFaults(c.faults);
        // The partial file is a true prefix of the content, so a resume that appends correctly
        // still matches the MD5 of the whole. With 5000 bytes present, the first request has to
        // start at byte 5000.
        if (c.partial > 0) writeFile(temporary(), content.substr(0, c.partial));
        if (c.existing >= 1) writeFile(destination(), "old");
        if (c.existing >= 2) writeFile(dir_ / "icons(1).zip", "older");
        // The server keeps its request log across rows, so this count is the index of the first
        // request of the current row.
        const std::size_t before = server_.requests().size();

        // The MD5 is taken from the true content, so in the wrongBytes row the mismatch comes from
        // what the server sent. Without a checksum the same damage goes unnoticed and the file is
        // delivered.
        const std::optional<std::string> checksum =
            c.noChecksum ? std::nullopt : std::optional(c.goodChecksum ? KArith::ComputeMD5(content) : std::string(32, '0'));
        const FileOutcome out = download(server_.url("/files/icons.zip"), checksum);

        EXPECT_EQ(out.calls, 1);
        EXPECT_TRUE(out.onMainThread);
        EXPECT_EQ(out.block, c.block);
        EXPECT_EQ(out.error.has_value(), c.error.has_value())
            << (out.error ? out.error->domain + " " + std::to_string(out.error->code) + " " + out.error->description : "");
        // Both are tested because a mismatch above does not stop the test, and reading an empty
        // optional would be undefined.
        if (out.error && c.error) {
            EXPECT_EQ(out.error->domain, c.error->domain);
            EXPECT_EQ(out.error->code, c.error->code);
        }
        if (c.finalName) {
            EXPECT_EQ(out.pathName(), (dir_ / c.finalName).string());
            const std::string delivered = readFile(dir_ / c.finalName);
            // Altered bytes can only be checked by their number. Elsewhere the whole content is
            // compared inside EXPECT_TRUE, which keeps 25000 binary bytes out of the failure
            // message.
            if (c.faults.wrongBytes) {
                EXPECT_EQ(delivered.size(), content.size());
            } else {
                EXPECT_TRUE(delivered == content) << "delivered " << delivered.size() << " bytes";
            }
        } else {
            // This holds for completions with an error too: a caller that gets no file gets no
            // object either.
            EXPECT_FALSE(out.object.has_value());
        }
        if (c.existing >= 1) {
            EXPECT_EQ(readFile(destination()), "old");
        }
        // The 401 and 500 rows start without a temporary file, so the one found afterwards was
        // created by the service itself.
        EXPECT_EQ(std::filesystem::exists(temporary()), c.temporaryLeft);

        const auto requests = server_.requests();
        ASSERT_GT(requests.size(), before);
        // rfind with position 0 matches only at the start of the string. The end of the range is
        // left open because the block size varies; a partial file of 5000 bytes requires
        // "bytes=5000-".
        EXPECT_EQ(requests[before].range.rfind("bytes=" + std::to_string(c.partial) + "-", 0), 0u) << requests[before].range;
        EXPECT_EQ(requests[before].headers.at("user-agent"), "KovaltiPhoneMGTDownFile");
    }
}

// The blocks of a fresh download: contiguous, each 10240 to 14336 bytes asked for, the total
// learned from the first answer, progress after every block but the last.
TEST_F(MGTFileServiceTest, BlocksAreContiguousAndReportedExceptTheLast)
{
    const std::string content = fileContent(25000);
    server_.addFile("/files/icons.zip", content);
    const FileOutcome out = download(server_.url("/files/icons.zip"), KArith::ComputeMD5(content));
    ASSERT_EQ(out.block, FileOutcome::Block::Completion);
    EXPECT_FALSE(out.error);

    // The first byte the next request must ask for; a gap or an overlap between blocks breaks the
    // equality in the loop.
    std::int64_t next = 0;
    std::vector<std::int64_t> ends;
    for (const auto& request : server_.requests()) {
        std::int64_t first = -1, last = -1;
        ASSERT_EQ(std::sscanf(request.range.c_str(), "bytes=%ld-%ld", &first, &last), 2) << request.range;
        EXPECT_EQ(first, next);
        EXPECT_GE(last - first + 1, 10240);
        EXPECT_LE(last - first + 1, 14336);
        // Both ends of a range are inclusive, hence the + 1. Sizes are 10240 plus zero to four
        // steps of 1024: bytes=0-11263 asks for 11264 bytes, one step above the minimum.
        EXPECT_EQ((last - first + 1 - 10240) % 1024, 0);
        // The last request may ask past the end of the file. After two blocks of 10240 a third
        // could ask for 20480-30719, and the minimum with 25000 gives the end really reached.
        next = std::min<std::int64_t>(last + 1, 25000);
        ends.push_back(next);
    }
    EXPECT_EQ(next, 25000);
    // One report fewer than requests: three blocks give two reports, and the end of the last is
    // told by the completion block alone.
    ASSERT_EQ(out.progress.size(), ends.size() - 1);
    for (std::size_t i = 0; i < out.progress.size(); ++i) {
        EXPECT_EQ(out.progress[i], std::make_pair(ends[i], std::int64_t{25000}));
    }
}

TEST_F(MGTFileServiceTest, ADownloadThatCannotFitOrIsCancelledEndsThroughTheFailureBlock)
{
    // 60000 bytes need at least five blocks of at most 14336, so a cancellation after the first
    // block always leaves work to stop.
    const std::string content = fileContent(60000);
    server_.addFile("/files/icons.zip", content);

    // Larger than any free space: refused before anything is asked.
    FileOutcome out = download(server_.url("/files/icons.zip"), std::nullopt, std::numeric_limits<std::int64_t>::max() / 2);
    EXPECT_EQ(out.block, FileOutcome::Block::Failure);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->domain, "");
    EXPECT_EQ(out.error->code, 8001);
    EXPECT_TRUE(server_.requests().empty());

    // Cancelled after the first block: the chain stops with the cancellation error, and the
    // temporary file keeps what arrived, so the next start resumes there.
    out = download(server_.url("/files/icons.zip"), std::nullopt, 0,
                   [this](std::int64_t done, std::int64_t total) {
                       // This block replaces the default recorder, so it stores the progress
                       // itself. The cancellation then reaches the service from inside the
                       // service's own callback.
                       outcome_.progress.emplace_back(done, total);
                       files_.cancelAllDownloadTask();
                   });
    EXPECT_EQ(out.block, FileOutcome::Block::Failure);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->domain, kHttpClientErrorDomain);
    EXPECT_EQ(out.error->code, kHttpCancelled);
    EXPECT_EQ(out.error->description, "The request was cancelled");
    ASSERT_EQ(out.progress.size(), 1u);
    // The reported count equals the size on disk, so a block is already written when its progress
    // is told. A resume relies on that length.
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(temporary())), out.progress[0].first);

    // Uses the directory as the cancelled run left it. The MD5 covers the whole file, so it passes
    // only if the kept bytes and the new ones join without a gap.
    out = download(server_.url("/files/icons.zip"), KArith::ComputeMD5(content));
    EXPECT_EQ(out.block, FileOutcome::Block::Completion);
    EXPECT_FALSE(out.error);
    EXPECT_TRUE(readFile(destination()) == content);
}

// Two and a half segments: three ranges with the file's total, the offsets reported, the last
// answer delivered decoded.
TEST_F(MGTFileServiceTest, UploadsSendSegmentsCheckedByTheServer)
{
    const std::string content = fileContent(25600);
    writeFile(source(), content);
    const FileOutcome out = upload(server_.url("/mgt/uploadfile?fid=9"));
    ASSERT_EQ(out.block, FileOutcome::Block::Completion);
    EXPECT_FALSE(out.error);
    ASSERT_TRUE(out.object && out.object->isDictionary());
    EXPECT_EQ(out.object->dictionary().find("type")->stringValue(), "fileserver/uploadfileresquest");
    // The upload is looked up by path without the query, and the three segments must add up to the
    // source file.
    EXPECT_TRUE(server_.uploaded("/mgt/uploadfile") == content);

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Upload segments have a fixed size of 10240 bytes, unlike download blocks, and both ends are
    // inclusive. The last one, 20480-25599, carries the remaining 5120 bytes.
    const char* ranges[] = {"0-10239/25600", "10240-20479/25600", "20480-25599/25600"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].contentRange, ranges[i]);
        EXPECT_EQ(requests[i].status, 200);
        EXPECT_EQ(requests[i].fileName, "clip.bin");
        EXPECT_EQ(requests[i].headers.at("user-agent"), "KovaltiPhoneUploadFile");
    }
    // Uploads report where each segment starts, so the list begins at 0 and never reaches 25600.
    const std::vector<std::pair<std::int64_t, std::int64_t>> sent = {{0, 25600}, {10240, 25600}, {20480, 25600}};
    EXPECT_EQ(out.progress, sent);
}

TEST_F(MGTFileServiceTest, UploadRefusalsAndMiddleAnswersEndThroughTheFailureBlock)
{
    writeFile(source(), fileContent(25600));
    struct Case {
        const char* name;
        MgtFileFaults faults;
        // The number is not the HTTP status but the one the service hands over for it: 400 gives
        // 100, 401 gives 600 and 404 gives 300.
        std::optional<int> code;       // the code dictionary handed over
        bool decodedReply;             // the server's JSON handed over instead
        // A refusal stops at the first of the three segments. The JSON reply comes after the
        // second, so the third must not be sent.
        std::size_t requests;
    } cases[] = {
        {"400", {.status = 400}, 100, false, 1},
        {"401", {.status = 401}, 600, false, 1},
        {"404", {.status = 404}, 300, false, 1},
        {"a JSON reply to the second segment", {.jsonAfterSegment = 2}, std::nullopt, true, 2},
    };
    int upload = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.setFaults(c.faults);
        const std::size_t before = server_.requests().size();
        // The local counter hides the member function, hence this->. Each row gets its own path,
        // from /uploadfile/1 to /uploadfile/4.
        const FileOutcome out = this->upload(server_.url("/uploadfile/" + std::to_string(++upload)));
        EXPECT_EQ(out.block, FileOutcome::Block::Failure);
        EXPECT_FALSE(out.error);
        EXPECT_EQ(server_.requests().size() - before, c.requests);
        ASSERT_TRUE(out.object && out.object->isDictionary());
        if (c.code) {
            EXPECT_EQ(out.object->dictionary().find("code")->intValue(), *c.code);
        } else {
            // The same reply type completes an upload when it answers the last segment; with a
            // segment still due it ends in the failure block.
            EXPECT_EQ(out.object->dictionary().find("type")->stringValue(), "fileserver/uploadfileresquest");
        }
    }
}

// A URL naming "uploadfile" is an upload whatever operation it was given to; the upload
// query posts to its URL at once and hands over the decoded answer.
TEST_F(MGTFileServiceTest, TheUrlDecidesBetweenUploadAndDownload)
{
    // The file is written at the destination path because an upload started through this call
    // reads its source there. Its 3000 bytes fit into one segment, 0-2999.
    writeFile(destination(), fileContent(3000));
    outcome_ = FileOutcome{};
    files_.requestWithURLdestinationPathtemporaryFileDownloadPathtransOffsettotalchecksumincrementedBlockreceivedBlocksentBlockcompletionBlockfailedBlock(
        server_.url("/x/uploadfile"), destination().string(), temporary().string(), 0, 0, std::nullopt, nullptr,
        nullptr, nullptr, record(FileOutcome::Block::Completion), record(FileOutcome::Block::Failure));
    ASSERT_TRUE(dispatch::runMainUntil([this] { return outcome_.calls > 0; }, 20));
    EXPECT_EQ(outcome_.block, FileOutcome::Block::Completion);
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].method, "POST");
    EXPECT_EQ(server_.requests()[0].contentRange, "0-2999/3000");

    outcome_ = FileOutcome{};
    files_.queryUploadWithURLcompletionBlock(server_.url("/x/query"), record(FileOutcome::Block::Completion));
    ASSERT_TRUE(dispatch::runMainUntil([this] { return outcome_.calls > 0; }, 20));
    ASSERT_TRUE(outcome_.object && outcome_.object->isDictionary());
    const ns::Value* body = outcome_.object->dictionary().find("body");
    ASSERT_NE(body, nullptr);
    // The answer reports the 3000 bytes that the upload above has just sent.
    EXPECT_EQ(body->dictionary().find("offset")->intValue(), 3000);
    EXPECT_EQ(server_.requests()[1].headers.at("content-type"), "application/json; charset=utf-8");
}
