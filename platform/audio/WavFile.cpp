#include "platform/audio/WavFile.h"

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/audio/AudioTypes.h"

namespace audio {
namespace {

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

constexpr std::size_t kHeaderSize = 44;

std::array<std::uint8_t, kHeaderSize> header(std::uint32_t dataBytes)
{
    std::array<std::uint8_t, kHeaderSize> h{};
    std::memcpy(h.data(), "RIFF", 4);
    put32(h.data() + 4, 36 + dataBytes);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(h.data() + 16, 16);
    put16(h.data() + 20, 1);                                   // PCM
    put16(h.data() + 22, 1);                                   // one channel
    put32(h.data() + 24, kSampleRate);
    put32(h.data() + 28, kSampleRate * kBytesPerSample);       // bytes per second
    put16(h.data() + 32, kBytesPerSample);                     // block align
    put16(h.data() + 34, 16);                                  // bits per sample
    std::memcpy(h.data() + 36, "data", 4);
    put32(h.data() + 40, dataBytes);
    return h;
}

}  // namespace

std::optional<std::vector<std::int16_t>> parseWav(const std::uint8_t* data, std::size_t size)
{
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) return std::nullopt;
    bool formatOk = false;
    std::size_t pos = 12;
    // Walk the chunks: each is an id, a 32-bit size and the body, padded to an even length.
    while (size - pos >= 8) {
        const std::uint8_t* chunk = data + pos;
        const std::uint32_t length = le32(chunk + 4);
        const std::size_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || size - body < 16) return std::nullopt;
            const std::uint8_t* f = data + body;
            formatOk = le16(f) == 1 && le16(f + 2) == 1 && le32(f + 4) == kSampleRate && le16(f + 14) == 16;
            if (!formatOk) return std::nullopt;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!formatOk) return std::nullopt;
            const std::size_t available = std::min<std::size_t>(length, size - body);
            std::vector<std::int16_t> samples(available / 2);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i] = static_cast<std::int16_t>(le16(data + body + 2 * i));
            }
            return samples;
        }
        if (length > size - body) return std::nullopt;
        pos = body + length + (length & 1u);
        if (pos > size) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::vector<std::int16_t>> readWavFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseWav(bytes.data(), bytes.size());
}

WavWriter::~WavWriter() { close(); }

bool WavWriter::open(const std::filesystem::path& path)
{
    close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    dataBytes_ = 0;
    failed_ = false;
    const auto h = header(0);
    failed_ = std::fwrite(h.data(), 1, h.size(), file_) != h.size();
    return true;
}

void WavWriter::write(const std::int16_t* samples, std::size_t count)
{
    if (!file_ || count == 0) return;
    std::vector<std::uint8_t> bytes(count * 2);
    for (std::size_t i = 0; i < count; ++i) put16(bytes.data() + 2 * i, static_cast<std::uint16_t>(samples[i]));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
    dataBytes_ += static_cast<std::uint32_t>(bytes.size());
}

bool WavWriter::close()
{
    if (!file_) return !failed_;
    const auto h = header(dataBytes_);
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), file_) != h.size()) failed_ = true;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

bool writeWavFile(const std::filesystem::path& path, const std::vector<std::int16_t>& samples)
{
    WavWriter writer;
    if (!writer.open(path)) return false;
    writer.write(samples.data(), samples.size());
    return writer.close();
}

}  // namespace audio
