#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace gfx {
class Image;
}

// The shell's small helpers, free functions usable from any screen.

// The user-visible text of `key` from the string table of the app-wide language ("29" for
// traditional Chinese, "31" otherwise); the key itself when the table has no entry.
std::string stringWithKey(std::string_view key);

// `format` with `values` put in, in order, for its "%@", "%d", "%i", "%u", "%ld" and "%lu"
// placeholders ("%%" is one "%"). A value goes in as it stands: a "%" or "{" in it is text. A
// placeholder without a value and any other "%" stay as written; values beyond the placeholders
// are left out. Never throws.
std::string stringWithFormat(std::string_view format, const std::vector<std::string>& values);
// The text of `key` filled in the same way.
std::string stringWithKeyFormat(std::string_view key, const std::vector<std::string>& values);
// `format` (a string table's text) with its first number placeholder replaced by `n`.
std::string stringWithFormatNumber(std::string_view format, std::size_t n);

// The skin picture "Resource/Skins/<name>" of the bundle; a null image when missing.
gfx::Image skinImage(std::string_view name);

// The new-message sound: the first call only makes the sound. Later calls play it when the sound
// switch is on, the previous sound has finished and no voice clip is being recorded or played,
// and vibrate when the vibration switch is on. Safe from any thread: of two calls at once only
// one starts the sound.
void playSound();
// Makes the sound from "Resource/Sound/msg_coming.wav" when not made yet; whether it exists.
bool createSystemSoundID();
// The sound's completion: another sound may start.
void inCompletionRoutine();
// Whether a new-message sound started and has not finished yet.
bool isSoundPlaying();
// Forgets the sound and the playing flag (tests).
void resetSoundForTesting();

// A new room id: GMT time "yyyyMMddHHmmss_SSS", "_", the user's id, "@cf.", the company id.
std::string roomID();

// `image` drawn into a new picture of exactly width x height points, scaled to cover it, the
// surplus cut 40 % before and 60 % after along the longer side.
gfx::Image getImageFromImage(const gfx::Image& image, double width, double height);

// `path` unchanged (the picture senders call it after writing a picture).
inline const std::string& translate(const std::string& path, int /*quality*/) { return path; }

std::filesystem::path PathForBundleResource(std::string_view name);
std::filesystem::path PathForDocumentsResource(std::string_view name);
bool fileExistsAtPath(const std::filesystem::path& path);

// Whether the image picker can use a camera (this client's picker has none).
bool hasCamera();

// The kind of a file extension ("jpg", "doc", ... "unknown"), compared in lower case.
std::string transformExtension(std::string_view extension);
// The icon of that kind, from the skins.
gfx::Image thumbnail(std::string_view extension);
