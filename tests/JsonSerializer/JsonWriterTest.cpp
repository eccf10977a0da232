/*
 * Checks the text that model objects are written as before they go to the server. The main test
 * builds one object per case and compares the full text, so member order, nulls, number format and
 * escapes are all fixed by it. The remaining tests take the writer apart: the members of a single
 * class, the escaping helper, the conversion to a dictionary and the per-class generic names.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>

#include "JsonSerializer/JsonSerializer.h"
#include "KMPObject/KMPChannel.h"
#include "KMPObject/KMPMgtPub.h"
#include "KMPObject/KMPPubDevice.h"

namespace {

// `make` is a function, so each object is built only when its case runs.
struct WriterCase {
    const char* name;
    std::function<std::shared_ptr<ns::Object>()> make;
    std::string text;
};

// Sets just the model and the screen, so that the written text also shows the untouched fields:
// null for the texts and 80 for the proxy port.
std::shared_ptr<KMPPubDeviceInfo> padDevice()
{
    auto device = std::make_shared<KMPPubDeviceInfo>();
    device->setmodel(std::string("iPad"));
    auto screen = std::make_shared<KMPPubDeviceScreen>();
    screen->setwidth(1024);
    screen->setheight(768);
    device->setscreen(screen);
    return device;
}

}  // namespace

// What the server receives for each shape of body: the exact text, which must also be JSON a
// strict reader accepts.
TEST(JsonWriter, WritesEveryFieldKindAsTheServerReadsIt)
{
    // Built by count, because a "\0" literal would be read as a C string and add nothing.
    const std::string nul(1, '\0');
    const WriterCase cases[] = {
        {"a body without fields", [] { return std::make_shared<KMPFeedbackUpload>(); }, "{}"},
        {"base members first, element-class table left out",
         [] {
             // The namespace is not set here; the "kovalt.mobile.mgt" in the expected text comes
             // from the constructor.
             auto env = std::make_shared<KMPMgt>();
             env->settype(std::string("common/getservertime"));
             env->setcode(600);
             auto body = std::make_shared<KMPMgtServerTime>();
             body->setserver_time(1418000000123);
             env->setbody(body);
             return env;
         },
         R"({"ns":"kovalt.mobile.mgt","type":"common/getservertime","code":600,"body":{"server_time":1418000000123}})"},
        {"an absent text is null",
         [] {
             auto login = std::make_shared<KMPMgtPubLogin_RT>();
             login->setlogin_name(std::string("alice"));
             // An empty text is written as "", unlike old_token, which is never set and becomes
             // null.
             login->setpswd(std::string(""));
             return login;
         },
         R"({"login_name":"alice","pswd":"","old_token":null})"},
        {"an empty list is []",
         [] {
             auto request = std::make_shared<KMPChannelListDetail_RT>();
             request->setscreen_type(std::string("small"));
             return request;
         },
         R"({"screen_type":"small","channels_ver":null,"channelids":[]})"},
        {"an absent nested object is null",
         [] {
             auto feedback = std::make_shared<KMPFeedbackUpload_RT>();
             feedback->setapp_ver(std::string("2.1"));
             return feedback;
         },
         R"({"app_ver":"2.1","content":null,"device":null})"},
        {"a nested object with its own nested object and defaults",
         [] {
             auto feedback = std::make_shared<KMPFeedbackUpload_RT>();
             feedback->setcontent(std::string("hi"));
             feedback->setdevice(padDevice());
             return feedback;
         },
         R"({"app_ver":null,"content":"hi","device":{"model":"iPad","manufacturers":null,"os_ver":null,)"
         R"("network_carrier":null,"network_type":null,"proxy_address":null,"proxy_port":80,)"
         R"("screen":{"width":1024,"height":768}}})"},
        {"lists of texts and numbers",
         [] {
             auto request = std::make_shared<KMPMgtPubAppList_RT>();
             // Elements keep their own kind: "118" stays quoted, 7 does not, and true is written
             // as 1.
             request->setapp_ids({ns::Value("118"), ns::Value(7), ns::Value(2.5), ns::Value(true),
                                  ns::Value("tab\there \"q\"")});
             return request;
         },
         R"({"app_ids":["118",7,2.5,1,"tab\there \"q\""]})"},
        {"a list of bodies",
         [] {
             auto contact = std::make_shared<KMPPubMContact>();
             contact->setname(std::string("Bob"));
             auto home = std::make_shared<KMPPubPhoneNumber>();
             home->setlabel(std::string("home"));
             home->setnumber(std::string("1"));
             auto other = std::make_shared<KMPPubPhoneNumber>();
             // No label is set, so this element still carries the key, with null. List elements
             // follow the same rule as top-level objects.
             other->setnumber(std::string("2"));
             contact->setphone_number({home, other});
             return contact;
         },
         R"({"name":"Bob","phone_number":[{"label":"home","number":"1"},{"label":null,"number":"2"}]})"},
        {"value escapes: backslash, quote, LF, CR, tab, NUL; slash and non-ASCII as they are",
         [nul] {
             auto request = std::make_shared<KMRecd_RecommendPhone_RT>();
             request->setdest_phone("a\\b\"c\nd\re\tf" + nul + "g\x1f/h \xe5\xbc\xa0");
             return request;
         },
         "{\"dest_phone\":\"a\\\\b\\\"c\\nd\\re\\tf\\u0000g\\u001f/h \xe5\xbc\xa0\"}"},
        {"doubles read back whole; a non-finite one is null",
         [] {
             auto info = std::make_shared<KMPPubLocation_Info>();
             info->setlongitude(116.397128);
             info->setlatitude(-0.1);
             info->setaltitude(1e300);
             // JSON has no notation for NaN, hence null in the expected text.
             info->setspeed(std::nan(""));
             // Above 2^32, so a 32-bit step on the way would show.
             info->settimestamp(4294967296123);
             info->setlocation_provider(-2);
             return info;
         },
         R"({"longitude":116.397128,"latitude":-0.1,"altitude":1e+300,"horizontal_accuracy":0,)"
         R"("vertical_accuracy":0,"speed":null,"direction":0,"timestamp":4294967296123,"location_provider":-2})"},
        {"invalid UTF-8 in a list text is replaced",
         [] {
             auto request = std::make_shared<KMPAdvertImageListDetail_RT>();
             // 0xff never occurs in valid UTF-8. It is replaced by U+FFFD, the bytes EF BF BD,
             // which keeps the text parseable.
             request->setadvert_ids({ns::Value(std::string("a\xff"))});
             return request;
         },
         "{\"screen_type\":null,\"display_position\":0,\"ver\":null,\"advert_ids\":[\"a\xef\xbf\xbd\"]}"},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = JSONString(*c.make());
        EXPECT_EQ(text, c.text);
        // With exceptions off, the parser returns a discarded value instead of throwing. This
        // guards against an expected text that matches but is itself not JSON.
        EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded()) << text;
    }
}

TEST(JsonWriter, ClassMembersAndKeyTable)
{
    KMPMgt envelope;
    envelope.setcode(200);
    // jsonWithClass writes the members of the one class named, without braces. The envelope's full
    // text is these pieces in turn, base first.
    EXPECT_EQ(jsonWithClass(envelope, KPBase::classInfo()), R"("ns":"kovalt.mobile.mgt","type":null)");
    // A class with no members to write gives an empty piece, so joining must add no comma for it.
    EXPECT_EQ(jsonWithClass(envelope, KPMobile::classInfo()), "");
    EXPECT_EQ(jsonWithClass(envelope, KMPMgt::classInfo()), R"("code":200,"body":null)");
    // This helper escapes the slash as well, whereas a text value, as in the last line of this
    // test, keeps it plain.
    EXPECT_EQ(serializeString("a\\b\"c/d\be\ff\ng\rh\ti"), "a\\\\b\\\"c\\/d\\be\\ff\\ng\\rh\\ti");
    EXPECT_EQ(JSONString(ns::Value(-42)), "-42");
    EXPECT_EQ(JSONString(ns::Value("x/\xe5\xbc\xa0")), "\"x/\xe5\xbc\xa0\"");
}

TEST(JsonWriter, DictionaryBuilderAndGenericTypeName)
{
    auto detail = std::make_shared<KMPChannelInfo>();
    detail->setchannelid(9);
    auto name = std::make_shared<KMPChannelName>();
    name->setlang(std::string("en"));
    detail->setnames({name});
    const ns::Dictionary d = objectToDictionary(*detail);
    EXPECT_EQ(d["channelid"], ns::Value(9));
    EXPECT_FALSE(d.contains("ver"));  // absent: no entry
    // Conversion goes down through lists: each KMPChannelName becomes a dictionary too.
    ASSERT_EQ(d["names"].array().size(), 1u);
    EXPECT_EQ(d["names"].array()[0].dictionary()["lang"], ns::Value("en"));
    EXPECT_FALSE(d.contains("array_elm_type"));  // a base class's field: not visited

    // The names are process-wide and the test may run again in the same process: set a name, then
    // check that it is kept for its class only.
    setGenericType(KMPChannelName::classInfo(), "KMPChannelName");
    EXPECT_EQ(getGenericType(KMPChannelName::classInfo()), "KMPChannelName");
    EXPECT_EQ(getGenericType(KMPChannelImage::classInfo()), std::nullopt);
}
