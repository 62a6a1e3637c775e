// The simulated screen: what lies under a point (WindowFromPoint) and what colour the screen shows
// there (GetPixel), both composed from the window stack, with the wallpaper and lock faults.

#include <algorithm>
#include <optional>

#include "platform/win32/gdi32.h"
#include "platform/win32/sim/desktop_state.h"
#include "platform/win32/user32.h"

namespace win::sim::detail {
namespace {

// The one screen DC GetDC(NULL) hands out.
HDC const screen_dc = reinterpret_cast<HDC>(0x5C5C);

bool contains(RECT const& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

RECT intersect(RECT const& a, RECT const& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

bool in_region(WindowRecord const& w, RECT const& screen, POINT p) {
    if (!w.region) return true;
    POINT local{p.x - screen.left, p.y - screen.top};
    return std::any_of(w.region->begin(), w.region->end(), [&](RECT const& r) { return contains(r, local); });
}

bool alpha_zero(WindowRecord const& w) {
    if (!(w.ex_style & WS_EX_LAYERED) || !w.layered) return false;
    auto [key, alpha, flags] = *w.layered;
    return (flags & LWA_ALPHA) && alpha == 0;
}

// Whether the system's wallpaper paints over `child` of `parent` (the faults of the scenario).
bool painted_over(DesktopLock& d, std::uint32_t parent, WindowRecord const& child) {
    auto fault = d->scenario.wallpaper_fault;
    if (fault == WallpaperFault::None || child.pid == d->shell_pid) return false;
    bool under_progman = d.find(d->progman) && parent == hwnd_index(d->progman);
    bool under_worker = d.find(d->wallpaper_workerw) && parent == hwnd_index(d->wallpaper_workerw);
    switch (fault) {
    case WallpaperFault::OverProgmanChildrenWhileUnsplit:
        return under_progman && !d.find(d->wallpaper_workerw);
    case WallpaperFault::OverProgmanChildren:
        return under_progman;
    case WallpaperFault::OverProgmanAndWorkerChildren:
        return under_progman || under_worker;
    default:
        return false;
    }
}

// The page's pixel under `p`, its frame scaled to the window's rectangle.
COLORREF frame_colour(Frame const& f, RECT const& screen, POINT p) {
    LONG w = std::max<LONG>(screen.right - screen.left, 1), h = std::max<LONG>(screen.bottom - screen.top, 1);
    auto x = std::clamp<long long>((static_cast<long long>(p.x - screen.left) * f.width) / w, 0, f.width - 1);
    auto y = std::clamp<long long>((static_cast<long long>(p.y - screen.top) * f.height) / h, 0, f.height - 1);
    return f.pixels[static_cast<std::size_t>(y * f.width + x)];
}

// 24H2: Progman has no redirection surface, so another program's child of it that is not layered
// reaches the screen black wherever it is composed.
bool composed_black(DesktopLock& d, std::uint32_t parent, WindowRecord const& child) {
    return d->scenario.raised_painting && child.pid != d->shell_pid && !(child.ex_style & WS_EX_LAYERED) &&
           d.find(d->progman) && parent == hwnd_index(d->progman);
}

std::optional<COLORREF> colour_at(DesktopLock& d, std::uint32_t index, POINT p, RECT clip) {
    auto const& w = d.at(index);
    if (!(w.style & WS_VISIBLE) || (w.style & WS_MINIMIZE) || w.cloaked || !w.composited || alpha_zero(w))
        return std::nullopt;
    RECT screen = d.screen_rect(index);
    clip = intersect(clip, screen);
    if (!contains(clip, p) || !in_region(w, screen, p)) return std::nullopt;
    for (auto c : w.children) {
        if (painted_over(d, index, d.at(c))) continue;
        if (auto colour = colour_at(d, c, p, clip)) return composed_black(d, index, d.at(c)) ? COLORREF{0} : *colour;
    }
    if (!w.paint.transparent) return w.frame ? frame_colour(*w.frame, screen, p) : w.paint.colour;
    POINT local{p.x - screen.left, p.y - screen.top};
    for (auto const& r : w.paint.opaque_rects)
        if (contains(r, local)) return w.paint.colour;
    return std::nullopt;
}

std::uint32_t hit_at(DesktopLock& d, std::uint32_t index, POINT p, RECT clip) {
    auto const& w = d.at(index);
    if (!(w.style & WS_VISIBLE) || (w.style & WS_MINIMIZE)) return 0;
    RECT screen = d.screen_rect(index);
    clip = intersect(clip, screen);
    if (!contains(clip, p) || !in_region(w, screen, p)) return 0;
    if (!d->hit_test_click_through) {
        // Windows looks through layered click-through windows and fully transparent ones.
        bool layered_transparent = (w.ex_style & WS_EX_LAYERED) && (w.ex_style & WS_EX_TRANSPARENT);
        if (layered_transparent || alpha_zero(w)) return 0;
    }
    if (d->hit_test_skips_cloaked && w.cloaked) return 0;
    for (auto c : w.children)
        if (auto h = hit_at(d, c, p, clip)) return h;
    return index;
}

RECT everything() { return RECT{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2}; }

}  // namespace
}  // namespace win::sim::detail

namespace win {

using namespace win::sim::detail;

HWND WindowFromPoint(POINT pt) {
    DesktopLock d;
    for (auto top : d.at(desktop_index).children)
        if (auto h = hit_at(d, top, pt, everything())) return d.handle_of(h);
    return nullptr;
}

HDC GetDC(HWND hwnd) {
    // Only the whole screen's DC is modelled.
    if (hwnd != nullptr) return win32_fail(ERROR_INVALID_PARAMETER, HDC{nullptr});
    return screen_dc;
}

int ReleaseDC(HWND, HDC hdc) { return hdc == screen_dc ? 1 : 0; }

COLORREF GetPixel(HDC hdc, int x, int y) {
    if (hdc != screen_dc) return CLR_INVALID;
    DesktopLock d;
    if (!d->pixel_script.empty()) {
        bool fail = d->pixel_script.front();
        d->pixel_script.pop_front();
        if (fail) return CLR_INVALID;
    }
    if (d->screen_locked) return CLR_INVALID;
    POINT p{x, y};
    for (auto top : d.at(desktop_index).children)
        if (auto c = colour_at(d, top, p, everything())) return *c;
    return 0;  // nothing there: black
}

}  // namespace win
