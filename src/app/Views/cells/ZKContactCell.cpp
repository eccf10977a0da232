/*
 * Shows one contact as a table row: a rounded avatar with a state badge over it, the name above
 * the title beside it, and a signature pill. setObject stores the contact, fills the labels and
 * asks for the picture; layoutSubviews then places everything and decides whether the pill shows,
 * so setObject ends by requesting layout. A picture arrives through the block given to the avatar
 * helper or through the kContactAvatarDidLoad notification, and both set the avatar button's
 * normal background. A tap climbs from the button to its row, and from there to the view
 * controller, which receives the contact if it is a ZKContactCellOwner.
 */
#include "app/Views/cells/ZKContactCell.h"

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMTitle.h"
#include "KMOObject/KMOMgtPub.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSObject+KVUIColor.h"
#include "app/Helpers/UIImage+UIImageUtils.h"
#include "app/Helpers/UIView+ZKHelpers.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/categories/UIColorAdditions.h"

namespace {

constexpr double kPartnerAvatarSide = 48;
constexpr double kPartnerTextWidth = 125;

gfx::Color partnerRowRgb(int r, int g, int b) { return gfx::Color::rgb(r / 255.0, g / 255.0, b / 255.0); }

// The caps of 5 and 10 stay unstretched while the middle grows, and the flexible mask makes the
// plate follow the row's size.
std::shared_ptr<ui::ImageView> partnerRowBackground(const char* name)
{
    auto view = std::make_shared<ui::ImageView>(skinImage(name).stretchable(5, 10));
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    return view;
}

}  // namespace

// ---- Avatar ----------------------------------------------------------------------------------

ZKAvatarImage::ZKAvatarImage(const gfx::Rect& frame) : ui::Button(frame)
{
    layer().setCornerRadius(5);
    // The corner radius alone does not cut subviews, so without clipping the picture and badge
    // would keep square corners.
    setClipsToBounds(true);
    imageView()->setContentMode(ui::ContentMode::ScaleAspectFill);
}

const std::shared_ptr<ui::ImageView>& ZKAvatarImage::maskView()
{
    // Made with the bounds of the moment, which may change later; layoutSubviews fits it again.
    if (!maskView_) {
        maskView_ = std::make_shared<ui::ImageView>(bounds());
        addSubview(maskView_);
    }
    return maskView_;
}

// The base is not called, so a highlight request sent here does not reach the button's own state.
void ZKAvatarImage::setHighlighted(bool) {}

void ZKAvatarImage::layoutSubviews()
{
    ui::Button::layoutSubviews();
    // The badge lies over the whole avatar, as on the organisation rows, and stays on top.
    if (maskView_) {
        maskView_->setFrame(bounds());
        bringSubviewToFront(maskView_.get());
    }
}

ZKSignatureLabel::ZKSignatureLabel(const gfx::Rect& frame) : SignatureLabel(frame) { pillWhiteWhenHighlighted_ = false; }

// ---- Row -------------------------------------------------------------------------------------

ZKContactCell::ZKContactCell(ui::TableViewCellStyle, std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Subtitle, std::move(reuseIdentifier))
{
    // Normal and highlighted colours are the same, so the text keeps its colour while the row is
    // pressed or selected.
    const auto style = [](ui::Label& label, double size, const char* hex) {
        label.setFont(gfx::Font::systemFont(size));
        label.setTextColor(UIColorAdditions::colorWithHexString(hex));
        label.setHighlightedTextColor(UIColorAdditions::colorWithHexString(hex));
        label.setBackgroundColor(gfx::Color::clearColor());
        label.setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    };
    style(*textLabel(), kContactNameFontSize, "232323");
    // The constructor passes Subtitle to the base whatever style the caller gives, because this
    // second label depends on it.
    style(*detailTextLabel(), kContactTitleFontSize, "8b8b8b");
    imageView()->setHidden(true);
    setBackgroundView(partnerRowBackground("contact_cell_background_nor"));
    setSelectedBackgroundView(partnerRowBackground("contact_cell_background_pre"));
    // The avatar is a button: a press on it shows at once.
    cellScrollView()->setDelaysContentTouches(false);
    // The row is removed from the centre in its destructor, after which no call starts.
    ns::NotificationCenter::defaultCenter().addObserver(
        this, [this](const ns::Notification& n) { avatarDidLoad(n.object); }, kContactAvatarDidLoad);
}

// The observer's lambda holds a bare this, so the registration must not outlive the row.
ZKContactCell::~ZKContactCell() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

const std::shared_ptr<ZKAvatarImage>& ZKContactCell::avatarView()
{
    if (!avatarView_) {
        avatarView_ = std::make_shared<ZKAvatarImage>(gfx::Rect{12, 11, kPartnerAvatarSide, kPartnerAvatarSide});
        avatarView_->addTarget(ui::ControlEventTouchUpInside, [](ui::Control& sender, const ui::Event*) {
            // Finding the row through the superviews lets the handler capture nothing, so the
            // button holds no reference back to the row that owns it.
            for (ui::View* v = sender.superview(); v; v = v->superview()) {
                if (auto* row = dynamic_cast<ZKContactCell*>(v)) return row->avatarPressed();
            }
        });
        contentView()->addSubview(avatarView_);
    }
    return avatarView_;
}

const std::shared_ptr<ZKSignatureLabel>& ZKContactCell::signatureLabel()
{
    if (!signatureLabel_) {
        signatureLabel_ = std::make_shared<ZKSignatureLabel>();
        signatureLabel_->setBackgroundColor(gfx::Color::clearColor());
        signatureLabel_->setTextColor(partnerRowRgb(141, 141, 141));
        signatureLabel_->setHighlightedTextColor(partnerRowRgb(141, 141, 141));
        signatureLabel_->setFont(gfx::Font::systemFont(kContactCountFontSize));
        signatureLabel_->setNumberOfLines(2);
        signatureLabel_->setLineBreakMode(gfx::LineBreakMode::TailTruncation);
        // Stays hidden until layoutSubviews finds text in it.
        signatureLabel_->setHidden(true);
        contentView()->addSubview(signatureLabel_);
    }
    return signatureLabel_;
}

void ZKContactCell::setObject(std::shared_ptr<CEIMContact> contact)
{
    contact_ = std::move(contact);
    const auto& avatar = avatarView();
    // Picture and badge are cleared first, so a row bound again does not show the previous
    // contact's while the new picture is loading.
    avatar->setBackgroundImage({}, ui::ControlStateNormal);
    avatar->maskView()->setImage({});
    // A null contact leaves a blank row; the empty signature makes the next layout hide the pill.
    if (!contact_) {
        textLabel()->setText("");
        detailTextLabel()->setText("");
        signatureLabel()->setText("");
        setNeedsLayout();
        return;
    }
    textLabel()->setText(contact_->Name());
    const auto title = contact_->Title().lock();
    // A missing title and one actually named "undefined" end in the same localized text, while an
    // empty title name is shown empty.
    const std::string titleName = title ? title->Name() : "undefined";
    detailTextLabel()->setText(titleName == "undefined" ? stringWithKey("STR_ORG_NO_TITLE") : titleName);
    avatar->maskView()->setImage(avatarWithState(*contact_));
    // Shown as it stands: a label draws text, never markup.
    signatureLabel()->setText(contact_->Signature());
    // The block may run after the row is gone; the weak pointer keeps it from prolonging the
    // avatar's life.
    const std::weak_ptr<ZKAvatarImage> weakAvatar = avatar;
    avatarWithContactwithOnlineStatusavatarBlock(contact_, true, [weakAvatar](const gfx::Image& image) {
        if (const auto button = weakAvatar.lock()) button->setBackgroundImage(image, ui::ControlStateNormal);
    });
    setNeedsLayout();
}

void ZKContactCell::layoutSubviews()
{
    // The base places the standard labels itself, so it has to run before the frames set below.
    ui::TableViewCell::layoutSubviews();
    const double contentHeight = contentView()->bounds().height();
    // In a content view 70 high the avatar's top is (70 - 48) / 2 = 11; the text then starts at 12
    // + 48 + 12 = 72 and ends at 72 + 125 = 197.
    avatarView()->setFrame({12, (contentHeight - kPartnerAvatarSide) / 2, kPartnerAvatarSide, kPartnerAvatarSide});
    const double x = avatarView()->frame().maxX() + 12;
    textLabel()->setFrame({x, 18, kPartnerTextWidth, textLabel()->font().lineHeight()});
    detailTextLabel()->setFrame({x, 38, kPartnerTextWidth, detailTextLabel()->font().lineHeight()});
    // The store keeps no difference between no signature and an empty one: neither shows a pill.
    const auto& signature = signatureLabel();
    if (signature->text().empty()) {
        signature->setHidden(true);
        signature->setFrame({});
        return;
    }
    signature->setFrame(signaturePillFrame(*signature));
    signature->setHidden(false);
}

void ZKContactCell::avatarDidLoad(const std::shared_ptr<ns::Object>& object)
{
    const auto photo = std::dynamic_pointer_cast<KMOMgtPubUserPhoto>(object);
    // The notification reaches every row that observes it, so each keeps only its own contact's
    // photo. The contact's id is wrapped in an optional for the comparison, so a photo without an
    // id never matches.
    if (!photo || !contact_ || photo->jid() != std::optional<std::string>(contact_->JID()) || !photo->photoFilePath()) return;
    gfx::Image image = gfx::Image::fromFile(*photo->photoFilePath());
    // A file that gives no image leaves the current picture in place.
    if (image.isNull()) return;
    // The tint goes into the image itself, so it reflects whether the contact is online at this
    // moment.
    if (!isOnline(*contact_)) image = UIImageUtils::imageWithGradientTintColor(image, KVAvatarMaskColor());
    avatarView()->setBackgroundImage(image, ui::ControlStateNormal);
}

void ZKContactCell::avatarPressed()
{
    const auto controller = UIViewZKHelpers::viewController(*this);
    // The cast gives null for a missing controller as well as for one that is not an owner, and
    // the tap then does nothing, as it does on a row without a contact.
    if (auto* owner = dynamic_cast<ZKContactCellOwner*>(controller.get()); owner && contact_) owner->avatarPressed(contact_);
}
