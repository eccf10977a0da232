// The web-page bridge: page messages in, JavaScript replies out.
//
// How bad input is contained. A page's message is outside input and passes three gates, each
// of which drops it quietly (the page gets no answer, the bridge keeps no state): the base64
// decoder refuses characters outside the standard alphabet, non-ASCII text and a dangling
// character; the JSON parser refuses anything that is not JSON (and nesting beyond its bound);
// a top level that is not an object gives no envelope. Only a namespace and type found in the
// dispatch table below reach the delegate, with the body that the body class table's class
// made of the message (the reader checks every value against its field). Replies are written
// by the JSON writer and carried in base64, so no page text can break out of the script.

#include "MgtService/MGTEventService.h"

#include <charconv>

#include "JsonParser/KVJsonParser.h"
#include "JsonSerializer/JsonSerializer.h"
#include "KMPObject/KMPMWeb.h"
#include "PubArith/KArith.h"

namespace {

using Callback = void (MGTEventServiceDelegate::*)(MGTEventService&, const MGTEventServiceDelegate::Body&);

struct Route {
    std::string_view nameSpace;
    std::string_view type;  // compared exactly, in this case
    Callback callback;
};

constexpr std::string_view kBridgePub = "kovalt.mobile.mgt.webjs.pub";
constexpr std::string_view kBridgeLocation = "kovalt.mobile.mgt.webjs.location";

// The nine messages a page may send and the callback each reaches.
constexpr Route kRoutes[] = {
    {kBridgePub, "common/InvalidToken", &MGTEventServiceDelegate::servicetokenInvalideWithObject},
    {kBridgePub, "setNativeTitle", &MGTEventServiceDelegate::servicesetNativeTitleWithObject},
    {kBridgePub, "gotoNativeMainScreen", &MGTEventServiceDelegate::servicegotoNativeMainViewWithObject},
    {kBridgeLocation, "MyLocationRequest", &MGTEventServiceDelegate::servicerequsetLocationWithObject},
    {kBridgeLocation, "CancelMyLocationRequest", &MGTEventServiceDelegate::servicecancelLocationRequestWithObject},
    {kBridgeLocation, "LocationStatusRequest", &MGTEventServiceDelegate::servicerequestLocationStatusWithObject},
    {"kovalt.mobile.mgt.webjs.sim", "SIMInfoRequest", &MGTEventServiceDelegate::servicerequestSIMInfoWithObject},
    {"kovalt.mobile.mgt.webjs.contact", "contactListRequest",
     &MGTEventServiceDelegate::servicerequestContactListWithObject},
    {"kovalt.mobile.mgt.webjs.register", "registerSuccess", &MGTEventServiceDelegate::servicedidRegisterOKWithObject},
};

// The reply envelopes, word for word: %d takes the code in decimal, %@ the body's JSON text.
constexpr std::string_view kValideTokenReply =
    R"({"ns":"kovalt.mobile.mgt.webjs.pub","type":"validToken","code":%d,"body":%@})";
constexpr std::string_view kLocationReply =
    R"({"ns":"kovalt.mobile.mgt.webjs.location","type":"MyLocationResponse","code":%d,"body":%@})";
constexpr std::string_view kLocationStatusReply =
    R"({"ns":"kovalt.mobile.mgt.webjs.location","type":"LocationStatusResponse","code":%d,"body":%@})";
constexpr std::string_view kSIMInfoReply =
    R"({"ns":"kovalt.mobile.mgt.webjs.sim","type":"SIMInfoRequest","code":%d,"body":%@})";
constexpr std::string_view kContactsReply =
    R"({"ns":"kovalt.mobile.mgt.webjs.contact","type":"contactListRequest","code":%d,"body":%@})";

// The template with its two placeholders filled.
std::string fillReply(std::string_view tmpl, std::int32_t code, std::string_view body)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, code).ptr;
    const std::size_t codeAt = tmpl.find("%d");
    const std::size_t bodyAt = tmpl.find("%@", codeAt);
    std::string out;
    out.reserve(tmpl.size() + body.size() + 8);
    out.append(tmpl.substr(0, codeAt));
    out.append(digits, end);
    out.append(tmpl.substr(codeAt + 2, bodyAt - codeAt - 2));
    out.append(body);
    out.append(tmpl.substr(bodyAt + 2));
    return out;
}

// A reply of a body that must be present.
template <class Body>
std::optional<std::string> replyWith(std::string_view tmpl, const std::shared_ptr<Body>& body, std::int32_t code)
{
    if (!body) return std::nullopt;
    return MGTEventService::callMGTWeb(fillReply(tmpl, code, JSONString(*body)));
}

}  // namespace

void MGTEventService::javascriptNotify(std::string_view message)
{
    const auto bytes = KArith::dataWithBase64EncodedString(message);
    if (!bytes) return;
    const auto parsed =
        KVJsonParser::objectWithData(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!parsed || !parsed->isDictionary()) return;
    const std::shared_ptr<KMPMgt> envelope = dictionaryToKPMClass(*parsed);
    if (!envelope) return;

    const MgtText& nameSpace = envelope->ns();
    const MgtText& type = envelope->type();
    if (!nameSpace || !type) return;
    for (const Route& route : kRoutes) {
        if (route.nameSpace != *nameSpace || route.type != *type) continue;
        // The delegate may replace itself or destroy this bridge inside the callback: nothing
        // of the bridge is touched after the call.
        if (MGTEventServiceDelegate* target = delegate_) (target->*route.callback)(*this, envelope->body());
        return;
    }
}

std::string MGTEventService::callMGTWeb(std::string_view json)
{
    return "callMGTWeb('" + KArith::base64Encoding(json) + "');";
}

std::optional<std::string> MGTEventService::stringWithValideTokenwithCode(
    const std::shared_ptr<KMPMWebValideToken>& token, std::int32_t code)
{
    return callMGTWeb(fillReply(kValideTokenReply, code, token ? JSONString(*token) : std::string("null")));
}

std::optional<std::string> MGTEventService::stringWithLocationwithCode(
    const std::shared_ptr<KMPMWebMyLocation>& location, std::int32_t code)
{
    return replyWith(kLocationReply, location, code);
}

std::optional<std::string> MGTEventService::stringWithLocationStatuswithCode(
    const std::shared_ptr<KMPMWebLocationStatus>& status, std::int32_t code)
{
    return replyWith(kLocationStatusReply, status, code);
}

std::optional<std::string> MGTEventService::stringWithSIMInfowithCode(const std::shared_ptr<KMPMWebSIMInfo>& info,
                                                                      std::int32_t code)
{
    return replyWith(kSIMInfoReply, info, code);
}

std::optional<std::string> MGTEventService::stringWithContactswithCode(
    const std::shared_ptr<KMPMWebContactList>& contacts, std::int32_t code)
{
    return replyWith(kContactsReply, contacts, code);
}
