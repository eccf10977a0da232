#pragma once

#include <string>
#include <string_view>

namespace net {

// The title of an HTML page, as a page's "document.title" reads: the text of the first
// <title> element (tag names in any case), its character references decoded (the named ones
// for &, <, >, quotes and the no-break space, and numeric ones; others stay as written), runs
// of white space collapsed to one space and trimmed. Empty when there is no title element or
// it is not closed. Never fails on malformed input (a reference to an invalid code point
// becomes U+FFFD); nothing of the page runs. Any thread.
std::string htmlDocumentTitle(std::string_view html);

}  // namespace net
