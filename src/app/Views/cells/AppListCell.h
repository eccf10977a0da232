#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"
#include "platform/ui/TableViewCell.h"

namespace ui {
class Button;
class Label;
}  // namespace ui
class AppManagerViewController;
class MGTChannel;

// The look of a row's add button, by whether the channel is on the user's panel.
struct AppListAddButtonLook {
    const char* image;      // the skin "Resource/Skins/<image>"
    const char* titleKey;   // the string-table key of the title
    gfx::Color titleColor;  // the normal title colour
    std::optional<gfx::Color> highlightedTitleColor;
};

// One row of the app manager, 80 points high: the channel's list icon, its name in the user's
// language and a button that adds the channel to the user's app panel or takes it off. The
// row observes its channel's names and icon state for as long as it shows it (a finished
// icon download replaces the default icon). The add button acts at once (the row's scroll view
// does not delay touches); without a network it still works (only the local store changes).
// Main thread only, except the observation callbacks, which move their work there.
class AppListCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "AppListCell";
    static constexpr double kRowHeight = 80;
    // The add button's two looks: [0] on the panel (remove), [1] not on it (add).
    static const AppListAddButtonLook kAddButtonLooks[2];

    AppListCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~AppListCell() override;
    const char* className() const override { return "AppListCell"; }

    // The owning list; kept for it, read by nobody.
    std::shared_ptr<AppManagerViewController> appManagerVC() const { return appManagerVC_.lock(); }
    void setAppManagerVC(std::weak_ptr<AppManagerViewController> list) { appManagerVC_ = std::move(list); }
    const std::shared_ptr<MGTChannel>& channel() const { return channel_; }
    // A new channel moves the observation to it and shows its name and icon; in every case the
    // add button takes the look of the channel's place.
    void setChannel(std::shared_ptr<MGTChannel> channel);

    const std::shared_ptr<ui::Button>& appIconButton();
    const std::shared_ptr<ui::Label>& appNameLabel();
    const std::shared_ptr<ui::Button>& addButton();

    // Takes the channel off the panel when it is there; else adds it at the next place unless
    // the panel already holds 16 buttons ("STR_AppPannel_Full"); then the home screen hands
    // out its channels again.
    void addToMainPanel();
    void registerForKVO();
    void unregisterFromKVO();

private:
    void updateName();
    void updateIcon();
    void iconDownloaded();
    void updateAddButton();

    std::weak_ptr<AppManagerViewController> appManagerVC_;
    std::shared_ptr<MGTChannel> channel_;
    std::shared_ptr<ui::Button> appIconButton_;
    std::shared_ptr<ui::Label> appNameLabel_;
    std::shared_ptr<ui::Button> addButton_;
    std::vector<ns::ObservationToken> observations_;
};
