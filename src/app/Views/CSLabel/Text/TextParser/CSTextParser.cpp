#include "app/Views/CSLabel/Text/TextParser/CSTextParser.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <array>
#include <charconv>
#include <algorithm>
#include <cctype>
#include <climits>
#include <limits>
#include <optional>

#include "app/Views/CSLabel/Text/Node/CSAudioNode.h"
#include "app/Views/CSLabel/Text/Node/CSElement.h"
#include "app/Views/CSLabel/Text/Node/CSFileNode.h"
#include "app/Views/CSLabel/Text/Node/CSImageNode.h"
#include "app/Views/CSLabel/Text/Node/CSLinkNode.h"
#include "app/Views/CSLabel/Text/Node/CSLocationNode.h"
#include "app/Views/CSLabel/Text/Node/CSTextNode.h"
#include "XmlParser/XmlErrorLog.h"
#include "platform/ui/categories/UIKitFunctions.h"

namespace {

// ---- Attribute values -------------------------------------------------------------------------

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view skipSpace(std::string_view s)
{
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    return s;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The longest decimal number at the start of the text after white space: sign, digits,
// fraction, exponent. 0 when there is none. Hexadecimal, "inf" and "nan" are not numbers here.
double readDecimal(std::string_view text)
{
    std::string_view s = skipSpace(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    std::size_t end = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
            end = j;
        }
    }
    double value = 0;
    const std::string_view number(s.data() + start, end - start);
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone: too small is 0, too large the largest finite value.
        const std::size_t e = number.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        value = tiny ? 0 : std::numeric_limits<double>::max();
    } else if (result.ec != std::errc()) {
        return 0;
    }
    return negative ? -value : value;
}

// The decimal integer at the start of the text after white space; 0 when there is none,
// clamped to the int range.
int readInteger(std::string_view text)
{
    std::string_view s = skipSpace(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    long long value = 0;
    for (const char c : s) {
        if (!isDigit(c)) break;
        value = std::min<long long>(value * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// True when the text, after white space, an optional sign and leading zeros, starts with
// "Y", "y", "T", "t" or a digit 1 to 9.
bool readBoolean(std::string_view text)
{
    std::string_view s = skipSpace(text);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    while (!s.empty() && s.front() == '0') s.remove_prefix(1);
    if (s.empty()) return false;
    const char c = s.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// ---- The element table ------------------------------------------------------------------------

using AttributeValue = const std::string*;  // null when the attribute is absent
using AttributeSetter = void (*)(CSElement&, AttributeValue);

struct AttributeRule {
    std::string_view name;  // matched exactly
    AttributeSetter set;
};

struct ElementRule {
    std::string_view name;  // lower case
    std::shared_ptr<CSElement> (*make)();
    std::vector<AttributeRule> attributes;  // set in this order
};

// The node class a setter belongs to.
template <class>
struct SetterOf;
template <class N, class V>
struct SetterOf<void (N::*)(V)> {
    using Node = N;
};

// A text attribute: an absent one clears the field.
template <auto Set>
void textAttribute(CSElement& e, AttributeValue v)
{
    using Node = typename SetterOf<decltype(Set)>::Node;
    (static_cast<Node&>(e).*Set)(v ? *v : std::string());
}

// A number or flag, read by `Read`; set only when the attribute is present.
template <auto Set, auto Read>
void numberAttribute(CSElement& e, AttributeValue v)
{
    using Node = typename SetterOf<decltype(Set)>::Node;
    if (v) (static_cast<Node&>(e).*Set)(Read(*v));
}

template <class N>
std::shared_ptr<CSElement> makeElement()
{
    return N::init();
}

constexpr AttributeRule kClass{"class", textAttribute<&CSElement::setClassName>};

const std::vector<ElementRule>& elementTable()
{
    static const std::vector<ElementRule> table = {
        {"span", makeElement<CSInline>, {kClass}},
        {"br", makeElement<CSLineBreakNode>, {kClass}},
        {"div", makeElement<CSBlock>, {kClass}},
        {"p", makeElement<CSBlock>, {kClass}},
        {"b", makeElement<CSBoldNode>, {}},
        {"strong", makeElement<CSBoldNode>, {}},
        {"i", makeElement<CSItalicNode>, {}},
        {"em", makeElement<CSItalicNode>, {}},
        {"a", makeElement<CSLinkNode>, {{"href", textAttribute<&CSLinkNode::setURL>}, kClass}},
        {"button", makeElement<CSButtonNode>, {{"href", textAttribute<&CSButtonNode::setURL>}}},
        {"img",
         makeElement<CSImageNode>,
         {kClass,
          {"src", textAttribute<&CSImageNode::setURL>},  // loads the picture
          {"width", numberAttribute<&CSImageNode::setWidth, readDecimal>},
          {"height", numberAttribute<&CSImageNode::setHeight, readDecimal>},
          {"guid", textAttribute<&CSImageNode::setGuid>},
          {"progress", numberAttribute<&CSImageNode::setProgress, readDecimal>},
          {"size", numberAttribute<&CSImageNode::setSize, readDecimal>}}},
        {"audio",
         makeElement<CSAudioNode>,
         {kClass,
          {"src", textAttribute<&CSAudioNode::setURL>},
          {"guid", textAttribute<&CSAudioNode::setGuid>},
          {"width", numberAttribute<&CSAudioNode::setWidth, readDecimal>},
          {"height", numberAttribute<&CSAudioNode::setHeight, readDecimal>},
          {"recv", numberAttribute<&CSAudioNode::setRecv, readBoolean>},
          {"lenght", numberAttribute<&CSAudioNode::setLenght, readDecimal>}}},
        {"file",
         makeElement<CSFileNode>,
         {kClass,
          {"fileName", textAttribute<&CSFileNode::setFileName>},
          {"filePath", textAttribute<&CSFileNode::setFilePath>},
          {"guid", textAttribute<&CSFileNode::setGuid>},
          {"size", textAttribute<&CSFileNode::setSize>},
          {"progress", numberAttribute<&CSFileNode::setProgress, readDecimal>}}},
        {"position",
         makeElement<CSLocationNode>,
         {kClass,
          {"src", textAttribute<&CSLocationNode::setURL>},
          {"formatedName", textAttribute<&CSLocationNode::setFormatLocation>},
          {"type", numberAttribute<&CSLocationNode::setType, readInteger>},
          {"latitude", numberAttribute<&CSLocationNode::setLatitude, readDecimal>},
          {"longitude", numberAttribute<&CSLocationNode::setLongitude, readDecimal>}}},
    };
    return table;
}

const ElementRule* findElement(std::string_view lowerName)
{
    for (const ElementRule& rule : elementTable()) {
        if (rule.name == lowerName) return &rule;
    }
    return nullptr;
}

// ---- Entities ---------------------------------------------------------------------------------

// The entity table: each name gives one byte. Entries are marked predefined so that libxml2
// puts their text in place, in character data and attribute values alike.
struct EntityTable {
    struct Entry {
        const char* name;
        const char* value;
    };
    static constexpr std::array<Entry, 5> kEntries{{
        {"nbsp", " "},  // a plain space, not a no-break space
        {"amp", "&"},
        {"quot", "\""},
        {"lt", "<"},
        {"gt", ">"},
    }};
    std::array<xmlEntity, kEntries.size()> entities{};

    EntityTable()
    {
        for (std::size_t i = 0; i < kEntries.size(); ++i) {
            xmlEntity& e = entities[i];
            e.type = XML_ENTITY_DECL;
            e.name = reinterpret_cast<const xmlChar*>(kEntries[i].name);
            e.orig = const_cast<xmlChar*>(reinterpret_cast<const xmlChar*>(kEntries[i].value));
            e.content = e.orig;
            e.length = 1;
            e.etype = XML_INTERNAL_PREDEFINED_ENTITY;
        }
    }

    xmlEntity* find(std::string_view name)
    {
        for (std::size_t i = 0; i < kEntries.size(); ++i) {
            if (name == kEntries[i].name) return &entities[i];
        }
        return nullptr;
    }
};

EntityTable& entityTable()
{
    static EntityTable table;
    return table;
}

// ---- libxml2 callbacks ------------------------------------------------------------------------

CSTextParser* parserOf(void* ctx)
{
    return static_cast<CSTextParser*>(ctx);
}

std::string_view text(const xmlChar* s)
{
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

std::string qualifiedName(const xmlChar* prefix, const xmlChar* localName)
{
    std::string name;
    if (prefix) {
        name = text(prefix);
        name += ':';
    }
    name += text(localName);
    return name;
}

void onStartElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                    int nbAttributes, int, const xmlChar** attributes)
{
    std::vector<std::pair<std::string, std::string>> attrs;
    attrs.reserve(static_cast<std::size_t>(nbAttributes));
    for (int i = 0; i < nbAttributes; ++i) {
        const xmlChar** a = attributes + 5 * i;  // local name, prefix, URI, value, value end
        attrs.emplace_back(qualifiedName(a[1], a[0]),
                           std::string(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3])));
    }
    std::string name = qualifiedName(prefix, localName);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    parserOf(ctx)->didStartElement(name, attrs);
}

void onEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    parserOf(ctx)->didEndElement();
}

void onCharacters(void* ctx, const xmlChar* chars, int length)
{
    parserOf(ctx)->foundCharacters(std::string_view(reinterpret_cast<const char*>(chars), static_cast<std::size_t>(length)));
}

xmlEntityPtr onGetEntity(void*, const xmlChar* name)
{
    return entityTable().find(text(name));
}

// ---- Links ------------------------------------------------------------------------------------

constexpr std::u16string_view kWebPattern =
    u"(((https|http)://)|www\\.)[a-zA-Z0-9\\-.]+(?::(\\d+))?(?:(?:/[a-zA-Z0-9\\-._?,'+\\&%$=~*!():@\\\\]*)+)?";
constexpr std::u16string_view kPhonePattern = u"(([0-9]{3,}(\\-|\\ )[0-9]{5,})|([0-9]{5,}))";

struct LinkPatterns {
    std::unique_ptr<icu::RegexPattern> web;
    std::unique_ptr<icu::RegexPattern> phone;

    LinkPatterns()
    {
        UParseError parseError;
        UErrorCode status = U_ZERO_ERROR;
        web.reset(icu::RegexPattern::compile(icu::UnicodeString(kWebPattern.data(), int32_t(kWebPattern.size())),
                                             parseError, status));
        if (U_FAILURE(status)) web.reset();
        status = U_ZERO_ERROR;
        phone.reset(icu::RegexPattern::compile(
            icu::UnicodeString(kPhonePattern.data(), int32_t(kPhonePattern.size())), parseError, status));
        if (U_FAILURE(status)) phone.reset();
    }
};

const LinkPatterns& linkPatterns()
{
    static const LinkPatterns patterns;
    return patterns;
}

// The text lower-cased character by character, so that every offset stays where it was (a
// character whose lower case has another length is kept as it is).
icu::UnicodeString lowerCasedInPlace(const icu::UnicodeString& text)
{
    icu::UnicodeString lower;
    const int32_t length = text.length();
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        const int32_t start = i;
        U16_NEXT(text.getBuffer(), i, length, c);
        const UChar32 l = u_tolower(c);
        lower.append(U16_LENGTH(l) == i - start ? l : c);
    }
    return lower;
}

struct Candidate {
    int32_t start = -1;
    int32_t length = 0;
    bool found() const { return start >= 0; }
};

// The first match of the pattern in the lower-cased text from `position`, found again in the
// input text from `position` by a search that ignores case. None when there is no match, or
// when the input does not hold the matched text again.
Candidate findCandidate(icu::RegexMatcher* matcher, const icu::UnicodeString& input, int32_t position)
{
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher || !matcher->find(position, status) || U_FAILURE(status)) return {};
    const int32_t matchStart = matcher->start(status);
    const int32_t matchEnd = matcher->end(status);
    if (U_FAILURE(status) || matchEnd <= matchStart) return {};
    const icu::UnicodeString matched = matcher->group(status);
    const int32_t length = matchEnd - matchStart;
    for (int32_t s = position; s <= matchStart; ++s) {
        if (input.caseCompare(s, length, matched, U_FOLD_CASE_DEFAULT) == 0) return {s, length};
    }
    return {};
}

std::string utf8Run(const icu::UnicodeString& text, int32_t start, int32_t length)
{
    std::string out;
    text.tempSubString(start, length).toUTF8String(out);
    return out;
}

// Line feed, carriage return, form feed, vertical tab, next line, line and paragraph separators.
bool isNewline(char16_t c)
{
    return c == 0x0a || c == 0x0d || c == 0x0c || c == 0x0b || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

CSTextParser::CSTextParser() = default;

CSTextParser::~CSTextParser() = default;

bool CSTextParser::parseXHTML(std::string_view markup)
{
    std::string wrapped;
    wrapped.reserve(markup.size() + 7);
    wrapped += "<x>";
    wrapped += markup;
    wrapped += "</x>";

    // Exactly these callbacks: no DTD, entity declaration, processing-instruction or error
    // callbacks, so a body can neither declare entities nor load anything.
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = onStartElement;
    sax.endElementNs = onEndElement;
    sax.characters = onCharacters;
    sax.getEntity = onGetEntity;

    // What libxml2 writes to its generic channel goes to the debug log once for the body, not to
    // the standard error stream (XmlErrorLog.h).
    XmlErrorLog errors("rich-text markup");
    const XmlErrorScope errorScope(errors);
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
    if (!ctxt) return false;
    // Entity substitution puts "&" itself (not "&#38;") into attribute values. It is safe: the
    // body sits inside the wrapper element, where no document type can be declared, so the only
    // entities are the table's.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    context_ = ctxt;
    stopped_ = false;
    xmlParseChunk(ctxt, wrapped.data(), static_cast<int>(wrapped.size()), 1);
    const bool complete = ctxt->wellFormed && !stopped_;
    context_ = nullptr;
    xmlFreeParserCtxt(ctxt);
    // What was collected since the last tag of a broken body is dropped.
    chars_.clear();
    stack_.clear();
    openTags_.clear();
    return complete;
}

void CSTextParser::stop()
{
    stopped_ = true;
    if (context_) xmlStopParser(context_);
}

void CSTextParser::didStartElement(std::string_view name,
                                   const std::vector<std::pair<std::string, std::string>>& attributes)
{
    if (stopped_) return;
    flushCharacters();
    const ElementRule* rule = findElement(name);
    if (!rule) {
        openTags_.push_back(false);
        return;
    }
    if (stack_.size() >= kMaxOpenElements) {
        stop();
        return;
    }
    std::shared_ptr<CSElement> element = rule->make();
    for (const AttributeRule& attribute : rule->attributes) {
        const std::string* value = nullptr;
        for (const auto& [attributeName, attributeValue] : attributes) {
            if (attributeName == attribute.name) {
                value = &attributeValue;
                break;
            }
        }
        attribute.set(*element, value);
    }
    pushNode(element);
    openTags_.push_back(true);
}

void CSTextParser::foundCharacters(std::string_view characters)
{
    if (stopped_) return;
    chars_ += characters;
}

void CSTextParser::didEndElement()
{
    if (stopped_) return;
    flushCharacters();
    if (openTags_.empty()) return;
    const bool pushed = openTags_.back();
    openTags_.pop_back();
    // The end tag of an element outside the table closes nothing.
    if (pushed) popNode();
}

void CSTextParser::addNode(const std::shared_ptr<CSNode>& node)
{
    if (!rootNode_) {
        rootNode_ = node;
        lastNode_ = node;
    } else if (!stack_.empty()) {
        stack_.back()->addChild(node);
    } else if (auto last = lastNode_.lock()) {
        last->setNextSibling(node);
        lastNode_ = node;
    } else {
        // The chain was replaced from outside: start again behind its last node.
        last = CSNode::findLastSibling(rootNode_);
        last->setNextSibling(node);
        lastNode_ = node;
    }
}

void CSTextParser::pushNode(const std::shared_ptr<CSElement>& element)
{
    addNode(element);
    stack_.push_back(element);
}

void CSTextParser::popNode()
{
    if (!stack_.empty()) stack_.pop_back();
}

void CSTextParser::flushCharacters()
{
    if (chars_.empty()) return;
    std::string text = std::move(chars_);
    chars_.clear();
    parseText(text);
}

void CSTextParser::parseText(std::string_view text)
{
    if (!parseLineBreaks_) {
        parseTextURLs(text, parseURLs_);
        return;
    }
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    const std::u16string_view units(u.getBuffer(), static_cast<std::size_t>(u.length()));
    std::size_t pieceStart = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!isNewline(units[i])) continue;
        std::string piece;
        icu::UnicodeString(units.data() + pieceStart, int32_t(i - pieceStart)).toUTF8String(piece);
        parseTextURLs(piece, parseURLs_);
        addNode(CSLineBreakNode::init());
        pieceStart = i + 1;
    }
    std::string rest;
    icu::UnicodeString(units.data() + pieceStart, int32_t(units.size() - pieceStart)).toUTF8String(rest);
    parseTextURLs(rest, parseURLs_);
}

void CSTextParser::parseTextURLs(std::string_view text, bool detect)
{
    if (detect) {
        const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
        parseURLs(std::u16string_view(u.getBuffer(), static_cast<std::size_t>(u.length())));
    } else {
        addNode(CSTextNode::initWithText(std::string(text)));
    }
}

void CSTextParser::parseURLs(std::u16string_view units)
{
    if (units.empty()) return;
    const icu::UnicodeString input(units.data(), static_cast<int32_t>(units.size()));
    const icu::UnicodeString lower = lowerCasedInPlace(input);
    const LinkPatterns& patterns = linkPatterns();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> web(patterns.web ? patterns.web->matcher(lower, status) : nullptr);
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> phone(
        patterns.phone && UIKitFunctions::isPhoneSupported() ? patterns.phone->matcher(lower, status) : nullptr);

    const int32_t length = input.length();
    int32_t position = 0;
    for (;;) {
        Candidate candidate = findCandidate(web.get(), input, position);
        const Candidate number = findCandidate(phone.get(), input, position);
        if (number.found() && (!candidate.found() || number.start < candidate.start)) candidate = number;
        if (!candidate.found()) break;
        if (candidate.start > position) addNode(CSTextNode::initWithText(utf8Run(input, position, candidate.start - position)));
        std::string address = utf8Run(input, candidate.start, candidate.length);
        addNode(CSLinkNode::initWithTextURLnext(address, address, nullptr));
        position = candidate.start + candidate.length;
        if (position >= length) return;
    }
    addNode(CSTextNode::initWithText(utf8Run(input, position, length - position)));
}
