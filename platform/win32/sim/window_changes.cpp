// Notifications of window changes, told to window procedures after the desktop lock is dropped.

#include "platform/win32/sim/window_changes.h"

#include <algorithm>

#include "platform/win32/user32.h"

namespace win::sim::detail {
namespace {

// Turns the difference between two states of a window into messages for its procedure. The
// snapshot must be taken before activate or apply_show alters style, Z order or foreground,
// because describe_change compares it with the state it finds when called. These steps fill one
// WindowChange, focus first and then geometry and visibility, and tell works from that record
// alone.
LPARAM make_lparam(LONG lo, LONG hi) {
    // Masking keeps the low 16 bits of each half, so negative coordinates survive as two's
    // complement: lo = -8, hi = 5 gives 0x0005FFF8.
    return static_cast<LPARAM>((static_cast<std::uint32_t>(hi & 0xFFFF) << 16) | static_cast<std::uint32_t>(lo & 0xFFFF));
}

// Zero is the top of the siblings.
std::size_t z_position(DesktopLock& d, std::uint32_t index) {
    auto const& sib = d.at(d.at(index).parent).children;
    return static_cast<std::size_t>(std::find(sib.begin(), sib.end(), index) - sib.begin());
}

}  // namespace

WindowSnapshot snapshot(DesktopLock& d, std::uint32_t index) {
    return WindowSnapshot{d.screen_rect(index), d.at(index).style, z_position(d, index)};
}

void activate(DesktopLock& d, std::uint32_t index, WindowChange& change) {
    HWND h = d.handle_of(index);
    // Raising comes before the early return, so a window already in the foreground still moves to
    // the top.
    place_in_z(d, index, ZPlace::Top);
    if (d->foreground == h) return;
    change.lost_focus = d.find(d->foreground) ? d->foreground : nullptr;
    change.got_focus = h;
    d->foreground = h;
    ++d->activations;
}

void apply_show(DesktopLock& d, std::uint32_t index, int cmd, WindowChange& change) {
    auto& w = d.at(index);
    HWND h = d.handle_of(index);
    bool top_level = d.is_top_level(index);
    // No successor is chosen: foreground becomes null, and the counter moves only if this window
    // held it.
    auto lose_foreground = [&] {
        if (d->foreground != h) return;
        d->foreground = nullptr;
        ++d->activations;
        change.lost_focus = h;
    };
    switch (cmd) {
    case SW_HIDE:
        w.style &= ~WS_VISIBLE;
        lose_foreground();
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOW:
        // SW_SHOW leaves a minimized window minimized; the other two restore it.
        if (cmd != SW_SHOW) w.style &= ~WS_MINIMIZE;
        w.style |= WS_VISIBLE;
        // Showing activates the window, which raises it to the top of its siblings.
        if (top_level) activate(d, index, change);
        else place_in_z(d, index, ZPlace::Top);
        break;
    case SW_SHOWNOACTIVATE:
        w.style &= ~WS_MINIMIZE;
        w.style |= WS_VISIBLE;
        break;
    case SW_SHOWNA:
        w.style |= WS_VISIBLE;
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        w.style |= WS_MINIMIZE;
        if (cmd == SW_SHOWMINIMIZED) w.style |= WS_VISIBLE;
        lose_foreground();
        break;
    default:
        break;
    }
}

void describe_change(DesktopLock& d, std::uint32_t index, WindowSnapshot const& before, HWND insert_after,
                     UINT flags, WindowChange& change) {
    auto const& w = d.at(index);
    auto after = snapshot(d, index);
    change.hwnd = d.handle_of(index);
    change.proc = w.proc;
    // Minimizing a top-level window counts as both moved and sized, since screen_rect then reports
    // a 160 by 28 rectangle at -32000, -32000.
    change.moved = after.screen.left != before.screen.left || after.screen.top != before.screen.top;
    change.sized = (after.screen.right - after.screen.left) != (before.screen.right - before.screen.left) ||
                   (after.screen.bottom - after.screen.top) != (before.screen.bottom - before.screen.top);
    change.shown_changed = (after.style & WS_VISIBLE) != (before.style & WS_VISIBLE);
    change.now_visible = (after.style & WS_VISIBLE) != 0;
    change.minimized = (after.style & WS_MINIMIZE) != 0;
    // A minimized child keeps its screen rectangle, so only this style test notices the change.
    bool restyled = (after.style & WS_MINIMIZE) != (before.style & WS_MINIMIZE);
    change.placed = change.moved || change.sized || change.shown_changed || restyled || after.z != before.z;
    bool top_level = d.is_top_level(index);
    change.move_to = top_level ? POINT{after.screen.left, after.screen.top} : POINT{w.rect.left, w.rect.top};
    change.pos = WINDOWPOS{change.hwnd, insert_after, w.rect.left, w.rect.top, after.screen.right - after.screen.left,
                           after.screen.bottom - after.screen.top, flags};
}

void tell(WindowChange const& c) {
    // A record holding only a focus change has no hwnd here, yet its focus messages below still go
    // out.
    if (c.proc && c.hwnd) {
        if (c.shown_changed) c.proc(c.hwnd, WM_SHOWWINDOW, c.now_visible ? TRUE : FALSE, 0);
        if (c.placed) {
            // The procedure gets a writable pointer, so a copy keeps its edits out of the WM_SIZE
            // values below.
            WINDOWPOS pos = c.pos;
            c.proc(c.hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
        }
        if (c.moved) c.proc(c.hwnd, WM_MOVE, 0, make_lparam(c.move_to.x, c.move_to.y));
        if (c.sized)
            c.proc(c.hwnd, WM_SIZE, c.minimized ? SIZE_MINIMIZED : SIZE_RESTORED,
                   c.minimized ? 0 : make_lparam(c.pos.cx, c.pos.cy));
    }
    // Focus messages go to each window's own thread.
    if (c.lost_focus) SendMessageW(c.lost_focus, WM_KILLFOCUS, reinterpret_cast<WPARAM>(c.got_focus), 0);
    // The loser is told first, and each message names the other window, or zero if there is none.
    if (c.got_focus) SendMessageW(c.got_focus, WM_SETFOCUS, reinterpret_cast<WPARAM>(c.lost_focus), 0);
}

}  // namespace win::sim::detail
