/*
 * Reads a voice clip frame by frame from a file already positioned past the magic, and estimates a
 * clip's duration from memory; only the file position carries over between reads.
 */
#include "MediaCodec/AMRFormat.h"

#include <algorithm>
#include <cmath>

int readAMRFrame(std::FILE* file, std::array<std::uint8_t, kAMRFrameBytesMax>& frame)
{
    frame.fill(0);
    const int header = std::fgetc(file);
    if (header == EOF) return 0;
    frame[0] = static_cast<std::uint8_t>(header);
    const auto payload = static_cast<std::size_t>(kBlockSize[amrFrameType(frame[0])]);
    if (payload > 0 && std::fread(frame.data() + 1, 1, payload, file) != payload) {
        // A short read may already have stored part of the payload, so those bytes are cleared.
        std::fill(frame.begin() + 1, frame.end(), std::uint8_t{0});
        return -1;
    }
    return static_cast<int>(payload + 1);
}

int estimateAMRPlayTime(const std::uint8_t* data, std::size_t size)
{
    if (size <= kAMRMagic.size()) return 0;
    const std::size_t body = size - kAMRMagic.size();
    const int type = amrFrameType(data[kAMRMagic.size()]);
    long seconds = 0;
    if (type < static_cast<int>(kAMREncodeMode.size())) {
        // For 12200 bit/s, 30.5 rounds to 31 payload bytes; with the header, 32 bytes at 50 frames
        // make 1600 per second.
        const long payload = std::lround(kAMREncodeMode[type] * 0.0025);
        const double bytesPerSecond = static_cast<double>((payload + 1) * 50);
        seconds = std::lround(static_cast<double>(body) / bytesPerSecond);
    } else {
        // No bit rate to go by: count the whole frames by their own headers.
        std::size_t frames = 0;
        for (std::size_t pos = kAMRMagic.size(); pos < size;) {
            const std::size_t length = 1 + static_cast<std::size_t>(kBlockSize[amrFrameType(data[pos])]);
            // A cut-off last frame is not counted; pos is below size here, so the subtraction
            // cannot wrap.
            if (length > size - pos) break;
            pos += length;
            ++frames;
        }
        seconds = std::lround(static_cast<double>(frames) * 0.02);
    }
    return static_cast<int>(std::min<long>(seconds, kAMRMaxPlaySeconds));
}
