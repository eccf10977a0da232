#pragma once

#include <cstdint>
#include <vector>

namespace audio {

// Result codes of the audio module. 0 is success; every failure is negative.
enum : int {
    kOk = 0,
    kNoDevice = -1,           // the backend offers no device for this direction
    kDeviceFailed = -2,       // the device refused to open or to start
    kNotRunning = -3,         // the queue is not running (current time, level)
    kInvalidBuffer = -4,      // not a buffer of this queue, or already enqueued
    kBadParameter = -5,       // a size, duration or volume out of range
    kNotInitialized = -6,     // the session was used before initialize()
    kMeteringDisabled = -7,   // the input level was asked without metering switched on
};

// The one audio format of both queues: linear PCM, 8000 samples per second, signed 16-bit
// host-order integers, packed, one channel (2 bytes per packet and per frame).
inline constexpr int kSampleRate = 8000;
inline constexpr int kBytesPerSample = 2;

// A buffer of a queue, made by allocateBuffer and owned by its queue until the queue is gone.
// The caller fills `audioData` (output) or reads it (input) up to `audioDataByteSize`.
struct Buffer {
    std::vector<std::uint8_t> audioData;     // its size is the buffer's capacity in bytes
    std::uint32_t audioDataByteSize = 0;     // bytes of valid samples
    std::uint32_t packetDescriptionCount = 0;

    std::uint32_t capacity() const { return static_cast<std::uint32_t>(audioData.size()); }
};

// Why the audio route changed. Only the first two are reported by this module's backends.
enum class RouteChangeReason : int {
    Unknown = 0,
    NewDeviceAvailable = 1,
    OldDeviceUnavailable = 2,
};

// Where output goes when the session is in play-and-record: the receiver (none) or the
// loudspeaker.
enum class RouteOverride : int { None = 0, Speaker = 1 };

enum class Category : int { SoloAmbient = 0, PlayAndRecord = 1 };

enum class InterruptionState : int { Began = 1, Ended = 0 };

}  // namespace audio
