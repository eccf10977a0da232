/*
 * Plays an AMR-NB clip by decoding it piece by piece into the buffers of an output queue. Starting
 * a clip checks its magic, fills the buffers and starts the queue; after that a returned buffer
 * comes to HandleOutputBuffer, which refills it from the same file. The open file, the end flag
 * and the count of enqueued buffers are shared by these steps: the flag says that nothing more can
 * be read, the count says how much is still to be heard, and playback finishes when the flag is
 * set and the count is zero.
 */
#include "MediaCodec/AMRPlayer.h"

#include <opencore-amrnb/interf_dec.h>

#include <algorithm>
#include <cstring>

#include "MediaCodec/AMRFormat.h"
#include "MediaCodec/AudioQueueNotifications.h"
#include "platform/audio/OutputQueue.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"

namespace {

constexpr int kFramesPerBuffer = static_cast<int>(kAMRQueueBufferBytes / kAMRFramePCMBytes);   // 25

void logFailure(const char* reason) { ns::logError("AMRPlayer: {}", reason); }

}  // namespace

std::shared_ptr<AMRPlayer> AMRPlayer::make()
{
    std::shared_ptr<AMRPlayer> player(new AMRPlayer());
    // setUp calls weak_from_this(), which needs an owning shared_ptr, so it runs here and not in
    // the constructor.
    player->setUp();
    return player;
}

void AMRPlayer::setUp()
{
    decoder_ = Decoder_Interface_init();
    int status = audio::kOk;
    std::weak_ptr<ns::Object> weak = weak_from_this();
    queue_ = audio::OutputQueue::make(nullptr,
        [weak](audio::Buffer& buffer) {
            if (const auto self = std::static_pointer_cast<AMRPlayer>(weak.lock())) self->HandleOutputBuffer(buffer);
        },
        status);
    if (!queue_) return logFailure("audio queue new output error");
    (void)queue_->setVolume(1.0f);
    for (audio::Buffer*& buffer : buffers_) {
        if (queue_->allocateBuffer(kAMRQueueBufferBytes, &buffer) != audio::kOk) return logFailure("audio queue allocate buffer error");
    }
    // An early return above leaves usable_ false, and startPlayingWithAMRFilePath then refuses to
    // run.
    usable_ = decoder_ != nullptr;
}

AMRPlayer::~AMRPlayer()
{
    // The queue goes first, because its refills use the file and the decoder released below.
    queue_.reset();
    if (file_) std::fclose(file_);
    if (decoder_) Decoder_Interface_exit(decoder_);
}

bool AMRPlayer::startPlayingWithAMRFilePath(const std::string& path)
{
    if (!usable_) {
        logFailure("couldn't start audio queue");
        return false;
    }
    if (isPlaying()) (void)stopPlaying();
    // stopPlaying() leaves the clip file open, so the file of an earlier clip may still be held
    // here.
    if (file_) std::fclose(std::exchange(file_, nullptr));
    endReached_ = false;
    buffersEnqueued_ = 0;

    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        logFailure("open amr file error");
        return false;
    }
    std::array<std::uint8_t, kAMRMagic.size()> magic{};
    if (std::fread(magic.data(), 1, magic.size(), file) != magic.size()) {
        logFailure("read amr header error");
        std::fclose(file);
        return false;
    }
    if (magic != kAMRMagic) {
        logFailure("compare amr magic number error");
        std::fclose(file);
        return false;
    }
    // The read position is now just past the magic, where readPacketsIntoBuffer expects the first
    // frame.
    file_ = file;
    if (startQueue() != audio::kOk) {
        logFailure("couldn't start audio queue");
        (void)queue_->stop();
        return false;
    }
    ns::NotificationCenter::defaultCenter().postNotificationName(kOutputAudioQueueStarted);
    if (buffersEnqueued_ == 0) {
        // A clip without a single frame: nothing will come back to end the playback, so
        // end it from the main queue as if the last buffer had returned.
        endReached_ = true;
        std::weak_ptr<ns::Object> weak = weak_from_this();
        dispatch::mainQueue().async([weak] {
            if (const auto self = std::static_pointer_cast<AMRPlayer>(weak.lock()); self && self->isPlaying()) self->finish();
        });
    }
    return true;
}

int AMRPlayer::startQueue()
{
    // A clip of 30 frames fills buffers of 25 and 5 frames; the third gets none and stays out of
    // the queue.
    for (audio::Buffer* buffer : buffers_) {
        if (readPacketsIntoBuffer(*buffer) == 0) break;
    }
    return queue_->start();
}

bool AMRPlayer::stopPlaying()
{
    if (!isPlaying()) return false;
    if (queue_->flush() != audio::kOk) logFailure("couldn't flush audio queue");
    if (queue_->stop() != audio::kOk) logFailure("couldn't stop audio queue");
    buffersEnqueued_ = 0;
    ns::NotificationCenter::defaultCenter().postNotificationName(kOutputAudioQueueStopped);
    return true;
}

bool AMRPlayer::isPlaying() const { return queue_ && queue_->isRunning(); }

int AMRPlayer::readPacketsIntoBuffer(audio::Buffer& buffer)
{
    if (!file_) return 0;
    auto* samples = reinterpret_cast<short*>(buffer.audioData.data());
    std::array<std::uint8_t, kAMRFrameBytesMax> frame{};
    int frames = 0;
    while (frames < kFramesPerBuffer) {
        // Positive means a whole frame, 0 the end of the file, and negative a cut frame, which
        // still takes up its 160 samples and ends the loop.
        const int read = readAMRFrame(file_, frame);
        if (read == 0) break;
        short* out = samples + frames * kAMRFrameSamples;
        if (read > 0) {
            Decoder_Interface_Decode(decoder_, frame.data(), out, 0);
        } else {
            std::fill(out, out + kAMRFrameSamples, short{0});   // cut short by the end: silent
        }
        ++frames;
        if (read < 0) break;
    }
    buffer.audioDataByteSize = static_cast<std::uint32_t>(frames) * kAMRFramePCMBytes;
    buffer.packetDescriptionCount = static_cast<std::uint32_t>(frames * kAMRFrameSamples);
    if (frames > 0) {
        // Counted on success alone: a buffer the queue refused will not come back to lower the
        // count.
        if (queue_->enqueueBuffer(&buffer) == audio::kOk) {
            ++buffersEnqueued_;
        } else {
            logFailure("couldn't enqueue buffer");
        }
    }
    return frames;
}

// With two buffers enqueued and the file used up, the first return lowers the count to 1, reads no
// frame and sets endReached_; the second lowers it to 0 and finishes.
void AMRPlayer::HandleOutputBuffer(audio::Buffer& buffer)
{
    if (buffersEnqueued_ > 0) --buffersEnqueued_;
    if (file_ && !endReached_ && readPacketsIntoBuffer(buffer) == 0) {
        std::fclose(std::exchange(file_, nullptr));
        endReached_ = true;
    }
    if (endReached_ && buffersEnqueued_ == 0) finish();
}

void AMRPlayer::finish()
{
    (void)stopPlaying();
    // The queue is stopped before this call, as the delegate may deactivate the audio session.
    if (delegate_) delegate_->playerSetAudioSessionActiveFalse();
}
