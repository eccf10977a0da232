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
    return checkpath(KSApplicationDirectory(true) / jid / kind);
}

// ROOT/JID/<kind>/<component>, every level created; empty when the JID or the component is
// unsafe, checked before anything is created.
fs::path conversationFolder(std::string_view jid, std::string_view kind, std::string_view component)
{
    if (!ns::FileManager::isSafePathComponent(jid) || !ns::FileManager::isSafePathComponent(component)) return {};
    return checkpath(accountFolder(jid, kind) / component);
}

fs::path groupFolder(std::string_view jid, std::string_view kind, std::string_view groupId)
{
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
    if (!ns::FileManager::isSafePathComponent(jid)) return {};
    const fs::path home = KSApplicationDirectory(true) / jid;
    return create ? checkpath(home) : home;
}

fs::path KSLogDirectory() { return deviceFolder("Log"); }
fs::path KSSkinDirectory() { return deviceFolder("skins"); }
fs::path KSWapChannelImagesDirectory() { return checkpath(KSSkinDirectory() / "WapChannelImages"); }
fs::path KSSysTempDirectory() { return deviceFolder("systemp"); }

fs::path KSMsgRecordsDirectory(std::string_view jid) { return accountFolder(jid, kMsgRecords); }
fs::path KSUserPhotoDirectory(std::string_view jid) { return accountFolder(jid, kUserPhotos); }
fs::path KSAudioDirectory(std::string_view jid) { return accountFolder(jid, kAudio); }
fs::path KSVideoDirectory(std::string_view jid) { return accountFolder(jid, kVideo); }
fs::path KSImageDirectory(std::string_view jid) { return accountFolder(jid, kImage); }
fs::path KSRecvFilesDirectory(std::string_view jid) { return accountFolder(jid, kRecvFiles); }
fs::path KSUdefFacesDirectory(std::string_view jid) { return accountFolder(jid, kUdefFaces); }

fs::path KSAudioUserDirectory(std::string_view jid, std::string_view peer) { return conversationFolder(jid, kAudio, peer); }
fs::path KSVideoUserDirectory(std::string_view jid, std::string_view peer) { return conversationFolder(jid, kVideo, peer); }
fs::path KSImageUserDirectory(std::string_view jid, std::string_view peer) { return conversationFolder(jid, kImage, peer); }
fs::path KSRecvFilesUserDirectory(std::string_view jid, std::string_view peer)
{
    return conversationFolder(jid, kRecvFiles, peer);
}
fs::path KSUDefFacesUserDirectory(std::string_view jid, std::string_view peer)
{
    return conversationFolder(jid, kUdefFaces, peer);
}

fs::path KSAudioRoomDirectory(std::string_view jid, std::string_view roomId) { return conversationFolder(jid, kAudio, roomId); }
fs::path KSVideoRoomDirectory(std::string_view jid, std::string_view roomId) { return conversationFolder(jid, kVideo, roomId); }
fs::path KSImageRoomDirectory(std::string_view jid, std::string_view roomId) { return conversationFolder(jid, kImage, roomId); }
fs::path KSRecvFilesRoomDirectory(std::string_view jid, std::string_view roomId)
{
    return conversationFolder(jid, kRecvFiles, roomId);
}

fs::path KSAudioGroupDirectory(std::string_view jid, std::string_view groupId) { return groupFolder(jid, kAudio, groupId); }
fs::path KSVideoGroupDirectory(std::string_view jid, std::string_view groupId) { return groupFolder(jid, kVideo, groupId); }
fs::path KSImageGroupDirectory(std::string_view jid, std::string_view groupId) { return groupFolder(jid, kImage, groupId); }
fs::path KSRecvFilesGroupDirectory(std::string_view jid, std::string_view groupId)
{
    return groupFolder(jid, kRecvFiles, groupId);
}
fs::path KSUDefFacesGroupDirectory(std::string_view jid, std::string_view groupId)
{
    return groupFolder(jid, kUdefFaces, groupId);
}
