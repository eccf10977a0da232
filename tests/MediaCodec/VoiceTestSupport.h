/*
 * Builds and unpacks AMR narrow-band clips in memory for tests, and moves bytes to and from disk.
 * A clip is kAMRMagic followed by frames; a frame's first byte gives its type, and kBlockSize
 * turns that type into a payload size. Encoding and decoding call opencore-amrnb directly, which
 * gives tests a reference to compare against.
 */
#pragma once

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "MediaCodec/AMRFormat.h"

namespace kvtest {

// A clip made with the codec directly: frame i of `samples` encoded in modes[i % size].
inline std::vector<std::uint8_t> encodeClip(const std::vector<std::int16_t>& samples, const std::vector<Mode>& modes = {MR475})
{
    std::vector<std::uint8_t> clip(kAMRMagic.begin(), kAMRMagic.end());
    void* encoder = Encoder_Interface_init(0);
    unsigned char out[64];
    // Only whole frames are encoded; a tail shorter than kAMRFrameSamples is left out. `modes`
    // must not be empty, as its size is the divisor below.
    for (std::size_t i = 0; i + kAMRFrameSamples <= samples.size(); i += kAMRFrameSamples) {
        const Mode mode = modes[(i / kAMRFrameSamples) % modes.size()];
        const int n = Encoder_Interface_Encode(encoder, mode, samples.data() + i, out, 0);
        clip.insert(clip.end(), out, out + n);
    }
    Encoder_Interface_exit(encoder);
    return clip;
}

// Decodes a clip with the codec directly, each frame at the size its header gives.
inline std::vector<std::int16_t> decodeClip(const std::vector<std::uint8_t>& clip)
{
    std::vector<std::int16_t> samples;
    void* decoder = Decoder_Interface_init();
    for (std::size_t pos = kAMRMagic.size(); pos < clip.size();) {
        const std::size_t length = 1 + static_cast<std::size_t>(kBlockSize[amrFrameType(clip[pos])]);
        // A last frame cut short ends the loop, and the samples decoded before it are still
        // returned.
        if (length > clip.size() - pos) break;
        // The decoder takes a pointer without a length, so it gets a zero-padded copy of the
        // frame.
        unsigned char frame[64] = {};
        std::copy_n(clip.data() + pos, length, frame);
        short out[kAMRFrameSamples];
        Decoder_Interface_Decode(decoder, frame, out, 0);
        samples.insert(samples.end(), out, out + kAMRFrameSamples);
        pos += length;
    }
    Decoder_Interface_exit(decoder);
    return samples;
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A clip of `frames` frames all of one type, with zero payloads (for the estimate).
inline std::vector<std::uint8_t> clipOfType(int type, std::size_t frames)
{
    std::vector<std::uint8_t> clip(kAMRMagic.begin(), kAMRMagic.end());
    for (std::size_t i = 0; i < frames; ++i) {
        // The type sits in bits 3 to 6 and 0x04 is the quality bit: type 7 gives 0x3C.
        clip.push_back(static_cast<std::uint8_t>(type << 3 | 0x04));
        clip.insert(clip.end(), static_cast<std::size_t>(kBlockSize[type]), 0);
    }
    return clip;
}

}  // namespace kvtest
