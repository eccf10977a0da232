#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ns {
class Object;
}

// One entry of the dock: its pictures, its title, the class of the screen the home screen makes
// for it and how that screen is shown. Plain value object held by std::shared_ptr; any thread
// while nobody changes it.
class ZKDockItem {
public:
    // Skin picture names (loaded through skinImage); `highlightIcon` is the picture of the
    // selected (upper menu) or pressed (lower menu) look and may be empty.
    std::string icon;
    std::string highlightIcon;
    // The text under the icon, already translated; may be empty.
    std::string title;
    // The class the home screen makes for the item (ns::ClassRegistry).
    std::string className;
    // The screen is presented as a sheet instead of becoming the master list.
    bool modal = false;
    // The item shows the unread badge.
    bool badgeEnabled = false;
    // A free slot for the owner; the dock does not use it.
    std::shared_ptr<ns::Object> userInfo;

    static std::shared_ptr<ZKDockItem> itemWithIconhighlightIcontitleclassNamemodalbadgeEnabled(
        std::string icon, std::string highlightIcon, std::string title, std::string className, bool modal,
        bool badgeEnabled);
    static std::shared_ptr<ZKDockItem> itemWithIconhighlightIcontitleclassNamemodal(
        std::string icon, std::string highlightIcon, std::string title, std::string className, bool modal);
    static std::shared_ptr<ZKDockItem> itemWithIconhighlightIcontitleclassName(std::string icon,
                                                                               std::string highlightIcon,
                                                                               std::string title,
                                                                               std::string className);
    static std::shared_ptr<ZKDockItem> itemWithIconhighlightIconclassNamebadgeEnabled(std::string icon,
                                                                                      std::string highlightIcon,
                                                                                      std::string className,
                                                                                      bool badgeEnabled);
    static std::shared_ptr<ZKDockItem> itemWithIconhighlightIconclassNamemodal(std::string icon,
                                                                               std::string highlightIcon,
                                                                               std::string className, bool modal);
    static std::shared_ptr<ZKDockItem> itemWithIconhighlightIconclassName(std::string icon, std::string highlightIcon,
                                                                          std::string className);
    static std::shared_ptr<ZKDockItem> itemWithIconclassName(std::string icon, std::string className);
};

// The dock's entries, read from one table.
enum class ZKDockPlace { Messages, Organisation, Partners, Rooms, Settings, Avatar };

// A new item of the dock's table at `place`, its title translated.
std::shared_ptr<ZKDockItem> dockItemAt(ZKDockPlace place);
// The four items of the upper menu, in order.
std::vector<std::shared_ptr<ZKDockItem>> upperDockItems();
// The items of the lower menu (the settings item).
std::vector<std::shared_ptr<ZKDockItem>> lowerDockItems();
