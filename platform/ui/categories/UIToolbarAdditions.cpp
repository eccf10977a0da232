/*
 * Finds and swaps toolbar items by tag, where the first match in the list's order counts.
 */
#include "platform/ui/categories/UIToolbarAdditions.h"

#include <algorithm>

namespace UIToolbarAdditions {

std::shared_ptr<ui::BarButtonItem> itemWithTag(const ui::Toolbar& toolbar, int tag)
{
    for (const auto& item : toolbar.items()) {
        if (item && item->tag() == tag) return item;
    }
    return nullptr;
}

void replaceItemWithTagwithItem(ui::Toolbar& toolbar, int tag, std::shared_ptr<ui::BarButtonItem> item)
{
    auto items = toolbar.items();
    // Empty entries are skipped before their tag is read. The search runs on the copy, so the
    // iterator can be written through.
    const auto it = std::find_if(items.begin(), items.end(), [tag](const auto& i) { return i && i->tag() == tag; });
    if (it == items.end()) return;
    *it = std::move(item);
    toolbar.setItems(std::move(items));
}

}  // namespace UIToolbarAdditions
