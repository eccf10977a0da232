#pragma once

#include <filesystem>
#include <string_view>

// The on-device directory layout of the service. Everything lives under ROOT, the folder
// "Kovalt" in the Documents directory of the data root:
//
//   ROOT/Log, ROOT/skins, ROOT/skins/WapChannelImages, ROOT/systemp     device-wide
//   ROOT/<JID>                                                          an account's home
//   ROOT/<JID>/{MsgRecords,UserPhotos,Audio,Video,Image,RecvFiles,UdefFaces}
//   ROOT/<JID>/{Audio,Video,Image,RecvFiles,UdefFaces}/<PEER>           one single chat
//   ROOT/<JID>/{Audio,Video,Image,RecvFiles}/<ROOM>                     one room
//   ROOT/<JID>/{Audio,Video,Image,RecvFiles,UdefFaces}/group-<GROUP>    one user-defined group
//
// Every function answers the path and creates the folders it names on demand (through
// checkpath); only KSApplicationDirectory(false) and KSHomeDirectoryForJID(jid, false) leave
// their last level alone. Every function but KSApplicationDirectory(false) creates ROOT.
//
// Account JIDs, peer JIDs, room ids and group ids come from servers and peers. Each must be one
// safe path component (ns::FileManager::isSafePathComponent: not empty, at most 255 bytes, no
// "/", "\\", NUL or other control character, not "." or ".."). A function given anything else
// creates nothing and answers an empty path, which callers treat as a failure; in particular no
// function ever answers ROOT itself (or a kind folder) for an empty id.
//
// Thread-safe: the functions keep no state; two threads creating the same folder both succeed.

// Creates the folder `path` with any missing parents when nothing exists there. A failed
// creation is logged and otherwise ignored: the caller finds out when it uses the path.
// Answers `path` unchanged.
std::filesystem::path checkpath(const std::filesystem::path& path);

// ROOT; created when `create`.
std::filesystem::path KSApplicationDirectory(bool create);
// ROOT/JID, created only when `create` (ROOT always is); empty for an unsafe JID.
std::filesystem::path KSHomeDirectoryForJID(std::string_view jid, bool create);

// Device-wide folders, created.
std::filesystem::path KSLogDirectory();
std::filesystem::path KSSkinDirectory();
std::filesystem::path KSWapChannelImagesDirectory();
std::filesystem::path KSSysTempDirectory();

// The account's folders, created (with the home); empty for an unsafe JID.
std::filesystem::path KSMsgRecordsDirectory(std::string_view jid);
std::filesystem::path KSUserPhotoDirectory(std::string_view jid);
std::filesystem::path KSAudioDirectory(std::string_view jid);
std::filesystem::path KSVideoDirectory(std::string_view jid);
std::filesystem::path KSImageDirectory(std::string_view jid);
std::filesystem::path KSRecvFilesDirectory(std::string_view jid);
std::filesystem::path KSUdefFacesDirectory(std::string_view jid);

// The folder of one single chat (`peer` is the peer's JID), created; empty when either id is
// unsafe.
std::filesystem::path KSAudioUserDirectory(std::string_view jid, std::string_view peer);
std::filesystem::path KSVideoUserDirectory(std::string_view jid, std::string_view peer);
std::filesystem::path KSImageUserDirectory(std::string_view jid, std::string_view peer);
std::filesystem::path KSRecvFilesUserDirectory(std::string_view jid, std::string_view peer);
std::filesystem::path KSUDefFacesUserDirectory(std::string_view jid, std::string_view peer);

// The folder of one room, created; empty when either id is unsafe. Rooms have no emoticons.
std::filesystem::path KSAudioRoomDirectory(std::string_view jid, std::string_view roomId);
std::filesystem::path KSVideoRoomDirectory(std::string_view jid, std::string_view roomId);
std::filesystem::path KSImageRoomDirectory(std::string_view jid, std::string_view roomId);
std::filesystem::path KSRecvFilesRoomDirectory(std::string_view jid, std::string_view roomId);

// The folder "group-<groupId>" of one user-defined group, created; empty when either id is
// unsafe (or "group-<groupId>" is longer than a component may be).
std::filesystem::path KSAudioGroupDirectory(std::string_view jid, std::string_view groupId);
std::filesystem::path KSVideoGroupDirectory(std::string_view jid, std::string_view groupId);
std::filesystem::path KSImageGroupDirectory(std::string_view jid, std::string_view groupId);
std::filesystem::path KSRecvFilesGroupDirectory(std::string_view jid, std::string_view groupId);
std::filesystem::path KSUDefFacesGroupDirectory(std::string_view jid, std::string_view groupId);
