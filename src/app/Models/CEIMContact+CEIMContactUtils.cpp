#include "app/Models/CEIMContact+CEIMContactUtils.h"

#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMunContact.h"
#include "EIMObject/CEIMvCard.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMContactActions.h"
#include "MgtService/MGTHttpRespose.h"
#include "MgtService/MGTService.h"
#include "NetDriver/HttpTransportCode.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSObject+KVUIColor.h"
#include "app/Helpers/UIImage+UIImageUtils.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"

namespace {

constexpr std::int32_t kAvatarPhotoAnswered = 0;  // the photo was fetched and written
constexpr std::int32_t kAvatarNoPhoto = 301;    // the person has no photo

std::shared_ptr<CEIMLocContact> signedInContact() { return KovaltService::sharedKovaltService().curContact(); }

bool signedInContactOnline()
{
    const auto me = signedInContact();
    return me && isOnline(*me);
}

// The picture as shown: tinted when asked to grey an offline contact.
gfx::Image avatarShown(const gfx::Image& picture, const CEIMContact& contact, bool greyWhenOffline)
{
    if (picture.isNull() || !greyWhenOffline || isOnline(contact)) return picture;
    return UIImageUtils::imageWithGradientTintColor(picture, KVAvatarMaskColor());
}

// The default picture of the contact's kind, null for a kind without one.
gfx::Image defaultAvatar(const CEIMContact& contact)
{
    switch (contact.Type()) {
    case kObjTypeLocContact:
        return skinImage("online");
    case kObjTypeUnContact:
    case kObjTypeStranger:
        return skinImage("corp_online");
    default:
        return {};
    }
}

// The presence badge of a contact that reports its state (LoginType 1), null when neither.
gfx::Image presenceBadge(const CEIMContact& contact)
{
    const std::int32_t status = contact.OnlineStatus();
    if (status >= kPresenceBusy && status <= kPresenceBusyLast) return skinImage("busy");
    if (status >= kPresenceAway && status <= kPresenceAwayLast) return skinImage("away");
    return {};
}

// The badge of a client kind: web, mobile, or a presence state; null for any other.
gfx::Image loginBadge(const CEIMContact& contact)
{
    switch (contact.LoginType()) {
    case kLoginTypeWeb:
        return skinImage("web");
    case kLoginTypeMobile:
        return skinImage("iphone_online");
    case kLoginTypeDesktop:
        return presenceBadge(contact);
    default:
        return {};
    }
}

// Records an answered download and tells the screens. Main thread (the management service's
// completions run there). The record names the person it is about; an answer about anyone but
// the contact asked for is not taken.
void recordAvatarDownload(const std::string& jid, int transport, const std::shared_ptr<MGTHttpRespose>& response)
{
    if (transport != kHttpReplyRead || !response) return;
    if (response->code() != kAvatarPhotoAnswered && response->code() != kAvatarNoPhoto) return;
    const auto photo = response->outParam().objectAs<KMOMgtPubUserPhoto>();
    if (!photo || (photo->jid() && *photo->jid() != jid)) return;
    KovaltService::sharedKovaltService().saveAvataravatarPath(jid, photo->photoFilePath());
    ns::NotificationCenter::defaultCenter().postNotificationName(kContactAvatarDidLoad, photo);
}

}  // namespace

bool isOnline(const CEIMContact& contact)
{
    return contact.Status() == kContactStatusActive && contact.OnlineStatus() != kPresenceOffline;
}

bool isMe(const CEIMContact& contact)
{
    const auto me = signedInContact();
    return me && me.get() == &contact;
}

std::filesystem::path signedInPhotoDirectory()
{
    const auto me = signedInContact();
    if (!me || me->JID().empty()) return {};
    return KSUserPhotoDirectory(me->JID());
}

std::optional<std::filesystem::path> photoFileIn(const std::filesystem::path& folder, const std::optional<std::string>& name)
{
    if (folder.empty() || !name || !ns::FileManager::isSafePathComponent(*name)) return std::nullopt;
    return folder / *name;
}

gfx::Image avatar(const CEIMContact& contact) { return avatar(contact, true); }

gfx::Image avatar(const CEIMContact& contact, bool greyWhenOffline)
{
    const std::filesystem::path folder = signedInPhotoDirectory();
    if (folder.empty()) return {};
    if (const auto file = photoFileIn(folder, contact.PhotoName()); file && fileExistsAtPath(*file))
        return avatarShown(gfx::Image::fromFile(*file), contact, greyWhenOffline);
    return avatarShown(defaultAvatar(contact), contact, greyWhenOffline);
}

gfx::Image avatarWithState(const CEIMContact& contact)
{
    if (!signedInContactOnline()) return {};
    if (isOnline(contact)) return loginBadge(contact);
    return contact.PushStatus() != 0 ? skinImage("iphone_online") : gfx::Image();
}

gfx::Image avatarWithStateInMessageView(const CEIMContact& contact)
{
    if (!signedInContactOnline()) return {};
    const ns::ClassInfo& kind = contact.objectClass();
    if (kind.isKindOf(CEIMLocContact::classInfo())) return loginBadge(contact);
    if (kind.isKindOf(CEIMunContact::classInfo())) return skinImage("corp");
    return {};
}

void avatarWithContactwithOnlineStatusavatarBlock(const std::shared_ptr<CEIMContact>& contact, bool greyWhenOffline,
                                                 const std::function<void(const gfx::Image&)>& block)
{
    if (!contact) return;
    const std::string name = contact->PhotoName() ? *contact->PhotoName() : contact->JID() + ".jpg";
    if (name.empty()) return;
    const std::filesystem::path folder = signedInPhotoDirectory();
    const auto file = photoFileIn(folder, name);
    if (file && fileExistsAtPath(*file)) {
        if (block) block(avatarShown(gfx::Image::fromFile(*file), *contact, greyWhenOffline));
        return;
    }
    if (block) block(avatarShown(defaultAvatar(*contact), *contact, greyWhenOffline));
    if (folder.empty()) return;
    // A stored card without a photo path says the person has none: no request.
    if (const auto card = loadVCardFromDatabase(*contact); card && card->PhotoFilePath().empty()) return;
    const std::string jid = contact->JID();
    (void)sharedMGTService().avatarWithJIDrelativePathusingBlock(
        jid, folder.string(),
        [jid](int transport, const std::shared_ptr<MGTHttpRespose>& response) { recordAvatarDownload(jid, transport, response); });
}
