#pragma once

#include <functional>

// Where screens that land later plug into the shell's state: set once at start-up by the screen
// that answers, empty until then (the call is then skipped).
struct AppHooks {
    // The work-log unread count changed: the home screen's app panel redraws its badge.
    std::function<void()> worklogCountChanged;
};

AppHooks& appHooks();
