// The JSON mapping of the management protocol against nlohmann straight into plain structs,
// measured in the same iterations.
//
// Reading: a channel-detail reply of 500 channels (three names and an image each), from JSON
// text into the reply envelope with its body (KVJsonParser, then the reader), beside nlohmann
// parsing the same text into plain structs. Reading a work-log day: a day reply of 200 plans,
// 200 work records and 50 reviews of two attachments each (deep nesting, inherited fields),
// beside nlohmann into plain structs. Writing: a feedback body with its device and screen
// and a channel request with 500 ids, written as JSON text, beside nlohmann building and
// dumping the same documents from plain structs. Counters: each side's time per iteration and
// the ratio mapping / raw (the target is at most 3 for each).
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel --target kv_bench_mgtjson
//   build-rel/bench/kv_bench_mgtjson --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "JsonParser/KVJsonParser.h"
#include "JsonSerializer/JsonSerializer.h"
#include "KMPObject/KMPChannel.h"
#include "KMPObject/KMPPubDevice.h"
#include "KMPObject/KMPWorklogList.h"

namespace {

// Sizes the channel reply, the list length the read check expects, and the id list of the write
// benchmark, so one change keeps all three in step.
constexpr int kChannels = 500;

using Clock = std::chrono::steady_clock;

// The steady clock does not go back when the system time is adjusted, so a span added to a running
// sum is not negative. The result is in seconds; the counters scale it to ms or us.
double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds its text on the first call and hands out the same string afterwards. The benchmark calls
// it while passing arguments, before the measuring loop starts, so building the document does not
// count towards either side.
const std::string& channelReply()
{
    static const std::string text = [] {
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < kChannels; ++i) {
            // Values vary with i so that the entries are not identical: channel 8 gets moduleid 1
            // (8 % 7) and ver "24" (8 * 3). A braced list whose elements are all pairs starting
            // with a string becomes a JSON object, and other lists become arrays, which makes
            // "names" an array of three objects. The escaped bytes must stay valid UTF-8, because
            // dump() throws on a broken sequence.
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
        // nlohmann's default object keeps its keys sorted, so in the dumped text "body" comes
        // before "code", "ns" and "type", not in the order written here.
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
// The members ns, type and code need exactly these names, since readRawEnvelope reaches them
// through its template parameter.
struct RawReply {
    std::string ns, type;
    int code = 0;
    std::string channelsVer;
    std::vector<RawChannel> channels;
};

// A missing key, a null and a value of another type all give an empty string instead of an
// exception. The find result is reused for the type test and the copy, so the key is looked up
// once.
std::string textOr(const nlohmann::json& j, const char* key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A fraction passes the is_number test too and is truncated by get<int>. The value is not
// range-checked, so millisecond times such as 1418515200000, far beyond the 2147483647 of a 32-bit
// int, have to go through int64Or.
int intOr(const nlohmann::json& j, const char* key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<int>() : 0;
}

// Fills the envelope fields every plain reply struct has (ns, type, code) and returns the body.
template <class Raw>
const nlohmann::json& readRawEnvelope(const nlohmann::json& j, Raw& out)
{
    out.ns = textOr(j, "ns");
    out.type = textOr(j, "type");
    out.code = intOr(j, "code");
    // The reference points into `j`, so the caller must keep the parsed document alive while it
    // reads the body. Unlike textOr and intOr, at() throws when the key is missing.
    return j.at("body");
}

// Works in two passes, first the full nlohmann document and then a copy of the wanted fields into
// structs. The document is destroyed on return, so parsing, copying and that teardown all fall
// within the baseline's time.
RawReply readRaw(const std::string& text)
{
    const nlohmann::json j = nlohmann::json::parse(text);
    RawReply reply;
    const nlohmann::json& body = readRawEnvelope(j, reply);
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
        // Filled by position: filename, ver, checksum, downloadUrl, as RawImage declares them. All
        // four are strings, so a swapped pair would still compile.
        channel.image = {textOr(image, "filename"), textOr(image, "ver"), textOr(image, "checksum"),
                         textOr(image, "download_url")};
        // Moving hands over the strings and the names vector without copying them; `channel` is
        // declared anew in the next round, so its emptied state is not read.
        reply.channels.push_back(std::move(channel));
    }
    return reply;
}

// Reads `text` into the envelope and its body, and with `readRaw` into plain structs, in the same
// iterations; `whole` says whether the body read whole. Reports both times and their ratio.
template <class Body, class ReadRaw, class Whole>
void measureRead(benchmark::State& state, const std::string& text, ReadRaw readRaw, Whole whole)
{
    // The two sums are kept apart because the framework's own time covers a full iteration, both
    // sides and the check together. The counters, not the time column, compare the sides.
    double mappingSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // Parsing and mapping form one statement, so temporaries of the parse are gone before the
        // time is taken, just as readRaw drops its document before returning. The envelope itself
        // lives to the end of the iteration, outside both spans.
        const auto envelope = dictionaryToKPMClass(*KVJsonParser::objectWithData(text));
        mappingSeconds += since(start);
        // The cast gives null when the envelope holds no body or one of another class, so the null
        // test must come before `whole` dereferences it. Both the cast and the check sit between
        // the timed spans. A failure marks the run as an error, so that a reply read only in part
        // cannot pass for a fast one.
        const auto body = std::dynamic_pointer_cast<Body>(envelope->body());
        if (!body || !whole(*body)) state.SkipWithError("the reply did not read whole");

        start = Clock::now();
        const auto raw = readRaw(text);
        rawSeconds += since(start);
        // Letting the address escape keeps the compiler from discarding the struct filling as
        // unused work.
        const auto* kept = &raw;
        benchmark::DoNotOptimize(kept);
    }
    const double n = static_cast<double>(state.iterations());
    // Seconds summed over the run become milliseconds per iteration: 0.6 s over 100 iterations
    // gives 1e3 * 0.6 / 100 = 6 ms.
    state.counters["mapping_ms"] = 1e3 * mappingSeconds / n;
    state.counters["raw_ms"] = 1e3 * rawSeconds / n;
    // A ratio of the two sums; the iteration count would cancel out, so it is not divided in.
    state.counters["ratio"] = mappingSeconds / rawSeconds;
}

void BM_ReadChannelReply(benchmark::State& state)
{
    // The check compares the number of channels only, not their fields.
    measureRead<KMPChannelListDetail>(state, channelReply(), readRaw,
                                      [](const KMPChannelListDetail& b) { return b.channel_list().size() == kChannels; });
}
BENCHMARK(BM_ReadChannelReply)->Unit(benchmark::kMillisecond);

// These three sizes feed both the generated day and the check in BM_ReadWorklogDay; kPlans is also
// written as the count in "total_count_list".
constexpr int kPlans = 200;
constexpr int kSegments = 200;
constexpr int kReviews = 50;

// A text and a number, as one string.
std::string numbered(std::string_view prefix, int n)
{
    std::string out(prefix);
    out += std::to_string(n);
    return out;
}

// Follows the pattern of channelReply: built once, before timing, and shared by later calls. Times
// carry the index as an offset, so neighbouring records differ, and they need 64 bits.
const std::string& worklogDayReply()
{
    static const std::string text = [] {
        nlohmann::json plans = nlohmann::json::array();
        for (int i = 0; i < kPlans; ++i) {
            // For example, plan 7 gets rec_id "p7", rec_ver "2" (7 % 5) and status 1 (7 % 3).
            plans.push_back({{"rec_id", numbered("p", i)},
                             {"rec_ver", std::to_string(i % 5)},
                             {"last_time", 1418515200000 + i},
                             {"status", i % 3},
                             {"estimated_time", 1418601600000 + i},
                             {"actual_time", 0},
                             {"all_content_word_count", 24},
                             {"is_all_content", 1},
                             {"content", numbered("\xe8\xae\xa1\xe5\x88\x92 plan number ", i)}});
        }
        nlohmann::json segments = nlohmann::json::array();
        for (int i = 0; i < kSegments; ++i) {
            segments.push_back({{"rec_id", numbered("s", i)},
                                {"rec_ver", "1"},
                                {"last_time", 1418515300000 + i},
                                {"begin", "09:00"},
                                {"end", "10:30"},
                                {"all_content_word_count", 40},
                                {"is_all_content", 0},
                                {"content", numbered("Worked on the quarterly figures, part ", i)}});
        }
        nlohmann::json reviews = nlohmann::json::array();
        for (int i = 0; i < kReviews; ++i) {
            nlohmann::json attachments = nlohmann::json::array();
            for (int k = 0; k < 2; ++k) {
                // The id i * 2 + k stays unique across reviews: review 3 owns "f6" and "f7",
                // review 4 starts at "f8". The factor 2 matches the bound of the inner loop, so
                // both have to change together, along with the size tested in BM_ReadWorklogDay.
                attachments.push_back({{"rec_id", numbered("f", i * 2 + k)},
                                       {"rec_ver", "1"},
                                       {"last_time", 1418515400000 + i},
                                       {"attach_type", k + 1},
                                       {"name", numbered("photo", k) + ".jpg"},
                                       {"file_type", "jpg"},
                                       {"size", 204800 + i}});
            }
            reviews.push_back({{"rec_id", numbered("r", i)},
                               {"rec_ver", "2"},
                               {"last_time", 1418515500000 + i},
                               {"jid", numbered("reviewer", i) + "@corp"},
                               {"name", numbered("Reviewer ", i)},
                               {"create_time", 1418515500000 + i},
                               {"review_type", 1},
                               {"all_content_word_count", 12},
                               {"is_all_content", 1},
                               {"content", "Good progress."},
                               {"attach_list", attachments}});
        }
        // "summary" is written as JSON null. The baseline has no field for it, so readRawDay
        // parses it but does not look it up.
        return nlohmann::json{{"ns", "kovalt.mobile.mgt.worklog"},
                              {"type", "worklog/getworkloginforequest"},
                              {"code", 0},
                              {"body",
                               {{"jid", "owner@corp"},
                                {"name", "Owner"},
                                {"log_date", 1418515200000},
                                {"ver", "17"},
                                {"refresh_time", 1418515600000},
                                {"total_count_list", {{{"log_type", 10}, {"count", kPlans}}}},
                                {"plan_list", plans},
                                {"segment_list", segments},
                                {"review_list", reviews},
                                {"summary", nullptr}}}}
            .dump();
    }();
    return text;
}

// The plain structs of the work-log baseline.
struct RawRecord {
    // Holds the three fields that plans, segments, reviews and attachments have in common. The
    // JSON keeps them flat in each entry; the structs take them in as a member, filled by
    // readRecord from the same JSON object.
    std::string recId, recVer;
    std::int64_t lastTime = 0;
};
// The text part shared by plans, segments and reviews; attachments have none. The two ints come
// first, and readContent fills the struct in that order.
struct RawContent {
    int allContentWordCount = 0, isAllContent = 0;
    std::string content;
};
struct RawPlan {
    RawRecord record;
    int status = 0;
    std::int64_t estimatedTime = 0, actualTime = 0;
    RawContent content;
};
struct RawSegment {
    RawRecord record;
    std::string begin, end;
    RawContent content;
};
// The members are grouped by type, not in JSON order, and readRawDay fills them by position, so
// reordering them means changing that initialiser as well.
struct RawAttachment {
    RawRecord record;
    int attachType = 0, size = 0;
    std::string name, fileType;
};
struct RawReview {
    RawRecord record;
    std::string jid, name;
    std::int64_t createTime = 0;
    int reviewType = 0;
    RawContent content;
    std::vector<RawAttachment> attachments;
};
struct RawDay {
    std::string ns, type, jid, name, ver;
    int code = 0;
    std::int64_t logDate = 0, refreshTime = 0;
    std::vector<std::pair<int, int>> counts;
    std::vector<RawPlan> plans;
    std::vector<RawSegment> segments;
    std::vector<RawReview> reviews;
};

// The 64-bit counterpart of intOr, with the same fallback of 0 for a missing or non-numeric value.
std::int64_t int64Or(const nlohmann::json& j, const char* key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<std::int64_t>() : 0;
}

RawRecord readRecord(const nlohmann::json& j)
{
    return {textOr(j, "rec_id"), textOr(j, "rec_ver"), int64Or(j, "last_time")};
}

RawContent readContent(const nlohmann::json& j)
{
    return {intOr(j, "all_content_word_count"), intOr(j, "is_all_content"), textOr(j, "content")};
}

// The envelope and the lists must be present, since at() throws without them, while a missing
// scalar falls back to empty or 0. `j` stays a named local because `body` and the loop variables
// refer into it.
RawDay readRawDay(const std::string& text)
{
    const nlohmann::json j = nlohmann::json::parse(text);
    RawDay day;
    const nlohmann::json& body = readRawEnvelope(j, day);
    day.jid = textOr(body, "jid");
    day.name = textOr(body, "name");
    day.ver = textOr(body, "ver");
    day.logDate = int64Or(body, "log_date");
    day.refreshTime = int64Or(body, "refresh_time");
    // Each pair is (log_type, count), so the generated day yields the single pair (10, 200).
    for (const auto& c : body.at("total_count_list")) day.counts.emplace_back(intOr(c, "log_type"), intOr(c, "count"));
    for (const auto& p : body.at("plan_list")) {
        // Positional again: estimated and actual time have the same type, so exchanging them would
        // go unnoticed by the compiler.
        day.plans.push_back({readRecord(p), intOr(p, "status"), int64Or(p, "estimated_time"), int64Or(p, "actual_time"),
                             readContent(p)});
    }
    for (const auto& s : body.at("segment_list")) {
        day.segments.push_back({readRecord(s), textOr(s, "begin"), textOr(s, "end"), readContent(s)});
    }
    for (const auto& r : body.at("review_list")) {
        // The trailing empty braces start the attachment list empty; the loop below fills it
        // before the review is moved into the day.
        RawReview review{readRecord(r), textOr(r, "jid"), textOr(r, "name"), int64Or(r, "create_time"),
                         intOr(r, "review_type"), readContent(r), {}};
        for (const auto& a : r.at("attach_list")) {
            review.attachments.push_back({readRecord(a), intOr(a, "attach_type"), intOr(a, "size"), textOr(a, "name"),
                                          textOr(a, "file_type")});
        }
        day.reviews.push_back(std::move(review));
    }
    return day;
}

void BM_ReadWorklogDay(benchmark::State& state)
{
    // The order of the tests matters: back() on an empty vector is undefined, and the review count
    // has been confirmed before it is reached. Only the last review's attachments are counted, as
    // a sample of the deepest level.
    measureRead<KMPWorklogList>(state, worklogDayReply(), readRawDay, [](const KMPWorklogList& b) {
        return b.plan_list().size() == kPlans && b.segment_list().size() == kSegments &&
               b.review_list().size() == kReviews && b.review_list().back()->attach_list().size() == 2;
    });
}
BENCHMARK(BM_ReadWorklogDay)->Unit(benchmark::kMillisecond);

// Width and height are kept flat here and nested under "screen" only when the JSON is built.
struct RawDevice {
    std::string model, manufacturers, osVer, carrier, networkType;
    int proxyPort = 80, width = 0, height = 0;
};

// An empty string becomes JSON null instead of "". Both branches are spelled as json so that the
// conditional has one type.
nlohmann::json textOrNull(const std::string& s)
{
    return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s);
}

// All source objects of both sides are made before the loop, so the timed spans start from filled
// objects and cover turning them into text.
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
    // The tab, the quotes and the newline make both writers go through their escaping. `content`
    // below repeats this text for the baseline and has to stay equal to it.
    feedback.setcontent(std::string("The app panel\tshows \"old\" icons\nafter an update."));
    feedback.setdevice(device);
    KMPChannelListDetail_RT request;
    request.setscreen_type(std::string("small"));
    request.setchannels_ver(std::string("41"));
    MgtTexts ids;
    // Starting at 100000 gives ids "100000" to "100499", all six characters long. rawIds is filled
    // by the same formula, so both sides write the same list.
    for (int i = 0; i < kChannels; ++i) ids.emplace_back(std::to_string(100000 + i));
    request.setchannelids(ids);

    // Initialised by position in the order of RawDevice; the last three numbers are proxyPort,
    // width and height.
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
        // Taken after the clock is read, and from the mapping's two texts only. The inputs do not
        // change between iterations, so keeping the last value is enough.
        bytes = a.size() + b.size();

        start = Clock::now();
        // Building the nlohmann documents is inside the timed span on purpose: the mapping also
        // starts from typed objects, so the baseline has to pay for getting from structs to a
        // document as well as for dump().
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
        // The string vector converts to a JSON array by itself, copying each id into the document.
        const nlohmann::json rawRequest{{"screen_type", "small"}, {"channels_ver", "41"}, {"channelids", rawIds}};
        const std::string c = rawFeedback.dump();
        const std::string d = rawRequest.dump();
        rawSeconds += since(start);
        // The dumped texts are not used otherwise, so their buffers are passed on to keep the
        // compiler from removing the writes.
        benchmark::DoNotOptimize(c.data());
        benchmark::DoNotOptimize(d.data());
    }
    const double n = static_cast<double>(state.iterations());
    // Scaled by 1e6 here, against 1e3 in the read benchmarks, so these counters are in
    // microseconds, like the unit registered below.
    state.counters["mapping_us"] = 1e6 * mappingSeconds / n;
    state.counters["raw_us"] = 1e6 * rawSeconds / n;
    state.counters["ratio"] = mappingSeconds / rawSeconds;
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteFeedbackAndChannelRequest)->Unit(benchmark::kMicrosecond);

}  // namespace

// Expands to main, which must be in the global namespace, hence its place after the closing brace.
BENCHMARK_MAIN();
