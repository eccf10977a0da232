/*
 * Builds and drives one place of a contact grid: it turns the bound object into an avatar, a name
 * and marks, and turns taps back into a handler call with that object. setObject is the entry
 * point: it moves the observers to the new person first, then draws according to the object's
 * kind. Later changes reach the avatar by two routes, property observers on the person and a
 * notification about a downloaded photo, and both end in applyAvatar, which moves the view work to
 * the main thread. The followed person and the observer tokens are guarded by a mutex, because
 * changes can be heard on any thread. Queued work refers to the place weakly, so a place must be
 * held by a shared_ptr for updates to arrive.
 */
#include "app/Views/cells/CSGridButton.h"

#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMTitle.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSObject+KVUIColor.h"
#include "app/Helpers/UIButton+UIButtonHelpers.h"
#include "app/Helpers/UIImage+UIImageUtils.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/categories/UIColorAdditions.h"

namespace {

// The avatar spans y 14 to 62 (14 + 48), which leaves 5 points above the name labels, placed at y
// 67 in every style row.
constexpr double kGridAvatarY = 14;
constexpr double kGridAvatarSide = 48;
constexpr int kServiceLoggedIn = 3;

// The marker standing for the "add" place.
class CSGridAddPlace : public ns::Object {
public:
    const char* className() const override { return "CSGridAddPlace"; }
};

// The photo of a person as the grid reads it when the person changes: PhotoName, else
// "<JID>.jpg", then "<JID>.jpeg" when that file is missing and the person has no PhotoName; only
// names that are one safe component of the signed-in user's photo folder. Null when none reads.
gfx::Image gridPhotoOf(const CEIMContact& person)
{
    const auto folder = signedInPhotoDirectory();
    const auto photoName = person.PhotoName();
    auto file = photoFileIn(folder, photoName ? *photoName : person.JID() + ".jpg");
    if ((!file || !fileExistsAtPath(*file)) && !photoName) file = photoFileIn(folder, person.JID() + ".jpeg");
    // The empty image is a usable answer: applyAvatar then keeps the picture already shown and can
    // still refresh the presence mark.
    if (!file || !fileExistsAtPath(*file)) return {};
    return gfx::Image::fromFile(*file);
}

}  // namespace

// The returned reference points into a constant table, so callers may keep it. An unknown number
// such as 9 matches no row and gets the first one, while the place's style() still reports 9.
const ContactGridStyle& contactGridStyle(unsigned style)
{
    for (const ContactGridStyle& row : kContactGridStyles) {
        if (row.style == style) return row;
    }
    return kContactGridStyles[0];
}

const std::shared_ptr<ns::Object>& gridAddPlace()
{
    // Created once on first use and shared by every place, since setObject recognises the "add"
    // place by comparing pointers; a second marker object would not match.
    static const std::shared_ptr<ns::Object> marker = std::make_shared<CSGridAddPlace>();
    return marker;
}

CSGridButton::CSGridButton(const gfx::Rect& frame, unsigned style)
    : ui::View(frame), onlineStatus_(contactGridStyle(style).onlineState), style_(style)
{
    const ContactGridStyle& look = contactGridStyle(style);
    // The action finds its place through the button's superview, so the buttons hold no
    // reference to the place.
    const auto click = [](ui::Control& sender, const ui::Event*) {
        // This works only while the button is a direct child of the place. With a container view
        // between them the cast would give null and the tap would be dropped silently.
        if (auto* place = dynamic_cast<CSGridButton*>(sender.superview())) place->gridButtonClick();
    };
    button_ = std::make_shared<ui::Button>(gfx::Rect{look.avatarX, kGridAvatarY, kGridAvatarSide, kGridAvatarSide});
    button_->setBackgroundColor(gfx::Color::clearColor());
    button_->layer().setCornerRadius(3);
    button_->setClipsToBounds(true);
    UIButtonHelpers::setEnlargeEdgeWithToprightbottomleft(*button_, 14, 11, 25, 11);
    button_->addTarget(ui::ControlEventTouchUpInside, click);
    addSubview(button_);

    titleLabel_ = std::make_shared<ui::Label>(look.nameFrame);
    titleLabel_->setBackgroundColor(gfx::Color::clearColor());
    titleLabel_->setTextColor(UIColorAdditions::colorWithHexString("8b8b8b"));
    titleLabel_->setFont(gfx::Font::boldSystemFont(13));
    titleLabel_->setAdjustsFontSizeToFitWidth(false);
    titleLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    addSubview(titleLabel_);

    if (onlineStatus_) {
        // The mark lies inside the avatar button, in the button's own coordinates, so it covers
        // the avatar exactly and is clipped to the same rounded corners. Styles without online
        // state never make it, hence the null checks on maskView_ elsewhere.
        maskView_ = std::make_shared<ui::ImageView>(gfx::Rect{0, 0, kGridAvatarSide, kGridAvatarSide});
        button_->addSubview(maskView_);
    }
    // The place is removed from the centre in its destructor, after which no call starts.
    ns::NotificationCenter::defaultCenter().addObserver(
        this, [this](const ns::Notification& n) { avatarDidLoad(n.object); }, kContactAvatarDidLoad);
}

CSGridButton::~CSGridButton()
{
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    unregisterFromKVO();
}

const std::shared_ptr<ui::Button>& CSGridButton::deleteButton()
{
    if (deleteButton_) return deleteButton_;
    deleteButton_ = std::make_shared<ui::Button>(gfx::Rect{47, 6, 18, 18});
    deleteButton_->setBackgroundImage(skinImage("contact_delete"), ui::ControlStateNormal);
    // Runs the same action as the avatar, so the handler receives the object but cannot tell which
    // of the two buttons was tapped.
    deleteButton_->addTarget(ui::ControlEventTouchUpInside, [](ui::Control& sender, const ui::Event*) {
        if (auto* place = dynamic_cast<CSGridButton*>(sender.superview())) place->gridButtonClick();
    });
    addSubview(deleteButton_);
    return deleteButton_;
}

const std::shared_ptr<ui::ImageView>& CSGridButton::adminFlag()
{
    if (adminFlag_) return adminFlag_;
    adminFlag_ = std::make_shared<ui::ImageView>(gfx::Rect{2, 24, 15, 15});
    adminFlag_->setImage(skinImage("AdminFlag"));
    addSubview(adminFlag_);
    return adminFlag_;
}

std::shared_ptr<CEIMContact> CSGridButton::person() const
{
    if (auto contact = std::dynamic_pointer_cast<CEIMContact>(object_)) return contact;
    if (const auto member = std::dynamic_pointer_cast<CEIMMUCContact>(object_)) return member->Contact();
    return nullptr;
}

const std::vector<std::string>& CSGridButton::observableKeypaths()
{
    static const std::vector<std::string> keys{"PhotoName", "OnlineStatus", "LoginType", "Name"};
    return keys;
}

void CSGridButton::registerForKVO()
{
    // The former person is released before the new one is looked up, so binding null, a department
    // or the "add" place also ends the old observation.
    unregisterFromKVO();
    const auto who = person();
    if (!who) return;
    // The observer holds the place weakly; a change heard after the place went does nothing.
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    std::vector<ns::ObservationToken> tokens;
    for (const std::string& key : observableKeypaths()) {
        tokens.push_back(who->addObserver(key, ns::ObserveNew, [weak](const ns::Change& change) {
            if (const auto self = std::static_pointer_cast<CSGridButton>(weak.lock()))
                self->observeValueForKeyPath(change.keyPath, change.object);
        }));
    }
    // The lock is taken only once the observers are added, because observeValueForKeyPath takes
    // the same non-recursive mutex and would deadlock if it ran on this thread while the lock was
    // held.
    std::lock_guard lock(observedLock_);
    observed_ = who;
    observations_ = std::move(tokens);
}

// Takes the tokens out under the lock and removes the observers after releasing it, so the person
// is never called with the mutex held. A second call finds no person and does nothing; if the
// person has already gone, the tokens are simply discarded.
void CSGridButton::unregisterFromKVO()
{
    std::shared_ptr<CEIMContact> who;
    std::vector<ns::ObservationToken> tokens;
    {
        std::lock_guard lock(observedLock_);
        who = observed_.lock();
        tokens.swap(observations_);
        observed_.reset();
    }
    if (!who) return;
    for (const auto& token : tokens) who->removeObserver(token);
}

void CSGridButton::setObject(std::shared_ptr<ns::Object> object)
{
    // Binding the same object again keeps the existing observers but still redraws everything
    // below, which is how a caller refreshes a place.
    if (object != object_) {
        object_ = std::move(object);
        registerForKVO();
    }
    if (!object_) return;
    const auto hideMarks = [this] {
        if (maskView_) maskView_->setImage({});
        if (adminFlag_) adminFlag_->setHidden(true);
    };
    const auto showPerson = [this](const std::shared_ptr<CEIMContact>& who) {
        const std::weak_ptr<ui::Button> avatar = button_;
        avatarWithContactwithOnlineStatusavatarBlock(who, onlineStatus_, [avatar](const gfx::Image& image) {
            if (const auto b = avatar.lock()) b->setBackgroundImage(image, ui::ControlStateNormal);
        });
        titleLabel_->setText(who->Name());
        if (maskView_) maskView_->setImage(avatarWithState(*who));
    };
    if (const auto contact = std::dynamic_pointer_cast<CEIMContact>(object_)) {
        showPerson(contact);
        if (adminFlag_) adminFlag_->setHidden(true);
        // Both switches are set back because a place can be bound again: a department turns off
        // touches for the whole place, and the "add" place may have disabled the button.
        setUserInteractionEnabled(true);
        button_->setEnabled(true);
    } else if (const auto member = std::dynamic_pointer_cast<CEIMMUCContact>(object_)) {
        if (const auto who = member->Contact()) {
            showPerson(who);
        } else {
            titleLabel_->setText("");
            if (maskView_) maskView_->setImage({});
        }
        // The mark is made only for the first administrator shown here; for other members an
        // existing one is hidden, not created.
        if (member->isAdmin()) {
            adminFlag()->setHidden(false);
        } else if (adminFlag_) {
            adminFlag_->setHidden(true);
        }
        setUserInteractionEnabled(true);
        button_->setEnabled(true);
    } else if (object_ == gridAddPlace()) {
        button_->setBackgroundImage(skinImage("membersList_add"), ui::ControlStateNormal);
        titleLabel_->setText(stringWithKey("STR_Muc_Add"));
        hideMarks();
        setUserInteractionEnabled(true);
        // The login state is read at this moment only; the button changes with it when the object
        // is set again.
        button_->setEnabled(KovaltService::sharedKovaltService().serviceStatus() == kServiceLoggedIn);
    } else {
        // A company, a department or a title: the whole unit, which takes no touches.
        const char* picture = nullptr;
        std::string name;
        if (std::dynamic_pointer_cast<CEIMCompany>(object_)) {
            picture = "brt_all_company";
            name = stringWithKey("STR_Broadcast_Company");
        } else if (const auto dept = std::dynamic_pointer_cast<CEIMDept>(object_)) {
            picture = "brt_all_dept";
            name = dept->Name();
        } else if (const auto title = std::dynamic_pointer_cast<CEIMTitle>(object_)) {
            picture = "brt_all_title";
            name = title->Name();
        }
        if (!picture) return;
        button_->setBackgroundImage(skinImage(picture), ui::ControlStateNormal);
        titleLabel_->setText(name);
        hideMarks();
        setUserInteractionEnabled(false);
    }
}

// Tints on the calling thread and touches the views only on the main thread. A null image leaves
// the avatar alone but still allows the mark to be updated.
void CSGridButton::applyAvatar(gfx::Image image, const std::shared_ptr<CEIMContact>& who, bool withMark)
{
    if (onlineStatus_ && !image.isNull() && !isOnline(*who))
        image = UIImageUtils::imageWithGradientTintColor(image, KVAvatarMaskColor());
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    const std::weak_ptr<CEIMContact> person = who;
    dispatch::onMain([weak, person, image = std::move(image), withMark] {
        const auto self = std::static_pointer_cast<CSGridButton>(weak.lock());
        const auto who = person.lock();
        // The place may show someone else by now.
        if (!self || !who || self->person() != who) return;
        if (!image.isNull()) self->button_->setBackgroundImage(image, ui::ControlStateNormal);
        if (withMark && self->maskView_) self->maskView_->setImage(self->onlineStatus_ ? avatarWithState(*who) : gfx::Image());
    });
}

void CSGridButton::observeValueForKeyPath(const std::string& keyPath, const ns::Object* changed)
{
    std::shared_ptr<CEIMContact> who;
    {
        std::lock_guard lock(observedLock_);
        who = observed_.lock();
    }
    // Drops a change that was already under way on another thread when the place moved on to a
    // different person.
    if (!who || who.get() != changed) return;
    if (keyPath == "Name") {
        const std::weak_ptr<ns::Object> weak = weak_from_this();
        std::string name = who->Name();
        dispatch::onMain([weak, name = std::move(name)] {
            if (const auto self = std::static_pointer_cast<CSGridButton>(weak.lock())) self->titleLabel_->setText(name);
        });
        return;
    }
    // The photo is read from its file again even when only the presence changed, because the
    // picture on the button may already be greyed and its colours cannot be recovered from it.
    applyAvatar(gridPhotoOf(*who), who, true);
}

void CSGridButton::avatarDidLoad(const std::shared_ptr<ns::Object>& object)
{
    // The move comes before anything else because person() reads object_, which no lock guards.
    if (!dispatch::isMainThread()) {
        const std::weak_ptr<ns::Object> weak = weak_from_this();
        dispatch::onMain([weak, object] {
            if (const auto self = std::static_pointer_cast<CSGridButton>(weak.lock())) self->avatarDidLoad(object);
        });
        return;
    }
    const auto photo = std::dynamic_pointer_cast<KMOMgtPubUserPhoto>(object);
    const auto who = person();
    // A record without a JID never equals the person's, so it is ignored like one for somebody
    // else.
    if (!photo || !who || photo->jid() != std::optional<std::string>(who->JID()) || !photo->photoFilePath()) return;
    gfx::Image image = gfx::Image::fromFile(*photo->photoFilePath());
    if (image.isNull()) return;
    applyAvatar(std::move(image), who, onlineStatus_);
}

void CSGridButton::gridButtonClick()
{
    // Without a handler a tap does nothing. The object passed is null if none has been bound.
    if (handler_) handler_(object_);
}

void CSGridButton::layoutSubviews()
{
    ui::View::layoutSubviews();
    // Layout runs repeatedly, but deleteButton() returns the existing mark after the first pass,
    // so only one is ever added.
    if (contactGridStyle(style_).deleteMark) (void)deleteButton();
}

std::shared_ptr<ui::View> CSGridButton::hitTest(gfx::Point point, const ui::Event* event)
{
    // Hidden places, places that take no touches and points outside answer as any view does.
    if (!ui::View::hitTest(point, event)) return nullptr;
    // The mark is tested first because it overlaps the avatar's corner. In style 4 the avatar
    // starts at x 12, y 14 and the mark covers x 47 to 65, y 6 to 24: a touch at (50, 20) lies in
    // both and goes to the mark, while (50, 30) goes to the avatar, as does a touch on the name.
    if (deleteButton_ && !deleteButton_->isHidden() && deleteButton_->frame().contains(point)) return deleteButton_;
    return button_;
}
