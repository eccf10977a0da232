// The management file download, block by block, against a loopback peer that answers each
// block request with what the input scripts: its status, its Content-Length and Content-Range
// values and its body. The download runs through the file service as the app panel starts it
// (resuming after what a partial file already holds, with or without an MD5 to check, a total
// known or to be learnt from Content-Range) until it ends. Whatever the blocks, it ends within
// its time, and exactly one of its two blocks hears the end.
//
// Input: a byte of flags, a byte of partial-file length, two bytes of total (0: unknown), then
// up to eight responses: a status byte, the Content-Length line, the Content-Range line (an empty
// line leaves the header out), two bytes of body length and the body.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "MgtService/MGTFileService.h"
#include "NetDriver/HttpService.h"
#include "fuzz/LoopbackHttp.h"
#include "fuzz/QuietLog.h"
#include "fuzz/ScratchFolder.h"
#include "platform/dispatch/Dispatch.h"

namespace {

struct Reader {
    std::string_view rest;
    std::uint8_t byte()
    {
        if (rest.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(rest.front());
        rest.remove_prefix(1);
        return b;
    }
    // Up to the next line end, without carriage returns (a header value cannot hold them).
    std::string line()
    {
        const std::size_t end = rest.find('\n');
        std::string out(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        std::erase(out, '\r');
        return out;
    }
    std::string bytes(std::size_t n)
    {
        n = std::min(n, rest.size());
        std::string out(rest.substr(0, n));
        rest.remove_prefix(n);
        return out;
    }
};

const std::filesystem::path& scratch() { return fuzzsupport::scratchFolder("download"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::silenceLogOnce();
    static const bool mainThread = [] {
        dispatch::setMainThread();
        return true;
    }();
    (void)mainThread;
    static MGTFileService files;
    files.httpService()->setFileTimeoutSeconds(5);
    auto& peer = fuzzsupport::LoopbackHttp::shared();

    Reader in{std::string_view(reinterpret_cast<const char*>(data), size)};
    const std::uint8_t flags = in.byte();
    const std::size_t partial = in.byte();
    const std::int64_t total = (std::int64_t(in.byte()) << 8) | in.byte();
    static constexpr int kStatuses[] = {206, 200, 401, 500, 416};
    std::vector<std::string> responses;
    while (!in.rest.empty() && responses.size() < 8) {
        const int status = kStatuses[in.byte() % std::size(kStatuses)];
        std::string headers;
        if (const std::string length = in.line(); !length.empty()) headers += "Content-Length: " + length + "\r\n";
        if (const std::string range = in.line(); !range.empty()) headers += "Content-Range: " + range + "\r\n";
        const std::size_t bodyLength = (std::size_t(in.byte()) << 8) | in.byte();
        responses.push_back(fuzzsupport::LoopbackHttp::chunked(status, headers, in.bytes(bodyLength)));
    }
    peer.script(std::move(responses));

    const std::filesystem::path temporary = scratch() / "file.part";
    const std::filesystem::path destination = scratch() / "file.zip";
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    std::filesystem::remove(destination, ec);
    if ((flags & 1) != 0) std::ofstream(temporary, std::ios::binary) << std::string(partial, 'p');
    std::optional<std::string> checksum;
    if ((flags & 2) != 0) checksum = (flags & 4) != 0 ? "d41d8cd98f00b204e9800998ecf8427e" : "0";

    int ends = 0;
    const FileTaskBlock end = [&ends](std::optional<NetDriverError>, std::optional<ns::Value>) { ++ends; };
    files.httpService()->setExcutingDownloadQueue(true);
    files.startDownloadWithURLtotalchecksumdestinationPathtemporaryFileDownloadPathincrementedBlockreceivedBlockcompletionBlockfailedBlock(
        peer.url() + "/file.zip", total, checksum, destination.string(), temporary.string(), nullptr,
        [](std::int64_t done, std::int64_t all) {
            if (done < 0 || (all > 0 && done > all)) std::abort();
        },
        end, end);
    if (!dispatch::runMainUntil([&ends] { return ends > 0; }, 8)) std::abort();
    (void)dispatch::drainMain();
    if (ends != 1) std::abort();
    for (const auto& entry : std::filesystem::directory_iterator(scratch(), ec)) std::filesystem::remove_all(entry, ec);
    return 0;
}
