/*
 * Checks how net::htmlDocumentTitle extracts a title from raw HTML, running one table of inputs
 * and expected texts through a single loop.
 */
#include <gtest/gtest.h>

#include "platform/net/HtmlTitle.h"

namespace {

// Titles as a page reads them, and input a hostile server may send.
TEST(HtmlTitle, ReadsTheTitleAsThePageWould)
{
    struct Case {
        const char* html;
        const char* title;
    };
    // An unclosed or absent title gives an empty string, not an error. Zero, surrogate and
    // out-of-range character references each become U+FFFD, written here as its UTF-8 bytes.
    const Case cases[] = {
        {"<html><title>Plain</title></html>", "Plain"},
        {"<TITLE lang=en>\n  Two\t words \n</Title>", "Two words"},
        {"<title>&lt;b&gt; &amp; &quot;q&quot; &#20013;&#x6587; &unknown;</title>", "<b> & \"q\" 中文 &unknown;"},
        {"<titles>no</titles><title>yes</title>", "yes"},
        {"<title>never closed", ""},
        {"<title", ""},
        {"no title here", ""},
        {"<title>&#0; &#xD800; &#99999999999;</title>", "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
        {"<title><script>alert(1)</script></title>", "<script>alert(1)</script>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(net::htmlDocumentTitle(c.html), c.title);
    }
}

}  // namespace
