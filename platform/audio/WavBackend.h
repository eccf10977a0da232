#pragma once

#include <filesystem>

#include "platform/audio/Backend.h"

namespace audio {

// Clock-paced devices (ClockDevice) over WAV files: each capture reads the input file from its
// start (then silence), each playback replaces the output file with what it played, closed
// when the playback's device is closed. An empty path means silence in, nothing kept out.
class WavBackend : public Backend {
public:
    WavBackend(std::filesystem::path input, std::filesystem::path output);

    std::string name() const override { return "wav"; }
    bool hasInputDevice() const override { return true; }
    bool hasOutputDevice() const override { return true; }
    std::string currentRouteName() const override { return "Speaker"; }

    // Capture fails with kDeviceFailed when the input file is not a readable WAV file of the
    // module's format; playback when the output file cannot be created.
    std::unique_ptr<Device> openCapture(CaptureIo io, int& status) override;
    std::unique_ptr<Device> openPlayback(PlaybackIo io, int& status) override;

private:
    std::filesystem::path input_;
    std::filesystem::path output_;
};

}  // namespace audio
