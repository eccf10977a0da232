/*
 * Turns a byte stream that may arrive in arbitrary pieces into a stream head, complete stanzas and
 * a stream end by counting tag depth. Bytes gather in `buffer_`, `next` scans them from `pos_`,
 * and each element it hands out is erased from the front. Depth 0 is outside the stream, depth 1
 * is between stanzas, and from depth 2 on `elementStart_` marks the stanza being collected.
 * `parseTag`, `childText`, `encode` and `decode` keep no state and also work on strings that never
 * went through the scanner.
 */
#include "tests/support/imserver/ImXmlScanner.h"

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/Utf8.h"

namespace kvtest {

namespace {

// Bytes from 0x80 up belong to multi-byte UTF-8 names. The cast matters because plain char may be
// signed, which would make those bytes negative.
bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'
           || static_cast<unsigned char>(c) >= 0x80;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The index of the '>' that ends the tag starting at `from`, skipping quoted values; npos when
// the tag is not complete yet.
std::size_t tagEnd(const std::string& s, std::size_t from)
{
    // Holds the quote character that is open, or 0. In a='x>y' the '>' is skipped, and a quote of
    // the other kind inside the value is plain data.
    char quote = 0;
    for (std::size_t i = from; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

}  // namespace

// Each pass handles one piece of markup. When it is incomplete, `pos_` stays on its '<', so the
// next call reads it again from the start with the added bytes.
bool ImXmlScanner::next(Element& out)
{
    while (!malformed_ && !oversized_) {
        const std::size_t lt = buffer_.find('<', pos_);
        if (lt == std::string::npos) {
            // From depth 2 on the text is part of a stanza and must stay in the buffer, so only
            // the scan position moves on.
            if (depth_ <= 1) {  // text between elements is of no interest
                buffer_.clear();
                pos_ = 0;
            } else {
                pos_ = buffer_.size();
            }
            return false;
        }
        pos_ = lt;
        if (buffer_.size() - lt < 2)
            return false;
        const char second = buffer_[lt + 1];
        std::size_t end;
        if (second == '?') {
            end = buffer_.find("?>", lt);
            if (end == std::string::npos)
                return false;
            pos_ = end + 2;
            continue;
        }
        if (second == '!') {
            const bool comment = buffer_.compare(lt, 4, "<!--") == 0;
            const bool cdata = buffer_.compare(lt, 9, "<![CDATA[") == 0;
            // Fewer than nine bytes could still grow into "<![CDATA[", so more input is awaited.
            // With nine there is no doubt left: "<!DOCTYPE" ends up here as malformed.
            if (!comment && !cdata) {
                if (buffer_.size() - lt < 9)
                    return false;
                malformed_ = true;
                return false;
            }
            // Jumping to the terminator keeps any '<' inside from changing the depth. Within a
            // stanza the skipped bytes stay in the buffer and so appear in its text.
            end = buffer_.find(comment ? "-->" : "]]>", lt);
            if (end == std::string::npos)
                return false;
            pos_ = end + 3;
            continue;
        }
        end = tagEnd(buffer_, lt + 1);
        if (end == std::string::npos)
            return false;
        // This view points into `buffer_`, so everything taken from it has to be copied before the
        // erase calls below.
        const std::string_view tag(buffer_.data() + lt, end - lt + 1);
        pos_ = end + 1;
        if (second == '/') {
            // After the decrement, 0 means the stream has closed, 1 that a stanza is complete, and
            // more that a nested child has ended.
            --depth_;
            if (depth_ < 0) {
                malformed_ = true;
                return false;
            }
            if (depth_ == 0) {
                out = Element{};
                out.kind = Kind::End;
                // Drops "</" and ">": "</stream:stream>" has 16 characters, so 13 are taken from
                // index 2, giving "stream:stream".
                out.name = std::string(tag.substr(2, tag.size() - 3));
                out.text = std::string(tag);
                buffer_.erase(0, pos_);
                pos_ = 0;
                return true;
            }
            if (depth_ == 1) {
                out = Element{};
                out.kind = Kind::Stanza;
                out.text = buffer_.substr(elementStart_, pos_ - elementStart_);
                // The start tag is located again in the copy, since `tag` is now the closing tag.
                // It was complete when the depth rose to 2, so its end is found.
                const std::size_t firstEnd = tagEnd(out.text, 1);
                parseTag(std::string_view(out.text).substr(0, firstEnd + 1), out.name, out.attributes);
                buffer_.erase(0, pos_);
                pos_ = 0;
                return true;
            }
            continue;
        }
        if (!isNameStart(second)) {
            malformed_ = true;
            return false;
        }
        const bool selfClosing = tag.size() >= 3 && tag[tag.size() - 2] == '/';
        if (depth_ == 0) {
            out = Element{};
            out.kind = Kind::Head;
            out.text = std::string(tag);
            parseTag(tag, out.name, out.attributes);
            // A self-closed head leaves the depth at 0, as no closing tag will follow.
            if (!selfClosing)
                depth_ = 1;
            buffer_.erase(0, pos_);
            pos_ = 0;
            return true;
        }
        if (depth_ == 1) {
            // An offset is enough here: nothing is erased from the buffer while the depth is 2 or
            // more.
            elementStart_ = lt;
            if (selfClosing) {
                out = Element{};
                out.kind = Kind::Stanza;
                out.text = std::string(tag);
                parseTag(tag, out.name, out.attributes);
                buffer_.erase(0, pos_);
                pos_ = 0;
                return true;
            }
            depth_ = 2;
            continue;
        }
        if (!selfClosing)
            ++depth_;
    }
    return false;
}

// Reads the tag from left to right and stops at the first attribute that is not name, '=' and
// quoted value, keeping those already read. A repeated attribute takes its last value.
void ImXmlScanner::parseTag(std::string_view tag, std::string& name, std::map<std::string, std::string>& attributes)
{
    name.clear();
    attributes.clear();
    std::size_t i = 1;
    while (i < tag.size() && !isSpace(tag[i]) && tag[i] != '/' && tag[i] != '>')
        name += tag[i++];
    for (;;) {
        while (i < tag.size() && isSpace(tag[i]))
            ++i;
        if (i >= tag.size() || tag[i] == '/' || tag[i] == '>')
            return;
        std::string key;
        while (i < tag.size() && tag[i] != '=' && !isSpace(tag[i]) && tag[i] != '>')
            key += tag[i++];
        // Skipping blanks and '=' together also accepts a = '1'.
        while (i < tag.size() && (isSpace(tag[i]) || tag[i] == '='))
            ++i;
        if (i >= tag.size() || (tag[i] != '\'' && tag[i] != '"'))
            return;
        const char quote = tag[i++];
        const std::size_t close = tag.find(quote, i);
        if (close == std::string_view::npos)
            return;
        attributes[key] = decode(tag.substr(i, close - i));
        i = close + 1;
    }
}

std::string ImXmlScanner::childText(const std::string& xml, const std::string& tag)
{
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = xml.find("<" + tag, from);
        if (at == std::string::npos)
            return {};
        const std::size_t after = at + 1 + tag.size();
        if (after >= xml.size())
            return {};
        const char c = xml[after];
        // The match may be only the beginning of a longer name: searching for "body" also hits
        // "<bodyguard>", where 'g' follows, so the search goes on.
        if (c != '>' && c != '/' && !isSpace(c)) {
            from = after;
            continue;
        }
        const std::size_t end = tagEnd(xml, after);
        if (end == std::string::npos || xml[end - 1] == '/')
            return {};
        // The value runs to the first exact closing tag. Markup in between is returned as it
        // stands, as only entities are decoded.
        const std::size_t close = xml.find("</" + tag + ">", end);
        if (close == std::string::npos)
            return {};
        return decode(std::string_view(xml).substr(end + 1, close - end - 1));
    }
}

std::string ImXmlScanner::encode(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        case '\r': out += "&#13;"; break;  // a written one would reach the reader as "\n"
        default: out += c;
        }
    }
    return out;
}

std::string ImXmlScanner::decode(std::string_view text)
{
    std::string out;
    // A single pass, so decoded output is not decoded again: "&amp;lt;" becomes "&lt;", not "<".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t semi = text.find(';', i);
        if (semi == std::string_view::npos) {
            out += text[i];
            continue;
        }
        const std::string_view entity = text.substr(i + 1, semi - i - 1);
        if (entity == "lt") out += '<';
        else if (entity == "gt") out += '>';
        else if (entity == "amp") out += '&';
        else if (entity == "quot") out += '"';
        else if (entity == "apos") out += '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            // "&#65;" drops one character and reads 65 as decimal, "&#x41;" drops two and reads 41
            // as hexadecimal; both give 'A'.
            const std::string digits(entity.substr(entity[1] == 'x' ? 2 : 1));
            // Past the last code point (or unreadable): U+FFFD.
            ns::appendUtf8(out, static_cast<char32_t>(
                                    std::min(std::strtoul(digits.c_str(), nullptr, entity[1] == 'x' ? 16 : 10), 0x110000ul)));
        } else {
            // An unknown entity is copied whole, with its '&' and ';'.
            out.append(text.substr(i, semi - i + 1));
        }
        i = semi;
    }
    return out;
}

}  // namespace kvtest
