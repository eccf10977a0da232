#include "MediaCodec/AMRRecorder.h"

#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "MediaCodec/AMRFormat.h"
#include "MediaCodec/AudioQueueNotifications.h"
#include "platform/audio/InputQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"

namespace {

void logRecorderFailure(const char* reason) { ns::logError("AMRRecorder: {}", reason); }

}  // namespace

std::shared_ptr<AMRRecorder> AMRRecorder::make()
{
    std::shared_ptr<AMRRecorder> recorder(new AMRRecorder());
    recorder->setUp();
    return recorder;
}

void AMRRecorder::setUp()
{
    encoder_ = Encoder_Interface_init(0);
    int status = audio::kOk;
    std::weak_ptr<ns::Object> weak = weak_from_this();
    queue_ = audio::InputQueue::make(nullptr,
        [weak](audio::Buffer& buffer) {
            if (const auto self = std::static_pointer_cast<AMRRecorder>(weak.lock())) self->HandleInputBuffer(buffer);
        },
        status);
    if (!queue_) return logRecorderFailure("audio queue new input error");
    if (queue_->setLevelMeteringEnabled(true) != audio::kOk) return logRecorderFailure("audio queue enable level metering error");
    for (audio::Buffer*& buffer : buffers_) {
        if (queue_->allocateBuffer(kAMRQueueBufferBytes, &buffer) != audio::kOk) return logRecorderFailure("audio queue allocate buffer error");
    }
    usable_ = encoder_ != nullptr;
}

AMRRecorder::~AMRRecorder()
{
    queue_.reset();   // no callback after this
    if (file_) std::fclose(file_);
    if (encoder_) Encoder_Interface_exit(encoder_);
}

bool AMRRecorder::startRecordingWithAMRFilePath(const std::string& path)
{
    if (!usable_) {
        logRecorderFailure("couldn't start audio queue");
        return false;
    }
    if (isRecording()) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // Unbuffered, so that a write the file does not take is noticed at once.
    std::setvbuf(file, nullptr, _IONBF, 0);
    if (std::fwrite(kAMRMagic.data(), 1, kAMRMagic.size(), file) != kAMRMagic.size()) {
        std::fclose(file);
        return false;
    }
    file_ = file;
    writeFailed_ = false;
    for (audio::Buffer* buffer : buffers_) {
        if (queue_->enqueueBuffer(buffer) != audio::kOk) {
            logRecorderFailure("couldn't enqueue buffer");
            std::fclose(std::exchange(file_, nullptr));
            return false;
        }
    }
    if (queue_->start() != audio::kOk) {
        logRecorderFailure("couldn't start audio queue");
        (void)queue_->stop();   // takes the enqueued buffers back
        std::fclose(std::exchange(file_, nullptr));
        return false;
    }
    ns::NotificationCenter::defaultCenter().postNotificationName(kInputAudioQueueStarted);
    return true;
}

bool AMRRecorder::stopRecording()
{
    if (!isRecording()) return false;
    if (queue_->flush() != audio::kOk) logRecorderFailure("could not flush audio queue");
    if (queue_->stop() != audio::kOk) logRecorderFailure("could not stop audio queue");
    bool closed = true;
    if (file_) closed = std::fclose(std::exchange(file_, nullptr)) == 0;
    if (!closed) return false;
    ns::NotificationCenter::defaultCenter().postNotificationName(kInputAudioQueueStopped);
    return true;
}

bool AMRRecorder::isRecording() const { return queue_ && queue_->isRunning(); }

double AMRRecorder::currentTime() const
{
    double sampleTime = 0;
    if (!queue_ || queue_->currentTime(sampleTime) != audio::kOk) return 0;
    return sampleTime / audio::kSampleRate;
}

float AMRRecorder::averagePower() const
{
    float decibels = 0;
    if (!queue_ || queue_->averagePower(decibels) != audio::kOk) return 0;
    const float level = (decibels + 55.0f) / 45.0f;
    return level > 0 ? level : 0;
}

void AMRRecorder::HandleInputBuffer(audio::Buffer& buffer)
{
    if (buffer.audioDataByteSize == 0) return;   // dropped, not enqueued again
    if (!file_ || writeFailed_) return;
    // The buffer's frames are appended with one write: the file is unbuffered, so a write it
    // does not take whole is noticed here, and what it took stays in the clip.
    std::array<short, kAMRFrameSamples> frame{};
    std::vector<unsigned char>& encoded = encoded_;
    encoded.clear();
    bool encodedAll = true;
    for (std::uint32_t offset = 0; offset < buffer.audioDataByteSize; offset += kAMRFramePCMBytes) {
        // A short last piece fills the start of the frame; the rest of the frame is silence.
        const std::uint32_t piece = std::min(kAMRFramePCMBytes, buffer.audioDataByteSize - offset) & ~1u;
        frame.fill(0);
        std::memcpy(frame.data(), buffer.audioData.data() + offset, piece);
        const std::size_t at = encoded.size();
        encoded.resize(at + kAMRFrameBytesMax);
        const int length = Encoder_Interface_Encode(encoder_, MR475, frame.data(), encoded.data() + at, 0);
        if (length <= 0) {
            encoded.resize(at);
            encodedAll = false;
            break;
        }
        encoded.resize(at + static_cast<std::size_t>(length));
    }
    if (!encodedAll || std::fwrite(encoded.data(), 1, encoded.size(), file_) != encoded.size()) {
        // The file takes no more: end the recording as stopRecording does, so that the owner
        // hears of it instead of a queue left running with no buffer.
        logRecorderFailure("could not write the clip file");
        writeFailed_ = true;
        (void)stopRecording();
        return;
    }
    if (queue_->isRunning() && queue_->enqueueBuffer(&buffer) != audio::kOk) logRecorderFailure("couldn't enqueue buffer");
}
