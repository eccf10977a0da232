// The whole-organisation download against its floor, in one run.
//
// Input: an organisation of 100,000 users in 400 departments (three levels) and 40 job titles,
// zlib-compressed and base64-encoded as the server sends it in the `data` element.
// - OrgDownload: the engine's path: base64 decoded, inflated, read by the XML reader and merged
//   into an empty company (the company's destruction is not timed).
// - Floor: the same compressed bytes inflated in 64 KiB pieces straight into libxml2's SAX2 push
//   parser whose callbacks do nothing.
// - OrgRedownload (for information): the same download into a company already holding it.
// After the first two, the program prints their ratio (target: at most 5) and the merge's time (target:
// under 1.5 s).
//
//   build-org-rel/bench/kv_bench_orgdownload
#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "EIMOperat/IqResultOrg_GetAllOrgInfo.h"
#include "PubArith/KArith.h"
#include "bench/RatioReporter.h"

namespace {

constexpr int kUsers = 100000;
constexpr int kTopDepts = 8;
constexpr int kSubDepts = 7;  // under each top department
constexpr int kLeafDepts = 6; // under each of those: 8 + 56 + 336 = 400 departments
constexpr int kTitles = 40;

std::string document()
{
    std::string s = "<org><ts>";
    char buf[256];
    for (int t = 1; t <= kTitles; ++t) {
        std::snprintf(buf, sizeof buf, "<t i='t%d' n='职位 %d' s='%d'/>", t, t, kUsers / kTitles);
        s += buf;
    }
    s += "</ts><ds>";
    std::vector<std::string> leaves;
    for (int a = 1; a <= kTopDepts; ++a) {
        std::snprintf(buf, sizeof buf, "<d i='d%d' n='事业部 %d' s='0'>", a, a);
        s += buf;
        for (int b = 1; b <= kSubDepts; ++b) {
            std::snprintf(buf, sizeof buf, "<d i='d%d_%d' n='部门 %d-%d' s='0'>", a, b, a, b);
            s += buf;
            for (int c = 1; c <= kLeafDepts; ++c) {
                const std::string id = "d" + std::to_string(a) + "_" + std::to_string(b) + "_" + std::to_string(c);
                std::snprintf(buf, sizeof buf, "<d i='%s' n='小组 %d-%d-%d &amp; co' s='%d'/>", id.c_str(), a, b, c,
                              kUsers / (kTopDepts * kSubDepts * kLeafDepts));
                s += buf;
                leaves.push_back(id);
            }
            s += "</d>";
        }
        s += "</d>";
    }
    s += "</ds><us>";
    for (int u = 0; u < kUsers; ++u) {
        // Colleagues are listed department by department, as the server orders them.
        const std::string& dept = leaves[static_cast<std::size_t>(u) * leaves.size() / kUsers];
        std::snprintf(buf, sizeof buf, "<u i='%d' a='user%d' n='张伟 %d' m='138%08d' d='%s' t='t%d'/>", 100000 + u, u,
                      u, u, dept.c_str(), 1 + u % kTitles);
        s += buf;
    }
    s += "</us></org>";
    return s;
}

struct Input {
    std::size_t xmlBytes = 0;
    KArith::Bytes compressed;
    std::string base64;
};

const Input& input()
{
    static const Input in = [] {
        Input i;
        const std::string xml = document();
        i.xmlBytes = xml.size();
        uLongf size = compressBound(xml.size());
        i.compressed.resize(size);
        if (compress2(i.compressed.data(), &size, reinterpret_cast<const Bytef*>(xml.data()), xml.size(), 6) != Z_OK)
            throw std::runtime_error("compress2 failed");
        i.compressed.resize(size);
        i.base64 = KArith::base64Encoding(i.compressed);
        return i;
    }();
    return in;
}

void BM_OrgDownload(benchmark::State& state)
{
    const Input& in = input();
    OrgCompanyHeader header;
    header.id = "c1";
    header.code = "kv";
    header.ver = "42";
    for (auto _ : state) {
        auto company = std::make_shared<CEIMLocCompany>();
        auto outcome = IqResultOrg_GetAllOrgInfo::LoadPayload(company, header, in.base64, false);
        if (outcome.status != 0 || company->ContactList()->count() != kUsers ||
            company->AllDeptList()->count() != kTopDepts * (1 + kSubDepts * (1 + kLeafDepts))) {
            state.SkipWithError("the merge did not give the whole organisation");
            break;
        }
        state.PauseTiming();
        outcome = {};
        company.reset();
        state.ResumeTiming();
    }
    state.counters["users"] = kUsers;
    state.counters["base64_MB"] = static_cast<double>(in.base64.size()) / 1e6;
    state.counters["xml_MB"] = static_cast<double>(in.xmlBytes) / 1e6;
}

// The same download into a company that already holds the whole organisation: every object
// is found again and updated in place (shown for information; the target is on the first
// download).
void BM_OrgRedownload(benchmark::State& state)
{
    const Input& in = input();
    OrgCompanyHeader header;
    header.id = "c1";
    header.code = "kv";
    auto company = std::make_shared<CEIMLocCompany>();
    (void)IqResultOrg_GetAllOrgInfo::LoadPayload(company, header, in.base64, false);
    for (auto _ : state) {
        auto outcome = IqResultOrg_GetAllOrgInfo::LoadPayload(company, header, in.base64, false);
        if (outcome.status != 0 || !outcome.result->addContactList().empty()) {
            state.SkipWithError("the second merge added contacts");
            break;
        }
    }
}

void noStartElement(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                    const xmlChar**)
{
}
void noEndElement(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void noCharacters(void*, const xmlChar*, int) {}

void BM_Floor(benchmark::State& state)
{
    const Input& in = input();
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = noStartElement;
    sax.endElementNs = noEndElement;
    sax.characters = noCharacters;
    std::vector<unsigned char> chunk(64 * 1024);
    for (auto _ : state) {
        xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
        z_stream z{};
        inflateInit2(&z, 47);
        z.next_in = const_cast<Bytef*>(in.compressed.data());
        z.avail_in = static_cast<uInt>(in.compressed.size());
        int rc = Z_OK;
        while (rc == Z_OK) {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            rc = inflate(&z, Z_NO_FLUSH);
            const auto produced = static_cast<int>(chunk.size() - z.avail_out);
            if (produced > 0) xmlParseChunk(ctxt, reinterpret_cast<const char*>(chunk.data()), produced, 0);
        }
        inflateEnd(&z);
        xmlParseChunk(ctxt, nullptr, 0, 1);
        const bool ok = rc == Z_STREAM_END && ctxt->wellFormed;
        xmlFreeParserCtxt(ctxt);
        if (!ok) {
            state.SkipWithError("the floor did not read the document");
            break;
        }
    }
}

BENCHMARK(BM_OrgDownload)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_OrgRedownload)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    return runAndCompare(argc, argv, "BM_OrgDownload", "BM_Floor", [](double merge, double floor) {
        std::printf("organisation download %.1f ms, floor %.1f ms, ratio %.2f (target <= 5), %s 1.5 s\n",
                    merge * 1e3, floor * 1e3, merge / floor, merge < 1.5 ? "under" : "NOT under");
    });
}
