// The management file service's ranged download (blocks of 10 to 14 KB, each a request on the
// download queue whose answer hops to the main queue, is appended to the temporary file, and the
// finished file is MD5-checked and moved into place), beside its baseline: the same ranged GETs
// made one after another straight through net::HttpClient::performSync into a file. A single
// whole-file GET is shown for context. All from the loopback management file server.
//
// Target: the service's download at most 1.5 times the raw ranged loop.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "MgtService/MGTFileService.h"
#include "PubArith/KArith.h"
#include "RatioReporter.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "tests/support/mgtsite/MgtFileServer.h"

namespace {

constexpr std::size_t kFileSize = 4 * 1024 * 1024;

// Both the server's copy of the file and the MD5 handed to the service come from the same content
// string, so the checksum matches when the download is complete and in order.
struct Fixture {
    kvtest::MgtFileServer server;
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "kv_bench_mgtfile";
    std::string content;
    std::string md5;

    Fixture()
    {
        content.resize(kFileSize);
        // The bytes follow from the index alone, so the content and its MD5 are the same in every
        // run: for i = 1, 7919 >> 3 is 989, whose low byte is 0xDD.
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) >> 3);
        md5 = KArith::ComputeMD5(content);
        server.addFile("/files/big.bin", content);
        std::filesystem::create_directories(dir);
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture()
{
    // Built on the first call and then shared, so filling the content and hashing it happen once.
    static Fixture* f = new Fixture();
    return *f;
}

void setBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileSize));
}

void BM_ServiceRangedDownload(benchmark::State& state)
{
    Fixture& f = fixture();
    MGTFileService files;
    files.httpService()->setBlockSizeSeed(1);
    for (auto _ : state) {
        const auto destination = f.dir / "service.bin";
        std::filesystem::remove(destination);
        // Either block ends the wait, but ok turns true just when the completion block comes
        // without an error; a failure or a timeout leaves it false.
        bool done = false, ok = false;
        files.startDownloadWithURLtotalchecksumdestinationPathtemporaryFileDownloadPathincrementedBlockreceivedBlockcompletionBlockfailedBlock(
            f.server.url("/files/big.bin"), 0, f.md5, destination.string(), (f.dir / "service.tmp").string(), nullptr,
            nullptr,
            [&](std::optional<NetDriverError> error, std::optional<ns::Value>) {
                done = true;
                ok = !error;
            },
            [&](std::optional<NetDriverError>, std::optional<ns::Value>) { done = true; });
        // The answers hop to the main queue, so this thread has to run that queue while it waits;
        // simply blocking here would keep the download from moving on.
        dispatch::runMainUntil([&] { return done; }, 1200);
        if (!ok) state.SkipWithError("download failed");
    }
    setBytes(state);
}

void BM_RawRangedLoop(benchmark::State& state)
{
    Fixture& f = fixture();
    std::uint32_t seed = 1;
    for (auto _ : state) {
        const auto path = f.dir / "raw.bin";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::uint64_t offset = 0;
        while (offset < kFileSize) {
            seed = seed * 1103515245u + 12345u;
            // Sizes run from 10240 to 14336 bytes in steps of 1024. From seed 1 the next seed is
            // 1103527590, its upper half 16838 leaves 3 modulo 5, and the first block is 13312
            // bytes, range 0 to 13311.
            const std::uint64_t size = 10240 + 1024 * ((seed >> 16) % 5);
            net::HttpRequest request = net::HttpRequest::get(f.server.url("/files/big.bin"));
            request.setRange(net::HttpRange::between(offset, offset + size - 1));
            const net::HttpResponse response = net::HttpClient::shared().performSync(std::move(request), 30);
            // An empty body must end the loop, as the offset would otherwise stand still and the
            // same range be asked for forever.
            if (!response.ok() || response.body.empty()) {
                state.SkipWithError("ranged GET failed");
                break;
            }
            out.write(response.body.data(), static_cast<std::streamsize>(response.body.size()));
            // Advances by what arrived, not by what was asked: the last range may reach past the
            // end of the file and come back shorter.
            offset += response.body.size();
        }
    }
    setBytes(state);
}

void BM_WholeFileGet(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        const net::HttpResponse response =
            net::HttpClient::shared().performSync(net::HttpRequest::get(f.server.url("/files/big.bin")), 30);
        if (response.body.size() != kFileSize) state.SkipWithError("GET failed");
    }
    setBytes(state);
}

// Wall time is used because much of a download is spent waiting or on other threads, which this
// thread's CPU time would miss.
BENCHMARK(BM_ServiceRangedDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RawRangedLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WholeFileGet)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    return runAndCompare(argc, argv, "BM_ServiceRangedDownload", "BM_RawRangedLoop", [](double service, double raw) {
        // Decimal megabytes, 4.194304 for this file. With 0.05 s for the service and 0.04 s for
        // the raw loop it prints 83.9 and 104.9 MB/s and a ratio of 1.25, so above 1 means the
        // service is slower.
        const double mb = static_cast<double>(kFileSize) / 1e6;
        std::printf("service ranged download: %.1f MB/s; raw ranged loop: %.1f MB/s; ratio %.2f (target <= 1.5)\n",
                    mb / service, mb / raw, service / raw);
    });
}
