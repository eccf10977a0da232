/*
 * Checks what a chain of rich-text nodes gives as text, markup and description, how children are
 * replaced and found, and how picture addresses are measured, decoded or refused. Nodes hang
 * together through nextSibling and an element has a child chain of its own, so a call on the head
 * answers for the run behind it. The fixture supplies a scratch data folder plus hooks for the
 * emoticon table and the language. The pixel budget and the working folder outlive a test, so the
 * tests that change them put them back.
 */
#include "app/Views/CSLabel/Text/Node/CSNode.h"

#include <gtest/gtest.h>

#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/Views/CSLabel/Text/TextParser/CSTextParser.h"
#include "tests/app/Views/CSLabel/RichTextTestSupport.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/LogCapture.h"

using richtext_test::dump;

namespace {

// Each entry is an id, a file name and the phrases for languages 1 and 2. The dot in "a.b" lets a
// test tell literal matching from pattern matching.
std::shared_ptr<CSEmoticonTable> emoticons()
{
    return std::make_shared<CSEmoticonTable>(std::vector<CSEmoticon>{
        {"1", "smile.png", "微笑", "微笑TW"},
        {"2", "a.b", "点", "點"},
        {"3", "cry.png", "哭", "哭TW"},
    });
}

// One chain holding every class:
//   "Hi " → link → line break → picture → block{italic{"it"} button{"go"} audio location span{"s"}}
//   → bold{"b"} → file → "tail"
std::shared_ptr<CSNode> everyClass()
{
    // Built from the tail forwards, because initWithTextnext takes the node that follows and so
    // needs it to exist already.
    auto tail = CSTextNode::initWithText("tail");
    auto file = CSFileNode::initWithTextnext(std::nullopt, tail);
    auto bold = CSBoldNode::initWithTextnext("b", file);
    auto block = CSBlock::init();
    block->addChild(CSItalicNode::initWithText("it"));
    // No next node is passed here; addChild links the button behind the italic node.
    block->addChild(CSButtonNode::initWithTextURLnext("go", "btn://x", nullptr));
    block->addChild(CSAudioNode::initWithURL("wait"));
    auto location = CSLocationNode::init();
    location->setFormatLocation("Main Street");
    block->addChild(location);
    block->addChild(CSInline::initWithText("s"));
    // CSBlock::init takes no next node, so the sibling is linked afterwards, as for the picture
    // and the line break below.
    block->setNextSibling(bold);
    auto picture = CSImageNode::initWithURL("bundle://Face/smile.png");
    picture->setNextSibling(block);
    auto lineBreak = CSLineBreakNode::init();
    lineBreak->setNextSibling(picture);
    auto link = CSLinkNode::initWithTextURLnext("site", "http://a.b", lineBreak);
    return CSTextNode::initWithTextnext("Hi ", link);
}

class CSNodeTest : public ::testing::Test {
protected:
    richtext_test::ScopedDataRoot data_;
    // Language 1 selects the first phrase of an emoticon, which is why the picture in the chain
    // reads "[微笑]".
    ScopedRichTextHooks hooks_{CSRichTextHooks{emoticons(), [] { return 1; }, nullptr, nullptr}};
};

TEST_F(CSNodeTest, TextMarkupAndDescriptionOfEveryClass)
{
    // The text stops at "it" because the italic child is itself an element: the button, location
    // and span behind it add nothing, and neither does the bold node behind the block. The markup
    // does run on through siblings, up to the file node, so "tail" is missing there.
    const auto head = everyClass();
    // A link gives its address; an element gives its children's text and ends the run.
    EXPECT_EQ(head->outerText(), "Hi http://a.b\n[微笑]it");
    // The file node's markup is a fixed text that ends the run.
    EXPECT_EQ(head->outerHTML(), "Hi <div>site</div><div/><img src=\"bundle://Face/smile.png\"/>"
                                 "<div><div>it</div><div>go</div><audio src=\"wait\"/><div/><div>s</div></div>"
                                 "<div>b</div>CSFileNode outerHTML");

    // Descriptions cover one node at a time: eight from the top chain, then five from the block's
    // children. The block describes itself as its first child does, hence "/it/" appears twice.
    std::vector<std::string> descriptions;
    for (const CSNode* node = head.get(); node; node = node->nextSibling().get()) descriptions.push_back(node->description());
    // Four steps lead from "Hi " over link, line break and picture to the block. The cast is
    // unchecked, so a node added to everyClass before the block must be counted here too.
    const auto block = std::static_pointer_cast<CSElement>(head->nextSibling()->nextSibling()->nextSibling()->nextSibling());
    for (const CSNode* node = block->firstChild().get(); node; node = node->nextSibling().get())
        descriptions.push_back(node->description());
    EXPECT_EQ(descriptions, (std::vector<std::string>{"Hi ", "<site>", "", "(bundle://Face/smile.png)", "/it/", "b",
                                                      "CSFileNode description", "tail", "/it/", "<go>", "(wait)",
                                                      "Main Street", "s"}));
}

TEST_F(CSNodeTest, EmptyElementAndDefaults)
{
    // Without text the block gets no child. Its outerText still ends the run, so "x" is not
    // reached, while outerHTML goes on to it.
    auto empty = CSBlock::initWithTextnext(std::nullopt, CSTextNode::initWithText("x"));
    EXPECT_EQ(empty->outerText(), "");
    EXPECT_EQ(empty->outerHTML(), "<div/>x");
    EXPECT_TRUE(CSAudioNode::init()->isRecv());
    EXPECT_EQ(CSNode::findLastSibling(nullptr), nullptr);
    auto single = CSTextNode::initWithText("a");
    EXPECT_EQ(CSNode::findLastSibling(single), single);
}

TEST_F(CSNodeTest, ReplaceChildWithChild)
{
    struct Case {
        const char* name;
        int old;          // index of the child replaced; -1 a node that is not a child
        // When false, a null replacement is passed, which removes the old child.
        bool withNew;
        std::string chain;
        std::string last;
    };
    const Case cases[] = {
        {"first", 0, true, R"("N" "B" "C")", "C"},
        {"middle", 1, true, R"("A" "N" "C")", "C"},
        {"last", 2, true, R"("A" "B" "N")", "N"},
        {"not a child", -1, true, R"("A" "B" "C")", "C"},
        {"remove middle", 1, false, R"("A" "C")", "C"},
        {"remove last", 2, false, R"("A" "B")", "B"},
        {"remove first keeps the rest", 0, false, R"("B" "C")", "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = CSInline::init();
        std::vector<std::shared_ptr<CSNode>> children;
        for (const char* t : {"A", "B", "C"}) {
            // The vector keeps its own reference, so a replaced child outlives the call and can be
            // examined below.
            children.push_back(CSTextNode::initWithText(t));
            parent->addChild(children.back());
        }
        // This node is never added to the parent; replacing it must leave the chain as it was and
        // must not insert the new node.
        auto stranger = CSTextNode::initWithText("X");
        auto fresh = c.withNew ? CSTextNode::initWithText("N") : nullptr;
        parent->replaceChildwithChild(c.old < 0 ? stranger : children[static_cast<std::size_t>(c.old)], fresh);
        EXPECT_EQ(dump(parent->firstChild()), c.chain);
        // The dump follows siblings, so a single quoted text also shows that nothing hangs behind
        // lastChild.
        EXPECT_EQ(dump(parent->lastChild()), "\"" + c.last + "\"");
        // The new node must have received the parent too, not just the ones that stayed.
        for (const CSNode* node = parent->firstChild().get(); node; node = node->nextSibling().get()) {
            EXPECT_EQ(node->parentNode(), parent);
        }
        // A child taken out must let go of its old sibling, or whoever still holds it would reach
        // back into the tree.
        if (c.old >= 0) {
            EXPECT_EQ(children[static_cast<std::size_t>(c.old)]->nextSibling(), nullptr);
        }
    }
}

TEST_F(CSNodeTest, FindsANestedClassBeforeALaterSibling)
{
    // The match under the first child lies deeper than the one in the second. Getting the nested
    // node shows that the search goes down into a child before moving to its sibling; a
    // level-by-level search would return "later".
    auto outer = CSBlock::init();
    auto first = CSInline::init();
    auto nested = CSBoldNode::initWithText("nested");
    nested->setClassName("k");
    first->addChild(nested);
    auto later = CSInline::initWithText("later");
    later->setClassName("k");
    outer->addChild(first);
    outer->addChild(later);
    EXPECT_EQ(outer->getElementByClassName("k"), nested);
    EXPECT_EQ(outer->getElementByClassName("none"), nullptr);
    EXPECT_EQ(nested->ancestorOrSelfWithClass<CSBlock>(), outer);
    // The search starts at the node itself, so it answers with the bold node and not with the
    // inline around it.
    EXPECT_EQ(nested->ancestorOrSelfWithClass<CSInline>(), nested);  // a bold node is an inline
    EXPECT_EQ(nested->ancestorOrSelfWithClass<CSLinkNode>(), nullptr);
}

TEST_F(CSNodeTest, EmoticonPhrasesMatchFileNamesLiterally)
{
    struct Case {
        const char* url;
        int language;
        const char* text;
    };
    // The last address holds the file names of entries 3 and 1. The one standing later in the
    // address gives the phrase, although it comes first in the table.
    const Case cases[] = {
        {"bundle://Face/smile.png", 1, "[微笑]"},
        {"bundle://Face/smile.png", 2, "[微笑TW]"},
        {"/tmp/photo.jpg", 1, ""},
        {"bundle://a.b", 1, "[点]"},
        {"bundle://aXb", 1, ""},                 // "." is no wildcard
        {"bundle://smilexpng", 1, ""},
        {"bundle://F/cry.png-smile.png", 1, "[微笑]"},  // the last match wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Replaces the fixture's hooks for one round. It must be in place before the node is asked
        // for its text, since the phrase depends on the language.
        ScopedRichTextHooks language(CSRichTextHooks{emoticons(), [&] { return c.language; }, nullptr, nullptr});
        EXPECT_EQ(CSImageNode::initWithURL(c.url)->outerText(), c.text);
    }
}

TEST_F(CSNodeTest, PictureFileIsMeasuredOnceAndDecodedLate)
{
    const auto path = data_.root() / "p.png";
    richtext_test::writePng(path, 30, 20);
    auto node = CSImageNode::initWithURL(path.string());
    ASSERT_TRUE(node->hasImage());
    EXPECT_EQ(node->imageSize(), (gfx::Size{30, 20}));
    ASSERT_FALSE(node->image().isNull());
    // With the file gone, a second read would lose the picture, so hasImage staying true shows
    // that setting the same address reads nothing.
    std::filesystem::remove(path);
    node->setURL(path.string());  // the same address: not read again
    EXPECT_TRUE(node->hasImage());

    // The pixels are read when first asked for, not when the address is set.
    richtext_test::writePng(path, 30, 20);
    auto late = CSImageNode::initWithURL(path.string());
    // Forty bytes keep the PNG signature (8) and header chunk (25) but no pixel data. The node was
    // measured before the cut, so it still has a picture, and the null image shows that decoding
    // came later.
    std::filesystem::resize_file(path, 40);
    EXPECT_TRUE(late->hasImage());
    EXPECT_TRUE(late->image().isNull());

    // Only absolute paths and bundle addresses load.
    const auto workingFolder = std::filesystem::current_path();
    // Moving into the data folder makes "rel.png" a file that exists, so a failure to load comes
    // from the form of the address and not from a missing file.
    std::filesystem::current_path(data_.root());
    richtext_test::writePng(data_.root() / "rel.png", 4, 4);
    EXPECT_FALSE(CSImageNode::initWithURL("rel.png")->hasImage());
    EXPECT_FALSE(CSImageNode::initWithURL("documents://rel.png")->hasImage());
    std::filesystem::current_path(workingFolder);
}

TEST_F(CSNodeTest, PictureAboveThePixelBudgetStaysUnloaded)
{
    const auto path = data_.root() / "big.png";
    richtext_test::writePng(path, 40, 30);
    // The picture has 40 x 30 = 1200 pixels, over this budget of 1000.
    CSImageNode::setPixelBudget(1000);
    auto node = CSImageNode::initWithURL(path.string());
    // Put back before the checks: the first node stays unloaded although the budget is large
    // again, so the decision fell when its address was set.
    CSImageNode::setPixelBudget(CSImageNode::kDefaultPixelBudget);
    EXPECT_FALSE(node->hasImage());
    EXPECT_TRUE(node->image().isNull());
    EXPECT_TRUE(CSImageNode::initWithURL(path.string())->hasImage());
}

// A picture the decoder refuses keeps its place at the size its header claims and shows as the
// default picture. It is decoded and logged once, without its name, however many messages or
// layouts show it; a new file at the same path is judged afresh.
TEST_F(CSNodeTest, RefusedPictureIsTriedAndLoggedOnce)
{
    const auto path = data_.root() / "peer-photo.jpg";
    const auto hostile = kvtest::jpegClaiming(6000, 6000);
    // The call gives a false value on success, hence ASSERT_FALSE.
    ASSERT_FALSE(ns::FileManager::writeFileAtomically(path, hostile));
    kvtest::LogCapture log;
    auto first = CSImageNode::initWithURL(path.string());
    // The claimed 36 million pixels pass the default budget, so the refusal comes from decoding
    // and not from the size check.
    ASSERT_TRUE(first->hasImage());
    EXPECT_EQ(first->imageSize(), (gfx::Size{6000, 6000}));
    EXPECT_TRUE(first->image().isNull());
    EXPECT_TRUE(first->isRefused());
    EXPECT_TRUE(first->image().isNull());
    // A second node with the same path takes over the verdict without another log line.
    auto again = CSImageNode::initWithURL(path.string());
    EXPECT_TRUE(again->hasImage());
    EXPECT_TRUE(again->isRefused());
    EXPECT_TRUE(again->image().isNull());
    // Fatal on failure, because the next checks read the first line.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("picture refused (corrupt)"), std::string::npos) << log.lines[0];
    EXPECT_EQ(log.lines[0].find("peer-photo"), std::string::npos);

    ASSERT_FALSE(ns::FileManager::writeFileAtomically(path, kvtest::progressiveJpeg(30, 20)));
    auto honest = CSImageNode::initWithURL(path.string());
    EXPECT_FALSE(honest->isRefused());
    EXPECT_FALSE(honest->image().isNull());
}

TEST_F(CSNodeTest, HundredThousandSiblingsAreWalkedAndReleasedWithoutRecursion)
{
    std::string text;
    // Each newline becomes one line break and counts one character of text. The second round uses
    // 100000 links of 8 characters, each followed by a space, so 900000 characters in all.
    for (int i = 0; i < 100000; ++i) text += "\n";
    for (bool links : {false, true}) {
        SCOPED_TRACE(links);
        CSTextParser parser;
        // One switch is on in each round, so the chain is long with breaks first and then with
        // links.
        parser.setParseLineBreaks(!links);
        parser.setParseURLs(links);
        std::string body = text;
        if (links) {
            body.clear();
            for (int i = 0; i < 100000; ++i) body += "www.a.cn ";
        }
        parser.parseText(body);
        std::shared_ptr<CSNode> root = parser.rootNode();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->outerText().size(), links ? body.size() : text.size());
        EXPECT_GT(root->outerHTML().size(), 100000u);
        EXPECT_EQ(root->description(), links ? "<www.a.cn>" : "");
        // The parser holds the root as well. It must let go first, or the reset below would not
        // release anything.
        parser.setRootNode(nullptr);
        root.reset();  // releases the whole chain
    }
}

}  // namespace
