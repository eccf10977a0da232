#include "platform/contacts/AddressBook.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <system_error>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/Utf16.h"

namespace contacts {

namespace {

constexpr std::string_view kLabelTable = "Contacts";
constexpr std::string_view kCollationLocale = "zh";

std::string lowerCopy(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return lowerCopy(a) == lowerCopy(b); }

// The text with invalid UTF-8 replaced by U+FFFD.
std::string validUtf8(std::string_view s) { return ns::fromUtf16(ns::toUtf16(s)); }

// Splits the text at `separator` where it is neither escaped by a backslash nor (with
// `quotes`) inside double quotes.
std::vector<std::string_view> splitUnescaped(std::string_view s, char separator, bool quotes)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\' && !quotes) {
            ++i;
        } else if (c == '"' && quotes) {
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(s.substr(std::min(start, s.size())));
    return parts;
}

// Resolves the text escapes \n \N \, \; \\ of a property value; other backslashes stay.
std::string unescapeText(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char next = s[i + 1];
            if (next == 'n' || next == 'N') {
                out.push_back('\n');
                ++i;
                continue;
            }
            if (next == ',' || next == ';' || next == '\\') {
                out.push_back(next);
                ++i;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return validUtf8(out);
}

// The logical lines of the text: line breaks of any kind, and a break followed by a space or
// tab is a fold (the break and that one character are removed).
std::vector<std::string> unfoldedLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i <= text.size()) {
        const auto end = text.find_first_of("\r\n", i);
        std::string_view line = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !lines.empty())
            lines.back().append(line.substr(1));
        else
            lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        i = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

// The label key of a TEL property from its type parameters (lower case).
std::optional<std::string> labelFromTypes(const std::vector<std::string>& types)
{
    const auto has = [&](std::string_view t) { return std::find(types.begin(), types.end(), t) != types.end(); };
    if (has("fax")) {
        if (has("home")) return std::string(kLabelHomeFax);
        if (has("work")) return std::string(kLabelWorkFax);
        return std::string(kLabelOtherFax);
    }
    if (has("iphone")) return std::string(kLabelIPhone);
    if (has("cell") || has("mobile")) return std::string(kLabelMobile);
    if (has("pager")) return std::string(kLabelPager);
    if (has("main")) return std::string(kLabelMain);
    if (has("home")) return std::string(kLabelHome);
    if (has("work")) return std::string(kLabelWork);
    // Types that say how the number works, not whose it is, give no label.
    static constexpr std::string_view kNotLabels[] = {"pref", "voice", "text", "msg", "video", "textphone"};
    for (const auto& t : types)
        if (std::find(std::begin(kNotLabels), std::end(kNotLabels), t) == std::end(kNotLabels))
            return std::string(kLabelOther);
    return std::nullopt;
}

struct Property {
    std::string name;  // upper case, group prefix removed
    std::vector<std::string> types;
    std::string_view value;
};

// Splits "group.NAME;PARAM=a,b;BARE:value"; nullopt for a line without a name and a colon.
std::optional<Property> parseProperty(std::string_view line)
{
    bool quoted = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;

    Property p;
    p.value = line.substr(colon + 1);
    const auto head = splitUnescaped(line.substr(0, colon), ';', true);
    std::string_view name = head.front();
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    p.name = std::string(name);
    for (char& c : p.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::size_t k = 1; k < head.size(); ++k) {
        const std::string_view param = head[k];
        const auto eq = param.find('=');
        std::string_view values;
        if (eq == std::string_view::npos) {
            values = param;  // a bare type, as older cards write them
        } else if (equalsIgnoringCase(param.substr(0, eq), "type")) {
            values = param.substr(eq + 1);
        } else {
            continue;
        }
        // TYPE=a,b and TYPE="a,b" list the same types.
        std::string list = lowerCopy(values);
        list.erase(std::remove(list.begin(), list.end(), '"'), list.end());
        for (std::string_view t : splitUnescaped(list, ',', true))
            if (!t.empty()) p.types.emplace_back(t);
    }
    return p;
}

void applyProperty(Person& person, const Property& p)
{
    if (p.name == "N") {
        const auto parts = splitUnescaped(p.value, ';', false);
        person.lastName = unescapeText(parts[0]);
        if (parts.size() > 1) person.firstName = unescapeText(parts[1]);
    } else if (p.name == "FN") {
        person.formattedName = unescapeText(p.value);
    } else if (p.name == "ORG") {
        person.organization = unescapeText(splitUnescaped(p.value, ';', false)[0]);
    } else if (p.name == "TEL") {
        std::string_view number = p.value;
        if (number.size() >= 4 && equalsIgnoringCase(number.substr(0, 4), "tel:")) number.remove_prefix(4);
        PhoneNumber phone{unescapeText(number), labelFromTypes(p.types)};
        if (!phone.number.empty()) person.phoneNumbers.push_back(std::move(phone));
    }
}

const std::string& sortKey(const Person& p)
{
    if (!p.lastName.empty()) return p.lastName;
    if (!p.firstName.empty()) return p.firstName;
    if (!p.organization.empty()) return p.organization;
    return p.formattedName;
}

// One collator per thread: a collator is not to be shared by threads comparing at once.
const icu::Collator* collator()
{
    thread_local std::unique_ptr<icu::Collator> c = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(
            icu::Collator::createInstance(icu::Locale(std::string(kCollationLocale).c_str()), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return c.get();
}

int compareText(const std::string& a, const std::string& b)
{
    if (const icu::Collator* c = collator()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r = c->compareUTF8(a, b, status);
        if (U_SUCCESS(status)) return r;
    }
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::string_view authorizationStatusName(AuthorizationStatus status)
{
    switch (status) {
    case AuthorizationStatus::NotDetermined: return "notDetermined";
    case AuthorizationStatus::Restricted: return "restricted";
    case AuthorizationStatus::Denied: return "denied";
    case AuthorizationStatus::Authorized: return "authorized";
    }
    return "notDetermined";
}

std::filesystem::path AddressBook::defaultPath()
{
    return ns::FileManager::defaultManager().dataRoot() / std::string(kFileName);
}

AddressBook::AddressBook(std::filesystem::path file)
{
    ns::Bytes data;
    const std::error_code ec = ns::FileManager::readFile(file, data, kMaxFileSize);
    if (ec == std::errc::no_such_file_or_directory) return;  // no book: empty, nothing refused
    if (ec) {
        status_ = AuthorizationStatus::Denied;
        return;
    }
    people_ = parseVCards(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

AuthorizationStatus AddressBook::authorizationStatusForFile(const std::filesystem::path& file)
{
    return AddressBook(file).authorizationStatus();
}

std::vector<Person> AddressBook::parseVCards(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<Person> people;
    std::optional<Person> card;
    int depth = 0;  // cards nested inside a card (an agent's card) are skipped whole
    for (const std::string& line : unfoldedLines(text)) {
        const auto property = parseProperty(line);
        if (!property) continue;
        const bool isCard = equalsIgnoringCase(property->value, "VCARD");
        if (property->name == "BEGIN" && isCard) {
            if (depth++ == 0) card.emplace();
        } else if (property->name == "END" && isCard) {
            if (depth > 0 && --depth == 0) {
                people.push_back(std::move(*card));
                card.reset();
            }
        } else if (depth == 1) {
            applyProperty(*card, *property);
        }
    }
    if (card) people.push_back(std::move(*card));
    return people;
}

std::string AddressBook::localizedLabel(std::string_view label)
{
    return ns::StringTable::stringWithKeyTable(label, kLabelTable);
}

int AddressBook::comparePeopleByName(const Person& a, const Person& b)
{
    if (const int c = compareText(sortKey(a), sortKey(b)); c != 0) return c;
    return compareText(a.firstName, b.firstName);
}

}  // namespace contacts
