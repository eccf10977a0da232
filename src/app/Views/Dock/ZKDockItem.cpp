#include "app/Views/Dock/ZKDockItem.h"

#include <utility>

#include "app/Helpers/AppHelpers.h"

std::shared_ptr<ZKDockItem> ZKDockItem::itemWithIconhighlightIcontitleclassNamemodalbadgeEnabled(
    std::string icon, std::string highlightIcon, std::string title, std::string className, bool modal,
    bool badgeEnabled)
{
    auto item = std::make_shared<ZKDockItem>();
    item->icon = std::move(icon);
    item->highlightIcon = std::move(highlightIcon);
    item->title = std::move(title);
    item->className = std::move(className);
    item->modal = modal;
    item->badgeEnabled = badgeEnabled;
    return item;
}

std::shared_ptr<ZKDockItem> ZKDockItem::itemWithIconhighlightIcontitleclassNamemodal(
    std::string icon, std::string highlightIcon, std::string title, std::string className, bool modal)
{
    return itemWithIconhighlightIcontitleclassNamemodalbadgeEnabled(std::move(icon), std::move(highlightIcon),
                                                                    std::move(title), std::move(className), modal,
                                                                    false);
}

std::shared_ptr<ZKDockItem> ZKDockItem::itemWithIconhighlightIcontitleclassName(std::string icon,
                                                                                std::string highlightIcon,
                                                                                std::string title,
                                                                                std::string className)
{
    return itemWithIconhighlightIcontitleclassNamemodal(std::move(icon), std::move(highlightIcon), std::move(title),
                                                        std::move(className), false);
}

std::shared_ptr<ZKDockItem> ZKDockItem::itemWithIconhighlightIconclassNamebadgeEnabled(std::string icon,
                                                                                       std::string highlightIcon,
                                                                                       std::string className,
                                                                                       bool badgeEnabled)
{
    return itemWithIconhighlightIcontitleclassNamemodalbadgeEnabled(std::move(icon), std::move(highlightIcon), {},
                                                                    std::move(className), false, badgeEnabled);
}

std::shared_ptr<ZKDockItem> ZKDockItem::itemWithIconhighlightIconclassNamemodal(std::string icon,
                                                                                std::string highlightIcon,
                                                                                std::string className, bool modal)
{
    return itemWithIconhighlightIcontitleclassNamemodal(std::move(icon), std::move(highlightIcon), {},
                                                        std::move(className), modal);
}

std::shared_ptr<ZKDockItem> ZKDockItem::itemWithIconhighlightIconclassName(std::string icon,
                                                                           std::string highlightIcon,
                                                                           std::string className)
{
    return itemWithIconhighlightIconclassNamemodal(std::move(icon), std::move(highlightIcon), std::move(className),
                                                   false);
}

std::shared_ptr<ZKDockItem> ZKDockItem::itemWithIconclassName(std::string icon, std::string className)
{
    return itemWithIconhighlightIconclassName(std::move(icon), {}, std::move(className));
}

namespace {

struct DockItemRow {
    ZKDockPlace place;
    const char* icon;
    const char* highlightIcon;
    const char* titleKey;
    const char* className;
    bool modal;
    bool badgeEnabled;
};

// Every entry of the dock.
constexpr DockItemRow kDockItemRows[] = {
    {ZKDockPlace::Messages, "tab_bar_msg_nor", "tab_bar_msg_pre", "STR_MainFrame_Message", "ZKMsgViewController",
     false, true},
    {ZKDockPlace::Organisation, "tab_bar_org_nor", "tab_bar_org_pre", "STR_Common_OrgTitle", "OrgViewController",
     false, false},
    {ZKDockPlace::Partners, "tab_bar_unCorp_nor", "tab_bar_unCorp_pre", "STR_Common_UnCorpTitle",
     "ZKUNCompanyController", false, false},
    {ZKDockPlace::Rooms, "tab_bar_muc_nor", "tab_bar_muc_pre", "STR_Muc_Title", "MucMsgViewController", false, true},
    {ZKDockPlace::Settings, "tab_bar_setting_nor", "", "STR_Setting_Title", "ZKSettingViewController", true, false},
    {ZKDockPlace::Avatar, "", "", "", "InfoViewController", false, false},
};

}  // namespace

std::shared_ptr<ZKDockItem> dockItemAt(ZKDockPlace place)
{
    for (const DockItemRow& row : kDockItemRows) {
        if (row.place != place) continue;
        return ZKDockItem::itemWithIconhighlightIcontitleclassNamemodalbadgeEnabled(
            row.icon, row.highlightIcon, *row.titleKey ? stringWithKey(row.titleKey) : std::string(), row.className,
            row.modal, row.badgeEnabled);
    }
    return nullptr;
}

std::vector<std::shared_ptr<ZKDockItem>> upperDockItems()
{
    return {dockItemAt(ZKDockPlace::Messages), dockItemAt(ZKDockPlace::Organisation),
            dockItemAt(ZKDockPlace::Partners), dockItemAt(ZKDockPlace::Rooms)};
}

std::vector<std::shared_ptr<ZKDockItem>> lowerDockItems() { return {dockItemAt(ZKDockPlace::Settings)}; }
