/*
 * Turns requests to record or play an AMR clip into delayed starts on one shared audio session,
 * and reports progress to delegates. A request arms a DelayedStart; when its delay has passed, the
 * main queue activates the session and starts the recorder or player. A stop either cancels a
 * start that is still waiting or lets it run first and then stops it and deactivates the session.
 * The recorder and player announce their own starts and stops as notifications, and the observers
 * registered in setUp translate these into delegate calls, timers and clean-up of clips that are
 * too short.
 */
#include "MediaCodec/MediaCodec.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "MediaCodec/AMRFormat.h"
#include "MediaCodec/AMRRecorder.h"
#include "MediaCodec/AudioQueueNotifications.h"
#include "platform/audio/Session.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ui/Application.h"

namespace fs = std::filesystem;

namespace {

constexpr double kRecordStartDelay = 0.25;
// Shorter than kQuickStopWindow, so a play request can normally be cancelled for as long as it
// waits.
constexpr double kPlayStartDelay = 0.2;
constexpr double kQuickStopWindow = 0.25;   // a stop this soon after a request cancels it
constexpr double kMeterInterval = 0.1;
constexpr double kTimeInterval = 1.0;
// Length of one wait in stopSafely; its loop checks the condition again and waits anew if need be.
constexpr double kPendingStartSlice = 2.0;
constexpr double kPreferredBufferDuration = 0.005;

void logCodecFailure(const char* reason) { ns::logError("MediaCodec: {}", reason); }

double now() { return dispatch::clock()->now(); }

bool hasAmrExtension(const fs::path& path)
{
    std::string ext = path.extension().string();
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".amr";
}

// A headset is plugged in when the route's name names headphones or a headset, in any case.
bool hasHeadset()
{
    std::string route = audio::Session::shared().currentRouteName();
    std::transform(route.begin(), route.end(), route.begin(), [](unsigned char c) { return std::tolower(c); });
    return route.find("headphone") != std::string::npos || route.find("headset") != std::string::npos;
}

}  // namespace

std::shared_ptr<MediaCodec> MediaCodec::sharedInstance()
{
    // Made once under the static's own lock and never destroyed.
    static auto* instance = new std::shared_ptr<MediaCodec>(makeUnshared());
    return *instance;
}

std::shared_ptr<MediaCodec> MediaCodec::makeUnshared()
{
    std::shared_ptr<MediaCodec> codec(new MediaCodec());
    codec->setUp();
    return codec;
}

// The observers and session listeners capture a bare `this`, so the destructor has to remove them.
// An early return on a session error leaves amrRecorder_ and amrPlayer_ null, which is why the
// other methods test both before use.
void MediaCodec::setUp()
{
    auto& center = ns::NotificationCenter::defaultCenter();
    center.addObserver(this, [this](const ns::Notification&) { handleRecordingStarted(); }, kInputAudioQueueStarted);
    center.addObserver(this, [this](const ns::Notification&) { handleRecordingStopped(); }, kInputAudioQueueStopped);
    center.addObserver(this, [this](const ns::Notification&) {
        if (playDelegate_) playDelegate_->didStartPlaying();
    }, kOutputAudioQueueStarted);
    center.addObserver(this, [this](const ns::Notification&) {
        if (playDelegate_) playDelegate_->didFinishPlaying();
    }, kOutputAudioQueueStopped);
    center.addObserver(this, [this](const ns::Notification&) { handleEnterBackground(); },
                       ui::Application::kDidEnterBackgroundNotification);
    center.addObserver(this, [this](const ns::Notification&) { inBackground_ = false; },
                       ui::Application::kWillEnterForegroundNotification);

    auto& session = audio::Session::shared();
    if (session.initialize(this, [this](audio::InterruptionState state) {
            handleInterruption(state == audio::InterruptionState::Began);
        }) != audio::kOk) {
        return logCodecFailure("init audio session error");
    }
    if (session.setCategory(audio::Category::PlayAndRecord) != audio::kOk) {
        return logCodecFailure("set audio session category error");
    }
    if (applyRouteOverride() != audio::kOk) return logCodecFailure("set audio session override audio route error");
    if (session.addRouteChangeListener(this, [this](audio::RouteChangeReason reason) {
            handleRouteChange(static_cast<int>(reason));
        }) != audio::kOk) {
        return logCodecFailure("add audio session kAudioSessionProperty_AudioRouteChange listener error");
    }
    if (session.setPreferredBufferDuration(kPreferredBufferDuration) != audio::kOk) {
        return logCodecFailure("set i/o buffer duration error");
    }
    amrRecorder_ = AMRRecorder::make();
    amrPlayer_ = AMRPlayer::make();
    amrPlayer_->setDelegate(this);
}

MediaCodec::~MediaCodec()
{
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    audio::Session::shared().removeListeners(this);
    stopTimers();
    // The player holds a raw delegate pointer and may be kept alive by someone else, so it is
    // cleared here.
    if (amrPlayer_) amrPlayer_->setDelegate(nullptr);
}

// Returns -1 for a missing file, a wrong extension or a file that cannot be opened; otherwise the
// whole file is read into memory and estimateAMRPlayTime decides the result.
int MediaCodec::calculatePlayTime(const std::string& path)
{
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) {
        ns::logError("MediaCodec: there is no amr file");
        return -1;
    }
    if (!hasAmrExtension(path)) {
        ns::logError("MediaCodec: this is not a available amr file");
        return -1;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ns::logError("MediaCodec: there is no amr file");
        return -1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return estimateAMRPlayTime(bytes.data(), bytes.size());
}

// --- Recording

void MediaCodec::startRecordWithFileName(const std::string& name)
{
    // The check covers the name with its extension, since that is the component joined to the
    // folder below.
    if (amrFolderPath_.empty() || !ns::FileManager::isSafePathComponent(name + ".amr")) {
        ns::logError("MediaCodec: no folder for recordings, or not a file name; recording refused");
        return;
    }
    // Without this guard cancelQuickly and stopSafely do nothing, so it is set before a stop can
    // arrive.
    recording_.requestGuard = true;
    // A running clip is stopped before the delay begins, and its guard is dropped so that a later
    // stopPlaying() has nothing left to act on.
    if (isPlaying()) {
        stopPlayingSafely();
        playing_.requestGuard = false;
    }
    amrFilePath_ = (fs::path(amrFolderPath_) / (name + ".amr")).string();
    arm(recording_, kRecordStartDelay, &MediaCodec::startRecordingSafely);
}

// Schedules `start` on the main queue and makes any earlier request on the same DelayedStart void.
// If a second request raises the generation from 1 to 2 while the first still waits, the first
// task finds 2 instead of 1 and returns without touching `pending`; the second task then runs.
void MediaCodec::arm(DelayedStart& request, double delay, void (MediaCodec::*start)())
{
    request.requestTime = now();
    request.pending = true;
    const std::uint64_t generation = ++request.generation;
    std::weak_ptr<ns::Object> weak = weak_from_this();
    // Points into this object, so the task uses it only after locking `weak` has shown that the
    // object still exists.
    DelayedStart* const which = &request;
    dispatch::after(delay, dispatch::mainQueue(), [weak, which, generation, start] {
        const auto self = std::static_pointer_cast<MediaCodec>(weak.lock());
        if (!self || !which->pending || which->generation != generation) return;
        // Cleared before the start runs, so a start that returns early still releases a stopSafely
        // that is waiting for it.
        which->pending = false;
        (self.get()->*start)();
    });
}

bool MediaCodec::cancelQuickly(DelayedStart& request)
{
    if (!request.requestGuard || !request.pending || now() - request.requestTime >= kQuickStopWindow) return false;
    ++request.generation;
    request.pending = false;
    return true;
}

// Shared by recording and playing, which pass their own state, stop method and path. The path is
// cleared when the stop reports failure, which includes nothing being active; after a successful
// stop it stays, still naming the clip.
void MediaCodec::stopSafely(DelayedStart& request, bool (MediaCodec::*stop)(), std::string& path)
{
    if (!request.requestGuard) return;
    // The start is due (the quick-stop window has passed): the main loop runs it in its next
    // pass. Waiting only while one is pending means a cancelled start can never hang us.
    while (!request.startGuard && request.pending) {
        dispatch::runMainUntil([&request] { return request.startGuard || !request.pending; }, kPendingStartSlice);
    }
    if ((this->*stop)()) {
        deactivateSession();
    } else {
        path.clear();
    }
    // Left true, it would let the next stop skip the wait for its own pending start.
    request.startGuard = false;
}

bool MediaCodec::stopRecorder() { return amrRecorder_ && amrRecorder_->stopRecording(); }

bool MediaCodec::stopPlayer() { return amrPlayer_ && amrPlayer_->stopPlaying(); }

void MediaCodec::startRecordingSafely()
{
    // When something already runs the session is left alone, and the flag checked next still holds
    // the result of the last activation.
    if (!isRecording() && !isPlaying()) activateSession();
    if (!audioSessionIsActive_) return logCodecFailure("audio session is not active");
    if (!amrRecorder_ || !amrRecorder_->isUsable()) {
        amrFilePath_.clear();
        return logCodecFailure("couldn't start audio queue");
    }
    {
        // Creating the file here gives a bad path its own logged reason; the scope closes the
        // stream before the recorder opens the same path.
        std::ofstream create(amrFilePath_, std::ios::binary | std::ios::trunc);
        if (!create) {
            amrFilePath_.clear();
            return logCodecFailure("could not create audio file");
        }
    }
    if (!amrRecorder_->startRecordingWithAMRFilePath(amrFilePath_)) {
        // The empty file made above is ours: leave nothing behind for a recording that never ran.
        std::error_code ec;
        fs::remove(amrFilePath_, ec);
        amrFilePath_.clear();
    }
    // Set even when the recorder refused to start: the start attempt is over, and a later stop
    // must not wait for it.
    recording_.startGuard = true;
}

void MediaCodec::stopRecord()
{
    // A cancelled start never reached the recorder, so no stop notification will follow and the
    // delegate is told here.
    if (cancelQuickly(recording_)) {
        if (delegate_) delegate_->recordTimeTooShort();
    } else {
        stopRecordingSafely();
    }
    // From here on a repeated stop has no effect until the next request sets the guard again.
    recording_.requestGuard = false;
}

void MediaCodec::stopRecordingSafely() { stopSafely(recording_, &MediaCodec::stopRecorder, amrFilePath_); }

// Runs on the recorder's start notification, so beginTime_ marks the real start and not the
// request made 0.25 s or more earlier.
void MediaCodec::handleRecordingStarted()
{
    beginTime_ = now();
    if (delegate_) delegate_->didStartRecord();
    // Timers left from an earlier recording would otherwise go on ticking beside the new pair.
    stopTimers();
    timerMeter_ = dispatch::Timer::make(kMeterInterval, true, [this](dispatch::Timer&) {
        if (delegate_) delegate_->recordWithMeter(amrRecorder_ ? amrRecorder_->averagePower() : 0.0f);
    });
    timerCycleCount_ = 0;
    timerCurrentTime_ = dispatch::Timer::make(kTimeInterval, true, [this](dispatch::Timer&) { handleTimeTick(); });
    dispatch::RunLoop::main()->addTimer(timerMeter_);
    dispatch::RunLoop::main()->addTimer(timerCurrentTime_);
}

void MediaCodec::handleTimeTick()
{
    ++timerCycleCount_;
    const double recorded = amrRecorder_ ? amrRecorder_->currentTime() : 0.0;
    if (delegate_) delegate_->recordWithTime(static_cast<float>(recorded));
    // Testing for exactly 2 makes this call once per recording, on the second one-second tick.
    if (timerCycleCount_ == 2 && delegate_) delegate_->didStartRecordOutsideLimitsTime();
    // The margin absorbs rounding in the queue's time. With a limit of 60, a reading of 59.9995
    // passes 59.999 and stops now instead of a full tick later.
    if (recorded >= maxRecordingTime_ - 0.001) {
        stopRecord();
        if (delegate_) delegate_->recordTimeTooLong();
    }
}

// Reached after a stop requested here and also when the recorder ends itself on a failed write.
// The length is measured by the clock since beginTime_, not by the samples recorded; a clip below
// the minimum is reported and then deleted, any other is handed over by path.
void MediaCodec::handleRecordingStopped()
{
    stopTimers();
    if (now() - beginTime_ < minRecordingTime_) {
        if (delegate_) delegate_->recordTimeTooShort();
        if (!amrFilePath_.empty()) deleteFile(amrFilePath_);
    } else if (delegate_) {
        delegate_->didFinishRecord(amrFilePath_);
    }
}

void MediaCodec::stopTimers()
{
    // The run loop was given these timers too, so they are invalidated and not merely released.
    if (timerMeter_) timerMeter_->invalidate();
    if (timerCurrentTime_) timerCurrentTime_->invalidate();
    timerMeter_.reset();
    timerCurrentTime_.reset();
}

// --- Playing

void MediaCodec::playWithPath(const std::string& path)
{
    playing_.requestGuard = true;
    playerFilePath_ = path;
    if (isRecording() || isPlaying()) {
        // Whatever runs ends first, and the playback starts at once.
        if (isRecording()) {
            stopRecordingSafely();
            // stopRecordingSafely leaves this guard set; stopRecord() would clear it, but is
            // bypassed here.
            recording_.requestGuard = false;
        } else {
            stopPlayingSafely();
            // stopSafely clears playerFilePath_ when the stop fails, so the new path is stored
            // again.
            playerFilePath_ = path;
        }
        playWithPathSafely();
        return;
    }
    arm(playing_, kPlayStartDelay, &MediaCodec::playWithPathSafely);
}

// Validates the path when the start is due, not when it was requested, so a file removed during
// the delay is noticed. An unsuitable path is dropped without a log entry or a delegate call.
void MediaCodec::playWithPathSafely()
{
    std::error_code ec;
    if (playerFilePath_.empty() || !fs::is_regular_file(playerFilePath_, ec) || !hasAmrExtension(playerFilePath_)) return;
    if (!isRecording() && !isPlaying()) activateSession();
    if (!audioSessionIsActive_) return logCodecFailure("audio session is not active");
    if (!amrPlayer_ || !amrPlayer_->startPlayingWithAMRFilePath(playerFilePath_)) playerFilePath_.clear();
    playing_.startGuard = true;
}

// Unlike stopRecord(), a cancelled start is not reported to a delegate.
void MediaCodec::stopPlaying()
{
    if (!cancelQuickly(playing_)) stopPlayingSafely();
    playing_.requestGuard = false;
}

void MediaCodec::stopPlayingSafely() { stopSafely(playing_, &MediaCodec::stopPlayer, playerFilePath_); }

// A clip that plays to its end does not pass through stopSafely, so the player calls this to
// release the session. If that fails, the flag stays true.
void MediaCodec::playerSetAudioSessionActiveFalse()
{
    if (audio::Session::shared().setActive(false, true) == audio::kOk) audioSessionIsActive_ = false;
}

// --- Session

void MediaCodec::activateSession()
{
    auto& session = audio::Session::shared();
    auto& center = ns::NotificationCenter::defaultCenter();
    // Read before activation, because activating the session can silence the other audio and
    // change the answer; both notifications depend on this one reading.
    const bool other = session.otherAudioIsPlaying();
    if (other) center.postNotificationName(kOtherAppWillStopPlaying);
    audioSessionIsActive_ = session.setActive(true) == audio::kOk;
    if (other) center.postNotificationName(kOtherAppDidStopPlaying);
}

void MediaCodec::deactivateSession()
{
    if (audio::Session::shared().setActive(false, true) != audio::kOk) {
        logCodecFailure("set audio session active false error");
        return;
    }
    audioSessionIsActive_ = false;
}

int MediaCodec::applyRouteOverride()
{
    // Without a headset the sound is forced to the speaker; with one the override is lifted so
    // that the headset gets it.
    return audio::Session::shared().overrideOutputRoute(hasHeadset() ? audio::RouteOverride::None
                                                                     : audio::RouteOverride::Speaker);
}

void MediaCodec::handleRouteChange(int reason)
{
    // Other reasons are ignored, because plugging or unplugging a device is what can change
    // hasHeadset()'s answer.
    if (reason != static_cast<int>(audio::RouteChangeReason::NewDeviceAvailable) &&
        reason != static_cast<int>(audio::RouteChangeReason::OldDeviceUnavailable)) {
        return;
    }
    if (delegate_) delegate_->audioSessionRouteHasChanged();
    if (applyRouteOverride() != audio::kOk) ns::logError("MediaCodec: couldn't set audio session category");
}

void MediaCodec::handleInterruption(bool began)
{
    if (!began) {
        // The end of an interruption just clears the flag: nothing is resumed, and a stopped
        // recording stays stopped.
        playbackWasInterrupted_ = false;
        return;
    }
    playbackWasInterrupted_ = true;
    if (isRecording()) {
        stopRecord();
    } else if (isPlaying()) {
        ns::NotificationCenter::defaultCenter().postNotificationName(kOutputAudioQueueStopped);
    }
}

void MediaCodec::handleEnterBackground()
{
    inBackground_ = true;
    // Goes through the public stop calls, so the request guards are cleared along with the stop.
    if (isRecording()) stopRecord();
    if (isPlaying()) stopPlaying();
}

// --- State

bool MediaCodec::isRecording() const { return amrRecorder_ && amrRecorder_->isRecording(); }

bool MediaCodec::isPlaying() const { return amrPlayer_ && amrPlayer_->isPlaying(); }

bool MediaCodec::recorderIsAvailable() const
{
    bool granted = false;
    audio::Session::shared().requestRecordPermission([&granted](bool answer) { granted = answer; });
    return granted && amrRecorder_ && amrRecorder_->isUsable();
}

bool MediaCodec::otherAudioIsPlaying() const { return audio::Session::shared().otherAudioIsPlaying(); }

void MediaCodec::deleteFile(const std::string& path)
{
    std::error_code ec;
    // The error_code overload does not throw; a missing file counts as done, and a failed removal
    // passes silently.
    fs::remove(path, ec);
}
