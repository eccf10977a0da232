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
    EXPECT_TRUE(sheet->hasCachedStyleForKey("linkText:1"));
    EXPECT_EQ(sheet->styleWithSelectorforState("linkHighlighted", 1), sheet->styleWithSelectorforState("linkHighlighted", 1));
    EXPECT_EQ(sheet->cachedStyleCount(), 3u);

    ns::NotificationCenter::defaultCenter().postNotificationName(ui::Application::kDidReceiveMemoryWarningNotification);
    EXPECT_EQ(sheet->cachedStyleCount(), 0u);
    const auto again = sheet->styleWithSelector("linkText:");
    ASSERT_NE(again, nullptr);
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
    for (const char* name : {"location", "freeMemory", "copy", "linkText", "linkHighlighted:", "", "styleWithSelector:"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(sheet.styleWithSelector(name), nullptr);
        EXPECT_EQ(sheet.styleWithSelectorforState(name, 1), nullptr);
    }
    EXPECT_EQ(sheet.cachedStyleCount(), 0u);
}

TEST(CSStyleSheet, LinkColour)
{
    const gfx::Color colour = CSDefaultStyleSheet().linkTextColor();
    EXPECT_EQ(colour.hex(), 0x576B95u);  // 87, 107, 149
    EXPECT_EQ(colour.alpha(), 1);
    EXPECT_EQ(CSDefaultStyleSheet().moreLinkTextColor(), colour);
}

TEST(CSStyleSheet, GlobalSheetCanBeReplaced)
{
    const auto original = CSStyleSheet::globalStyleSheet();
    ASSERT_NE(std::dynamic_pointer_cast<CSDefaultStyleSheet>(original), nullptr);
    EXPECT_EQ(CSStyleSheet::globalStyleSheet(), original);
    const auto kept = original->styleWithSelector("linkText:");

    CSStyleSheet::setGlobalStyleSheet(std::make_shared<CSStyleSheet>());
    EXPECT_EQ(CSStyleSheet::globalStyleSheet()->styleWithSelector("linkText:"), nullptr);
    EXPECT_NE(kept, nullptr);  // styles handed out earlier stay as they are
    CSStyleSheet::setGlobalStyleSheet(original);
    EXPECT_EQ(CSStyleSheet::globalStyleSheet()->styleWithSelector("linkText:"), kept);
}

}  // namespace
