#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <plist/plist.h>

#include "platform/foundation/FileManager.h"

namespace ns {

namespace {

using Status = PropertyList::Status;

// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr double kSecondsFrom1970To2001 = 978307200.0;

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::string_view kUidKey = "CF$UID";

struct PlistDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no NUL (the library
// keeps strings NUL-terminated, so a NUL would silently cut the text).
bool isStorableUtf8(std::string_view s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned c = *p;
        if (c == 0) return false;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int len;
        unsigned cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p < len) return false;
        for (int i = 1; i < len; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        p += len;
    }
    return true;
}

// ---- Value -> plist ------------------------------------------------------------------------

Status toNode(const Value& value, int depth, PlistPtr& out)
{
    if (depth > PropertyList::kMaxDepth) return Status::TooDeep;
    switch (value.type()) {
    case Value::Type::Null:
    case Value::Type::Object: return Status::UnsupportedValue;
    case Value::Type::Bool: out.reset(plist_new_bool(value.boolValue() ? 1 : 0)); break;
    case Value::Type::Integer:
        // Stored as the two's-complement bit pattern; the writers emit negative numbers as
        // 8-byte signed integers, which is what readers expect.
        out.reset(plist_new_uint(static_cast<std::uint64_t>(value.intValue())));
        break;
    case Value::Type::Double: out.reset(plist_new_real(value.doubleValue())); break;
    case Value::Type::String:
        if (!isStorableUtf8(value.string())) return Status::UnsupportedValue;
        out.reset(plist_new_string(value.string().c_str()));
        break;
    case Value::Type::Bytes: {
        const Bytes& b = value.bytes();
        if (b.size() > std::numeric_limits<std::uint32_t>::max()) return Status::TooLarge;
        out.reset(plist_new_data(reinterpret_cast<const char*>(b.data()), b.size()));
        break;
    }
    case Value::Type::Date: {
        const double since2001 = value.dateValue().timeIntervalSince1970() - kSecondsFrom1970To2001;
        if (!std::isfinite(since2001)) return Status::UnsupportedValue;
        double whole = std::trunc(since2001);
        long long usec = std::llround((since2001 - whole) * 1e6);
        if (usec >= 1000000 || usec <= -1000000) {  // rounding reached the next second
            whole += usec > 0 ? 1 : -1;
            usec = 0;
        }
        if (whole < std::numeric_limits<std::int32_t>::min() || whole > std::numeric_limits<std::int32_t>::max())
            return Status::UnsupportedValue;
        // Both parts carry the sign; the library adds them.
        out.reset(plist_new_date(static_cast<std::int32_t>(whole), static_cast<std::int32_t>(usec)));
        break;
    }
    case Value::Type::Array: {
        out.reset(plist_new_array());
        for (const Value& item : value.array()) {
            PlistPtr child;
            if (const Status s = toNode(item, depth + 1, child); s != Status::Ok) return s;
            plist_array_append_item(out.get(), child.release());
        }
        break;
    }
    case Value::Type::Dictionary: {
        out.reset(plist_new_dict());
        for (const DictionaryEntry& entry : value.dictionary()) {
            if (!isStorableUtf8(entry.key)) return Status::UnsupportedValue;
            PlistPtr child;
            if (const Status s = toNode(entry.value, depth + 1, child); s != Status::Ok) return s;
            plist_dict_set_item(out.get(), entry.key.c_str(), child.release());
        }
        break;
    }
    }
    return out ? Status::Ok : Status::UnsupportedValue;
}

// ---- plist -> Value ------------------------------------------------------------------------

std::string takeString(char* s)
{
    std::string out = s ? s : "";
    std::free(s);
    return out;
}

Status fromNode(plist_t node, int depth, Value& out)
{
    if (depth > PropertyList::kMaxDepth) return Status::TooDeep;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        out = Value(b != 0);
        return Status::Ok;
    }
    case PLIST_UINT: {
        std::uint64_t u = 0;
        plist_get_uint_val(node, &u);
        out = Value(static_cast<std::int64_t>(u));
        return Status::Ok;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        out = Value(d);
        return Status::Ok;
    }
    case PLIST_STRING: {
        // The pointer form does not insist (by assertion) that the text holds no NUL.
        std::uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        std::string str(s ? s : "", s ? len : 0);
        if (!isStorableUtf8(str)) return Status::Malformed;
        out = Value(std::move(str));
        return Status::Ok;
    }
    case PLIST_DATA: {
        char* buf = nullptr;
        std::uint64_t len = 0;
        plist_get_data_val(node, &buf, &len);
        const auto* p = reinterpret_cast<const std::uint8_t*>(buf);
        Bytes bytes(p, p + (buf ? len : 0));
        std::free(buf);
        out = Value(std::move(bytes));
        return Status::Ok;
    }
    case PLIST_DATE: {
        std::int32_t sec = 0;
        std::int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The library reports the fraction as a magnitude; it shares the sign of the seconds.
        double since2001 = static_cast<double>(sec) + std::abs(static_cast<double>(usec)) / 1e6 * (sec < 0 ? -1 : 1);
        out = Value(Date(since2001 + kSecondsFrom1970To2001));
        return Status::Ok;
    }
    case PLIST_UID: {
        std::uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        Dictionary d;
        d.set(std::string(kUidKey), Value(static_cast<std::int64_t>(uid)));
        out = Value(std::move(d));
        return Status::Ok;
    }
    case PLIST_ARRAY: {
        Array items;
        const std::uint32_t n = plist_array_get_size(node);
        items.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            plist_t child = plist_array_get_item(node, i);
            if (!child) return Status::Malformed;
            Value v;
            if (const Status s = fromNode(child, depth + 1, v); s != Status::Ok) return s;
            items.push_back(std::move(v));
        }
        out = Value(std::move(items));
        return Status::Ok;
    }
    case PLIST_DICT: {
        Dictionary dict;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it) return Status::Malformed;
        Status status = Status::Ok;
        for (;;) {
            char* key = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, it, &key, &child);
            if (!child) {
                std::free(key);
                break;
            }
            std::string k = takeString(key);
            if (!isStorableUtf8(k)) {
                status = Status::Malformed;
                break;
            }
            Value v;
            if (status = fromNode(child, depth + 1, v); status != Status::Ok) break;
            dict.set(std::move(k), std::move(v));
        }
        std::free(it);
        if (status == Status::Ok) out = Value(std::move(dict));
        return status;
    }
    default: return Status::Malformed;
    }
}

// ---- depth checks ahead of the library's recursive parsers ------------------------------------

// Element nesting of an XML text, counted up to `limit`. Comments, processing instructions,
// CDATA and the DOCTYPE are skipped. Returns false when the nesting exceeds `limit`.
// It errs towards counting more: a tag ends at its first '>', and counts as self-closing only
// when it ends in "/>" and holds no quote (so `<array x="/>">` counts as an opening).
bool xmlDepthWithin(std::string_view xml, int limit)
{
    int depth = 0;
    std::size_t i = 0;
    while ((i = xml.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = xml.substr(i);
        std::string_view closer = ">";
        if (rest.starts_with("<!--"))
            closer = "-->";
        else if (rest.starts_with("<![CDATA["))
            closer = "]]>";
        else if (rest.starts_with("<?"))
            closer = "?>";
        const std::size_t end = xml.find(closer, i + 1);
        const bool markup = rest.starts_with("<!") || rest.starts_with("<?");
        if (markup) {
            // Unterminated: look at what follows anyway rather than trusting the rest.
            i = end == std::string_view::npos ? i + 1 : end + closer.size();
            continue;
        }
        const std::string_view tag =
            end == std::string_view::npos ? xml.substr(i) : xml.substr(i, end - i + 1);
        if (tag.size() > 1 && tag[1] == '/') {
            --depth;
        } else {
            const bool selfClosing = tag.ends_with("/>") && tag.find_first_of("\"'") == std::string_view::npos;
            if (!selfClosing && ++depth > limit) return false;
        }
        i += 1;
    }
    return true;
}

std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Checks a binary property list before the library parses it. The library recurses through
// nested containers and aborts (by assertion) on a dictionary key with a NUL inside, so:
// - container nesting is measured without recursion, remembering each container's height, so
//   shared sub-trees cost once and cycles are caught;
// - no string object may hold a NUL.
// Returns Ok, TooDeep, or Malformed for such strings, cycles and tables that point outside the
// data (which the library would refuse as well).
Status checkBinaryStructure(std::span<const std::uint8_t> data, int limit)
{
    constexpr std::size_t kTrailerSize = 32;
    if (data.size() < kBinaryMagic.size() + kTrailerSize) return Status::Malformed;
    const std::uint8_t* trailer = data.data() + data.size() - kTrailerSize;
    const std::size_t offsetSize = trailer[6];
    const std::size_t refSize = trailer[7];
    const std::uint64_t objectCount = readBigEndian(trailer + 8, 8);
    const std::uint64_t topObject = readBigEndian(trailer + 16, 8);
    const std::uint64_t tableOffset = readBigEndian(trailer + 24, 8);
    const std::uint64_t limitOffset = data.size() - kTrailerSize;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || objectCount == 0 ||
        topObject >= objectCount || tableOffset >= limitOffset ||
        objectCount > (limitOffset - tableOffset) / offsetSize)
        return Status::Malformed;

    auto objectOffset = [&](std::uint64_t ref) {
        return readBigEndian(data.data() + tableOffset + ref * offsetSize, offsetSize);
    };
    // Children of a container object, or an empty list for scalars. False on bad bounds.
    auto childrenOf = [&](std::uint64_t ref, std::vector<std::uint64_t>& kids) {
        kids.clear();
        std::uint64_t off = objectOffset(ref);
        if (off >= limitOffset) return false;
        const std::uint8_t marker = data[off];
        const unsigned type = marker >> 4;
        if (type != 0xA && type != 0xC && type != 0xD) return true;
        std::uint64_t count = marker & 0x0F;
        ++off;
        if (count == 0x0F) {  // the count follows as an integer object
            if (off >= limitOffset || (data[off] >> 4) != 0x1) return false;
            const std::size_t len = std::size_t{1} << (data[off] & 0x0F);
            if (len > 8 || off + 1 + len > limitOffset) return false;
            count = readBigEndian(data.data() + off + 1, len);
            off += 1 + len;
        }
        // Dictionaries list their keys before their values; only values can nest.
        const std::uint64_t total = type == 0xD ? count * 2 : count;
        if (count > limitOffset || total > (limitOffset - off) / refSize) return false;
        const std::uint64_t first = type == 0xD ? count : 0;
        for (std::uint64_t i = first; i < total; ++i) {
            const std::uint64_t kid = readBigEndian(data.data() + off + i * refSize, refSize);
            if (kid >= objectCount) return false;
            kids.push_back(kid);
        }
        return true;
    };

    // Strings: 0x5n holds n bytes, 0x6n n UTF-16 units; n = 15 means the length follows as an
    // integer object. Objects the table places outside the data are left to the library. Each
    // offset is checked once, however many table entries point at it.
    std::vector<std::uint64_t> stringOffsets;
    for (std::uint64_t ref = 0; ref < objectCount; ++ref) {
        const std::uint64_t off = objectOffset(ref);
        if (off < limitOffset && ((data[off] >> 4) == 0x5 || (data[off] >> 4) == 0x6)) stringOffsets.push_back(off);
    }
    std::sort(stringOffsets.begin(), stringOffsets.end());
    stringOffsets.erase(std::unique(stringOffsets.begin(), stringOffsets.end()), stringOffsets.end());
    for (std::uint64_t off : stringOffsets) {
        const unsigned type = data[off] >> 4;
        if (type != 0x5 && type != 0x6) continue;
        std::uint64_t count = data[off] & 0x0F;
        ++off;
        if (count == 0x0F) {
            if (off >= limitOffset || (data[off] >> 4) != 0x1) continue;
            const std::size_t len = std::size_t{1} << (data[off] & 0x0F);
            if (len > 8 || off + 1 + len > limitOffset) continue;
            count = readBigEndian(data.data() + off + 1, len);
            off += 1 + len;
        }
        const std::uint64_t unit = type == 0x6 ? 2 : 1;
        if (count > (limitOffset - off) / unit) continue;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* p = data.data() + off + i * unit;
            if (p[0] == 0 && (unit == 1 || p[1] == 0)) return Status::Malformed;
        }
    }

    // height: 0 = not yet seen, -1 = on the current path, else 1 + the height of its tallest child.
    std::vector<int> height(static_cast<std::size_t>(objectCount), 0);
    struct Frame {
        std::uint64_t ref;
        std::vector<std::uint64_t> kids;
        std::size_t next = 0;
        int tallest = 0;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{topObject, {}, 0, 0});
    if (!childrenOf(topObject, stack.back().kids)) return Status::Malformed;
    height[topObject] = -1;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.kids.size()) {
            const std::uint64_t kid = f.kids[f.next++];
            if (height[kid] == -1) return Status::Malformed;  // a container inside itself
            if (height[kid] > 0) {
                f.tallest = std::max(f.tallest, height[kid]);
                continue;
            }
            if (static_cast<int>(stack.size()) > limit) return Status::TooDeep;
            Frame child{kid, {}, 0, 0};
            if (!childrenOf(kid, child.kids)) return Status::Malformed;
            height[kid] = -1;
            stack.push_back(std::move(child));
            continue;
        }
        const int h = f.tallest + 1;
        height[f.ref] = h;
        stack.pop_back();
        if (!stack.empty()) stack.back().tallest = std::max(stack.back().tallest, h);
    }
    return Status::Ok;
}

}  // namespace

// ---- public API ----------------------------------------------------------------------------

PropertyList::Status PropertyList::dataFromValue(const Value& value, Format format, Bytes& out)
{
    out.clear();
    PlistPtr root;
    if (const Status s = toNode(value, 0, root); s != Status::Ok) return s;

    char* buf = nullptr;  // the library refuses a non-null output pointer
    std::uint32_t len = 0;
    if (format == Format::Xml)
        plist_to_xml(root.get(), &buf, &len);
    else
        plist_to_bin(root.get(), &buf, &len);
    if (!buf) return Status::TooLarge;  // the writers fail only when out of space
    out.assign(reinterpret_cast<const std::uint8_t*>(buf), reinterpret_cast<const std::uint8_t*>(buf) + len);
    if (format == Format::Xml)
        plist_to_xml_free(buf);
    else
        plist_to_bin_free(buf);
    return Status::Ok;
}

PropertyList::Status PropertyList::valueFromData(std::span<const std::uint8_t> data, Value& out, Format* format)
{
    out = Value();
    if (data.empty()) return Status::Malformed;
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) return Status::TooLarge;

    const auto* chars = reinterpret_cast<const char*>(data.data());
    const auto length = static_cast<std::uint32_t>(data.size());
    const bool binary = std::string_view(chars, data.size()).starts_with(kBinaryMagic);
    plist_t parsed = nullptr;
    if (binary) {
        if (const Status s = checkBinaryStructure(data, kMaxDepth); s != Status::Ok) return s;
        plist_from_bin(chars, length, &parsed);
    } else {
        // The root element and a leaf element add two levels to the containers' nesting.
        if (!xmlDepthWithin(std::string_view(chars, data.size()), kMaxDepth + 2)) return Status::TooDeep;
        plist_from_xml(chars, length, &parsed);
    }
    if (!parsed) return Status::Malformed;
    const PlistPtr root(parsed);

    Value value;
    if (const Status s = fromNode(root.get(), 0, value); s != Status::Ok) return s;
    out = std::move(value);
    if (format) *format = binary ? Format::Binary : Format::Xml;
    return Status::Ok;
}

PropertyList::Status PropertyList::valueFromData(std::string_view data, Value& out, Format* format)
{
    return valueFromData(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), out, format);
}

std::optional<Value> PropertyList::parse(std::span<const std::uint8_t> data)
{
    Value v;
    if (valueFromData(data, v) != Status::Ok) return std::nullopt;
    return v;
}

PropertyList::Status PropertyList::readFromFile(const std::filesystem::path& path, Value& out, Format* format)
{
    out = Value();
    Bytes data;
    if (const std::error_code ec = FileManager::readFile(path, data, kMaxFileSize)) {
        if (ec == std::errc::no_such_file_or_directory) return Status::NotFound;
        if (ec == std::errc::file_too_large) return Status::TooLarge;
        return Status::IoError;
    }
    return valueFromData(data, out, format);
}

PropertyList::Status PropertyList::writeToFile(const Value& value, const std::filesystem::path& path, Format format)
{
    Bytes data;
    if (const Status s = dataFromValue(value, format, data); s != Status::Ok) return s;
    if (FileManager::writeFileAtomically(path, data)) return Status::IoError;
    return Status::Ok;
}

const char* PropertyList::statusName(Status status)
{
    switch (status) {
    case Status::Ok: return "ok";
    case Status::Malformed: return "malformed property list";
    case Status::UnsupportedValue: return "value cannot be stored in a property list";
    case Status::TooDeep: return "property list nested too deeply";
    case Status::TooLarge: return "property list too large";
    case Status::NotFound: return "file not found";
    case Status::IoError: return "file could not be read or written";
    }
    return "unknown";
}

}  // namespace ns
