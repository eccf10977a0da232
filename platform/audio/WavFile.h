#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace audio {

// Reads a whole WAV file of 16-bit PCM at the module's format (8000 Hz, one channel). Returns
// nothing when the file cannot be read or is not such a file (other rate, width or channel
// count, a cut header, chunk sizes that run past the end). A data chunk cut short by the end of
// the file yields the whole samples it has.
std::optional<std::vector<std::int16_t>> readWavFile(const std::filesystem::path& path);

// The same, from bytes in memory.
std::optional<std::vector<std::int16_t>> parseWav(const std::uint8_t* data, std::size_t size);

// Writes samples to a WAV file at the module's format, little-endian as the format wants.
// The header's sizes are written at close(); a writer destroyed open closes itself.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (replaces) the file and writes a header. False when it cannot be created.
    [[nodiscard]] bool open(const std::filesystem::path& path);
    void write(const std::int16_t* samples, std::size_t count);
    // Fixes the header's sizes and closes; false when a write failed.
    bool close();
    bool isOpen() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    std::uint32_t dataBytes_ = 0;
    bool failed_ = false;
};

// Writes a whole WAV file in one go; false on failure.
[[nodiscard]] bool writeWavFile(const std::filesystem::path& path, const std::vector<std::int16_t>& samples);

}  // namespace audio
