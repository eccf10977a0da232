#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// Helpers on text: digests, blank tests, query strings, version ordering, HTML entities and
// free file names. The receiver of each becomes the first argument. Text is UTF-8. Any thread;
// no state.
namespace NSStringAdditions {

// How percent escapes of a query are read: as UTF-8 bytes, or one byte per character (Latin-1).
enum class StringEncoding { UTF8, ISOLatin1 };

// The ordering of two values: the first before, equal to, or after the second.
enum ComparisonResult { OrderedAscending = -1, OrderedSame = 0, OrderedDescending = 1 };

// MD5 / SHA-1 of the text's UTF-8 bytes, lower-case hex.
std::string md5Hash(std::string_view text);
std::string sha1Hash(std::string_view text);

// True when the text is empty or holds only white space and line breaks (Unicode: tab, the
// space separators, LF, VT, FF, CR, NEL, U+2028, U+2029). Invalid UTF-8 counts as content.
bool isWhitespaceAndNewlines(std::string_view text);
// True when the text is empty or holds only white space (tab and the space separators); a line
// break counts as content.
bool isEmptyOrWhitespace(std::string_view text);

// The pairs of a query text: split at every "&" and ";", each part "key=value" with exactly one
// "=" gives an entry, both sides with their percent escapes resolved in `encoding`; a later key
// replaces the earlier value (in the earlier key's place). Parts that are empty, have no "=" or
// more than one, or whose escapes are malformed or do not decode in `encoding`, are skipped.
ns::Dictionary queryDictionaryUsingEncoding(std::string_view query, StringEncoding encoding);

// As queryDictionaryUsingEncoding, but each key maps to an ns::Array of all its values in order
// of appearance; a part without "=" adds a null value to its key's array.
ns::Dictionary queryContentsUsingEncoding(std::string_view query, StringEncoding encoding);

// The text with the entries appended as a query: "key=value" joined by "&" in the dictionary's
// order (values read as text), after "?" when the text holds no "?", else after "&". Keys and
// values are percent-escaped (everything but letters, digits and "-._~"), so an "&", "=", "#",
// "%" or "?" in a value cannot change the query: queryDictionaryUsingEncoding of the result's
// query gives the entries back. An empty dictionary leaves the text unchanged.
std::string stringByAddingQueryDictionary(std::string_view text, const ns::Dictionary& query);

// Percent-escapes every byte except ASCII letters, digits and "-._~" (upper-case hex).
std::string stringByEscapingURLComponent(std::string_view text);

// Orders versions "<release>[a<alpha number>]": the releases (the text before the first "a")
// compare as plain strings (so "1.10" < "1.9"); on equal releases a version without an alpha
// part comes after one with it, and two alpha parts compare by their leading integers.
ComparisonResult versionStringCompare(std::string_view version, std::string_view other);

// Orders versions as the platform's numeric string comparison does: runs of digits compare
// as numbers ("2.1.10" after "2.1.9", "02" the same as "2"), everything else byte by byte; when
// one text is a prefix of the other, the shorter comes first ("2.1" before "2.1.0").
ComparisonResult numericVersionCompare(std::string_view version, std::string_view other);

// Replaces < > & " by &lt; &gt; &amp; &quot; in one pass.
std::string escapeHTML(std::string_view text);
// Replaces &lt; &gt; &quot; &amp; by < > " & in one pass, left to right; any other "&" is kept
// with what follows (so "&apos;" and a lone "&" stay). unescapeHTML(escapeHTML(t)) == t.
std::string unescapeHTML(std::string_view text);

// The path itself when nothing exists there; otherwise the first "<path less extension>(n).<ext>"
// (n from 1) in the same folder at which nothing exists ("<path>(n)" for a name without an
// extension).
std::string relativePathWithPathName(const std::string& path);

}  // namespace NSStringAdditions
