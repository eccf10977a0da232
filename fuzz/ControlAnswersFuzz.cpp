// The control server's answers, read by the lookup object over real HTTP from a loopback peer:
// the first byte picks the question (low bits: the account lookup, the service status, or the version
// check with its web-app channels) and the status of the first of the two servers asked (bit 4: 500); the
// rest is the body both answer with. Whatever the answers, a question reports exactly one
// outcome, and a done outcome carries the answer of its kind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "LoginCheck/CLoginCheckProcess.h"
#include "fuzz/LoopbackHttp.h"
#include "fuzz/QuietLog.h"

namespace {

class Outcomes : public LoginCheckDelegate {
public:
    void handleLoginCheckNetDataInParamOutStatusOutErrorCodeOutParam(
        int kind, const void*, int status, int, std::shared_ptr<const LoginCheckResult> out) override
    {
        ++count;
        if (status != kLoginCheckDone) return;
        const bool matches = out && ((kind == kLoginCheckControl && std::holds_alternative<ControlResultInfo>(*out)) ||
                                     (kind == kLoginCheckVersion && std::holds_alternative<VerUpdateResultInfo>(*out)) ||
                                     (kind == kLoginCheckQueryService &&
                                      std::holds_alternative<QueryServiceResultInfo>(*out)));
        if (!matches) {
            std::fprintf(stderr, "a done outcome of kind %d without its answer\n", kind);
            std::abort();
        }
    }
    int count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    fuzzsupport::silenceLogOnce();
    auto& peer = fuzzsupport::LoopbackHttp::shared();
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const int firstStatus = (data[0] & 0x10) != 0 ? 500 : 200;
    peer.script({fuzzsupport::LoopbackHttp::chunked(firstStatus, "Content-Type: text/xml\r\n", body),
                 fuzzsupport::LoopbackHttp::chunked(200, "Content-Type: text/xml\r\n", body)});
    Outcomes outcomes;
    CLoginCheckProcess check;
    check.delegate = &outcomes;
    check.setShuffleSeed(1);
    CLoginCheckProcess::Limits limits;
    limits.requestTimeout = 5;
    limits.waitLimit = 5;
    limits.queryServiceTimeout = 5;
    check.setLimits(limits);
    const std::vector<std::string> servers = {peer.url(), peer.url()};
    switch ((data[0] & 0x0f) % 3) {
    case 0: (void)check.ConnectControlLoginNameNetTypeWapProxyIPWapProxyPort(servers, "alice", 1, "", 0); break;
    case 1: (void)check.QueryServiceNetTypeWapProxyIPWapProxyPort(peer.url() + "/status", 1, "", 0); break;
    default: (void)check.VersionUpdateVersionNetTypeWapProxyIPWapProxyPort(servers, "1.0", 1, "", 0); break;
    }
    if (outcomes.count != 1) {
        std::fprintf(stderr, "question %d reported %d outcomes\n", (data[0] & 0x0f) % 3, outcomes.count);
        std::abort();
    }
    return 0;
}
