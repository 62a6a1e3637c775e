#pragma once
// Whether the pond can be seen and heard: once a second the monitor asks whether the foreground
// window hides the pond's rendering ("wallpaper-occluded") and whether other programs' windows
// cover so much of it that its sound should be muted ("wallpaper-audio-mute"), and tells every
// page when an answer changes. The same tests answer the pages' "is_occluded" and
// "is_audio_muted" at any time.
//
// The tests keep no state and may run on several threads at once.

#include <vector>

#include "platform/webview/app.h"
#include "platform/win32/types.h"

namespace desktop {

// The foreground window covers at least 95 % of the pond window (after the exclusions: desktop
// input in the last 3 s, the shell's own windows, click-through or cloaked windows, ...).
bool wallpaper_occluded(win::HWND hwnd);

// Other programs' windows that really show cover at least 73 of 81 grid points of the pond.
bool wallpaper_audio_covered(win::HWND hwnd);

// The context of audio_cover_proc: the covering rectangles found (each clipped to `rect`).
struct CoverContext {
    std::vector<win::RECT> rects;
    win::HWND hwnd = nullptr;
    win::RECT rect{};
};
// EnumWindows callback; `lParam` points at a CoverContext. Never stops the enumeration.
win::BOOL audio_cover_proc(win::HWND window, win::LPARAM lParam);

// The monitor's memory between passes.
struct OcclusionMonitor {
    win::HWND hwnd = nullptr;  // as given at start, never refreshed
    bool last_occluded = false;
    bool last_muted = false;
};
// One pass: both tests, with a log line and an event for each answer that changed.
void occlusion_pass(OcclusionMonitor& m, webview::App& app);

// Thread body: a pass every second while the application lives.
void occlusion_monitor_thread(webview::AppLease lease, win::HWND hwnd);

// "is_occluded" / "is_audio_muted": the tests for WALLPAPER_HWND, answered as a JSON boolean.
void cmd_is_occluded(webview::CommandCall& call);
void cmd_is_audio_muted(webview::CommandCall& call);

}  // namespace desktop
