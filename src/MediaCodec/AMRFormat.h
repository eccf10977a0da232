#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The AMR narrow-band storage format of voice clips: the 6-byte magic "#!AMR\n", then frames
// back to back, each a header byte (bit 7 zero, bits 6..3 the frame type, bit 2 the quality
// flag) and its payload. A frame holds 20 ms, 160 samples at 8 kHz.

inline constexpr std::array<std::uint8_t, 6> kAMRMagic = {0x23, 0x21, 0x41, 0x4D, 0x52, 0x0A};

// Payload bytes after the header byte, by frame type (0..7 the speech modes 4.75 to
// 12.2 kbit/s, 8 comfort noise, 9..15 no payload).
inline constexpr std::array<int, 16> kBlockSize = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};

// Bit rates of the speech modes 0..7 in bits per second.
inline constexpr std::array<int, 8> kAMREncodeMode = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};

inline constexpr int kAMRFrameSamples = 160;
inline constexpr int kAMRFrameBytesMax = 32;        // header and the largest payload
inline constexpr int kAMRMaxPlaySeconds = 60;

// The recorder's and the player's queue buffers: 0.5 s of 8 kHz 16-bit mono samples, taken
// or filled in pieces of one frame (160 samples, 320 bytes).
inline constexpr std::uint32_t kAMRQueueBufferBytes = 8000;
inline constexpr std::uint32_t kAMRFramePCMBytes = kAMRFrameSamples * 2;

// The frame type a header byte names.
constexpr int amrFrameType(std::uint8_t header) { return (header >> 3) & 0x0F; }

// Reads the next frame of an open clip into `frame` (header first, the rest zeroed) at the
// size its own header gives. Returns the frame's size, 0 at the end of the file, or -1 when
// the payload is cut short by the end of the file (the frame is then left silent: only its
// header and zeros).
int readAMRFrame(std::FILE* file, std::array<std::uint8_t, kAMRFrameBytesMax>& frame);

// The play time in whole seconds of a clip held in memory (the whole file, magic included):
// 0 for 0 to 6 bytes; for a first frame of a speech mode, the payload after the magic divided
// by that mode's bytes per second, rounded half away from zero; for any other first frame, the
// whole frames found by walking their headers, 20 ms each, rounded; at most 60.
int estimateAMRPlayTime(const std::uint8_t* data, std::size_t size);
