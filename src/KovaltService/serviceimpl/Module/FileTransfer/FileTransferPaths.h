#pragma once

#include <optional>
#include <string>
#include <string_view>

class CEIMFTTask;

// Where the files of transfer tasks live on the device: the folders of the on-device layout
// below the logged-in user's home (the account data store's current contact), one per peer,
// room or group and kind of file. Peer ids, room ids and file names come from servers and
// peers: a name is used only as one safe path component, and deletions are allowed only inside
// the account's home. No state; any thread.
namespace fttaskpaths {

// The logged-in user's JID; empty when no account is loaded.
std::string userJid();

// The local path of the task's file: its FileName in the folder of its form, peer and kind;
// nothing without an account, for an unsafe id or name, a kind without a folder, or a
// single-chat send without recipient.
std::optional<std::string> localPathOf(const CEIMFTTask& task);

// The folder for an offered file of `sendType` (0 received files, 1 custom faces, 2 images,
// 3 audio, 4 video) of `peer` (room id or sender JID); empty when there is none.
std::string offerFolder(int sendType, std::string_view peer);

// `name` as one safe path component: separators, NUL and control characters become '_', the
// names "." and ".." and the empty name become "file", and a name longer than a component may
// be is cut (at a character boundary, keeping its extension when it can).
std::string safeFileName(std::string_view name);

// `name` with "(n)" inserted before its extension ("a.txt" -> "a(1).txt", "a" -> "a(1)").
std::string numberedFileName(const std::string& name, int n);

// Whether `url` is an http or https address without spaces or control characters: the only
// transfer addresses from a server that reach the engine.
bool isWebAddress(const std::string& url);

// Whether `path` lies inside the logged-in user's home (never the home itself).
bool isInsideAccountHome(const std::string& path);

}  // namespace fttaskpaths
