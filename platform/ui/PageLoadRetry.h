#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ui {

// When the page helper (kovalt-webpage) loads an address again after abandoning the attempt
// under way (a certificate was trusted meanwhile): the new attempt starts once the abandoned one
// has wound down (its last event), or when the fallback armed for that abandonment fires, should
// the last event never come. One load of the client's may be abandoned and started again several
// times, and a fallback fires seconds after it was armed: each abandonment has a number of its
// own, and a fallback acts only while the abandonment it was armed for is the one waiting, never
// on a later attempt's or a later load's. Without a toolkit: the helper owns the timers and the
// view, and this file is compiled into it and into the tests.
class PageLoadRetry {
public:
    // The client's new load: nothing of an earlier load waits to be loaded again.
    void newLoad()
    {
        waiting_.reset();
        ++number_;
    }
    // The attempt under way is abandoned, to load `url` once it has wound down. Returns the
    // number to arm this abandonment's fallback with.
    std::uint64_t abandon(std::string url)
    {
        waiting_ = std::move(url);
        return ++number_;
    }
    // Whether an address waits for the abandoned attempt to wind down.
    bool isWaiting() const { return waiting_.has_value(); }
    // The abandoned attempt's last event came: the address to load now, if one waits.
    std::optional<std::string> attemptEnded() { return take(); }
    // The fallback armed with `number` fired: the address to load now, only if that abandonment
    // is still the one waiting.
    std::optional<std::string> fallbackFired(std::uint64_t number)
    {
        if (number != number_) return std::nullopt;
        return take();
    }

private:
    std::optional<std::string> take()
    {
        std::optional<std::string> url = std::move(waiting_);
        waiting_.reset();
        return url;
    }

    std::optional<std::string> waiting_;
    std::uint64_t number_ = 0;  // the newest load's or abandonment's
};

}  // namespace ui
