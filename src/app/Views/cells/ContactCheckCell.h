#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/foundation/Object.h"
#include "platform/ui/TableViewCell.h"

class CEIMContact;
namespace ui {
class Button;
class ImageView;
}  // namespace ui

// A cell of the contact picker's strip of picked people: the person's avatar as a button with,
// when presence is shown, the presence badge over it; or, with no person, the strip's closing
// placeholder "last_Portrait", which takes no touches. A tap on a person's avatar calls the
// handler with the person.
//
// While it holds a person the cell observes the person's PhotoName, OnlineStatus and LoginType
// and redraws the avatar on the main thread; a photo downloaded later (kContactAvatarDidLoad)
// for the person replaces it. Made on the main thread and used there.
class ContactCheckCell : public ui::TableViewCell {
public:
    using Handler = std::function<void(const std::shared_ptr<CEIMContact>& contact)>;

    // `pickerStyle` is the picker's style: presence is shown unless it is 11.
    ContactCheckCell(unsigned pickerStyle, std::string reuseIdentifier);
    ~ContactCheckCell() override;
    const char* className() const override { return "ContactCheckCell"; }

    bool onlineStatus() const { return onlineStatus_; }
    const std::shared_ptr<CEIMContact>& contact() const { return contact_; }
    void setContact(std::shared_ptr<CEIMContact> contact);
    const Handler& handler() const { return handler_; }
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    // The avatar, built on first use (with the badge when presence is shown).
    const std::shared_ptr<ui::Button>& portrait();
    void setPortrait(std::shared_ptr<ui::Button> portrait);
    // Null until the avatar is built, and always without presence.
    const std::shared_ptr<ui::ImageView>& maskView() const { return maskView_; }
    void setMaskView(std::shared_ptr<ui::ImageView> maskView);

    void clickHandler();
    std::vector<std::string> observableKeypaths() const;
    void registerForKVO();
    void unregisterFromKVO();
    // Reads the person's photo from the photo folder (the stored name, else "<JID>.jpg", else
    // "<JID>.jpeg"); nothing changes when no picture loads.
    void refreshPortrait();
    // A downloaded photo (the record of kContactAvatarDidLoad) for the held person.
    void avatarDidLoad(const std::shared_ptr<ns::Object>& photo);

private:
    // Shows a loaded picture: greyed for an offline person when presence is shown, with the badge.
    void showPicture(gfx::Image image);

    bool onlineStatus_;
    std::shared_ptr<CEIMContact> contact_;
    Handler handler_;
    std::shared_ptr<ui::Button> portrait_;
    std::shared_ptr<ui::ImageView> maskView_;
    std::vector<ns::ObservationToken> observations_;
};
