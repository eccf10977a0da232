#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ns {
class Object;
}
struct tagXmlNode;

// How a value read from an answer becomes a field value.
enum class GSConvert {
    Text,               // as it stands
    Integer,            // the leading decimal integer (0 when none), 32 or 64-bit by the field
    Boolean,            // a leading non-zero number or "Y"/"T" (any case): true; else false
    ProtocolTimeLocal,  // "yyyyMMdd'T'HH:mm:ss" in GMT, local-shifted; no date otherwise
    ProtocolTimeGMT,    // the same, not shifted
    MillisecondsLocal,  // milliseconds since 1970 UTC, divided by 1000, local-shifted; 0: no date
    KindWord,           // "normal" 1, "uface" 2, "simg" 3, "audio" 4, "video" 5, else 0
    RoleWord,           // "owner" 1, "admin" 2, "member" 3; any other word leaves the field
    BareJID,            // the part before the first "/"
};

// One row of an element-path table: where a field's value is found below the element handed
// to the reader, and how it converts.
struct GSElementPath {
    const char* path;       // child names separated by "/" (the first child of each name);
                            // "" for the element itself
    const char* attribute;  // the attribute to read (an absent one reads as ""); nullptr: the
                            // element's text
    GSConvert convert;
    const char* field;      // the record's field, set by key
};

// Fills records of the group service from the answers and pushes of a group server, walking
// element-path tables. A path that leads to no element leaves its field as it is and reading
// goes on; nothing throws. Any thread (no state).
class GSElementReader {
public:
    GSElementReader() = delete;

    // Applies every row of `table`, in order, to `record`, starting at `base` (may be null:
    // then nothing is set).
    static void readInto(ns::Object& record, const tagXmlNode* base, std::span<const GSElementPath> table);

    // The element at `path` below `base`; null where the path breaks.
    static const tagXmlNode* childAtPath(const tagXmlNode* base, std::string_view path);
    // The attribute's value, or "" when absent.
    static std::string attribute(const tagXmlNode* node, std::string_view key);
    // The element's text, or "" when it has none.
    static std::string text(const tagXmlNode* node);

    // A flag as the Boolean conversion reads it.
    static bool flag(std::string_view raw);
    // A file kind word read as 1 to 5, any other word as 0.
    static unsigned kindWord(std::string_view word);
    // The leading decimal integer of `text` (after blanks, with a sign); 0 when none, clamped
    // to the 64-bit range.
    static long long leadingInteger(std::string_view text);
};
