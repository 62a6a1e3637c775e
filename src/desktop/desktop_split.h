#pragma once
// Putting the pond window behind the desktop icons: asking the shell to split the desktop layer,
// choosing the host window, re-parenting the pond window there and paving it over the screen
// directly below the icon view; and the health test of its parent.
//
// Stateless; called from several threads at once (each repair sets the whole state again, the
// last call wins). Lines go to the debug log.

#include <cstdint>
#include <string>

#include "platform/win32/types.h"

namespace desktop {

// The context of find_host_proc: the last qualifying top-level WorkerW and the last Progman.
struct HostSearch {
    win::HWND best = nullptr;
    win::HWND fallback = nullptr;
    std::int32_t cx = 0;
    std::int32_t cy = 0;
};

// Asks the shell to split the desktop layer unless a full-screen WorkerW already sits in it, and
// looks for the WorkerW afterwards. Returns one line saying what it found or did; logs nothing.
std::string split();
// Re-parents `hwnd` to the best host (an overlay host, the last full-screen top-level WorkerW,
// the last Progman). True when SetParent succeeded. Logs its lines.
bool attach_valid(win::HWND hwnd);
// The full-screen WorkerW child of Progman that carries a desktop overlay, or nullptr.
win::HWND overlay_host();
// Places `hwnd` over the paved rectangle directly below the icon view (else at the bottom) and
// shows it without activating it. Logs a line when it changed (tag "repave").
void repave(win::HWND hwnd);
// True when the window's parent is not a visible, near-full-screen "WorkerW" or "Progman".
bool parent_bad(win::HWND hwnd);

// Enumeration callbacks: find_host_proc takes a HostSearch*, the overlay ones a window slot.
win::BOOL find_host_proc(win::HWND hwnd, win::LPARAM lParam);
win::BOOL overlay_workerw_proc(win::HWND hwnd, win::LPARAM lParam);
win::BOOL overlay_child_proc(win::HWND hwnd, win::LPARAM lParam);

}  // namespace desktop
