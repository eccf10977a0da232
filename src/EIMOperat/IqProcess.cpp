/*
 * Numbers outgoing iq requests, remembers which handler takes each answer, and matches inbound
 * answers to those handlers. A request takes its number from NewIqId, registers a handler under it
 * and carries the text from IqIdText; for an inbound iq, IqIdOf recovers the number and checks the
 * token, and ProcessIqUserData calls the handler. All this shares one process-wide registry, whose
 * list exists only between Open and Close. The functions at the end turn error answers into
 * results of pending events, including redirects to other server addresses.
 */
#include "EIMOperat/IqProcess.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <mutex>
#include <optional>
#include <random>

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CTcpNet.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/Random.h"
#include "platform/foundation/SystemLog.h"

namespace {

// `mutex` guards `list` and `secret`; `counter` is atomic, so numbers are handed out without the
// lock. The mutex is not recursive: code holding it must not call a function that locks it, such
// as IqIdToken.
struct Registry {
    std::mutex mutex;
    std::optional<std::vector<EIM_IQINFO>> list;  // nullopt until Open, after Close
    std::atomic<int> counter{0};
    std::string secret;  // the key of the id tokens, drawn at each Open (and at first use)
};

constexpr std::size_t kSecretBytes = 16;
constexpr std::size_t kTokenDigits = 16;

// A new secret for the id tokens. The system generator, or std::random_device when it fails.
std::string newSecret()
{
    // Any other length counts as a failed draw; the fallback then keeps the low eight bits of each
    // device value.
    std::vector<std::uint8_t> bytes = crypto::randomBytes(kSecretBytes);
    if (bytes.size() != kSecretBytes) {
        std::random_device device;
        bytes.resize(kSecretBytes);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
    }
    return std::string(bytes.begin(), bytes.end());
}

Registry& registry()
{
    // Never deleted, so threads still running at process exit can use it after static objects are
    // destroyed.
    static Registry* shared = new Registry();
    return *shared;
}

// Skips leading white space and ignores what follows the digits: "5222x" gives 5222, while "+5",
// an empty text or a value beyond int gives `fallback`.
int toInt(std::string_view text, int fallback)
{
    int value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin != end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() ? value : fallback;
}

}  // namespace

void IqProcess::Open()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.counter.store(0);
    r.list.emplace();
    // Numbers restart at 1, so with the old secret a late answer from the earlier session could
    // match a new request of the same number.
    r.secret = newSecret();
}

void IqProcess::Close()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.list.reset();
}

void IqProcess::Pause()
{
    const int state = CGlbParam::instance().EIMStatus();
    if (state == kEIMStatusClosed || state == kEIMStatusPaused) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.list) return;
    std::erase_if(*r.list, [](const EIM_IQINFO& info) { return info.IqType != kIqTypeBroadcast; });
}

int IqProcess::NewIqId()
{
    return registry().counter.fetch_add(1) + 1;
}

std::string IqProcess::IqIdToken(int iqId)
{
    std::string keyed;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        // An id may be built before the first Open, so the secret is drawn here if needed. Open
        // replaces it, and ids built earlier stop matching.
        if (r.secret.empty()) r.secret = newSecret();
        keyed = r.secret;
    }
    keyed += ':';
    keyed += std::to_string(iqId);
    // The hash is computed outside the lock, on a copy of the secret, and cut to its first 16
    // characters.
    return crypto::sha1(keyed).substr(0, kTokenDigits);
}

std::string IqProcess::IqIdText(int iqId)
{
    return CGlbParam::instance().iqidStr() + std::to_string(iqId) + "_" + IqIdToken(iqId);
}

void IqProcess::IqAddIQCallback(int iqId, std::shared_ptr<EIMIQDelegate> handler, std::string responder)
{
    IqAddIqTypeIQCallback(iqId, kIqTypeOrdinary, std::move(handler), std::move(responder));
}

void IqProcess::IqAddIqTypeIQCallback(int iqId, int iqType, std::shared_ptr<EIMIQDelegate> handler,
                                      std::string responder)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A closed registry drops the registration without telling the caller. Duplicate ids are not
    // refused; lookups return the oldest entry.
    if (!r.list) return;
    r.list->push_back(EIM_IQINFO{iqId, iqType, false, std::move(handler), std::move(responder)});
}

void IqProcess::IqAddLoginStepCallback(int iqId, std::shared_ptr<EIMIQDelegate> handler)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.list) return;
    r.list->push_back(EIM_IQINFO{iqId, kIqTypeOrdinary, true, std::move(handler), {}});
}

void IqProcess::IqDelete(int iqId)
{
    const int state = CGlbParam::instance().EIMStatus();
    if (state == kEIMStatusOpen || state == kEIMStatusPaused) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.list) return;
    auto it = std::find_if(r.list->begin(), r.list->end(), [iqId](const EIM_IQINFO& i) { return i.IqId == iqId; });
    if (it != r.list->end()) r.list->erase(it);
}

std::shared_ptr<EIMIQDelegate> IqProcess::IqFetchFunc(int iqId)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.list) return nullptr;
    for (const EIM_IQINFO& info : *r.list) {
        // The returned pointer shares ownership, so the handler survives a Pause or Close that
        // removes its entry meanwhile.
        if (info.IqId == iqId) return info.IqDelegate;
    }
    return nullptr;
}

std::optional<EIM_IQINFO> IqProcess::IqFetchInfo(int iqId)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.list) return std::nullopt;
    for (const EIM_IQINFO& info : *r.list) {
        // Returned as a copy, so the caller can examine the login flag and responder without the
        // lock.
        if (info.IqId == iqId) return info;
    }
    return std::nullopt;
}

std::size_t IqProcess::RegistrationCount()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.list ? r.list->size() : 0;
}

// With the prefix "pip_", "pip_12_ab" gives 12, "pip_x" gives 0 and "x12" gives -1. A digit run
// too large for int also gives 0.
int IqProcess::IqIdNumber(std::string_view idAttribute, std::string_view prefix)
{
    if (prefix.empty()) return -1;
    const auto pos = idAttribute.find(prefix);
    if (pos == std::string_view::npos) return -1;
    const std::string_view rest = idAttribute.substr(pos + prefix.size());
    std::size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    if (digits == 0) return 0;
    return toInt(rest.substr(0, digits), 0);
}

int IqProcess::IqIdOf(const tagXmlNode* iq)
{
    const auto idAttr = CXmlNodeOperat::XmlGetAttrValueMyKey(iq, "id");
    const std::string prefix = CGlbParam::instance().iqidStr();
    if (!idAttr || prefix.empty()) return -1;
    const std::string_view id = *idAttr;
    const auto pos = id.find(prefix);
    if (pos == std::string_view::npos) return -1;
    const std::string_view rest = id.substr(pos + prefix.size());
    std::size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    if (digits == 0) return -1;
    const int n = toInt(rest.substr(0, digits), -1);
    // For "pip_12_" plus a token, 12 is read first, then its token is computed anew. The whole
    // remainder must equal it, so extra text at the end fails too.
    if (n < 0 || rest.substr(digits) != "_" + IqIdToken(n)) return -1;
    return n;
}

void IqProcess::ProcessIqUserData(tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr || node->name != "iq") return;
    if (!CXmlNodeOperat::XmlGetAttrValueMyKey(node, "type")) return;
    const int iqId = IqIdOf(node);
    // A rejected id arrives as -1, a number NewIqId does not give out, so it finds no handler. The
    // registry lock is already released here, so a handler may itself register or delete requests.
    if (auto handler = IqFetchFunc(iqId)) handler->IQCallbackIqNodeUserData(iqId, node, userData);
}

std::shared_ptr<EIM_EIMServer_Address> IqProcess::ReadServerAddress(const tagXmlNode* eimserver)
{
    auto address = std::make_shared<EIM_EIMServer_Address>();
    for (int n = 1;; ++n) {
        tagXmlNode* item = CXmlNodeOperat::XmlGetNthChildNodeTagDepth(eimserver, "item", n);
        if (item == nullptr) break;
        auto proto = CXmlNodeOperat::XmlGetAttrValueMyKey(item, "proto");
        // The item is skipped but still counted, so the items after it are read. When two items
        // name the same protocol, the later one wins.
        if (!proto) continue;
        std::string lower = *proto;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::string host = CXmlNodeOperat::XmlGetAttrValueMyKey(item, "host").value_or("");
        const auto portText = CXmlNodeOperat::XmlGetAttrValueMyKey(item, "port");
        // An absent port is stored as -1, an unreadable one as 0.
        const int port = portText ? toInt(*portText, 0) : -1;
        if (lower == "tcp") {
            address->settcp_host(host);
            address->settcp_port(port);
        } else if (lower == "http") {
            address->sethttp_host(host);
            address->sethttp_port(port);
        } else if (lower == "https") {
            address->sethttps_host(host);
            address->sethttps_port(port);
        }
    }
    // Returned even when no item was usable; a null address comes only from
    // ReadTrustedServerAddress.
    return address;
}

std::shared_ptr<EIM_EIMServer_Address> IqProcess::ReadTrustedServerAddress(const tagXmlNode* eimserver)
{
    if (!engine::arrivedOverValidatedTls()) {
        ns::logWarning("[EIMOperat] server addresses ignored: they did not come over a validated TLS connection");
        return nullptr;
    }
    return ReadServerAddress(eimserver);
}

void IqProcess::IqErrorProiqNodeuserdataoutParam(int iqId, tagXmlNode* node, CEIMLoginInfo* /*userData*/,
                                                 std::shared_ptr<ns::Object> outParam)
{
    CGlbParam& glb = CGlbParam::instance();
    auto events = glb.EventProcess();
    if (!events) return;
    tagXmlNode* error = CXmlNodeOperat::XmlGetChildNodeTag(node, "error");
    // An absent condition is nullopt, which equals no text, so it takes the error code path below.
    if (CXmlNodeOperat::XmlGetAttrValueMyKey(error, "condition") == std::optional<std::string>("item-not-found")) {
        auto address = ReadTrustedServerAddress(CXmlNodeOperat::XmlGetChildNodeTag(error, "eimserver"));
        events->DelEventInfoByID(glb.OpenEIMStreamIqId());
        // `address` is null when ReadTrustedServerAddress refused it; the event still ends with
        // the redirect error. `outParam` is not used on this path.
        events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusFailed,
                                                                    kEventErrorRedirect, address);
        return;
    }
    int code = kEventErrorUnusable;
    // A code of "404" is reported as 404; a missing or non-numeric one leaves kEventErrorUnusable.
    if (auto codeText = CXmlNodeOperat::XmlGetAttrValueMyKey(error, "code")) code = toInt(*codeText, kEventErrorUnusable);
    events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusFailed, code,
                                                                std::move(outParam));
}
