#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/ui/Control.h"
#include "platform/ui/View.h"

namespace gfx {
class Image;
}
namespace ui {
class Button;
}
class CEIMContact;

// The user's own round avatar at the top of the dock: a 48-point button whose background is the
// picture. With the user's IM contact known it shows the contact's avatar and follows its photo
// and online status (greyed while offline); before that it shows the management side's stored
// photo of the user, else the greyed default while the photo is asked for. Held by
// std::shared_ptr; main thread only (the contact's changes are taken to the main queue).
class ZKAvatarView : public ui::View {
public:
    static constexpr double kButtonSide = 48;

    ZKAvatarView();
    ~ZKAvatarView() override;
    const char* className() const override { return "ZKAvatarView"; }

    const std::shared_ptr<CEIMContact>& contact() const { return contact_; }
    // Moves the observation to `contact` and shows its avatar.
    void setContact(std::shared_ptr<CEIMContact> contact);
    const std::shared_ptr<ui::Button>& avatarButton() const { return avatarButton_; }
    // The view is used like a button: the target and action go to the avatar button.
    void addTargetactionforControlEvents(const void* target, std::string name, unsigned events,
                                         ui::Control::Action action);
    void ratoteToOrientation(int orientation);

    static std::vector<std::string> observableKeypaths();
    void registerForKVO();
    void unregisterFromKVO();

private:
    void setPicture(const gfx::Image& image);
    void showManagementPicture();

    std::shared_ptr<CEIMContact> contact_;
    std::shared_ptr<ui::Button> avatarButton_;
    std::vector<ns::ObservationToken> observations_;
    // This view for work queued on the main queue (made in the constructor, where no weak
    // reference exists yet); cleared when the view goes. Main thread.
    std::shared_ptr<ZKAvatarView*> self_ = std::make_shared<ZKAvatarView*>(this);
};
