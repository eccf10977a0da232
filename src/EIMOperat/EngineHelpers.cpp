#include "EIMOperat/EngineHelpers.h"

#include <cctype>
#include <charconv>

#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"
#include "platform/foundation/SystemLog.h"

namespace engine {

namespace {

// `s` without leading white space and one leading '+'.
std::string_view numberStart(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    return s;
}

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
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

}  // namespace engine
