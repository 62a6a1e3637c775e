// user32's window tree queries over the simulated desktop: finding, enumerating and reading windows.
//
// Each call reads the tables under the desktop lock and calls out (enumeration callbacks, the
// owner thread for a title) only after the lock is dropped. Internal steps return a Result; the
// public wrapper turns it into the Win32 answer.

#include <unistd.h>

#include <algorithm>

#include "platform/win32/sim/desktop_state.h"
#include "platform/win32/sim/message_routing.h"
#include "platform/win32/sim/wide_text.h"
#include "platform/win32/user32.h"

namespace win::sim::detail {
namespace {

BOOL enumerate(std::vector<HWND> const& list, WNDENUMPROC proc, LPARAM lParam) {
    for (HWND h : list) {
        {
            // A window destroyed during the walk is skipped, as Windows does.
            DesktopLock d;
            if (!d.find(h)) continue;
        }
        if (!proc(h, lParam)) return FALSE;
    }
    return TRUE;
}

// The first child of `parent` after `child_after` matching the class and title; nullptr (no
// error) when none does.
Result<HWND> find_child(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR title) {
    DesktopLock d;
    auto p = d.parent_slot(parent);
    if (!p) return p.error();
    auto const& kids = d.at(*p).children;
    auto it = kids.begin();
    if (child_after != nullptr) {
        it = d.find(child_after) ? std::find(kids.begin(), kids.end(), hwnd_index(child_after)) : kids.end();
        if (it == kids.end()) return win32_error(ERROR_INVALID_WINDOW_HANDLE);
        ++it;  // the search starts at the window after `child_after`
    }
    for (; it != kids.end(); ++it) {
        auto const& w = d.at(*it);
        if (class_name && !ascii_iequal(w.class_name, view(class_name))) continue;
        if (title && !ascii_iequal(w.title, view(title))) continue;
        return d.handle_of(*it);
    }
    return HWND{nullptr};
}

Result<std::vector<HWND>> descendants_of(HWND parent) {
    DesktopLock d;
    auto p = d.parent_slot(parent);
    if (!p) return p.error();
    std::vector<HWND> list;
    collect_descendants(d, *p, list);
    return list;
}

Result<int> class_name_of(HWND hwnd, LPWSTR buffer, int max_count) {
    DesktopLock d;
    auto w = d.window(hwnd);
    if (!w) return w.error();
    if (!buffer || max_count <= 0) return win32_error(ERROR_INSUFFICIENT_BUFFER);
    return copy_text((*w)->class_name, buffer, max_count);
}

Result<int> window_text_of(HWND hwnd, LPWSTR buffer, int max_count) {
    {
        DesktopLock d;
        auto w = d.window(hwnd);
        if (!w) return w.error();
        // Another program's title is read from the system's copy, without asking that program
        // (so a hung one cannot block the caller).
        if ((*w)->pid != static_cast<DWORD>(::getpid())) return copy_text((*w)->title, buffer, max_count);
    }
    // The title of a window of this process is read by the window's own thread.
    std::u16string title;
    run_on_window_thread(hwnd, [&] {
        DesktopLock d;
        if (auto* w = d.find(hwnd)) title = w->title;
        return LRESULT{0};
    });
    return copy_text(title, buffer, max_count);
}

// The screen rectangle; `has_out` false (no buffer to write to) fails as a denied read does.
Result<RECT> window_rect_of(HWND hwnd, bool has_out) {
    DesktopLock d;
    auto w = d.window(hwnd);
    if (!w) return w.error();
    if (!has_out || (*w)->rect_fails) return win32_error(ERROR_ACCESS_DENIED);
    return d.screen_rect(hwnd_index(hwnd));
}

Result<RECT> client_rect_of(HWND hwnd) {
    DesktopLock d;
    WindowRecord* w = d.find(hwnd);
    if (!w) return win32_error(ERROR_INVALID_WINDOW_HANDLE);
    if (hwnd_index(hwnd) == desktop_index) {
        RECT r = d.screen_rect(desktop_index);
        return RECT{0, 0, r.right - r.left, r.bottom - r.top};
    }
    return client_of(*w);
}

Result<POINT> client_origin_of(HWND hwnd) {
    DesktopLock d;
    if (!d.find(hwnd)) return win32_error(ERROR_INVALID_WINDOW_HANDLE);
    return d.client_origin(hwnd_index(hwnd));  // the desktop window's is the screen's
}

Result<LONG_PTR> window_long_of(HWND hwnd, int index) {
    DesktopLock d;
    auto found = d.window(hwnd);
    if (!found) return found.error();
    auto const* w = *found;
    switch (index) {
    case GWL_STYLE:
        return w->style;
    case GWL_EXSTYLE:
        return w->ex_style;
    case GWLP_HWNDPARENT:
        // The parent for a child window, else the owner.
        if (w->style & WS_CHILD) return reinterpret_cast<LONG_PTR>(d.handle_of(w->parent));
        return reinterpret_cast<LONG_PTR>(w->owner);
    case GWLP_USERDATA:
        return w->user_data;
    case GWLP_ID:
        return w->id;
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    default:
        return win32_error(ERROR_INVALID_PARAMETER);
    }
}

using LayeredAttributes = std::tuple<COLORREF, BYTE, DWORD>;

Result<LayeredAttributes> layered_attributes_of(HWND hwnd) {
    DesktopLock d;
    auto w = d.window(hwnd);
    if (!w) return w.error();
    // Fails for a window that is not layered, and for one drawn with UpdateLayeredWindow (no
    // attributes ever set).
    if (!((*w)->ex_style & WS_EX_LAYERED) || !(*w)->layered) return win32_error(ERROR_INVALID_PARAMETER);
    return *(*w)->layered;
}

Result<HWND> ancestor_of(HWND hwnd, UINT flags) {
    DesktopLock d;
    auto w = d.window(hwnd);
    if (!w) return w.error();
    auto index = hwnd_index(hwnd);
    if (index == desktop_index) return HWND{nullptr};
    switch (flags) {
    case GA_PARENT:
        return d.handle_of((*w)->parent);
    case GA_ROOT:
    case GA_ROOTOWNER: {
        while (d.at(index).parent != desktop_index) index = d.at(index).parent;
        HWND root = d.handle_of(index);
        if (flags == GA_ROOT) return root;
        // Then up the owner chain, as GetParent walks it for top-level windows.
        for (int guard = 0; guard < 64; ++guard) {
            auto* r = d.find(root);
            if (!r || !(r->style & WS_POPUP) || !d.find(r->owner)) break;
            root = r->owner;
        }
        return root;
    }
    default:
        return HWND{nullptr};
    }
}

Result<HWND> parent_of(HWND hwnd) {
    DesktopLock d;
    auto found = d.window(hwnd);
    if (!found) return found.error();
    auto const* w = *found;
    // A child window's parent; for any other window the owner, but only with WS_POPUP.
    if (w->style & WS_CHILD) return w->parent == 0 ? HWND{nullptr} : d.handle_of(w->parent);
    if (w->style & WS_POPUP) return d.find(w->owner) ? w->owner : HWND{nullptr};
    return HWND{nullptr};
}

Result<HWND> related_window(HWND hwnd, UINT cmd) {
    DesktopLock d;
    auto found = d.window(hwnd);
    if (!found) return found.error();
    auto const* w = *found;
    if (cmd == GW_CHILD) return w->children.empty() ? HWND{nullptr} : d.handle_of(w->children.front());
    if (cmd == GW_OWNER) return d.find(w->owner) ? w->owner : HWND{nullptr};
    if (w->parent == 0) return HWND{nullptr};
    auto const& sib = d.at(w->parent).children;
    auto it = std::find(sib.begin(), sib.end(), hwnd_index(hwnd));
    switch (cmd) {
    case GW_HWNDFIRST:
        return d.handle_of(sib.front());
    case GW_HWNDLAST:
        return d.handle_of(sib.back());
    case GW_HWNDNEXT:
        return (it + 1) == sib.end() ? HWND{nullptr} : d.handle_of(*(it + 1));
    case GW_HWNDPREV:
        return it == sib.begin() ? HWND{nullptr} : d.handle_of(*(it - 1));
    default:
        return HWND{nullptr};
    }
}

Result<DWORD> thread_of(HWND hwnd, DWORD* process_id) {
    DesktopLock d;
    auto w = d.window(hwnd);
    if (!w) return w.error();
    if (process_id) *process_id = (*w)->pid;
    return (*w)->tid;
}

}  // namespace
}  // namespace win::sim::detail

namespace win {

using namespace win::sim::detail;

HWND GetShellWindow() {
    DesktopLock d;
    return d.find(d->shell_window) ? d->shell_window : nullptr;
}

HWND GetDesktopWindow() {
    DesktopLock d;
    return d.handle_of(desktop_index);
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    std::vector<HWND> list;
    {
        DesktopLock d;
        for (auto c : d.at(desktop_index).children) list.push_back(d.handle_of(c));
    }
    return enumerate(list, proc, lParam);
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    auto list = descendants_of(parent);
    if (!list) return win32_bool(list.error());
    return enumerate(*list, proc, lParam);
}

HWND FindWindowW(LPCWSTR class_name, LPCWSTR title) { return win32_value(find_child(nullptr, nullptr, class_name, title)); }

HWND FindWindowExW(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR title) {
    return win32_value(find_child(parent, child_after, class_name, title));
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int max_count) { return win32_value(class_name_of(hwnd, buffer, max_count)); }

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max_count) {
    if (!buffer || max_count <= 0) return 0;
    return win32_value(window_text_of(hwnd, buffer, max_count));
}

BOOL IsWindow(HWND hwnd) {
    DesktopLock d;
    return d.find(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    DesktopLock d;
    return d.find(hwnd) && d.visible(hwnd_index(hwnd)) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    DesktopLock d;
    auto* w = d.find(hwnd);
    return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    RECT ignored;
    return win32_bool(window_rect_of(hwnd, rect != nullptr), rect ? rect : &ignored);
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD) {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT in = frame_insets(static_cast<LONG_PTR>(style));
    *rect = RECT{rect->left - in.left, rect->top - in.top, rect->right + in.right, rect->bottom + in.bottom};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (!rect) return win32_fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    return win32_bool(client_rect_of(hwnd), rect);
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
    if (!pt) return win32_fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    auto origin = client_origin_of(hwnd);
    if (!origin) return win32_bool(origin.error());
    pt->x -= origin->x;
    pt->y -= origin->y;
    return TRUE;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) { return win32_value(window_long_of(hwnd, index)); }

LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrW(hwnd, index)); }

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
    auto attributes = layered_attributes_of(hwnd);
    if (!attributes) return win32_bool(attributes.error());
    auto [k, a, f] = *attributes;
    if (key) *key = k;
    if (alpha) *alpha = a;
    if (flags) *flags = f;
    return TRUE;
}

HWND GetAncestor(HWND hwnd, UINT flags) { return win32_value(ancestor_of(hwnd, flags)); }

HWND GetParent(HWND hwnd) { return win32_value(parent_of(hwnd)); }

HWND GetWindow(HWND hwnd, UINT cmd) { return win32_value(related_window(hwnd, cmd)); }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) { return win32_value(thread_of(hwnd, process_id)); }

HWND GetForegroundWindow() {
    DesktopLock d;
    return d.find(d->foreground) ? d->foreground : nullptr;
}

}  // namespace win
