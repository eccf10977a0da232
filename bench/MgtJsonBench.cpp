// The JSON mapping of the management protocol against nlohmann straight into plain structs,
// measured in the same iterations.
//
// Reading: a channel-detail reply of 500 channels (three names and an image each), from JSON
// text into the reply envelope with its body (KVJsonParser, then the reader), beside nlohmann
// parsing the same text into plain structs. Writing: a feedback body with its device and screen
// and a channel request with 500 ids, written as JSON text, beside nlohmann building and
// dumping the same documents from plain structs. Counters: each side's time per iteration and
// the ratio mapping / raw (the target is at most 3 for both).
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel --target kv_bench_mgtjson
//   build-rel/bench/kv_bench_mgtjson --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "JsonParser/KVJsonParser.h"
#include "JsonSerializer/JsonSerializer.h"
#include "KMPObject/KMPChannel.h"
#include "KMPObject/KMPPubDevice.h"

namespace {

constexpr int kChannels = 500;

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const std::string& channelReply()
{
    static const std::string text = [] {
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < kChannels; ++i) {
            list.push_back({{"channelid", i},
                            {"moduleid", i % 7},
                            {"ver", std::to_string(i * 3)},
                            {"auth", 1},
                            {"names",
                             {{{"lang", "chs"}, {"name", "\xe9\xa2\x91\xe9\x81\x93" + std::to_string(i)}},
                              {{"lang", "cht"}, {"name", "\xe9\xa0\xbb\xe9\x81\x93" + std::to_string(i)}},
                              {{"lang", "en"}, {"name", "Channel " + std::to_string(i)}}}},
                            {"win", "embed"},
                            {"url", "https://mgt.example/app/" + std::to_string(i)},
                            {"image",
                             {{"filename", std::to_string(i) + ".zip"},
                              {"ver", "2"},
                              {"checksum", "0123456789abcdef0123456789abcdef"},
                              {"download_url", "https://mgt.example/img/" + std::to_string(i) + ".zip"}}}});
        }
        return nlohmann::json{{"ns", "kovalt.mobile.mgt.channel"},
                              {"type", "channel/getchanneldetailrequest"},
                              {"code", 0},
                              {"body", {{"channels_ver", "42"}, {"channel_list", list}}}}
            .dump();
    }();
    return text;
}

// The plain structs of the baseline.
struct RawName {
    std::string lang, name;
};
struct RawImage {
    std::string filename, ver, checksum, downloadUrl;
};
struct RawChannel {
    int channelid = 0, moduleid = 0, auth = 0;
    std::string ver, win, url;
    std::vector<RawName> names;
    RawImage image;
};
struct RawReply {
    std::string ns, type;
    int code = 0;
    std::string channelsVer;
    std::vector<RawChannel> channels;
};

std::string textOr(const nlohmann::json& j, const char* key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int intOr(const nlohmann::json& j, const char* key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<int>() : 0;
}

RawReply readRaw(const std::string& text)
{
    const nlohmann::json j = nlohmann::json::parse(text);
    RawReply reply;
    reply.ns = textOr(j, "ns");
    reply.type = textOr(j, "type");
    reply.code = intOr(j, "code");
    const nlohmann::json& body = j.at("body");
    reply.channelsVer = textOr(body, "channels_ver");
    for (const auto& c : body.at("channel_list")) {
        RawChannel channel;
        channel.channelid = intOr(c, "channelid");
        channel.moduleid = intOr(c, "moduleid");
        channel.auth = intOr(c, "auth");
        channel.ver = textOr(c, "ver");
        channel.win = textOr(c, "win");
        channel.url = textOr(c, "url");
        for (const auto& n : c.at("names")) channel.names.push_back({textOr(n, "lang"), textOr(n, "name")});
        const auto& image = c.at("image");
        channel.image = {textOr(image, "filename"), textOr(image, "ver"), textOr(image, "checksum"),
                         textOr(image, "download_url")};
        reply.channels.push_back(std::move(channel));
    }
    return reply;
}

void BM_ReadChannelReply(benchmark::State& state)
{
    const std::string& text = channelReply();
    double mappingSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto envelope = dictionaryToKPMClass(*KVJsonParser::objectWithData(text));
        mappingSeconds += since(start);
        const auto body = std::dynamic_pointer_cast<KMPChannelListDetail>(envelope->body());
        if (!body || body->channel_list().size() != kChannels) state.SkipWithError("the reply did not read whole");

        start = Clock::now();
        const RawReply raw = readRaw(text);
        rawSeconds += since(start);
        benchmark::DoNotOptimize(raw.channels.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["mapping_ms"] = 1e3 * mappingSeconds / n;
    state.counters["raw_ms"] = 1e3 * rawSeconds / n;
    state.counters["ratio"] = mappingSeconds / rawSeconds;
}
BENCHMARK(BM_ReadChannelReply)->Unit(benchmark::kMillisecond);

struct RawDevice {
    std::string model, manufacturers, osVer, carrier, networkType;
    int proxyPort = 80, width = 0, height = 0;
};

nlohmann::json textOrNull(const std::string& s)
{
    return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s);
}

void BM_WriteFeedbackAndChannelRequest(benchmark::State& state)
{
    auto device = std::make_shared<KMPPubDeviceInfo>();
    device->setmodel(std::string("iPad4,1"));
    device->setmanufacturers(std::string("Apple"));
    device->setos_ver(std::string("8.1"));
    device->setnetwork_carrier(std::string("Carrier"));
    device->setnetwork_type(std::string("WIFI"));
    auto screen = std::make_shared<KMPPubDeviceScreen>();
    screen->setwidth(2048);
    screen->setheight(1536);
    device->setscreen(screen);
    KMPFeedbackUpload_RT feedback;
    feedback.setapp_ver(std::string("2.1.0"));
    feedback.setcontent(std::string("The app panel\tshows \"old\" icons\nafter an update."));
    feedback.setdevice(device);
    KMPChannelListDetail_RT request;
    request.setscreen_type(std::string("small"));
    request.setchannels_ver(std::string("41"));
    MgtTexts ids;
    for (int i = 0; i < kChannels; ++i) ids.emplace_back(std::to_string(100000 + i));
    request.setchannelids(ids);

    const RawDevice rawDevice{"iPad4,1", "Apple", "8.1", "Carrier", "WIFI", 80, 2048, 1536};
    std::vector<std::string> rawIds;
    for (int i = 0; i < kChannels; ++i) rawIds.push_back(std::to_string(100000 + i));
    const std::string content = "The app panel\tshows \"old\" icons\nafter an update.";

    double mappingSeconds = 0;
    double rawSeconds = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const std::string a = JSONString(feedback);
        const std::string b = JSONString(request);
        mappingSeconds += since(start);
        bytes = a.size() + b.size();

        start = Clock::now();
        const nlohmann::json rawFeedback{
            {"app_ver", "2.1.0"},
            {"content", content},
            {"device",
             {{"model", rawDevice.model},
              {"manufacturers", rawDevice.manufacturers},
              {"os_ver", rawDevice.osVer},
              {"network_carrier", rawDevice.carrier},
              {"network_type", rawDevice.networkType},
              {"proxy_address", textOrNull("")},
              {"proxy_port", rawDevice.proxyPort},
              {"screen", {{"width", rawDevice.width}, {"height", rawDevice.height}}}}}};
        const nlohmann::json rawRequest{{"screen_type", "small"}, {"channels_ver", "41"}, {"channelids", rawIds}};
        const std::string c = rawFeedback.dump();
        const std::string d = rawRequest.dump();
        rawSeconds += since(start);
        benchmark::DoNotOptimize(c.data());
        benchmark::DoNotOptimize(d.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["mapping_us"] = 1e6 * mappingSeconds / n;
    state.counters["raw_us"] = 1e6 * rawSeconds / n;
    state.counters["ratio"] = mappingSeconds / rawSeconds;
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteFeedbackAndChannelRequest)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
