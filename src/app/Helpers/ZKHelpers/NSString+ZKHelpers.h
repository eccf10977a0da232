#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CEIMMsgBase;

// Message text between its three forms: typed (emoticons as "[phrase]"), wire (emoticons as
// "/fs:id/" codes) and the markup a bubble, list line or notice is drawn from. Every value
// written into markup is escaped for its place, and characters XML cannot carry become U+FFFD.
// Main thread (the emoticon patterns are cached per emoticon table).

// Typed text to wire text. When a phrase of the emoticon table occurs, sets the message's
// Face to 1 and escapes "\" and "/" outside the codes.
std::string translate(std::string_view text, CEIMMsgBase* msg);
// A message's markup for a bubble (text bodies go through translate first).
std::optional<std::string> translateWithMsg(std::string_view text, CEIMMsgBase& msg);
// A message's markup; nullopt for a location message without a location.
std::optional<std::string> translateWithMsgWithOneLine(std::string_view text, const CEIMMsgBase& msg, bool oneLine);
std::string translateWithSysMsg(std::string_view text, const CEIMMsgBase* msg);
// Wire text to markup (flag true: emoticon pictures) or typed text (flag false).
std::string translateWithFlag(std::string_view text, bool flag);
std::string translateWithFlagWithOneLine(std::string_view text, bool flag, bool oneLine);
std::string translateWithForMsgList(std::string_view text);

bool isInt(std::string_view text);
bool isJID(std::string_view text);
std::optional<std::string> UIDFromJID(std::string_view jid);
std::optional<std::string> CIDFromJID(std::string_view jid);
std::string guid();
std::string stringByFormattingBytes(std::int64_t bytes);
// Trims the code points in `set` (UTF-8) from the start or the end.
std::string stringByTrimmingLeadingCharactersInSet(std::string_view text, std::string_view set);
std::string stringByTrimmingTrailingCharactersInSet(std::string_view text, std::string_view set);

// The text with every character XML cannot carry (C0 controls other than tab, line feed and
// carriage return, U+FFFE, U+FFFF, invalid UTF-8) replaced by U+FFFD.
std::string xmlSafeText(std::string_view text);
