#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace gfx {
class Image;
}
class CEIMContact;

// A person's presence and picture as every screen shows them: whether the contact counts as
// online and whether it is the signed-in user, its avatar (the stored photo or the default of
// its kind, greyed while offline), its presence badges, and the download of a missing photo.
//
// Photos live in the signed-in user's photo folder (KSUserPhotoDirectory of its JID). A photo
// name, whether the server gave it (PhotoName) or it is made from a JID, must be one safe path
// component (ns::FileManager::isSafePathComponent); any other name counts as no photo, so that
// no file outside the folder is ever read.
//
// Nothing is kept. Every operation runs on the caller's thread (the main thread in the screens);
// the answer of a download arrives on the main thread.

// Posted on the default centre after a photo download was answered (a picture, or "no photo");
// the object is the KMOMgtPubUserPhoto record (jid, photoFilePath).
inline constexpr const char* kContactAvatarDidLoad = "kContactAvatarDidLoad";

// Status 1 and a non-zero OnlineStatus.
bool isOnline(const CEIMContact& contact);
// The very object the service facade holds as the signed-in user (identity, not JID).
bool isMe(const CEIMContact& contact);

// The signed-in user's photo folder; empty while nobody is signed in (or for an unusable JID).
std::filesystem::path signedInPhotoDirectory();
// The file `name` in `folder`, when the name is one safe path component and the folder is
// known; nullopt otherwise.
std::optional<std::filesystem::path> photoFileIn(const std::filesystem::path& folder, const std::optional<std::string>& name);

// avatar(contact, true).
gfx::Image avatar(const CEIMContact& contact);
// Null while nobody is signed in. The stored photo when PhotoName names a file of the photo
// folder (null when that file does not decode), else "online" for an own-company contact
// (Type 7), "corp_online" for a partner (8) or stranger (9), null for any other type; tinted
// with KVAvatarMaskColor when `greyWhenOffline` and the contact is offline.
gfx::Image avatar(const CEIMContact& contact, bool greyWhenOffline);

// The badge of a directory row, null when none: nothing while the signed-in user is offline;
// an online contact by LoginType: 3 "web", 2 "iphone_online", 1 "busy" (OnlineStatus 30, 31) or
// "away" (20...23); an offline contact "iphone_online" when its PushStatus is set.
gfx::Image avatarWithState(const CEIMContact& contact);
// The badge of a message row or bubble, null when none: nothing while the signed-in user is
// offline; an own-company contact by LoginType as above, online or not; a partner "corp".
gfx::Image avatarWithStateInMessageView(const CEIMContact& contact);

// Hands `block` (when given) the contact's avatar at once, exactly once: the photo of the photo
// folder named by PhotoName (or "<JID>.jpg" when the contact has no PhotoName), else the default
// of its kind, greyed as avatar() greys. When the file is missing and the stored card does not
// say the person has no photo, asks the management service for it. A photo written (code 0),
// or the answer that the person has none (code 301), is recorded through the facade (the
// contact's PhotoName and card), then kContactAvatarDidLoad is posted; every other answer is
// dropped without a word. Nothing for a null contact or an empty name.
void avatarWithContactwithOnlineStatusavatarBlock(const std::shared_ptr<CEIMContact>& contact, bool greyWhenOffline,
                                                 const std::function<void(const gfx::Image&)>& block);
