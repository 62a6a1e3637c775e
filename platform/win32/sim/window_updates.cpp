// user32's window tree changes over the simulated desktop: creation, destruction, styles,
// parents, position, Z order, visibility and activation.
//
// Each change is made on the tables under the desktop lock and told to window procedures only
// after the lock is dropped. Changes of a window that belongs to another pumping thread run on
// that thread, as Windows does. Internal steps return a Result; the public wrapper turns it into
// the Win32 answer.

#include <algorithm>

#include "platform/win32/sim/desktop_state.h"
#include "platform/win32/sim/message_routing.h"
#include "platform/win32/sim/wide_text.h"
#include "platform/win32/sim/window_changes.h"
#include "platform/win32/user32.h"

namespace win::sim::detail {
namespace {

Result<LONG_PTR> set_window_long(HWND hwnd, int index, LONG_PTR value) {
    DesktopLock d;
    auto found = d.window(hwnd);
    if (!found) return found.error();
    auto* w = *found;
    LONG_PTR old = 0;
    switch (index) {
    case GWL_STYLE:
        old = w->style;
        w->style = value;
        break;
    case GWL_EXSTYLE:
        old = w->ex_style;
        if ((value & WS_EX_LAYERED) && !(old & WS_EX_LAYERED)) w->layered.reset();
        w->ex_style = value;
        break;
    case GWLP_HWNDPARENT:
        old = reinterpret_cast<LONG_PTR>(w->owner);
        if (d.is_top_level(hwnd_index(hwnd))) w->owner = reinterpret_cast<HWND>(value);
        break;
    case GWLP_USERDATA:
        old = w->user_data;
        w->user_data = value;
        break;
    case GWLP_ID:
        old = w->id;
        w->id = value;
        break;
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
    default:
        return win32_error(ERROR_INVALID_PARAMETER);
    }
    return old;
}

Status set_layered_attributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    DesktopLock d;
    auto w = d.window(hwnd);
    if (!w) return w.error();
    if (!((*w)->ex_style & WS_EX_LAYERED)) return win32_error(ERROR_INVALID_PARAMETER);
    (*w)->layered = std::make_tuple(key, alpha, flags);
    return {};
}

Status set_foreground(HWND hwnd, WindowChange& change) {
    DesktopLock d;
    if (!d.find(hwnd)) return win32_error(ERROR_INVALID_WINDOW_HANDLE);
    std::uint32_t index = hwnd_index(hwnd);
    while (!d.is_top_level(index)) index = d.at(index).parent;
    activate(d, index, change);
    return {};
}

Result<HWND> create(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, RECT rect, HWND parent,
                    WNDPROC proc, WindowChange& change) {
    DesktopLock d;
    if (!class_name) return win32_error(ERROR_CANNOT_FIND_WND_CLASS);
    ensure_current_thread(d);
    if ((style & WS_CHILD) && parent == nullptr) return win32_error(ERROR_INVALID_PARAMETER);
    if (auto p = d.parent_slot(parent); !p) return p.error();
    NewWindow nw;
    nw.class_name = std::u16string(view(class_name));
    nw.title = std::u16string(view(title));
    nw.tid = current_tid();
    nw.pid = d.thread(nw.tid)->pid;
    // user32 gives every window that is not a child WS_CLIPSIBLINGS, asked for or not.
    nw.style = static_cast<LONG_PTR>(style) | ((style & WS_CHILD) ? 0 : WS_CLIPSIBLINGS);
    nw.ex_style = static_cast<LONG_PTR>(ex_style);
    nw.rect = rect;
    nw.proc = proc;
    if (style & WS_CHILD) nw.parent = parent;
    else nw.owner = parent;
    HWND h = create_window(d, nw);
    if (!h) return win32_error(ERROR_NOT_ENOUGH_MEMORY);
    auto index = hwnd_index(h);
    if ((style & WS_VISIBLE) && d.is_top_level(index) && !(ex_style & WS_EX_NOACTIVATE)) activate(d, index, change);
    return h;
}

// The window and its subtree that have procedures, top first, for WM_DESTROY.
Result<std::vector<std::pair<HWND, WNDPROC>>> windows_to_destroy(HWND hwnd) {
    DesktopLock d;
    auto w = d.window(hwnd);
    if (!w) return w.error();
    // Only the thread that owns a window may destroy it.
    if ((*w)->tid != current_tid() || hwnd_index(hwnd) == desktop_index) return win32_error(ERROR_ACCESS_DENIED);
    std::vector<HWND> subtree{hwnd};
    collect_descendants(d, hwnd_index(hwnd), subtree);
    std::vector<std::pair<HWND, WNDPROC>> procs;
    for (HWND h : subtree)
        if (auto* r = d.find(h); r && r->proc) procs.emplace_back(h, r->proc);
    return procs;
}

// Runs on the child's thread; answers the old parent.
Result<HWND> reparent(HWND child, HWND new_parent) {
    DesktopLock d;
    auto found = d.window(child);
    if (!found) return found.error();
    auto p = d.parent_slot(new_parent);
    if (!p) return p.error();
    auto* w = *found;
    auto index = hwnd_index(child);
    if (index == desktop_index || is_self_or_descendant(d, index, *p) || d->setparent_fails)
        return win32_error(ERROR_INVALID_PARAMETER);
    HWND old_parent = d.handle_of(w->parent);
    auto& old_kids = d.at(w->parent).children;
    old_kids.erase(std::remove(old_kids.begin(), old_kids.end(), index), old_kids.end());
    w->parent = *p;
    if (*p != desktop_index) w->owner = nullptr;
    // The window keeps its relative position and lands on top of its new siblings.
    d.at(*p).children.insert(d.at(*p).children.begin(), index);
    place_in_z(d, index, ZPlace::Top);
    return old_parent;
}

bool is_special_anchor(HWND insert_after) {
    return insert_after == HWND_TOP || insert_after == HWND_BOTTOM || insert_after == HWND_TOPMOST ||
           insert_after == HWND_NOTOPMOST;
}

// SetWindowPos's Z step: the special anchors (which also set or clear the topmost band of a
// top-level window), or below a sibling.
void move_in_z(DesktopLock& d, std::uint32_t index, HWND insert_after) {
    auto& w = d.at(index);
    bool top_level = d.is_top_level(index);
    if (insert_after == HWND_TOP) {
        place_in_z(d, index, ZPlace::Top);
    } else if (insert_after == HWND_BOTTOM) {
        if (top_level) w.ex_style &= ~WS_EX_TOPMOST;
        place_in_z(d, index, ZPlace::Bottom);
    } else if (insert_after == HWND_TOPMOST || insert_after == HWND_NOTOPMOST) {
        if (top_level) {
            if (insert_after == HWND_TOPMOST) w.ex_style |= WS_EX_TOPMOST;
            else w.ex_style &= ~WS_EX_TOPMOST;
        }
        place_in_z(d, index, ZPlace::Top);
    } else if (insert_after != d.handle_of(index)) {
        auto after = hwnd_index(insert_after);
        if (d.at(after).parent == w.parent) place_in_z(d, index, ZPlace::After, after);
        else if (d->z_after_non_sibling_moves) place_in_z(d, index, ZPlace::Top);
        // Otherwise an anchor that is not a sibling leaves the Z order as it is.
    }
}

// SetWindowPos's move and size steps, relative to the parent.
void move_and_size(WindowRecord& w, int x, int y, int cx, int cy, UINT flags) {
    if (!(flags & SWP_NOMOVE)) {
        LONG wdt = w.rect.right - w.rect.left, hgt = w.rect.bottom - w.rect.top;
        w.rect = RECT{x, y, x + wdt, y + hgt};
    }
    if (!(flags & SWP_NOSIZE)) {
        w.rect.right = w.rect.left + std::max(cx, 0);
        w.rect.bottom = w.rect.top + std::max(cy, 0);
    }
}

// A web view's child windows keep their parent's client size, as the browser resizes them.
void fit_filling_children(DesktopLock& d, std::uint32_t index) {
    RECT const client = client_of(d.at(index));
    for (auto c : d.at(index).children) {
        if (!d.at(c).fills_parent) continue;
        d.at(c).rect = client;
        fit_filling_children(d, c);
    }
}

void show_or_hide(WindowRecord& w, UINT flags) {
    if (flags & SWP_SHOWWINDOW) w.style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w.style &= ~WS_VISIBLE;
}

// Runs on the window's thread: validates, then Z order, rectangle, visibility and activation.
Status set_window_pos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags, WindowChange& change) {
    DesktopLock d;
    auto found = d.window(hwnd);
    if (!found) return found.error();
    if (!(flags & SWP_NOZORDER) && !is_special_anchor(insert_after) && !d.find(insert_after))
        return win32_error(ERROR_INVALID_WINDOW_HANDLE);
    auto& w = **found;
    auto index = hwnd_index(hwnd);
    auto before = snapshot(d, index);
    if (!(flags & SWP_NOZORDER)) move_in_z(d, index, insert_after);
    move_and_size(w, x, y, cx, cy, flags);
    fit_filling_children(d, index);
    show_or_hide(w, flags);
    if (!(flags & SWP_NOACTIVATE) && d.is_top_level(index) && (w.style & WS_VISIBLE)) activate(d, index, change);
    describe_change(d, index, before, insert_after, flags, change);
    return {};
}

// Whether a window that refuses to be minimised gets its say: only when asked asynchronously,
// since ShowWindow itself is not a request the window can ignore.
enum class Refusal { Ignored, Honoured };

// Runs on the window's thread; answers whether the window was visible before.
Result<BOOL> show(HWND hwnd, int cmd, Refusal refusal, WindowChange& change) {
    DesktopLock d;
    auto w = d.window(hwnd);
    if (!w) return w.error();
    auto index = hwnd_index(hwnd);
    BOOL was_visible = ((*w)->style & WS_VISIBLE) ? TRUE : FALSE;
    bool minimise = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED;
    if (minimise && refusal == Refusal::Honoured && (*w)->refuses_minimize) return was_visible;
    auto before = snapshot(d, index);
    apply_show(d, index, cmd, change);
    describe_change(d, index, before, nullptr, SWP_NOZORDER, change);
    return was_visible;
}

}  // namespace
}  // namespace win::sim::detail

namespace win {

using namespace win::sim::detail;

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    return win32_value(set_window_long(hwnd, index, value));
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    return win32_bool(set_layered_attributes(hwnd, key, alpha, flags));
}

BOOL SetForegroundWindow(HWND hwnd) {
    WindowChange change;
    auto done = set_foreground(hwnd, change);
    if (done) tell(change);
    return win32_bool(done);
}

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, WNDPROC proc) {
    WindowChange change;
    RECT rect{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    auto h = create(ex_style, class_name, title, style, rect, parent, proc, change);
    if (h) tell(change);
    return win32_value(std::move(h));
}

BOOL DestroyWindow(HWND hwnd) {
    auto procs = windows_to_destroy(hwnd);
    if (!procs) return win32_bool(procs.error());
    // WM_DESTROY reaches the window first, then its children, while they all still exist.
    for (auto [h, proc] : *procs) proc(h, WM_DESTROY, 0, 0);
    DesktopLock d;
    if (d.find(hwnd)) destroy_window(d, hwnd_index(hwnd), nullptr);
    wake_all(d);
    return TRUE;
}

HWND SetParent(HWND child, HWND new_parent) {
    Result<HWND> out = HWND{nullptr};
    run_on_window_thread(child, [&] {
        out = reparent(child, new_parent);
        return LRESULT{0};
    });
    return win32_value(std::move(out));
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    Status done;
    run_on_window_thread(hwnd, [&] {
        WindowChange change;
        done = set_window_pos(hwnd, insert_after, x, y, cx, cy, flags, change);
        if (done) tell(change);
        return LRESULT{0};
    });
    return win32_bool(done);
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    Result<BOOL> was_visible = FALSE;
    run_on_window_thread(hwnd, [&] {
        WindowChange change;
        was_visible = show(hwnd, cmd, Refusal::Ignored, change);
        if (was_visible) tell(change);
        return LRESULT{0};
    });
    return win32_value(std::move(was_visible));
}

BOOL ShowWindowAsync(HWND hwnd, int cmd) {
    if (!IsWindow(hwnd)) return win32_fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    post_to_window_thread(hwnd, [hwnd, cmd] {
        WindowChange change;
        if (show(hwnd, cmd, Refusal::Honoured, change)) tell(change);
        return LRESULT{0};
    });
    return TRUE;
}

}  // namespace win
