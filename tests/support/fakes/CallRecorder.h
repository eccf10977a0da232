#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"

namespace kvfake {

// One call a stand-in received: the operation's name and its arguments as text (objects by
// class name, "nil" for null, lists by their size).
struct Call {
    std::string name;
    std::vector<std::string> args;
};

// The recording half of every stand-in: each call in order, and the answers a test set per
// operation (an operation without one answers its "none" value). Thread-safe.
class CallRecorder {
public:
    std::vector<Call> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The names of the calls received, in order.
    std::vector<std::string> callNames() const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const Call& c : calls_) names.push_back(c.name);
        return names;
    }
    // The calls of one operation, in order.
    std::vector<Call> callsOf(const std::string& name) const
    {
        std::lock_guard lock(mutex_);
        std::vector<Call> out;
        for (const Call& c : calls_) {
            if (c.name == name) out.push_back(c);
        }
        return out;
    }
    void clearCalls()
    {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // From now on `operation` answers `value`; its type must be the operation's result type.
    template <class R>
    void setAnswer(const std::string& operation, R value)
    {
        std::lock_guard lock(mutex_);
        answers_[operation] = std::move(value);
    }

protected:
    void record(std::string name, std::vector<std::string> args)
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(Call{std::move(name), std::move(args)});
    }
    template <class R>
    R answer(const std::string& operation) const
    {
        if constexpr (!std::is_void_v<R>) {
            std::lock_guard lock(mutex_);
            const auto it = answers_.find(operation);
            if (it != answers_.end()) {
                if (const R* value = std::any_cast<R>(&it->second)) return *value;
            }
            return R{};
        }
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<std::string, std::any> answers_;
};

// How an argument is written into a Call.
inline std::string describe(const std::string& s) { return s; }
inline std::string describe(const std::optional<std::string>& s) { return s ? *s : "nil"; }
inline std::string describe(bool b) { return b ? "YES" : "NO"; }
inline std::string describe(int v) { return std::to_string(v); }
inline std::string describe(unsigned v) { return std::to_string(v); }
inline std::string describe(std::int16_t v) { return std::to_string(v); }
inline std::string describe(std::uint8_t v) { return std::to_string(v); }
inline std::string describe(std::int64_t v) { return std::to_string(v); }
inline std::string describe(const std::filesystem::path& p) { return p.string(); }
inline std::string describe(const ns::Object* o) { return o != nullptr ? o->className() : "nil"; }
template <class T>
std::string describe(const std::shared_ptr<T>& p)
{
    return describe(static_cast<const ns::Object*>(p.get()));
}
template <class T>
std::string describe(const std::vector<T>& list)
{
    return "[" + std::to_string(list.size()) + "]";
}
// Anything else (records passed by reference, blocks, delegates).
template <class T>
std::string describe(const T&)
{
    return "?";
}

}  // namespace kvfake
