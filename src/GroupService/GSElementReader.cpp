/*
 * Copies values from an XML element into a record by key: for each table row it walks to an
 * element, takes its text or an attribute as a string, converts that string and sets the field. A
 * row can end without setting its field, either because the path breaks or because the conversion
 * yields nothing, and the next row still runs. The text helpers underneath accept malformed input
 * and fall back to 0, false or an empty string.
 */
#include "GroupService/GSElementReader.h"

#include <array>
#include <limits>

#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace {

// The position gives the number, so the order must not change: kindWord returns index + 1.
constexpr std::array<std::string_view, 5> kKindWords = {"normal", "uface", "simg", "audio", "video"};

struct RoleWord {
    std::string_view word;
    int role;
};
constexpr std::array<RoleWord, 3> kRoleWords = {{{"owner", 1}, {"admin", 2}, {"member", 3}}};

ns::Value dateValue(const std::optional<ns::Date>& date)
{
    // A missing date becomes an empty Value rather than nullopt, so readInto still sets the field.
    return date ? ns::Value(*date) : ns::Value();
}

// The field value of `raw` under `convert`; nothing when the field is to stay as it is.
std::optional<ns::Value> convertValue(const std::string& raw, GSConvert convert)
{
    switch (convert) {
    case GSConvert::Text: return ns::Value(raw);
    case GSConvert::Integer: return ns::Value(GSElementReader::leadingInteger(raw));
    case GSConvert::Boolean: return ns::Value(GSElementReader::flag(raw));
    case GSConvert::ProtocolTimeLocal: return dateValue(KArith::IsoToLocalTime(raw));
    case GSConvert::ProtocolTimeGMT: return dateValue(KArith::IsoToUnixTime(raw));
    case GSConvert::MillisecondsLocal:
        // The division drops the fraction: 1500 gives 1 second, and anything below 1000 gives 0.
        return dateValue(KArith::UTCTimeToLocalTime(GSElementReader::leadingInteger(raw) / 1000));
    case GSConvert::KindWord: return ns::Value(static_cast<long long>(GSElementReader::kindWord(raw)));
    case GSConvert::RoleWord:
        for (const RoleWord& r : kRoleWords) {
            if (raw == r.word) return ns::Value(static_cast<long long>(r.role));
        }
        // Makes readInto skip the field, so a new GSGroupMember keeps its default role 3.
        return std::nullopt;
    // Without a "/" find returns npos and the whole string is kept.
    case GSConvert::BareJID: return ns::Value(raw.substr(0, raw.find('/')));
    }
    return std::nullopt;
}

}  // namespace

void GSElementReader::readInto(ns::Object& record, const tagXmlNode* base, std::span<const GSElementPath> table)
{
    if (base == nullptr) return;
    for (const GSElementPath& row : table) {
        const tagXmlNode* node = childAtPath(base, row.path);
        if (node == nullptr) continue;
        // An absent attribute reads as "" and is still converted, so an Integer field becomes 0,
        // whereas an absent element leaves the field untouched.
        const std::string raw = row.attribute ? attribute(node, row.attribute) : text(node);
        if (auto value = convertValue(raw, row.convert)) (void)record.setValueForKey(row.field, *value);
    }
}

const tagXmlNode* GSElementReader::childAtPath(const tagXmlNode* base, std::string_view path)
{
    const tagXmlNode* node = base;
    // For "a/b" the first pass finds "a" and leaves "b", the second finds "b" and leaves nothing.
    // An empty path skips the loop and returns the base.
    while (node != nullptr && !path.empty()) {
        const std::size_t slash = path.find('/');
        node = CXmlNodeOperat::XmlGetChildNodeTag(node, path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return node;
}

std::string GSElementReader::attribute(const tagXmlNode* node, std::string_view key)
{
    return CXmlNodeOperat::XmlGetAttrValueMyKey(node, key).value_or(std::string());
}

std::string GSElementReader::text(const tagXmlNode* node)
{
    return node != nullptr && node->text ? *node->text : std::string();
}

bool GSElementReader::flag(std::string_view raw)
{
    const std::size_t start = raw.find_first_not_of(" \t\r\n");
    const char first = start == std::string_view::npos ? '\0' : raw[start];
    // "-1", " yes" and "True" are true; "0", "0Y", "no" and blanks are false.
    return leadingInteger(raw) != 0 || first == 'Y' || first == 'y' || first == 'T' || first == 't';
}

unsigned GSElementReader::kindWord(std::string_view word)
{
    for (std::size_t i = 0; i < kKindWords.size(); ++i) {
        if (word == kKindWords[i]) return static_cast<unsigned>(i + 1);
    }
    return 0;
}

long long GSElementReader::leadingInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    // The sign is consumed either way, and digits must follow it directly: "- 5" gives 0.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    unsigned long long value = 0;
    // The negative range reaches one further, so its magnitude limit is one higher.
    const unsigned long long limit = negative ? 1ULL + std::numeric_limits<long long>::max()
                                              : static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Tested before multiplying, so value cannot overflow. For a positive number at
        // 922337203685477580, a digit 7 still fits and an 8 clamps.
        if (value > (limit - digit) / 10) {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    if (!negative) return static_cast<long long>(value);
    // The minimum is returned directly because its magnitude does not fit a long long and could
    // not be negated.
    return value == limit ? std::numeric_limits<long long>::min() : -static_cast<long long>(value);
}
