#pragma once

#include <opencore-amrnb/interf_dec.h>

#include <cstdint>
#include <cstdio>

#include "MediaCodec/AMRFormat.h"

namespace kvtest {

// Runs untrusted bytes through everything that reads a clip file: the play-time estimate and,
// past a matching magic, the player's frame reader and the decoder, frame by frame as the
// player does. The libFuzzer entry point calls it; a test runs it over malformed clips.
inline int fuzzAMRClip(const std::uint8_t* data, std::size_t size)
{
    (void)estimateAMRPlayTime(data, size);
    if (size < kAMRMagic.size() || !std::equal(kAMRMagic.begin(), kAMRMagic.end(), data)) return 0;
    std::FILE* file = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!file) return 0;
    std::fseek(file, static_cast<long>(kAMRMagic.size()), SEEK_SET);
    void* decoder = Decoder_Interface_init();
    std::array<std::uint8_t, kAMRFrameBytesMax> frame{};
    short out[kAMRFrameSamples];
    int read = 0;
    while ((read = readAMRFrame(file, frame)) != 0) {
        if (read > 0) Decoder_Interface_Decode(decoder, frame.data(), out, 0);
        if (read < 0) break;
    }
    Decoder_Interface_exit(decoder);
    std::fclose(file);
    return 0;
}

}  // namespace kvtest
