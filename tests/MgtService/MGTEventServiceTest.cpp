// The web-page bridge: page messages through the real base64 decoder, JSON parser and body
// reader to a recording delegate, and the replies as the page would evaluate them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "JsonSerializer/JsonSerializer.h"
#include "KMPObject/KMPMWeb.h"
#include "MgtService/MGTEventService.h"
#include "PubArith/KArith.h"

namespace {

// Records each callback with the class of the body it received ("-" for none) and the body's
// JSON text.
class EventRecorder : public MGTEventServiceDelegate {
public:
    struct Call {
        std::string callback;
        std::string bodyClass;
        std::string bodyText;
    };
    std::vector<Call> calls;
    // Address of the bridge passed to the last callback, which the dispatch test compares with its
    // own.
    MGTEventService* lastService = nullptr;

    // Each override hands record a label of its own, so a message routed to the wrong callback
    // shows as a different string. The spellings are those of the interface; with override, a name
    // that no longer matches fails to compile.
    void servicetokenInvalideWithObject(MGTEventService& s, const Body& b) override { record(s, "tokenInvalide", b); }
    void servicesetNativeTitleWithObject(MGTEventService& s, const Body& b) override { record(s, "setNativeTitle", b); }
    void servicegotoNativeMainViewWithObject(MGTEventService& s, const Body& b) override { record(s, "gotoNativeMainView", b); }
    void servicerequsetLocationWithObject(MGTEventService& s, const Body& b) override { record(s, "requsetLocation", b); }
    void servicecancelLocationRequestWithObject(MGTEventService& s, const Body& b) override
    {
        record(s, "cancelLocationRequest", b);
    }
    void servicerequestLocationStatusWithObject(MGTEventService& s, const Body& b) override
    {
        record(s, "requestLocationStatus", b);
    }
    void servicerequestSIMInfoWithObject(MGTEventService& s, const Body& b) override { record(s, "requestSIMInfo", b); }
    void servicerequestContactListWithObject(MGTEventService& s, const Body& b) override
    {
        record(s, "requestContactList", b);
    }
    void servicedidRegisterOKWithObject(MGTEventService& s, const Body& b) override { record(s, "didRegisterOK", b); }

private:
    // Shared end of all the callbacks. The body may be null, so its class and text are asked for
    // only when it is set. It is turned into text at once, so later checks do not depend on the
    // object.
    void record(MGTEventService& service, const char* callback, const Body& body)
    {
        lastService = &service;
        calls.push_back({callback, body ? body->className() : "-", body ? JSONString(*body) : ""});
    }
};

// A delegate that takes only the title.
class TitleOnlyDelegate : public MGTEventServiceDelegate {
public:
    int titles = 0;
    // Overriding one callback is enough because the interface gives the others default bodies,
    // which is what lets an unhandled message pass without effect.
    void servicesetNativeTitleWithObject(MGTEventService&, const Body&) override { ++titles; }
};

// The body is pasted in as raw JSON, so a case can pass "{}", "null" or "5". The namespace and
// type are pasted without escaping and must not contain quotes or backslashes. The code is fixed
// at 3; no expected body shows it.
std::string message(const std::string& nameSpace, const std::string& type, const std::string& body)
{
    return KArith::base64Encoding(R"({"ns":")" + nameSpace + R"(","type":")" + type + R"(","code":3,"body":)" + body +
                                  "}");
}

constexpr const char* kEventWebPub = "kovalt.mobile.mgt.webjs.pub";
constexpr const char* kLocation = "kovalt.mobile.mgt.webjs.location";

// Puts a line break after every 10 characters and after the last piece: 25 characters become
// pieces of 10, 10 and 5. As 10 is not a multiple of 4, breaks also fall inside the four-character
// groups of base64.
std::string withLineBreaks(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 10) out += text.substr(i, 10) + "\r\n";
    return out;
}

// Takes the text by value, so the caller's message stays intact for other cases. The middle is
// used so that the foreign character has valid base64 on both sides.
std::string inserted(std::string text, const std::string& what)
{
    return text.insert(text.size() / 2, what);
}

// One page message and what the delegate should see of it. With a null callback the test checks
// for silence alone and ignores the class and text.
struct NotifyCase {
    const char* name;
    std::string text;
    const char* callback;   // nullptr: dropped
    const char* bodyClass;  // "-": no body
    const char* bodyText;   // nullptr: not compared
};

}  // namespace

TEST(MGTEventService, DispatchesEachPageMessageToItsCallback)
{
    // Used both whole and damaged: since the whole text is dispatched, a damaged copy can only be
    // dropped because of the inserted character.
    const std::string title = message(kEventWebPub, "setNativeTitle", R"({"moduleid":2,"title":"Work log"})");
    // The expected texts show the defaults for fields the page left out: a location request with
    // just reqid 4 arrives with moduleid 0, request_location_type 1 and timeout 0. A null or
    // non-object body does not stop a message, which reaches its callback without one. A wrong
    // namespace, a type in another case or text that does not decode to a JSON object drops it
    // altogether.
    const NotifyCase cases[] = {
        {"invalid token", message(kEventWebPub, "common/InvalidToken", "{}"), "tokenInvalide", "KMPMWebInvalideToken",
         R"({"type":10})"},
        {"title", title, "setNativeTitle", "KMPMWebSetNativeTitle_RT", R"({"moduleid":2,"title":"Work log"})"},
        {"main screen", message(kEventWebPub, "gotoNativeMainScreen", R"({"jid":"a@c"})"), "gotoNativeMainView",
         "KMPMWebGoToNativeMain_RT", R"({"moduleid":0,"login_account":null,"jid":"a@c"})"},
        {"location", message(kLocation, "MyLocationRequest", R"({"reqid":4})"), "requsetLocation",
         "KMPMWebMyLocation_RT", R"({"moduleid":0,"reqid":4,"request_location_type":1,"timeout":0})"},
        {"cancel location", message(kLocation, "CancelMyLocationRequest", R"({"reqid":4})"), "cancelLocationRequest",
         "KMPMWebCancelMyLocation_RT", R"({"moduleid":0,"reqid":4})"},
        {"location status", message(kLocation, "LocationStatusRequest", R"({"moduleid":6})"), "requestLocationStatus",
         "KMPMWebLocationStatus_RT", R"({"moduleid":6})"},
        {"SIM cards", message("kovalt.mobile.mgt.webjs.sim", "SIMInfoRequest", R"({"reqid":1})"), "requestSIMInfo",
         "KMPMWebSIMInfo_RT", R"({"moduleid":0,"reqid":1})"},
        {"contacts", message("kovalt.mobile.mgt.webjs.contact", "contactListRequest", R"({"count_perpage":50})"),
         "requestContactList", "KMPMWebContactList_RT",
         R"({"moduleid":0,"reqid":0,"page_number":0,"count_perpage":50})"},
        {"registration", message("kovalt.mobile.mgt.webjs.register", "registerSuccess", R"({"mobile":"138"})"),
         "didRegisterOK", "KMPMWebRegisterSuccess_RT", nullptr},
        {"a SIM request with a null body reaches its callback without one",
         message("kovalt.mobile.mgt.webjs.sim", "SIMInfoRequest", "null"), "requestSIMInfo", "-", nullptr},
        {"a body that is not an object reaches the callback without one", message(kEventWebPub, "setNativeTitle", "5"),
         "setNativeTitle", "-", nullptr},
        {"line breaks inside the base64 are skipped", withLineBreaks(title), "setNativeTitle",
         "KMPMWebSetNativeTitle_RT", nullptr},
        {"the type in another case", message(kEventWebPub, "setnativetitle", "{}"), nullptr, nullptr, nullptr},
        {"a reply type of the table", message(kLocation, "MyLocationResponse", "{}"), nullptr, nullptr, nullptr},
        {"a namespace of another family", message("kovalt.mobile.mgt.pub", "setNativeTitle", "{}"), nullptr, nullptr,
         nullptr},
        {"no namespace", KArith::base64Encoding(R"({"type":"setNativeTitle","body":{}})"), nullptr, nullptr, nullptr},
        {"percent sign", inserted(title, "%"), nullptr, nullptr, nullptr},
        {"url-safe minus", inserted(title, "-"), nullptr, nullptr, nullptr},
        {"url-safe underscore", inserted(title, "_"), nullptr, nullptr, nullptr},
        {"non-ASCII", inserted(title, "\xc3\xa9"), nullptr, nullptr, nullptr},
        {"bytes that are not JSON", KArith::base64Encoding("setNativeTitle"), nullptr, nullptr, nullptr},
        {"a top-level array", KArith::base64Encoding(R"([{"ns":"kovalt.mobile.mgt.webjs.pub"}])"), nullptr, nullptr,
         nullptr},
        {"empty text", "", nullptr, nullptr, nullptr},
    };
    for (const NotifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bridge and recorder for each case, so calls from one message cannot be counted for
        // the next.
        MGTEventService bridge;
        EventRecorder delegate;
        bridge.setDelegate(&delegate);
        bridge.javascriptNotify(c.text);
        // For a dropped message there is no first call to look at, so the checks further down must
        // be skipped.
        if (c.callback == nullptr) {
            EXPECT_TRUE(delegate.calls.empty());
            continue;
        }
        // Exactly one callback for each message. The assertion is fatal because calls[0] is read
        // next, and it ends the whole test, not just this case.
        ASSERT_EQ(delegate.calls.size(), 1u);
        EXPECT_EQ(delegate.lastService, &bridge);
        EXPECT_EQ(delegate.calls[0].callback, c.callback);
        EXPECT_EQ(delegate.calls[0].bodyClass, c.bodyClass);
        // Comparing a std::string with a null pointer is undefined, so cases without an expected
        // text must not reach the comparison.
        if (c.bodyText != nullptr) {
            EXPECT_EQ(delegate.calls[0].bodyText, c.bodyText);
        }
    }
}

TEST(MGTEventService, DropsWhatNoDelegateTakes)
{
    MGTEventService bridge;
    bridge.javascriptNotify(message(kEventWebPub, "setNativeTitle", "{}"));  // no delegate: nothing happens

    TitleOnlyDelegate delegate;
    // The bridge gets the address of a local object and so cannot own it; whoever sets a delegate
    // has to keep it alive for as long as messages may arrive.
    bridge.setDelegate(&delegate);
    EXPECT_EQ(bridge.delegate(), &delegate);
    // This delegate does not override the SIM callback, so the message ends in the default body.
    // Only the title message after it is counted.
    bridge.javascriptNotify(message("kovalt.mobile.mgt.webjs.sim", "SIMInfoRequest", "{}"));
    bridge.javascriptNotify(message(kEventWebPub, "setNativeTitle", "{}"));
    EXPECT_EQ(delegate.titles, 1);

    // Passing null detaches the delegate: the same title message that counted before now leaves
    // the count at 1.
    bridge.setDelegate(nullptr);
    bridge.javascriptNotify(message(kEventWebPub, "setNativeTitle", "{}"));
    EXPECT_EQ(delegate.titles, 1);
}

namespace {

// The JSON text inside a reply, checking that the script around it needs no escaping.
std::string decodedReply(const std::string& script)
{
    // The reply is a call with one single-quoted argument. This function strips the head and tail,
    // decodes what lies between and returns it as text. Its checks are not fatal, so a bad script
    // also needs a plain way out.
    const std::string head = "callMGTWeb('";
    const std::string tail = "');";
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    EXPECT_EQ(script.rfind(head, 0), 0u) << script;
    EXPECT_GE(script.size(), head.size() + tail.size());
    // The head has 12 characters and the tail 3, so anything under 15 would make the unsigned
    // subtractions below wrap round. At exactly 15 the base64 is simply empty.
    if (script.size() < head.size() + tail.size()) return {};
    EXPECT_EQ(script.substr(script.size() - tail.size()), tail);
    const std::string base64 = script.substr(head.size(), script.size() - head.size() - tail.size());
    // The text sits inside a quoted script literal, where a quote, a backslash or a line break
    // would end or change it.
    EXPECT_EQ(base64.find_first_of("'\"\r\n\\"), std::string::npos) << base64;
    const auto bytes = KArith::dataWithBase64EncodedString(base64);
    EXPECT_TRUE(bytes.has_value());
    // The iterator pair keeps every byte, including zeros, where a C string would stop at the
    // first one.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace

// The first reply is compared as a complete script. Those in the table are decoded and compared as
// JSON text, which fixes the order of the keys as well as their values.
TEST(MGTEventService, RepliesAreScriptsAroundTheirEnvelopes)
{
    // The exact text of a token reply without a token.
    EXPECT_EQ(MGTEventService::stringWithValideTokenwithCode(nullptr, 0),
              "callMGTWeb('eyJucyI6ImtvdmFsdC5tb2JpbGUubWd0LndlYmpzLnB1YiIsInR5cGUiOiJ2YWxpZFRva2VuIiwiY29kZSI6MCwiYm9k"
              "eSI6bnVsbH0=');");
    // The other replies give nothing without a body.
    EXPECT_EQ(MGTEventService::stringWithLocationwithCode(nullptr, 0), std::nullopt);
    EXPECT_EQ(MGTEventService::stringWithLocationStatuswithCode(nullptr, 0), std::nullopt);
    EXPECT_EQ(MGTEventService::stringWithSIMInfowithCode(nullptr, 0), std::nullopt);
    EXPECT_EQ(MGTEventService::stringWithContactswithCode(nullptr, 0), std::nullopt);

    auto token = std::make_shared<KMPMWebValideToken>();
    token->settoken(std::string("t'\"\n"));  // quotes and a line break stay inside the base64
    // Only reqid is set here; the other fields in the expected reply are the object's defaults,
    // with missing parts written as null and not left out.
    auto location = std::make_shared<KMPMWebMyLocation>();
    location->setreqid(9);
    auto status = std::make_shared<KMPMWebLocationStatus>();
    auto sim = std::make_shared<KMPMWebSIMInfo>();
    auto contacts = std::make_shared<KMPMWebContactList>();
    // The script is optional because a reply function may return nothing, as the calls above show.
    struct ReplyCase {
        std::optional<std::string> script;
        std::string json;
    };
    // The codes pass through unchanged, from -3 up to the largest 32-bit int. The SIM and contact
    // replies carry the same type names as the page's requests, while the two location replies use
    // names ending in Response. In the raw strings a backslash stays a backslash, so the token's
    // quote and line break appear as JSON escapes.
    const ReplyCase cases[] = {
        {MGTEventService::stringWithValideTokenwithCode(token, -3),
         R"({"ns":"kovalt.mobile.mgt.webjs.pub","type":"validToken","code":-3,"body":{"token":"t'\"\n"}})"},
        {MGTEventService::stringWithLocationwithCode(location, 200),
         R"({"ns":"kovalt.mobile.mgt.webjs.location","type":"MyLocationResponse","code":200,"body":)"
         R"({"moduleid":0,"reqid":9,"request_location_type":1,"info":null,"address":null}})"},
        {MGTEventService::stringWithLocationStatuswithCode(status, 0),
         R"({"ns":"kovalt.mobile.mgt.webjs.location","type":"LocationStatusResponse","code":0,"body":{"moduleid":0}})"},
        {MGTEventService::stringWithSIMInfowithCode(sim, 1),
         R"({"ns":"kovalt.mobile.mgt.webjs.sim","type":"SIMInfoRequest","code":1,"body":{"moduleid":0,"reqid":0,"sim":[]}})"},
        {MGTEventService::stringWithContactswithCode(contacts, 2147483647),
         R"({"ns":"kovalt.mobile.mgt.webjs.contact","type":"contactListRequest","code":2147483647,"body":)"
         R"({"moduleid":0,"reqid":0,"page_number":0,"count_perpage":0,"total":0,"contact_list":[]}})"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.json);
        // Fatal, because the script is dereferenced on the next line.
        ASSERT_TRUE(c.script.has_value());
        EXPECT_EQ(decodedReply(*c.script), c.json);
    }
}
