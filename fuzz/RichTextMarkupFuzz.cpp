// Feeds arbitrary bytes to the rich-text markup parser with line breaks and link detection on,
// then walks the tree as the label does: plain text, markup and a search by class name. Each
// document is then laid out at several widths (normal and one-line), drawn into a small bitmap
// and hit-tested on a grid of points.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/Views/CSLabel/Text/CSText.h"
#include "app/Views/CSLabel/Text/Frame/CSFrame.h"
#include "app/Views/CSLabel/Text/Node/CSElement.h"
#include "app/Views/CSLabel/Text/TextParser/CSTextParser.h"
#include "platform/graphics/Context.h"

namespace {

void layOutDrawAndHit(const std::shared_ptr<CSNode>& root)
{
    auto doc = CSText::initWithNode(root);
    auto canvas = gfx::Context::makeBitmap({64, 48});
    for (const bool oneLine : {false, true}) {
        doc->setOneLine(oneLine);
        for (const double width : {0.0, 1.0, 120.0, 400.0}) {
            doc->setWidth(width);
            doc->setNeedsLayout();
            (void)doc->height();
            (void)doc->maxLineWidth();
            if (canvas) doc->drawAtPoint(*canvas, {0, 0});
            for (double y = -10; y <= 300; y += 37) {
                for (double x = -10; x <= 420; x += 43) (void)doc->hitTest({x, y});
            }
        }
    }
    // The layout holds no reference into the tree beyond the document's.
    doc->setNeedsLayout();
}

}  // namespace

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
        layOutDrawAndHit(root);
    }
    // The same bytes as plain text.
    CSTextParser plain;
    plain.setParseLineBreaks(true);
    plain.setParseURLs(true);
    plain.parseText(body);
    if (const auto& root = plain.rootNode()) (void)root->outerText();
    return 0;
}
