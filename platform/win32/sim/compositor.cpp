// The simulated screen: what lies under a point (WindowFromPoint) and what colour the screen shows
// there (GetPixel), both composed from the window stack and the pages' own frames, with the
// wallpaper and lock faults.

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/win32/gdi32.h"
#include "platform/win32/sim/desktop_state.h"
#include "platform/win32/user32.h"

namespace win::sim::detail {
namespace {

// The one screen DC GetDC(NULL) hands out.
HDC const screen_dc = reinterpret_cast<HDC>(0x5C5C);

// Right and bottom edges are exclusive, so a rectangle from 0 to 100 holds 99 but not 100, and an
// empty or inverted one holds no point.
bool contains(RECT const& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Rectangles that don't overlap give an inverted result (left >= right or top >= bottom), which
// contains() then rejects for every point.
RECT intersect(RECT const& a, RECT const& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// Region rectangles are relative to the window's top-left corner. For a window at (100, 100),
// screen point (110, 105) is tested as (10, 5). No region means the whole window; a region with no
// rectangles holds nothing.
bool in_region(WindowRecord const& w, RECT const& screen, POINT p) {
    if (!w.region) return true;
    POINT local{p.x - screen.left, p.y - screen.top};
    return std::any_of(w.region->begin(), w.region->end(), [&](RECT const& r) { return contains(r, local); });
}

// Alpha counts only when LWA_ALPHA is among the flags; a layered window that has just a colour key
// is not treated as invisible here.
bool alpha_zero(WindowRecord const& w) {
    if (!(w.ex_style & WS_EX_LAYERED) || !w.layered) return false;
    auto [key, alpha, flags] = *w.layered;
    return (flags & LWA_ALPHA) && alpha == 0;
}

// Whether the system's wallpaper paints over `child` of `parent` (the faults of the scenario).
bool painted_over(DesktopLock& d, std::uint32_t parent, WindowRecord const& child) {
    auto fault = d->scenario.wallpaper_fault;
    if (fault == WallpaperFault::None || child.pid == d->shell_pid) return false;
    // The find() test comes first so that a shell window that doesn't exist matches no parent.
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

// The page's pixel under `p`, its frame scaled to the client area `client` (screen coordinates).
COLORREF frame_colour(Frame const& f, RECT const& client, POINT p) {
    LONG w = std::max<LONG>(client.right - client.left, 1), h = std::max<LONG>(client.bottom - client.top, 1);
    auto x = std::clamp<long long>((static_cast<long long>(p.x - client.left) * f.width) / w, 0, f.width - 1);
    auto y = std::clamp<long long>((static_cast<long long>(p.y - client.top) * f.height) / h, 0, f.height - 1);
    return f.pixels[static_cast<std::size_t>(y * f.width + x)];
}

bool whole_frame(Frame const& f) {
    return f.width > 0 && f.height > 0 &&
           f.pixels.size() == static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
}

// 24H2: Progman has no redirection surface, so another program's child of it that is not layered
// is composed otherwise than it draws (black, or above the icons).
bool unlayered_under_progman(DesktopLock& d, std::uint32_t parent, WindowRecord const& child) {
    return d->scenario.raised_painting && child.pid != d->shell_pid && !(child.ex_style & WS_EX_LAYERED) &&
           d.find(d->progman) && parent == hwnd_index(d->progman);
}

bool composed_black(DesktopLock& d, std::uint32_t parent, WindowRecord const& child) {
    return d->scenario.unlayered_child == UnlayeredChild::ComposedBlack && unlayered_under_progman(d, parent, child);
}

// The order `index`'s children are composed in, top first: their Z order, except that 24H2 may
// draw the unlayered ones above the icons (painting only: hit tests keep the Z order).
std::vector<std::uint32_t> compose_order(DesktopLock& d, std::uint32_t index) {
    auto order = d.at(index).children;
    if (d->scenario.unlayered_child == UnlayeredChild::AboveIcons)
        std::stable_partition(order.begin(), order.end(),
                              [&](std::uint32_t c) { return unlayered_under_progman(d, index, d.at(c)); });
    return order;
}

// One GetPixel: the screen DC it reads through (a page's frame read for an older DC is stale),
// and the window whose page must be asked for a fresh frame before the pixel can be told.
struct Composing {
    DesktopLock& d;
    std::uint64_t dc;
    std::uint32_t stale = 0;
};

std::optional<COLORREF> colour_at(Composing& c, std::uint32_t index, POINT p, RECT clip) {
    auto& d = c.d;
    auto const& w = d.at(index);
    if (!(w.style & WS_VISIBLE) || (w.style & WS_MINIMIZE) || w.cloaked || !w.composited || alpha_zero(w))
        return std::nullopt;
    RECT screen = d.screen_rect(index);
    clip = intersect(clip, screen);
    if (!contains(clip, p) || !in_region(w, screen, p)) return std::nullopt;
    for (auto child : compose_order(d, index)) {
        if (painted_over(d, index, d.at(child))) continue;
        auto colour = colour_at(c, child, p, clip);
        if (c.stale) return std::nullopt;
        if (colour) return composed_black(d, index, d.at(child)) ? COLORREF{0} : *colour;
    }
    if (w.frame_source) {
        // The page fills the client area; a frame around it is the system's, in the window's paint.
        POINT o = d.client_origin(index);
        RECT size = client_of(w);
        RECT client{o.x, o.y, o.x + size.right, o.y + size.bottom};
        if (!contains(client, p)) return w.paint.colour;
        if (w.frame_dc < c.dc) {
            c.stale = index;
            return std::nullopt;
        }
        return w.frame ? std::optional(frame_colour(*w.frame, client, p)) : std::nullopt;
    }
    if (!w.paint.transparent) return w.paint.colour;
    POINT local{p.x - screen.left, p.y - screen.top};
    for (auto const& r : w.paint.opaque_rects)
        if (contains(r, local)) return w.paint.colour;
    return std::nullopt;
}

// Same walk as colour_at(), but it returns the deepest window's index, with 0 for no hit. Paint,
// compositing and wallpaper faults play no part, so a window can be hit where GetPixel() shows
// another one's colour.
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

// Starting clip for top-level windows. The limits are halved so that even right minus left still
// fits in 32 bits.
RECT everything() { return RECT{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2}; }

}  // namespace
}  // namespace win::sim::detail

namespace win {

using namespace win::sim::detail;

HWND WindowFromPoint(POINT pt) {
    DesktopLock d;
    // The walk starts at the desktop window's children, so the desktop window itself is never
    // returned; a point over none of them gives nullptr.
    for (auto top : d.at(desktop_index).children)
        if (auto h = hit_at(d, top, pt, everything())) return d.handle_of(h);
    return nullptr;
}

HDC GetDC(HWND hwnd) {
    // Only the whole screen's DC is modelled.
    if (hwnd != nullptr) return win32_fail(ERROR_INVALID_PARAMETER, HDC{nullptr});
    DesktopLock d;
    ++d->screen_dcs;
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
    std::uint64_t const dc = d->screen_dcs;
    // Each page met on the way is asked for its frame with the lock released (the engine talks to
    // its browser meanwhile), then the pixel is composed again; every page is asked once at most.
    for (;;) {
        Composing c{d, dc};
        std::optional<COLORREF> colour;
        for (auto top : d.at(desktop_index).children)
            if ((colour = colour_at(c, top, p, everything())) || c.stale) break;
        if (!c.stale) return colour.value_or(0);  // nothing there: black
        HWND asked = d.handle_of(c.stale);
        auto source = d.at(c.stale).frame_source;
        d.unlock();
        std::optional<sim::Frame> frame = (*source)();
        d.relock();
        auto* w = d.find(asked);
        if (w == nullptr || w->frame_source != source) continue;  // gone or given another source: compose anew
        if (w->frame_dc > dc) continue;  // another reader brought a newer one meanwhile
        w->frame = frame && whole_frame(*frame) ? std::make_shared<sim::Frame const>(std::move(*frame)) : nullptr;
        w->frame_dc = dc;
    }
}

}  // namespace win
