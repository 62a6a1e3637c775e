/*
 * Wraps Win32 window calls into small yes-or-no tests, searches and log texts, so that a failed
 * call becomes a plain answer instead of an error. The searches hand EnumChildWindows a callback
 * and the address of a local handle; the callback fills that slot and returns FALSE to end the
 * walk at the first match. Nothing is kept between calls, and the geometry tests read the screen
 * size afresh or take it from the caller.
 */
#include "src/desktop/desktop_queries.h"

#include <cstdio>
#include <cstdlib>

#include "platform/base/text.h"
#include "platform/webview/app.h"
#include "platform/win32/dwmapi.h"
#include "platform/win32/user32.h"

namespace desktop {

namespace {

// Sizes and products are formed in 64 bits: the same answers as 32-bit arithmetic for every real
// screen, and no overflow for absurd rectangles.
std::int64_t width_of(win::RECT const& r) { return std::int64_t{r.right} - r.left; }
std::int64_t height_of(win::RECT const& r) { return std::int64_t{r.bottom} - r.top; }

}  // namespace

ScreenSize screen_size() {
    return ScreenSize{win::GetSystemMetrics(win::SM_CXSCREEN), win::GetSystemMetrics(win::SM_CYSCREEN)};
}

std::string window_class_name(win::HWND hwnd) {
    win::WCHAR buf[128] = {};
    int n = win::GetClassNameW(hwnd, buf, 128);
    if (n <= 0) return "?";
    return base::to_utf8(std::u16string_view(buf, static_cast<std::size_t>(n)));
}

// A class name too long for the buffer is cut at 63 units plus the terminator, so `name` must be
// shorter than that to compare reliably.
bool class_is(win::HWND hwnd, std::u16string_view name) {
    win::WCHAR buf[64] = {};
    int n = win::GetClassNameW(hwnd, buf, 64);
    if (n <= 0) return false;
    return std::u16string_view(buf, static_cast<std::size_t>(n)) == name;
}

bool window_cloaked(win::HWND hwnd) {
    win::DWORD cloaked = 0;
    win::HRESULT hr = win::DwmGetWindowAttribute(hwnd, win::DWMWA_CLOAKED, &cloaked, sizeof(cloaked));
    return hr >= 0 && cloaked != 0;
}

bool layered_fully_transparent(win::HWND hwnd) {
    if (!(win::GetWindowLongPtrW(hwnd, win::GWL_EXSTYLE) & win::WS_EX_LAYERED)) return false;
    win::COLORREF key = 0;
    // Starts opaque; the value only counts when LWA_ALPHA is among the returned flags, since a
    // window with just a colour key gives it no meaning.
    win::BYTE alpha = 255;
    win::DWORD flags = 0;
    if (!win::GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags)) return false;
    return (flags & win::LWA_ALPHA) && alpha == 0;
}

bool click_through_style(win::DWORD ex) {
    if (ex & win::WS_EX_TRANSPARENT) return true;
    return (ex & win::WS_EX_LAYERED) && (ex & (win::WS_EX_NOACTIVATE | win::WS_EX_TOOLWINDOW));
}

bool click_through(win::HWND hwnd) {
    return click_through_style(static_cast<win::DWORD>(win::GetWindowLongW(hwnd, win::GWL_EXSTYLE)));
}

bool near_full_screen(win::RECT const& rect, std::int32_t cx, std::int32_t cy) {
    // Multiplying both sides instead of dividing avoids rounding: on a 1920 x 1080 screen a width
    // of 1728 passes (172800 >= 172800) and 1727 does not.
    return width_of(rect) * 100 >= std::int64_t{cx} * 90 && height_of(rect) * 100 >= std::int64_t{cy} * 90;
}

bool parked_offscreen(win::RECT const& rect) { return rect.left < -29999 || rect.top < -29999; }

std::optional<win::RECT> window_rect(win::HWND hwnd) {
    win::RECT r;
    if (!win::GetWindowRect(hwnd, &r)) return std::nullopt;
    return r;
}

win::RECT paved_rect(std::int32_t cx, std::int32_t cy) { return win::RECT{-8, -8, cx + 8, cy + 8}; }

bool size_bad(win::HWND hwnd) {
    auto r = window_rect(hwnd);
    if (!r) return true;
    auto s = screen_size();
    // On a 1920 x 1080 screen the right edge should be 1928, and 1920 to 1936 is accepted. A
    // window that covers exactly the screen, (0, 0, 1920, 1080), therefore still passes, being 8
    // off on every side.
    auto off = [](std::int64_t a, std::int64_t b) { return std::llabs(a - b) > 8; };
    return off(r->left, -8) || off(r->top, -8) || off(r->right, std::int64_t{s.cx} + 8) ||
           off(r->bottom, std::int64_t{s.cy} + 8);
}

win::HWND main_window_hwnd(webview::App& app, std::string const& label) {
    auto window = app.get_window(label);
    if (!window || !window->is_plain_webview_window()) return nullptr;
    auto hwnd = window->hwnd();
    if (!hwnd) return nullptr;
    return *hwnd;
}

win::BOOL defview_anchor_proc(win::HWND hwnd, win::LPARAM lParam) {
    auto* slot = reinterpret_cast<win::HWND*>(lParam);
    if (!slot) return win::FALSE;
    if (!class_is(hwnd, u"SHELLDLL_DefView")) return win::TRUE;
    *slot = hwnd;
    return win::FALSE;
}

win::HWND defview_anchor(win::HWND parent) {
    win::HWND found = nullptr;
    win::EnumChildWindows(parent, defview_anchor_proc, reinterpret_cast<win::LPARAM>(&found));
    return found;
}

win::BOOL fullscreen_workerw_proc(win::HWND hwnd, win::LPARAM lParam) {
    auto* slot = reinterpret_cast<win::HWND*>(lParam);
    if (!slot) return win::FALSE;
    // The rectangle is only read for visible windows of the right class. One whose rectangle
    // cannot be read is passed over and the walk goes on.
    if (!win::IsWindowVisible(hwnd) || !class_is(hwnd, u"WorkerW")) return win::TRUE;
    auto r = window_rect(hwnd);
    if (!r) return win::TRUE;
    auto s = screen_size();
    if (!near_full_screen(*r, s.cx, s.cy)) return win::TRUE;
    *slot = hwnd;
    return win::FALSE;
}

win::HWND fullscreen_workerw(win::HWND hwnd) {
    win::HWND found = nullptr;
    win::EnumChildWindows(hwnd, fullscreen_workerw_proc, reinterpret_cast<win::LPARAM>(&found));
    return found;
}

bool visible_in_rect(win::HWND hwnd, win::RECT const& rect) {
    std::int64_t w = width_of(rect), h = height_of(rect);
    if (w <= 0 || h <= 0) return false;
    int hits = 0;
    for (int i = 1; i <= 9; ++i) {
        for (int j = 1; j <= 9; ++j) {
            // The points sit at tenths of the rectangle, from 1/10 to 9/10, so the edges are left
            // out: for a rectangle 1920 wide starting at 0 they are x = 192, 384 and so on up to
            // 1728.
            win::POINT p{static_cast<win::LONG>(rect.left + (j * w) / 10), static_cast<win::LONG>(rect.top + (i * h) / 10)};
            win::HWND hit = win::WindowFromPoint(p);
            if (!hit) continue;
            // WindowFromPoint may return a child control, so the comparison uses the root window
            // above it. `hwnd` must itself be a top-level window to be matched.
            win::HWND root = win::GetAncestor(hit, win::GA_ROOT);
            if (root == hwnd) {
                ++hits;
                continue;
            }
            // A dialog owned by the window counts for it (up to four owner steps).
            win::HWND step = root;
            for (int k = 0; k < 4; ++k) {
                step = win::GetWindow(step, win::GW_OWNER);
                if (!step) break;
                if (step == hwnd) {
                    ++hits;
                    break;
                }
            }
        }
    }
    // Fifteen percent of 81 is 12.15, scaled by 100: 12 hits give 1200 and fail, 13 give 1300 and
    // pass.
    return hits * 100 >= 1215;
}

std::string hwnd_hex(win::HWND hwnd) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(hwnd)));
    return buf;
}

namespace {
std::string rect_tuple(win::RECT const& r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%d, %d, %d, %d)", r.left, r.top, r.right, r.bottom);
    return buf;
}
}  // namespace

std::string format_rect(std::optional<win::RECT> const& rect) {
    if (!rect) return "None";
    return "Some(" + rect_tuple(*rect) + ")";
}

std::string format_rects(std::vector<win::RECT> const& rects) {
    std::string out = "[";
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (i) out += ", ";
        out += rect_tuple(rects[i]);
    }
    return out + "]";
}

std::string format_style(win::LONG_PTR style) {
    // Only the low 32 bits are printed: the cast to uint32_t drops the sign extension of a
    // negative LONG_PTR, which keeps the text at eight digits.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(style)));
    return buf;
}

}  // namespace desktop
