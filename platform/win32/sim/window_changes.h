#pragma once
// What a window change tells the window's procedure (WM_SHOWWINDOW, WM_WINDOWPOSCHANGED, WM_MOVE,
// WM_SIZE) and the focus messages of an activation. Internal to the simulated desktop: changes are
// made under the desktop lock, described, and told after the lock is dropped.

#include <cstdint>

#include "platform/win32/sim/desktop_state.h"

namespace win::sim::detail {

struct WindowSnapshot {
    RECT screen;
    LONG_PTR style = 0;
    std::size_t z = 0;  // position among its siblings
};

struct WindowChange {
    HWND hwnd = nullptr;
    WNDPROC proc = nullptr;
    bool placed = false;  // anything of position, size, Z order or visibility changed
    bool moved = false;
    bool sized = false;
    bool shown_changed = false;
    bool now_visible = false;
    bool minimized = false;
    WINDOWPOS pos;
    POINT move_to;  // WM_MOVE's point: the client origin (screen for top-level windows)
    HWND lost_focus = nullptr;
    HWND got_focus = nullptr;
};

WindowSnapshot snapshot(DesktopLock& d, std::uint32_t index);
// Makes the top-level window `index` the foreground window and raises it; records the focus change.
void activate(DesktopLock& d, std::uint32_t index, WindowChange& change);
// ShowWindow's state change for `cmd`.
void apply_show(DesktopLock& d, std::uint32_t index, int cmd, WindowChange& change);
// Compares the window with `before` and fills in what its procedure is to be told.
void describe_change(DesktopLock& d, std::uint32_t index, WindowSnapshot const& before, HWND insert_after,
                     UINT flags, WindowChange& change);
// Tells the window's procedure and the focus windows; call without the desktop lock.
void tell(WindowChange const& change);

}  // namespace win::sim::detail
