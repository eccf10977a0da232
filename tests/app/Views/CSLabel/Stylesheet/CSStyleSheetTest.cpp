/*
 * Checks how a style sheet answers a selector name and a state with a chain of styles, and how the
 * global sheet is exchanged. Chains are cached per name and state, which the tests observe through
 * pointer equality and the cache's count. Where the same content matters more than the same
 * object, describe turns a chain into text. The global sheet is shared by the whole process, so
 * the test replacing it must put the original back.
 */
#include "app/Views/CSLabel/Stylesheet/CSStyleSheet.h"

#include <gtest/gtest.h>

#include "app/Views/CSLabel/Style/CSTextStyle.h"
#include "app/Views/CSLabel/Stylesheet/CSDefaultStyleSheet.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

namespace {

TEST(CSStyleSheet, CachesChainsPerStateUntilMemoryRunsLow)
{
    auto sheet = std::make_shared<CSDefaultStyleSheet>();
    const auto first = sheet->styleWithSelector("linkText:");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(sheet->styleWithSelector("linkText:"), first);
    EXPECT_TRUE(sheet->hasCachedStyleForKey("linkText:"));

    const auto highlighted = sheet->styleWithSelectorforState("linkText:", 1);
    EXPECT_NE(highlighted, first);
    // The key is the selector followed by the state, so "linkText:" in state 1 is kept apart from
    // the plain "linkText:".
    EXPECT_TRUE(sheet->hasCachedStyleForKey("linkText:1"));
    EXPECT_EQ(sheet->styleWithSelectorforState("linkHighlighted", 1), sheet->styleWithSelectorforState("linkHighlighted", 1));
    // Three entries: "linkText:", "linkText:1" and the one for linkHighlighted in state 1.
    // Repeated requests add none.
    EXPECT_EQ(sheet->cachedStyleCount(), 3u);

    ns::NotificationCenter::defaultCenter().postNotificationName(ui::Application::kDidReceiveMemoryWarningNotification);
    // Checked straight after the post, so the sheet has to empty its cache before posting returns.
    EXPECT_EQ(sheet->cachedStyleCount(), 0u);
    const auto again = sheet->styleWithSelector("linkText:");
    ASSERT_NE(again, nullptr);
    // first still holds the old chain, so its address cannot be reused and a different pointer
    // proves that a new chain was built.
    EXPECT_NE(again, first);
    const auto text = std::dynamic_pointer_cast<CSTextStyle>(again);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->color(), std::dynamic_pointer_cast<CSTextStyle>(first)->color());
    EXPECT_FALSE(text->font().has_value());
    EXPECT_EQ(text->next(), nullptr);
}

TEST(CSStyleSheet, OnlyTheSheetsOwnNamesAnswer)
{
    CSDefaultStyleSheet sheet;
    // Names must match exactly: "linkText" lacks its colon and "linkHighlighted:" has one too
    // many. Names that look like methods get no answer either.
    for (const char* name : {"location", "freeMemory", "copy", "linkText", "linkHighlighted:", "", "styleWithSelector:"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(sheet.styleWithSelector(name), nullptr);
        EXPECT_EQ(sheet.styleWithSelectorforState(name, 1), nullptr);
    }
    // Failed lookups leave no entries behind.
    EXPECT_EQ(sheet.cachedStyleCount(), 0u);
}

TEST(CSStyleSheet, LinkColour)
{
    const gfx::Color colour = CSDefaultStyleSheet().linkTextColor();
    EXPECT_EQ(colour.hex(), 0x576B95u);  // 87, 107, 149
    EXPECT_EQ(colour.alpha(), 1);
    EXPECT_EQ(CSDefaultStyleSheet().moreLinkTextColor(), colour);
}

// A chain as text: each link's class, and a text link's colour and whether it sets a font.
std::string describe(const std::shared_ptr<CSStyle>& chain)
{
    std::string out;
    // An empty chain gives an empty string. The colour is written in decimal, so 0x576B95 at full
    // alpha reads " 5729173/1.000000".
    for (const CSStyle* style = chain.get(); style; style = style->next().get()) {
        out += style->className();
        if (const auto* text = dynamic_cast<const CSTextStyle*>(style)) {
            const auto colour = text->color();
            out += colour ? " " + std::to_string(colour->hex()) + "/" + std::to_string(colour->alpha()) : " no colour";
            out += text->font() ? " font" : "";
        }
        out += ";";
    }
    return out;
}

TEST(CSStyleSheet, GlobalSheetCanBeReplaced)
{
    // A failed ASSERT leaves the test at once, so all of them come before the first replacement;
    // otherwise the original might not be put back.
    const auto original = CSStyleSheet::globalStyleSheet();
    ASSERT_NE(std::dynamic_pointer_cast<CSDefaultStyleSheet>(original), nullptr);
    EXPECT_EQ(CSStyleSheet::globalStyleSheet(), original);
    const auto kept = original->styleWithSelector("linkText:");
    ASSERT_NE(kept, nullptr);
    const std::string keptBefore = describe(kept);

    // Styles handed out earlier stay as they are, also those of a sheet that is let go.
    auto passing = std::make_shared<CSDefaultStyleSheet>();
    const auto fromPassing = passing->styleWithSelectorforState("linkText:", 1);
    ASSERT_NE(fromPassing, nullptr);
    const std::string passingBefore = describe(fromPassing);
    CSStyleSheet::setGlobalStyleSheet(passing);
    // From here the test no longer holds this sheet itself, so the next replacement lets it go
    // while fromPassing still holds its chain.
    passing.reset();

    CSStyleSheet::setGlobalStyleSheet(std::make_shared<CSStyleSheet>());
    EXPECT_EQ(CSStyleSheet::globalStyleSheet()->styleWithSelector("linkText:"), nullptr);
    EXPECT_EQ(describe(kept), keptBefore);
    EXPECT_EQ(describe(fromPassing), passingBefore);
    CSStyleSheet::setGlobalStyleSheet(original);
    // The original sheet kept its cache while it was replaced, so it returns the very same chain.
    EXPECT_EQ(CSStyleSheet::globalStyleSheet()->styleWithSelector("linkText:"), kept);
}

}  // namespace
