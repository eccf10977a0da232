/*
 * Turns JIDs and ids into folder paths under ROOT and makes those folders on disk as they are
 * asked for. The account, conversation and group functions are thin: each passes a fixed kind name
 * to a helper in the unnamed namespace, which tests the ids, joins the path and hands it to
 * checkpath, where the creation happens. The ids have to be tested before
 * KSApplicationDirectory(true) runs, because that call already creates ROOT.
 */
#include "KovaltService/ServicePath.h"

#include <string>
#include <system_error>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/SystemLog.h"

namespace fs = std::filesystem;

namespace {

// The kind folders of an account, by their names in the layout.
constexpr std::string_view kMsgRecords = "MsgRecords";
constexpr std::string_view kUserPhotos = "UserPhotos";
constexpr std::string_view kAudio = "Audio";
constexpr std::string_view kVideo = "Video";
constexpr std::string_view kImage = "Image";
constexpr std::string_view kRecvFiles = "RecvFiles";
constexpr std::string_view kUdefFaces = "UdefFaces";
constexpr std::string_view kGroupPrefix = "group-";

// ROOT without creating it.
fs::path rootPath()
{
    return ns::FileManager::defaultManager().documentsDirectory() / "Kovalt";
}

// ROOT/<name>, both created.
fs::path deviceFolder(std::string_view name)
{
    return checkpath(KSApplicationDirectory(true) / name);
}

// ROOT/JID/<kind>, created with ROOT; empty for an unsafe JID (then nothing is created).
fs::path accountFolder(std::string_view jid, std::string_view kind)
{
    if (!ns::FileManager::isSafePathComponent(jid)) return {};
    // One call makes both the JID and the kind level, since checkpath asks for missing parents
    // too.
    return checkpath(KSApplicationDirectory(true) / jid / kind);
}

// ROOT/JID/<kind>/<component>, every level created; empty when the JID or the component is
// unsafe, checked before anything is created.
fs::path conversationFolder(std::string_view jid, std::string_view kind, std::string_view component)
{
    // The JID is tested here although accountFolder tests it too: its empty answer joined with the
    // component would be a relative path, so a folder "bob" would be created in the working
    // directory.
    if (!ns::FileManager::isSafePathComponent(jid) || !ns::FileManager::isSafePathComponent(component)) return {};
    return checkpath(accountFolder(jid, kind) / component);
}

fs::path groupFolder(std::string_view jid, std::string_view kind, std::string_view groupId)
{
    // Tested bare, before the prefix hides a bad id: an empty id would become "group-", which
    // passes as a component. The joined name is then tested for length: a 250-byte id passes here,
    // but with the 6-byte prefix it has 256 bytes, over the limit of 255, and conversationFolder
    // rejects it.
    if (!ns::FileManager::isSafePathComponent(groupId)) return {};
    return conversationFolder(jid, kind, std::string(kGroupPrefix) + std::string(groupId));
}

}  // namespace

fs::path checkpath(const fs::path& path)
{
    const ns::FileManager& files = ns::FileManager::defaultManager();
    if (path.empty() || files.fileExistsAtPath(path)) return path;
    std::error_code error;
    if (!files.createDirectoryAtPath(path, true, &error)) {
        ns::logWarning("[KovaltService] could not create the folder {}: {}", path.string(), error.message());
    }
    return path;
}

fs::path KSApplicationDirectory(bool create)
{
    return create ? checkpath(rootPath()) : rootPath();
}

fs::path KSHomeDirectoryForJID(std::string_view jid, bool create)
{
    // Without this test an empty JID would give ROOT itself and ".." its parent, and KSStatus
    // deletes the folder answered here with all its content.
    if (!ns::FileManager::isSafePathComponent(jid)) return {};
    const fs::path home = KSApplicationDirectory(true) / jid;
    return create ? checkpath(home) : home;
}

fs::path KSLogDirectory() { return deviceFolder("Log"); }
fs::path KSSkinDirectory() { return deviceFolder("skins"); }
fs::path KSWapChannelImagesDirectory() { return checkpath(KSSkinDirectory() / "WapChannelImages"); }
fs::path KSSysTempDirectory() { return deviceFolder("systemp"); }

// The account, conversation and group folder functions differ only in the kind folder.
#define KS_ACCOUNT_FOLDER(Name, kind) \
    fs::path Name(std::string_view jid) { return accountFolder(jid, kind); }
// Single chats and rooms share this macro, so their folders lie side by side under a kind; group
// folders carry the prefix, as in ROOT/JID/Audio/group-7.
#define KS_CONVERSATION_FOLDER(Name, kind) \
    fs::path Name(std::string_view jid, std::string_view id) { return conversationFolder(jid, kind, id); }
#define KS_GROUP_FOLDER(Name, kind) \
    fs::path Name(std::string_view jid, std::string_view groupId) { return groupFolder(jid, kind, groupId); }

KS_ACCOUNT_FOLDER(KSMsgRecordsDirectory, kMsgRecords)
KS_ACCOUNT_FOLDER(KSUserPhotoDirectory, kUserPhotos)
KS_ACCOUNT_FOLDER(KSAudioDirectory, kAudio)
KS_ACCOUNT_FOLDER(KSVideoDirectory, kVideo)
KS_ACCOUNT_FOLDER(KSImageDirectory, kImage)
KS_ACCOUNT_FOLDER(KSRecvFilesDirectory, kRecvFiles)
KS_ACCOUNT_FOLDER(KSUdefFacesDirectory, kUdefFaces)

KS_CONVERSATION_FOLDER(KSAudioUserDirectory, kAudio)
KS_CONVERSATION_FOLDER(KSVideoUserDirectory, kVideo)
KS_CONVERSATION_FOLDER(KSImageUserDirectory, kImage)
KS_CONVERSATION_FOLDER(KSRecvFilesUserDirectory, kRecvFiles)
KS_CONVERSATION_FOLDER(KSUDefFacesUserDirectory, kUdefFaces)

KS_CONVERSATION_FOLDER(KSAudioRoomDirectory, kAudio)
KS_CONVERSATION_FOLDER(KSVideoRoomDirectory, kVideo)
KS_CONVERSATION_FOLDER(KSImageRoomDirectory, kImage)
KS_CONVERSATION_FOLDER(KSRecvFilesRoomDirectory, kRecvFiles)

KS_GROUP_FOLDER(KSAudioGroupDirectory, kAudio)
KS_GROUP_FOLDER(KSVideoGroupDirectory, kVideo)
KS_GROUP_FOLDER(KSImageGroupDirectory, kImage)
KS_GROUP_FOLDER(KSRecvFilesGroupDirectory, kRecvFiles)
KS_GROUP_FOLDER(KSUDefFacesGroupDirectory, kUdefFaces)
