#pragma once

#include <optional>
#include <string>

// A JID cut at its first "@": the user id before it, the company id after it. Null for a text
// without "@", which names nobody in the directory.
struct JidParts {
    std::string uid;
    std::string cid;
};

inline std::optional<JidParts> splitJid(const std::string& jid)
{
    const auto at = jid.find('@');
    if (at == std::string::npos) return std::nullopt;
    return JidParts{jid.substr(0, at), jid.substr(at + 1)};
}

// The part of a JID before its first "@" (the whole text when it has none).
inline std::string beforeAt(const std::string& jid) { return jid.substr(0, jid.find('@')); }
