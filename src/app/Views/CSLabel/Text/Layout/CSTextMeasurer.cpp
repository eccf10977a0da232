/*
 * Chooses element fonts and measures a label's text by shaping the whole tree in one go. The first
 * call of run triggers shapeBody, which walks the tree from the root, records text nodes in runs_
 * with an index and a font, and shapes them together into body_. Later calls look the node up
 * there and return a Run, a handle on shaped text plus an index that answers widths and
 * boundaries. The text must stay unchanged once shaped, because the results are not refreshed.
 */
#include "app/Views/CSLabel/Text/Layout/CSTextMeasurer.h"

#include <algorithm>

#include "app/Views/CSLabel/Style/CSTextStyle.h"
#include "app/Views/CSLabel/Stylesheet/CSStyleSheet.h"
#include "app/Views/CSLabel/Text/Layout/CSLayout.h"
#include "app/Views/CSLabel/Text/Node/CSLinkNode.h"
#include "app/Views/CSLabel/Text/Node/CSTextNode.h"
#include "app/Views/CSLabel/Text/TextParser/CSTextParser.h"
#include "platform/graphics/ShapedText.h"

std::size_t CSTextMeasurer::maxDepth()
{
    return CSTextParser::kMaxOpenElements;
}

// A class name wins over the link style: a link with a class gets whatever the style sheet returns
// for it, with no fallback to linkStyle.
std::shared_ptr<CSStyle> CSTextMeasurer::elementStyle(const CSElement& element, const std::shared_ptr<CSStyle>& linkStyle)
{
    if (!element.className().empty()) return CSStyleSheet::globalStyleSheet()->styleWithSelector(element.className());
    if (dynamic_cast<const CSLinkNode*>(&element)) return linkStyle;
    return nullptr;
}

// Bold and italic do not combine, since the system fonts take just the point size of the current
// font. At size 14, an italic element inside a bold one gets the italic font at 14 and the bold is
// lost.
gfx::Font CSTextMeasurer::elementFont(const CSElement& element, const CSStyle* style, const gfx::Font& current)
{
    if (style) {
        if (auto text = const_cast<CSStyle*>(style)->firstStyleOfClass<CSTextStyle>(); text && text->font()) {
            return *text->font();
        }
    }
    if (dynamic_cast<const CSLinkNode*>(&element) || dynamic_cast<const CSBoldNode*>(&element)) {
        return gfx::Font::boldSystemFont(current.pointSize());
    }
    if (dynamic_cast<const CSItalicNode*>(&element)) return gfx::Font::italicSystemFont(current.pointSize());
    return current;
}

CSTextMeasurer::CSTextMeasurer(std::shared_ptr<CSNode> root, gfx::Font font, std::shared_ptr<CSStyle> linkStyle)
    : root_(std::move(root)), font_(font), linkStyle_(std::move(linkStyle))
{
}

CSTextMeasurer::~CSTextMeasurer() = default;

std::span<const std::uint32_t> CSTextMeasurer::Run::boundaries() const
{
    return shaped_->boundaries(index_);
}

double CSTextMeasurer::Run::width(std::size_t from, std::size_t to) const
{
    return shaped_->width(index_, from, to);
}

// The search is strictly past offset: with boundaries 0, 1, 4, offset 1 gives 4, and offset 4
// stays at 4.
std::size_t CSTextMeasurer::Run::nextBoundary(std::size_t offset) const
{
    const auto bounds = boundaries();
    const auto it = std::upper_bound(bounds.begin(), bounds.end(), offset);
    return it == bounds.end() ? bounds.back() : *it;
}

std::size_t CSTextMeasurer::Run::boundaryAtOrAfter(std::size_t offset) const
{
    const auto bounds = boundaries();
    const auto it = std::lower_bound(bounds.begin(), bounds.end(), offset);
    return it == bounds.end() ? bounds.back() : *it;
}

void CSTextMeasurer::shapeBody()
{
    shaped_ = true;
    // Walks the tree as the layout will, recording each text node with its font. The walk is a
    // loop along sibling chains with an explicit stack for nesting, bounded like the layout's.
    struct Level {
        const CSNode* node;
        gfx::Font font;
        std::size_t depth;
    };
    std::vector<Level> stack;
    std::vector<gfx::ShapedText::Run> sources;
    stack.push_back({root_.get(), font_, 0});
    while (!stack.empty()) {
        Level level = stack.back();
        stack.pop_back();
        for (const CSNode* node = level.node; node; node = node->nextSibling().get()) {
            if (const auto* text = dynamic_cast<const CSTextNode*>(node)) {
                // The size is read before the push, so the index is the place this text takes in
                // sources and later in body_.
                if (runs_.emplace(text, std::pair{sources.size(), level.font}).second) {
                    sources.push_back({text->text(), level.font});
                }
                continue;
            }
            const auto* element = dynamic_cast<const CSElement*>(node);
            if (!element || CSLayout::isMediaNode(*node) || level.depth + 1 > maxDepth()) continue;
            if (!element->firstChild()) continue;
            const auto style = elementStyle(*element, linkStyle_);
            // The siblings after this element come back after its children.
            if (node->nextSibling()) {
                stack.push_back({node->nextSibling().get(), level.font, level.depth});
            }
            // Pushed last and so popped first, which keeps document order: for text a, a bold
            // element holding b, then text c, the indexes are 0, 1, 2.
            stack.push_back({element->firstChild().get(), elementFont(*element, style.get(), level.font), level.depth + 1});
            break;
        }
    }
    body_ = gfx::ShapedText::shape(sources);
}

CSTextMeasurer::Run CSTextMeasurer::run(const CSTextNode& node, const gfx::Font& font)
{
    if (!shaped_) shapeBody();
    Run run;
    // A node the walk skipped, or recorded in another font, is shaped alone below and is then run
    // 0.
    if (const auto it = runs_.find(&node); it != runs_.end() && it->second.second == font) {
        run.shaped_ = body_;
        run.index_ = it->second.first;
        return run;
    }
    const gfx::ShapedText::Run alone{node.text(), font};
    run.shaped_ = gfx::ShapedText::shape(std::span(&alone, 1));
    run.index_ = 0;
    return run;
}
