/*
 * Feeds one avatar button from three sources: the picture block passed in setContact, changes to
 * the held contact's properties, and a notification about a finished download. The last two meet
 * in showPicture, which tints the image if needed and hands it to the main thread. Cells get
 * reused, so contact_ decides what may be drawn: setContact drops the old observations before it
 * swaps the contact, and queued work checks the contact again when it runs. The button and badge
 * are built on first use and shared by all these paths.
 */
#include "app/Views/cells/ContactCheckCell.h"

#include "EIMObject/CEIMContact.h"
#include "KMOObject/KMOMgtPub.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSObject+KVUIColor.h"
#include "app/Helpers/UIImage+UIImageUtils.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

namespace {

constexpr unsigned kContactCheckBareStyle = 11;  // the picker's style that shows no presence
const gfx::Rect kContactCheckPortraitFrame{14, 11, 38, 38};

}  // namespace

// The avatar and the property observations are left for later because both capture
// weak_from_this(), which is empty until a shared_ptr owns the cell.
ContactCheckCell::ContactCheckCell(unsigned pickerStyle, std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)),
      onlineStatus_(pickerStyle != kContactCheckBareStyle)
{
    for (const auto& sub : subviews()) {
        if (auto* scroll = dynamic_cast<ui::TableViewCellScrollView*>(sub.get())) scroll->setDelaysContentTouches(false);
    }
    // Removed in the destructor, after which no call starts.
    ns::NotificationCenter::defaultCenter().addObserver(
        this, [this](const ns::Notification& n) { avatarDidLoad(n.object); }, kContactAvatarDidLoad);
}

ContactCheckCell::~ContactCheckCell()
{
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    unregisterFromKVO();
}

// Builds the button first and the badge second, so that the badge lies on top.
const std::shared_ptr<ui::Button>& ContactCheckCell::portrait()
{
    if (portrait_) return portrait_;
    portrait_ = std::make_shared<ui::Button>(kContactCheckPortraitFrame);
    portrait_->layer().setCornerRadius(4);
    portrait_->setClipsToBounds(true);
    // The cell owns the button and the button owns this closure; a strong pointer here would close
    // a cycle and the cell would never be freed.
    const std::weak_ptr<ns::Object> self = weak_from_this();
    portrait_->addTarget(ui::ControlEventTouchUpInside, [self](ui::Control&, const ui::Event*) {
        if (const auto cell = std::static_pointer_cast<ContactCheckCell>(self.lock())) cell->clickHandler();
    });
    contentView()->addSubview(portrait_);
    if (onlineStatus_) {
        maskView_ = std::make_shared<ui::ImageView>(kContactCheckPortraitFrame);
        // The badge covers the same 38 by 38 frame as the button, so with interaction on it would
        // take the taps meant for the avatar.
        maskView_->setUserInteractionEnabled(false);
        contentView()->addSubview(maskView_);
    }
    return portrait_;
}

// The new button is used as it comes, without a frame, corner radius or tap target added here.
// After null, the next portrait() call builds a default one.
void ContactCheckCell::setPortrait(std::shared_ptr<ui::Button> portrait)
{
    if (portrait_) portrait_->removeFromSuperview();
    portrait_ = std::move(portrait);
    if (portrait_) contentView()->addSubview(portrait_);
}

void ContactCheckCell::setMaskView(std::shared_ptr<ui::ImageView> maskView)
{
    if (maskView_) maskView_->removeFromSuperview();
    maskView_ = std::move(maskView);
    if (maskView_) contentView()->addSubview(maskView_);
}

void ContactCheckCell::clickHandler()
{
    // An empty std::function throws when called, hence the test.
    if (handler_) handler_(contact_);
}

void ContactCheckCell::setContact(std::shared_ptr<CEIMContact> contact)
{
    // Must come first: the tokens belong to the previous contact, whose changes would otherwise go
    // on redrawing a cell that shows someone else.
    unregisterFromKVO();
    contact_ = std::move(contact);
    const auto& avatarButton = portrait();
    // The placeholder undoes the rounding, touches and badge a reused cell may carry from a
    // person; the lines after this branch turn them back on for the next one.
    if (!contact_) {
        avatarButton->setBackgroundImage(skinImage("last_Portrait"), ui::ControlStateNormal);
        avatarButton->layer().setCornerRadius(0);
        avatarButton->setUserInteractionEnabled(false);
        if (maskView_) maskView_->setHidden(true);
        return;
    }
    avatarButton->layer().setCornerRadius(4);
    avatarButton->setUserInteractionEnabled(true);
    registerForKVO();
    const std::weak_ptr<ui::Button> weakButton = avatarButton;
    avatarWithContactwithOnlineStatusavatarBlock(contact_, onlineStatus_, [weakButton](const gfx::Image& image) {
        if (const auto button = weakButton.lock()) button->setBackgroundImage(image, ui::ControlStateNormal);
    });
    if (maskView_) {
        if (onlineStatus_) maskView_->setImage(avatarWithState(*contact_));
        maskView_->setHidden(false);
    }
}

std::vector<std::string> ContactCheckCell::observableKeypaths() const { return {"PhotoName", "OnlineStatus", "LoginType"}; }

// Appends a token for each key path without dropping earlier ones, so unregisterFromKVO has to run
// before a repeated call, as in setContact; otherwise one change would cause two refreshes.
void ContactCheckCell::registerForKVO()
{
    if (!contact_) return;
    const std::weak_ptr<ns::Object> self = weak_from_this();
    for (const auto& key : observableKeypaths()) {
        // ObserveInitial reports once at registration too, so the photo folder is consulted for a
        // new contact without waiting for a change.
        observations_.push_back(contact_->addObserver(key, ns::ObserveNew | ns::ObserveOld | ns::ObserveInitial,
                                                      [self](const ns::Change&) {
                                                          // The weak pointer is locked on the main thread,
                                                          // when the refresh runs, so a cell that went away in
                                                          // between is skipped.
                                                          dispatch::onMain([self] {
                                                              if (const auto cell = std::static_pointer_cast<ContactCheckCell>(self.lock())) {
                                                                  cell->refreshPortrait();
                                                              }
                                                          });
                                                      }));
    }
}

void ContactCheckCell::unregisterFromKVO()
{
    for (const auto& token : observations_) {
        if (token) token->cancel();
    }
    observations_.clear();
}

void ContactCheckCell::refreshPortrait()
{
    if (!contact_) return;
    const auto folder = signedInPhotoDirectory();
    // With JID "a1" and stored name "p.png", the files tried are p.png and then a1.jpeg; a1.jpg is
    // tried only when the stored name is absent or empty.
    const auto named = contact_->PhotoName() && !contact_->PhotoName()->empty() ? contact_->PhotoName()
                                                                               : std::optional<std::string>(contact_->JID() + ".jpg");
    gfx::Image image;
    if (const auto file = photoFileIn(folder, named); file && fileExistsAtPath(*file)) {
        image = gfx::Image::fromFile(*file);
    } else if (const auto jpeg = photoFileIn(folder, contact_->JID() + ".jpeg"); jpeg && fileExistsAtPath(*jpeg)) {
        image = gfx::Image::fromFile(*jpeg);
    }
    if (image.isNull()) return;
    showPicture(std::move(image));
}

void ContactCheckCell::avatarDidLoad(const std::shared_ptr<ns::Object>& object)
{
    const auto photo = std::dynamic_pointer_cast<KMOMgtPubUserPhoto>(object);
    // The notification is not tied to one person, so the JID picks out the held one; a record
    // without a JID or a path is ignored.
    if (!photo || !contact_ || photo->jid() != std::optional<std::string>(contact_->JID()) || !photo->photoFilePath()) return;
    gfx::Image image = gfx::Image::fromFile(*photo->photoFilePath());
    if (image.isNull()) return;
    showPicture(std::move(image));
}

// Needs a non-null contact_, which both callers check first. The tint is applied before the hop to
// the main thread.
void ContactCheckCell::showPicture(gfx::Image image)
{
    if (onlineStatus_ && !isOnline(*contact_)) image = UIImageUtils::imageWithGradientTintColor(image, KVAvatarMaskColor());
    const std::weak_ptr<ns::Object> self = weak_from_this();
    // Remembers whose picture this is. If the cell has been given another contact by the time the
    // block runs, the picture is dropped.
    const std::shared_ptr<CEIMContact> shown = contact_;
    dispatch::onMain([self, shown, image] {
        const auto cell = std::static_pointer_cast<ContactCheckCell>(self.lock());
        if (!cell || cell->contact_ != shown) return;
        cell->portrait()->setBackgroundImage(image, ui::ControlStateNormal);
        if (cell->onlineStatus_ && cell->maskView_) cell->maskView_->setImage(avatarWithState(*shown));
    });
}
