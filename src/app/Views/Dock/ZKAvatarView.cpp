/*
 * Shows a round avatar button for either an observed contact or, when there is no current contact,
 * the management user. A contact's picture is read when it is set and again on each observed
 * change. The management picture comes from a stored file, or else from a placeholder that a
 * network answer may replace. Asynchronous callbacks hold self_, a shared cell with the view's
 * address, and look into it on the main queue, so they can outlive the view.
 */
#include "app/Views/Dock/ZKAvatarView.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMLocContact.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "MgtService/MGTHttpRespose.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIImage+UIImageUtils.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"

namespace {

// The stored photo of the management user `jid`: "<jid>.jpeg", else "<jid>.jpg", in the user's
// photo folder; none when the JID does not make one safe file name, or neither file is there.
std::optional<std::filesystem::path> managementPhotoFile(const std::string& jid)
{
    for (const char* extension : {".jpeg", ".jpg"}) {
        const std::string name = jid + extension;
        // Checked before the name is joined to a folder, since the JID comes from the user record
        // and becomes part of a path.
        if (!ns::FileManager::isSafePathComponent(name)) return std::nullopt;
        const std::filesystem::path folder = KSUserPhotoDirectory(jid);
        if (folder.empty()) return std::nullopt;
        // With the error code overload a failing lookup counts as no file instead of throwing.
        std::error_code error;
        const auto file = folder / name;
        if (std::filesystem::is_regular_file(file, error)) return file;
    }
    return std::nullopt;
}

}  // namespace

ZKAvatarView::ZKAvatarView() : ui::View(gfx::Rect{0, 0, 71, 71})
{
    avatarButton_ = std::make_shared<ui::Button>(gfx::Rect{10, 10, kButtonSide, kButtonSide});
    // Half the side, cut to a whole number: a side of 51 would give a radius of 25.
    avatarButton_->layer().setCornerRadius(double(int(kButtonSide / 2)));
    avatarButton_->setClipsToBounds(true);
    addSubview(avatarButton_);
    if (auto own = KovaltService::sharedKovaltService().curContact()) {
        setContact(std::move(own));
    } else {
        showManagementPicture();
    }
}

// Empties the shared cell first, so that callbacks still queued find null and return. They read it
// on the main queue, so the view has to be destroyed on the main thread too.
ZKAvatarView::~ZKAvatarView()
{
    *self_ = nullptr;
    unregisterFromKVO();
}

void ZKAvatarView::setPicture(const gfx::Image& image) { avatarButton_->setBackgroundImage(image, ui::ControlStateNormal); }

void ZKAvatarView::showManagementPicture()
{
    const auto& user = sharedMGTService().user();
    // A missing user or JID becomes an empty string, which then goes through the same file name
    // checks.
    const std::string jid = user && user->JID() ? *user->JID() : std::string();
    if (const auto file = managementPhotoFile(jid)) {
        // A file that is there but cannot be read as an image falls through to the placeholder and
        // the request.
        if (const auto image = gfx::Image::fromFile(*file)) {
            setPicture(image);
            return;
        }
    }
    // The tinted placeholder stays until a photo arrives, and for good if none does.
    setPicture(UIImageUtils::imageWithGradientTintColor(skinImage("online"), gfx::Color::rgb(213 / 255.0, 217 / 255.0, 222 / 255.0)));
    // A JID that makes no safe file name is not asked for either.
    if (!ns::FileManager::isSafePathComponent(jid + ".jpg")) return;
    (void)sharedMGTService().avatarWithJIDdataFromNetusingBlock(
        jid, true, [link = self_](int, const std::shared_ptr<MGTHttpRespose>& response) {
            const auto photo = response ? response->outParam().objectAs<KMOMgtPubUserPhoto>() : nullptr;
            if (!photo || !photo->photoFilePath()) return;
            const std::string path = *photo->photoFilePath();
            // The path is copied out of the response, so the main queue block does not depend on
            // the response object.
            dispatch::mainQueue().async([link, path] {
                ZKAvatarView* self = *link;
                // A contact set while the request was running takes precedence over the late
                // management photo.
                if (!self || self->contact_) return;
                if (const auto image = gfx::Image::fromFile(path)) self->setPicture(image);
            });
        });
}

void ZKAvatarView::setContact(std::shared_ptr<CEIMContact> contact)
{
    if (contact == contact_) return;
    // Must come before contact_ is replaced, because the tokens are removed from the contact they
    // were registered on.
    unregisterFromKVO();
    contact_ = std::move(contact);
    registerForKVO();
    // Clearing the contact ends the observation but leaves the last picture on the button.
    if (!contact_) return;
    if (const auto image = avatar(*contact_)) setPicture(image);
}

void ZKAvatarView::addTargetactionforControlEvents(const void* target, std::string name, unsigned events,
                                                   ui::Control::Action action)
{
    avatarButton_->addTarget(target, std::move(name), events, std::move(action));
}

// Ignores the orientation: the view returns to its fixed frame and the button to (10, 10) with its
// present size.
void ZKAvatarView::ratoteToOrientation(int)
{
    setFrame({0, 0, 71, 71});
    const gfx::Rect frame = avatarButton_->frame();
    avatarButton_->setFrame({10, 10, frame.width(), frame.height()});
}

std::vector<std::string> ZKAvatarView::observableKeypaths() { return {"PhotoName", "OnlineStatus"}; }

void ZKAvatarView::registerForKVO()
{
    if (!contact_) return;
    for (const std::string& keyPath : observableKeypaths()) {
        // The change's own value is not used. The picture is read again on the main queue from
        // whichever contact the view holds by then, so a late change of a former contact cannot
        // bring back its picture.
        observations_.push_back(contact_->addObserver(keyPath, ns::ObserveNew, [link = self_](const ns::Change&) {
            dispatch::mainQueue().async([link] {
                ZKAvatarView* self = *link;
                if (!self || !self->contact_) return;
                if (const auto image = avatar(*self->contact_)) self->setPicture(image);
            });
        }));
    }
}

// Removes each token through the contact, or cancels it directly when there is none. Clearing the
// list makes a second call do nothing, as happens when the destructor follows setContact with
// null.
void ZKAvatarView::unregisterFromKVO()
{
    for (const auto& token : observations_) {
        if (contact_) contact_->removeObserver(token);
        else if (token) token->cancel();
    }
    observations_.clear();
}
