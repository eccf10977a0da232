/*
 * Holds what a bar shows for one controller and reports changes through a single handler. The
 * setters here store the new value first and then call changed(), so a handler reading the item
 * back sees the new state. Their animated flags have no effect.
 */
#include "platform/ui/NavigationItem.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace ui {

std::string NavigationItem::title() const
{
    // titleSet_ decides, not the text, so a title set to an empty string still hides the owner's.
    if (titleSet_ || !owner_) return title_;
    return owner_->title();
}

void NavigationItem::changed()
{
    if (changed_) changed_();
}

void NavigationItem::setTitle(std::string title)
{
    title_ = std::move(title);
    titleSet_ = true;
    changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view)
{
    titleView_ = std::move(view);
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool)
{
    // Replaces the whole list, not just its first item; null leaves it empty.
    left_.clear();
    if (item) left_.push_back(std::move(item));
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool)
{
    right_.clear();
    if (item) right_.push_back(std::move(item));
    changed();
}

void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool)
{
    left_ = std::move(items);
    changed();
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool)
{
    right_ = std::move(items);
    changed();
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    back_ = std::move(item);
    changed();
}

void NavigationItem::setHidesBackButton(bool hides, bool)
{
    hidesBack_ = hides;
    changed();
}

}  // namespace ui
