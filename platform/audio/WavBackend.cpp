#include "platform/audio/WavBackend.h"

#include <algorithm>

#include "platform/audio/ClockDevice.h"
#include "platform/audio/WavFile.h"
#include "platform/foundation/SystemLog.h"

namespace audio {

WavBackend::WavBackend(std::filesystem::path input, std::filesystem::path output)
    : input_(std::move(input)), output_(std::move(output))
{
}

std::unique_ptr<Device> WavBackend::openCapture(CaptureIo io, int& status)
{
    auto samples = std::make_shared<std::vector<std::int16_t>>();
    if (!input_.empty()) {
        auto read = readWavFile(input_);
        if (!read) {
            ns::logError("audio: the input file is not an 8 kHz mono 16-bit WAV file");
            status = kDeviceFailed;
            return nullptr;
        }
        *samples = std::move(*read);
    }
    auto position = std::make_shared<std::size_t>(0);
    ClockDevice::Source source = [samples, position](std::int16_t* out, std::size_t count) {
        const std::size_t n = std::min(count, samples->size() - *position);
        std::copy_n(samples->data() + *position, n, out);
        std::fill(out + n, out + count, std::int16_t{0});
        *position += n;
    };
    status = kOk;
    return std::make_unique<ClockDevice>(std::move(io), std::move(source));
}

std::unique_ptr<Device> WavBackend::openPlayback(PlaybackIo io, int& status)
{
    ClockDevice::Sink sink;
    if (!output_.empty()) {
        // The writer lives as long as the device's sink and closes the file with it.
        auto writer = std::make_shared<WavWriter>();
        if (!writer->open(output_)) {
            ns::logError("audio: cannot create the output file");
            status = kDeviceFailed;
            return nullptr;
        }
        sink = [writer](const std::int16_t* samples, std::size_t count) { writer->write(samples, count); };
    }
    status = kOk;
    return std::make_unique<ClockDevice>(std::move(io), std::move(sink));
}

}  // namespace audio
