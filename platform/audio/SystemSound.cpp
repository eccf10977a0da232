#include "platform/audio/SystemSound.h"

#include <map>
#include <mutex>

#include "platform/audio/WavFile.h"
#include "platform/dispatch/Dispatch.h"

namespace audio {

namespace {

struct Sound {
    double seconds = 0;
    std::function<void()> completion;
};

struct Registry {
    std::mutex mutex;
    std::map<SystemSound::Id, Sound> sounds;
    SystemSound::Id next = 1;
    std::vector<SystemSound::Id> played;
};

Registry& registry()
{
    static Registry* r = new Registry();
    return *r;
}

// The clips are 8 kHz mono, as every recording of this client.
constexpr double kToneSampleRate = 8000;

}  // namespace

SystemSound::Id SystemSound::create(const std::filesystem::path& path)
{
    const auto samples = readWavFile(path);
    if (!samples) return 0;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.next == kVibrate) ++r.next;
    const Id id = r.next++;
    r.sounds[id].seconds = double(samples->size()) / kToneSampleRate;
    return id;
}

void SystemSound::dispose(Id id)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.sounds.erase(id);
}

void SystemSound::setCompletion(Id id, std::function<void()> completion)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.sounds.find(id);
    if (it != r.sounds.end()) it->second.completion = std::move(completion);
}

void SystemSound::play(Id id)
{
    Registry& r = registry();
    std::function<void()> completion;
    double seconds = 0;
    {
        std::lock_guard lock(r.mutex);
        if (id != kVibrate) {
            const auto it = r.sounds.find(id);
            if (it == r.sounds.end()) return;
            completion = it->second.completion;
            seconds = it->second.seconds;
        }
        r.played.push_back(id);
    }
    if (completion) dispatch::after(seconds, dispatch::mainQueue(), std::move(completion));
}

std::vector<SystemSound::Id> SystemSound::played()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.played;
}

void SystemSound::clearPlayed()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.played.clear();
}

}  // namespace audio
