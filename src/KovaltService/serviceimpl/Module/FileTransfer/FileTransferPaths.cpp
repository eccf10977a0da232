/*
 * Works out where a transfer's file belongs on the device and vets the names, addresses and paths
 * that arrive with it. A path starts from the current account's JID; the conversation form picks a
 * table of folder functions, the file kind picks one entry, and that function is called with the
 * account and the peer. Failure shows as an empty string or nullopt, so callers must test the
 * result before using it. Nothing is cached: the account is read again on each call.
 */
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferPaths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "platform/foundation/FileManager.h"

namespace fttaskpaths {

namespace {

// Counted in bytes, not characters, so a name in a multi-byte script reaches it with fewer
// letters.
constexpr std::size_t kMaxComponentBytes = 255;

using FolderFn = std::filesystem::path (*)(std::string_view, std::string_view);

// The folder function of a kind of file (FileType / sendType 0 to 4) for one form of
// conversation; null for kinds without a folder there.
struct FormFolders {
    // The tables below fill these by position, so a change of order here must be made in every
    // table.
    FolderFn recvFiles, faces, images, audio, video;
    FolderFn forKind(int kind) const
    {
        switch (kind) {
        case kFTFileOrdinary: return recvFiles;
        case kFTFileCustomEmoticon: return faces;
        case kFTFileImage: return images;
        case kFTFileVoice: return audio;
        case kFTFileVideo: return video;
        default: return nullptr;
        }
    }
};

// Stored tasks keep custom emoticons with the pictures of their conversation.
constexpr FormFolders kGroupFolders{KSRecvFilesGroupDirectory, KSImageGroupDirectory, KSImageGroupDirectory,
                                    KSAudioGroupDirectory, KSVideoGroupDirectory};
constexpr FormFolders kRoomFolders{KSRecvFilesRoomDirectory, KSImageRoomDirectory, KSImageRoomDirectory,
                                   KSAudioRoomDirectory, KSVideoRoomDirectory};
constexpr FormFolders kUserFolders{KSRecvFilesUserDirectory, KSImageUserDirectory, KSImageUserDirectory,
                                   KSAudioUserDirectory, KSVideoUserDirectory};
// An offer's folders: a custom emoticon goes to the faces folder.
constexpr FormFolders kOfferFolders{KSRecvFilesUserDirectory, KSUDefFacesUserDirectory, KSImageUserDirectory,
                                    KSAudioUserDirectory, KSVideoUserDirectory};

// The JID of the first recipient of a sending task ("user@company"); empty without one.
std::string firstRecipient(const CEIMFTTask& task)
{
    const auto to = task.Tos();
    if (!to || to->ToElementList().empty() || !to->ToElementList().front()) return {};
    const auto& first = to->ToElementList().front();
    return first->ToUsers() + "@" + first->CompanyID();
}

std::string joined(const std::filesystem::path& folder, const std::string& name)
{
    // Without the folder test, an empty folder joined with "a.txt" would give the relative path
    // "a.txt", resolved against the working directory.
    if (folder.empty() || !ns::FileManager::isSafePathComponent(name)) return {};
    return (folder / name).string();
}

// Cuts `text` to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string cutUtf8(std::string_view text, std::size_t bytes)
{
    if (text.size() <= bytes) return std::string(text);
    // text[end] is the first byte dropped; while it is a continuation byte the cut moves back to
    // the start of its character. "aé" (61 C3 A9) cut to 2 bytes steps back from A9 to C3 and
    // gives "a".
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

}  // namespace

std::string userJid()
{
    const auto me = CoreData::sharedCoreData()->curContact();
    return me ? me->JID() : std::string();
}

std::optional<std::string> localPathOf(const CEIMFTTask& task)
{
    const std::string jid = userJid();
    if (jid.empty()) return std::nullopt;
    const FormFolders* folders = nullptr;
    std::string peer;
    switch (task.FormType()) {
    case kFTFormGroupMsg:
    case kFTFormGroupShare:
        folders = &kGroupFolders;
        peer = task.GroupID();
        break;
    case kFTFormRoom:
        folders = &kRoomFolders;
        peer = task.RoomID();
        break;
    case kFTFormSingleChat:
        folders = &kUserFolders;
        // Both directions of a chat share the other party's folder: the recipient's when sending,
        // the sender's when receiving.
        peer = task.TaskType() == kFTTaskSend ? firstRecipient(task) : task.SenderJID();
        break;
    default: return std::nullopt;
    }
    const FolderFn folder = folders->forKind(task.FileType());
    if (folder == nullptr || peer.empty()) return std::nullopt;
    // An unsafe name is refused here, not repaired as safeFileName would do.
    std::string path = joined(folder(jid, peer), task.FileInfo()->FileName());
    if (path.empty()) return std::nullopt;
    return path;
}

std::string offerFolder(int sendType, std::string_view peer)
{
    const std::string jid = userJid();
    const FolderFn folder = kOfferFolders.forKind(sendType);
    if (jid.empty() || folder == nullptr) return {};
    return folder(jid, peer).string();
}

bool isWebAddress(const std::string& url)
{
    const auto lower = [&](std::size_t n) {
        std::string head = url.substr(0, n);
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
        return head;
    };
    const bool scheme = lower(7) == "http://" || lower(8) == "https://";
    // Bytes are compared unsigned; as negative chars, UTF-8 bytes would count as below 0x20.
    const bool clean = std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
    return scheme && clean && url.size() > 8;
}

std::string safeFileName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(c == '/' || c == '\\' || u < 0x20 || u == 0x7F ? '_' : c);
    }
    if (out.empty() || out == "." || out == "..") return "file";
    if (out.size() > kMaxComponentBytes) {
        const auto dot = out.rfind('.');
        // The extension survives only if it has at most 16 bytes with its dot and the dot is not
        // the first character. A 300-byte name ending in ".txt" keeps 251 bytes plus 4, making
        // 255.
        const std::string ext = dot != std::string::npos && dot > 0 && out.size() - dot <= 16 ? out.substr(dot) : "";
        out = cutUtf8(out, kMaxComponentBytes - ext.size()) + ext;
    }
    return out;
}

std::string numberedFileName(const std::string& name, int n)
{
    const std::string mark = "(" + std::to_string(n) + ")";
    const auto dot = name.rfind('.');
    // A leading dot does not start an extension: ".profile" becomes ".profile(1)", while
    // "a.tar.gz" becomes "a.tar(1).gz".
    if (dot == std::string::npos || dot == 0) return name + mark;
    return name.substr(0, dot) + mark + name.substr(dot);
}

bool isInsideAccountHome(const std::string& path)
{
    const std::string jid = userJid();
    if (jid.empty() || path.empty()) return false;
    const auto home = KSHomeDirectoryForJID(jid, false);
    if (home.empty()) return false;
    std::error_code ec;
    // Resolves links and ".." in both paths before they are compared, and accepts a target that
    // does not exist yet. An error counts as outside.
    const auto base = std::filesystem::weakly_canonical(home, ec);
    if (ec) return false;
    const auto target = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    // Compares whole components, not text: for the home "/u/a", the path "/u/ab" yields "../ab"
    // and is outside, though it shares the prefix.
    const auto rel = target.lexically_relative(base);
    return !rel.empty() && rel != "." && *rel.begin() != "..";
}

}  // namespace fttaskpaths
