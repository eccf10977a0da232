// Feeds arbitrary bytes to the rich-text markup parser with line breaks and link detection on,
// then walks the tree as the label does: plain text, markup and a search by class name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/Views/CSLabel/Text/Node/CSElement.h"
#include "app/Views/CSLabel/Text/TextParser/CSTextParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    CSTextParser parser;
    parser.setParseLineBreaks(true);
    parser.setParseURLs(true);
    (void)parser.parseXHTML(body);
    if (const auto& root = parser.rootNode()) {
        (void)root->outerText();
        (void)root->outerHTML();
        (void)root->description();
        (void)CSElement::getElementByClassNameInChain(root, "k");
    }
    // The same bytes as plain text.
    CSTextParser plain;
    plain.setParseLineBreaks(true);
    plain.setParseURLs(true);
    plain.parseText(body);
    if (const auto& root = plain.rootNode()) (void)root->outerText();
    return 0;
}
