#pragma once

#include <memory>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Toolbar.h"

// Item lookups on toolbars. Main thread only.
namespace UIToolbarAdditions {

// The first item whose tag equals `tag`; null when none.
std::shared_ptr<ui::BarButtonItem> itemWithTag(const ui::Toolbar& toolbar, int tag);
// Replaces the first item whose tag equals `tag` in a copy of the items and installs the copy;
// nothing changes when no item has the tag.
void replaceItemWithTagwithItem(ui::Toolbar& toolbar, int tag, std::shared_ptr<ui::BarButtonItem> item);

}  // namespace UIToolbarAdditions
