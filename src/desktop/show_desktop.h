#pragma once
// "Show the pond": minimise the windows in front of the desktop, unless another program has a
// full-screen window open (a game or a film must never be disturbed). The key strokes and the
// minimising run on a short-lived worker thread, so callers never sleep.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/types.h"

namespace desktop {

// A full-screen window of another program found by the latest search.
struct FullscreenWindow {
    win::HWND hwnd = nullptr;
    std::string class_name;
};

// The latest full-screen search. Its lock is held for the whole search (which only asks the
// desktop about its windows), so concurrent callers never see or clear each other's result.
// A leaf lock: nothing else of the host is taken while it is held.
struct FullscreenHit {
    std::mutex lock;
    std::optional<FullscreenWindow> found;  // emptied at the start of every search
};
extern FullscreenHit FULLSCREEN_HIT;

// Thread-safe; any thread (the event loop, the attach thread). Searches for a full-screen window
// of another process; when there is none, starts the worker thread and returns without waiting.
void show_desktop_if_idle();

// The worker's run: Win+D when foreign windows cover the desktop, then direct minimising of those
// that resisted. Runs one at a time: a second run waits for the first, because Win+D toggles and
// a second press would restore what the first one minimised.
void show_desktop(std::string_view tag);

}  // namespace desktop
