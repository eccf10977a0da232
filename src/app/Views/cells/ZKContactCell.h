#pragma once

#include <memory>
#include <string>

#include "app/Controllers/OrgController/OrgCells.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableViewCell.h"

class CEIMContact;
namespace ui {
class ImageView;
}

// The avatar button of a partner contact row: the picture (its background image) clipped to
// corners of radius 5, the presence badge laid over the whole button. It shows no pressed look.
class ZKAvatarImage : public ui::Button {
public:
    explicit ZKAvatarImage(const gfx::Rect& frame = {});
    const char* className() const override { return "ZKAvatarImage"; }
    // The badge, made on first use and kept on top.
    const std::shared_ptr<ui::ImageView>& maskView();
    void setHighlighted(bool highlighted) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::ImageView> maskView_;
};

// The signature of a partner contact row: the organisation rows' pill, which keeps its light
// colour while the row is highlighted.
class ZKSignatureLabel : public SignatureLabel {
public:
    explicit ZKSignatureLabel(const gfx::Rect& frame = {});
    const char* className() const override { return "ZKSignatureLabel"; }
};

// What a partner contact row asks of the screen that shows it (found through the row's
// superviews): the row's avatar was tapped.
class ZKContactCellOwner {
public:
    virtual ~ZKContactCellOwner() = default;
    virtual void avatarPressed(const std::shared_ptr<CEIMContact>& contact) = 0;
};

// A contact row of the partner companies tab, kContactViewHeight high: the avatar button with
// the presence badge, the name, the title ("no title" for "undefined") and, on the right, the
// signature as text (markup is not interpreted) on a grey pill. A tap on the avatar goes to the
// screen that owns the table (ZKContactCellOwner) and never selects the row. A photo downloaded
// later for the row's contact replaces the avatar, greyed while the contact is offline.
// Made in the subtitle style whatever style is asked. Held by std::shared_ptr; main thread only.
class ZKContactCell : public ui::TableViewCell {
public:
    ZKContactCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~ZKContactCell() override;
    const char* className() const override { return "ZKContactCell"; }
    // The reuse identifier: the class name.
    static std::string identifier() { return "ZKContactCell"; }

    const std::shared_ptr<CEIMContact>& contact() const { return contact_; }
    // Shows the contact (null clears the row).
    void setObject(std::shared_ptr<CEIMContact> contact);
    // Made on first use.
    const std::shared_ptr<ZKAvatarImage>& avatarView();
    const std::shared_ptr<ZKSignatureLabel>& signatureLabel();

    void layoutSubviews() override;
    // A downloaded photo (the record of kContactAvatarDidLoad) for the row's contact.
    void avatarDidLoad(const std::shared_ptr<ns::Object>& photo);
    // The avatar's action: the owning screen's avatarPressed with the contact.
    void avatarPressed();

private:
    std::shared_ptr<CEIMContact> contact_;
    std::shared_ptr<ZKAvatarImage> avatarView_;
    std::shared_ptr<ZKSignatureLabel> signatureLabel_;
};
