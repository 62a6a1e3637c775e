#pragma once
// Questions about desktop and top-level windows that every part of the desktop layer answers the
// same way (class, cloaking, click-through, full screen, parked, in place, really visible), and
// the text forms in which handles, rectangles and flags appear in the desktop layer's log lines.
//
// Stateless free functions; thread-safe, callable from inside enumeration callbacks. No query
// reports an error: a failed call gives the neutral answer stated with each function.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace webview {
class App;
}

namespace desktop {

struct ScreenSize {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
};

// The primary screen's size in physical pixels, read afresh on every call.
ScreenSize screen_size();
// The class name read into 128 UTF-16 units (unpaired surrogates become U+FFFD); "?" when it
// cannot be read.
std::string window_class_name(win::HWND hwnd);
// The exact class compare of the enumeration callbacks (64-unit buffer); false when unreadable.
bool class_is(win::HWND hwnd, std::u16string_view name);
// DWMWA_CLOAKED is readable and non-zero.
bool window_cloaked(win::HWND hwnd);
// Layered with LWA_ALPHA and alpha 0 (a colour-key-only window is not).
bool layered_fully_transparent(win::HWND hwnd);
// WS_EX_TRANSPARENT, or WS_EX_LAYERED with WS_EX_NOACTIVATE or WS_EX_TOOLWINDOW.
bool click_through(win::HWND hwnd);
bool click_through_style(win::DWORD ex_style);
// At least 90 % of the screen in both axes (exactly 90 % counts).
bool near_full_screen(win::RECT const& rect, std::int32_t cx, std::int32_t cy);
// Parked by the system as a minimised window: left or top below -29999.
bool parked_offscreen(win::RECT const& rect);
// The window rectangle, or nullopt when GetWindowRect fails.
std::optional<win::RECT> window_rect(win::HWND hwnd);
// The paved rectangle: the primary screen with 8 pixels to spare on every side.
win::RECT paved_rect(std::int32_t cx, std::int32_t cy);
// True unless every edge is within 8 pixels of the paved rectangle (true when unreadable).
bool size_bad(win::HWND hwnd);
// The native handle of the plain web-view window with `label`, or nullptr. Waits for the
// framework's event-loop thread to answer.
win::HWND main_window_hwnd(webview::App& app, std::string const& label);
// The first "SHELLDLL_DefView" descendant of `parent`, or nullptr.
win::HWND defview_anchor(win::HWND parent);
// The first visible near-full-screen "WorkerW" descendant of `hwnd`, or nullptr.
win::HWND fullscreen_workerw(win::HWND hwnd);
// At least 13 of the 81 points of a 9 x 9 grid over `rect` hit `hwnd` (or a window it owns,
// up to four owner steps from the hit window's root).
bool visible_in_rect(win::HWND hwnd, win::RECT const& rect);

// EnumChildWindows callbacks of defview_anchor and fullscreen_workerw; `lParam` points at one
// window slot (a null pointer stops at once).
win::BOOL defview_anchor_proc(win::HWND hwnd, win::LPARAM lParam);
win::BOOL fullscreen_workerw_proc(win::HWND hwnd, win::LPARAM lParam);

// Log text forms. A handle in upper-case hexadecimal without leading zeros (the "0x" is the
// template's): 0 for none, 1 for HWND_BOTTOM.
std::string hwnd_hex(win::HWND hwnd);
// None, or Some((left, top, right, bottom)).
std::string format_rect(std::optional<win::RECT> const& rect);
// [(left, top, right, bottom), ...]
std::string format_rects(std::vector<win::RECT> const& rects);
inline char const* format_flag(bool value) { return value ? "true" : "false"; }
// A full style value: eight upper-case hexadecimal digits with leading zeros.
std::string format_style(win::LONG_PTR style);

}  // namespace desktop
