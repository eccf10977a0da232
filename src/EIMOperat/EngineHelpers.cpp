/*
 * Turns parsed XML nodes and their text into plain values for the stanza readers, and adds small
 * event, logging and thread helpers. The text readers build on one another and differ in whether
 * an absent child, a child without text and an empty text look alike to the caller. The number
 * readers share one template that answers 0 for text it cannot read, so 0 and a failure look the
 * same. Event reports and the connection check go through the CGlbParam singleton.
 */
#include "EIMOperat/EngineHelpers.h"

#include <atomic>
#include <cctype>
#include <charconv>

#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMObject/CEIMUserLocation_Msg.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CTcpNet.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/IqProcess.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"
#include "platform/foundation/SystemLog.h"

namespace engine {

namespace {

// `s` without leading white space and one leading '+'.
std::string_view numberStart(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    // std::from_chars accepts a minus sign but no plus, so "+12" would otherwise read as 0.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    return s;
}

// Text after the number is ignored: "12abc" gives 12. A number out of range gives 0, not the
// nearest limit: "3000000000" is 0 as a 32-bit integer.
template <class T>
T leading(std::string_view s)
{
    s = numberStart(s);
    T v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() ? v : 0;
}

}  // namespace

std::optional<std::string> attr(const tagXmlNode* node, std::string_view key)
{
    return CXmlNodeOperat::XmlGetAttrValueMyKey(node, key);
}

std::string textOf(const tagXmlNode* node)
{
    return node != nullptr && node->text ? *node->text : std::string();
}

std::string childText(const tagXmlNode* node, std::string_view tag)
{
    return textOf(CXmlNodeOperat::XmlGetChildNodeTag(node, tag));
}

std::optional<std::string> childTextIfAny(const tagXmlNode* node, std::string_view tag)
{
    const tagXmlNode* child = CXmlNodeOperat::XmlGetChildNodeTag(node, tag);
    if (child == nullptr) return std::nullopt;
    return child->text;
}

std::optional<std::string> nonEmptyChildText(const tagXmlNode* node, std::string_view tag)
{
    std::optional<std::string> text = childTextIfAny(node, tag);
    // An empty element counts as a missing one, which lets readRecipientLists leave a list alone.
    if (text && text->empty()) return std::nullopt;
    return text;
}

std::int64_t intValue(std::string_view s)
{
    return leading<std::int64_t>(s);
}

std::int32_t int32Value(std::string_view s)
{
    return leading<std::int32_t>(s);
}

double doubleValue(std::string_view s)
{
    return leading<double>(s);
}

int requestNumber(const std::optional<std::string>& id)
{
    if (!id) return -1;
    const int n = IqProcess::IqIdNumber(*id, CGlbParam::instance().iqidStr());
    // IqIdNumber answers 0 for missing digits and for a number too large for int; both become -1
    // here.
    return n > 0 ? n : -1;
}

void readRecipientLists(const tagXmlNode* node, CEIMToElementInfo& to)
{
    if (auto v = nonEmptyChildText(node, "depts")) to.setToDepts(*v);
    if (auto v = nonEmptyChildText(node, "titles")) to.setToTitles(*v);
    if (auto v = nonEmptyChildText(node, "users")) to.setToUsers(*v);
}

void parseLocation(const tagXmlNode* x, CEIMUserLocation& out)
{
    using Op = CXmlNodeOperat;
    const tagXmlNode* location = Op::XmlGetChildNodeTag(x, "location");
    const tagXmlNode* type = Op::XmlGetChildNodeTag(location, "type");
    // Nothing has been written to `out` yet, so returning here keeps what the caller prepared.
    if (location == nullptr || type == nullptr) return;
    const tagXmlNode* info = Op::XmlGetChildNodeTag(location, "info");
    out.setlongitude(doubleValue(childText(info, "longitude")));
    out.setlatitude(doubleValue(childText(info, "latitude")));
    out.setaltitude(doubleValue(childText(info, "altitude")));
    out.sethorizontalAccuracy(doubleValue(childText(info, "horizontal_accuracy")));
    out.setverticalAccuracy(doubleValue(childText(info, "vertical_accuracy")));
    out.setspeed(doubleValue(childText(info, "speed")));
    out.setdirection(doubleValue(childText(info, "direction")));
    const std::string stamp = childText(info, "timestamp");
    // Without a stamp the setter is skipped and `out` keeps its time. A stamp with no 'T' is read
    // as an integer and divided by 1000: "1700000000123" is passed on as 1700000000.
    if (!stamp.empty()) {
        if (stamp.find('T') == std::string::npos) {
            out.settimestamp(KArith::UTCTimeToLocalTime(intValue(stamp) / 1000));
        } else {
            out.settimestamp(KArith::IsoToLocalTime(stamp));
        }
    }
    // Set only when the element is present; the text fields below are overwritten with "" when
    // theirs is missing.
    if (const tagXmlNode* p = Op::XmlGetChildNodeTag(info, "location_provider")) out.setlocationProvider(textOf(p));
    out.setcountryCode(childText(info, "country_code"));
    out.setprovinceCode(childText(info, "province_code"));
    out.setcityCode(childText(info, "city_code"));
    out.setdistrictCode(childText(info, "district_code"));
    out.settelAreaCode(childText(info, "tel_area_code"));
    out.setcountry(childText(info, "country"));
    out.setprovince(childText(info, "province"));
    out.setcity(childText(info, "city"));
    out.setdistrict(childText(info, "district"));
    out.setstreet(childText(info, "street"));
    out.setpostalCode(childText(info, "postal_code"));
    out.settext(childText(info, "text"));
    // Set last, so that the type marks a location only once every field is read.
    out.setlocationType(static_cast<std::int32_t>(intValue(textOf(type))));
}

std::shared_ptr<CEIMUserLocation_Msg> shortLocation(const CEIMUserLocation& location)
{
    auto out = std::make_shared<CEIMUserLocation_Msg>();
    out->setlocationType(location.locationType());
    out->setlongitude(location.longitude());
    out->setlatitude(location.latitude());
    out->settext(location.text());
    return out;
}

void report(std::int16_t event, std::shared_ptr<ns::Object> record)
{
    CGlbParam::instance().reportEvent(event, nullptr, kEventStatusDone, kEventErrorNone, std::move(record));
}

void logCallFailure(std::string_view what, const char* detail)
{
    if (detail != nullptr) {
        ns::logWarning("[EIMOperat] {} failed: {}", what, detail);
    } else {
        ns::logWarning("[EIMOperat] {} failed", what);
    }
}

void joinOrDetach(std::thread& thread)
{
    // A thread that never started or was already joined is not joinable, and join would throw.
    // Both branches below leave `thread` non-joinable, so a second call does nothing.
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        // Joining itself would be a deadlock, so the running worker is released to finish on its
        // own.
        thread.detach();
    } else {
        thread.join();
    }
}

// Whether the stream the current stanza came on is TLS with a validated certificate chain and
// host name: the TCP transport after its STARTTLS completed (it always validates), or HTTPS.
bool arrivedOverValidatedTls()
{
    CGlbParam& glb = CGlbParam::instance();
    const int connectType = glb.ConnectType();
    if (connectType == kConnectTypeHttps) return true;
    // Any connect type other than HTTPS and TCP gives false, and so does TCP without a transport
    // object.
    if (connectType != kConnectTypeTcp) return false;
    auto tcp = glb.TcpNet();
    return tcp && tcp->tslStarted();
}

std::optional<ns::Date> readStamp(std::string_view text, std::string_view where)
{
    if (auto date = KArith::StampToLocalTime(text)) return date;
    static std::atomic<bool> logged{false};
    // exchange sets the flag and returns its former value in one step, so of several threads
    // meeting bad stamps at once just one logs.
    if (!logged.exchange(true)) {
        std::string shown;
        // At most 40 bytes are shown, and each one outside printable ASCII becomes '?', so a line
        // break in the stamp cannot split the log line.
        for (const char c : text.substr(0, 40)) shown += c >= 0x20 && c < 0x7f ? c : '?';
        ns::logWarning("[EIMOperat] unreadable time stamp \"{}\" in {}: the time of receipt stands for it "
                       "(further unreadable stamps are not logged)",
                       shown, where);
    }
    return std::nullopt;
}

}  // namespace engine
