// GDI rectangle regions and window regions of the simulated desktop. A region is a list of
// disjoint rectangles, enough for the unions and differences of window rectangles the host makes.

#include <algorithm>

#include "platform/win32/gdi32.h"
#include "platform/win32/sim/desktop_state.h"
#include "platform/win32/user32.h"

namespace win::sim::detail {
namespace {

// Inverted rectangles count as empty too, which the callers of intersect rely on.
bool empty(RECT const& r) { return r.left >= r.right || r.top >= r.bottom; }

// Without an overlap the result is inverted rather than zeroed: x ranges 0 to 10 and 20 to 30 give
// left 20, right 10. Test it with empty before use.
RECT intersect(RECT const& a, RECT const& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// a minus b, as up to four disjoint rectangles.
std::vector<RECT> subtract(RECT const& a, RECT const& b) {
    RECT i = intersect(a, b);
    if (empty(i)) return {a};
    std::vector<RECT> out;
    // The strips above and below take the full width of a; the side pieces are held to the height
    // of the overlap, so no corner is covered twice. (0,0,10,10) minus (2,3,6,8) gives (0,0,10,3),
    // (0,8,10,10), (0,3,2,8) and (6,3,10,8).
    if (a.top < i.top) out.push_back(RECT{a.left, a.top, a.right, i.top});
    if (i.bottom < a.bottom) out.push_back(RECT{a.left, i.bottom, a.right, a.bottom});
    if (a.left < i.left) out.push_back(RECT{a.left, i.top, i.left, i.bottom});
    if (i.right < a.right) out.push_back(RECT{i.right, i.top, a.right, i.bottom});
    return out;
}

std::vector<RECT> difference(std::vector<RECT> const& a, std::vector<RECT> const& b) {
    std::vector<RECT> cur = a;
    // Each cut is applied to what the earlier cuts left, so pieces stay disjoint and a fully
    // covered one vanishes.
    for (auto const& cut : b) {
        std::vector<RECT> next;
        for (auto const& r : cur)
            for (auto const& piece : subtract(r, cut)) next.push_back(piece);
        cur = std::move(next);
    }
    return cur;
}

std::vector<RECT> intersection(std::vector<RECT> const& a, std::vector<RECT> const& b) {
    std::vector<RECT> out;
    for (auto const& x : a)
        for (auto const& y : b)
            if (auto i = intersect(x, y); !empty(i)) out.push_back(i);
    return out;
}

std::vector<RECT> united(std::vector<RECT> const& a, std::vector<RECT> const& b) {
    // Taking b's area out of a first keeps the joined list disjoint, which the other operations
    // expect of their input.
    auto out = difference(a, b);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Counts the pieces and not the outline: two rectangles that lie edge to edge are still
// COMPLEXREGION.
int kind_of(std::vector<RECT> const& r) { return r.empty() ? NULLREGION : (r.size() == 1 ? SIMPLEREGION : COMPLEXREGION); }

std::uintptr_t key(HRGN h) { return reinterpret_cast<std::uintptr_t>(h); }

Status set_window_region(HWND hwnd, HRGN region) {
    DesktopLock d;
    auto w = d.window(hwnd);
    if (!w) return w.error();
    // Tested after the window lookup, so a call with a bad window does not use up a planned
    // failure. On every failure the region stays in the table and remains the caller's to delete.
    if (d->set_window_rgn_failures > 0) {
        --d->set_window_rgn_failures;
        return win32_error(ERROR_INVALID_PARAMETER);
    }
    if (region == nullptr) {
        (*w)->region.reset();
        return {};
    }
    auto it = d->regions.find(key(region));
    if (it == d->regions.end()) return win32_error(ERROR_INVALID_HANDLE);
    // After success the system owns the region: it leaves the table of the caller's objects.
    (*w)->region = std::move(it->second);
    d->regions.erase(it);
    return {};
}

}  // namespace
}  // namespace win::sim::detail

namespace win {

using namespace win::sim::detail;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    DesktopLock d;
    if (d->create_rgn_failures > 0) {
        --d->create_rgn_failures;
        return nullptr;
    }
    auto h = d->next_region++;
    // Swapped edges are put in order: (10,0,2,5) becomes (2,0,10,5). A zero-sized rectangle still
    // gets a handle, with an empty list, and can serve as the destination of CombineRgn.
    RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    d->regions[h] = empty(r) ? std::vector<RECT>{} : std::vector<RECT>{r};
    return reinterpret_cast<HRGN>(h);
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
    DesktopLock d;
    auto it_d = d->regions.find(key(dest));
    auto it_1 = d->regions.find(key(src1));
    if (it_d == d->regions.end() || it_1 == d->regions.end()) return ERROR_REGION;
    // Handled before src2 is looked up, because a copy ignores src2 and it may be null.
    if (mode == RGN_COPY) {
        it_d->second = it_1->second;
        return kind_of(it_d->second);
    }
    auto it_2 = d->regions.find(key(src2));
    if (it_2 == d->regions.end()) return ERROR_REGION;
    // Works on copies, so dest may be the same handle as either source.
    auto a = it_1->second, b = it_2->second;
    switch (mode) {
    case RGN_AND:
        it_d->second = intersection(a, b);
        break;
    case RGN_OR:
        it_d->second = united(a, b);
        break;
    case RGN_DIFF:
        it_d->second = difference(a, b);
        break;
    case RGN_XOR:
        // The two differences cannot overlap, so united simply joins them here.
        it_d->second = united(difference(a, b), difference(b, a));
        break;
    default:
        return ERROR_REGION;
    }
    return kind_of(it_d->second);
}

// A region handed over to a window has left the table, so deleting its old handle returns FALSE
// and leaves the window's shape alone.
BOOL DeleteObject(HGDIOBJ object) {
    DesktopLock d;
    return d->regions.erase(reinterpret_cast<std::uintptr_t>(object)) ? TRUE : FALSE;
}

int SetWindowRgn(HWND hwnd, HRGN region, BOOL) { return win32_bool(set_window_region(hwnd, region)); }

}  // namespace win
