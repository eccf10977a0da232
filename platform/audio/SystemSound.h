#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace audio {

// Short alert sounds and the vibration, as the device's system sounds: a sound is made from a
// WAV file and gets an id; playing it is recorded (the devices here have no alert channel, so
// the play log is what a test or the null backend observes) and its completion runs on the main
// queue once the clip's length has passed on the dispatch clock. Thread-safe.
class SystemSound {
public:
    using Id = std::uint32_t;
    // The vibration's id; it plays no file and has no completion.
    static constexpr Id kVibrate = 4095;

    // A new id for the WAV file at `path`; 0 when the file is missing or not a WAV.
    static Id create(const std::filesystem::path& path);
    // Forgets the sound (its completion too).
    static void dispose(Id id);
    // Replaces the completion of `id` (run on the main queue after each play ends).
    static void setCompletion(Id id, std::function<void()> completion);
    // Plays `id` (kVibrate vibrates); unknown ids are ignored.
    static void play(Id id);

    // Every id played since the last clear, in order.
    static std::vector<Id> played();
    static void clearPlayed();
};

}  // namespace audio
